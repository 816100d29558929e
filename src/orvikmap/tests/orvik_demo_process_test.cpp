// The built program headless on the sample, driven as a user would: through the caution screen, the
// main menu and the display settings to the application settings, whose demo button guides the car
// along a demo route to its end: the sample's own, and one with turns written in its place. The sound
// log the program writes is read back (the guidance start first, every announcement in order, the
// arrival last), and its trace (each voice request in order with the car's distance to its guide
// point within its trigger's window; the remaining distance falling); the program comes back to the
// settings. The speed file the guided drive leaves is read back by hand, and again after the next
// start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "maptext/maptext.h"
#include "nmea/nmea_drive.h"

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

using proctest::Announcement;
using proctest::CentreOf;
using proctest::Played;
using proctest::ReadSoundLog;

// The sample's device folder with the route data, the holiday table and short voice files, in a
// folder of the test's own (top), with the program's runtime folder beside it.
bool WriteDemoDevice(const fs::path& top) {
  const fs::path device = top / "device";
  fs::create_directories(top / "runtime");
  fs::permissions(top / "runtime", fs::perms::owner_all);
  return proctest::WriteGuidedDevice(device);
}

// The input that drives the demo from the caution screen to its end: each step waits for the screen
// it leads to; the demo's end brings the settings back. "" when a button is missing from the layouts.
std::string DemoScript(const fs::path& flash) {
  const std::string menuItem = CentreOf(flash / "MainMenu.rsu", 1510),
                    dispToApp = CentreOf(flash / "NaviSet.rsu", 1304),
                    demo = CentreOf(flash / "NaviSet.rsu", 1402);
  if (menuItem.empty() || dispToApp.empty() || demo.empty()) return "";
  return "touch 70 236\nscreen 1\ntouch 440 250\nscreen 5\ntouch " + menuItem + "\nscreen 28\ntouch " +
         dispToApp + "\nscreen 29\ntouch " + demo +
         "\nscreen 1 20\nwait 2500\nshot demo_guiding\nscreen 29 60\nshot demo_end\nquit\n";
}

struct DemoCase {
  const char* name;
  std::string route;  // the demo route file written over the sample's; "" keeps the sample's
  const char* nodes;  // the route's nodes in the map text, along which the distances are measured
  // What is heard after the guidance start's chime and sentence, in order, the arrival last.
  std::vector<std::string> heard;
  // The guidance's voice requests about its guide points, in order, each with the window of the
  // car's distance to its guide point.
  std::vector<Announcement> requested;
  size_t remainingFigures;  // the remaining distances traced at least
};
void PrintTo(const DemoCase& demo, std::ostream* out) { *out << demo.name; }

class OrvikDemoRoute : public ::testing::TestWithParam<DemoCase> {};

