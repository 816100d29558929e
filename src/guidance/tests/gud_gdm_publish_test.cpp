// The publishing wrappers driving the real guidance data manager: each record arrives in its field of
// the staged display data and reaches the screens only through a reader of that field's kind; the
// events carry the list id that the readers accept.
#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_gdm_link.h"
#include "guidance/gud_item_data.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/tests/support/guidance_doubles.h"
#include "guidedata/gdm_impl.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_average_speed.h"
#include "guidedata/tests/support/gdm_test_support.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Every test starts with reset engine state and a started manager, and ends by dropping the events
// it queued, so a record or event left by one test cannot satisfy the next.
class GdmWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    GUD_ResetEngineState();
    gdm = harness.Started();
    ASSERT_NE(gdm, nullptr);
  }
  void TearDown() override {
    GUD_ClearEvents();
    GUD_ResetEngineState();
  }
  // Both accessors go to the implementation's display data directly, so looking at a half does not
  // run a reader and cannot publish anything. They follow the gdm member, so they need it to point
  // at the current manager.
  const GDM_DisplayRecord& Staged() { return gdm->GetImplementation()->Display().Staged(); }
  const GDM_DisplayRecord& Published() { return gdm->GetImplementation()->Display().Published(); }

  GdmHarness harness;
  GDM_Proxy* gdm = nullptr;
};

// The id goes in the upper 16 bits of itemId, so id 7 gives 0x00070000. The link kinds and last
// words get the four different values 3 to 6, so that two swapped fields show up in a comparison.
// Whatever is not assigned, such as the flag word and the lane parts, stays zero.
GUD_CrossingItem Item(uint32_t id, uint16_t turnKind, uint16_t pointKind, int32_t lon, int32_t lat) {
  GUD_CrossingItem item = {};
  item.itemId = id << 16;
  item.turnKind = turnKind;
  item.linkKind = 3;
  item.nextLinkKind = 4;
  item.linkLastWord = 5;
  item.nextLinkLastWord = 6;
  item.guidePointKind = pointKind;
  item.longitude = lon;
  item.latitude = lat;
  return item;
}

