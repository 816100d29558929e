/*
 * Builds a driving path from map roads or typed coordinates, then moves a car along it second by
 * second and writes what a receiver would report. One of the path functions fills the vector
 * first, NMEA_LeavePath may then reroute its tail, and NMEA_WriteDrive reads the result. Map
 * positions are integers, so bearings and lengths are worked out in Xy metres, with one cosLat for
 * a whole walk or drive. The path functions return false and put the reason in error.
 */
#include "nmea/nmea_drive.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per unit of latitude (1/256 arc-second).
constexpr double kMetresPerUnit = 6371000.0 * kPi / 180.0 / 921600.0;

double KindSpeedKmh(MapRoadKind kind) {
  switch (kind) {
    case MapRoadKind::Expressway: return 90;
    case MapRoadKind::UrbanExpressway: return 70;
    case MapRoadKind::National: return 50;
    case MapRoadKind::MainLocal: return 45;
    case MapRoadKind::Prefectural: return 40;
    case MapRoadKind::General: return 30;
    case MapRoadKind::Minor: return 20;
    case MapRoadKind::Ferry: return 15;
  }
  // Reached by a value outside the listed kinds. Leaving out a default label lets the compiler
  // warn when a new enumerator has no speed.
  return 30;
}

// x runs east and y north, in metres from longitude 0 and latitude 0.
struct Xy {
  double x, y;
};
// Local metres around a reference latitude.
Xy ToXy(const MapPoint& p, double cosLat) { return {p.lon * kMetresPerUnit * cosLat, p.lat * kMetresPerUnit}; }
// Undoes ToXy only when given the same cosLat, since longitude was shrunk by it.
MapPoint FromXy(const Xy& q, double cosLat) {
  return {static_cast<int32_t>(std::llround(q.x / (kMetresPerUnit * cosLat))),
          static_cast<int32_t>(std::llround(q.y / kMetresPerUnit))};
}
// Degrees clockwise from north in [0, 360). atan2 takes the east difference first, so a step due
// east gives 90 and one due west gives -90, then 270.
double Bearing(const Xy& a, const Xy& b) {
  double d = std::atan2(b.x - a.x, b.y - a.y) * 180 / kPi;
  return d < 0 ? d + 360 : d;
}
// Smallest angle between two bearings, 0 to 180. For 350 and 10 the difference of 340 folds to 20.
double TurnAngle(double in, double out) {
  double d = std::fabs(out - in);
  return d > 180 ? 360 - d : d;
}

// The road's points from node index a to node index b (in either direction), or empty.
std::vector<NmeaPathPoint> RoadBetween(const MapRoad& road, int a, int b) {
  int ia = -1, ib = -1;
  for (size_t i = 0; i < road.shape.size(); ++i) {
    // The first occurrence of each node wins, which matters on a road that passes the same node
    // twice.
    if (road.shape[i].node == a && ia < 0) ia = static_cast<int>(i);
    if (road.shape[i].node == b && ib < 0) ib = static_cast<int>(i);
  }
  std::vector<NmeaPathPoint> out;
  // Equal indexes cover a node paired with itself, so a chain that repeats a name finds no road.
  if (ia < 0 || ib < 0 || ia == ib) return out;
  const int step = ia < ib ? 1 : -1;
  for (int i = ia;; i += step) {
    out.push_back({road.shape[i].pos, road.kind});
    if (i == ib) break;
  }
  return out;
}

// Joins a piece whose first point is the path's last one without doubling it. That shared point
// takes the new piece's kind, because a kind describes the stretch that begins at its point.
void Append(std::vector<NmeaPathPoint>* path, const std::vector<NmeaPathPoint>& piece) {
  for (size_t i = 0; i < piece.size(); ++i)
    if (!(i == 0 && !path->empty() && path->back().pos == piece[0].pos)) path->push_back(piece[i]);
    else path->back().kind = piece[0].kind;
}

