// The built program headless on the sample, driven as a driver would: the destination and two via
// points found with the map-code search (menu, the code typed, the point confirmation, "ルート",
// the destination or via dialog, the road choices) and the route confirmation's guidance start;
// then a recorded GPS drive replayed through the positioning stand-in, written into its log only
// once guidance has started (as a receiver gives fixes while the driver sets the route, the car
// standing). Read back: the sound log (every announcement in order, one route-out and one
// rerouted sound per departure, the arrival last), the trace lines (each voice request of the
// guidance in order with the car's distance to its guide point within its trigger's window, said or
// without a voice; the remaining distance falls while the car is on a route), the route setting
// file (each via point dropped as it is passed, the file gone at the end of guidance), and the
// screens at a guide point and at the arrival.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codrant_code.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;
using proctest::Announcement;
using proctest::CentreOf;
using proctest::Played;

using proctest::Read;

struct Point {
  double lon, lat;
  long Lon() const { return std::lround(lon * 3600 * 256); }
  long Lat() const { return std::lround(lat * 3600 * 256); }
};
// The destination and the via points, in the order they are set; the drive starts at n90, where the
// car stands (its saved position) while they are set. The route runs along the quay past the first
// via point, around the harbour's east end (left at n1436, right at n533 onto the minor road, right
// at n40 onto "Avenue de La Quarantaine") and back west past the second via point to the
// destination: the node chain of each drive below follows it, checked by hand against the map text.
const Point kDestination{139.6900912, 35.6146782},
    kVias[] = {{139.6907460, 35.6151763}, {139.6904166, 35.6147184}};
// The route's nodes, which the drives follow (leaving it between them).
const char kRouteNodes[] =
    "n90,n20,n418,n32,n33,n34,n1435,n1436,n1437,n1433,n1472,n534,n533,n532,n40,n39,n1626";

struct DriveCase {
  const char* name;
  const char* nodes;  // the drive, as nmea-drive --nodes takes it
  int departures;     // times it leaves the route (each into a dead-end side road and back)
  // What is heard after the guidance start's chime and sentence, in order: all of it, or (not
  // exact) among other announcements.
  std::vector<std::string> heard;
  bool exact = true;
  // The guidance's voice requests about its guide points, in order (exact as heard is), each with the
  // window of the car's distance to its guide point.
  std::vector<Announcement> requested;
};
void PrintTo(const DriveCase& drive, std::ostream* out) { *out << drive.name; }

// The via points left in the route setting file (the lines after the destination up to the first
// empty one), -1 when there is no file.
int ViaPointsLeft(const fs::path& file) {
  if (!fs::exists(file)) return -1;
  std::istringstream in(Read(file));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
  int vias = 0;
  for (size_t i = 2; i < lines.size() && i < 8 && !lines[i].empty(); ++i) ++vias;
  return vias;
}

// The script: through the caution screen, then for each point the menu, the map-code search with
// the point's code, its confirmation and "ルート", the destination dialog (the first point) or the
// via dialog with its via choice (the others), both road choices (each point lies between two roads,
// and the car stands on one) and the route confirmation: "地図" back to the map, after the last
// point the guidance start. Empty when a control is missing from the layouts.
std::string SetPointsAndStart(const fs::path& flash) {
  const std::string mapCode = CentreOf(flash / "MainMenu.rsu", 1512),
                    search = CentreOf(flash / "MapCodeMain.rsu", 1181),
                    route = CentreOf(flash / "PointConfirmation.rsu", 601),
                    destinationOk = CentreOf(flash / "DestinationSetting.rsu", 701),
                    viaOk = CentreOf(flash / "PassedGroundSetting.rsu", 801),
                    road = CentreOf(flash / "RoadSelection.rsu", 1001),
                    startRoad = CentreOf(flash / "StartRoadSelection.rsu", 1101),
                    start = CentreOf(flash / "RouteConfirmation.rsu", 1601),
                    map = CentreOf(flash / "RouteConfirmation.rsu", 1603);
  for (const std::string& c : {mapCode, search, route, destinationOk, viaOk, road, startRoad, start, map})
    if (c.empty()) return "";
  std::vector<Point> points{kDestination, kVias[0], kVias[1]};
  std::string s = "touch 70 236\nscreen 1\n";
  for (size_t i = 0; i < points.size(); ++i) {
    char code[codrant::kCodeDigits + 1] = {};
    if (!codrant::Encode(points[i].Lon(), points[i].Lat(), code)) return "";
    s += "touch 440 250\nscreen 5\ntouch " + mapCode + "\nscreen 50\n";
    for (const char* d = code; *d; ++d) {
      const std::string key = CentreOf(flash / "MapCodeMain.rsu", 1168 + (*d - '0'));
      if (key.empty()) return "";
      s += "touch " + key + "\n";
    }
    s += "touch " + search + "\nscreen 6\ntouch " + route + "\n";
    s += i == 0 ? "screen 7\ntouch " + destinationOk + "\n" : "screen 8\ntouch " + viaOk + "\n";
    s += "screen 10\ntouch " + road + "\nscreen 11\ntouch " + startRoad + "\nscreen 16\n";
    s += "touch " + (i + 1 == points.size() ? start : map) + "\nscreen 1\n";
  }
  return s + "shot started\n";
}

