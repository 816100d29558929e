// The built program as a process on the sample's device folder: from the map through the main menu
// into the settings pages, the GPS page and back, each screen saved by the program itself and
// checked at its layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

// The colour of a pixel of a PNG as 0x00RRGGBB; -1 when it cannot be read.
long PixelOf(const fs::path& png, int x, int y) {
  const proctest::Png picture(png);
  return picture.Inside(x, y) ? static_cast<long>(picture.At(x, y)) : -1;
}
bool Near(long colour, long expected) {
  return colour >= 0 && proctest::Near(static_cast<uint32_t>(colour), proctest::RgbOf(static_cast<uint32_t>(expected)));
}

// A device folder of the sample (settings, layouts, images, drawing tiles; with route data also the
// matching roads and the map data set the route search reads) under a fresh folder.
fs::path MakeDevice(bool routeData) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/orvik-settings-XXXXXX";
  if (!mkdtemp(templ.data())) return {};
  const fs::path top = templ;
  fs::create_directories(top / "shots");
  fs::create_directories(top / "runtime");
  fs::permissions(top / "runtime", fs::perms::owner_all);
  if (!proctest::WriteProgramDevice(top / "device", routeData)) return {};
  return top;
}

// Runs the program on top's device with the input script; its exit status, -1 when it had to be
// killed after the time.
int RunProgram(const fs::path& top, const std::string& input, int seconds) {
  const fs::path script = top / "input.txt";
  std::ofstream(script) << input;
  const pid_t pid = proctest::StartProgram(top / "device", top / "runtime", (top / "shots").string(), script.string());
  return pid < 0 ? -1 : proctest::WaitForExit(pid, seconds);
}

void Artefacts(const fs::path& shots, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(shots, ec))
    proctest::CopyArtefact(entry.path(), prefix + entry.path().filename().string());
}

// Caution agreed, the map's menu button, the menu's display settings.
const char kToDisplaySettings[] = "wait 1500\ntouch 70 236\nwait 2000\ntouch 440 250\nwait 2000\ntouch 182 228\nwait 1500\n";

TEST(SettingsProcessTest, FromTheMenuThroughTheSettingsPagesAndBack) {
  const fs::path top = MakeDevice(false), shots = top / "shots";
  ASSERT_FALSE(top.empty());
  // Next page; GPS page; back; previous page; the map.
  EXPECT_EQ(RunProgram(top,
                       std::string(kToDisplaySettings) +
                           "shot display\ntouch 145 244\nwait 1500\nshot application\n"
                           "touch 422 64\nwait 1500\nshot gps\ntouch 333 244\nwait 1500\nshot application_again\n"
                           "touch 51 244\nwait 1500\nshot display_again\ntouch 427 244\nwait 2000\nshot map\nquit\n",
                       90),
            0);
  Artefacts(shots, "settings_process_");
  for (const char* name : {"display", "application", "gps", "application_again", "display_again", "map"})
    ASSERT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
  // Each page at its layout: the title bar, the lists' white boxes, a button's face.
  const long title = 0x1f3347, button = 0x1565c0, list = 0xFFFFFF, idle = 0x37474f;
  for (const char* name : {"display", "display_again"}) {
    const fs::path png = shots / (std::string(name) + ".png");
    EXPECT_TRUE(Near(PixelOf(png, 10, 10), title)) << name;
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(Near(PixelOf(png, 300, 52 + row * 42), list)) << name << row;
    EXPECT_TRUE(Near(PixelOf(png, 380, 50), button)) << name << " end button";
  }
  for (const char* name : {"application", "application_again"}) {
    const fs::path png = shots / (std::string(name) + ".png");
    EXPECT_TRUE(Near(PixelOf(png, 10, 10), title)) << name;
    EXPECT_TRUE(Near(PixelOf(png, 300, 52), list)) << name;
    EXPECT_FALSE(Near(PixelOf(png, 300, 94), list)) << name << ": one list only";
    EXPECT_TRUE(Near(PixelOf(png, 380, 98), button)) << name << " demo button";
  }
  const fs::path gps = shots / "gps.png";
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(Near(PixelOf(gps, 24 + k * 36 + 6, 190 + 6), idle)) << "satellite " << k;
  EXPECT_FALSE(Near(PixelOf(shots / "map.png", 10, 10), title)) << "the map again";
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace

namespace {

// The pixels of the box near colour c.
int CountNear(const fs::path& png, long c, int left, int top, int right, int bottom) {
  return proctest::Png(png).CountIn(proctest::RgbOf(static_cast<uint32_t>(c)), left, top, right, bottom);
}

// The bound on a demo run: the sanitizers' program drives several times slower. The test waits for
// the demo's end itself, not for this.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kDemoRunSeconds = 600;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr int kDemoRunSeconds = 600;
#else
constexpr int kDemoRunSeconds = 300;
#endif
#else
constexpr int kDemoRunSeconds = 300;
#endif

// How many of the program's own screen saves ("NNN_screenID.png") in shots are of that screen.
int SavesOf(const fs::path& shots, int screen) {
  const std::string suffix = "_screen" + std::to_string(screen) + ".png";
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(shots, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) ++count;
  }
  return count;
}

// Runs the program on top's device with its input script fed through a pipe: first at once, then
// rest as soon as the program has saved screen `screen` for the `saves`th time (the event the
// script waits for), or at the time's end. The exit status, -1 when it had to be killed.
int RunProgramUntilScreen(const fs::path& top, const std::string& first, int screen, int saves, const std::string& rest,
                          int seconds) {
  const fs::path script = top / "input.txt", shots = top / "shots";
  if (mkfifo(script.c_str(), 0600) != 0) return -1;
  signal(SIGPIPE, SIG_IGN);  // a program that ended early closes its end of the pipe
  const pid_t pid = proctest::StartProgram(top / "device", top / "runtime", shots.string(), script.string());
  if (pid < 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  bool ended = false;
  auto running = [&] {
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return !ended && std::chrono::steady_clock::now() < until;
  };
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  // The program opens the script once its first screen is up.
  int fd = -1;
  while (running() && (fd = open(script.c_str(), O_WRONLY | O_NONBLOCK)) < 0) pause();
  if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) ADD_FAILURE() << "script";
    while (running() && SavesOf(shots, screen) < saves) pause();
    EXPECT_GE(SavesOf(shots, screen), saves) << "screen " << screen << " came back";
    if (write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) ADD_FAILURE() << "script";
    close(fd);
  }
  if (ended) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const long left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now()).count();
  return proctest::WaitForExit(pid, static_cast<int>(std::max(left, 10L)));
}

