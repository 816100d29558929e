// The built program headless on the sample, driven as a user would: through the caution screen, the
// main menu and the display settings to the application settings, whose demo button guides the car
// along the sample's demo route to its end. The sound log the program writes is read back: the
// guidance start is heard first, the arrival last, and the program comes back to the settings. The
// speed file the guided drive leaves is read back by hand, and again after the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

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

TEST(OrvikDemoProcess, TheDemoDriveIsGuidedFromItsStartSoundToItsArrivalAndBackToTheSettings) {
  char templ[] = "/tmp/orvik-demo-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path top = templ, device = top / "device", flash = device / "My Flash Disk";
  ASSERT_TRUE(WriteDemoDevice(top));
  const std::string input = DemoScript(flash);
  ASSERT_FALSE(input.empty()) << "a button is missing from the layouts";
  const fs::path script = top / "script", shots = top / "shots", sounds = top / "sound.log";
  std::ofstream(script) << input;
  const pid_t pid = proctest::StartProgram(device, top / "runtime", shots.string(), script.string(), "none",
                                           (top / "stderr").string(), {"ORVIK_SOUND_LOG=" + sounds.string()});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(proctest::WaitForExit(pid, 120), 0);
  ASSERT_TRUE(fs::exists(shots / "demo_end.png")) << "the demo did not come back to the settings";
  proctest::CopyArtefact(shots / "demo_guiding.png", "process_demo_guiding.png");
  proctest::CopyArtefact(shots / "demo_end.png", "process_demo_end.png");

  const std::vector<Played> played = ReadSoundLog(sounds);
  size_t start = played.size(), arrival = played.size();
  for (size_t i = 0; i < played.size(); ++i) {
    if (played[i].file == "018" && start == played.size()) start = i;
    if (played[i].file == "020") arrival = i;
  }
  ASSERT_LT(start, played.size()) << "no guidance start sound";
  ASSERT_LT(arrival, played.size()) << "no arrival sound";
  EXPECT_LT(start, arrival);
  EXPECT_EQ(arrival + 1, played.size()) << "a sound after the arrival";
  // Each announcement begins with the chime (030), then its sentence.
  ASSERT_GE(start, 1u);
  EXPECT_EQ(played[start - 1].file, "030");
  EXPECT_EQ(played[arrival - 1].file, "030");
  for (size_t i = 1; i < played.size(); ++i) EXPECT_LE(played[i - 1].tick, played[i].tick);
  // The drive takes its time: the arrival comes a while after the start, not at once.
  EXPECT_GT(played[arrival].tick - played[start].tick, 2000);

  std::error_code ec;
  fs::remove_all(top, ec);
}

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
