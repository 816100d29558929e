// snaptor-replay: feeds GPS fixes through MatchingIO::Match on ".prm" road files and prints, per fix,
// the result, the matched position, the match kind and the heading.
//
//   snaptor-replay --roads FOLDER TRACE
//       TRACE: one fix a line, "lon lat" in decimal degrees (or integers in 1/256 arc-second), or an
//       NMEA log (RMC sentences with status A are used); '#' starts a comment.
//   snaptor-replay --map MAPTEXT [--roads FOLDER] --synthetic [--sigma M]... [--routes N]
//                  [--length M] [--spacing M] [--seed N] [--print] [--report]
//       drives random chains of connected roads of the map, adds Gaussian noise of sigma metres to
//       each fix and reports the share of fixes matched onto the road driven. Without --roads the
//       road files are written from the map into a scratch folder first. --report adds a table of the
//       fixes not matched onto the road driven, by cause, for the first five fixes of each drive and
//       for the later ones.
//
// The loader runs one pass before every fix (the engine's thread would run one a second, which at a
// fix a second is the same), so a replay is as fast as the matching.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "prmwriter/prm_writer.h"
#include "prmwriter/replay_report.h"
#include "prmwriter/trace_synth.h"
#include "snaptor/matching_io.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/host.h"
#include "wincompat/wstring.h"

