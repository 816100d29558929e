// Queries on two threads at once, as a search worker and the map screen's place name run: the
// query lock keeps their use of the stream functions apart (this test runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "search_fixture.h"
#include "searchdb/sch_landname.h"
#include "searchdb/sch_records.h"
#include "searchdb/sch_search.h"

namespace {

constexpr LONG kWest = (139 * 8 + 6) * 115200;
constexpr LONG kSouth = (53 * 8 + 4) * 76800;

TEST(SearchThreads, AWorkerAndThePlaceNameAtOnce) {
  SearchFolder folder(FileForm::kStored);
  std::vector<sw::GridFacility> facilities;
  for (int i = 0; i < 40; ++i) {
    sw::TaggedRecord r;
    r.Text(33, u"店");
    facilities.push_back({kWest + 1000 + i * 997, kSouth + 1000 + i * 611, 0x4001, r.Encode()});
  }
  folder.PutGrid(facilities);
  sw::LandItem item;
  sw::LandGroup g;
  g.arcs = {{{{0, 0}, {4079, 0}, {4079, 4079}, {0, 4079}}, false}};
  g.polygons = {{{{0, false}}, 13, "A"}};
  item.groups.push_back(g);
  folder.Put("5339.pvp.mdf", sw::BuildLandNameFile({{6 + 4 * 8, {item}}}));

  std::atomic<int> bad{0};
  std::thread worker([&] {
    for (int i = 0; i < 30; ++i) {
      SCH_PoiList list;
      if (SCH_SearchPoiAround(kFolder, kFolder, kWest + 20000, kSouth + 12000, 5000, 100, u"", &list) != SCH_OK ||
          list.GetCount() != 40) {
        ++bad;
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    WCHAR pref[10], area[129];
    if (SCH_GetAddressOfPoint(kFolder, kWest + 500 + i * 100, kSouth + 500 + i * 50, pref, area) != SCH_OK ||
        std::u16string(area) != u"A") {
      ++bad;
    }
  }
  worker.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
