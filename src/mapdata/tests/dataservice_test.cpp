// The map-data service end to end on the sample data set, built by the writer from the sample map
// into a throw-away device root: start, read every parcel of level 0 and every network unit, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_dataservice.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_tables.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "wincompat/testing/temp_device.h"

namespace {
const KWW_DeviceSet& SampleDevice() {
  static KWW_DeviceSet set = [] {
    MapText map;
    std::string error;
    KWW_DeviceSet s;
    EXPECT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
    EXPECT_TRUE(KWW_BuildMapDataSet(map, &s, &error)) << error;
    return s;
  }();
  return set;
}

struct ParcelRef {
  uint32_t latWord, lonWord;
  int32_t selectors;  // 1 undivided, 4 divided 2 x 2
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] : SampleDevice().files) device_.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
  }
  void Start() {
    AL_MemorySystem_Start();
    KWI_ResetStartupTables();
    KWI_DataService* s = KWI_DataService::Instance();
    ASSERT_NE(s, nullptr);
    s->Start();
  }
  void Stop() {
    KWI_DataService::Destroy();
    AL_FileAccess::GetInstance()->Close();
    AL_MemorySystem_Stop();
  }
  // Every parcel of level 0 (32 x 32 in the grid square) by its code.
  static std::vector<ParcelRef> Level0Parcels() {
    std::vector<ParcelRef> out;
    const KWI_LevelTable& t = KWI_g_levelTable;
    int32_t i = -1;
    if (!KWI_FindLevelEntry(0, &i)) return out;
    const KWI_LevelEntry& e = t.entries[i];
    int32_t cols = static_cast<int32_t>((t.east - t.west) / e.wd3), rows = static_cast<int32_t>((t.north - t.south) / e.ht3);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        out.push_back({KWI_CornerToCodeWord(t.south + r * e.ht3), KWI_CornerToCodeWord(t.west + c * e.wd3), 1});
    return out;
  }

  TempDeviceRoot device_;
};

// One whole pass: the parcel blocks read (by parcel and quadrant) and the network units' bytes.
struct Pass {
  std::map<std::tuple<uint32_t, uint32_t, int>, std::string> parcels;
  size_t noData = 0, divided = 0;
  std::vector<std::string> units;
};

void ReadEverything(Pass* pass, const std::vector<ParcelRef>& parcels) {
  KWI_ParcelLocator locator;
  KWI_ParcelAccessor a;
  for (const ParcelRef& p : parcels) {
    ASSERT_TRUE(locator.Locate(0, p.latWord, p.lonWord)) << std::hex << locator.GetStatus();
    int32_t cols = locator.GetValue(6), rows = locator.GetValue(7);
    if (cols == 0) {
      ++pass->noData;
      EXPECT_FALSE(a.Read(0, p.latWord, p.lonWord, 0, 0));
      EXPECT_EQ(a.GetStatus(), KWI_ST_EMPTY_ENTRY);
      continue;
    }
    if (cols * rows > 1) ++pass->divided;
    for (int q = 0; q < 4; ++q) {
      int32_t x = (q & 1) ? 3000 : 100, y = (q & 2) ? 3000 : 100;
      if (!a.ReadEx(0, p.latWord, p.lonWord, x, y)) {
        // A quadrant of a divided parcel without roads has no sub-block.
        EXPECT_GT(cols * rows, 1);
        EXPECT_EQ(a.GetStatus(), KWI_ST_EMPTY_ENTRY);
        continue;
      }
      uint32_t ids[2];
      ASSERT_TRUE(a.GetIds(ids));
      EXPECT_EQ(ids[0], p.latWord);
      EXPECT_EQ(ids[1], p.lonWord);
      pass->parcels[{p.latWord, p.lonWord, q}] = std::string(reinterpret_cast<const char*>(a.GetData()), a.GetSize());
    }
  }
  KWI_NetIndex index;
  KWI_NetAccessor net;
  for (int32_t i = 0; i < index.GetLevelEntryCount(); ++i) {
    int32_t level = index.GetLevelCodeAt(i);
    for (int32_t u = 0; u < index.GetFileEntryCount(i); ++u) {
      ASSERT_TRUE(net.Read(level, u)) << level << " " << u << std::hex << " " << net.GetStatus();
      pass->units.push_back(std::string(reinterpret_cast<const char*>(net.GetData()), net.GetSize()));
    }
  }
}
}  // namespace

