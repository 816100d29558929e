// The built program headless on the sample, driven as a user would: through the caution screen, the
// main menu and the display settings to the application settings, whose demo button guides the car
// along the sample's demo route to its end. The sound log the program writes is read back: the
// guidance start is heard first, the arrival last, and the program comes back to the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

using proctest::CentreOf;
using proctest::Played;
using proctest::ReadSoundLog;

TEST(OrvikDemoProcess, TheDemoDriveIsGuidedFromItsStartSoundToItsArrivalAndBackToTheSettings) {
  char templ[] = "/tmp/orvik-demo-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path top = templ, device = top / "device", flash = device / "My Flash Disk";
  fs::create_directories(top / "runtime");
  fs::permissions(top / "runtime", fs::perms::owner_all);
  ASSERT_TRUE(proctest::WriteGuidedDevice(device));

  const std::string menuItem = CentreOf(flash / "MainMenu.rsu", 1510), dispToApp = CentreOf(flash / "NaviSet.rsu", 1304),
                    demo = CentreOf(flash / "NaviSet.rsu", 1402);
  ASSERT_FALSE(menuItem.empty() || dispToApp.empty() || demo.empty()) << "a button is missing from the layouts";
  // Each step waits for the screen it leads to; the demo's end brings the settings back.
  const fs::path script = top / "script", shots = top / "shots", sounds = top / "sound.log";
  std::ofstream(script) << "touch 70 236\nscreen 1\ntouch 440 250\nscreen 5\ntouch " << menuItem << "\nscreen 28\ntouch "
                        << dispToApp << "\nscreen 29\ntouch " << demo
                        << "\nscreen 1 20\nwait 2500\nshot demo_guiding\nscreen 29 60\nshot demo_end\nquit\n";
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

}  // namespace