// Each row runs the same sequence on a fresh manager: stage through the wrapper, check that the
// staged bytes changed and the published ones did not, call the reader, then check that both
// halves agree on the field.
TEST_F(GdmWrappers, EveryWrapperStagesItsFieldAndOnlyItsReaderPublishesIt) {
  // One buffer serves the wrappers that take raw bytes. The markers at indexes 4 to 8 all differ,
  // so a row can tell which byte reached its reader; the bytes after them are zero.
  static const uint8_t kBytes[GDM_HIGHWAY_BOARDS_BYTES] = {1, 0, 0, 0, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E};
  struct Row {
    const char* wrapper;
    std::function<void()> stage;
    size_t offset, size;  // the field in the display record
    std::function<bool(GDM_Proxy*)> read;  // the reader of the field's kind; true when it sees the value
  };
// Expands to two initialisers, the offset and the size, and so fills two members of Row at once.
// The row loop uses them to compare one field of the record as raw bytes.
#define GDM_AT(field) offsetof(GDM_DisplayRecord, field), sizeof(GDM_DisplayRecord::field)
  const GDM_CrossingDisplay crossing = GdmCrossing().Name(u"本町").Signals({{5, 6}});
  const GDM_TargetBlock target = GdmTarget().Points({321}).Destination(0, 9000, 1, 2);
  const GDM_RoadName road = GdmRoadName(32, u"国道1号");
  // A read function that returns true without looking at a value, as for SetInfoDisplay and
  // SetArrow, leaves the proof to the byte comparison after it. In the SetAdviserState row the
  // marker 0x5E stands at index 8 of the input and is expected at a[4], so the first board's data
  // begins four bytes into the field.
  const std::vector<Row> rows = {
      {"SetRouteStatus", [] { GUD_GM_SetRouteStatus(-1); }, GDM_AT(routeState),
       [](GDM_Proxy* g) { return g->IsOnRoute() == 0xFFFFFFFFu; }},
      {"SetLinkWord", [] { GUD_GM_SetLinkWord(0x8123); }, GDM_AT(linkWordA),
       [](GDM_Proxy* g) { return static_cast<uint16_t>(g->GetLinkWordA()) == 0x8123; }},
      {"SetTollDisplay", [] { GUD_GM_SetTollDisplay(1); }, GDM_AT(dispInfoFlag),
       [](GDM_Proxy* g) { return g->GetDispInfoFlag() == 1; }},
      {"SetInfoDisplay", [] { GUD_GM_SetInfoDisplay(2); }, GDM_AT(dispSubFlag),
       [](GDM_Proxy* g) { g->GetDispLevel(); return true; }},
      {"SetPassedCount", [] { GUD_GM_SetPassedCount(2); }, GDM_AT(passedViaCount),
       [](GDM_Proxy* g) { return g->GetPassedViaCount() == 2; }},
      {"SetCrossingInfo", [&] { GUD_GM_SetCrossingInfo(crossing); }, GDM_AT(nextCrossing),
       [](GDM_Proxy* g) {
         GDM_CrossingDisplay out;
         g->GetNextCrossingDisplay(&out);
         return GdmText(out.body.name, 36) == u"本町";
       }},
      {"SetGuidePointCount", [] { GUD_GM_SetGuidePointCount(1); }, GDM_AT(pointCount),
       [](GDM_Proxy* g) { g->AckGuidePointChange(); return g->GetImplementation()->Display().Published().pointCount == 1; }},
      {"SetGuidePoint",
       [] {
         // The four points get the ids 7 to 10, and the list id 9 is the same for each. The reader
         // below looks for the first of them.
         GUD_GM_SetGuidePointCount(4);
         for (uint32_t i = 0; i < 4; ++i) GUD_GM_SetGuidePoint(i, Item(7 + i, 13, 0x8000 | 12, 100, 200), 9);
       },
       GDM_AT(points),
       [](GDM_Proxy* g) {
         // The acknowledgement has to come first, because it publishes the point list that
         // GetFirstPointRef then reads. The expected reference is the first item's id, 7, in the
         // upper half of the word.
         g->AckGuidePointChange();
         GDM_Position at{};
         return g->GetFirstPointRef(&at) == (7u << 16) && at.latitude == 200;
       }},
      {"SetArrowCount", [] { GUD_GM_SetArrowCount(1); }, GDM_AT(arrowCount),
       [](GDM_Proxy* g) { g->AckGuidePointChange(); return g->GetImplementation()->Display().Published().arrowCount == 1; }},
      {"SetArrow",
       [] {
         GUD_GM_SetArrowCount(4);
         for (uint32_t i = 0; i < 4; ++i) GUD_GM_SetArrow(i, GdmArrow().Words(0x31, 0x32, 0x33, 0x34));
       },
       GDM_AT(arrows),
       [](GDM_Proxy* g) { g->AckGuidePointChange(); return true; }},
      {"SetDistanceInfo", [&] { GUD_GM_SetDistanceInfo(kBytes, target, 44); }, GDM_AT(target),
       [](GDM_Proxy* g) { return g->GetTourWord() == 44; }},
      {"SetRoadName", [&] { GUD_GM_SetRoadName(road); }, GDM_AT(roadName),
       [](GDM_Proxy* g) {
         GDM_RoadName out;
         g->GetRoadName(&out);
         return out.code == 32 && GdmText(out.text, 196) == u"国道1号";
       }},
      {"SetGuideInfo", [] { GUD_GM_SetGuideInfo(kBytes); }, GDM_AT(routeLinkPosition),
       [](GDM_Proxy* g) { uint8_t b[104]; g->GetRouteLinkPosition(b); return b[4] == 0x5A; }},
      {"SetAdviserData", [] { GUD_GM_SetAdviserData(kBytes); }, GDM_AT(adviserTag),
       [](GDM_Proxy* g) { uint8_t b[8]; g->GetAdviserTag(b); return b[4] == 0x5A; }},
      {"SetArrivalInfo", [] { GUD_GM_SetArrivalInfo(kBytes); }, GDM_AT(arrivalTag),
       [](GDM_Proxy* g) { uint8_t b[8]; g->GetArrivalTag(b); return b[5] == 0x5B; }},
      {"SetAdviceInfo", [] { GUD_GM_SetAdviceInfo(kBytes); }, GDM_AT(adviserMessage),
       [](GDM_Proxy* g) { uint8_t b[20]; g->GetAdviserMessage(b); return b[6] == 0x5C; }},
      {"SetRerouteInfo", [] { GUD_GM_SetRerouteInfo(kBytes); }, GDM_AT(routePosition),
       [](GDM_Proxy* g) { uint8_t b[40]; g->GetRoutePosition(b); return b[7] == 0x5D; }},
      {"SetAdviserState", [] { GUD_GM_SetAdviserState(kBytes); }, GDM_AT(highwayBoards),
       [](GDM_Proxy* g) { uint8_t a[104], b[104]; return g->GetHighwayBoards(a, b) == 1 && a[4] == 0x5E; }},
      {"SetDisplayMode", [] { GUD_GM_SetDisplayMode(3); }, GDM_AT(dispLevel),
       [](GDM_Proxy* g) { return g->GetDispLevel() == 3; }},
      {"SetDisplayInfoBits", [] { GUD_GM_SetDisplayInfoBits(0x20000); }, GDM_AT(dispInfoWord),
       [](GDM_Proxy* g) { return g->GetDispInfoWord() == 0x20000u; }},
      {"SetSignalInfo", [] { GUD_GM_SetSignalInfo(0x42); }, GDM_AT(signalWord),
       [](GDM_Proxy* g) { return g->GetSignalWord() == 0x42u; }},
      {"SetGuidanceState", [] { GUD_RouteTask().SetGuidanceState(1); }, GDM_AT(stateWord),
       [](GDM_Proxy* g) { return g->IsStateWordSet() == 1; }},
  };
#undef GDM_AT
  // The zeroed record is what an untouched field is compared with, so every row has to stage at
  // least one non-zero byte in its field. A wrapper called with 0 would fail the first comparison
  // even if it worked.
  const GDM_DisplayRecord zero = {};
  for (const Row& row : rows) {
    // A new manager for each row keeps fields published by an earlier row out of the "publishes
    // nothing" check. The member has to be assigned again, since the old pointer belongs to the
    // released instance and Staged() and Published() go through it.
    GDM_ReleaseInstance();
    gdm = harness.Started();
    row.stage();
    const auto* staged = reinterpret_cast<const uint8_t*>(&Staged()) + row.offset;
    // The address is taken once and compared twice, before and after the read, so the second
    // comparison sees what the reader changed in place.
    const auto* published = reinterpret_cast<const uint8_t*>(&Published()) + row.offset;
    const auto* none = reinterpret_cast<const uint8_t*>(&zero) + row.offset;
    EXPECT_NE(std::memcmp(staged, none, row.size), 0) << row.wrapper << " stages its field";
    EXPECT_EQ(std::memcmp(published, none, row.size), 0) << row.wrapper << " publishes nothing";
    // The reader must run between the two checks of the published half, because its call is what
    // moves the field over.
    EXPECT_TRUE(row.read(gdm)) << row.wrapper << ": the reader sees the value";
    EXPECT_EQ(std::memcmp(published, staged, row.size), 0) << row.wrapper << ": published by its reader";
  }
}