// Under the thread sanitizer the program takes longer for a screen than the input script's bound
// for an input (10 s), so the script drops its taps; the same drives run in-process under it
// (SampleDriveOff), and the program under the address sanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

class OrvikDriveProcess : public ::testing::TestWithParam<DriveCase> {
 protected:
  void SetUp() override {
    // Skipped before the device is written, which takes the thread sanitizer's build most of a minute.
    if (kThreadSanitizer)
      GTEST_SKIP() << "the program under the thread sanitizer is slower than the script's input bound";
    char templ[] = "/tmp/orvik-drive-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    top_ = templ;
    fs::create_directories(top_ / "runtime");
    fs::permissions(top_ / "runtime", fs::perms::owner_all);
    ASSERT_TRUE(proctest::WriteGuidedDevice(top_ / "device"));
    // A reader that has gone (the program's end) must not end the test that writes its log.
    oldPipe_ = signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    signal(SIGPIPE, oldPipe_);
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  fs::path top_;
  void (*oldPipe_)(int) = SIG_DFL;
};

TEST_P(OrvikDriveProcess, IsGuidedFromTheSearchesToTheArrival) {
  const DriveCase& drive = GetParam();
  const fs::path device = top_ / "device", flash = device / "My Flash Disk", shots = top_ / "shots",
                 sounds = top_ / "sound.log", log = top_ / "gps.nmea", errors = top_ / "stderr";

  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error))
      << error;
  std::vector<NmeaPathPoint> path;
  ASSERT_TRUE(proctest::PathThroughNodes(map, drive.nodes, &path, &error)) << error;
  // At the destination the car stands and the receiver goes on giving its place.
  NmeaDriveOptions options;
  options.standSeconds = 30;
  const std::string nmea = NMEA_WriteDrive(path, options, nullptr);
  ASSERT_FALSE(nmea.empty());

  std::ofstream(flash / "Coordinates.ini", std::ios::binary)
      << "[Ini]\r\nIniLineCount=5\r\n[Map]\r\nLastLongitude=" << path.front().pos.lon
      << "\r\nLastLatitude=" << path.front().pos.lat << "\r\n";
  const std::string script = SetPointsAndStart(flash);
  ASSERT_FALSE(script.empty()) << "a control is missing from the layouts";
  std::ofstream(top_ / "script") << script;
  // The replay reads its log as it goes: a pipe that the test fills once guidance has started.
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const pid_t pid = proctest::StartProgram(
      device, top_ / "runtime", shots.string(), (top_ / "script").string(), "replay:" + log.string() + ":4",
      errors.string(), {"ORVIK_SOUND_LOG=" + sounds.string(), "ORVIK_TRACE=GUIDE,MAP,UI"});
  ASSERT_GT(pid, 0);

  // Everything below waits for what the program does, each within one generous time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  auto waiting = [&] {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  };
  bool started = true;
  while (started && !fs::exists(shots / "started.png")) started = waiting();
  int fd = -1;
  while (started && (fd = open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && waiting()) {
  }
  std::thread writer;
  if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    writer = std::thread([fd, &nmea] {
      for (size_t at = 0; at < nmea.size();) {
        const ssize_t n = write(fd, nmea.data() + at, nmea.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  // The via points left, as the route setting file tells them (-1: the file is gone with the route).
  std::vector<int> vias{ViaPointsLeft(flash / "RouteSetting.dat")};
  bool arrived = false;
  while (fd >= 0 && !(arrived && vias.back() == -1) && waiting()) {
    const int left = ViaPointsLeft(flash / "RouteSetting.dat");
    if (left != vias.back()) vias.push_back(left);
    const std::vector<Played> played = proctest::ReadSoundLog(sounds);
    arrived = !played.empty() && played.back().file == "020";
  }
  kill(pid, SIGTERM);
  const int status = proctest::WaitForExit(pid, 30);
  if (writer.joinable()) writer.join();
  ASSERT_TRUE(started) << "guidance was not started:\n" << proctest::ScriptAndBoxLines(Read(errors));
  ASSERT_GE(fd, 0) << "the replay never opened its log";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(errors).find("orvik: input script"), std::string::npos)
      << "an input was dropped:\n" << proctest::ScriptAndBoxLines(Read(errors));

  // Heard: the guidance start, then exactly what the drive calls for, the arrival last.
  std::vector<std::string> heard;
  for (const Played& p : proctest::ReadSoundLog(sounds)) heard.push_back(p.file);
  std::string all;
  for (const std::string& f : heard) all += f + " ";
  ASSERT_GE(heard.size(), 2u) << all;
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
            (std::vector<std::string>{"030", "018"}))
      << all;
  if (drive.exact) {
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 2, heard.end()), drive.heard) << all;
  } else {
    size_t next = 0;
    for (size_t i = 2; i < heard.size() && next < drive.heard.size(); ++i)
      next += heard[i] == drive.heard[next];
    EXPECT_EQ(next, drive.heard.size())
        << "not heard in order from " << drive.heard[std::min(next, drive.heard.size() - 1)] << ": " << all;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "021"), drive.departures) << all;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "023"), drive.departures) << all;
    EXPECT_EQ(heard.back(), "020") << "a sound after the arrival: " << all;
  }

  // Every voice request of the guidance that has a voice was said: none was lost to a sound still
  // playing (each sound here lasts 5 ms). The voice event table has no row for the route adviser's
  // state (113), a passed via point (125) or the sentence at the turn (48): those are silent,
  // whether or not a sound plays.
  const std::string trace = Read(errors);
  const std::vector<proctest::VoiceRequest> requests = proctest::ReadVoiceRequests(trace);
  int said = 0;
  for (const proctest::VoiceRequest& r : requests) {
    said += r.outcome == "said";
    if (r.sentence != 113 && r.sentence != 125 && r.sentence != 48) {
      EXPECT_NE(r.outcome, "busy, not said") << r.line;
    }
  }
  EXPECT_GT(said, 0) << "no voice request traced as said";
  EXPECT_GT(static_cast<int>(requests.size()), said) << "no silent request traced";
  // Each guide point's requests where its triggers say them, measured along the route's roads (not
  // the drive's, which leaves the route between the car and a guide point).
  std::vector<NmeaPathPoint> route;
  ASSERT_TRUE(proctest::PathThroughNodes(map, kRouteNodes, &route, &error)) << error;
  proctest::ExpectAnnounced(requests, map, proctest::PathMeasure(route), drive.requested, drive.exact);

  // Each via point dropped from the route setting file as it is passed, then the file gone with the
  // end of guidance.
  EXPECT_EQ(vias, (std::vector<int>{2, 1, 0, -1}));

  // The guidance's trace up to its finish: one off-route judgement per departure, and the remaining
  // distance to the destination (its "DSDS" figure) falling while the car is on a route.
  int offRoute = 0;
  const std::vector<std::vector<int>> remaining = proctest::RemainingDistances(trace, &offRoute);
  if (offRoute != drive.departures) {
    // The route states and what the guidance said around them, to tell a flicker from a second departure.
    std::istringstream lines(trace.substr(0, trace.find("<-FINISH")));
    std::string shown;
    for (std::string l; std::getline(lines, l);)
      if (l.find("ROUTE") != std::string::npos || l.find("voice request") != std::string::npos ||
          l.find("eroute") != std::string::npos)
        shown += l + "\n";
    ADD_FAILURE() << offRoute << " off-route judgements for " << drive.departures << " departures:\n"
                  << shown.substr(0, 20000);
  }
  size_t figures = 0;
  for (const std::vector<int>& stretch : remaining) {
    figures += stretch.size();
    for (size_t i = 1; i < stretch.size(); ++i)
      EXPECT_LT(stretch[i], stretch[i - 1]) << "remaining distance rose";
  }
  EXPECT_GE(figures, 3u) << "the guidance traced no remaining distance";

  // The screens: the map with the guidance panel once the start notice has closed (the next guide
  // point's turn and distance, the remaining distance), and the map at the arrival (the program's
  // exit picture, taken as the car stands at the destination).
  const fs::path guidePoint = proctest::GuidedMapAfterStartNotice(shots);
  fs::path arrival;
  for (const auto& e : fs::directory_iterator(shots))
    if (e.path().filename().string().find("_exit.png") != std::string::npos) arrival = e.path();
  ASSERT_FALSE(guidePoint.empty()) << "no start notice over the guided map";
  ASSERT_FALSE(arrival.empty());
  // The route line in the normal route colour (Orvik.ini's 0x00FF80, a COLORREF) while guiding, and
  // gone with the route at the end.
  const proctest::Rgb routeColour{0x80, 0xFF, 0x00};
  EXPECT_GT(proctest::Png(guidePoint).Count(routeColour), 300) << "no route line on the guided map";
  EXPECT_EQ(proctest::Png(arrival).Count(routeColour), 0) << "the route line stays after the arrival";
  const std::string prefix = std::string("process_drive_") + drive.name;
  proctest::CopyArtefact(guidePoint, prefix + "_guide_point.png");
  proctest::CopyArtefact(arrival, prefix + "_arrival.png");
}

