// The built program as a process on a device folder made from the sample's sources: headless,
// through its test switches (an input script, screenshots), and two instances on one device root.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;
using proctest::Png;
using proctest::Rgb;

using proctest::Read;

class OrvikProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/orvik-process-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    top_ = templ;
    device_ = top_ / "device";
    // Named mutexes are shared by every process of the user: a runtime folder of the test's own.
    fs::create_directories(top_ / "runtime");
    fs::permissions(top_ / "runtime", fs::perms::owner_all);
    ASSERT_TRUE(proctest::WriteProgramDevice(device_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }

  // Starts orvik on the device folder with the test switches given (empty: not set).
  pid_t Start(const std::string& shots, const std::string& input, const std::string& gps = "none") {
    return proctest::StartProgram(device_, top_ / "runtime", shots, input, gps);
  }
  // The exit status, or -1 when the process has not ended within the time (it is then killed).
  static int Wait(pid_t pid, int seconds) { return proctest::WaitForExit(pid, seconds); }
  static bool WaitFor(const fs::path& file, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(file)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  static void Artefact(const fs::path& png, const std::string& name) { proctest::CopyArtefact(png, name + ".png"); }
  std::string Coordinates() const { return Read(device_ / "My Flash Disk" / "Coordinates.ini"); }
  std::string TelvixLog() const { return Read(device_ / "Telvix.log"); }

  fs::path top_, device_;
};

// A node of the sample's road network to start a drive from.
const char* const kSampleStartNode = "n1";

const std::string kCoordinates = "[Ini]\r\nIniLineCount=5\r\n[Map]\r\nLastLongitude=128733944\r\nLastLatitude=32832000\r\n";

TEST_F(OrvikProcessTest, OpeningCautionAgreeMapAndQuit) {
  const fs::path shots = top_ / "shots", script = top_ / "input.txt";
  fs::create_directories(shots);
  // The saved position in another spelling: the exit path must write it anew.
  std::ofstream(device_ / "My Flash Disk" / "Coordinates.ini", std::ios::binary)
      << "[Ini]\r\nIniLineCount=5\r\n[Map]\r\nLastLongitude=0128733944\r\nLastLatitude=032832000\r\n";
  std::ofstream(script) << "# through the caution screen to the map\nwait 1500\ntouch 70 236\nwait 1500\nshot map\nquit\n";
  const pid_t pid = Start(shots.string(), script.string());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Wait(pid, 60), 0);

  for (const char* name : {"001_screen3", "002_screen4", "003_screen1", "004_exit", "map"})
    EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
  Artefact(shots / "001_screen3.png", "orvik_1_opening");
  Artefact(shots / "002_screen4.png", "orvik_2_caution");
  Artefact(shots / "003_screen1.png", "orvik_3_map");

  // The caution screen (Caution.rsu): the text box at 20,16 440x184 on EditBGColor 0xF0F0E0 (a
  // COLORREF: red E0), the buttons' faces at 60,212 and 270,212 (150x48), the frame around the box.
  const Png caution(shots / "002_screen4.png");
  ASSERT_EQ(caution.width, 480);
  ASSERT_EQ(caution.height, 272);
  EXPECT_TRUE(caution.Near(440, 190, {0xE0, 0xF0, 0xF0})) << std::hex << caution.At(440, 190);
  EXPECT_TRUE(caution.Near(70, 236, {0x2E, 0x7D, 0x32})) << std::hex << caution.At(70, 236);
  EXPECT_TRUE(caution.Near(280, 236, {0x8E, 0x24, 0x24})) << std::hex << caution.At(280, 236);
  EXPECT_TRUE(caution.Near(16, 100, {0xF5, 0xC4, 0x00})) << std::hex << caution.At(16, 100);

  // The sample map, in the normal palette's road colours (entries 10 and 12: E43300 and EB9400).
  const Png map(shots / "003_screen1.png");
  EXPECT_GT(map.Count({0xE4, 0x33, 0x00}), 200);
  EXPECT_GT(map.Count({0xEB, 0x94, 0x00}), 200);
  EXPECT_EQ(map.pixels, Png(shots / "map.png").pixels) << "the map stays until the end";

  EXPECT_EQ(Coordinates(), kCoordinates);
  const std::string log = TelvixLog();
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(log.substr(log.size() - 14), "SendOrvikExit\n") << log;
}

