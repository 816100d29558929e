// Turns an OpenStreetMap extract into the readable map source, relocated to a target point: every
// position is taken to metres east and north of the extract's centre and put back around the target,
// so the local shape of the network is kept while it lands in a Japanese grid square, which every map
// format of the system is organised by.
//
// Beside the roads it carries what a map draws around them: the sea (the coastline closed into sea
// areas against the network's extent), water, parks, woods, buildings and the like as areas, rivers
// and railways as lines, each cut to the network's extent and simplified to what the finest drawing
// level can show.
//
//   osm2maptext IN.osm.pbf OUT.map [--target LON LAT]
#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/manager_util.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "osm2maptext/kana_reading.h"
#include "osm2maptext/lane_sectors.h"
#include "maptext/maptext.h"
#include "maptext/shape_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = 6378137.0;

struct KindRule {
  const char* highway;
  MapRoadKind kind;
  bool ramp;
};

// OSM classes to the system's road kinds: the motorway becomes the (toll) expressway, trunk and
// primary roads national roads, and so on down to service roads as minor streets.
const KindRule kKinds[] = {
    {"motorway", MapRoadKind::Expressway, false},   {"motorway_link", MapRoadKind::Expressway, true},
    {"trunk", MapRoadKind::National, false},        {"trunk_link", MapRoadKind::National, true},
    {"primary", MapRoadKind::National, false},      {"primary_link", MapRoadKind::National, true},
    {"secondary", MapRoadKind::MainLocal, false},   {"secondary_link", MapRoadKind::MainLocal, true},
    {"tertiary", MapRoadKind::Prefectural, false},  {"tertiary_link", MapRoadKind::Prefectural, true},
    {"unclassified", MapRoadKind::General, false},  {"residential", MapRoadKind::General, false},
    {"living_street", MapRoadKind::General, false}, {"service", MapRoadKind::Minor, false},
};

const KindRule* FindKind(const char* highway) {
  if (!highway) return nullptr;
  for (const KindRule& k : kKinds)
    if (std::strcmp(k.highway, highway) == 0) return &k;
  return nullptr;
}

struct WayRec {
  osmium::object_id_type id;
  const KindRule* kind;
  MapOneWay oneway;
  std::string name;
  int number;
  std::string ref;          // the route reference as tagged ("A8")
  std::string turnLanes;    // turn:lanes in the way's direction ("left|through|through;right")
  int lanes = 0;            // lanes in the way's direction
  // Lanes driven along the way's node order and against it (0 untagged or none), as OSM counts
  // them: a one-way's `lanes` all go its way; a two-way's `lanes:forward` / `lanes:backward`, else
  // what the other direction leaves of `lanes`, else half of an even `lanes`.
  int lanesForward = 0, lanesBackward = 0;
  std::string destination;  // where the way leads, as its signs say
  bool toll = false;        // toll=yes: a toll road whatever its class
  bool roundabout = false;  // junction=roundabout: a link of a roundabout's ring
  std::vector<osmium::object_id_type> refs;
  std::vector<osmium::Location> locs;
};

struct NodeInfo {
  bool signal = false;
  std::string junction;
  bool tollBooth = false;  // barrier=toll_booth
  std::string tollName;
};

// A turn restriction of the extract: from a way over a via node (or ways) onto a way.
struct RestrictionRec {
  osmium::object_id_type id = 0;
  std::string kind;  // "no_left_turn", "only_straight_on", ...
  osmium::object_id_type from = 0, to = 0, viaNode = 0;
  bool viaWay = false;  // the format's turn rule names one node: these are left out
};

struct PoiRec {
  osmium::Location loc;
  std::string name, kind, tel, address, brand;
};

// The facility kinds the sample keeps: the OSM tag value becomes the facility's kind.
const char* const kPoiKinds[] = {
    "restaurant", "parking", "hotel", "pharmacy", "cafe", "post_office", "fuel", "bank",
    "supermarket", "police", "school", "fast_food", "convenience", "hospital", "library",
    "museum", "bakery", "cinema", "theatre", "place_of_worship", "townhall", "bar", "marketplace",
};

bool Is(const char* v, const char* what) { return v && std::strcmp(v, what) == 0; }

const char* PoiKind(const osmium::TagList& tags) {
  for (const char* key : {"amenity", "shop", "tourism"}) {
    const char* v = tags[key];
    if (!v) continue;
    for (const char* k : kPoiKinds)
      if (std::strcmp(k, v) == 0) return k;
  }
  // A railway station is a facility of its own kind, the one the station logo is drawn for. One
  // closed to the public (a stop used only when the line is diverted) is no place to drive to.
  const char* railway = tags["railway"];
  const char* access = tags["access"];
  if ((Is(railway, "station") || Is(railway, "halt")) && !Is(access, "private") && !Is(access, "no"))
    return "station";
  return nullptr;
}

// ---- Areas and lines ----

struct Deg {
  double lon = 0, lat = 0;
  bool operator==(const Deg& o) const { return lon == o.lon && lat == o.lat; }
};
using Ring = std::vector<Deg>;

// The longest toll gate name the map text takes.
constexpr size_t kTollGateNameCharacters = 30;
size_t Utf8Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool IsAny(const char* v, std::initializer_list<const char*> whats) {
  for (const char* w : whats)
    if (Is(v, w)) return true;
  return false;
}

// What a map draws of an OSM area, by its tags; false for what it does not draw.
bool AreaKindOf(const osmium::TagList& tags, MapAreaKind* kind) {
  const char* building = tags["building"];
  const char* natural = tags["natural"];
  const char* landuse = tags["landuse"];
  const char* leisure = tags["leisure"];
  const char* waterway = tags["waterway"];
  if (building && !Is(building, "no")) *kind = MapAreaKind::Building;
  else if ((Is(natural, "water") && IsAny(tags["water"], {"river", "canal", "stream"})) ||
           Is(waterway, "riverbank"))
    *kind = MapAreaKind::River;
  else if (Is(natural, "water") || Is(waterway, "dock") || IsAny(landuse, {"reservoir", "basin"}))
    *kind = MapAreaKind::Water;
  else if (Is(natural, "wood") || Is(landuse, "forest"))
    *kind = MapAreaKind::Forest;
  else if (IsAny(leisure, {"park", "garden", "playground", "nature_reserve"}) ||
           IsAny(landuse, {"recreation_ground", "village_green"}))
    *kind = MapAreaKind::Park;
  else if (IsAny(landuse, {"grass", "meadow"}) || IsAny(natural, {"grassland", "scrub", "heath"}))
    *kind = MapAreaKind::Grass;
  else if (IsAny(leisure, {"pitch", "stadium", "track", "sports_centre", "golf_course"}))
    *kind = MapAreaKind::Sports;
  else if (Is(landuse, "cemetery") || Is(tags["amenity"], "grave_yard"))
    *kind = MapAreaKind::Cemetery;
  else if (IsAny(natural, {"beach", "sand"}))
    *kind = MapAreaKind::Beach;
  else
    return false;
  return true;
}

