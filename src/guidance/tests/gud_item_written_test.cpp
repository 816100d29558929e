// The item makers on guidance records the map data writer made from the map text's guidance lines,
// fetched through the parcel record read of guidance for the links of the rebuilt current route, with
// the way on told by the direction codes of the route's next link and, where those are alike, by the
// link references the connection check follows on the parcel's link list and the current route.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guidance/gud_item_landmark.h"
#include "guidance/gud_item_names.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "platform/file_access.h"
#include "wincompat/wstring.h"

namespace {

// 30 m per character. The main road a-e is stored west to east, the side road from o south to c, so
// that going on from c towards d follows stored order and towards b or n goes against it.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
        o
        |
        n
        |
a---b---c---d---e
end
road general : a b c d e
road general name="北通り" : o n c
roadname b c name="中央通り"
picture b c n metres=300 highway
illustfile JCT01.DAT
hwyfacility b c d kind=JCT side=exit suffix name="東"
sign b c d="東京" n="北町"
offset b c kind=3 metres=150
landmark c 139.0358 35.0217 kind=14 name="郵便局"
)";

// The guidance record of a ring record's link, through the parcel record read of guidance.
uint32_t ReadGuideRecord(GUD_ParcelRecordHolder& holder, const GUD_LinkRecord& link, KWI_BlockView* record) {
  GUD_LinkRequest request;
  request.word = GUD_READ_SECOND_KIND;
  request.parcel = link.item.head.parcel;
  request.position = GUD_LinkArrivalPoint(link);
  request.linkWord = GUD_RingWord(link);
  return holder.Read(request, record);
}

class ItemWrittenTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
  }
  // The held block goes back before the server and its pool do.
  void TearDown() override {
    holder_.Release();
    RouteFixture::TearDown();
  }
  // Makes the route current, fills the ring and reads the guide link's record (ring index `guide`).
  void Fetch(const std::vector<std::string>& path, uint32_t guide) {
    ASSERT_TRUE(MakeRoute(path));
    ASSERT_TRUE(FillRing());
    ring_ = GUD_WorkMemory::RouteRingRecord(0);
    const GUD_LinkRecord& link = ring_[guide];
    ASSERT_EQ(ReadGuideRecord(holder_, link, &record_), 0u);
    GUD_GP_ItemMaker maker;
    ASSERT_EQ(maker.MatchRecord(record_, link.item.head.parcel.latWord, link.item.head.parcel.lonWord), 0);
    ASSERT_NE(GUD_ExtEntryOffset(link), 0);
    maker.DecodeEntry(record_, GUD_ExtEntryOffset(link), &entry_);
  }
  static std::u16string Text(const char16_t* s) { return std::u16string(s); }

  GUD_ParcelRecordHolder holder_;
  KWI_BlockView record_;
  GUD_GP_LinkExtEntry entry_{};
  const GUD_LinkRecord* ring_ = nullptr;
};

TEST_F(ItemWrittenTest, NamesAndOffsetOfTheArrivingRoad) {
  Fetch({"a", "b", "c", "d", "e"}, 1);
  const uint32_t direction = ring_[1].item.head.direction;
  char16_t name[GUD_NAME_CHARS] = {};
  GUD_NameTrailer trailer = {};
  GUD_GP_RoadNameItem roads;
  ASSERT_EQ(roads.MakeRoadName(record_, entry_, direction, name, &trailer), 1);
  EXPECT_EQ(Text(name), u"中央通り");
  // The other way through c has no road name of its own.
  EXPECT_EQ(roads.MakeRoadName(record_, entry_, direction ^ 1, name, &trailer), 0);

  GUD_GP_OffsetItem offsets;
  int16_t metres = 0;
  EXPECT_EQ(offsets.IsOffsetKind3(record_, entry_, direction, &metres), 1);
  EXPECT_EQ(metres, 150);
  EXPECT_EQ(offsets.IsOffsetKind6(record_, entry_, direction, &metres), 0);
}

TEST_F(ItemWrittenTest, ArrivingRoadKeepsItsOwnNameWhereTheTextGivesNone) {
  // At c the landmark gives the side road's entry data; its road name is the road's own.
  Fetch({"o", "n", "c", "d", "e"}, 1);
  char16_t name[GUD_NAME_CHARS] = {};
  GUD_NameTrailer trailer = {};
  GUD_GP_RoadNameItem roads;
  ASSERT_EQ(roads.MakeRoadName(record_, entry_, ring_[1].item.head.direction, name, &trailer), 1);
  EXPECT_EQ(Text(name), u"北通り");
}

