#include "routeplan/eta_calculator.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

const int16_t kFlat30[6] = {30, 30, 30, 30, 30, 30};

RRB_Link Plain(uint32_t first, uint16_t metres, uint8_t kind = 3) {
  RRB_Link l;
  l.first = first;
  l.span = 4;
  l.kind = kind;
  l.lengthCode = metres;  // below 4,096 m the code is the length itself
  return l;
}

// Ten 100 m links of kind 3 in three sections (from links 0, 3 and 6).
RouteRecordBuilder ThreeSections() {
  RouteRecordBuilder b;
  b.Parcel(10, 20);
  for (uint32_t i = 0; i < 10; ++i) {
    if (i == 3 || i == 6) b.Section();
    b.Link(Plain(100 + 10 * i, 100));
  }
  RRB_RoutePoint p;
  p.parcelLat = 10;
  p.parcelLon = 20;
  for (int i = 0; i < 4; ++i) b.RoutePoint(p);
  return b;
}

std::vector<ETA_Event> Events(const uint8_t* buffer, uint32_t count) {
  std::vector<ETA_Event> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(ETA_GetEvent(buffer + ETA_RECORD_SIZE * i));
  return out;
}

struct CalcRun {
  int32_t result = 0;
  uint32_t count = 0;
  std::vector<ETA_Event> events;
};

CalcRun Calc(ETA_Calculator& calc, const std::vector<uint8_t>& record, uint32_t mask, const int16_t speeds[6] = kFlat30,
         ETA_PositionRef start = {}, ETA_PositionRef end = {}, uint32_t size = 160) {
  PDM_RouteReader reader;
  EXPECT_EQ(reader.CreateCursor(record.data()), 1);
  std::vector<uint8_t> buffer(size + 1, 0xEE);
  CalcRun r;
  r.count = 77;
  r.result = calc.Calculate(&r.count, mask, size, buffer.data(), &reader, speeds, &start, &end);
  r.events = Events(buffer.data(), r.count);
  EXPECT_EQ(buffer[size], 0xEE);  // nothing beyond the given size
  return r;
}

TEST(EtaEncode, ValuesAndTheirCodes) {
  struct Case {
    uint32_t value;
    uint16_t code;
  } cases[] = {{0, 0}, {8191, 8191}, {8192, 2048 | 1 << 13}, {40000, 2500 | 2 << 13},
               {200000, 3125 | 3 << 13}, {0xFFFFFFFFu, 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(ETA_EncodeValue(c.value), c.code) << c.value;
    EXPECT_EQ(ETA_DecodeValue(c.code), c.value) << c.value;
  }
}

TEST(EtaLinkTime, SpeedsReportedTimesAndTheNearRange) {
  const int16_t split[6] = {60, 90, 100, 30, 45, 50};
  struct Case {
    const char* what;
    bool flagB;
    uint16_t kind;
    uint32_t length, reported, distance, used;
    uint32_t seconds;
  } cases[] = {
      {"kind 3 far at 60 km/h", false, 3, 1000, 0, 6000, 1000, 60},
      {"kind 3 near at 30 km/h", false, 3, 1000, 0, 0, 1000, 120},
      {"split at 5,000 m: 500 near, 500 far", false, 3, 1000, 0, 4500, 1000, 60 + 30},
      {"start beyond the range: all far", false, 3, 1000, 0, 5001, 1000, 60},
      {"flag B far at 90", true, 3, 900, 0, 9000, 900, 36},
      {"kind 0 near at 50", false, 0, 1000, 0, 0, 1000, 72},
      {"kind 1 far at 100", true, 1, 1000, 0, 8000, 1000, 36},
      {"reported 65,535 is ignored", false, 3, 1000, 65535, 6000, 1000, 60},
      {"reported 1 s per metre is ignored", false, 3, 1000, 1999, 6000, 1000, 60},
      // 2 s per metre: far part scaled by 30,000 / 60,000 m/h.
      {"reported 2 s per metre, far", false, 3, 1000, 2000, 6000, 1000, 1000},
      // Near part: 2,000 x 60 / 30 over the whole link.
      {"reported 2 s per metre, near", false, 3, 1000, 2000, 0, 1000, 4000},
      {"reported time shared by the used part", false, 3, 1000, 3000, 6000, 500, 750},
      {"short link: 40 s per metre is too slow", false, 3, 20, 800, 6000, 20, 1},
      {"nothing used", false, 3, 1000, 2000, 6000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ETA_Calculator::LinkTime(split, c.flagB, c.kind, c.length, c.reported, c.distance, c.used), c.seconds)
        << c.what;
  }
  const int16_t noFar[6] = {0, 90, 100, 30, 45, 50};
  EXPECT_EQ(ETA_Calculator::LinkTime(noFar, false, 3, 1000, 0, 0, 1000), 0u);
}

TEST(EtaCalculator, DefaultSpecsReportSectionEndsThenTheEnd) {
  ETA_Calculator calc;
  CalcRun r = Calc(calc, ThreeSections().Build(), 7);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.count, 3u);
  const uint16_t want[3][4] = {{2, 2, 300, 36}, {4, 5, 600, 72}, {1, 9, 1000, 120}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.events[i].event, want[i][0]);
    EXPECT_EQ(r.events[i].linkIndex, want[i][1]);
    EXPECT_EQ(r.events[i].distance, want[i][2]);
    EXPECT_EQ(r.events[i].standard, want[i][3]);
    EXPECT_EQ(r.events[i].learned, want[i][3]);  // no learned table: learned equals standard
  }
  // Only the end: one record.
  r = Calc(calc, ThreeSections().Build(), 0);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.events[0].event, 1);
}