TEST_F(OrvikProcessTest, ASecondInstanceEndsAtOnceAndSigtermEndsTheFirst) {
  const fs::path first = top_ / "first", second = top_ / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  const pid_t running = Start(first.string(), "");
  ASSERT_GT(running, 0);
  ASSERT_TRUE(WaitFor(first / "002_screen4.png", 30)) << "the first instance reaches the caution screen";

  const pid_t again = Start(second.string(), "");
  ASSERT_GT(again, 0);
  EXPECT_EQ(Wait(again, 30), 0);
  EXPECT_TRUE(fs::is_empty(second)) << "the second instance opened no window";
  EXPECT_EQ(TelvixLog().find("SendOrvikExit"), std::string::npos) << "nothing ended yet";

  ASSERT_EQ(kill(running, SIGTERM), 0);
  EXPECT_EQ(Wait(running, 30), 0) << "SIGTERM ends the program through its own exit path";
  EXPECT_TRUE(fs::exists(first / "003_exit.png"));
  EXPECT_EQ(Coordinates(), kCoordinates);
  const std::string log = TelvixLog();
  EXPECT_EQ(log.find("SendOrvikExit"), log.rfind("SendOrvikExit")) << "told once: " << log;
  EXPECT_NE(log.find("SendOrvikExit"), std::string::npos);
}

TEST_F(OrvikProcessTest, ADriveReplayedThroughTheWholeStartAndEndWithTheLogOn) {
  // A drive along the sample's roads from the writer, replayed fast and from the start again.
  const fs::path drive = top_ / "drive.nmea";
  const std::string write = "'" + std::string(ORVIK_BIN_DIR) + "/nmea-drive' --map '" + ORVIK_SOURCE_DIR +
                            "/assets/map/sample.map' --walk " + kSampleStartNode + ":12 '" + drive.string() + "'";
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  const fs::path ini = device_ / "My Flash Disk" / "Orvik.ini";
  std::string settings = Read(ini);
  const size_t off = settings.find("LogOut=0");
  ASSERT_NE(off, std::string::npos);
  settings[off + 7] = '1';
  std::ofstream(ini, std::ios::binary) << settings;
  const fs::path script = top_ / "input.txt";
  std::ofstream(script) << "wait 1500\ntouch 70 236\nwait 2500\nquit\n";
  const pid_t pid = Start("", script.string(), "replay:" + drive.string() + ":20:loop");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Wait(pid, 60), 0);

  const std::string telvix = TelvixLog();
  const size_t start = telvix.find("SendOrvikStart"), exitTv = telvix.rfind("ExitTVBrowser"),
               exit = telvix.rfind("SendOrvikExit");
  ASSERT_NE(start, std::string::npos) << telvix;
  ASSERT_NE(exitTv, std::string::npos) << telvix;
  ASSERT_NE(exit, std::string::npos) << telvix;
  EXPECT_LT(start, exitTv);
  EXPECT_LT(exitTv, exit) << telvix;
  const std::string log = Read(device_ / "My Flash Disk" / "Orvik.log");
  EXPECT_NE(log.find("map screen started (480 x 272)"), std::string::npos) << log;
  EXPECT_NE(log.find("map screen ends"), std::string::npos) << log;
}

// The replay speed of the moving-map run. Posted messages go before input, as on the device: a build
// under the sanitizers, whose every frame takes longer than a fix at 20 times real speed leaves, would
// never get to the touches, so it replays slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMovingMapSpeed = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kMovingMapSpeed = 4;
#else
constexpr int kMovingMapSpeed = 20;
#endif
#else
constexpr int kMovingMapSpeed = 20;
#endif

// Pixels of a rectangle {left, top, right, bottom} that differ between two shots.
int Differing(const Png& a, const Png& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += a.At(x, y) != b.At(x, y);
  return n;
}
int CountIn(const Png& p, Rgb c, int left, int top, int right, int bottom) { return p.CountIn(c, left, top, right, bottom); }