TEST_F(ItemWrittenTest, JunctionPictureReadsBackFromThePictureFile) {
  struct Row {
    std::vector<std::string> path;
    int32_t found;
  };
  for (const Row& row : {Row{{"a", "b", "c", "n", "o"}, 1}, Row{{"a", "b", "c", "d", "e"}, 0}}) {
    SCOPED_TRACE(row.path.back());
    Fetch(row.path, 1);
    GUD_GP_IllustItem maker;
    GUD_IllustResult result;
    ASSERT_EQ(maker.FindIllust(record_, entry_, ring_, 1, &result), row.found);
    holder_.Release();
    if (row.found == 0) continue;
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.entryKind[0], GUD_ILLUST_HIGHWAY);
    EXPECT_EQ(result.distance, 300);
    static std::vector<std::u16string> told;
    told.clear();
    AL_File_ForgetDamageForTest();
    AL_File_SetDamageListener([](const WCHAR* text) { told.push_back(text); });
    GUD_PictureSlot slots[2] = {};
    ASSERT_EQ(maker.SetHighwayIllust(slots, result), 1);
    EXPECT_TRUE(told.empty()) << "a sound picture file";
    EXPECT_EQ(Text(slots[0].path), u"\\00\\MAP\\JCT01.DAT");
    // The slot names the picture the writer drew: a bitmap of the junction, in whole size units.
    const std::string file = Device().Read("00/MAP/JCT01.DAT");
    ASSERT_LE(static_cast<size_t>(slots[0].offset) + slots[0].size, file.size());
    const std::string picture = file.substr(slots[0].offset, slots[0].size);
    ASSERT_GE(picture.size(), 54u);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    const uint32_t bytes = static_cast<uint8_t>(picture[2]) | static_cast<uint8_t>(picture[3]) << 8 |
                           static_cast<uint8_t>(picture[4]) << 16;
    EXPECT_LE(bytes, picture.size());
    EXPECT_GT(bytes + 512, picture.size());

    // The picture file cut short before the picture: told once, by name, with where and the size.
    Device().Write("00/MAP/JCT01.DAT", file.substr(0, slots[0].offset + slots[0].size / 2));
    ASSERT_EQ(maker.SetHighwayIllust(slots, result), 1);
    ASSERT_EQ(maker.SetHighwayIllust(slots, result), 1);
    AL_File_SetDamageListener(nullptr);
    AL_File_ForgetDamageForTest();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], u"\\00\\MAP\\JCT01.DAT: the picture at " + WStr_FromUtf8(std::to_string(slots[0].offset)) + u" (" +
                           WStr_FromUtf8(std::to_string(slots[0].size)) + u" bytes) lies beyond the file's end (the file has " +
                           WStr_FromUtf8(std::to_string(slots[0].offset + slots[0].size / 2)) + u" bytes)");
  }
}

TEST_F(ItemWrittenTest, FacilityNameIsConfirmedOnlyOnItsWayOn) {
  struct Row {
    std::vector<std::string> path;
    uint16_t unconfirmedKind;  // the kind reported when the route leaves another way
  };
  const Row rows[] = {{{"a", "b", "c", "d", "e"}, 0}, {{"a", "b", "c", "n", "o"}, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.back());
    Fetch(row.path, 1);
    char16_t name[GUD_NAME_CHARS] = {};
    GUD_FacilityResult facility = {};
    GUD_GP_HwyFacilityItem maker;
    ASSERT_EQ(maker.MakeFacilityName(record_, entry_, ring_, 1, GUD_FACILITY_EXIT, name, &facility), 1);
    EXPECT_EQ(Text(name), u"東JCT");
    EXPECT_EQ(facility.facilityKind, row.unconfirmedKind);
    EXPECT_EQ(maker.MakeFacilityName(record_, entry_, ring_, 1, GUD_FACILITY_ENTRANCE, name, &facility), 0);
    holder_.Release();
  }
}

TEST_F(ItemWrittenTest, SignboardRoutePanelFollowsTheRealLinks) {
  // Going on towards d follows stored order, towards n against it: each panel's way by its code.
  struct Row {
    std::vector<std::string> path;
    std::u16string first;
    uint16_t routePanel;
  };
  const Row rows[] = {
      {{"a", "b", "c", "d", "e"}, u"東京", 1},
      {{"a", "b", "c", "n", "o"}, u"東京", 2},
  };
  // The guide link arrives at c: ring index 1 on every path.
  const uint32_t guide = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.front() + row.path.back());
    Fetch(row.path, guide);
    GUD_SignRecord signs;
    std::memset(&signs, 0xEE, sizeof signs);
    GUD_GP_SignItem maker;
    EXPECT_EQ(maker.MakeSignItem(record_, entry_, ring_, guide, ring_[guide].item.head.direction, &signs), 0u);
    ASSERT_EQ(signs.panelCount, 2);
    EXPECT_EQ(signs.routePanel, row.routePanel);
    EXPECT_EQ(Text(signs.panels[0].name), row.first);
    EXPECT_EQ(Text(signs.panels[1].name), u"北町");
    EXPECT_EQ(signs.panels[1].length, 2);
    holder_.Release();
  }
}

