/*
 * Works out travel times for a small built route and compares them with values that can be checked
 * by hand. RecordingContext stands in for the calculator to capture what EvalRecord passes on,
 * while PATH_CtrlTravelTime calculates, so its times follow from metres and speeds. Speeds are set
 * before an evaluation; its results then stay in the context, where FirstRecordTimes, Results and
 * TakeSectionTimes read them, until another evaluation replaces or drops them. The last test
 * leaves records aside and feeds single sections to PATH_EvalSection, with a hook that can supply
 * the time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "routeplan/eta_calculator.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

// All bits set means that a time is not known. It has to pass through conversions unchanged, or it
// would look like a very long time.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// Ten 100 m links of kind 3 (ids 100 + 10 i, span 4) in three sections, from links 0, 3 and 6.
RouteRecordBuilder ThreeSections() {
  RouteRecordBuilder b;
  b.Parcel(10, 20);
  for (uint32_t i = 0; i < 10; ++i) {
    // The first section needs no call, so two calls give three sections: links 0-2, 3-5 and 6-9.
    if (i == 3 || i == 6) b.Section();
    RRB_Link l;
    l.first = 100 + 10 * i;
    l.span = 4;
    l.kind = 3;
    l.lengthCode = 100;
    b.Link(l);
  }
  RRB_RoutePoint p;
  for (int i = 0; i < 4; ++i) b.RoutePoint(p);
  return b;
}

// Request order: kind 0/1, flag B, other roads; far then near. Other roads: 60 far, 30 near.
const uint16_t kSpeeds[6] = {80, 80, 60, 80, 80, 30};

TEST(TravelTimeContext, Conversions) {
  struct Minutes {
    // The result is the whole minutes plus one, so 59 s gives 1 and 60 s gives 2. The largest
    // known time, 4,294,967,294 s, gives 71,582,789, and only the value above it is kept as
    // unknown.
    uint32_t s, min;
  } minutes[] = {{0, 1}, {59, 1}, {60, 2}, {119, 2}, {0xFFFFFFFEu, 71582789}, {kUnknown, kUnknown}};
  for (const Minutes& m : minutes) EXPECT_EQ(PATH_TravelTimeContext::SecondsToMinutes(m.s), m.min) << m.s;
  // A count of n points sets the lowest n - 1 bits: 4 points give 7 and 7 points give 63. Counts
  // of 0 and 1 leave no section, and 8 gives 0 as well.
  const uint32_t masks[9] = {0, 0, 1, 3, 7, 15, 31, 63, 0};
  for (uint32_t n = 0; n < 9; ++n) EXPECT_EQ(PATH_TravelTimeContext::SectionMask(n), masks[n]) << n;
  struct Class {
    uint32_t kmh;
    // Faster means a lower class. The neighbouring pairs pin the limits: 22 and 23 km/h fall into
    // classes 7 and 6, 35 and 36 into 4 and 3, 65 and 66 into 1 and 0.
    uint8_t c;
  } classes[] = {{0, 14}, {2, 14}, {3, 13}, {7, 12}, {22, 7}, {23, 6}, {29, 4}, {35, 4},
                 {36, 3}, {55, 2}, {65, 1}, {66, 0}, {200, 0}};
  for (const Class& c : classes) EXPECT_EQ(PATH_TravelTimeContext::SpeedClass(c.kmh), c.c) << c.kmh;
  const uint16_t request[6] = {80, 80, 30, 80, 80, 30};
  int16_t calc[6];
  PATH_TravelTimeContext::CalculatorSpeeds(request, calc);
  EXPECT_EQ(std::vector<int16_t>(calc, calc + 6), (std::vector<int16_t>{30, 80, 80, 30, 80, 80}));
  // The request above, with its repeated 80s, would also pass if each group of three were rotated.
  // Distinct values show that each group is reversed while the groups keep their places.
  const uint16_t distinct[6] = {1, 2, 3, 4, 5, 6};
  PATH_TravelTimeContext::CalculatorSpeeds(distinct, calc);
  EXPECT_EQ(std::vector<int16_t>(calc, calc + 6), (std::vector<int16_t>{3, 2, 1, 6, 5, 4}));
  // The shift binds tighter than the or, so the argument is 2,048 with a 1 placed at bit 13. It
  // decodes to 8,192, four times the low part.
  EXPECT_EQ(PATH_TravelTimeContext::DecodeValue(2048 | 1 << 13), 8192u);
  EXPECT_EQ(PATH_TravelTimeContext::DecodeValue(0xFFFF), kUnknown);
}

// Records what the evaluation hands to the calculator and answers with canned records.
class RecordingContext : public PATH_TravelTimeContext {
 public:
  uint32_t LinkTimeHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 1; }
  int32_t SectionTime(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader*,
                      const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end,
                      const DT_Fields* date) override {
    gotMask = mask;
    gotSize = size;
    gotSpeeds.assign(speeds, speeds + 6);
    // Copied, not kept as pointers, so that the checks made after EvalRecord returns do not depend
    // on how long the caller's objects live.
    gotStart = *start;
    gotEnd = *end;
    gotDate = *date;
    // Records lie 16 bytes apart. The size is not looked at here, so a test must not can more than
    // the six records that fit into the 96 bytes offered.
    for (size_t i = 0; i < canned.size(); ++i) ETA_PutEvent(records + 16 * i, canned[i]);
    *count = static_cast<uint32_t>(canned.size());
    // The count and the records are filled in even when the answer is an error, so the evaluation
    // has to go by this return value to report the times as unknown.
    return answer;
  }
  uint32_t gotMask = 0, gotSize = 0;
  std::vector<int16_t> gotSpeeds;
  ETA_PositionRef gotStart, gotEnd;
  DT_Fields gotDate{};
  std::vector<ETA_Event> canned;
  int32_t answer = 0;
};

TEST(TravelTimeContext, EvaluationHandsSpecsSpeedsAndDateToTheCalculator) {
  std::vector<uint8_t> rec = ThreeSections().Build();
  RecordingContext t;
  t.SetSpeeds(kSpeeds);
  ETA_Event e;
  e.learned = 0xFFFF;
  e.standard = ETA_EncodeValue(300);
  t.canned = {e};
  const uint8_t time[8] = {0x20, 0x26, 0x12, 0x19, 0x06, 0x08, 0x30, 0x15};
  PATH_TravelTimeContext::EvalRange desc;
  desc.time = time;
  desc.startLink = 2;
  desc.offset = 77;
  ASSERT_EQ(t.EvalRecord(rec.data(), desc), 1);
  EXPECT_EQ(t.gotMask, 7u);  // four route points: three section ends
  EXPECT_EQ(t.gotSize, 96u);
  // Each group of three in kSpeeds is reversed: 80, 80, 60 arrives as 60, 80, 80, which puts the
  // speed for other roads first.
  EXPECT_EQ(t.gotSpeeds, (std::vector<int16_t>{60, 80, 80, 30, 80, 80}));
  EXPECT_EQ(t.gotStart.linkIndex, 2u);
  EXPECT_EQ(t.gotStart.id, 120u);
  EXPECT_EQ(t.gotStart.mode, 1u);
  EXPECT_EQ(t.gotStart.usedLength, 0u);  // not link 0, no length: nothing of the start link
  EXPECT_EQ(t.gotStart.offset, 77u);
  EXPECT_EQ(t.gotEnd.id, ETA_DEFAULT_ID);
  // The time bytes hold two decimal digits each: 0x20 0x26 is read as 2026, and 0x30 as 30 rather
  // than 48.
  EXPECT_EQ(t.gotDate.year, 2026u);
  EXPECT_EQ(t.gotDate.minute, 30u);
  uint32_t times[2];
  t.FirstRecordTimes(times);  // the learned time unknown: the standard one serves for both
  EXPECT_EQ(times[0], 300u);
  EXPECT_EQ(times[1], 300u);

  desc.startLink = 0;
  desc.endLink = 6;
  ASSERT_EQ(t.EvalRecord(rec.data(), desc), 1);
  // Naming an end link leaves a single target, so the mask falls from 7 to 1 although links 0 to 6
  // reach into the third section.
  EXPECT_EQ(t.gotMask, 1u);
  EXPECT_EQ(t.gotStart.usedLength, 100u);  // link 0 in full
  EXPECT_EQ(t.gotEnd.linkIndex, 6u);
  EXPECT_EQ(t.gotEnd.id, 160u);
  EXPECT_EQ(t.gotEnd.mode, 1u);
  EXPECT_EQ(t.gotEnd.usedLength, 0u);
  // A given start length wins over the default, which is the full 100 m for link 0 and nothing for
  // a later start link.
  desc.startLength = 40;
  ASSERT_EQ(t.EvalRecord(rec.data(), desc), 1);
  EXPECT_EQ(t.gotStart.usedLength, 40u);
  // A failed calculation leaves no results: the times are unknown.
  t.answer = ETA_ERR_BUFFER;
  EXPECT_EQ(t.EvalRecord(rec.data(), desc), 0);
  t.FirstRecordTimes(times);
  EXPECT_EQ(times[0], kUnknown);
  EXPECT_EQ(times[1], kUnknown);
  desc.startLink = 10;  // beyond the route
  // The answer goes back to success so that the failure can only come from the start link: the
  // route's links are 0 to 9, and 10 is the first index past them.
  t.answer = 0;
  EXPECT_EQ(t.EvalRecord(rec.data(), desc), 0);
}

TEST(TravelTimeContext, StoredRecordThroughTheSearchControlsCalculator) {
  std::vector<uint8_t> rec = ThreeSections().Build();
  PATH_CtrlTravelTime t;
  t.SetSpeeds(kSpeeds);
  // From link 3 without a start length: link 3 counts 0 m; section 1 ends at link 5.
  PATH_TravelTimeContext::EvalRange desc;
  desc.startLink = 3;
  ASSERT_EQ(t.EvalRecord(rec.data(), desc), 1);
  // The route has three sections, but the first one ends before link 3, so only two section ends
  // lie ahead.
  ASSERT_EQ(t.ResultCount(), 2u);
  ETA_Event first = ETA_GetEvent(t.Results());
  EXPECT_EQ(first.event, 4);
  // Links 4 and 5 make 200 m, which at 30 km/h takes 24 s.
  EXPECT_EQ(first.distance, 200);
  EXPECT_EQ(first.standard, 24);  // near range, 30 km/h
  // Distances run on from the start instead of beginning again in each section: links 4 to 9 are
  // 600 m.
  EXPECT_EQ(ETA_GetEvent(t.Results() + 16).distance, 600);

  uint32_t learned = 0, standard = 0;
  const uint8_t time[8] = {0x20, 0x26, 0x12, 0x19, 0x06, 0x08, 0x30, 0x15};
  // Links 0 to 4 are 500 m, which takes 60 s at 30 km/h, so the end link counts in full.
  ASSERT_EQ(t.EvalRecordTimes(rec.data(), time, 0, 4, &learned, &standard), 1);
  EXPECT_EQ(learned, 60u);
  EXPECT_EQ(standard, 60u);
  EXPECT_EQ(t.EvalRecordTimes(nullptr, time, 0, 4, &learned, &standard), 0);
  // The failed call overwrites the 60 left by the call before, so a caller cannot mistake an old
  // time for a new one.
  EXPECT_EQ(learned, kUnknown);
}

TEST(TravelTimeContext, PieceAreasMapIntoTheRecord) {
  RouteRecordBuilder b = ThreeSections();
  b.LinkWord(1, 0, 30);  // an extra delay: it counts only when the per-link words are found
  std::vector<uint8_t> rec = b.Build();
  std::vector<uint8_t> piece(44160, 0);
  std::memcpy(piece.data(), rec.data() + RouteRecordBuilder::kGuideDataOffset, 21632);
  // A piece holds the guide data first, then two areas that follow each other in the record from
  // byte 460: 460 + 4,096 = 4,556. The three sizes, 21,632, 4,096 and 18,432, add up to the 44,160
  // bytes of the piece.
  std::memcpy(piece.data() + 21632, rec.data() + 460, 4096);
  std::memcpy(piece.data() + 25728, rec.data() + 4556, 18432);
  PATH_CtrlTravelTime t;
  t.SetSpeeds(kSpeeds);
  uint32_t times[2] = {0, 0};
  t.EvalPieceTimes(piece.data(), nullptr, times, 0);
  // The whole route is 1,000 m, 120 s at the near range's 30 km/h; the extra 30 s show that the
  // link words were found in the piece.
  EXPECT_EQ(times[0], 120u + 30u);
  EXPECT_EQ(times[1], 120u + 30u);
  // Already 5 km travelled: the whole piece is in the far range, 60 km/h.
  t.EvalPieceTimes(piece.data(), nullptr, times, 5000);
  EXPECT_EQ(times[1], 60u + 30u);
  std::vector<uint8_t> empty(44160, 0);
  t.EvalPieceTimes(empty.data(), nullptr, times, 0);
  EXPECT_EQ(times[0], kUnknown);
  EXPECT_EQ(times[1], kUnknown);
}

TEST(TravelTimeContext, TakeSectionTimesKeepsUnknownValues) {
  std::vector<uint8_t> rec = ThreeSections().Build();
  PATH_CtrlTravelTime t;
  t.SetSpeeds(kSpeeds);
  PATH_TravelTimeContext::EvalRange desc;
  desc.endLink = 4;
  ASSERT_EQ(t.EvalRecord(rec.data(), desc), 1);
  struct Case {
    uint32_t in[2];
    uint32_t out[2];
  } known[] = {{{5, 6}, {60, 60}}, {{kUnknown, 6}, {kUnknown, 60}}, {{5, kUnknown}, {60, kUnknown}}};
  // The values passed in only mark which times are known: a known one is replaced by the
  // calculated 60, an unknown one stays unknown. The return value is 60 either way.
  for (const Case& c : known) {
    uint32_t pair[2] = {c.in[0], c.in[1]};
    EXPECT_EQ(t.TakeSectionTimes(pair), 60u);
    EXPECT_EQ(pair[0], c.out[0]);
    EXPECT_EQ(pair[1], c.out[1]);
  }
  // The failed evaluation drops the earlier results, so the call below no longer answers 60 and
  // turns even known inputs into unknown.
  EXPECT_EQ(t.EvalRecord(nullptr, desc), 0);
  uint32_t pair[2] = {5, 6};
  EXPECT_EQ(t.TakeSectionTimes(pair), kUnknown);
  EXPECT_EQ(pair[0], kUnknown);
  EXPECT_EQ(pair[1], kUnknown);
}

class SubLinks : public ETA_RoadNetwork {
 public:
  // An id without an entry answers ETA_UNKNOWN, not 0, so a gap in the network makes the time
  // unknown instead of too short.
  uint32_t SubLinkLength(uint16_t, uint32_t id) override {
    auto it = lengths.find(id);
    return it == lengths.end() ? ETA_UNKNOWN : it->second;
  }
  std::map<uint32_t, uint32_t> lengths;
};

TEST(TravelTimeContext, TimeToEndFromTheVehiclesSubLink) {
  std::vector<uint8_t> rec = ThreeSections().Build();
  PDM_RouteReader reader;
  ASSERT_EQ(reader.CreateCursor(rec.data()), 1);
  SubLinks net;
  // Link 4 starts at id 140 and its span of 4 reaches 144. With the vehicle on 142 and valueD at
  // 20, the rest of the link is 20 + 30 + 30 = 80 m.
  net.lengths = {{143, 30}, {144, 30}};
  PATH_CtrlTravelTime t;
  t.SetSpeeds(kSpeeds);
  t.calculator.SetRoadNetwork(&net);
  PATH_PointRecord vehicle;
  PATH_PutLinkRefFirst(vehicle.linkRefs[0].linkId, 142);
  vehicle.valueD = 20;
  // 80 m of link 4 (10 s) and links 5-9 (60 s): 70 s, two minutes.
  EXPECT_EQ(t.TimeToEnd(&reader, nullptr, vehicle, 0), 2u);
  EXPECT_EQ(t.TimeToEnd(&reader, nullptr, vehicle, 5), kUnknown);  // behind the search start
  PATH_PutLinkRefFirst(vehicle.linkRefs[0].linkId, 999);
  EXPECT_EQ(t.TimeToEnd(&reader, nullptr, vehicle, 0), kUnknown);
  PATH_PutLinkRefFirst(vehicle.linkRefs[0].linkId, 141);  // 142 is not known to the network
  EXPECT_EQ(t.TimeToEnd(&reader, nullptr, vehicle, 0), kUnknown);
}

class HookContext : public PATH_CtrlTravelTime {
 public:
  // Returns 0 together with a time, which PATH_EvalSection then uses for the section; the call
  // count shows whether it was asked at all.
  uint32_t LinkTimeHook(uint32_t classWord, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* out) override {
    gotClass = classWord;
    ++calls;
    *out = hookTime;
    return 0;
  }
  uint32_t hookTime = 0, gotClass = 0, calls = 0;
};

TEST(TravelTimeContext, SectionTimeAndSpeedClass) {
  struct Case {
    const char* what;
    uint16_t marker, counter1, counter2;
    uint32_t defaultTime, hookTime;
    uint32_t time;
    uint8_t speedClass;
    bool hooked;
  } cases[] = {
      {"hook time: 1,000 m in 90 s is 40 km/h", 1, 0, 0, 100, 90, 90, 3, true},
      {"10 s leaves the class unset", 1, 0, 0, 100, 10, 10, 255, true},
      {"the default time itself", 1, 0, 0, 100, 100, 100, 255, true},
      {"second counter set", 1, 3, 1, 100, 90, 90, 3, true},
      {"first counter without second", 1, 3, 0, 100, 90, 100, 255, false},
      {"no marker: the default limited", 0, 0, 0, 70000, 90, 65535, 255, false},
      {"no default time", 1, 0, 0, 0, 90, 0, 255, false},
  };
  // The hook is asked only with a marker and a default time, and with a non-zero counter1 only if
  // counter2 is set too. Otherwise the default time stands, cut to 65,535 if larger. A class
  // follows only from a hook time that differs from the default, and 10 s for 1,000 m still sets
  // none.
  for (const Case& c : cases) {
    HookContext t;
    t.hookTime = c.hookTime;
    PATH_SectionEval s;
    s.length = 1000;
    s.kind = 0x13;
    s.flagB = 1;
    s.marker = c.marker;
    s.counter1 = c.counter1;
    s.counter2 = c.counter2;
    s.defaultTime = c.defaultTime;
    PATH_EvalSection(&t, &s);
    EXPECT_EQ(s.time, c.time) << c.what;
    EXPECT_EQ(s.speedClass, c.speedClass) << c.what;
    EXPECT_EQ(t.calls, c.hooked ? 1u : 0u) << c.what;
    if (c.hooked) {
      // Counter1 goes in raised by one, from bit 17 up: a count of 3 gives 4 << 17 = 524,288, and
      // with 32 and 3 the word is 524,323. Kind and flagB are the same in each case, so the low
      // part does not change.
      EXPECT_EQ(t.gotClass, 3u | (c.counter1 + 1u) << 17 | 32u) << c.what;
    }
  }
  // The search control's hook keeps the default time: no class.
  PATH_CtrlTravelTime ctrl;
  PATH_SectionEval s;
  s.length = 1000;
  s.marker = 1;
  // The same 1,000 m in 90 s gave class 3 above when the hook supplied the time; as a default time
  // it gives none.
  s.defaultTime = 90;
  PATH_EvalSection(&ctrl, &s);
  EXPECT_EQ(s.time, 90u);
  EXPECT_EQ(s.speedClass, 255);
  EXPECT_EQ(PATH_ReadRecordByRef(&ctrl.calculator, 100, 4, false), 0);
}

}  // namespace