TEST_F(ServiceTest, SampleDataSetEndToEndTwiceInOneProcess) {
  Pass first;
  for (int round = 0; round < 2; ++round) {
    Start();
    ASSERT_TRUE(KWI_g_levelTable.ready);
    EXPECT_TRUE(KWI_AllDataHeader().IsLoaded());
    EXPECT_TRUE(KWI_MgmtData().IsLoaded());
    EXPECT_TRUE(KWI_NetIndex().IsLoaded());
    EXPECT_TRUE(KWI_NetFileTable().IsLoaded());
    // The tables carry the sample's own names: a junction, a road name, the motorway's route number.
    WCHAR text[64];
    KWI_TableData facilities;
    ASSERT_TRUE(facilities.Read(1, text, 64)) << std::hex << facilities.GetStatus();
    EXPECT_EQ(std::u16string(text), u"Monaco");
    KWI_RoadTableData roads;
    ASSERT_TRUE(roads.Read(1, text, 64));
    EXPECT_NE(text[0], 0);
    KWI_HwyIdTableData hwy;
    uint32_t value = 0;
    ASSERT_TRUE(hwy.Lookup(22977763u, &value));
    EXPECT_EQ(value, 500u);
    EXPECT_EQ(hwy.GetStatus(), 0u);

    Pass pass;
    ReadEverything(&pass, Level0Parcels());
    EXPECT_EQ(pass.noData + pass.parcels.size() > 0, true);
    EXPECT_GT(pass.divided, 0u);
    EXPECT_GE(pass.units.size(), 65u);
    if (round == 0) {
      first = pass;
      EXPECT_GT(first.parcels.size(), 20u);
      EXPECT_GT(first.noData, 500u);
    } else {
      // A stop and a new start load the tables again and read the same data.
      EXPECT_EQ(pass.parcels, first.parcels);
      EXPECT_EQ(pass.units, first.units);
    }
    Stop();
  }
}

// The sample's guidance lines add the parcels' guidance records (read in mode 1) and leave the
// parcel blocks without guidance data and every network unit byte for byte as the sample without
// them has them; a parcel with a record has its entries named in the node words of its links.
TEST_F(ServiceTest, GuidanceRecordsLeaveTheMapDataAsItWas) {
  Start();
  Pass guided;
  ReadEverything(&guided, Level0Parcels());
  // Mode 1 reads the guidance record of a parcel that has one, keyed by the parcel's code.
  size_t records = 0;
  std::set<std::pair<uint32_t, uint32_t>> withRecords;
  for (const ParcelRef& p : Level0Parcels()) {
    KWI_ParcelAccessor2 a;
    if (!a.Read(0, p.latWord, p.lonWord, 0, 0)) continue;
    const std::string bytes(reinterpret_cast<const char*>(a.GetData()), a.GetSize());
    auto plain = guided.parcels.find({p.latWord, p.lonWord, 0});
    if (plain != guided.parcels.end() && plain->second == bytes) continue;
    ++records;
    withRecords.insert({p.latWord, p.lonWord});
    uint32_t ids[2];
    ASSERT_TRUE(a.GetIds(ids));
    EXPECT_EQ(ids[0], p.latWord);
    EXPECT_EQ(ids[1], p.lonWord);
  }
  EXPECT_GE(records, 2u);
  Stop();

  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  ASSERT_FALSE(map.guides.empty());
  map.guides.clear();
  map.landmarks.clear();
  map.illustFile.clear();
  KWW_DeviceSet plainSet;
  ASSERT_TRUE(KWW_BuildMapDataSet(map, &plainSet, &error)) << error;
  EXPECT_EQ(plainSet.files.count("00/MAP/ILUSTMAP.DAT"), 0u);
  EXPECT_EQ(SampleDevice().files.count("00/MAP/ILUSTMAP.DAT"), 1u);
  for (const auto& [name, bytes] : plainSet.files) device_.Write(name, bytes);
  Start();
  Pass plain;
  ReadEverything(&plain, Level0Parcels());
  ASSERT_EQ(plain.parcels.size(), guided.parcels.size());
  for (const auto& [key, bytes] : plain.parcels) {
    const bool hasRecord = withRecords.count({std::get<0>(key), std::get<1>(key)}) != 0;
    if (!hasRecord) {
      EXPECT_EQ(guided.parcels[key], bytes);
    }
  }
  EXPECT_EQ(plain.units, guided.units);
  Stop();
}

