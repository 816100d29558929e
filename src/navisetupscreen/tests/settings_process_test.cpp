// The built program as a process on the sample's device folder: from the map through the main menu
// into the settings pages, the GPS page and back, each screen saved by the program itself and
// checked at its layout.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The colour of a pixel of a PNG as 0x00RRGGBB; -1 when it cannot be read.
long PixelOf(const fs::path& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long colour = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
      y < cairo_image_surface_get_height(s)) {
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    colour = static_cast<long>(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return colour;
}
bool Near(long colour, long expected) {
  if (colour < 0) return false;
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 8)
      return false;
  return true;
}

// A device folder of the sample (settings, layouts, images, drawing tiles; with route data also the
// matching roads and the map data set the route search reads) under a fresh folder.
fs::path MakeDevice(bool routeData) {
  char templ[] = "/tmp/orvik-settings-XXXXXX";
  if (!mkdtemp(templ)) return {};
  const fs::path top = templ, device = top / "device";
  fs::create_directories(top / "shots");
  fs::create_directories(top / "runtime");
  fs::permissions(top / "runtime", fs::perms::owner_all);
  const std::string bin = ORVIK_BIN_DIR, source = ORVIK_SOURCE_DIR, flash = (device / "My Flash Disk").string();
  std::string make = "'" + source + "/scripts/lib/write-settings' '" + device.string() + "' '" + bin + "/..' && '" +
                     bin + "/tilewrite' palette '" + source + "/assets/vistrel/normal.txt' '" + flash +
                     "/NORMAL.plx' && mkdir -p '" + flash + "/MAP' && '" + bin + "/pmm_tiles' '" + source +
                     "/assets/map/sample.map' '" + flash + "/MAP' >/dev/null";
  if (routeData)
    make += " && '" + bin + "/prmwrite' '" + source + "/assets/map/sample.map' '" + flash + "/ROAD' >/dev/null && '" +
            bin + "/kwiwrite' --device '" + source + "/assets/map/sample.map' '" + device.string() + "' >/dev/null";
  if (std::system(make.c_str()) != 0) return {};
  return top;
}

// Runs the program on top's device with the input script; its exit status, -1 when it had to be
// killed after the time.
int RunProgram(const fs::path& top, const std::string& input, int seconds) {
  const fs::path script = top / "input.txt";
  std::ofstream(script) << input;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORVIK_", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0)
      env.push_back(v);
  }
  for (const std::string& v :
       {"ORVIK_DEVICE_ROOT=" + (top / "device").string(), std::string("ORVIK_DISPLAY=headless"),
        "XDG_RUNTIME_DIR=" + (top / "runtime").string(), "ORVIK_SCREENSHOT_DIR=" + (top / "shots").string(),
        "ORVIK_INPUT=" + script.string(), std::string("ORVIK_GPS=none")})
    env.push_back(v);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = std::string(ORVIK_BIN_DIR) + "/orvik";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Artefacts(const fs::path& shots, const std::string& prefix) {
  const fs::path artefacts = fs::path(ORVIK_BIN_DIR) / ".." / "artefacts";
  std::error_code ec;
  fs::create_directories(artefacts, ec);
  for (const auto& entry : fs::directory_iterator(shots, ec))
    fs::copy_file(entry.path(), artefacts / (prefix + entry.path().filename().string()),
                  fs::copy_options::overwrite_existing, ec);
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

// Pixels near c in the rectangle.
// The pixels of the box near colour c; the PNG is read once, not once per pixel.
int CountNear(const fs::path& png, long c, int left, int top, int right, int bottom) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  int n = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = std::max(left, 0); x < std::min(right, width); ++x)
        n += Near(static_cast<long>(row[x] & 0xFFFFFF), c);
    }
  }
  cairo_surface_destroy(s);
  return n;
}

// The demo drive's whole length in the program's time; the sanitizers' program runs it several times
// slower, so the script waits longer for its end there.
#if defined(__SANITIZE_THREAD__)
constexpr int kDemoEndWaitMs = 240000, kDemoRunSeconds = 600;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kDemoEndWaitMs = 120000, kDemoRunSeconds = 600;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDemoEndWaitMs = 240000, kDemoRunSeconds = 600;
#elif __has_feature(address_sanitizer)
constexpr int kDemoEndWaitMs = 120000, kDemoRunSeconds = 600;
#else
constexpr int kDemoEndWaitMs = 15000, kDemoRunSeconds = 300;
#endif
#else
constexpr int kDemoEndWaitMs = 15000, kDemoRunSeconds = 300;
#endif

TEST(SettingsProcessTest, TheDemoFromTheApplicationSettingsDrivesTheSampleRouteAndComesBack) {
  const fs::path top = MakeDevice(true), shots = top / "shots";
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(RunProgram(top,
                       std::string(kToDisplaySettings) +
                           "touch 145 244\nwait 1500\nshot application\ntouch 422 112\nwait 2500\nshot demo1\n"
                           "wait 1500\nshot demo2\nwait " + std::to_string(kDemoEndWaitMs) +
                           "\nshot after\nquit\n",
                       kDemoRunSeconds),
            0);
  Artefacts(shots, "settings_demo_");
  for (const char* name : {"application", "demo1", "demo2", "after"})
    ASSERT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
  const long title = 0x1f3347, list = 0xFFFFFF;
  // During the demo: the map, with the route line (either of its colours) by the car at the centre.
  const long normalLine = 0x80FF00, tollLine = 0x00FFFF, demoPath = 0x00AFAF;
  for (const char* name : {"demo1", "demo2"}) {
    const fs::path png = shots / (std::string(name) + ".png");
    EXPECT_FALSE(Near(PixelOf(png, 10, 10), title)) << name << ": the map, not a page";
    const int line = CountNear(png, normalLine, 160, 80, 320, 220) + CountNear(png, tollLine, 160, 80, 320, 220) +
                     CountNear(png, demoPath, 160, 80, 320, 220);
    EXPECT_GT(line, 10) << name << ": the route line by the car";
  }
  // The demo's end comes back to the application settings.
  const fs::path after = shots / "after.png";
  EXPECT_TRUE(Near(PixelOf(after, 10, 10), title));
  EXPECT_TRUE(Near(PixelOf(after, 300, 52), list));
  EXPECT_FALSE(Near(PixelOf(after, 300, 94), list)) << "one list: the application page";
  std::error_code ec;
  fs::remove_all(top, ec);
}

}  // namespace