TEST_F(GdmWrappers, TheGuidePointRecordKeepsTheCrossingItemsFieldsByName) {
  // The point goes to index 1 without a point count being set, so the wrapper stages an entry
  // whatever the count is.
  GUD_GM_SetGuidePoint(1, Item(0x1234, 0x2D, 0x8000 | 12, -100, 4000), 77);
  const GDM_GuidePointEntry& entry = Staged().points[1];
  EXPECT_EQ(entry.pointRef, 0x12340000u);
  EXPECT_EQ(entry.pointType, 0x2D);
  // The entry keeps the whole turn kind, 0x2D, while GDM_PointType leaves out the 0x20 bit: 0x2D -
  // 0x20 = 13.
  EXPECT_EQ(GDM_PointType(entry), 13);
  EXPECT_EQ(entry.roadKind, 3);
  EXPECT_EQ(entry.roadSubKind, 4);
  EXPECT_EQ(entry.singleWordA, 5);
  EXPECT_EQ(entry.singleWordB, 6);
  // The point kind 0x8000 | 12 is read in two ways: the top bit marks a highway point and the rest
  // is the facility kind 12.
  EXPECT_TRUE(GDM_IsHighwayPoint(entry));
  EXPECT_EQ(GDM_FacilityKind(entry), 12);
  EXPECT_EQ(entry.longitude, -100);
  EXPECT_EQ(entry.latitude, 4000);
  // The list id passed with a point is stored once for the whole record, not in the entry.
  EXPECT_EQ(Staged().listId, 77);
}

// The highway board reads the entry's sign text: the facility name the lane-board mode of the sign
// maker leaves in lane part B, for highway and facility points only; an unterminated name is cut.
TEST_F(GdmWrappers, AHighwayPointsFacilityNameBecomesItsSignText) {
  // The kinds 0x113 and 0x013 differ in the 0x100 bit alone, which separates the highway case from
  // the ordinary one. A null text marks the case whose expected value is worked out from the size
  // of the entry's field.
  const struct {
    const char* name;
    uint16_t pointKind;
    uint16_t flags;
    bool full;  // a name that fills the whole part
    const char16_t* text;
  } cases[] = {
      {"highway exit", 0x113, GUD_CROSSING_LANE_A | GUD_CROSSING_LANE_B, false, u"MonacoIC"},
      {"facility point", 16, GUD_CROSSING_LANE_B, false, u"MonacoIC"},
      {"ordinary crossing", 0x013, GUD_CROSSING_LANE_B, false, u""},
      {"no name made", 0x113, GUD_CROSSING_LANE_A, false, u""},
      {"unterminated name", 0x113, GUD_CROSSING_LANE_B, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GUD_CrossingItem item = Item(3, 2, c.pointKind, 10, 20);
    item.flagWord = c.flags;
    // The buffer is as large as one lane part and starts zeroed, so the short name is terminated
    // by the zeros behind it. The full name overwrites every unit and leaves no terminator.
    char16_t name[GUD_CROSSING_LANE_PART_BYTES / 2] = {};
    const std::u16string given = c.full ? std::u16string(std::size(name), u'X') : std::u16string(u"MonacoIC");
    std::copy(given.begin(), given.end(), name);
    // Index 1 is lane part B. The whole part is copied, including the zeros that end a short name.
    std::memcpy(&item.lanes.part[1], name, sizeof name);
    GDM_GuidePointEntry entry;
    GUD_GM_FillGuidePointEntry(item, &entry);
    // A cut name fills the sign text except for its last unit, which holds the terminator. Without
    // that terminator the string built from signText in the next check would read past the field.
    const std::u16string expected = c.text ? std::u16string(c.text) : std::u16string(std::size(entry.signText) - 1, u'X');
    EXPECT_EQ(std::u16string(entry.signText), expected);
  }
}

TEST_F(GdmWrappers, PositionStatusAndRouteDistanceStayInTheStagedHalf) {
  GUD_GM_SetPositionStatus(-2);
  GUD_GM_SetRouteDistance(123456);
  EXPECT_EQ(Staged().positionStatus, -2);
  EXPECT_EQ(Staged().routeDistance, 123456u);
  // The getter returns the distance while it is still staged, with no acknowledgement or other
  // reader before it.
  EXPECT_EQ(GUD_GM_GetRouteDistance(), 123456u);
  GUD_GM_SetGuidanceStarted(1);
  EXPECT_EQ(gdm->GetGuideFlagA(), 1);
}

TEST_F(GdmWrappers, TheGuidePointEventCarriesTheListIdTheReadersAccept) {
  GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);
  GUD_Event event = {};
  ASSERT_TRUE(GUD_PopEvent(&event));
  EXPECT_EQ(event.p1, 0xFFFFu) << "no guide points yet";

  // The list id 0x0102 comes in with the point, and the count then makes the list non-empty. The
  // next guide point event carries that id instead of 0xFFFF.
  GUD_GM_SetGuidePoint(0, Item(1, 1, 0, 10, 10), 0x0102);
  GUD_GM_SetGuidePointCount(1);
  GUD_GM_SetDisplayInfoBits(0x3);
  // Two events are queued before either is popped, and the pops below expect them in the same
  // order.
  GUD_GM_QueueEvent(GUD_EV_GUIDE_POINT_CHG);
  GUD_GM_QueueEvent(GUD_EV_DISP_INFO_ON);
  ASSERT_TRUE(GUD_PopEvent(&event));
  EXPECT_EQ(event.p1, 0x0102u);
  GDM_GuidePointDisplay display;
  // The id already matches the staged list, but the reader checks against the published one and
  // answers 0xFFFFFFFF. After the acknowledgement the same call with the same id returns 0.
  EXPECT_EQ(gdm->GetGuidePointDisplay(static_cast<uint16_t>(event.p1), &display), 0xFFFFFFFFu)
      << "not published before the change is acknowledged";
  gdm->AckGuidePointChange();
  EXPECT_EQ(gdm->GetGuidePointDisplay(static_cast<uint16_t>(event.p1), &display), 0u);
  ASSERT_TRUE(GUD_PopEvent(&event));
  EXPECT_EQ(event.p2, 0x3u) << "the event read the word, which published it";
  EXPECT_EQ(Published().dispInfoWord, 0x3u);
}

}  // namespace