// Shots while the demo drives, 1.5 s apart. The route search before the drive takes from under a
// second to several on a loaded machine under the sanitizers, and the drive keeps its own pace, so
// no single moment is surely inside the drive everywhere: the shots span it, and two of them at
// least must show the drive.
constexpr int kDemoShots = 6;

std::string DemoShots() {
  std::string script;
  for (int k = 1; k <= kDemoShots; ++k) script += "wait " + std::string(k == 1 ? "2500" : "1500") + "\nshot demo" + std::to_string(k) + "\n";
  return script;
}

TEST(SettingsProcessTest, TheDemoFromTheApplicationSettingsDrivesTheSampleRouteAndComesBack) {
  const fs::path top = MakeDevice(true), shots = top / "shots";
  ASSERT_FALSE(top.empty());
  // The application page is saved once when it opens and once more when the demo's end brings it back.
  EXPECT_EQ(RunProgramUntilScreen(top,
                                  std::string(kToDisplaySettings) +
                                      "touch 145 244\nwait 1500\nshot application\ntouch 422 112\n" + DemoShots(),
                                  29, 2, "shot after\nquit\n", kDemoRunSeconds),
            0);
  Artefacts(shots, "settings_demo_");
  for (const std::string& name : {std::string("application"), std::string("after")})
    ASSERT_TRUE(fs::exists(shots / (name + ".png"))) << name;
  const long title = 0x1f3347, list = 0xFFFFFF;
  // During the demo: the map, with the route line (either of its colours) by the car at the centre.
  const long normalLine = 0x80FF00, tollLine = 0x00FFFF, demoPath = 0x00AFAF;
  int driving = 0;
  for (int k = 1; k <= kDemoShots; ++k) {
    const fs::path png = shots / ("demo" + std::to_string(k) + ".png");
    ASSERT_TRUE(fs::exists(png)) << png;
    if (Near(PixelOf(png, 10, 10), title)) continue;  // a page: before the drive or after its end
    const int line = CountNear(png, normalLine, 160, 80, 320, 220) + CountNear(png, tollLine, 160, 80, 320, 220) +
                     CountNear(png, demoPath, 160, 80, 320, 220);
    if (line > 10) ++driving;
  }
  EXPECT_GE(driving, 2) << "shots of the map with the route line by the car during the demo";
  // The demo's end comes back to the application settings.
  const fs::path after = shots / "after.png";
  EXPECT_TRUE(Near(PixelOf(after, 10, 10), title));
  EXPECT_TRUE(Near(PixelOf(after, 300, 52), list));
  EXPECT_FALSE(Near(PixelOf(after, 300, 94), list)) << "one list: the application page";
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace
