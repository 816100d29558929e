// What the tests that run the built program as a process share: the sample's device folder for it,
// starting it headless with its test switches in an environment of its own, waiting for its end
// (killing it after a time), and reading the screenshots it saves.
#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvikmap/tests/support/sample_device.h"
#include "wincompat/testing/wav.h"

extern char** environ;

namespace proctest {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// Whether the pixel (0x00RRGGBB) is c within the 16-bit screen's rounding.
inline bool Near(uint32_t pixel, Rgb c) {
  return std::abs(static_cast<int>((pixel >> 16) & 0xFF) - c.r) <= 8 &&
         std::abs(static_cast<int>((pixel >> 8) & 0xFF) - c.g) <= 8 &&
         std::abs(static_cast<int>(pixel & 0xFF) - c.b) <= 8;
}
inline Rgb RgbOf(uint32_t colour) {
  return Rgb{static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
             static_cast<int>(colour & 0xFF)};
}

// The pixels of a PNG as 0x00RRGGBB, row by row; empty when it cannot be read.
struct Png {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  explicit Png(const fs::path& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
      width = cairo_image_surface_get_width(s);
      height = cairo_image_surface_get_height(s);
      const unsigned char* data = cairo_image_surface_get_data(s);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          pixels.push_back(
              reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
  }
  uint32_t At(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  bool Near(int x, int y, Rgb c) const { return proctest::Near(At(x, y), c); }
  // The pixels near c in the rectangle {left, top, right, bottom}, cut to the picture.
  int CountIn(Rgb c, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width); ++x) n += Near(x, y, c);
    return n;
  }
  int Count(Rgb c) const { return CountIn(c, 0, 0, width, height); }
};

// The sample's device folder as the program reads it: settings, layouts, interface images, the day
// palette and the drawing tiles; with route data also the matching roads and the map data set that
// the route search reads. true when everything was written.
inline bool WriteProgramDevice(const fs::path& device, bool routeData = false) {
  if (!maptest::WriteSampleDevice(device.string(), true)) return false;
  if (!routeData) return true;
  const std::string bin = ORVIK_BIN_DIR, source = ORVIK_SOURCE_DIR,
                    flash = (device / "My Flash Disk").string();
  const std::string make = "'" + bin + "/prmwrite' '" + source + "/assets/map/sample.map' '" + flash +
                           "/ROAD' >/dev/null && '" + bin + "/kwiwrite' --device '" + source +
                           "/assets/map/sample.map' '" + device.string() + "' >/dev/null";
  return std::system(make.c_str()) == 0;
}

// The device folder for a guided drive: the route data, the holiday table the route search asks
// about the departure date, and a voice set of short sounds (each 5 ms, so that one announcement
// never holds up the next). true when everything was written.
inline bool WriteGuidedDevice(const fs::path& device) {
  if (!WriteProgramDevice(device, true)) return false;
  std::error_code ec;
  fs::create_directories(device / "Storage Card" / "kiwi", ec);
  fs::copy_file(fs::path(ORVIK_BIN_DIR) / ".." / "holiday-data" / "HOLIDAY.DAT",
                device / "Storage Card" / "kiwi" / "HOLIDAY.DAT", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  const fs::path voice = device / "My Flash Disk" / "VOICE";
  fs::create_directories(voice, ec);
  for (int i = 1; i <= 34; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.wav", i);
    std::ofstream(voice / name, std::ios::binary) << TestWav(5);
  }
  return fs::exists(voice / "034.wav");
}

// A file's whole bytes ("" when it cannot be read).
inline std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The centre of the layout item with the control id given, read from the layout text the program
// reads ("kind,id,images...,x,y,width,height"), as a script's "X Y"; "" when the file has no such item.
inline std::string CentreOf(const fs::path& layout, int id) {
  std::ifstream in(layout);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<int> f;
    std::stringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(std::atoi(v.c_str()));
    if (f.size() >= 10 && f[1] == id)
      return std::to_string(f[6] + f[8] / 2) + " " + std::to_string(f[7] + f[9] / 2);
  }
  return "";
}

struct Played {
  long tick;
  std::string file;  // the voice file's number, "018" for "\...\VOICE\018.wav"
};

// The sounds begun, from the sound log's "TICK<TAB>play<TAB>PATH<TAB>MS<TAB>MODE" lines, in order.
inline std::vector<Played> ReadSoundLog(const fs::path& log) {
  std::vector<Played> played;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
    if (f.size() < 3 || f[1] != "play") continue;
    const std::string& path = f[2];
    const size_t dot = path.rfind(".wav");
    played.push_back(Played{std::atol(f[0].c_str()),
                            dot != std::string::npos && dot >= 3 ? path.substr(dot - 3, 3) : path});
  }
  return played;
}

// Starts the built program headless on the device folder, with a runtime folder of the caller's
// own (named mutexes are shared by every process of the user) and the test switches given (empty:
// not set). Nothing of the test's own environment that the program reads is handed on. The process
// id, -1 when it could not be started. With errors named, the program's stderr goes to that file.
// The settings in more ("NAME=value") are added to its environment.
inline pid_t StartProgram(const fs::path& device, const fs::path& runtime, const std::string& shots,
                          const std::string& input, const std::string& gps = "none",
                          const std::string& errors = "", const std::vector<std::string>& more = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ORVIK_", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0)
      env.push_back(v);
  }
  env.push_back("ORVIK_DEVICE_ROOT=" + device.string());
  env.push_back("ORVIK_DISPLAY=headless");
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  if (!shots.empty()) env.push_back("ORVIK_SCREENSHOT_DIR=" + shots);
  if (!input.empty()) env.push_back("ORVIK_INPUT=" + input);
  env.push_back("ORVIK_GPS=" + gps);
  env.insert(env.end(), more.begin(), more.end());
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = std::string(ORVIK_BIN_DIR) + "/orvik";
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// The exit status (128 + the signal when a signal ended it), or -1 when the process has not ended
// within the time (it is then killed).
inline int WaitForExit(pid_t pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A copy of the file under build/artefacts with the given name.
inline void CopyArtefact(const fs::path& file, const std::string& name) {
  const fs::path dir = fs::path(ORVIK_BIN_DIR) / ".." / "artefacts";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::copy_file(file, dir / name, fs::copy_options::overwrite_existing, ec);
}

}  // namespace proctest