TEST(EtaCalculator, ExtraDelayUpToAMinuteCounts) {
  ETA_Calculator calc;
  struct Case {
    uint16_t delay;
    uint16_t seconds;
  } cases[] = {{0, 120}, {60, 180}, {61, 120}, {65535, 120}};
  for (const Case& c : cases) {
    RouteRecordBuilder b = ThreeSections();
    b.LinkWord(4, 0, c.delay);
    CalcRun r = Calc(calc, b.Build(), 0);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.events[0].standard, c.seconds) << c.delay;
    EXPECT_EQ(r.events[0].learned, c.seconds) << c.delay;
  }
}

TEST(EtaCalculator, PositionsInsideTheRoute) {
  ETA_Calculator calc;
  std::vector<uint8_t> rec = ThreeSections().Build();
  ETA_PositionRef start;
  start.linkIndex = 2;
  start.id = 121;
  start.usedLength = 40;  // 40 m left on link 2
  start.offset = 0;
  ETA_PositionRef end;
  end.linkIndex = 4;
  end.id = 143;
  end.usedLength = 30;  // 30 m of link 4 left over
  CalcRun r = Calc(calc, rec, 7, kFlat30, start, end);
  ASSERT_EQ(r.result, 0);
  // Link 2 ends section 0; link 4 is the end: 40 + 100 + 70 m.
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.events[0].event, 2);
  EXPECT_EQ(r.events[0].distance, 40);
  EXPECT_EQ(r.events[1].event, 1);
  EXPECT_EQ(r.events[1].linkIndex, 4);
  EXPECT_EQ(r.events[1].distance, 210);
  EXPECT_EQ(r.events[1].standard, 25);  // 5 + 12 + 8 s, rounded per link
  // The offset moves the whole evaluation beyond the near range: 60 km/h far.
  const int16_t farFast[6] = {60, 60, 60, 30, 30, 30};
  start.offset = 5000;
  r = Calc(calc, rec, 0, farFast, start, end);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.events[0].standard, 2 + 6 + 4);
  // The end on a section's last link: within the end's length the events stay and nothing counts.
  end.linkIndex = 5;
  end.id = 150;
  end.usedLength = 100;
  start.offset = 0;
  r = Calc(calc, rec, 7, kFlat30, start, end);
  ASSERT_EQ(r.count, 3u);
  EXPECT_EQ(r.events[1].event, 4);
  EXPECT_EQ(r.events[1].distance, 240);
  EXPECT_EQ(r.events[2].event, 1);
  // A longer used length leaves the end event alone.
  end.usedLength = 60;
  r = Calc(calc, rec, 7, kFlat30, start, end);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.events[1].event, 1);
  EXPECT_EQ(r.events[1].distance, 280);
}

TEST(EtaCalculator, RefusedInputAndSmallBuffers) {
  ETA_Calculator calc;
  std::vector<uint8_t> rec = ThreeSections().Build();
  const int16_t zero[6] = {30, 30, 0, 30, 30, 30};
  EXPECT_EQ(Calc(calc, rec, 7, zero).result, ETA_ERR_INPUT);
  ETA_PositionRef start, end;
  start.linkIndex = 5;
  start.id = 150;
  end.linkIndex = 4;
  end.id = 140;
  CalcRun r = Calc(calc, rec, 7, kFlat30, start, end);
  EXPECT_EQ(r.result, ETA_ERR_INPUT);
  EXPECT_EQ(r.count, 0u);
  start.linkIndex = 10;  // beyond the route
  EXPECT_EQ(Calc(calc, rec, 7, kFlat30, start).result, ETA_ERR_INPUT);
  start.linkIndex = 1;
  start.id = 115;  // link 1 covers 110..114
  EXPECT_EQ(Calc(calc, rec, 7, kFlat30, start).result, ETA_ERR_INPUT);

  r = Calc(calc, rec, 7, kFlat30, {}, {}, 15);
  EXPECT_EQ(r.result, ETA_ERR_BUFFER);
  EXPECT_EQ(r.count, 0u);
  // Room for one record: full at the end of section 0.
  r = Calc(calc, rec, 7, kFlat30, {}, {}, 31);
  EXPECT_EQ(r.result, ETA_ERR_BUFFER);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.events[0].event, 2);
}

TEST(EtaCalculator, FacilitiesAndLeavingFlagBLinks) {
  // Seven flag-B links each followed by an ordinary one; link 5 ends a facility group with an exit
  // mark (bit 6) and a bit-5 facility.
  RouteRecordBuilder b;
  b.Parcel(1, 1);
  for (uint32_t i = 0; i < 14; ++i) {
    RRB_Link l = Plain(10 * i, 100);
    if (i % 2 == 0) l.lengthCode |= 0x8000;
    b.Link(l);
    if (i == 5) b.FacilityGroup({{31, 0x0040}, {32, 0x0020}, {33, 0x0060}});
  }
  ETA_Calculator calc;
  CalcRun r = Calc(calc, b.Build(), ETA_EVENT_LEAVE_B | ETA_EVENT_EXIT_MARK | ETA_EVENT_FACILITY);
  ASSERT_EQ(r.result, 0);
  std::vector<std::vector<uint16_t>> got;
  for (const ETA_Event& e : r.events) got.push_back({e.event, e.linkIndex, e.facilityIndex, e.facilityKey});
  // Kinds 256 and 64 share a cap of five; bit-5 facilities and the end are not capped.
  std::vector<std::vector<uint16_t>> want = {{256, 0, 0, 0},  {256, 2, 0, 0},  {256, 4, 0, 0}, {64, 5, 0, 31},
                                             {64, 5, 2, 33},  {128, 5, 1, 32}, {128, 5, 2, 33}, {1, 13, 0, 0}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.events[5].facilityAttribute, 0x0020);
}

// Map-data sub-links by id, recording what was asked.
class FakeNetwork : public ETA_RoadNetwork {
 public:
  uint32_t SubLinkLength(uint16_t level, uint32_t id) override {
    asked.push_back(id);
    levels.push_back(level);
    auto it = lengths.find(id);
    return it == lengths.end() ? ETA_UNKNOWN : it->second;
  }
  std::map<uint32_t, uint32_t> lengths;
  std::vector<uint32_t> asked;
  std::vector<uint16_t> levels;
};