namespace {

// The controller registers its side with the real manager when it starts; the learner then reads the
// controller's speed setting and has the guidance task's speed descriptor save on the demo task.
TEST(GdmEngineLink, TheStartedControllerIsWhatTheManagerCalls) {
  GuidanceHarness harness;
  // Both hooks are cleared after the harness is built and before the service starts, so the link
  // found afterwards must have been registered by the start itself.
  GDM_SetMaker(nullptr);
  GDM_SetGuidanceLink(nullptr);
  GUD_Service* service = harness.StartService();
  ASSERT_EQ(GDM_GetGuidanceLink(), &GUD_GetDataManagerLink());
  GUD_Controller* controller = service->GetController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(GUD_GetDataManagerLink().GetController(), controller);
  EXPECT_NE(GUD_GetDataManagerLink().GetControllerTask(), nullptr);

  GUD_SpeedSetting setting;
  const uint16_t words[6] = {30, 50, 70, 30, 50, 70};  // aveSpeed3, aveSpeed2, aveSpeed1, twice
  std::copy(words, words + 6, setting.words);
  controller->SetSpeedSetting(setting);
  GDM_Proxy* gdm = GDM_GetInstance();
  uint16_t speeds[3] = {};
  gdm->GetDefaultSpeeds(speeds);
  // The setting's 70 fills the first two speeds and its 30 the third; the 50 appears in none of
  // them.
  EXPECT_EQ(std::vector<uint16_t>(speeds, speeds + 3), (std::vector<uint16_t>{70, 70, 30}));

  // The temporary device root must exist before the reset below, because the reset writes the
  // speed file.
  TempDeviceRoot device;
  ErrorCapture capture;
  gdm->ResetAverageSpeed();
  EXPECT_TRUE(capture.Codes().empty());
  EXPECT_EQ(gdm->DemoIsActive(), 0u) << "no demo generator yet";
  EXPECT_TRUE(device.Exists("GDMAVESP.DAT")) << "the restarted learner saved the default speeds";

  GUD_ReleaseService();
  EXPECT_EQ(GUD_GetDataManagerLink().GetController(), nullptr) << "a released controller is not called";
}

// The speeds learnt on a drive are in the speed file when the program ends, and guidance resumed
// after the next start takes them back instead of the set speeds.
TEST(GdmEngineLink, LearntSpeedsOutliveARestart) {
  // The device root is declared outside both blocks, so the file saved in the first run is still
  // there for the second, while each run has its own harness and service.
  TempDeviceRoot device;
  const uint16_t setting[6] = {30, 50, 70, 30, 50, 70};
  // Both runs apply the same set speeds, which alone would give 70, 70, 30. Different values in
  // the second run must therefore come from the saved file.
  auto start = [&](GuidanceHarness& harness) {
    GDM_SetMaker(nullptr);
    GDM_SetGuidanceLink(nullptr);
    GUD_Service* service = harness.StartService();
    GUD_SpeedSetting speeds;
    std::copy(setting, setting + 6, speeds.words);
    service->GetController()->SetSpeedSetting(speeds);
    return GDM_GetInstance();
  };
  auto learnt = [](GDM_Proxy* gdm) {
    uint16_t out[3] = {};
    gdm->GetAverageSpeeds(out);
    return std::vector<uint16_t>(out, out + 3);
  };
  ErrorCapture capture;
  {
    GuidanceHarness harness;
    GDM_Proxy* gdm = start(harness);
    gdm->ResetAverageSpeed();  // as a guidance start does
    ASSERT_EQ(learnt(gdm), (std::vector<uint16_t>{70, 70, 30}));
    // The drive: 45 km/h on a main road, then 90 km/h on a general road, a ring's worth of each.
    PATH_PointRecord& p = harness.Store().current.point;
    // The record is a reference into the harness's store, so these writes change the current
    // position that each sample takes its speed and road class from.
    p.linkBytes[0] = 1;
    // The speeds are in tenths of a km/h: 450 is 45 km/h with road class 0, and 900 is 90 km/h
    // with road class 3.
    for (const auto& [speed, roadClass] : {std::pair<uint16_t, uint16_t>{450, 0}, {900, 3}}) {
      p.valueA = speed;
      p.valueF = roadClass;
      // Sixteen equal samples fill the ring, so its average is exactly the driven speed, with
      // nothing of an earlier value left in it.
      for (int i = 0; i < 16; ++i) gdm->SampleAverageSpeed();
    }
    // Road class 0 sets the first two speeds and class 3 the third, so 70, 70, 30 becomes 45, 45,
    // 90. The second series leaves the result of the first unchanged.
    ASSERT_EQ(learnt(gdm), (std::vector<uint16_t>{45, 45, 90}));
    GUD_ReleaseService();
  }
  ASSERT_TRUE(device.Exists("GDMAVESP.DAT"));
  {
    GuidanceHarness harness;
    GDM_Proxy* gdm = start(harness);
    // StartAverageSpeed takes up the saved speeds, whereas ResetAverageSpeed in the first run
    // began again from the set ones. A reset here would lose what was learnt.
    gdm->StartAverageSpeed();  // as guidance resumed after the start does
    EXPECT_EQ(learnt(gdm), (std::vector<uint16_t>{45, 45, 90}));
    GDM_AverageSpeed* learner = gdm->GetAverageSpeed();
    ASSERT_NE(learner, nullptr);
    // The learner holds two values in tenths of a km/h, and GetAverageSpeeds spreads them over
    // three: 450 gives 45 twice and 900 gives 90.
    EXPECT_EQ(learner->Learned(0), 450);
    EXPECT_EQ(learner->Learned(1), 900);
    GUD_ReleaseService();
  }
  EXPECT_TRUE(capture.Codes().empty());
}

}  // namespace