// Rivers and railways above ground; a line in a tunnel is not seen from the road.
bool LineKindOf(const osmium::TagList& tags, MapLineKind* kind) {
  const char* tunnel = tags["tunnel"];
  if (tunnel && !Is(tunnel, "no")) return false;
  const char* waterway = tags["waterway"];
  const char* railway = tags["railway"];
  if (IsAny(waterway, {"river", "canal"})) *kind = MapLineKind::River;
  else if (IsAny(waterway, {"stream", "drain", "ditch"})) *kind = MapLineKind::Stream;
  else if (IsAny(railway, {"rail", "light_rail", "narrow_gauge", "funicular", "monorail"})) *kind = MapLineKind::Railway;
  else if (Is(railway, "tram")) *kind = MapLineKind::Tram;
  else return false;
  return true;
}

struct AreaRec {
  MapAreaKind kind;
  std::string name, id;
  Ring ring;  // closed
};
struct LineRec {
  MapLineKind kind;
  std::string name, id;
  std::vector<Deg> points;
};

// A rectangle in degrees: the extent that every area and line is cut to.
struct Box {
  double west, south, east, north;
  bool Inside(const Deg& p) const { return p.lon >= west && p.lon <= east && p.lat >= south && p.lat <= north; }
};

// The part of a closed ring inside the box, closed again (empty when nothing is left).
Ring ClipRing(const Ring& ring, const Box& box) {
  std::vector<ShapeXY> open;
  for (size_t i = 0; i + 1 < ring.size(); ++i) open.push_back(ShapeXY{ring[i].lon, ring[i].lat});
  Ring out;
  for (const ShapeXY& p : ShapeClipRing(open, box.west, box.south, box.east, box.north)) out.push_back(Deg{p.x, p.y});
  if (out.size() < 3) return Ring();
  out.push_back(out.front());
  return out;
}

// The pieces of a polyline inside the box (Liang-Barsky per segment).
std::vector<std::vector<Deg>> ClipLine(const std::vector<Deg>& pts, const Box& box) {
  std::vector<std::vector<Deg>> out;
  std::vector<Deg> cur;
  auto flush = [&] {
    if (cur.size() >= 2) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 1; i < pts.size(); ++i) {
    const Deg a = pts[i - 1], b = pts[i];
    double t0 = 0, t1 = 1;
    const double dx = b.lon - a.lon, dy = b.lat - a.lat;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.lon - box.west, box.east - a.lon, a.lat - box.south, box.north - a.lat};
    bool visible = true;
    for (int k = 0; k < 4 && visible; ++k) {
      if (p[k] == 0) {
        if (q[k] < 0) visible = false;
      } else {
        const double r = q[k] / p[k];
        if (p[k] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
      }
    }
    if (!visible || t0 > t1) {
      flush();
      continue;
    }
    const Deg ca{a.lon + t0 * dx, a.lat + t0 * dy}, cb{a.lon + t1 * dx, a.lat + t1 * dy};
    if (t0 > 0) flush();
    if (cur.empty()) cur.push_back(ca);
    cur.push_back(cb);
    if (t1 < 1) flush();
  }
  flush();
  return out;
}

// Simplified in local metres: points closer than tolerance to the simplified shape go. The ends
// stay, so a closed ring stays closed.
std::vector<Deg> Simplify(const std::vector<Deg>& pts, double toleranceMetres) {
  if (pts.size() <= 2) return pts;
  const double ky = kPi / 180.0 * kEarthRadius;
  const double kx = ky * std::cos(pts[0].lat * kPi / 180.0);
  std::vector<ShapeXY> metres;
  for (const Deg& d : pts) metres.push_back(ShapeXY{d.lon * kx, d.lat * ky});
  const std::vector<char> keep = ShapeSimplifyKeep(metres, toleranceMetres);
  std::vector<Deg> out;
  for (size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

double SignedArea(const Ring& r) {
  double a = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) a += r[i].lon * r[i + 1].lat - r[i + 1].lon * r[i].lat;
  return a / 2;
}

// The centroid of a closed ring, taken about its first point so that the products keep their
// digits; a ring of next to no area (its points on a line) gives its points' mean.
Deg RingMiddle(const Ring& r) {
  const Deg o = r[0];
  double a = 0, x = 0, y = 0, mx = 0, my = 0;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    const double x0 = r[i].lon - o.lon, y0 = r[i].lat - o.lat, x1 = r[i + 1].lon - o.lon,
                 y1 = r[i + 1].lat - o.lat;
    const double c = x0 * y1 - x1 * y0;
    a += c;
    x += (x0 + x1) * c;
    y += (y0 + y1) * c;
    mx += x0;
    my += y0;
  }
  const double n = static_cast<double>(r.size() - 1);
  if (std::fabs(a) < 1e-16) return Deg{o.lon + mx / n, o.lat + my / n};
  return Deg{o.lon + x / (3 * a), o.lat + y / (3 * a)};
}

