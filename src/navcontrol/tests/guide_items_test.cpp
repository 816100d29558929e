/*
 * Checks the display items of the controller one at a time. An item's Update takes data from the
 * scripted data manager into its own fields, and Apply turns those fields into listener calls, so
 * most tests fill the answers, run Update and compare the calls of Apply. Some write the item's
 * fields directly to test Apply alone. The items also read shared controller state such as the
 * enlarged view switch, the target guide point and the route settings, which must be set first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guidance/gud_link.h"
#include "guidance/gud_records.h"
#include "guidance/gud_route_task.h"
#include "mapdata/kwi_parcel.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_ctrl_fixture.h"

namespace {

class GuideItemsTest : public GuideDisplayCtrlTest {
 protected:
  void SetUp() override {
    GuideDisplayCtrlTest::SetUp();
    SetRoadKind(1);
  }
  Calls Apply(GuideDispItem* item) {
    listener_.Clear();
    item->Apply();
    return listener_.calls;
  }
  // Writes a whole 46-byte entry, with zeros after the text. The third entry starts at byte 92 of
  // 136 and is cut to 44 bytes. The index must stay within 0 to 2, since at 3 the unsigned
  // subtraction wraps and the limit is lost, and the text must fit 23 characters.
  void SignEntry(GDM_SignRecord* rec, uint32_t i, const char16_t* text) {
    char16_t buf[23] = {};
    size_t n = std::char_traits<char16_t>::length(text);
    std::memcpy(buf, text, n * 2);
    std::memcpy(rec->entries + i * GDM_SIGN_ENTRY_BYTES, buf, std::min<size_t>(sizeof(buf), 136 - i * 46));
  }
};

TEST_F(GuideItemsTest, DirectionBoardEntryCodesByKind) {
  GDM_SignRecord& signs = Gdm().display.signs;
  signs.count = 3;
  SignEntry(&signs, 0, u"東京");
  SignEntry(&signs, 1, u"横浜");
  SignEntry(&signs, 2, u"品川");
  // The codes belong to the entry's place on the board and change with the kind: kinds 1 to 3 give
  // 1, 2, 0 and kind 6 gives 2, 0, 1. The second value of AddSignItem is 1 for the entry boardSide
  // names, counted from one, and 2 for the others.
  const struct {
    uint16_t kind;
    const char* codes[3];
  } cases[] = {{1, {"1", "2", "0"}}, {2, {"1", "2", "0"}}, {3, {"1", "2", "0"}}, {6, {"2", "0", "1"}}};
  for (const auto& c : cases) {
    signs.boardKind = c.kind;
    signs.boardSide = 2;  // the second entry lies on the route's side
    GuideBoardItem* board = ctrl_->board;
    board->mode = 1;
    board->SetSource(1);
    ASSERT_EQ(board->Update(), 0);
    const Calls want = {"BeginSignUpdate",
                        "ClearSignBoard",
                        "SetSignBoard(1," + std::to_string(c.kind) + ")",
                        std::string("AddSignItem(") + c.codes[0] + ",2,\"東京\")",
                        std::string("AddSignItem(") + c.codes[1] + ",1,\"横浜\")",
                        std::string("AddSignItem(") + c.codes[2] + ",2,\"品川\")",
                        "ShowSignBoard"};
    EXPECT_EQ(Apply(board), want) << c.kind;
  }
  // Four entries are more than a sign record holds: nothing to show, and no text is read.
  signs.count = 4;
  // Entry 0 is changed so that a copy made in spite of the bad count would replace the old text.
  SignEntry(&signs, 0, u"大阪");
  EXPECT_EQ(ctrl_->board->Update(), 2);
  EXPECT_EQ(Utf8(ctrl_->board->text[0]), "東京");
}

TEST_F(GuideItemsTest, HighwayBoardSideAndKindFromTheGuideInfo) {
  ASSERT_TRUE(GUD_WorkMemory::Locate());
  ctrl_->target->guidePoint = 3;
  GUD_GuideInfoView view;
  GUD_GuideInfoEntry* entry = view.GetEntry(3);
  ASSERT_NE(entry, nullptr);
  Gdm().signs.count = 1;
  CopyWide(Gdm().signs.first, u"首都高");
  // The top bit of the turn word marks a guide point, and without it the side is 1. Turn 17 gives
  // side 3 and turn 3 gives side 2. The kind depends on road and turn together: 0x201 gives 10
  // with turn 17 but 9 with turn 3, and 0x202 gives 8 and 10.
  const struct {
    uint16_t turn, road;
    uint32_t side, kind;
  } cases[] = {
      {0x8000 | 17, 0x201, 3, 10},  // a left turn at a 0x201 junction
      {0x8000 | 3, 0x201, 2, 9},
      {0x8000 | 3, 0x200, 2, 10},
      {0x8000 | 17, 0x202, 3, 8},
      {0x8000 | 3, 0x202, 2, 10},
      {3, 0x300, 1, 11},  // not a guide point: no side
  };
  GuideBoardItem* board = ctrl_->board;
  for (const auto& c : cases) {
    entry->turnKind = c.turn;
    entry->roadWord = c.road;
    board->mode = 2;
    ASSERT_EQ(board->Update(), 0);
    EXPECT_EQ(board->side, c.side) << std::hex << c.turn << " " << c.road;
    EXPECT_EQ(board->kind, c.kind) << std::hex << c.turn << " " << c.road;
    EXPECT_EQ(board->count, 1);
  }
  // Shown only with the enlarged view on.
  EXPECT_EQ(Apply(board), (Calls{"BeginSignUpdate", "HideSignBoard"}));
  // The board still holds the loop's last case, which is where kind 11 and the single entry come
  // from.
  ctrl_->enlargedView = 1;
  EXPECT_EQ(Apply(board), (Calls{"BeginSignUpdate", "ClearSignBoard", "SetSignBoard(2,11)", "AddSignItem(1,1,\"首都高\")",
                                 "ShowSignBoard"}));
}

TEST_F(GuideItemsTest, LaneCodesStatusesAndSideExtras) {
  pdm_->SetStgWord0(1);
  ctrl_->laneDisplayEnabled = 1;
  GDM_LaneRecord& lanes = Gdm().display.lanes;
  GuideLaneItem* item = ctrl_->lanes;
  item->SetSource(1);

  lanes.count = 9;
  EXPECT_EQ(item->Update(), 2);
  EXPECT_EQ(item->count, 0);

  lanes.count = 4;
  // The top two bits give the left count and the next two the right: 0x90 is 10 01. In a lane code
  // the low bits are the arrow and 0x80 marks the route's direction. So 0xC5 gives arrow 5 with
  // status 4, 0x81 gives 1 with 2, and 0x02 without the mark gives status 3. The arrow in 0x1F is
  // out of range and becomes 0. The last value is 2 for the two left extras and 1 for the right
  // one.
  lanes.side = 0x90;  // two lanes on the left, one on the right
  const uint8_t codes[4] = {0xC5, 0x81, 0x02, 0x1F};
  std::memcpy(lanes.lanes, codes, 4);
  ASSERT_EQ(item->Update(), 0);
  EXPECT_EQ(Apply(item), (Calls{"ClearLaneList", "AddLaneItem(5,4,2)", "AddLaneItem(1,2,2)", "AddLaneItem(2,3,0)", "AddLaneItem(0,3,1)",
                                "ShowLaneList"}));

  // No lane of the route's direction: no lanes.
  const uint8_t plain[4] = {0x01, 0x02, 0x03, 0x04};
  std::memcpy(lanes.lanes, plain, 4);
  ASSERT_EQ(item->Update(), 0);
  EXPECT_EQ(Apply(item), (Calls{"HideLaneList"}));
  // Without a route setting every lane is plain (status 1).
  std::memcpy(lanes.lanes, codes, 4);
  pdm_->SetStgWord0(0);
  ASSERT_EQ(item->Update(), 0);
  EXPECT_EQ(item->count, 0);
}

TEST_F(GuideItemsTest, TheWordCrossingIsNeverShown) {
  GuideCrossNameItem* item = ctrl_->crossName;
  // This text is just the word for a crossing, so it is treated like the empty name below; a real
  // name is shown.
  CopyWide(Gdm().crossing.body.name, u"交差点");
  item->Update();
  EXPECT_EQ(Apply(item), (Calls{"HideCrossName"}));
  Gdm().crossing.body.name[0] = 0;
  item->Update();
  EXPECT_EQ(Apply(item), (Calls{"HideCrossName"}));
  CopyWide(Gdm().crossing.body.name, u"銀座四丁目");
  item->Update();
  EXPECT_EQ(Apply(item), (Calls{"ClearCrossName", "SetCrossName(\"銀座四丁目\")", "ShowCrossName"}));

  // Nor in the enlarged view.
  ctrl_->enlargedView = 1;
  ctrl_->target->guidePoint = 1;
  Gdm().pointInfo.count = 1;
  CopyWide(Gdm().display.name, u"交差点");
  Calls view = Apply(ctrl_->enlarged);
  for (const std::string& c : view) EXPECT_NE(c.rfind("SetCrossViewName", 0), 0u) << c;
}

TEST_F(GuideItemsTest, EnlargedViewCallsInOrderWithMarksConverted) {
  ctrl_->enlargedView = 1;
  ctrl_->laneDisplayEnabled = 1;
  ctrl_->target->guidePoint = 1;
  Gdm().pointInfo.count = 1;
  Gdm().pointInfo.entries[0].distance = 250;
  const uint32_t a = 1111, b = 2222;
  const uint16_t heading = 0x4000;
  // The geometry is a plain byte block, so values are copied in by offset: the position at 0 and
  // 4, the heading at 10. Heading 0x4000 is due east and becomes angle 0.
  std::memcpy(Gdm().geometry, &a, 4);
  std::memcpy(Gdm().geometry + 4, &b, 4);
  std::memcpy(Gdm().geometry + 10, &heading, 2);
  CopyWide(Gdm().display.name, u"日比谷");
  // One board entry and one lane from the items.
  ctrl_->board->mode = 1;
  // The fields are set by hand and Update is not called, so the scripted lanes and signs play no
  // part.
  ctrl_->board->kind = 4;
  ctrl_->board->count = 1;
  ctrl_->board->flag[0] = 1;
  CopyWide(ctrl_->board->text[0], u"新橋");
  ctrl_->lanes->count = 1;
  ctrl_->lanes->arrow[0] = 5;
  ctrl_->lanes->status[0] = 4;
  // Two marks.
  const uint16_t count = 2;
  // The marks block has its count at byte 2 and marks of 20 bytes from byte 4, each with its kind
  // at 0, the parcel word at 4, and the latitude and longitude at 8 and 12.
  std::memcpy(Gdm().marks + 2, &count, 2);
  const uint32_t xy = 0x01000200, lat = 0x2A, lon = 0x3C;
  for (int i = 0; i < 2; ++i) {
    uint8_t* m = Gdm().marks + 4 + i * 20;
    const uint16_t kind = static_cast<uint16_t>(7 + i);
    std::memcpy(m, &kind, 2);
    std::memcpy(m + 4, &xy, 4);
    std::memcpy(m + 8, &lat, 4);
    std::memcpy(m + 12, &lon, 4);
  }
  int32_t markLon = 0, markLat = 0;
  KWI_ParcelToLonLat(lat, lon, xy, 0, &markLon, &markLat);
  const std::string mark = "," + std::to_string(markLon) + "," + std::to_string(markLat) + ")";
  EXPECT_EQ(Apply(ctrl_->enlarged),
            (Calls{"ClearCrossView", "SetCrossPosition(1111,2222,250)", "SetCrossAngle(0)", "SetCrossViewName(\"日比谷\")",
                   "SetCrossSignBoard(1,4)", "AddCrossSignItem(1,1,\"新橋\")", "AddCrossLaneItem(5,4,0)",
                   "AddCrossIcon(7" + mark, "AddCrossIcon(8" + mark, "ShowCrossView"}));

  // A marks count beyond the block is held to the eight marks it has room for.
  const uint16_t many = 200;
  std::memcpy(Gdm().marks + 2, &many, 2);
  Calls calls = Apply(ctrl_->enlarged);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("AddCrossIcon", 0) == 0; }),
            8);
  // Off: no call at all.
  ctrl_->enlargedView = 0;
  EXPECT_TRUE(Apply(ctrl_->enlarged).empty());
}

TEST(GuideDistanceText, FormatTable) {
  // Below 1,000 m the text is rounded to tens, but 999 stays at 990m instead of becoming 1000m.
  // Above that it is rounded to tenths of a kilometre, so 1,949 and 1,950 part. 99,960 rounds up
  // to 100 and loses its decimal, 9,999,600 would need five digits and gives stars, and a negative
  // distance counts as 0.
  const struct {
    int32_t metres;
    const char* text;
  } cases[] = {{4, "0m"},          {5, "10m"},           {999, "990m"},          {1949, "1.9km"},
               {1950, "2.0km"},    {1960, "2.0km"},      {99960, "100km"},       {100000, "100km"},
               {9999000, "9999km"}, {9999600, "****km"}, {10000000, "****km"}, {-3, "0m"}};
  for (const auto& c : cases) {
    char16_t out[GUIDE_TEXT_CHARS];
    FormatDistance(c.metres, out);
    EXPECT_EQ(Utf8(out), c.text) << c.metres;
  }
}

TEST_F(GuideItemsTest, PointListBadgesNamesAndChangedDistances) {
  pdm_->SetStgWord0(1);
  pdm_->SetStgWord4(1);
  ctrl_->target->guidePoint = 4;
  ctrl_->target->viaListValid = 1;
  // Display code 8 is a via point and 9 the destination. Via points get the fixed name even when
  // the record has one, as entry 1 does, and their badges count on from the passed base: with 1
  // passed they are 3 and 4.
  ctrl_->target->viaPassedBase = 1;
  GDM_GuidePointInfo& rec = ctrl_->target->guidePointRecord;
  rec.state = 1;
  rec.count = 4;
  rec.entries[0] = {u"", 0, 0, 2, 0, 1949};
  CopyWide(rec.entries[1].name, u"中原");
  rec.entries[1].displayCode = 8;
  rec.entries[2].displayCode = 8;
  rec.entries[3].displayCode = 9;
  Gdm().list.count = 4;
  GuidePointListItem* item = ctrl_->pointList;
  ASSERT_EQ(item->Update(), 0);
  ASSERT_EQ(item->count, 4);
  const uint32_t icons[4] = {2, 0, 0, 0}, badges[4] = {7, 3, 4, 1};
  const char* names[4] = {"案内地", "立寄地", "立寄地", "目的地"};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(item->icon[i], icons[i]) << i;
    EXPECT_EQ(item->badge[i], badges[i]) << i;
    EXPECT_EQ(Utf8(item->name[i]), names[i]) << i;
  }
  EXPECT_EQ(item->barMode, 1u);

  // 1,949 to 1,960 changes the text (1.9km, 2.0km); 1,900 to 1,949 does not.
  rec.entries[0].distance = 1960;
  EXPECT_EQ(item->Apply(), 1u);
  item->distance[0] = 1900;
  rec.entries[0].distance = 1949;
  ctrl_->listener = nullptr;
  EXPECT_EQ(item->Apply(), 0u);

  GuideDistanceBar bar;
  item->barMode = 1;
  item->distance[0] = 150;
  // The scale ends at 300 m here, so 150 m is half of the 120 wide bar, position 60, and 300 m
  // fills it.
  ASSERT_EQ(item->GetDistanceBar(120, &bar), 1u);
  EXPECT_EQ(bar.position, 60u);
  EXPECT_EQ(Utf8(bar.maxLabel), "300m");
  item->distance[0] = 300;
  item->GetDistanceBar(120, &bar);
  EXPECT_EQ(bar.position, 120u);
}

TEST_F(GuideItemsTest, AnInvalidGuidePointRecordGivesTheFollowTheRoadLine) {
  pdm_->SetStgWord0(1);
  pdm_->SetStgWord4(1);
  ctrl_->target->guidePoint = 4;
  ctrl_->target->guidePointRecord = GDM_GuidePointInfo{};
  ctrl_->target->guidePointRecord.state = -2;
  ctrl_->rangeDisplay = 1;
  GuidePointListItem* item = ctrl_->pointList;
  ASSERT_EQ(item->Update(), 0);
  EXPECT_EQ(item->count, 1);
  EXPECT_EQ(Utf8(item->name[0]), "しばらく道なりです。");
  EXPECT_EQ(item->icon[0], 1u);
  // Update also acts on the controller: without a valid record it switches the range display off.
  EXPECT_EQ(ctrl_->rangeDisplay, 0);
}

TEST_F(GuideItemsTest, PointListRingIndexIsMasked) {
  ASSERT_TRUE(GUD_WorkMemory::Locate());
  GUD_RouteAreaView view;
  GUD_LinkRecord* ring = GUD_GetRouteLinkRing();
  ASSERT_NE(ring, nullptr);
  pdm_->SetStgWord0(1);
  pdm_->SetStgWord4(1);
  ctrl_->target->guidePoint = 4;
  GDM_GuidePointInfo& rec = ctrl_->target->guidePointRecord;
  rec.state = 1;
  rec.count = 1;
  rec.entries[0] = {u"", 0, 0, 2, 0, 300};
  Gdm().list.count = 1;
  // The signed -1 has to be cut to the ring's nine index bits, giving 511; used directly it would
  // point outside the ring.
  Gdm().list.entries[0].geometryWord16 = -1;  // 0xFFFF: record 511 of the ring
  ring[511].item.head.linkId = 0x00120034;
  reinterpret_cast<uint8_t*>(&ring[511])[49] |= 1;
  ASSERT_EQ(ctrl_->pointList->Update(), 0);
  EXPECT_EQ(ctrl_->pointList->linkId[0], 0x00120034u);
}

TEST_F(GuideItemsTest, TollHeldToFiveDigitsWithTheRouteToll) {
  Gdm().tollFee = 123456;
  Gdm().tollFlag = 1;
  // The route toll is read here and must reach the listener unchanged, while the fee of 123456 is
  // held to 99999.
  const int32_t routeToll = NC_RouteFacade::GetRouteToll(0);
  EXPECT_EQ(Apply(ctrl_->toll), (Calls{"ClearRouteInfo", "SetRouteInfo(99999,1," + std::to_string(routeToll) + ")", "ShowRouteInfo"}));
  Gdm().tollFee = 0;
  EXPECT_EQ(Apply(ctrl_->toll), (Calls{"HideRouteInfo"}));
  // The fixture's TearDown does not destroy the route facade, so a test that may have created it
  // does so itself.
  NC_RouteFacade::Destroy();
}

TEST_F(GuideItemsTest, ApplyAllOrderAndRouteStateOfFiveItems) {
  EXPECT_EQ(Apply(ctrl_->spare), Calls{});
  ctrl_->items->ApplyAll();
  // The enlarged view belongs to the group but is off and makes no call, so only four of the five
  // items show here. The point list and the spare item are outside the group and keep their route
  // state of 1.
  EXPECT_EQ(listener_.calls, (Calls{"HideLaneList", "BeginSignUpdate", "HideSignBoard", "HideCrossName", "HideRouteInfo"}));
  ctrl_->items->SetRouteStateAll(0);
  EXPECT_EQ(ctrl_->lanes->RouteOk(), 0);
  EXPECT_EQ(ctrl_->board->RouteOk(), 0);
  EXPECT_EQ(ctrl_->crossName->RouteOk(), 0);
  EXPECT_EQ(ctrl_->enlarged->RouteOk(), 0);
  EXPECT_EQ(ctrl_->toll->RouteOk(), 0);
  EXPECT_EQ(ctrl_->pointList->RouteOk(), 1);
  EXPECT_EQ(ctrl_->spare->RouteOk(), 1);
  NC_RouteFacade::Destroy();
}

}  // namespace