// Degrees and minutes run together, then the hemisphere letter: 35.5 degrees north with two degree
// digits gives "3530.00000,N". The sign goes into the letter only.
std::string Degrees(int32_t units, int degreeDigits, char positive, char negative) {
  const double value = std::fabs(units) / 921600.0;
  int degrees = static_cast<int>(value);
  double minutes = (value - degrees) * 60;
  // Minutes that would print as 60.00000 carry into the next degree, so the field stays below 60.
  if (std::llround(minutes * 100000) >= 6000000) minutes = 0, ++degrees;
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%08.5f,%c", degreeDigits, degrees, minutes, units < 0 ? negative : positive);
  return text;
}
int32_t Rounded(int32_t units) {
  // The position as the sentence carries it: minutes with five decimals.
  const double value = std::fabs(units) / 921600.0;
  const int degrees = static_cast<int>(value);
  const double minutes = std::round((value - degrees) * 60 * 100000) / 100000;
  // 15360 units make a minute, so the fifth decimal is worth about 0.15 of a unit and the result
  // rounds back to a whole unit: 1 becomes 0.00007 minutes, 1.08 units, then 1.
  const int32_t v = static_cast<int32_t>(std::llround(degrees * 921600.0 + minutes * 15360.0));
  return units < 0 ? -v : v;
}

}  // namespace

std::string NMEA_Sentence(const std::string& body) {
  uint8_t sum = 0;
  // The checksum is the XOR of the characters between "$" and "*", neither of them included. Body
  // "A" gives "$A*41".
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

bool NMEA_PathThroughNodes(const MapText& map, const std::vector<std::string>& nodes,
                           std::vector<NmeaPathPoint>* path, std::string* error) {
  path->clear();
  // The comma operator stores the message and then yields false; the other error returns use the
  // same form.
  if (nodes.size() < 2) return *error = "a chain needs two nodes", false;
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    const int a = map.FindNode(nodes[i]), b = map.FindNode(nodes[i + 1]);
    if (a < 0 || b < 0) return *error = "unknown node " + (a < 0 ? nodes[i] : nodes[i + 1]), false;
    std::vector<NmeaPathPoint> piece;
    // The first road in map order that holds both nodes is taken, even if a later one is shorter.
    // The size test also leaves piece empty when no road matches.
    for (const MapRoad& road : map.roads)
      if ((piece = RoadBetween(road, a, b)).size() >= 2) break;
    if (piece.size() < 2) return *error = "no road joins " + nodes[i] + " and " + nodes[i + 1], false;
    Append(path, piece);
  }
  return true;
}

namespace {
// Roads through a node with the node's position in their shape.
struct RoadEnd {
  size_t road;
  size_t at;
};
// Scans every shape point of the map. A road that meets the node twice gives two entries, and a
// node in mid-road can be left in both directions.
std::vector<RoadEnd> RoadsAt(const MapText& map, int node) {
  std::vector<RoadEnd> out;
  for (size_t r = 0; r < map.roads.size(); ++r)
    for (size_t i = 0; i < map.roads[r].shape.size(); ++i)
      if (map.roads[r].shape[i].node == node) out.push_back({r, i});
  return out;
}
// Follows road r from shape index `at` towards its end in the given direction to the next node.
std::vector<NmeaPathPoint> ToNextNode(const MapRoad& road, size_t at, int step, int* endNode) {
  std::vector<NmeaPathPoint> out{{road.shape[at].pos, road.kind}};
  // The index is signed so that stepping back past 0 ends the loop.
  for (long i = static_cast<long>(at) + step; i >= 0 && i < static_cast<long>(road.shape.size()); i += step) {
    out.push_back({road.shape[i].pos, road.kind});
    if (road.shape[i].node >= 0) {
      *endNode = road.shape[i].node;
      return out;
    }
  }
  // The road ran out before another node. endNode is left untouched, so callers check the size of
  // the piece first.
  return {};
}
}  // namespace