// The coastline, land on its left, closed into sea areas along the box's edge: every piece of it
// that crosses the box runs from the edge to the edge with the sea on its right, and the sea goes on
// clockwise along the edge to the next piece's start. Closed coastlines inside the box are islands
// (counter-clockwise) or enclosed sea (clockwise). A piece that ends inside the box, where the
// extract was cut, is carried straight on to the nearest edge.
std::vector<AreaRec> SeaFromCoastline(const std::vector<std::vector<osmium::object_id_type>>& wayRefs,
                                      const std::vector<std::vector<Deg>>& wayPoints, const Box& box) {
  std::vector<AreaRec> out;
  // Join the ways into chains at shared end nodes.
  const size_t n = wayRefs.size();
  std::unordered_map<osmium::object_id_type, size_t> startsAt;
  for (size_t i = 0; i < n; ++i) startsAt[wayRefs[i].front()] = i;
  std::vector<char> used(n, 0);
  std::vector<std::pair<std::vector<Deg>, bool>> chains;  // points, closed
  for (size_t i = 0; i < n; ++i) {
    if (used[i]) continue;
    // Walk back to the chain's first way, so that a chain is joined from its start.
    size_t first = i;
    std::unordered_map<osmium::object_id_type, size_t> endsAt;
    for (size_t k = 0; k < n; ++k)
      if (!used[k]) endsAt[wayRefs[k].back()] = k;
    for (size_t guard = 0; guard < n; ++guard) {
      auto it = endsAt.find(wayRefs[first].front());
      if (it == endsAt.end() || it->second == i) break;
      first = it->second;
    }
    std::vector<Deg> pts;
    size_t cur = first;
    bool closed = false;
    for (size_t guard = 0; guard < n && !used[cur]; ++guard) {
      used[cur] = 1;
      pts.insert(pts.end(), wayPoints[cur].begin() + (pts.empty() ? 0 : 1), wayPoints[cur].end());
      auto it = startsAt.find(wayRefs[cur].back());
      if (it == startsAt.end()) break;
      if (it->second == first) {
        closed = true;
        break;
      }
      cur = it->second;
    }
    if (pts.size() >= 2) chains.push_back({pts, closed});
  }

  const double W = box.east - box.west, H = box.north - box.south;
  const double perimeter = 2 * (W + H);
  // Position along the edge, clockwise from the north-west corner.
  auto edgeT = [&](const Deg& p) {
    const double dN = std::fabs(p.lat - box.north), dE = std::fabs(p.lon - box.east);
    const double dS = std::fabs(p.lat - box.south), dW = std::fabs(p.lon - box.west);
    const double m = std::min(std::min(dN, dE), std::min(dS, dW));
    if (m == dN) return p.lon - box.west;
    if (m == dE) return W + (box.north - p.lat);
    if (m == dS) return W + H + (box.east - p.lon);
    return 2 * W + H + (p.lat - box.south);
  };
  auto toEdge = [&](const Deg& p) {
    const double dN = box.north - p.lat, dE = box.east - p.lon, dS = p.lat - box.south, dW = p.lon - box.west;
    const double m = std::min(std::min(dN, dE), std::min(dS, dW));
    if (m == dN) return Deg{p.lon, box.north};
    if (m == dE) return Deg{box.east, p.lat};
    if (m == dS) return Deg{p.lon, box.south};
    return Deg{box.west, p.lat};
  };
  const Deg corners[4] = {{box.east, box.north}, {box.east, box.south}, {box.west, box.south}, {box.west, box.north}};
  const double cornerT[4] = {W, W + H, 2 * W + H, perimeter};

  struct Piece {
    std::vector<Deg> pts;
    double tStart, tEnd;
  };
  std::vector<Piece> pieces;
  for (auto& [pts, closed] : chains) {
    if (closed) {
      Ring r = ClipRing(pts, box);
      if (r.size() < 4) continue;
      AreaRec a;
      a.kind = SignedArea(r) > 0 ? MapAreaKind::Land : MapAreaKind::Sea;
      a.ring = std::move(r);
      out.push_back(std::move(a));
      continue;
    }
    for (auto& piece : ClipLine(pts, box)) {
      const double eps = 1e-9;
      auto onEdge = [&](const Deg& p) {
        return std::fabs(p.lon - box.west) < eps || std::fabs(p.lon - box.east) < eps ||
               std::fabs(p.lat - box.south) < eps || std::fabs(p.lat - box.north) < eps;
      };
      if (!onEdge(piece.front())) piece.insert(piece.begin(), toEdge(piece.front()));
      if (!onEdge(piece.back())) piece.push_back(toEdge(piece.back()));
      pieces.push_back(Piece{piece, edgeT(piece.front()), edgeT(piece.back())});
    }
  }
  std::vector<char> done(pieces.size(), 0);
  for (size_t p0 = 0; p0 < pieces.size(); ++p0) {
    if (done[p0]) continue;
    Ring ring;
    size_t cur = p0;
    for (size_t guard = 0; guard <= pieces.size(); ++guard) {
      done[cur] = 1;
      ring.insert(ring.end(), pieces[cur].pts.begin(), pieces[cur].pts.end());
      const double tEnd = pieces[cur].tEnd;
      // The next start clockwise along the edge.
      size_t next = p0;
      double best = perimeter + 1;
      for (size_t q = 0; q < pieces.size(); ++q) {
        if (done[q] && q != p0) continue;
        double d = pieces[q].tStart - tEnd;
        if (d < 0) d += perimeter;
        if (d < best) {
          best = d;
          next = q;
        }
      }
      // The corners passed on the way, in clockwise order.
      std::vector<std::pair<double, int>> passed;
      for (int c = 0; c < 4; ++c) {
        const double d = std::fmod(cornerT[c] - tEnd + perimeter, perimeter);
        if (d > 0 && d < best) passed.push_back({d, c});
      }
      std::sort(passed.begin(), passed.end());
      for (const auto& [d, c] : passed) ring.push_back(corners[c]);
      if (next == p0) break;
      cur = next;
    }
    ring.push_back(ring.front());
    AreaRec a;
    a.kind = MapAreaKind::Sea;
    a.ring = std::move(ring);
    out.push_back(std::move(a));
  }
  return out;
}

class Collector : public osmium::handler::Handler {
 public:
  std::vector<WayRec> ways;
  std::unordered_map<osmium::object_id_type, NodeInfo> nodeInfo;

  std::vector<PoiRec> pois;
  std::vector<PoiRec> stationBuildings;  // stations mapped as their building, at its middle
  std::vector<AreaRec> areas;
  std::vector<LineRec> lines;
  std::vector<std::vector<osmium::object_id_type>> coastRefs;
  std::vector<std::vector<Deg>> coastPoints;
  std::vector<RestrictionRec> restrictions;

  // Restrictions for cars: `restriction`, or `restriction:motorcar` where that is the one given.
  // One that exempts cars (except=motorcar) is no restriction for them.
  void relation(const osmium::Relation& r) {
    if (!Is(r.tags()["type"], "restriction")) return;
    const char* kind = r.tags()["restriction:motorcar"];
    if (!kind) kind = r.tags()["restriction"];
    if (!kind) return;
    const char* except = r.tags()["except"];
    if (except && std::strstr(except, "motorcar")) return;
    RestrictionRec rec;
    rec.id = r.id();
    rec.kind = kind;
    int froms = 0, tos = 0, vias = 0;
    for (const osmium::RelationMember& m : r.members()) {
      if (std::strcmp(m.role(), "from") == 0 && m.type() == osmium::item_type::way) {
        rec.from = m.ref();
        ++froms;
      } else if (std::strcmp(m.role(), "to") == 0 && m.type() == osmium::item_type::way) {
        rec.to = m.ref();
        ++tos;
      } else if (std::strcmp(m.role(), "via") == 0) {
        ++vias;
        if (m.type() == osmium::item_type::node) rec.viaNode = m.ref();
        else rec.viaWay = true;
      }
    }
    // A restriction with several from or to ways, or none, is malformed: it is counted as left out.
    if (froms != 1 || tos != 1 || vias == 0) rec.from = rec.to = 0;
    restrictions.push_back(std::move(rec));
  }

  void node(const osmium::Node& n) {
    const char* poiName = n.tags()["name"];
    const char* kind = PoiKind(n.tags());
    if (kind && poiName && *poiName && n.location().valid()) {
      PoiRec p;
      p.loc = n.location();
      p.name = poiName;
      p.kind = kind;
      const char* phone = n.tags()["phone"];
      if (!phone) phone = n.tags()["contact:phone"];
      if (phone) p.tel = phone;
      const char* street = n.tags()["addr:street"];
      const char* number = n.tags()["addr:housenumber"];
      if (street) p.address = number ? std::string(number) + " " + street : std::string(street);
      const char* brand = n.tags()["brand"];
      if (brand) p.brand = brand;
      pois.push_back(std::move(p));
    }
    if (Is(n.tags()["barrier"], "toll_booth")) {
      NodeInfo& info = nodeInfo[n.id()];
      info.tollBooth = true;
      const char* name = n.tags()["name"];
      if (name) info.tollName = name;
    }
    const char* hw = n.tags()["highway"];
    if (!hw) return;
    if (std::strcmp(hw, "traffic_signals") == 0) nodeInfo[n.id()].signal = true;
    if (std::strcmp(hw, "motorway_junction") == 0) {
      const char* name = n.tags()["name"];
      if (name && *name) nodeInfo[n.id()].junction = name;
    }
  }