TEST(EtaCalculator, PositionOnASubLinkSumsTheRestOfTheLink) {
  RouteRecordBuilder b;
  b.Parcel(1, 1);
  RRB_Link up = Plain(200, 300);
  up.level = 2;
  RRB_Link down = Plain(300, 300);
  down.reverse = true;
  b.Link(up).Link(down).Link(Plain(400, 100));
  std::vector<uint8_t> rec = b.Build();
  FakeNetwork net;
  net.lengths = {{203, 50}, {204, 60}, {300, 70}, {301, 80}};
  ETA_Calculator calc;
  calc.SetRoadNetwork(&net);
  ETA_PositionRef start;
  start.mode = 0;
  start.id = 202;
  start.usedLength = 25;
  CalcRun r = Calc(calc, rec, 0, kFlat30, start);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.events[0].distance, 25 + 50 + 60 + 300 + 100);
  EXPECT_EQ(net.asked, (std::vector<uint32_t>{203, 204}));
  EXPECT_EQ(net.levels, (std::vector<uint16_t>{2, 2}));
  // Against the range: from 302 down to 300.
  net.asked.clear();
  start.linkIndex = 1;
  start.id = 302;
  r = Calc(calc, rec, 0, kFlat30, start);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.events[0].distance, 25 + 80 + 70 + 100);
  EXPECT_EQ(net.asked, (std::vector<uint32_t>{301, 300}));
  // A sub-link the network cannot find: nothing is evaluated.
  start.linkIndex = 0;
  start.id = 201;
  EXPECT_EQ(Calc(calc, rec, 0, kFlat30, start).result, ETA_ERR_INPUT);
  // Without a network only a position on the link's last sub-link can be placed.
  ETA_Calculator bare;
  start.id = 204;
  EXPECT_EQ(Calc(bare, rec, 0, kFlat30, start).result, 0);
  start.id = 203;
  EXPECT_EQ(Calc(bare, rec, 0, kFlat30, start).result, ETA_ERR_INPUT);
}

TEST(EtaCalculator, TimedWalkFromADeparture) {
  std::vector<uint8_t> rec = ThreeSections().Build();
  PDM_RouteReader reader;
  ASSERT_EQ(reader.CreateCursor(rec.data()), 1);
  ETA_CalculatorA calc;
  ETA_PositionRef start, end;
  uint8_t buffer[96];
  uint32_t count = 0;
  DT_Fields departure{2026, 12, 19, 8, 30, 0, 0};
  ASSERT_EQ(ETA_CalcLinkTimes(&calc, &count, 7, sizeof buffer, buffer, &reader, kFlat30, &start, &end, &departure), 0);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(ETA_GetEvent(buffer + 32).learned, 120);
  DT_Fields bad{2026, 13, 40, 8, 30, 0, 0};
  EXPECT_EQ(ETA_CalcLinkTimes(&calc, &count, 7, sizeof buffer, buffer, &reader, kFlat30, &start, &end, &bad),
            ETA_ERR_INPUT);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ETA_CalcLinkTimes(nullptr, &count, 7, sizeof buffer, buffer, &reader, kFlat30, &start, &end, nullptr),
            ETA_ERR_INPUT);
}

// A calculator with a learned table: an entry is taken only at a plausible speed.
class LearnedCalc : public ETA_Calculator {
 public:
  uint32_t LearnedCount() const override { return static_cast<uint32_t>(entries.size()); }
  bool IsLearnedLoaded() const override { return true; }
  const ETA_TableEntry& GetLearnedEntry(uint32_t i) const override { return entries[i]; }
  std::vector<ETA_TableEntry> entries;
};

TEST(EtaCalculator, LearnedTimesWithinPlausibleSpeeds) {
  LearnedCalc calc;
  calc.entries = {{90, 0, 0, 50, 100}, {120, 0, 0, 100, 30}, {130, 0, 1, 100, 5}};
  uint32_t s = 0;
  // Link 120..124 forward, 100 m used, standard 12 s: the entry covers it all: 30 s (12 km/h).
  EXPECT_EQ(calc.LearnedTime(&s, 120, 4, false, 12, 0, 100), 0);
  EXPECT_EQ(s, 30u);
  // Half covered: 50 m at the standard rate plus the entry's time.
  EXPECT_EQ(calc.LearnedTime(&s, 120, 4, false, 12, 0, 200), 0);
  EXPECT_EQ(s, 6u + 30u);
  // 100 m in 5 s is 72 km/h... but the entry runs the other way.
  EXPECT_EQ(calc.LearnedTime(&s, 130, 4, false, 12, 0, 100), -1);
  EXPECT_EQ(s, 12u);
  // Against the range it is found; 100 m in 2 s would be 180 km/h: refused.
  calc.entries[2].time = 2;
  EXPECT_EQ(calc.LearnedTime(&s, 130, 4, true, 12, 0, 100), -1);
  EXPECT_EQ(s, 12u);
  EXPECT_EQ(calc.LearnedTime(&s, 120, 4, false, 12, 0, 0), -1);
}

}  // namespace
