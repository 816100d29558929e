// The synthetic parcel fixture of the route planning tests.
//
// A test describes a grid of parcels (the fixture grid: columns west to east, rows south to north, one
// level, code 0) and in each parcel the link blocks, link records and point entries of its link
// section, with node rings, boundary references, node words, node and segment attribute records and
// shape points spelled out as the test needs them. PF_LinkSectionWords lays such a description out in
// the parcel records' link-section format (offsets, head lengths and runs computed, every field in
// host word order); PF_ParcelImage puts a parcel record header in front of it, for tests that read a
// record directly.
//
// ParcelFixture writes the grid as a real map data set (ALLDATA.KWI with its management data and
// directory blocks, divided parcels as sub-blocks), loads its level table, and puts PF_ParcelServer in
// the parcel server's place: the real server over that data, which records every read and locate and
// can be told to fail the next reads. Accessors that a test keeps as members must be released
// before ParcelFixture::TearDown, which takes the server and its buffer pool down.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_parcelserver.h"
#include "mapdata/kwi_view.h"
#include "mapwriter/kwi_linksection.h"
#include "wincompat/testing/temp_device.h"

// Points, link records and blocks of a link section, as the map writer lays them out.
using PF_Point = KWW_LinkPoint;
using PF_Link = KWW_LinkRecordSpec;
using PF_Block = KWW_LinkBlock;

struct PF_Record {
  uint16_t unitX = 0x8001, unitY = 0x8001;  // metres per local unit: bit 15 whole metres
  uint8_t level = 0;                        // byte 15
  std::optional<uint16_t> selector;         // bytes 12-13; by default from the parcel's place
  std::optional<KWI_ParcelCode> code;       // bytes 2-9; by default the parcel's own (a merged
                                            // block's records carry the code of its first parcel)
  bool noLinkSection = false;
  std::vector<PF_Block> blocks;
  std::vector<uint32_t> dataIds;  // link numbers of the data id table (sub-record 3), when any
  std::string names;              // the link name data (sub-record 2, file bytes), when any
};

// A parcel of the grid: one record, or the row-major sub-parcel records of a divided parcel.
struct PF_Parcel {
  PF_Record record;
  std::vector<PF_Record> subParcels;
  std::string guide;  // the parcel's guidance record (file bytes), read in mode 1; empty: none
};

struct PF_Grid {
  int columns = 3, rows = 3;
  int subColumns = 2, subRows = 2;                   // the division of every divided parcel
  std::map<std::pair<int, int>, PF_Parcel> parcels;  // by (column, row); absent: no data
};

// A link record through the given points (first id `firstId`, one id per point with attribute bit 6
// unless attr says otherwise).
inline PF_Link PF_Road(uint32_t firstId, std::vector<std::pair<int16_t, int16_t>> points, uint16_t attr = 0x0840) {
  return KWW_LinkThrough(firstId, std::move(points), attr);
}

// Road 1,000 eastwards along y = 1,000 from x = 3,000 in parcel (0, 1) to x = 500 in parcel (2, 1),
// one record per parcel (each its parcel's record 0), the cut points joined across the edges.
// With one metre per unit its segments are 1,000: 500 m; 1,001: 596 + 1,000 m (cut by the first
// edge, in both pieces beside it); 1,002: 1,000 m; 1,003: 2,096 + 500 m.
inline PF_Grid PF_RoadOverThreeParcels() {
  PF_Link west = PF_Road(1000, {{3000, 1000}, {3500, 1000}, {4096, 1000}});
  PF_Link middle = PF_Road(1001, {{0, 1000}, {1000, 1000}, {2000, 1000}, {4096, 1000}});
  PF_Link east = PF_Road(1003, {{0, 1000}, {500, 1000}});
  auto edge = [](PF_Point& p, uint32_t side, uint32_t point) {
    p.boundary = true;
    p.side = side;
    p.ring = point;  // of record 0 in block 0 of the neighbour
  };
  edge(west.points[2], 2, 0);
  edge(middle.points[0], 6, 2);
  edge(middle.points[3], 2, 0);
  edge(east.points[0], 6, 3);
  PF_Grid g;
  g.parcels[{0, 1}].record.blocks = {PF_Block{false, 0x7, {west}}};
  g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {middle}}};
  g.parcels[{2, 1}].record.blocks = {PF_Block{false, 0x7, {east}}};
  return g;
}