  // A station mapped as its building (a closed way) rather than as a node is a station all the same;
  // it stands at the building's middle.
  void TakeStationBuilding(const osmium::Way& w) {
    const char* name = w.tags()["name"];
    const char* access = w.tags()["access"];
    if (!name || !*name || !w.is_closed() || Is(access, "private") || Is(access, "no")) return;
    if (!Is(w.tags()["railway"], "station") && !Is(w.tags()["building"], "train_station")) return;
    Ring ring;
    for (const osmium::NodeRef& nr : w.nodes()) {
      if (!nr.location().valid()) return;
      ring.push_back(Deg{nr.location().lon(), nr.location().lat()});
    }
    if (ring.size() < 4) return;
    const Deg middle = RingMiddle(ring);
    PoiRec p;
    p.loc = osmium::Location{middle.lon, middle.lat};
    p.name = name;
    p.kind = "station";
    stationBuildings.push_back(std::move(p));
  }

  void area(const osmium::Area& a) {
    MapAreaKind kind;
    if (!AreaKindOf(a.tags(), &kind)) return;
    const char* name = a.tags()["name"];
    for (const osmium::OuterRing& outer : a.outer_rings()) {
      AreaRec rec;
      rec.kind = kind;
      rec.name = name ? name : "";
      // Buildings are most of the areas: their identifiers would be a tenth of the sample for nothing.
      if (kind != MapAreaKind::Building) rec.id = (a.from_way() ? "w" : "r") + std::to_string(a.orig_id());
      for (const osmium::NodeRef& nr : outer)
        if (nr.location().valid()) rec.ring.push_back(Deg{nr.location().lon(), nr.location().lat()});
      if (rec.ring.size() >= 4 && rec.ring.front() == rec.ring.back()) areas.push_back(std::move(rec));
    }
  }

  void way(const osmium::Way& w) {
    TakeStationBuilding(w);
    if (Is(w.tags()["natural"], "coastline")) {
      std::vector<osmium::object_id_type> refs;
      std::vector<Deg> pts;
      for (const osmium::NodeRef& nr : w.nodes()) {
        if (!nr.location().valid()) continue;
        refs.push_back(nr.ref());
        pts.push_back(Deg{nr.location().lon(), nr.location().lat()});
      }
      if (pts.size() >= 2) {
        coastRefs.push_back(std::move(refs));
        coastPoints.push_back(std::move(pts));
      }
      return;
    }
    MapLineKind lineKind;
    if (LineKindOf(w.tags(), &lineKind)) {
      LineRec rec;
      rec.kind = lineKind;
      const char* name = w.tags()["name"];
      rec.name = name ? name : "";
      rec.id = "w" + std::to_string(w.id());
      for (const osmium::NodeRef& nr : w.nodes())
        if (nr.location().valid()) rec.points.push_back(Deg{nr.location().lon(), nr.location().lat()});
      if (rec.points.size() >= 2) lines.push_back(std::move(rec));
      return;
    }
    const KindRule* kind = FindKind(w.tags()["highway"]);
    if (!kind) return;
    const char* area = w.tags()["area"];
    if (area && std::strcmp(area, "yes") == 0) return;
    const char* access = w.tags()["access"];
    if (access && (std::strcmp(access, "no") == 0 || std::strcmp(access, "private") == 0)) return;
    WayRec rec;
    rec.id = w.id();
    rec.kind = kind;
    rec.oneway = MapOneWay::Both;
    const char* ow = w.tags()["oneway"];
    const char* junction = w.tags()["junction"];
    if (ow && (!std::strcmp(ow, "yes") || !std::strcmp(ow, "1") || !std::strcmp(ow, "true")))
      rec.oneway = MapOneWay::Forward;
    else if (ow && !std::strcmp(ow, "-1"))
      rec.oneway = MapOneWay::Backward;
    else if (!ow && ((junction && !std::strcmp(junction, "roundabout")) ||
                     !std::strcmp(kind->highway, "motorway") || !std::strcmp(kind->highway, "motorway_link")))
      rec.oneway = MapOneWay::Forward;
    rec.toll = Is(w.tags()["toll"], "yes");
    rec.roundabout = Is(junction, "roundabout");
    const char* name = w.tags()["name"];
    rec.name = name ? name : "";
    rec.number = 0;
    const char* ref = w.tags()["ref"];
    if (ref) rec.ref = ref;
    // Lane data count for the direction the guidance reads them in: the way's own for a one-way.
    const bool oneway = rec.oneway == MapOneWay::Forward;
    const char* turn = w.tags()[oneway ? "turn:lanes" : "turn:lanes:forward"];
    if (turn) rec.turnLanes = turn;
    const char* lanes = w.tags()[oneway ? "lanes" : "lanes:forward"];
    if (lanes) rec.lanes = std::atoi(lanes);
    auto count = [&](const char* key) {
      const char* v = w.tags()[key];
      const int n = v ? std::atoi(v) : 0;
      return n > 0 && n < 100 ? n : 0;
    };
    const int total = count("lanes"), forward = count("lanes:forward"), backward = count("lanes:backward");
    const int both = count("lanes:both_ways");
    if (rec.oneway == MapOneWay::Forward) {
      rec.lanesForward = total;
    } else if (rec.oneway == MapOneWay::Backward) {
      rec.lanesBackward = total;
    } else {
      rec.lanesForward = forward ? forward : backward && total > backward + both ? total - backward - both : 0;
      rec.lanesBackward = backward ? backward : forward && total > forward + both ? total - forward - both : 0;
      if (!forward && !backward && !both && total % 2 == 0) rec.lanesForward = rec.lanesBackward = total / 2;
    }
    const char* destination = w.tags()["destination"];
    if (!destination) destination = w.tags()["destination:ref"];
    if (destination) rec.destination = destination;
    if (ref) {
      // "D 6007", "A8", "N7": the digits are the route number.
      const char* p = ref;
      while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
      if (*p) rec.number = std::atoi(p);
    }
    for (const osmium::NodeRef& nr : w.nodes()) {
      rec.refs.push_back(nr.ref());
      rec.locs.push_back(nr.location());
    }
    ways.push_back(std::move(rec));
  }
};

struct Relocator {
  double centreLon, centreLat, targetLon, targetLat;
  MapPoint Place(const osmium::Location& loc) const { return Place(loc.lon(), loc.lat()); }
  MapPoint Place(double lonDeg, double latDeg) const {
    double east = (lonDeg - centreLon) * kPi / 180.0 * kEarthRadius * std::cos(centreLat * kPi / 180.0);
    double north = (latDeg - centreLat) * kPi / 180.0 * kEarthRadius;
    double lat = targetLat + north / kEarthRadius * 180.0 / kPi;
    double lon = targetLon + east / (kEarthRadius * std::cos(targetLat * kPi / 180.0)) * 180.0 / kPi;
    return MapPoint{static_cast<int32_t>(std::llround(lon * kMapUnitsPerDegree)),
                    static_cast<int32_t>(std::llround(lat * kMapUnitsPerDegree))};
  }
};

// ---- Guidance data from the extract's tags ----

