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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nmea/nmea_drive.h"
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

// What the program said of its input script and its message boxes, line by line: where a run that
// did not reach its end lost its way.
inline std::string ScriptAndBoxLines(const std::string& errors) {
  std::istringstream in(errors);
  std::string said;
  for (std::string l; std::getline(in, l);)
    if (l.find("input script") != std::string::npos || l.find("message box") != std::string::npos)
      said += l + "\n";
  return said;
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

// --- The guidance as the program's trace ("ORVIK_TRACE=GUIDE,MAP") tells it ---

// A voice request of the guidance, from the map's trace line: the request's sentence number, its
// trigger's distance (-1: none) and direction (23: none), where the car was and the next guide point
// the panel showed (its place and distance) when it came, and what became of it.
struct VoiceRequest {
  int sentence = 0, distance = -1, direction = 23;
  MapPoint car, guidePoint;
  int shownDistance = -1;
  std::string outcome;  // "said", "busy, not said" or "no voice"
  std::string line;
};

inline std::vector<VoiceRequest> ReadVoiceRequests(const std::string& trace) {
  static const std::regex request(
      "voice request ([0-9]+) at (-?[0-9]+) m, direction ([0-9]+), car (-?[0-9]+) (-?[0-9]+), next guide "
      "point "
      "(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) m: (said|busy, not said|no voice)");
  std::vector<VoiceRequest> requests;
  for (auto m = std::sregex_iterator(trace.begin(), trace.end(), request); m != std::sregex_iterator(); ++m) {
    VoiceRequest r;
    r.sentence = std::stoi((*m)[1].str());
    r.distance = std::stoi((*m)[2].str());
    r.direction = std::stoi((*m)[3].str());
    r.car = MapPoint{std::stoi((*m)[4].str()), std::stoi((*m)[5].str())};
    r.guidePoint = MapPoint{std::stoi((*m)[6].str()), std::stoi((*m)[7].str())};
    r.shownDistance = std::stoi((*m)[8].str());
    r.outcome = (*m)[9].str();
    r.line = (*m)[0].str();
    requests.push_back(r);
  }
  return requests;
}

// The remaining distances to the destination (the guidance's "DSDS" figures) up to the guidance's
// finish, one stretch per route: an off-route judgement ends a stretch. A fix that the guidance
// takes between its finish and the map's end of the route (a slow machine's) finds no route and is
// judged off it: that is the arrival, not a departure, so the trace is read up to the finish.
inline std::vector<std::vector<int>> RemainingDistances(const std::string& trace, int* offRoute) {
  static const std::regex item("OFF_ROUTE|DSDS : ([0-9]+)");
  const std::string guided = trace.substr(0, trace.find("<-FINISH"));
  std::vector<std::vector<int>> stretches(1);
  *offRoute = 0;
  for (auto m = std::sregex_iterator(guided.begin(), guided.end(), item); m != std::sregex_iterator(); ++m) {
    if ((*m)[1].matched) {
      stretches.back().push_back(std::stoi((*m)[1].str()));
    } else {
      ++*offRoute;
      stretches.emplace_back();
    }
  }
  return stretches;
}

// The path through the map text's nodes named in a list separated by ',', as a drive takes it.
inline bool PathThroughNodes(const MapText& map, const std::string& nodes, std::vector<NmeaPathPoint>* path,
                             std::string* error) {
  std::vector<std::string> names;
  std::stringstream chain(nodes);
  for (std::string n; std::getline(chain, n, ',');) names.push_back(n);
  return NMEA_PathThroughNodes(map, names, path, error);
}

// Metres along a path of the map text (a drive's node chain, which the route follows) from the car
// to its guide point, measured by the test itself, not by the guidance: each place is taken onto the
// path where the path passes near it.
class PathMeasure {
 public:
  explicit PathMeasure(const std::vector<NmeaPathPoint>& path) {
    cosLat_ = path.empty() ? 1 : std::cos(path.front().pos.lat / 921600.0 * kPi / 180);
    double along = 0;
    for (size_t i = 0; i < path.size(); ++i) {
      if (i > 0) along += Metres(path[i - 1].pos, path[i].pos);
      points_.push_back(path[i].pos);
      along_.push_back(along);
    }
  }
  // Metres from the path's start of the places where the path passes within `reach` metres of p.
  std::vector<double> Offsets(MapPoint p, double reach = 20) const {
    std::vector<double> found;
    for (size_t i = 1; i < points_.size(); ++i) {
      const double ax = X(points_[i - 1]), ay = Y(points_[i - 1]), bx = X(points_[i]), by = Y(points_[i]);
      const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
      double t = length > 0 ? ((X(p) - ax) * dx + (Y(p) - ay) * dy) / length : 0;
      t = std::clamp(t, 0.0, 1.0);
      if (std::hypot(ax + t * dx - X(p), ay + t * dy - Y(p)) <= reach)
        found.push_back(along_[i - 1] + t * (along_[i] - along_[i - 1]));
    }
    return found;
  }
  // The car's distance along the path to its guide point (negative once passed), or NaN when the
  // path does not pass near both. Where the path passes a place more than once (into a dead end and
  // back), the car is taken at its pass nearest to the guide point, and not behind `*progress`
  // (metres from the start, moved on; the matched car may lie a little behind the last place taken).
  double ToGuidePoint(MapPoint car, MapPoint guidePoint, double* progress) const {
    double metres = std::numeric_limits<double>::quiet_NaN(), at = *progress;
    for (double c : Offsets(car)) {
      if (c < *progress - 30) continue;
      for (double g : Offsets(guidePoint))
        if (std::isnan(metres) || std::abs(g - c) < std::abs(metres)) {
          metres = g - c;
          at = c;
        }
    }
    *progress = at;
    return metres;
  }
  double Metres(MapPoint a, MapPoint b) const { return std::hypot(X(a) - X(b), Y(a) - Y(b)); }

 private:
  static constexpr double kPi = 3.14159265358979323846;
  static constexpr double kMetresPerUnit = 6371000.0 * kPi / 180.0 / 921600.0;
  double X(MapPoint p) const { return p.lon * kMetresPerUnit * cosLat_; }
  double Y(MapPoint p) const { return p.lat * kMetresPerUnit; }
  double cosLat_ = 1;
  std::vector<MapPoint> points_;
  std::vector<double> along_;
};

// Where the trigger rules have the guidance say a sentence: the car's distance to the guide point,
// from and to, in metres. On the sample's town roads the guidance takes the general roads' set speed
// (Orvik.ini's AveSpeedGeneral, 30 km/h) whatever the car's: a sentence begins early by its own
// length at that speed (the lead: km/h / 4 x 10 m for a sentence of five seconds, 70 m), within two
// seconds of driving either side of that (2 x 8 m).
struct TriggerWindow {
  int from, to;
};
constexpr int kGuidanceKmh = 30, kLead = kGuidanceKmh / 4 * 10,
              kTwoSeconds = 2 * (kGuidanceKmh * 1000 / 3600);
// Said in its time.
constexpr TriggerWindow OnTime(int distance) {
  return {distance + kLead - kTwoSeconds, distance + kLead + kTwoSeconds};
}
// Its guide point came up (one trigger is checked per position) after its time had passed: said then,
// only while it still fits before the guide point's next sentence at nextDistance.
constexpr TriggerWindow Late(int distance, int nextDistance) {
  return {nextDistance + kLead, distance + kLead - kTwoSeconds};
}
// A via point's passing sentence, not said early: at its trigger distance (-1: none) or nearer, or
// once the via point is behind, up to 50 m behind.
constexpr TriggerWindow Passing(int distance) { return {-50, distance < 0 ? 0 : distance}; }
// The arrival, said once the car is within 50 m of the destination.
constexpr TriggerWindow Arriving() { return {0, 50}; }
// The tolerance: one fix's travel (a second at the drive's fastest, 50 km/h: 14 m; the demo's step of
// 100 units, at most 12 m). The guidance judges its triggers at the fixes it has, so a window is met
// to within a fix; and it measures to a guide point less 0-13 m by the point's branch attribute, and
// the demo's car mark is set after the guidance's step, each within a fix.
constexpr int kOneFix = 15;

// An announcement a drive calls for: the request (sentence number, trigger distance, direction),
// the guide point's node in the map text ("" for a via point or the destination, whose guide point
// is their place on the road) and the window of the car's distance to it.
struct Announcement {
  int sentence, distance, direction;
  std::string node;
  TriggerWindow window;
  // Said or not by the timing of the guidance's own work (checked where it comes).
  bool optional = false;
};

// The guidance's requests, but the route adviser's (113, which say nothing of a guide point), hold
// the announcements in order (exact: nothing else), each with the car within its window widened by
// one fix; the message lists the requests.
inline void ExpectAnnounced(const std::vector<VoiceRequest>& requests, const MapText& map,
                            const PathMeasure& path, const std::vector<Announcement>& expected, bool exact) {
  std::string all;
  for (const VoiceRequest& r : requests) all += r.line + "\n";
  double progress = 0;
  size_t next = 0;
  for (const VoiceRequest& r : requests) {
    if (r.sentence == 113) continue;
    const double metres = path.ToGuidePoint(r.car, r.guidePoint, &progress);
    auto same = [&r](const Announcement& a) {
      return r.sentence == a.sentence && r.distance == a.distance && r.direction == a.direction;
    };
    while (next < expected.size() && expected[next].optional && !same(expected[next])) ++next;
    if (next < expected.size()) {
      const Announcement& a = expected[next];
      if (same(a)) {
        SCOPED_TRACE(r.line);
        if (!a.node.empty()) {
          const int node = map.FindNode(a.node);
          ASSERT_GE(node, 0) << a.node;
          EXPECT_LT(path.Metres(map.nodes[node].pos, r.guidePoint), 3) << "not about " << a.node;
        }
        EXPECT_GE(metres, a.window.from - kOneFix) << "said too near the guide point";
        EXPECT_LE(metres, a.window.to + kOneFix) << "said too early";
        ++next;
        continue;
      }
    }
    if (exact) ADD_FAILURE() << "a request not called for: " << r.line << "\n" << all;
  }
  while (next < expected.size() && expected[next].optional) ++next;
  EXPECT_EQ(next, expected.size()) << "not requested in order from announcement " << next << ":\n" << all;
}

// The first picture of the map after the guidance start's notice (screen 38) has closed; empty when
// there is none.
inline fs::path GuidedMapAfterStartNotice(const fs::path& shots) {
  std::vector<fs::path> pictures;
  for (const auto& e : fs::directory_iterator(shots)) pictures.push_back(e.path());
  std::sort(pictures.begin(), pictures.end());
  for (size_t i = 0; i + 1 < pictures.size(); ++i)
    if (pictures[i].filename().string().find("_screen38.png") != std::string::npos &&
        pictures[i + 1].filename().string().find("_screen1.png") != std::string::npos)
      return pictures[i + 1];
  return {};
}

// A copy of the file under build/artefacts with the given name.
inline void CopyArtefact(const fs::path& file, const std::string& name) {
  const fs::path dir = fs::path(ORVIK_BIN_DIR) / ".." / "artefacts";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::copy_file(file, dir / name, fs::copy_options::overwrite_existing, ec);
}

}  // namespace proctest
