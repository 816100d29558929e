// nmea-drive: writes a simulated drive as an NMEA log.
//
//   nmea-drive --map MAP.txt (--nodes a,b,c | --walk NODE:ROADS) [--leave METRES] OUT.nmea
//   nmea-drive --polyline FILE OUT.nmea
// Options: --start "YYYY-MM-DD hh:mm:ss" (UTC), --seed N, --noise METRES, --gap FROM-TO (seconds,
// repeatable), --speed FACTOR, --talker XX.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nmea/nmea_drive.h"

namespace {
// Returns the exit code for a bad command line, 2; unreadable input or a failed write gives 1.
int Usage() {
  std::fprintf(stderr,
               "usage: nmea-drive --map MAP.txt (--nodes a,b,c | --walk NODE:ROADS) [--leave METRES] OUT\n"
               "       nmea-drive --polyline FILE OUT\n"
               "options: --start \"YYYY-MM-DD hh:mm:ss\" --seed N --noise M --gap FROM-TO --speed F --talker XX\n"
               "         --stand SECONDS\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::string mapPath, nodes, walk, polyline, outPath;
  // Negative means the option was not given, so --leave 0 is still a valid request.
  double leave = -1;
  NmeaDriveOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it. An option at the very end gets an empty string,
    // which the number options read as 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--map") mapPath = value();
    else if (a == "--nodes") nodes = value();
    else if (a == "--walk") walk = value();
    else if (a == "--polyline") polyline = value();
    else if (a == "--leave") leave = std::atof(value().c_str());
    else if (a == "--seed") options.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    else if (a == "--noise") options.noiseMetres = std::atof(value().c_str());
    else if (a == "--speed") options.speedFactor = std::atof(value().c_str());
    else if (a == "--talker") options.talker = value();
    else if (a == "--stand") options.standSeconds = std::atoi(value().c_str());
    else if (a == "--gap") {
      int from = 0, to = 0;
      // The first number stops at the hyphen, so "10-20" gives 10 and 20 and blanks seconds 10 to
      // 19.
      if (std::sscanf(value().c_str(), "%d-%d", &from, &to) != 2) return Usage();
      options.gaps.push_back({from, to});
    } else if (a == "--start") {
      struct tm t {};
      if (!strptime(value().c_str(), "%Y-%m-%d %H:%M:%S", &t)) return Usage();
      // timegm reads the fields as UTC, whatever the local time zone is.
      options.startUtc = timegm(&t);
    } else if (!a.empty() && a[0] != '-' && outPath.empty()) outPath = a;
    else return Usage();
  }
  if (outPath.empty()) return Usage();
  std::vector<NmeaPathPoint> path;
  std::string error;
  // A polyline takes precedence; the map options, --leave among them, then have no effect.
  if (!polyline.empty()) {
    std::ifstream in(polyline);
    std::stringstream s;
    s << in.rdbuf();
    if (!in || !NMEA_PathFromLines(s.str(), &path, &error)) {
      // An empty error means the file could not be read, as the parser sets a reason whenever it
      // fails.
      std::fprintf(stderr, "nmea-drive: %s: %s\n", polyline.c_str(), error.empty() ? "cannot read" : error.c_str());
      return 1;
    }
  } else {
    MapText map;
    if (mapPath.empty() || !MapText_ParseFile(mapPath, &map, &error)) {
      std::fprintf(stderr, "nmea-drive: %s: %s\n", mapPath.c_str(), error.c_str());
      return 1;
    }
    bool ok = false;
    if (!nodes.empty()) {
      std::vector<std::string> names;
      std::stringstream s(nodes);
      // Names are not trimmed, so a space after a comma becomes part of the name looked up.
      for (std::string n; std::getline(s, n, ',');) names.push_back(n);
      ok = NMEA_PathThroughNodes(map, names, &path, &error);
    } else if (const size_t colon = walk.rfind(':'); colon != std::string::npos) {
      // Splitting at the last colon lets a node name hold colons itself: "A:1:5" is node "A:1"
      // with 5 roads.
      ok = NMEA_PathAlongRoads(map, walk.substr(0, colon), std::atoi(walk.c_str() + colon + 1), &path, &error);
    } else {
      return Usage();
    }
    // Runs only on a finished path, since leaving cuts the path at a node and adds the branch.
    if (ok && leave >= 0) ok = NMEA_LeavePath(map, leave, &path, &error);
    if (!ok) {
      std::fprintf(stderr, "nmea-drive: %s\n", error.c_str());
      return 1;
    }
  }
  const std::string log = NMEA_WriteDrive(path, options, nullptr);
  // Binary mode keeps the CR LF of each sentence as written on platforms that translate line ends.
  std::ofstream out(outPath, std::ios::binary);
  out << log;
  if (!out) {
    std::fprintf(stderr, "nmea-drive: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