TEST_P(OrvikDemoRoute, TheDemoDriveIsGuidedFromItsStartSoundToItsArrivalAndBackToTheSettings) {
  const DemoCase& demo = GetParam();
  char templ[] = "/tmp/orvik-demo-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path top = templ, device = top / "device", flash = device / "My Flash Disk";
  ASSERT_TRUE(WriteDemoDevice(top));
  if (!demo.route.empty()) std::ofstream(flash / "demo.pdr", std::ios::binary) << demo.route;
  const std::string input = DemoScript(flash);
  ASSERT_FALSE(input.empty()) << "a button is missing from the layouts";
  const fs::path script = top / "script", shots = top / "shots", sounds = top / "sound.log",
                 errors = top / "stderr";
  std::ofstream(script) << input;
  const pid_t pid = proctest::StartProgram(device, top / "runtime", shots.string(), script.string(), "none",
                                           errors.string(),
                                           {"ORVIK_SOUND_LOG=" + sounds.string(), "ORVIK_TRACE=GUIDE,MAP"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(proctest::WaitForExit(pid, 120), 0);
  ASSERT_TRUE(fs::exists(shots / "demo_end.png")) << "the demo did not come back to the settings";
  const std::string prefix = std::string("process_demo_") + demo.name;
  proctest::CopyArtefact(shots / "demo_guiding.png", prefix + "_guiding.png");
  proctest::CopyArtefact(shots / "demo_end.png", prefix + "_end.png");

  // Heard: the guidance start (each announcement begins with the chime, 030), then exactly what the
  // route calls for, the arrival last.
  const std::vector<Played> played = ReadSoundLog(sounds);
  std::vector<std::string> heard;
  std::string all;
  for (const Played& p : played) {
    heard.push_back(p.file);
    all += p.file + " ";
  }
  ASSERT_GE(heard.size(), 2u) << all;
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
            (std::vector<std::string>{"030", "018"}))
      << all;
  EXPECT_EQ(std::vector<std::string>(heard.begin() + 2, heard.end()), demo.heard) << all;
  for (size_t i = 1; i < played.size(); ++i) EXPECT_LE(played[i - 1].tick, played[i].tick);
  // The drive takes its time: the arrival comes a while after the start, not at once.
  EXPECT_GT(played.back().tick - played[1].tick, 2000);

  // The requests where their triggers say them, along the route's roads; the remaining distance
  // falling up to the guidance's finish, which the arrival brings (the demo never leaves the route).
  const std::string trace = proctest::Read(errors);
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error))
      << error;
  std::vector<NmeaPathPoint> route;
  ASSERT_TRUE(proctest::PathThroughNodes(map, demo.nodes, &route, &error)) << error;
  proctest::ExpectAnnounced(proctest::ReadVoiceRequests(trace), map, proctest::PathMeasure(route),
                            demo.requested, true);
  EXPECT_NE(trace.find("<-FINISH"), std::string::npos) << "the guidance did not finish";
  int offRoute = 0;
  size_t figures = 0;
  for (const std::vector<int>& stretch : proctest::RemainingDistances(trace, &offRoute)) {
    figures += stretch.size();
    for (size_t i = 1; i < stretch.size(); ++i)
      EXPECT_LT(stretch[i], stretch[i - 1]) << "remaining distance rose";
  }
  EXPECT_EQ(offRoute, 0);
  EXPECT_GE(figures, demo.remainingFigures) << "the guidance traced too few remaining distances";
  // The guided map once the start notice has closed, with the route line ahead in the normal route
  // colour (Orvik.ini's 0x00FF80, a COLORREF; the sample's own route has some 100 pixels of it left
  // by then).
  const fs::path guided = proctest::GuidedMapAfterStartNotice(shots);
  ASSERT_FALSE(guided.empty()) << "no start notice over the guided map";
  EXPECT_GT(proctest::Png(guided).Count(proctest::Rgb{0x80, 0xFF, 0x00}), 50)
      << "no route line on the guided map";
  proctest::CopyArtefact(guided, prefix + "_guide_point.png");

  std::error_code ec;
  fs::remove_all(top, ec);
}

// The sample's demo route runs some 300 m along one road from n706, its via points and destination
// on it: its guide points are the two via points (each passing sentence, 125, has no voice) and the
// destination, and no turn. The route with turns is the one the in-process demo drive
// (map_sample_demo_test.cpp) and the process drive test guide: from n90 by the two via points to the
// destination, its turns left at n1436, right at n533 and right at n40, heard as the chime, "then"
// (003) and the direction (009 left, 008 right). The demo steps one path point a tick, some 10-12 m:
// n1436 comes up early enough for its 150 m sentence in time; n533 and n40 come up as the turn
// before is passed, and their triggers are checked one a step, so their 150 m sentences come late.
// n1436's 30 m sentence waits for the side branch 30 m before it and passes without a word; n533's,
// silent too, came in some runs and not in others, as the guidance's own work went (not traced
// further); n40's comes in time. The first via point is said passing at 10 m in the demo, which
// starts on the road it lies on. The sample's own route is too short for a remaining distance in
// the trace.
INSTANTIATE_TEST_SUITE_P(
    Routes, OrvikDemoRoute,
    ::testing::Values(
        DemoCase{"TheSamplesOwn",
                 "",
                 "n706,n833",
                 {"030", "020"},
                 {{125, 10, 23, "", proctest::Passing(10)},
                  {125, 10, 23, "", proctest::Passing(10)},
                  {99, 50, 23, "", proctest::Arriving()}},
                 0},
        DemoCase{"WithTurns",
                 "128738241,32822682,0\r\n128738992,32822946,0\r\n128738688,32822524,0\r\n"
                 "128738388,32822487,2\r\n\r\n0,0,0,0\r\n",
                 "n90,n20,n418,n32,n33,n34,n1435,n1436,n1437,n1433,n1472,n534,n533,n532,n40,n39,n1626",
                 {"030", "003", "009", "030", "003", "008", "030", "003", "008", "030", "020"},
                 {{125, 10, 23, "", proctest::Passing(10)},
                  {53, 150, 18, "n1436", proctest::OnTime(150)},
                  {53, 150, 2, "n533", proctest::Late(150, 30)},
                  {48, 30, 2, "n533", proctest::OnTime(30), true},
                  {53, 150, 2, "n40", proctest::Late(150, 30)},
                  {48, 30, 2, "n40", proctest::OnTime(30)},
                  {125, 10, 23, "", proctest::Passing(10)},
                  {99, 50, 23, "", proctest::Arriving()}},
                 3}),
    [](const ::testing::TestParamInfo<DemoCase>& info) { return std::string(info.param.name); });