bool NMEA_PathAlongRoads(const MapText& map, const std::string& startNode, int roadCount,
                         std::vector<NmeaPathPoint>* path, std::string* error) {
  path->clear();
  int node = map.FindNode(startNode);
  if (node < 0) return *error = "unknown node " + startNode, false;
  std::set<std::pair<size_t, size_t>> used;  // (road, lower shape index of the stretch)
  // Negative means no heading yet. All first candidates then count as a turn of 0 and the first
  // usable one wins.
  double heading = -1;
  const double cosLat = std::cos(map.nodes[node].pos.lat / 921600.0 * kPi / 180);
  for (int n = 0; n < roadCount; ++n) {
    std::vector<NmeaPathPoint> best;
    double bestTurn = 1e9;
    int bestEnd = -1;
    std::pair<size_t, size_t> bestKey;
    for (const RoadEnd& e : RoadsAt(map, node)) {
      const MapRoad& road = map.roads[e.road];
      for (int step : {1, -1}) {
        if ((step == 1 && road.oneway == MapOneWay::Backward) || (step == -1 && road.oneway == MapOneWay::Forward))
          continue;
        int end = -1;
        std::vector<NmeaPathPoint> piece = ToNextNode(road, e.at, step, &end);
        if (piece.size() < 2) continue;
        // Both directions of a stretch share one key, so it is driven at most once. Forward from
        // index 4 gives 4; backward from 7 with four points gives 7 - 3 = 4.
        const std::pair<size_t, size_t> key{e.road, step == 1 ? e.at : e.at - (piece.size() - 1)};
        if (used.count(key)) continue;
        const double out = Bearing(ToXy(piece[0].pos, cosLat), ToXy(piece[1].pos, cosLat));
        const double turn = heading < 0 ? 0 : TurnAngle(heading, out);
        // The strict comparison leaves ties to the earlier road in map order.
        if (turn < bestTurn) bestTurn = turn, best = piece, bestEnd = end, bestKey = key;
      }
    }
    // Running out of unused stretches is no error as long as one was driven.
    if (best.empty()) break;
    used.insert(bestKey);
    Append(path, best);
    // The heading is that of the last two points, the direction in which the car arrives, as a
    // road may bend on the way.
    heading = Bearing(ToXy(best[best.size() - 2].pos, cosLat), ToXy(best.back().pos, cosLat));
    node = bestEnd;
  }
  // A roadCount of zero or less ends here too, since the path is still empty.
  if (path->size() < 2) return *error = "no road leaves " + startNode, false;
  return true;
}

bool NMEA_LeavePath(const MapText& map, double metres, std::vector<NmeaPathPoint>* path, std::string* error) {
  if (path->size() < 2) return *error = "no path to leave", false;
  // Path points carry no node index, so nodes are found again by exact position. Of two nodes at
  // one position the later replaces the earlier.
  std::map<std::pair<int32_t, int32_t>, int> nodeAt;
  for (size_t i = 0; i < map.nodes.size(); ++i) nodeAt[{map.nodes[i].pos.lon, map.nodes[i].pos.lat}] = static_cast<int>(i);
  double along = 0;
  // The first and last points are left out because the test below needs a neighbour on both sides.
  for (size_t i = 1; i + 1 < path->size(); ++i) {
    along += MapPoint_DistanceMetres((*path)[i - 1].pos, (*path)[i].pos);
    if (along < metres) continue;
    auto it = nodeAt.find({(*path)[i].pos.lon, (*path)[i].pos.lat});
    if (it == nodeAt.end()) continue;
    for (const RoadEnd& e : RoadsAt(map, it->second)) {
      const MapRoad& road = map.roads[e.road];
      for (int step : {1, -1}) {
        int end = -1;
        std::vector<NmeaPathPoint> piece = ToNextNode(road, e.at, step, &end);
        // A stretch that starts towards the path's next or previous point is the path itself.
        // ToNextNode serves only as a probe here: a branch without a further node is passed over.
        // The path is changed only after this test, so a failure leaves it as it was.
        if (piece.size() < 2 || piece[1].pos == (*path)[i + 1].pos || piece[1].pos == (*path)[i - 1].pos) continue;
        // Away from the path: on to the road's end.
        path->resize(i + 1);
        std::vector<NmeaPathPoint> rest;
        for (long k = static_cast<long>(e.at); k >= 0 && k < static_cast<long>(road.shape.size()); k += step)
          rest.push_back({road.shape[k].pos, road.kind});
        Append(path, rest);
        return true;
      }
    }
  }
  return *error = "no node with another road after that distance", false;
}

