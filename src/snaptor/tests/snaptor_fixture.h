// Shared by the matching engine's tests: a cell of grid square 5339, a device root with road files
// written by the road file writer, and an engine whose loader runs only when a test asks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "prmwriter/prm_writer.h"
#include "snaptor/matching_io.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/testing/temp_device.h"

// South-west corner of the test cell (139.5 E, 35.59375 N).
constexpr int32_t kCornerLon = 128563200;
constexpr int32_t kCornerLat = 32803200;

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Road files under "\ROAD": blocks per cell corner, the rest of the index empty.
class RoadFolder {
 public:
  void Put(int32_t cornerLon, int32_t cornerLat, const std::vector<PrmCellPolyline>& lines) {
    int32_t code = 0, entry = 0;
    ASSERT_TRUE(PrmCellAddress(cornerLon, cornerLat, &code, &entry));
    std::string error;
    ASSERT_TRUE(WritePrmBlock(lines, PrmBlockOptions{}, &files_[code][entry], &error)) << error;
  }
  void PutRaw(int32_t cornerLon, int32_t cornerLat, const std::vector<uint8_t>& block) {
    int32_t code = 0, entry = 0;
    ASSERT_TRUE(PrmCellAddress(cornerLon, cornerLat, &code, &entry));
    files_[code][entry] = block;
  }
  // Every cell of a square of cells around the test cell, without roads.
  void PutEmptyAround(int radius) {
    for (int i = -radius; i <= radius; ++i)
      for (int j = -radius; j <= radius; ++j) Put(kCornerLon + j * 14400, kCornerLat + i * 9600, {});
  }
  void Write(const TempDeviceRoot& root) const {
    for (const auto& [code, blocks] : files_) {
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(WritePrmFile(blocks, &bytes, &error)) << error;
      root.Write("ROAD/" + PrmFileName(code), Bytes(bytes));
    }
  }

 private:
  std::map<int32_t, PrmBlocks> files_;
};

class SnaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Snaptor_SetLoaderThreadEnabled(false);
    io_ = std::make_unique<MatchingIO>();
  }
  void TearDown() override {
    io_.reset();
    Snaptor_SetLoaderThreadEnabled(true);
  }
  void UseFolder() { io_->SetMatchingFolder(u"\\ROAD"); }
  int32_t Match(int32_t lon, int32_t lat) { return io_->Match(lon, lat, 0, &outLon_, &outLat_, &outHeading_); }

  TempDeviceRoot root_;
  std::unique_ptr<MatchingIO> io_;
  int32_t outLon_ = 0, outLat_ = 0, outHeading_ = 0;
};