TEST_F(ItemWrittenTest, LandmarkLiesWhereTheTextPutsIt) {
  Fetch({"a", "b", "c", "d", "e"}, 1);
  const GUD_LinkRecord& guide = ring_[1];
  GUD_GuideSource source = {};
  source.guideKind = 14;
  const uint32_t at = GUD_LinkArrivalPoint(guide);
  source.refX = static_cast<int16_t>(at & 0xFFFF);
  source.refY = static_cast<int16_t>(at >> 16);
  source.parcel = guide.item.head.parcel;
  GUD_LandmarkList list = {};
  GUD_GP_LandmarkItem maker;
  maker.ReadLandmarks(record_, &entry_, source, &list.count, list.records);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.records[0].kind, 14);
  KWI_ParcelCode code;
  int16_t xy[2];
  ASSERT_EQ(KWI_ToLocalXY(map_.landmarks[0].pos.lon, map_.landmarks[0].pos.lat, GUD_ROUTE_LEVEL, &code, xy), 1);
  EXPECT_EQ(code.latWord, list.records[0].parcelWord1);
  EXPECT_EQ(code.lonWord, list.records[0].parcelWord2);
  EXPECT_NEAR(list.records[0].x, xy[0], 1);
  EXPECT_NEAR(list.records[0].y, xy[1], 1);
}

TEST_F(ItemWrittenTest, ListedLinksOfTheParcelsOwnLinkList) {
  // The link list the connection check walks: the link section of the parcel record.
  Fetch({"a", "b", "c", "d", "e"}, 1);
  GUD_ParcelRecordHolder whole;
  GUD_LinkRequest request;
  request.word = GUD_READ_WHOLE;
  request.parcel = ring_[2].item.head.parcel;
  request.position = GUD_LinkArrivalPoint(ring_[2]);
  request.linkWord = GUD_RingWord(ring_[2]);
  KWI_BlockView block, list;
  ASSERT_EQ(whole.Read(request, &block), 0u);
  ASSERT_TRUE(KWI_GetSubRecord(0, block, &list));
  struct Row {
    uint32_t record;
    uint32_t base;
    uint16_t points;
  };
  for (const Row& row : {Row{0, 100, 5}, Row{1, 200, 3}}) {
    KWI_BlockView record;
    uint32_t base = 0;
    ASSERT_EQ(GUD_FindListedLink(list, row.record << 9, &record, &base), 1) << row.record;
    EXPECT_EQ(base, row.base);
    uint16_t points = 0;
    ASSERT_TRUE(record.Word(2, &points));
    EXPECT_EQ(points, row.points);
  }
  KWI_BlockView record;
  uint32_t base = 0;
  EXPECT_EQ(GUD_FindListedLink(list, 2u << 9, &record, &base), 0);
  whole.Release();
}

}  // namespace

namespace {

// Four ways on from c after arriving from b, two in stored order (towards d and x) and two against
// it (towards n and t): the direction codes cannot tell them apart, so each names the link it goes
// on to after its first one, and the connection check follows the route's real links there.
const char kAlikeMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
        o
        |
        n   x---y
        |  /
a---b---c---d---e
        |
        t
        |
        s
end
road general : a b c d e
road general : o n c
road general : s t c
road general : c x y
sign b c d="東京" x="北町" n="西町"
picture b c t metres=300
)";

class ItemReferenceTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kAlikeMap));
  }
  void TearDown() override {
    holder_.Release();
    RouteFixture::TearDown();
  }
  GUD_ParcelRecordHolder holder_;
};

TEST_F(ItemReferenceTest, WaysOnThatLeaveAlikeAreToldApartByTheirLinks) {
  struct Row {
    std::vector<std::string> path;
    uint16_t routePanel;  // 0: no panel names the route's way
    uint32_t signError;
    int32_t picture;
  };
  const Row rows[] = {
      {{"a", "b", "c", "d", "e"}, 1, 0, 0},
      {{"a", "b", "c", "x", "y"}, 2, 0, 0},
      {{"a", "b", "c", "n", "o"}, 3, 0, 0},
      {{"a", "b", "c", "t", "s"}, 0, GUD_ERR_SIGN_NO_ROUTE, 1},
      // The route ends after its way on: no link follows it, so no way's link is the route's.
      {{"a", "b", "c", "d"}, 0, GUD_ERR_SIGN_NO_ROUTE, 0},
  };
  const uint32_t guide = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path[3] + (row.path.size() > 4 ? row.path[4] : std::string()));
    ASSERT_TRUE(MakeRoute(row.path));
    ASSERT_TRUE(FillRing());
    const GUD_LinkRecord* ring = GUD_WorkMemory::RouteRingRecord(0);
    const GUD_LinkRecord& link = ring[guide];
    KWI_BlockView record;
    ASSERT_EQ(ReadGuideRecord(holder_, link, &record), 0u);
    GUD_GP_LinkExtEntry entry{};
    GUD_GP_SignItem signs;
    signs.DecodeEntry(record, GUD_ExtEntryOffset(link), &entry);
    GUD_SignRecord board;
    std::memset(&board, 0xEE, sizeof board);
    EXPECT_EQ(signs.MakeSignItem(record, entry, ring, guide, link.item.head.direction, &board), row.signError);
    EXPECT_EQ(board.panelCount, row.signError == 0 ? 3 : 0);
    EXPECT_EQ(board.routePanel, row.routePanel);
    GUD_GP_IllustItem pictures;
    GUD_IllustResult result;
    EXPECT_EQ(pictures.FindIllust(record, entry, ring, guide, &result), row.picture);
    holder_.Release();
  }
}

}  // namespace