TEST_F(OrvikProcessTest, TheMovingMapFollowsTheDriveItsButtonsAndTheMainMenu) {
  const fs::path drive = top_ / "drive.nmea", shots = top_ / "shots", script = top_ / "input.txt";
  fs::create_directories(shots);
  const std::string bin = ORVIK_BIN_DIR, flash = (device_ / "My Flash Disk").string();
  const std::string write = "'" + bin + "/nmea-drive' --map '" + ORVIK_SOURCE_DIR + "/assets/map/sample.map' --walk n1000:200 '" +
                            drive.string() + "' && '" + bin + "/prmwrite' '" + ORVIK_SOURCE_DIR +
                            "/assets/map/sample.map' '" + flash + "/ROAD' >/dev/null";
  ASSERT_EQ(std::system(write.c_str()), 0) << write;
  // Map.rsu: zoom out (432,56 44x44), zoom in (432,8), menu (404,232 72x36), current position
  // (328,232), TV (432,184 44x40). MainMenu.rsu: twelve 108x64 buttons from (12,44), 116 x 76 apart.
  std::ofstream(script) << "wait 1500\ntouch 70 236\nwait 2500\nshot drive1\nwait 1500\nshot drive2\n"
                           "touch 454 30\nwait 800\nshot zoomin\n"
                           "touch 454 78\nwait 400\ntouch 454 78\nwait 800\nshot zoomout\n"
                           "down 150 100\nwait 500\nshot held\nup 150 100\nwait 300\nshot scroll\n"
                           "touch 364 250\nwait 800\nshot here\n"
                           "touch 440 250\nwait 4000\nshot menu\n"
                           "touch 414 152\nwait 4000\nshot back\nquit\n";
  const pid_t pid = Start(shots.string(), script.string(),
                          "replay:" + drive.string() + ":" + std::to_string(kMovingMapSpeed) + ":loop");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Wait(pid, 90), 0);
  std::map<std::string, Png> shot;
  for (const char* name : {"drive1", "drive2", "zoomin", "zoomout", "held", "scroll", "here", "menu", "back"}) {
    shot.emplace(name, Png(shots / (std::string(name) + ".png")));
    ASSERT_EQ(shot.at(name).width, 480) << name;
    Artefact(shots / (std::string(name) + ".png"), std::string("moving_map_") + name);
  }
  const Rgb button{0x2B, 0x5D, 0x8A}, car{0xE0, 0x30, 0x30}, centre{0x00, 0xB8, 0xD4};
  EXPECT_GT(Differing(shot.at("drive1"), shot.at("drive2"), 0, 0, 480, 272), 2000) << "the map follows the car";
  // The buttons at their rectangles on every map picture; the current-position button only scrolled.
  for (const char* name : {"drive1", "drive2", "zoomin", "zoomout", "scroll", "here", "back"}) {
    const Png& p = shot.at(name);
    EXPECT_GT(CountIn(p, button, 436, 12, 472, 48), 200) << name << " zoom in";
    EXPECT_GT(CountIn(p, button, 436, 60, 472, 96), 200) << name << " zoom out";
    EXPECT_GT(CountIn(p, button, 436, 188, 472, 220), 200) << name << " TV";
    EXPECT_GT(CountIn(p, button, 406, 234, 474, 266), 200) << name << " menu";
    EXPECT_EQ(CountIn(p, button, 330, 234, 398, 266) > 200, std::string(name) == "scroll") << name << " current position";
    EXPECT_EQ(CountIn(p, centre, 228, 124, 252, 148) > 20, std::string(name) == "scroll") << name << " centre mark";
  }
  // Heading-up following the car: the car mark low on the screen, centred across.
  for (const char* name : {"drive1", "drive2", "here"})
    EXPECT_GT(CountIn(shot.at(name), car, 224, 150, 256, 200), 30) << name << " car mark";
  // The scale label's area changes with the zoom.
  EXPECT_GT(Differing(shot.at("drive2"), shot.at("zoomin"), 64, 196, 224, 232), 20);
  EXPECT_GT(Differing(shot.at("zoomin"), shot.at("zoomout"), 64, 196, 224, 232), 20);
  // The drag mark while the press is held.
  EXPECT_GT(Differing(shot.at("held"), shot.at("scroll"), 216, 112, 264, 160), 20);
  // The main menu: its background and buttons, the route button absent (no route, no setting).
  const Png& menu = shot.at("menu");
  EXPECT_TRUE(menu.Near(4, 40, {0x14, 0x20, 0x2C})) << std::hex << menu.At(4, 40);
  EXPECT_TRUE(menu.Near(22, 60, {0x15, 0x65, 0xC0})) << std::hex << menu.At(22, 60);
  EXPECT_TRUE(menu.Near(370, 136, {0x15, 0x65, 0xC0})) << "the map button";
  EXPECT_TRUE(menu.Near(22, 212, {0x14, 0x20, 0x2C})) << "no route button";
  EXPECT_EQ(CountIn(menu, button, 436, 12, 472, 48), 0) << "the map is under the menu";
}

}  // namespace
