// Guidance end to end on the sample map: the screens' request (a start, two via points and a
// destination around the harbour) searched by route planning through the route facade, which
// commits route 0, makes it current and rebuilds its link list; guidance started and fed through
// the guidance facade at 40 km/h, one fix a second of the engine's clock, with one excursion of
// about 200 m onto a side road; the display side's calls, the announcements (played through the
// voice engine with the sample voice set, headless) and the data manager's figures checked along
// the way, and the drive aborted and resumed from the guide-info save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chorvel/chorvel.h"
#include "chorvel/tests/chorvel_testing.h"
#include "guidance/gud_clock.h"
#include "guidance/gud_cont_point.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidedata/gdm_interface.h"
#include "mapwriter/kwi_linksection.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/tests/drive_path.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_test_support.h"
#include "navcontrol/tests/route_facade_support.h"
#include "routeplan/pdm_if.h"
#include "routeplan/tests/sample_request.h"

namespace {

constexpr double kMetresPerFix = 40.0 / 3.6;  // 40 km/h, one fix a second

double Metres(const GEO_Pair& a, const GEO_Pair& b) { return DriveMetres(a, b); }
void Along(const std::vector<GEO_Pair>& line, double* carry, std::vector<GEO_Pair>* out) {
  DriveAlong(line, kMetresPerFix, carry, out);
}

std::vector<MapPoint> AsMapPoints(const std::vector<GEO_Pair>& line) {
  std::vector<MapPoint> out;
  for (const GEO_Pair& p : line) out.push_back(MapPoint{p.longitude, p.latitude});
  return out;
}

// The first `metres` of a side road leaving the route at one of its shape points between `from`
// and `to` metres along it: a map link that starts or ends there and runs at least 20 m away from
// the route. The leaving shape point's index goes to *at.
std::vector<GEO_Pair> SideRoad(const std::vector<GEO_Pair>& route, double from, double to, double metres, size_t* at) {
  const std::vector<MapPoint> routeLine = AsMapPoints(route);
  const std::vector<KWW_MapLink> links = KWW_MapLinks(SampleMap());
  double along = 0;
  for (size_t k = 1; k + 1 < route.size(); ++k) {
    along += Metres(route[k - 1], route[k]);
    if (along < from || along > to) continue;
    for (const KWW_MapLink& link : links) {
      std::vector<GEO_Pair> road;
      for (const MapPoint& p : link.points) road.push_back(GEO_Pair{p.lon, p.lat});
      if (road.size() < 2) continue;
      if (Metres(road.back(), route[k]) < 2) std::reverse(road.begin(), road.end());
      if (Metres(road.front(), route[k]) >= 2) continue;
      // Cut at `metres` along the road.
      std::vector<GEO_Pair> cut = {road.front()};
      double walked = 0;
      for (size_t i = 1; i < road.size() && walked < metres; ++i) {
        const double step = Metres(road[i - 1], road[i]);
        if (walked + step > metres) {
          const double f = (metres - walked) / step;
          cut.push_back(GEO_Pair{static_cast<int32_t>(std::lround(road[i - 1].longitude + f * (road[i].longitude - road[i - 1].longitude))),
                                 static_cast<int32_t>(std::lround(road[i - 1].latitude + f * (road[i].latitude - road[i - 1].latitude)))});
          walked = metres;
        } else {
          cut.push_back(road[i]);
          walked += step;
        }
      }
      if (walked + 1 < metres) continue;
      const GEO_Pair& end = cut.back();
      if (SampleMetresToLine(end.longitude, end.latitude, routeLine) < 20) continue;
      *at = k;
      return cut;
    }
  }
  return {};
}

// The display side's calls a drive is judged by: guidance on and off, the route state, the
// reroute notices, the announcements (sentence and distance), and the passed via count.
bool Kept(const std::string& call) {
  for (const char* name : {"OnGuideStart", "OnGuideEnd", "SetOnRoute(", "OnRouteOut", "OnRouteEventA",
                           "OnRouteEventB", "OnVoice("}) {
    if (call.rfind(name, 0) == 0) return true;
  }
  return false;
}

// OnVoice(p1,p2,p3) as "voice p1 p2", with p3 (the turn direction) after them when the sentence
// speaks one.
std::string Readable(const std::string& call) {
  if (call.rfind("OnVoice(", 0) != 0) return call;
  std::string args = call.substr(8, call.size() - 9);
  const size_t last = args.rfind(',');
  if (args.substr(last + 1) == std::to_string(GUD_VG_NO_DIRECTION)) args = args.substr(0, last);
  std::replace(args.begin(), args.end(), ',', ' ');
  return "voice " + args;
}

// The expected list beside this test: one line per kept call, '#' lines and blank lines skipped.
std::vector<std::string> ExpectedDrive() {
  std::ifstream in(ORVIK_SOURCE_DIR "/src/navcontrol/tests/guidance_sample_drive.txt");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// The display side's listener that also plays every announcement through the voice engine, with
// the sample voice set in the device folder, headless, one after the other.
class HeardListener : public RecordingListener {
 public:
  explicit HeardListener(TempDeviceRoot* device) {
    for (int i = 1; i <= 34; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d.wav", i);
      const std::filesystem::path to = device->HostPath(std::string(kVoiceFolderRel) + "/" + name);
      std::filesystem::create_directories(to.parent_path());
      std::filesystem::copy_file(std::string(ORVIK_VOICE_DIR) + "/" + name, to,
                                 std::filesystem::copy_options::overwrite_existing);
      voiceSet.push_back(name);
    }
    engine_->SetVoiceFolder(kVoiceFolder);
    SoundLog_Clear();
  }
  int32_t OnVoice(uint32_t p1, int32_t p2, uint32_t p3) override {
    RecordingListener::OnVoice(p1, p2, p3);
    answers.push_back(engine_->GuideSound(static_cast<LONG>(p1), static_cast<LONG>(p2), static_cast<LONG>(p3)));
    WaitIdle(*engine_, 30000);
    return 0;
  }
  std::vector<int> answers;
  std::vector<std::string> voiceSet;

 private:
  std::unique_ptr<CChorvel> engine_ = std::make_unique<CChorvel>();
};

class GuidanceSampleDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    DriveTicks() = 100000;
    GUD_SetClock(DriveClock());
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    NC_RouteFacade::Instance();
    // The screens' request, the start given as a via point (the start rules admit only the
    // sample's expressways, none of which is near the harbour).
    NC_RouteFacade::ResetRequest();
    const GEO_Pair* points = SampleRequestPoints();
    for (uint16_t i = 0; i < kSampleRequestPoints; ++i) {
      ASSERT_TRUE(NC_RouteFacade::AddPoint(&points[i], i + 1 == kSampleRequestPoints ? 2 : 0));
    }
    NC_RouteFacade::SetSearchFlags(1);
    NC_RouteFacade::SetAveSpeed1(60);
    NC_RouteFacade::SetAveSpeed3(30);
    ASSERT_TRUE(NC_RouteFacade::Search());
    ASSERT_GE(NC_RouteFacade::GetRouteCount(), 1);
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    for (uint16_t j = 0; j < n; ++j) {
      GEO_Pair q{};
      if (NC_RouteFacade::GetShapePoint(&q, 0, j) && (shape_.empty() || Metres(shape_.back(), q) > 0.1)) {
        shape_.push_back(q);
      }
    }
    ASSERT_GE(shape_.size(), 2u);
    ASSERT_TRUE(NC_GuideFacade::HasRoute());
    NC_GuideFacade::SetListener(&listener_);
  }
  void TearDown() override {
    NC_GuideFacade::SetListener(nullptr);
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
    GUD_SetClock(nullptr);
  }