namespace {

struct Fix {
  int32_t lon = 0, lat = 0;
};

int32_t DegreesToUnits(double deg) { return static_cast<int32_t>(std::lround(deg * kMapUnitsPerDegree)); }

// ddmm.mmmm with the hemisphere letter.
bool NmeaAngle(const std::string& v, const std::string& hemi, int degDigits, double* out) {
  if (v.size() < static_cast<size_t>(degDigits) + 2) return false;
  char* end = nullptr;
  const double deg = std::strtod(v.substr(0, degDigits).c_str(), &end);
  const double min = std::strtod(v.substr(degDigits).c_str(), &end);
  if (*end) return false;
  *out = deg + min / 60.0;
  if (hemi == "S" || hemi == "W") *out = -*out;
  return true;
}

bool ParseTraceLine(const std::string& raw, Fix* fix) {
  std::string line = raw.substr(0, raw.find('#'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty()) return false;
  if (line[0] == '$') {
    std::vector<std::string> f;
    std::stringstream ss(line.substr(0, line.find('*')));
    std::string item;
    while (std::getline(ss, item, ',')) f.push_back(item);
    if (f.size() < 7 || f[0].size() < 6 || f[0].compare(f[0].size() - 3, 3, "RMC") != 0 || f[2] != "A")
      return false;
    double lat = 0, lon = 0;
    if (!NmeaAngle(f[3], f[4], 2, &lat) || !NmeaAngle(f[5], f[6], 3, &lon)) return false;
    fix->lon = DegreesToUnits(lon);
    fix->lat = DegreesToUnits(lat);
    return true;
  }
  std::stringstream ss(line);
  std::string a, b;
  if (!(ss >> a >> b)) return false;
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
  if (*ea || *eb) return false;
  const bool degrees = a.find('.') != std::string::npos || b.find('.') != std::string::npos;
  fix->lon = degrees ? DegreesToUnits(x) : static_cast<int32_t>(x);
  fix->lat = degrees ? DegreesToUnits(y) : static_cast<int32_t>(y);
  return true;
}

// The engine reads device paths: the folder's parent becomes the device root.
std::u16string UseRoadFolder(const std::string& hostFolder) {
  std::filesystem::path p = std::filesystem::absolute(hostFolder).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  Host_SetDeviceRoot(p.parent_path().string());
  return WStr_FromUtf8(std::string("\\").append(p.filename().string()));
}

struct Args {
  std::string roads, map, trace;
  bool synthetic = false, print = false, report = false;
  std::vector<double> sigmas;
  int routes = 20;
  double length = 3000, spacing = 14;  // 50 km/h at one fix a second
  uint32_t seed = 1;
};

int Usage() {
  std::fprintf(stderr,
               "usage: snaptor-replay --roads FOLDER TRACE\n"
               "       snaptor-replay --map MAPTEXT [--roads FOLDER] --synthetic [--sigma M]... [--routes N]\n"
               "                      [--length M] [--spacing M] [--seed N] [--print] [--report]\n");
  return 2;
}

void PrintFix(int i, const Fix& in, int32_t result, int32_t lon, int32_t lat, int32_t heading) {
  std::printf("%d %.7f %.7f -> %d %.7f %.7f kind %d heading %d\n", i, in.lon / double(kMapUnitsPerDegree),
              in.lat / double(kMapUnitsPerDegree), result, lon / double(kMapUnitsPerDegree),
              lat / double(kMapUnitsPerDegree), result ? Snaptor_LastKind() : 0, heading);
}

int ReplayFile(const Args& args) {
  std::ifstream in(args.trace);
  if (!in) {
    std::fprintf(stderr, "snaptor-replay: cannot read %s\n", args.trace.c_str());
    return 1;
  }
  const std::u16string folder = UseRoadFolder(args.roads);
  auto io = std::make_unique<MatchingIO>();
  io->SetMatchingFolder(folder.c_str());
  std::string line;
  int i = 0;
  while (std::getline(in, line)) {
    Fix fix;
    if (!ParseTraceLine(line, &fix)) continue;
    Snaptor_RunLoaderPass(io.get());
    int32_t lon = 0, lat = 0, heading = 0;
    const int32_t r = io->Match(fix.lon, fix.lat, 0, &lon, &lat, &heading);
    PrintFix(i++, fix, r, lon, lat, heading);
  }
  return 0;
}

int Synthetic(const Args& args) {
  MapText map;
  std::string error;
  if (!MapText_ParseFile(args.map, &map, &error)) {
    std::fprintf(stderr, "snaptor-replay: %s: %s\n", args.map.c_str(), error.c_str());
    return 1;
  }
  std::string roads = args.roads;
  std::string scratch;
  if (roads.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/snaptor-replay-XXXXXX";
    if (!mkdtemp(templ.data())) return 1;
    scratch = templ;
    roads = scratch + "/ROAD";
    if (!WritePrmFolder(map, roads, nullptr, &error)) {
      std::fprintf(stderr, "snaptor-replay: %s\n", error.c_str());
      return 1;
    }
  }
  const std::u16string folder = UseRoadFolder(roads);
  std::vector<double> sigmas = args.sigmas.empty() ? std::vector<double>{10, 30} : args.sigmas;
  std::printf("synthetic traces: %d routes of %.0f m, a fix every %.0f m, seed %u\n", args.routes, args.length,
              args.spacing, args.seed);
  for (double sigma : sigmas) {
    DriveOptions options;
    options.routes = args.routes;
    options.length = args.length;
    options.spacing = args.spacing;
    options.sigma = sigma;
    options.seed = args.seed;
    options.classify = args.report;
    DriveTally t;
    ReplaySyntheticDrives(map, folder, options, &t,
                          [&](size_t i, const TraceFix& fix, int32_t r, int32_t lon, int32_t lat, int32_t heading) {
                            if (args.print) PrintFix(static_cast<int>(i), Fix{fix.pos.lon, fix.pos.lat}, r, lon, lat, heading);
                          });
    const long fixes = t.fixes, matched = t.matched, right = t.right, firstFixes = t.firstFixes,
               firstRight = t.firstRight;
    std::printf("sigma %.0f m: %ld fixes, matched %.1f%%, right road %.1f%% of all fixes, %.1f%% of matched\n",
                sigma, fixes, 100.0 * matched / (fixes ? fixes : 1), 100.0 * right / (fixes ? fixes : 1),
                100.0 * right / (matched ? matched : 1));
    if (args.report) {
      const long later = fixes - firstFixes, laterRight = right - firstRight;
      std::printf("fixes not on the road driven, by cause (first five fixes of a drive: %ld, %.1f%% right; "
                  "later: %ld, %.1f%% right)\n",
                  firstFixes, 100.0 * firstRight / (firstFixes ? firstFixes : 1), later,
                  100.0 * laterRight / (later ? later : 1));
      std::printf("  %-62s %8s %8s %8s\n", "cause", "first 5", "later", "all");
      for (int c = 0; c < kMissCauseCount; ++c) {
        const long a = t.misses[0][c], b = t.misses[1][c];
        if (a + b == 0) continue;
        std::printf("  %-62s %8ld %8ld %8ld\n", MissCause_Name(static_cast<MissCause>(c)), a, b, a + b);
      }
    }
  }
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "snaptor-replay: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--roads") args.roads = next("--roads");
    else if (a == "--map") args.map = next("--map");
    else if (a == "--synthetic") args.synthetic = true;
    else if (a == "--print") args.print = true;
    else if (a == "--report") args.report = true;
    else if (a == "--sigma") args.sigmas.push_back(std::atof(next("--sigma")));
    else if (a == "--routes") args.routes = std::atoi(next("--routes"));
    else if (a == "--length") args.length = std::atof(next("--length"));
    else if (a == "--spacing") args.spacing = std::atof(next("--spacing"));
    else if (a == "--seed") args.seed = static_cast<uint32_t>(std::strtoul(next("--seed"), nullptr, 10));
    else if (!a.empty() && a[0] != '-' && args.trace.empty()) args.trace = a;
    else return Usage();
  }
  Snaptor_SetLoaderThreadEnabled(false);
  if (args.synthetic) {
    if (args.map.empty() || args.routes < 1 || args.spacing <= 0) return Usage();
    return Synthetic(args);
  }
  if (args.roads.empty() || args.trace.empty()) return Usage();
  return ReplayFile(args);
}
