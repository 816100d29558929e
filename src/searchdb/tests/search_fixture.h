// Shared by the search database's tests: a device root whose search folder "\SEARCH" is written by
// the search data writer from small map and address texts, as plain files or as stream files of
// stored blocks (the two paths of the stream open), and the device paths of its folders.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "pellock/pellock.h"
#include "searchdata/search_writer.h"
#include "wincompat/testing/temp_device.h"

namespace sw = search_writer;

inline const char16_t* kFolder = u"\\SEARCH";

// Every query's test runs over both forms of the files.
enum class FileForm { kPlain, kStored };

inline std::string FormName(const ::testing::TestParamInfo<FileForm>& info) {
  return info.param == FileForm::kPlain ? "Plain" : "Stored";
}

class SearchFolder {
 public:
  explicit SearchFolder(FileForm form) : form_(form) {}
  // The stream cache must not carry a stream of one test's folder into the next test's.
  ~SearchFolder() { dmt_fcache_flush(); }
  const TempDeviceRoot& root() const { return root_; }

  void Put(const std::string& name, const sw::Bytes& plain) const {
    sw::Bytes b = form_ == FileForm::kStored ? sw::WrapStored(plain) : plain;
    root_.Write("SEARCH/" + name, std::string(b.begin(), b.end()));
  }

  // The address files of an address text.
  void PutAddresses(const std::string& text, sw::AddressText* parsed = nullptr) const {
    sw::AddressText t;
    std::string error;
    ASSERT_TRUE(sw::ParseAddressText(text, &t, &error)) << error;
    std::map<std::string, sw::Bytes> files;
    std::map<uint32_t, uint32_t> offsets;
    ASSERT_TRUE(sw::BuildAddressFiles(t, &files, &offsets, &error)) << error;
    for (const auto& [name, bytes] : files) Put(name, bytes);
    if (parsed) *parsed = t;
  }

  // The grid files of facilities; their placements in order.
  std::vector<sw::GridPlacement> PutGrid(const std::vector<sw::GridFacility>& facilities) const {
    std::vector<sw::GridPlacement> placed;
    for (const auto& [first, bytes] : sw::BuildGridFiles(facilities, &placed)) Put(sw::GridFileName(first), bytes);
    return placed;
  }

 private:
  FileForm form_;
  TempDeviceRoot root_;
};

class SearchTest : public ::testing::TestWithParam<FileForm> {
 protected:
  SearchFolder folder_{GetParam()};
};

inline std::string U8(const char16_t* s) { return s ? sw::Utf8(s) : std::string("(null)"); }