// A map whose road names outgrow ROAD.TBL's block (a country's streets) names its greater roads
// first and leaves names out until the table fits: the device loads it and reads every name kept,
// the national road's among them though it comes last.
TEST_F(ServiceTest, RoadNamesBeyondTheirBlockKeepTheGreaterRoadsAndStillLoad) {
  std::string text = "origin 139.680 35.620\n";
  constexpr int kStreets = 900;
  for (int i = 0; i <= kStreets; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "node a%d %.6f %.6f\nnode b%d %.6f %.6f\n", i, 139.62 + (i % 30) * 0.003,
                  35.59 + (i / 30) * 0.002, i, 139.621 + (i % 30) * 0.003, 35.59 + (i / 30) * 0.002);
    text += line;
  }
  for (int i = 0; i < kStreets; ++i)
    text += "road minor name=\"Impasse des Jardins Suspendus numero " + std::to_string(i) + "\" : a" +
            std::to_string(i) + " b" + std::to_string(i) + "\n";
  text += "road national name=\"Route Nationale Sept\" : a" + std::to_string(kStreets) + " b" +
          std::to_string(kStreets) + "\n";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  KWW_DeviceSet set;
  ASSERT_TRUE(KWW_BuildMapDataSet(map, &set, &error)) << error;
  const std::string& table = set.files.at("Storage Card/kiwi/ROAD.TBL");
  EXPECT_LE(table.size(), 22528u - 4);
  ASSERT_GT(set.roadNames, 400u);
  EXPECT_LT(set.roadNames, static_cast<size_t>(kStreets));
  for (const auto& [name, bytes] : set.files) device_.Write(name, bytes);
  Start();
  KWI_RoadTableData roads;
  std::set<std::u16string> read;
  for (uint16_t id = 1; id <= set.roadNames; ++id) {
    WCHAR name[64] = {};
    ASSERT_TRUE(roads.Read(id, name, 64)) << id << std::hex << " " << roads.GetStatus();
    read.insert(std::u16string(name));
  }
  EXPECT_EQ(read.size(), set.roadNames);
  EXPECT_EQ(read.count(u"Route Nationale Sept"), 1u);
  EXPECT_EQ(read.count(u"Impasse des Jardins Suspendus numero 0"), 1u);
  WCHAR past[8];
  EXPECT_FALSE(roads.Read(static_cast<uint16_t>(set.roadNames + 1), past, 8));
  Stop();
}

TEST_F(ServiceTest, InstanceTwiceInitsOnceAndDestroyWithoutInstanceIsHarmless) {
  KWI_DataService::Destroy();
  AL_MemorySystem_Start();
  KWI_DataService* a = KWI_DataService::Instance();
  KWI_DataServiceImpl* impl = a->GetImpl();
  KWI_BlockPool* pool = impl->GetNetPool();
  EXPECT_EQ(KWI_DataService::Instance(), a);
  EXPECT_EQ(a->GetImpl(), impl);
  EXPECT_EQ(impl->GetNetPool(), pool);
  // The reserved front leaves the second half of the network tree as the largest block.
  KWI_NullKey k;
  EXPECT_EQ(pool->Alloc(1638401, &k), nullptr);
  void* big = pool->Alloc(1638400, &k);
  EXPECT_NE(big, nullptr);
  Stop();
}

TEST_F(ServiceTest, TwoThreadsReadTheSameBytesAsOne) {
  Start();
  std::vector<ParcelRef> parcels = Level0Parcels();
  Pass reference;
  ReadEverything(&reference, parcels);
  ASSERT_FALSE(reference.parcels.empty());
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0}, reads{0};
  auto worker = [&](int seed) {
    KWI_ParcelAccessor a;
    KWI_NetAccessor net;
    size_t k = static_cast<size_t>(seed) * 7;
    std::vector<std::pair<std::tuple<uint32_t, uint32_t, int>, std::string>> all(reference.parcels.begin(),
                                                                                     reference.parcels.end());
    while (!stop) {
      auto& [key, bytes] = all[k++ % all.size()];
      auto [lat, lon, q] = key;
      int32_t x = (q & 1) ? 3000 : 100, y = (q & 2) ? 3000 : 100;
      if (!a.ReadEx(0, lat, lon, x, y) || std::string(reinterpret_cast<const char*>(a.GetData()), a.GetSize()) != bytes) {
        ++mismatches;
      }
      size_t u = k % reference.units.size();
      if (!net.Read(0, static_cast<int32_t>(u)) ||
          std::string(reinterpret_cast<const char*>(net.GetData()), net.GetSize()) != reference.units[u]) {
        ++mismatches;
      }
      ++reads;
    }
  };
  std::thread t1(worker, 1), t2(worker, 2);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(reads.load(), 100);
  Stop();
}