bool NMEA_PathFromLines(const std::string& text, std::vector<NmeaPathPoint>* path, std::string* error) {
  path->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    double lon = 0, lat = 0;
    // A line that does not start with a number, such as a blank one, is skipped without an error.
    if (!(words >> lon)) continue;
    if (!(words >> lat)) return *error = "line " + std::to_string(number) + ": lon lat expected", false;
    path->push_back({{static_cast<int32_t>(std::llround(lon * 921600)), static_cast<int32_t>(std::llround(lat * 921600))},
                     MapRoadKind::General});
  }
  if (path->size() < 2) return *error = "a polyline needs two points", false;
  return true;
}

std::string NMEA_WriteDrive(const std::vector<NmeaPathPoint>& path, const NmeaDriveOptions& options,
                            std::vector<NmeaDriveFix>* fixes) {
  if (fixes) fixes->clear();
  if (path.size() < 2) return {};
  std::mt19937 random(options.seed);
  // The distribution needs a positive deviation, so 1 stands in when noise is off and is then
  // never drawn from.
  std::normal_distribution<double> noise(0, options.noiseMetres > 0 ? options.noiseMetres : 1);
  const double cosLat = std::cos(path[0].pos.lat / 921600.0 * kPi / 180);
  std::vector<Xy> xy;
  std::vector<double> start{0};  // distance at each point
  for (const NmeaPathPoint& p : path) xy.push_back(ToXy(p.pos, cosLat));
  for (size_t i = 1; i < xy.size(); ++i) start.push_back(start.back() + std::hypot(xy[i].x - xy[i - 1].x, xy[i].y - xy[i - 1].y));
  const double total = start.back();

  std::string out;
  double along = 0, speed = 0, altitude = 40;
  int satellites = 9;
  int lastCourse = 0, stood = 0;
  for (int second = 0;; ++second) {
    // Where the car is, and the stretch it is on.
    size_t seg = 0;
    while (seg + 2 < xy.size() && start[seg + 1] <= along) ++seg;
    while (seg + 1 < xy.size() && start[seg + 1] - start[seg] <= 0) ++seg;
    if (seg + 1 >= xy.size()) break;
    const double t = std::min(1.0, (along - start[seg]) / std::max(1e-9, start[seg + 1] - start[seg]));
    Xy here{xy[seg].x + (xy[seg + 1].x - xy[seg].x) * t, xy[seg].y + (xy[seg + 1].y - xy[seg].y) * t};
    const double course = Bearing(xy[seg], xy[seg + 1]);
    // Noise moves only the reported position; along stays exact, so errors do not add up. The
    // random draws are made during gaps as well, so adding a gap does not alter the fixes after
    // it.
    if (options.noiseMetres > 0) here.x += noise(random), here.y += noise(random);
    const MapPoint pos = FromXy(here, cosLat);

    const bool gap = [&] {
      for (const auto& g : options.gaps)
        if (second >= g.first && second < g.second) return true;
      return false;
    }();
    const int64_t when = options.startUtc + second;
    time_t tt = static_cast<time_t>(when);
    struct tm utc {};
    gmtime_r(&tt, &utc);
    char timeText[48], dateText[40];
    std::snprintf(timeText, sizeof timeText, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::snprintf(dateText, sizeof dateText, "%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
    const double knots = speed / 1.852;
    char knotsText[16], courseText[16], altText[16];
    std::snprintf(knotsText, sizeof knotsText, "%.2f", knots);
    std::snprintf(courseText, sizeof courseText, "%.1f", course);
    altitude += std::uniform_real_distribution<double>(-0.3, 0.3)(random);
    std::snprintf(altText, sizeof altText, "%.1f", altitude);
    // Second 0 draws too, so the count is set before the first sentence. The upper limit of 12
    // matches the slots of the GSA sentence.
    if (second % 20 == 0) satellites = std::uniform_int_distribution<int>(5, 12)(random);
    const std::string lat = Degrees(pos.lat, 2, 'N', 'S'), lon = Degrees(pos.lon, 3, 'E', 'W');
    const std::string& tk = options.talker;

    NmeaDriveFix fix;
    fix.utc = when;
    fix.status = gap ? 'V' : 'A';
    fix.latitude = gap ? 0 : Rounded(pos.lat);
    fix.longitude = gap ? 0 : Rounded(pos.lon);
    // Values are read back from the printed text so that a fix agrees with its sentence: 50 km/h
    // prints as 27.00 knots and returns as 50.004.
    fix.speedKmh = gap ? 0 : std::strtod(knotsText, nullptr) * 1.852;
    // The remainder turns a rounded 360 into 0. During a gap the last course is held.
    fix.course = gap ? lastCourse : static_cast<int>(std::lround(std::strtod(courseText, nullptr))) % 360;
    lastCourse = fix.course;
    fix.altitude = gap ? 0 : std::strtod(altText, nullptr);
    fix.mode = gap ? 1 : 3;
    fix.satellites = gap ? 0 : satellites;
    if (gap) {
      // Empty fields keep their commas, since a reader finds fields by position.
      out += NMEA_Sentence(tk + "RMC," + timeText + ",V,,,,,,," + dateText + ",,,N");
      out += NMEA_Sentence(tk + "GGA," + timeText + ",,,,,0,00,99.9,,M,,M,,");
      out += NMEA_Sentence(tk + "GSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
      out += NMEA_Sentence(tk + "GSV,1,1,00");
    } else {
      out += NMEA_Sentence(tk + "RMC," + timeText + ",A," + lat + "," + lon + "," + knotsText + "," + courseText + "," +
                           dateText + ",,,A");
      char sats[4];
      std::snprintf(sats, sizeof sats, "%02d", satellites);
      out += NMEA_Sentence(tk + "GGA," + timeText + "," + lat + "," + lon + ",1," + sats + ",0.9," + altText + ",M,36.7,M,,");
      std::string gsa = tk + "GSA,A,3";
      // Unused slots stay empty. The numbers 2, 5, 8 and so on use the same formula as the GSV
      // sentences below, so both name the same satellites.
      for (int i = 0; i < 12; ++i) gsa += i < satellites ? "," + std::to_string(i * 3 + 2) : ",";
      out += NMEA_Sentence(gsa + ",1.8,0.9,1.5");
      // Four satellites fit one message, rounded up: 9 need (9 + 3) / 4 = 3, the last holding one.
      const int messages = (satellites + 3) / 4;
      for (int m = 0; m < messages; ++m) {
        std::string gsv = tk + "GSV," + std::to_string(messages) + "," + std::to_string(m + 1) + "," + sats;
        for (int s = m * 4; s < std::min(satellites, m * 4 + 4); ++s)
          gsv += "," + std::to_string(s * 3 + 2) + "," + std::to_string(10 + s * 6) + "," + std::to_string(s * 29 % 360) + "," +
                 std::to_string(20 + s * 2);
        out += NMEA_Sentence(gsv);
      }
    }
    if (fixes) fixes->push_back(fix);

    // along is capped at total below, so it reaches the end exactly. The arrival fix is written
    // first, then standSeconds more at speed 0.
    if (along >= total) {
      // At the end the car stops where it is and stands.
      if (stood++ >= options.standSeconds) break;
      speed = 0;
      continue;
    }
    // The next second: towards the road's speed, slower before a turn.
    double target = KindSpeedKmh(path[seg].kind) * options.speedFactor;
    if (seg + 2 < xy.size()) {
      const double turn = TurnAngle(course, Bearing(xy[seg + 1], xy[seg + 2]));
      const double toTurn = start[seg + 1] - along;
      // Within 40 m of a bend over 20 degrees the target drops with the angle: 50 km/h and 90
      // degrees give 50 * 0.55 = 27.5, never under 12.
      if (toTurn < 40 && turn > 20) target = std::max(12.0, target * (1 - turn / 200));
    }
    // Speed gains at most 8 km/h a second and loses at most 10, without passing the target.
    // Dividing by 3.6 turns it into the metres driven in that second.
    speed = speed < target ? std::min(target, speed + 8) : std::max(target, speed - 10);
    along = std::min(total, along + speed / 3.6);
  }
  return out;
}