  // One fix through the guidance facade, a second later on the engine's clock; the kept calls and
  // the data manager's figures recorded.
  void Fix(const GEO_Pair& at) {
    DriveTicks() += 1000;
    NC_GuideFacade::UpdatePosition(&at);
    for (const std::string& call : listener_.calls) {
      if (Kept(call)) drive_.push_back(Readable(call));
    }
    listener_.Clear();
    GDM_Proxy* gdm = GDM_AccessGetInstance();
    ASSERT_NE(gdm, nullptr);
    const uint16_t passed = gdm->GetPassedViaCount();
    if (passed != passed_) drive_.push_back("passed " + std::to_string(passed));
    passed_ = passed;
    uint32_t distance = 0, minutes = 0;
    uint16_t heading = 0;
    gdm->GetTargetInfo(0, &distance, &heading, &minutes);
    toDestination_.push_back(distance);
    toNextPoint_.push_back(gdm->GetNextPointDistance());
    passedAt_.push_back(passed);
  }
  void Drive(const std::vector<GEO_Pair>& fixes) {
    for (const GEO_Pair& p : fixes) Fix(p);
  }
  GUD_RouteTask* Task() {
    GUD_Controller* controller = GUD_GetService() != nullptr ? GUD_GetService()->GetController() : nullptr;
    return controller != nullptr ? controller->GetRouteTask() : nullptr;
  }
  // The trigger control's current point as its kind word, route point, the link id it lies on and
  // its turn (guide numbers start again with every search); empty without one.
  std::vector<uint32_t> NextGuidePoint() {
    GUD_TP_TrigControl* trig = Task() != nullptr ? Task()->GetOwnTrigControl() : nullptr;
    if (trig == nullptr || trig->Count() == 0) return {};
    const GUD_GuideInfoEntry& e = *GUD_WorkMemory::GuideInfoEntry(trig->WindowEntry(0)->GuideNumber());
    return {e.guidePointKind, e.sectionWord, GUD_WorkMemory::RouteRingRecord(e.ringIndex)->item.head.linkId,
            e.turnKind};
  }
  // Entry i of the guide-info list the search made.
  const GUD_GuideInfoEntry& Listed(uint32_t i) {
    return *GUD_WorkMemory::GuideInfoEntry((GUD_State().guideInfoHeader.firstIndex + i) % GUD_GUIDE_INFO_ENTRIES);
  }