// The turns each drive hears: the chime, "then" (each turn lies within 350 m of the guide point
// before it) and the direction (009 left, 008 right); a departure is the chime and "route out"
// (021), its reroute the chime and "rerouted" (023); the arrival the chime and 020.
//
// The requests behind them (sentence number, trigger distance, direction 18 left, 2 right, 23 none),
// with the trigger rules' windows, checked by hand against the route (its guide points are listed in
// src/navcontrol/tests/guidance_sample_drive.txt). The first via point lies 5 m after n32, too near
// for its triggers: it is said as passed. n1436 comes up early enough for its 150 m sentence in
// time; its 30 m sentence waits for the side branch 30 m before it and passes without a word. n533
// lies 221 m after n1436 and n40 164 m after n533: each comes up as the turn before is passed, and
// its triggers are checked one a position (the opening, 700 m and 300 m ones first), so its 150 m
// sentence comes late, while it still fits before its 30 m sentence. The second via point's passing
// sentence at 10 m, the arrival within 50 m.
const std::vector<Announcement> kRouteRequests{
    {125, -1, 23, "", proctest::Passing(-1)},      {53, 150, 18, "n1436", proctest::OnTime(150)},
    {53, 150, 2, "n533", proctest::Late(150, 30)}, {48, 30, 2, "n533", proctest::OnTime(30)},
    {53, 150, 2, "n40", proctest::Late(150, 30)},  {48, 30, 2, "n40", proctest::OnTime(30)},
    {125, 10, 23, "", proctest::Passing(10)},      {99, 50, 23, "", proctest::Arriving()}};