// Text for a signboard panel: ASCII letters and digits made full-width, accents folded, spaces
// dropped, cut to the panel's ten characters.
std::string PanelText(const std::string& utf8) {
  std::string out;
  int chars = 0;
  for (size_t i = 0; i < utf8.size() && chars < 10; ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC3 && i + 1 < utf8.size()) {
      // Latin-1 letters with accents: their base letter.
      static const char kFold[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
      unsigned char d = static_cast<unsigned char>(utf8[++i]);
      c = d >= 0x80 && d < 0xC0 ? static_cast<unsigned char>(kFold[d - 0x80]) : ' ';
    } else if (c >= 0x80) {
      continue;
    }
    if (!std::isalnum(c) && c != '-') continue;
    // U+FF01.. holds the full-width forms of U+0021..; in UTF-8 EF BC 81 onwards.
    const unsigned code = 0xFF01 + (c - 0x21);
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
    ++chars;
  }
  return out;
}

// The lane lines made from the lane counts of the ways: junctions met, lines written, junctions
// with no sound sharing of the lanes, and arrivals on one lane left alone (nothing to choose).
struct LaneCounts {
  int junctions = 0, written = 0, unsound = 0, oneLane = 0;
};

// A way's first destination (the signs list them by ';').
std::string FirstDestination(const std::string& d) { return d.substr(0, d.find(';')); }