  TempDeviceRoot device_;
  HeardListener listener_{&device_};
  std::vector<GEO_Pair> shape_;
  std::vector<std::string> drive_;
  std::vector<uint32_t> toDestination_;
  std::vector<int32_t> toNextPoint_;
  std::vector<uint16_t> passedAt_;
  uint16_t passed_ = 0;
};

TEST_F(GuidanceSampleDrive, AlongTheRouteWithAnExcursion) {
  size_t leave = 0;
  const std::vector<GEO_Pair> side = SideRoad(shape_, 350, 750, 100, &leave);
  ASSERT_FALSE(side.empty()) << "no side road of 100 m leaves the middle of the route";
  std::vector<GEO_Pair> fixes;
  double carry = 0;
  Along(std::vector<GEO_Pair>(shape_.begin(), shape_.begin() + leave + 1), &carry, &fixes);
  const size_t outAt = fixes.size();
  std::vector<GEO_Pair> excursion = side;
  excursion.insert(excursion.end(), side.rbegin() + 1, side.rend());
  Along(excursion, &carry, &fixes);
  const size_t backAt = fixes.size();
  Along(std::vector<GEO_Pair>(shape_.begin() + leave, shape_.end()), &carry, &fixes);
  // Stopped at the destination for ten seconds: once guidance has ended, nothing more happens.
  const size_t stopAt = fixes.size();
  fixes.insert(fixes.end(), 10, shape_.back());

  NC_GuideFacade::StartGuidance();
  Drive(fixes);

  const std::vector<std::string> expected = ExpectedDrive();
  ASSERT_FALSE(expected.empty()) << "the expected drive could not be read";
  std::ostringstream got;
  for (const std::string& s : drive_) got << s << "\n";
  EXPECT_EQ(drive_, expected) << got.str();

  // Every announcement went to the voice engine, in order. The sample voice set has no voice for
  // the ramp (113), the via point (125) and the 30 m sentence (48); each 150 m "then" sentence
  // plays the chime, "then" (003) and its direction (009 left at n1436, 008 right at n533 and
  // n40); the arrival plays its two files.
  const int kNone = CHORVEL_NO_VOICE, kPlayed = CHORVEL_STARTED;
  const std::vector<int> answers = {kNone, kNone, kNone, kNone, kPlayed, kPlayed,
                                    kNone, kPlayed, kNone,  kNone, kPlayed};
  EXPECT_EQ(listener_.answers, answers);
  const std::vector<std::string> played = PlayedNames();
  EXPECT_EQ(played, (std::vector<std::string>{"030.wav", "003.wav", "009.wav", "030.wav", "003.wav", "008.wav",
                                              "030.wav", "003.wav", "008.wav", "030.wav", "020.wav"}));
  for (const std::string& name : played) {
    EXPECT_NE(std::find(listener_.voiceSet.begin(), listener_.voiceSet.end(), name), listener_.voiceSet.end()) << name;
  }

  // The remaining distance to the destination falls along the route, rises on the way out and
  // falls on the way back.
  ASSERT_EQ(toDestination_.size(), fixes.size());
  for (size_t k = 1; k < stopAt; ++k) {
    if (k > outAt && k <= backAt) continue;
    if (toDestination_[k - 1] == 0 || toDestination_[k] == 0) continue;
    EXPECT_LE(toDestination_[k], toDestination_[k - 1] + 2) << "fix " << k;
  }
  EXPECT_LT(toDestination_[backAt + 2], toDestination_[1]);
  // Between guide points the distance to the next one falls; it jumps up only where one is passed.
  size_t rises = 0;
  for (size_t k = 1; k < stopAt; ++k) {
    if (k > outAt && k <= backAt + 2) continue;
    if (toNextPoint_[k] > toNextPoint_[k - 1] + 2) ++rises;
  }
  // Seven guide points lie before the destination: n20, n32, via 1, n1436, n533, n40, via 2.
  EXPECT_LE(rises, 7u) << "one rise per guide point passed";
}

