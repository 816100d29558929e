// The built program as a process on the sample's device folder: from the map through the main menu
// into the settings pages, the GPS page and back, each screen saved by the program itself and
// checked at its layout.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(SettingsProcessTest, FromTheMenuThroughTheSettingsPagesAndBack) {
  char templ[] = "/tmp/orvik-settings-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path top = templ, device = top / "device", shots = top / "shots", script = top / "input.txt";
  fs::create_directories(shots);
  fs::create_directories(top / "runtime");
  fs::permissions(top / "runtime", fs::perms::owner_all);
  const std::string bin = ORVIK_BIN_DIR, source = ORVIK_SOURCE_DIR, flash = (device / "My Flash Disk").string();
  const std::string make = "'" + source + "/scripts/lib/write-settings' '" + device.string() + "' '" + bin +
                           "/..' && '" + bin + "/tilewrite' palette '" + source + "/assets/vistrel/normal.txt' '" +
                           flash + "/NORMAL.plx' && mkdir -p '" + flash + "/MAP' && '" + bin + "/pmm_tiles' '" +
                           source + "/assets/map/sample.map' '" + flash + "/MAP' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  // Caution agreed, menu, display settings; next page; GPS page; back; previous page; the map.
  std::ofstream(script) << "wait 1500\ntouch 70 236\nwait 2000\ntouch 440 250\nwait 2000\n"
                           "touch 182 228\nwait 1500\nshot display\n"
                           "touch 145 244\nwait 1500\nshot application\n"
                           "touch 422 64\nwait 1500\nshot gps\n"
                           "touch 333 244\nwait 1500\nshot application_again\n"
                           "touch 51 244\nwait 1500\nshot display_again\n"
                           "touch 427 244\nwait 2000\nshot map\nquit\n";

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORVIK_", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0)
      env.push_back(v);
  }
  for (const std::string& v : {"ORVIK_DEVICE_ROOT=" + device.string(), std::string("ORVIK_DISPLAY=headless"),
                               "XDG_RUNTIME_DIR=" + (top / "runtime").string(), "ORVIK_SCREENSHOT_DIR=" + shots.string(),
                               "ORVIK_INPUT=" + script.string(), std::string("ORVIK_GPS=none")})
    env.push_back(v);
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = bin + "/orvik";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const fs::path artefacts = fs::path(bin) / ".." / "artefacts";
  std::error_code ec;
  fs::create_directories(artefacts, ec);
  for (const char* name : {"display", "application", "gps", "application_again", "display_again", "map"}) {
    ASSERT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
    fs::copy_file(shots / (std::string(name) + ".png"), artefacts / ("settings_process_" + std::string(name) + ".png"),
                  fs::copy_options::overwrite_existing, ec);
  }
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
  fs::remove_all(top, ec);
}

}  // namespace