// The guidance data a person would see on the sample's roads, from the tags of its ways:
// - at a named motorway junction where the motorway parts from its exit ramp: the interchange's
//   facility name, a signboard with the ramp's and the motorway's destinations, a picture of the
//   way onto the ramp, the motorway's lanes and a point offset;
// - where a way tagged with turn lanes reaches its end node: the lanes, each exit by its angle;
// - beside signalled junctions: the nearest named facility as a landmark.
// - where a road tagged with its number of lanes arrives at a junction and forks or changes its
//   number of lanes: the lanes shared out over the ways on (AssignLanes), where a sound sharing
//   exists and the way on is not a forbidden turn.
LaneCounts AddGuidance(MapText* map, const std::vector<const WayRec*>& ways, const std::vector<PoiRec>& pois,
                       const Relocator& reloc) {
  struct Arm {
    int road, ordinal, node;  // the road and the node at the arm's other end
    bool forward;             // the arm goes in the road's stored order
  };
  auto nodes = [&](int r) {
    std::vector<int> out;
    for (const MapShapePoint& sp : map->roads[static_cast<size_t>(r)].shape)
      if (sp.node >= 0) out.push_back(sp.node);
    return out;
  };
  // The arms at each node, and the direction each one leaves in (the first shape point along it).
  std::map<int, std::vector<Arm>> arms;
  std::map<std::pair<int, int>, double> heading;  // (node, other node) -> angle leaving node
  for (size_t r = 0; r < map->roads.size(); ++r) {
    const MapRoad& road = map->roads[r];
    std::vector<size_t> at;
    for (size_t k = 0; k < road.shape.size(); ++k)
      if (road.shape[k].node >= 0) at.push_back(k);
    for (size_t j = 0; j < at.size(); ++j) {
      for (int d : {-1, 1}) {
        const int k = static_cast<int>(j) + d;
        if (k < 0 || k >= static_cast<int>(at.size())) continue;
        const int node = road.shape[at[j]].node, other = road.shape[at[static_cast<size_t>(k)]].node;
        if (node == other) continue;
        arms[node].push_back({static_cast<int>(r), static_cast<int>(j), other, d > 0});
        const MapPoint& p = road.shape[at[j]].pos;
        const MapPoint& q = road.shape[static_cast<size_t>(static_cast<int>(at[j]) + d)].pos;
        const double c = std::cos(p.lat / static_cast<double>(kMapUnitsPerDegree) * kPi / 180);
        heading[{node, other}] = std::atan2(q.lat - p.lat, (q.lon - p.lon) * c) * 180 / kPi;
      }
    }
  }
  auto canTravel = [&](const Arm& a) {
    const MapOneWay ow = map->roads[static_cast<size_t>(a.road)].oneway;
    return ow == MapOneWay::Both || (ow == MapOneWay::Forward) == a.forward;
  };
  // Degrees clockwise from straight on, arriving at via from `from` and leaving towards `to`.
  auto exitAngle = [&](int from, int via, int to) {
    const double in = heading[{via, from}] + 180, out = heading[{via, to}];
    double a = std::fmod(in - out + 720, 360);
    return static_cast<int>(std::lround(a)) % 360;
  };
  auto lanesOf = [&](int count, std::vector<MapLaneExit> exits, int from, int via) {
    MapGuide g;
    g.kind = MapGuideKind::Lanes;
    g.from = from;
    g.via = via;
    g.laneCount = count;
    g.exits = std::move(exits);
    return g;
  };
  std::set<int> guided;
  for (const auto& [via, list] : arms) {
    const std::string& junction = map->nodes[static_cast<size_t>(via)].junctionName;
    for (const Arm& in : list) {
      // Arriving along `in` means travelling against the arm from via.
      const Arm back{in.road, in.ordinal, in.node, !in.forward};
      if (!canTravel(back)) continue;
      const WayRec& inWay = *ways[static_cast<size_t>(in.road)];
      const MapRoad& inRoad = map->roads[static_cast<size_t>(in.road)];
      std::vector<Arm> on;
      for (const Arm& a : list)
        if (a.node != in.node && canTravel(a)) on.push_back(a);
      if (on.size() < 2) continue;
      if (!junction.empty() && inRoad.kind == MapRoadKind::Expressway && !inRoad.ramp) {
        const Arm* ramp = nullptr;
        const Arm* motorway = nullptr;
        for (const Arm& a : on) {
          const MapRoad& r = map->roads[static_cast<size_t>(a.road)];
          if (r.ramp) ramp = &a;
          else if (r.kind == MapRoadKind::Expressway) motorway = &a;
        }
        if (!ramp || !motorway) continue;
        const WayRec& rampWay = *ways[static_cast<size_t>(ramp->road)];
        const WayRec& mwWay = *ways[static_cast<size_t>(motorway->road)];
        MapGuide f;
        f.kind = MapGuideKind::Facility;
        f.from = in.node;
        f.via = via;
        f.to = ramp->node;
        f.name = junction;
        f.facility = MapFacilityKind::IC;
        f.exitSide = true;
        f.suffix = true;
        map->guides.push_back(f);
        MapGuide sign;
        sign.kind = MapGuideKind::Sign;
        sign.from = in.node;
        sign.via = via;
        const std::string exitText = PanelText(rampWay.destination.empty() ? junction : FirstDestination(rampWay.destination));
        const std::string onText = PanelText(mwWay.destination.empty() ? mwWay.ref : FirstDestination(mwWay.destination));
        if (!exitText.empty()) sign.panels.push_back({ramp->node, exitText});
        if (!onText.empty()) sign.panels.push_back({motorway->node, onText});
        if (!sign.panels.empty()) map->guides.push_back(sign);
        MapGuide picture;
        picture.kind = MapGuideKind::Picture;
        picture.from = in.node;
        picture.via = via;
        picture.to = ramp->node;
        picture.metres = 500;
        picture.highway = true;
        map->guides.push_back(picture);
        // The exit leaves from the outer lane, the others go on.
        const int count = std::max(2, std::min(inWay.lanes, 16));
        std::vector<MapLaneExit> exits(2);
        exits[0].to = motorway->node;
        for (int k = 0; k + 1 < count; ++k) exits[0].lanes.push_back(k);
        exits[0].angle = exitAngle(in.node, via, motorway->node);
        exits[1].to = ramp->node;
        exits[1].lanes = {count - 1};
        exits[1].angle = exitAngle(in.node, via, ramp->node);
        if (SeparateArrowSectors(&exits)) map->guides.push_back(lanesOf(count, exits, in.node, via));
        // The extract has no gore positions: the exit is taken to begin 100 m before the node.
        MapGuide offset;
        offset.kind = MapGuideKind::Offset;
        offset.from = in.node;
        offset.via = via;
        offset.offsetKind = 3;
        offset.metres = 100;
        map->guides.push_back(offset);
        guided.insert(via);
        continue;
      }
      // Turn lanes where the tagged way ends.
      const std::vector<int> n = nodes(in.road);
      if (inWay.turnLanes.empty() || n.back() != via || in.forward) continue;
      std::vector<std::string> lanes;
      for (size_t p = 0; p <= inWay.turnLanes.size();) {
        size_t bar = inWay.turnLanes.find('|', p);
        if (bar == std::string::npos) bar = inWay.turnLanes.size();
        lanes.push_back(inWay.turnLanes.substr(p, bar - p));
        p = bar + 1;
      }
      if (lanes.empty() || lanes.size() > 16) continue;
      std::vector<MapLaneExit> exits;
      for (const Arm& a : on) {
        MapLaneExit e;
        e.to = a.node;
        e.angle = exitAngle(in.node, via, a.node);
        const char* want = e.angle >= 30 && e.angle <= 150 ? "right" : e.angle >= 210 && e.angle <= 330 ? "left" : "through";
        for (size_t k = 0; k < lanes.size(); ++k) {
          const std::string& l = lanes[k];
          const bool through = l.empty() || l == "none" || l.find("through") != std::string::npos;
          if (l.find(want) != std::string::npos || (std::strcmp(want, "through") == 0 && through))
            e.lanes.push_back(static_cast<int>(k));
        }
        if (!e.lanes.empty()) exits.push_back(e);
      }
      if (exits.empty() || !SeparateArrowSectors(&exits)) continue;
      map->guides.push_back(lanesOf(static_cast<int>(lanes.size()), exits, in.node, via));
      guided.insert(via);
    }
  }
  // Lanes from the ways' lane counts, where no lane line is made yet.
  LaneCounts laneCounts;
  std::set<std::pair<int, int>> laned;
  for (const MapGuide& g : map->guides)
    if (g.kind == MapGuideKind::Lanes) laned.insert({g.from, g.via});
  std::set<std::tuple<int, int, int>> forbidden;
  for (const MapTurnRule& t : map->turns) forbidden.insert({t.from, t.via, t.to});
  // The lanes driven along an arm, away from its node.
  auto lanesAlong = [&](const Arm& a) {
    const WayRec& w = *ways[static_cast<size_t>(a.road)];
    return a.forward ? w.lanesForward : w.lanesBackward;
  };
  for (const auto& [via, list] : arms) {
    for (const Arm& in : list) {
      const Arm back{in.road, in.ordinal, in.node, !in.forward};
      if (!canTravel(back) || laned.count({in.node, via})) continue;
      const int count = lanesAlong(back);
      if (count == 0) continue;
      const WayRec& inWay = *ways[static_cast<size_t>(in.road)];
      std::vector<LaneWayOn> on;
      std::vector<const WayRec*> onWay;
      for (const Arm& a : list) {
        if (a.node == in.node || !canTravel(a) || forbidden.count({in.node, via, a.node})) continue;
        LaneWayOn w;
        w.to = a.node;
        w.angle = exitAngle(in.node, via, a.node);
        w.lanes = lanesAlong(a);
        w.carriesOn = ways[static_cast<size_t>(a.road)]->id == inWay.id;
        on.push_back(w);
        onWay.push_back(ways[static_cast<size_t>(a.road)]);
      }
      if (on.empty()) continue;
      // Where the way itself ends, the road goes on along the one way of its name, else along the
      // one way within 30 degrees of straight on.
      auto single = [&](auto pick) {
        size_t n = 0, at = 0;
        for (size_t i = 0; i < on.size(); ++i)
          if (pick(i)) {
            ++n;
            at = i;
          }
        if (n == 1) on[at].carriesOn = true;
        return n == 1;
      };
      if (!single([&](size_t i) { return on[i].carriesOn; }) &&
          !single([&](size_t i) { return !inWay.name.empty() && onWay[i]->name == inWay.name; }))
        single([&](size_t i) { return on[i].angle <= 30 || on[i].angle >= 330; });
      bool changes = false;
      for (const LaneWayOn& w : on)
        if ((w.carriesOn || on.size() == 1) && w.lanes > 0 && w.lanes != count) changes = true;
      if (on.size() < 2 && !changes) continue;
      if (count == 1) {
        ++laneCounts.oneLane;
        continue;
      }
      ++laneCounts.junctions;
      std::vector<MapLaneExit> exits;
      if (!AssignLanes(count, on, &exits)) {
        ++laneCounts.unsound;
        continue;
      }
      map->guides.push_back(lanesOf(count, exits, in.node, via));
      ++laneCounts.written;
    }
  }
  // Landmarks: beside the first signalled crossings with a named facility within 60 m.
  int landmarks = 0;
  std::set<const PoiRec*> taken;
  for (const auto& [via, list] : arms) {
    if (landmarks >= 3 || list.size() < 3 || !map->nodes[static_cast<size_t>(via)].signal) continue;
    const MapPoint& at = map->nodes[static_cast<size_t>(via)].pos;
    const PoiRec* best = nullptr;
    double bestMetres = 60;
    MapPoint bestPos;
    for (const PoiRec& p : pois) {
      const MapPoint pos = reloc.Place(p.loc);
      const double m = MapPoint_DistanceMetres(at, pos);
      if (m < bestMetres && !taken.count(&p)) {
        best = &p;
        bestMetres = m;
        bestPos = pos;
      }
    }
    if (!best) continue;
    taken.insert(best);
    MapLandmark m;
    m.node = via;
    m.pos = bestPos;
    m.kind = 1;
    m.name = best->name;
    map->landmarks.push_back(m);
    ++landmarks;
  }
  return laneCounts;
}

// How many of the extract's restrictions became turn rules, and why the others did not.
struct RestrictionCounts {
  int carried = 0, viaWay = 0, other = 0;
};