// The guide points the search lists along the whole drive, checked by hand against the map text
// (guidance_sample_drive.txt): turn, kind, route point, the metres from the guide point before
// (the route's links; within 25 m of the shape's figures) and the marks of close guide points
// (within 350 m: 0x4000 / 0x0800 the first / second of two turns, 0x2000 / 0x0400 of two others).
TEST_F(GuidanceSampleDrive, TheGuidePointsLieAtTheSamplesCrossingsAndRoutePoints) {
  struct Row {
    const char* where;
    uint16_t turnKind, kindWord, section;
    uint32_t metres;
  };
  const Row rows[] = {
      {"n20, keep left", 0x8011, 0x400E, 0, 32},     {"n32, right", 0x8002, 0x280E, 0, 65},
      {"via 1", 0x800D, 0x2406, 1, 5},               {"n1436, left", 0x8012, 0x440E, 0, 305},
      {"n533, right", 0x8002, 0x480E, 0, 221},       {"n40, right", 0x8002, 0x080E, 0, 164},
      {"via 2", 0x800D, 0x2006, 2, 369},             {"destination", 0x800C, 0x0401, 0, 24},
  };
  std::vector<GEO_Pair> fixes;
  double carry = 0;
  Along(shape_, &carry, &fixes);
  NC_GuideFacade::StartGuidance();
  std::vector<GUD_GuideInfoEntry> listed;
  for (const GEO_Pair& p : fixes) {
    Fix(p);
    for (uint32_t i = 0; i < GUD_State().guideInfoHeader.entryCount; ++i) {
      const GUD_GuideInfoEntry& e = Listed(i);
      if (e.sequence == listed.size()) listed.push_back(e);
    }
  }
  ASSERT_EQ(listed.size(), std::size(rows));
  for (size_t i = 0; i < listed.size(); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(listed[i].turnKind, r.turnKind) << r.where;
    EXPECT_EQ(listed[i].guidePointKind, r.kindWord) << r.where;
    EXPECT_EQ(listed[i].sectionWord, r.section) << r.where;
    EXPECT_NEAR(listed[i].prevDistance, r.metres, 25) << r.where;
  }
}

// Guidance aborted after the first via point and loaded again from the guide-info save: the
// vehicle is back on its link with the same next guide point and one route point passed, and the
// drive goes on to the destination. A save taken on a route that has since been searched again
// does not match it: the load searches from the start of the new route.
TEST_F(GuidanceSampleDrive, AbortAndLoadResumeFromTheSave) {
  std::vector<GEO_Pair> fixes;
  double carry = 0;
  Along(shape_, &carry, &fixes);
  fixes.insert(fixes.end(), 3, shape_.back());
  NC_GuideFacade::StartGuidance();
  size_t k = 0;
  while (k < fixes.size() && passed_ == 0) Fix(fixes[k++]);
  ASSERT_EQ(passed_, 1) << "the first via point was never passed";
  for (size_t end = k + 10; k < end; ++k) Fix(fixes[k]);  // well beyond it
  ASSERT_EQ(GUD_State().routeMatchState, 1);
  GDM_Proxy* gdm = GDM_AccessGetInstance();
  ASSERT_NE(gdm, nullptr);
  // Ten fixes beyond via 1 the next guide point is the left turn at n1436 (kind 14, no route
  // point); via 2 lies beyond n533 and n40 (guidance_sample_drive.txt lists the route's points).
  const std::vector<uint32_t> next = NextGuidePoint();
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0] & 0xFF, 14u);
  EXPECT_EQ(next[1], 0u);
  EXPECT_EQ(next[3], 0x8012u) << "the left turn at n1436 is the next guide point";
  uint8_t before[104] = {}, after[104] = {};
  gdm->GetRouteLinkPosition(before);
  const uint32_t savesBefore = GUD_State().guideInfoSavesPosted;
  ASSERT_GT(savesBefore, 0u) << "passing the via point posts a save";

  GUD_Service* service = GUD_GetService();
  service->RequestAbort();
  EXPECT_TRUE(NextGuidePoint().empty()) << "the abort empties the window";
  service->RequestSramLoad();
  EXPECT_EQ(GUD_State().passedRoutePoints, 1) << "restored, not searched from the start";
  Fix(fixes[k++]);
  EXPECT_EQ(GUD_State().routeMatchState, 1);
  // The same guide point. The restored list starts at it, so it is no longer marked the second of
  // two close guide points (via 1, 305 m before it, lies behind).
  std::vector<uint32_t> restored = next;
  restored[0] &= ~static_cast<uint32_t>(GUD_CONT_SECOND);
  EXPECT_EQ(NextGuidePoint(), restored);
  EXPECT_EQ(gdm->GetPassedViaCount(), 1);
  gdm->GetRouteLinkPosition(after);
  EXPECT_EQ(std::memcmp(before, after, 8), 0) << "the same link as before the abort";
  drive_.clear();
  for (; k < fixes.size(); ++k) Fix(fixes[k]);
  // n1436 is announced again at 150 m (its triggers start over; first in the restored list it takes
  // the plain sentence 29), then n533, n40, via 2 and the arrival as on the whole drive.
  EXPECT_EQ(drive_, (std::vector<std::string>{"voice 29 150 18", "voice 53 150 2", "voice 48 30 2", "voice 53 150 2",
                                              "voice 48 30 2", "voice 125 10", "passed 2", "voice 99 50", "OnGuideEnd",
                                              "SetOnRoute(0)"}));

  // The route searched again: its route id is new, the save's no longer matches.
  NC_GuideFacade::StartGuidance();
  k = 0;
  passed_ = 0;
  while (k < fixes.size() && passed_ == 0) Fix(fixes[k++]);
  ASSERT_EQ(passed_, 1);
  ASSERT_TRUE(NC_RouteFacade::Search());
  uint32_t routeWord = 0;
  ASSERT_NE(PATH_ServiceTable.get, nullptr);
  PATH_ServiceTable.get()->GetCurrentRouteWord(&routeWord);
  service->RequestAbort();
  service->SetRouteId(routeWord);
  service->RequestSramLoad();
  EXPECT_EQ(GUD_State().passedRoutePoints, 0) << "searched from the start";
  // The list starts from the route's start again: n20, n32, then via point 1.
  EXPECT_EQ(Listed(0).turnKind, 0x8011u);
  EXPECT_EQ(Listed(1).turnKind, 0x8002u);
  EXPECT_EQ(Listed(2).sectionWord, 1) << "via point 1 lies ahead again";
  EXPECT_EQ(gdm->GetPassedViaCount(), 0);
}

// The arrival time the screens read follows the travel-time forecast, made a minute apart over what
// is left of the route at the learnt speeds; on this drive every position carries the set speed of
// its road, so the learnt speeds are the set ones from the guidance start on, also at the first
// forecast (the start hands the set speeds over before the learner starts from them).
TEST_F(GuidanceSampleDrive, TheArrivalTimeFollowsTheForecastAtTheLearntSpeedsFromTheStart) {
  std::vector<GEO_Pair> fixes;
  double carry = 0;
  Along(shape_, &carry, &fixes);
  ASSERT_GT(fixes.size(), 70u) << "a drive of more than a minute: a second forecast";
  NC_GuideFacade::StartGuidance();
  GDM_Proxy* gdm = GDM_AccessGetInstance();
  ASSERT_NE(gdm, nullptr);
  const uint16_t main = static_cast<uint16_t>(NC_RouteFacade::GetAveSpeed1()),
                 other = static_cast<uint16_t>(NC_RouteFacade::GetAveSpeed3());
  std::vector<uint32_t> minutes;
  for (size_t k = 0; k < fixes.size(); ++k) {
    Fix(fixes[k]);
    uint16_t learnt[3] = {};
    gdm->GetAverageSpeeds(learnt);
    ASSERT_EQ(std::vector<uint16_t>(learnt, learnt + 3), (std::vector<uint16_t>{main, main, other})) << "fix " << k;
    uint32_t distance = 0, m = 0;
    uint16_t heading = 0;
    if (GUD_State().routeMatchState == 1 && gdm->GetTargetInfo(0, &distance, &heading, &m) == 0) minutes.push_back(m);
  }
  ASSERT_GT(minutes.size(), 60u);
  // A new forecast at most once a minute, each over less of the route: the minutes never rise and
  // change a few times only, the last under the first.
  size_t changes = 0;
  for (size_t k = 1; k < minutes.size(); ++k) {
    EXPECT_LE(minutes[k], minutes[k - 1]) << k;
    changes += minutes[k] != minutes[k - 1];
  }
  EXPECT_LT(minutes.back(), minutes.front());
  EXPECT_LE(changes, fixes.size() / 60 + 1);
}

}  // namespace