// A 3 x 3 grid of parcels holding one short road each, whose east parcel (2, 1) is divided 2 x 2:
// the grid the parcel edge crossings are tried on.
//   row 2   [0,2] [1,2] [2,2]
//   row 1   [0,1] [1,1] [2,1] divided 2 x 2
//   row 0   [0,0] [1,0] [2,0]
inline PF_Grid PF_CrossGrid() {
  PF_Grid g;
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{10, 10}, {20, 20}})}}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record = r;
  PF_Parcel divided;
  divided.subParcels.assign(4, r);
  g.parcels[{2, 1}] = divided;
  return g;
}

// The link section in host word order; false with *error for what does not fit the format.
inline bool PF_LinkSectionWords(const PF_Record& record, std::vector<uint16_t>* words, std::string* error) {
  return KWW_LinkSectionWords(record.blocks, words, error);
}
// A whole parcel record in host word order (header, then the link section as sub-record 0).
std::vector<uint16_t> PF_ParcelImage(const PF_Record& record, const KWI_ParcelCode& code);
inline KWI_BlockView PF_View(const std::vector<uint16_t>& image) {
  return KWI_BlockView(image.data(), 2ull * image.size());
}

// The network block of a drawn map (maptext), with one range over its first link and all the links
// behind it, in host word order; false with *error when the map or the block cannot be made.
bool PF_NetBlockOfMap(const char* mapText, std::vector<uint16_t>* words, std::string* error);

// The recording stand-in of the parcel server.
class PF_ParcelServer : public KWI_ParcelServer {
 public:
  struct Request {
    enum Kind { kRead, kReadEx, kLocate } kind;
    int32_t level;
    KWI_ParcelCode parcel;
    int32_t a, b;  // selectors (Read) or local x, y (ReadEx)
  };

  AL_Status Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t mode, KWI_Completion* completion,
                 int32_t selectorX, int32_t selectorY, int32_t priority) override;
  AL_Status ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y, int32_t mode,
                   KWI_Completion* completion, int32_t priority) override;
  AL_Status Locate(int32_t level, uint32_t latWord, uint32_t lonWord, KWI_Completion* completion,
                   int32_t priority) override;

  // The next `count` reads complete with `status` and no block (status 0: a read done without data).
  void FailReads(int count, AL_Status status) {
    failures_ = count;
    failStatus_ = status;
  }
  size_t ReadCount() const;
  std::vector<Request> requests;

  PF_ParcelServer() = default;

 private:
  bool inReadEx_ = false;
  int failures_ = 0;
  AL_Status failStatus_ = 0;
};

class ParcelFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kWest = 139 * 921600, kSouth = 35 * 921600;
  static constexpr int32_t kParcelWidth = 28800, kParcelHeight = 19200;

  void SetUp() override;
  void TearDown() override;
  // Writes the grid as the device's map data set and serves it; false (test failed) on error.
  bool Load(const PF_Grid& grid);
  // Serves a grid whose middle parcel (1, 1) holds one short road (link ids 1-2): for the tests that
  // need the level table's positions more than roads.
  bool LoadOneRoad();
  static KWI_ParcelCode Code(int column, int row);
  // The coordinate of local point (x, y) of a parcel; x and y multiples of 32 come back exactly
  // from the coordinate (the parcel side is 28,800 x 19,200 units of 1/256 arc-second).
  static void LonLatOf(int column, int row, int16_t x, int16_t y, int32_t* lon, int32_t* lat);

  // The device folder the data set is written to.
  TempDeviceRoot& Device() { return device_; }
  // The junction picture file's name for the header (empty: the usual one); set before Load.
  std::string illustFile_;

  // Made by Load, once the memory system runs: the server's tables live in its blocks.
  std::unique_ptr<PF_ParcelServer> server_;

 private:
  TempDeviceRoot device_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<KWI_BlockPool> pool_;
  KWI_DataFile file_;
  KWI_ParcelServer* previous_ = nullptr;
  bool installed_ = false;
};