// The extract's turn restrictions as turn rules between the nodes next to the via node. A no_*
// restriction forbids its one turn; an only_* one forbids every other way on from the arriving road,
// turning back included. The map text names a turn by one node, so a restriction over via ways is
// left out; so is one whose from or to way is not a road of the sample, or that does not name one
// way of arriving and one way of leaving (a way passing through the via node in both directions).
RestrictionCounts AddRestrictions(MapText* map, const std::vector<const WayRec*>& roadWays,
                                  const std::map<osmium::object_id_type, int>& nodeOf,
                                  const std::vector<RestrictionRec>& restrictions) {
  struct Arm {
    int road, other;
    bool arrive, leave;  // the road can be driven from `other` to the via node, and back
  };
  auto armsAt = [&](int via) {
    std::vector<Arm> out;
    for (size_t r = 0; r < map->roads.size(); ++r) {
      const MapRoad& road = map->roads[r];
      std::vector<int> nodes;
      for (const MapShapePoint& sp : road.shape)
        if (sp.node >= 0) nodes.push_back(sp.node);
      for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k] != via) continue;
        const bool fwd = road.oneway != MapOneWay::Backward, back = road.oneway != MapOneWay::Forward;
        if (k > 0 && nodes[k - 1] != via) out.push_back({static_cast<int>(r), nodes[k - 1], fwd, back});
        if (k + 1 < nodes.size() && nodes[k + 1] != via) out.push_back({static_cast<int>(r), nodes[k + 1], back, fwd});
      }
    }
    return out;
  };
  RestrictionCounts counts;
  std::set<std::tuple<int, int, int>> rules;
  for (const RestrictionRec& rr : restrictions) {
    if (rr.viaWay) {
      ++counts.viaWay;
      std::fprintf(stderr, "osm2maptext: restriction r%lld over a via way left out\n", static_cast<long long>(rr.id));
      continue;
    }
    const bool only = rr.kind.compare(0, 5, "only_") == 0;
    auto via = nodeOf.find(rr.viaNode);
    std::vector<Arm> from, to, leaving;
    if (rr.from && rr.to && via != nodeOf.end() && (only || rr.kind.compare(0, 3, "no_") == 0)) {
      for (const Arm& a : armsAt(via->second)) {
        const osmium::object_id_type way = roadWays[static_cast<size_t>(a.road)]->id;
        if (way == rr.from && a.arrive) from.push_back(a);
        if (way == rr.to && a.leave) to.push_back(a);
        if (a.leave) leaving.push_back(a);
      }
    }
    if (from.size() != 1 || to.size() != 1) {
      ++counts.other;
      std::fprintf(stderr, "osm2maptext: restriction r%lld (%s) names no single turn of the sample's roads: left out\n",
                   static_cast<long long>(rr.id), rr.kind.c_str());
      continue;
    }
    const int v = via->second;
    if (!only) {
      rules.insert({from[0].other, v, to[0].other});
    } else {
      for (const Arm& a : leaving)
        if (!(a.road == to[0].road && a.other == to[0].other)) rules.insert({from[0].other, v, a.other});
    }
    ++counts.carried;
  }
  for (const auto& [f, v, t] : rules) map->turns.push_back(MapTurnRule{f, v, t});
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: osm2maptext IN.osm.pbf OUT.map [--target LON LAT]\n");
    return 2;
  }
  // By default the middle of second-level square 533935 (in first-level square 5339, west Tokyo).
  double targetLon = static_cast<double>(kSampleCentreLon) / kMapUnitsPerDegree;
  double targetLat = static_cast<double>(kSampleCentreLat) / kMapUnitsPerDegree;
  if (argc == 6) {
    if (std::strcmp(argv[3], "--target") != 0) return 2;
    targetLon = std::atof(argv[4]);
    targetLat = std::atof(argv[5]);
  }

  Collector collector;
  try {
    // Areas made of several ways are relations: their members are gathered in a first pass.
    osmium::area::Assembler::config_type assemblerConfig;
    osmium::area::MultipolygonManager<osmium::area::Assembler> multipolygons{assemblerConfig};
    osmium::relations::read_relations(osmium::io::File{argv[1]}, multipolygons);
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    osmium::io::Reader reader{argv[1], osmium::osm_entity_bits::node | osmium::osm_entity_bits::way |
                                           osmium::osm_entity_bits::relation};
    osmium::apply(reader, locations, collector, multipolygons.handler([&collector](osmium::memory::Buffer&& buffer) {
      osmium::apply(buffer, collector);
    }));
    reader.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "osm2maptext: %s\n", e.what());
    return 1;
  }

  // A way point whose location the extract lacks cuts the way there: the pieces on either side
  // become roads of their own.
  std::vector<WayRec> pieces;
  for (WayRec& w : collector.ways) {
    WayRec cur = w;
    cur.refs.clear();
    cur.locs.clear();
    for (size_t i = 0; i < w.refs.size(); ++i) {
      if (w.locs[i].valid()) {
        // A way that passes a node twice in a row (bad data) keeps one of them.
        if (cur.refs.empty() || cur.refs.back() != w.refs[i]) {
          cur.refs.push_back(w.refs[i]);
          cur.locs.push_back(w.locs[i]);
        }
      } else {
        if (cur.refs.size() >= 2) pieces.push_back(cur);
        cur.refs.clear();
        cur.locs.clear();
      }
    }
    if (cur.refs.size() >= 2) pieces.push_back(cur);
  }

  // Junctions: way ends and every node shared by two ways (or met twice by one).
  std::unordered_map<osmium::object_id_type, int> uses;
  std::set<osmium::object_id_type> junctions;
  for (const WayRec& w : pieces) {
    junctions.insert(w.refs.front());
    junctions.insert(w.refs.back());
    for (auto ref : w.refs) ++uses[ref];
  }
  for (const auto& u : uses)
    if (u.second > 1) junctions.insert(u.first);
  // A toll booth is no junction: where no road meets the road it stays a shape point of it.
  for (const auto& ni : collector.nodeInfo)
    if (uses.count(ni.first) && (ni.second.signal || !ni.second.junction.empty())) junctions.insert(ni.first);

  double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
  for (const WayRec& w : pieces)
    for (const auto& loc : w.locs) {
      minLon = std::min(minLon, loc.lon());
      maxLon = std::max(maxLon, loc.lon());
      minLat = std::min(minLat, loc.lat());
      maxLat = std::max(maxLat, loc.lat());
    }
  Relocator reloc{(minLon + maxLon) / 2, (minLat + maxLat) / 2, targetLon, targetLat};

  MapText map;
  std::map<osmium::object_id_type, int> nodeOf;
  auto nodeFor = [&](osmium::object_id_type id, const osmium::Location& loc) {
    auto it = nodeOf.find(id);
    if (it != nodeOf.end()) return it->second;
    MapNode n;
    n.name = "n" + std::to_string(map.nodes.size() + 1);
    n.pos = reloc.Place(loc);
    auto info = collector.nodeInfo.find(id);
    if (info != collector.nodeInfo.end()) {
      n.signal = info->second.signal;
      n.junctionName = info->second.junction;
      if (!n.junctionName.empty()) n.junctionKana = KanaReading(n.junctionName);
    }
    int index = static_cast<int>(map.nodes.size());
    map.nodeIndex[n.name] = index;
    map.nodes.push_back(n);
    nodeOf[id] = index;
    return index;
  };

  std::vector<const WayRec*> roadWays;  // the way of each road
  std::set<osmium::object_id_type> gatesPlaced;
  for (const WayRec& w : pieces) {
    MapRoad road;
    road.kind = w.kind->kind;
    road.ramp = w.kind->ramp;
    road.oneway = w.oneway;
    road.toll = road.kind == MapRoadKind::Expressway || w.toll;
    road.roundabout = w.roundabout;
    road.name = w.name;
    if (!road.name.empty()) road.kana = KanaReading(road.name);
    road.number = w.number;
    road.id = "w" + std::to_string(w.id);
    std::vector<std::pair<osmium::object_id_type, MapShapePoint>> booths;
    for (size_t i = 0; i < w.refs.size(); ++i) {
      MapShapePoint sp;
      if (junctions.count(w.refs[i])) {
        sp.node = nodeFor(w.refs[i], w.locs[i]);
        sp.pos = map.nodes[sp.node].pos;
      } else {
        sp.pos = reloc.Place(w.locs[i]);
      }
      // Relocation rounds to 1/256 arc-second; two points that land on one value become one.
      if (!road.shape.empty() && road.shape.back().pos == sp.pos) {
        if (sp.node >= 0) road.shape.back() = sp;
      } else {
        road.shape.push_back(sp);
      }
      auto info = collector.nodeInfo.find(w.refs[i]);
      if (info != collector.nodeInfo.end() && info->second.tollBooth) booths.push_back({w.refs[i], road.shape.back()});
    }
    if (road.shape.size() < 2 || road.shape.front().node < 0 || road.shape.back().node < 0) continue;
    // The gates in the order the roads meet them, each once; a name longer than the facility
    // records hold is left out rather than cut in the middle of a word.
    for (const auto& [id, at] : booths) {
      if (!gatesPlaced.insert(id).second) continue;
      MapTollGate gate;
      gate.pos = at.pos;
      gate.node = at.node;
      const std::string& name = collector.nodeInfo[id].tollName;
      if (Utf8Characters(name) <= kTollGateNameCharacters) gate.name = name;
      if (!gate.name.empty()) gate.kana = KanaReading(gate.name);
      map.tollGates.push_back(gate);
    }
    map.roads.push_back(std::move(road));
    roadWays.push_back(&w);
  }
  // The turn rules first: a lane line leads to no forbidden way on.
  const RestrictionCounts restricted = AddRestrictions(&map, roadWays, nodeOf, collector.restrictions);
  const LaneCounts laned = AddGuidance(&map, roadWays, collector.pois, reloc);

  // Facilities of the extract that lie within the roads' extent keep their place relative to them.
  auto inExtent = [&](const osmium::Location& loc) {
    return loc.lon() >= minLon && loc.lon() <= maxLon && loc.lat() >= minLat && loc.lat() <= maxLat;
  };
  auto take = [&](const PoiRec& p) {
    MapFacility f;
    f.pos = reloc.Place(p.loc);
    f.name = p.name;
    f.kana = KanaReading(p.name);
    f.kind = p.kind;
    f.tel = p.tel;
    f.address = p.address;
    f.brand = p.brand;
    map.facilities.push_back(std::move(f));
  };
  std::vector<const PoiRec*> stationNodes;
  for (const PoiRec& p : collector.pois) {
    if (!inExtent(p.loc)) continue;
    take(p);
    if (p.kind == "station") stationNodes.push_back(&p);
  }
  // A station building is left out where a station node taken already is that station: one of its
  // name, or one standing by the building under a name of its own ("Cap d'Ail" beside the building
  // "Gare de Cap d'Ail").
  constexpr double kSameStationMetres = 100;
  for (const PoiRec& b : collector.stationBuildings) {
    if (!inExtent(b.loc)) continue;
    bool taken = false;
    for (const PoiRec* n : stationNodes)
      taken = taken || n->name == b.name ||
              MapPoint_DistanceMetres(reloc.Place(n->loc), reloc.Place(b.loc)) <= kSameStationMetres;
    if (!taken) take(b);
  }

  // Areas and lines, cut to the network's extent (the sea reaches its edge) and simplified to half a
  // metre, about what one step of the finest drawing level's tiles holds.
  constexpr double kToleranceMetres = 0.5;
  const Box box{minLon, minLat, maxLon, maxLat};
  auto placeAll = [&](const std::vector<Deg>& pts) {
    std::vector<MapPoint> out;
    for (const Deg& d : pts) {
      const MapPoint p = reloc.Place(d.lon, d.lat);
      if (out.empty() || !(out.back() == p)) out.push_back(p);
    }
    return out;
  };
  std::vector<AreaRec> areas = SeaFromCoastline(collector.coastRefs, collector.coastPoints, box);
  areas.insert(areas.end(), collector.areas.begin(), collector.areas.end());
  for (const AreaRec& a : areas) {
    const Ring clipped = ClipRing(a.ring, box);
    if (clipped.size() < 4) continue;
    MapArea area;
    area.kind = a.kind;
    area.name = a.name;
    area.id = a.id;
    area.ring = placeAll(Simplify(clipped, kToleranceMetres));
    if (area.ring.size() >= 2 && !(area.ring.front() == area.ring.back())) area.ring.push_back(area.ring.front());
    if (area.ring.size() < 4) continue;
    map.areas.push_back(std::move(area));
  }
  for (const LineRec& l : collector.lines) {
    for (const auto& piece : ClipLine(l.points, box)) {
      MapLine line;
      line.kind = l.kind;
      line.name = l.name;
      line.id = l.id;
      line.points = placeAll(Simplify(piece, kToleranceMetres));
      if (line.points.size() >= 2) map.lines.push_back(std::move(line));
    }
  }

  std::string text =
      "# The sample map: OpenStreetMap data of Monaco and its surroundings (snapshot of 2016-03-05):\n"
      "# roads, facilities, the sea, water, green, buildings, rivers and railways, relocated with its\n"
      "# metric shape kept into a Japanese grid square.\n"
      "# (c) OpenStreetMap contributors, licensed under the Open Database License 1.0 (ODbL).\n"
      "# Made by tools/osm2maptext; edit the converter, not this file.\n";
  text += "# Turn restrictions: " + std::to_string(restricted.carried) + " of the extract's " +
          std::to_string(collector.restrictions.size()) + " carried as noturn lines; " +
          std::to_string(restricted.viaWay) + " over via ways and " + std::to_string(restricted.other) +
          " naming no single turn of the roads left out.\n";
  size_t booths = 0;
  for (const auto& ni : collector.nodeInfo) booths += ni.second.tollBooth ? 1 : 0;
  text += "# Toll booths: " + std::to_string(map.tollGates.size()) + " of the extract's " + std::to_string(booths) +
          " carried as tollgate lines; the others stand on no road kept.\n";
  text += "# Lanes from the ways' lane counts: " + std::to_string(laned.written) + " lanes lines at the " +
          std::to_string(laned.junctions) + " junctions where a road of two or more lanes forks or changes its " +
          "number of lanes; " + std::to_string(laned.unsound) + " with no sound sharing of the lanes and " +
          std::to_string(laned.oneLane) + " arrivals on one lane left out.\n";
  text += MapText_Write(map);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "osm2maptext: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "osm2maptext: %zu nodes, %zu roads, %zu facilities, %zu areas, %zu lines, %zu turn rules\n",
               map.nodes.size(), map.roads.size(), map.facilities.size(), map.areas.size(), map.lines.size(),
               map.turns.size());
  std::fprintf(stderr,
               "osm2maptext: lanes from lane counts: %d lines at %d junctions, %d junctions with no sound sharing "
               "of the lanes, %d arrivals on one lane left out\n",
               laned.written, laned.junctions, laned.unsound, laned.oneLane);
  return 0;
}