// Leaving it twice, the same but n533's 30 m sentence: it comes on the route the second departure's
// reroute makes as the car comes back, checked from the start again, wherever the car is then.
const std::vector<Announcement> kLeavingRequests = [] {
  std::vector<Announcement> requests = kRouteRequests;
  requests.erase(requests.begin() + 3);
  return requests;
}();

INSTANTIATE_TEST_SUITE_P(
    Drives, OrvikDriveProcess,
    ::testing::Values(
        DriveCase{"FollowingTheRoute",
                  kRouteNodes,
                  0,
                  {"030", "003", "009", "030", "003", "008", "030", "003", "008", "030", "020"},
                  true,
                  kRouteRequests},
        // Into the dead end at n33 (89 m to n1432) and back, and into the one at n1433 (119 m to
        // n1434) and back. Each reroute waits for the reroute question (a via point is left), by
        // when the car is back on the route; each new route's own next turn is announced too
        // (not listed: where it comes depends on where the car is when the reroute runs).
        DriveCase{"LeavingItTwice",
                  "n90,n20,n418,n32,n33,n1432,n33,n34,n1435,n1436,n1437,n1433,n1434,n1433,n1472,n534,n533,"
                  "n532,n40,n39,n1626",
                  2,
                  {"030", "003", "009", "030", "021", "030", "023", "030", "021", "030", "023", "030", "003",
                   "008", "030", "020"},
                  false,
                  kLeavingRequests}),
    [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

}  // namespace
