// The NMEA drive writer: a simulated drive, one fix a second, written as the RMC, GGA, GSA and GSV
// sentences of a receiver (checksums, CR LF), reproducible from a seed. The path comes from a map in
// the readable map text (a chain of its roads through named nodes, or a walk along its roads from a
// node) or from a polyline; the car's speed follows the road kind and slows for turns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maptext/maptext.h"

struct NmeaPathPoint {
  MapPoint pos;
  MapRoadKind kind = MapRoadKind::General;  // of the stretch that begins here
};

// The roads joining each node of the chain to the next, one road per pair, in order; false with a
// reason when two neighbours share no road.
bool NMEA_PathThroughNodes(const MapText& map, const std::vector<std::string>& nodes,
                           std::vector<NmeaPathPoint>* path, std::string* error);
// From a node along roadCount roads, at each node taking the road that turns least and is not yet
// used; fewer when it runs out of roads.
bool NMEA_PathAlongRoads(const MapText& map, const std::string& startNode, int roadCount,
                         std::vector<NmeaPathPoint>* path, std::string* error);
// After `metres` along the path, at the next node, leaves it onto the road there that the path does
// not take, to that road's end; false when no such node and road exist.
bool NMEA_LeavePath(const MapText& map, double metres, std::vector<NmeaPathPoint>* path, std::string* error);
// "lon lat" lines in decimal degrees, '#' comments; kind general.
bool NMEA_PathFromLines(const std::string& text, std::vector<NmeaPathPoint>* path, std::string* error);

struct NmeaDriveOptions {
  int64_t startUtc = 1767225600;  // seconds since 1970, UTC (2026-01-01 00:00:00)
  uint32_t seed = 1;
  double noiseMetres = 0;  // standard deviation of the position noise
  // Seconds since the start during which the receiver has no fix (status 'V'), [from, to).
  std::vector<std::pair<int, int>> gaps;
  double speedFactor = 1;  // scales the speeds by road kind
  // Seconds the car stands at the path's end after it gets there (a receiver goes on giving fixes).
  int standSeconds = 0;
  std::string talker = "GP";
};

// What one second of the log says, as written (positions rounded as the sentences carry them).
struct NmeaDriveFix {
  int64_t utc = 0;
  char status = 'A';
  int32_t latitude = 0, longitude = 0;  // 1/256 arc-second, as written
  double speedKmh = 0;                  // as written (knots with two decimals, times 1.852)
  int course = 0;                       // degrees as written (one decimal, rounded here)
  double altitude = 0;
  int mode = 3;
  int satellites = 0;
};

// The sentences of the drive; fixes (when given) receives one entry a second.
std::string NMEA_WriteDrive(const std::vector<NmeaPathPoint>& path, const NmeaDriveOptions& options,
                            std::vector<NmeaDriveFix>* fixes);
// "$" body "*" checksum CR LF.
std::string NMEA_Sentence(const std::string& body);