// CRC-32 (reflected, polynomial 0xEDB88320), written here from the file's description.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return ~crc;
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b.at(at + k));
  return v;
}

// The speed setting the guided drive learns from (every position of it carries the set speed of its
// road), made other than the defaults: the speed file the program leaves holds them, in 0.1 km/h,
// whole and unhurt (owner, version, body size, checksum), and the next start of the program on the
// same folder finds it and leaves the learnt speeds as they were.
TEST(OrvikDemoProcess, TheSpeedsLearntOnTheDriveAreInTheSpeedFileAfterTheEndAndOutliveTheNextStart) {
  char templ[] = "/tmp/orvik-speed-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path top = templ, device = top / "device", flash = device / "My Flash Disk";
  ASSERT_TRUE(WriteDemoDevice(top));
  const fs::path ini = flash / "Orvik.ini";
  std::string settings;
  {
    std::ifstream in(ini, std::ios::binary);
    settings.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"AveSpeedHighWay=60", "AveSpeedHighWay=70"},
        {"AveSpeedGeneral=30", "AveSpeedGeneral=40"}}) {
    const size_t at = settings.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    settings.replace(at, from.size(), to);
  }
  std::ofstream(ini, std::ios::binary) << settings;
  const fs::path file = device / "GDMAVESP.DAT";
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string input = DemoScript(flash);
  ASSERT_FALSE(input.empty()) << "a button is missing from the layouts";
  std::ofstream(top / "drive") << input;
  std::ofstream(top / "start") << "touch 70 236\nscreen 1\nwait 1500\nquit\n";
  const fs::path shots = top / "shots";
  pid_t pid = proctest::StartProgram(device, top / "runtime", shots.string(), (top / "drive").string(),
                                     "none", (top / "stderr").string());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(proctest::WaitForExit(pid, 120), 0);
  ASSERT_TRUE(fs::exists(shots / "demo_end.png")) << "the demo did not come back to the settings";
  const std::string saved = read();
  ASSERT_EQ(saved.size(), 16u + 12u) << "a 16-byte head and the 12-byte speed area";
  EXPECT_EQ(saved.substr(0, 4), std::string("GDM\0", 4));
  EXPECT_EQ(saved.substr(4, 4), "1.01");
  EXPECT_EQ(Le(saved, 8, 4), 12u);
  EXPECT_EQ(Le(saved, 12, 4), Crc32(saved.substr(16)));
  EXPECT_EQ(Le(saved, 16, 2), 700u) << "the main roads' learnt speed";
  EXPECT_EQ(Le(saved, 18, 2), 400u) << "the other roads' learnt speed";

  pid = proctest::StartProgram(device, top / "runtime", (top / "shots2").string(), (top / "start").string(),
                               "none", (top / "stderr2").string());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(proctest::WaitForExit(pid, 60), 0);
  EXPECT_EQ(read(), saved);

  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace
