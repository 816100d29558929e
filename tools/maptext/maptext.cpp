#include "maptext/maptext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

template <class Kind>
struct KindName {
  Kind kind;
  const char* name;
};

// A kind's name in the text, and the kind of a name, from one table per sort of kind.
template <class Kind, size_t N>
const char* NameOfKind(const KindName<Kind> (&table)[N], Kind kind, const char* unknown) {
  for (const auto& k : table)
    if (k.kind == kind) return k.name;
  return unknown;
}

template <class Kind, size_t N>
bool KindOfName(const KindName<Kind> (&table)[N], const std::string& name, Kind* kind) {
  for (const auto& k : table) {
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

const KindName<MapRoadKind> kKindNames[] = {
    {MapRoadKind::Expressway, "expressway"}, {MapRoadKind::UrbanExpressway, "urban_expressway"},
    {MapRoadKind::National, "national"},     {MapRoadKind::MainLocal, "main_local"},
    {MapRoadKind::Prefectural, "prefectural"}, {MapRoadKind::General, "general"},
    {MapRoadKind::Minor, "minor"},           {MapRoadKind::Ferry, "ferry"},
};

const KindName<MapAreaKind> kAreaKindNames[] = {
    {MapAreaKind::Sea, "sea"},         {MapAreaKind::Land, "land"},         {MapAreaKind::Water, "water"},
    {MapAreaKind::River, "river"},     {MapAreaKind::Park, "park"},         {MapAreaKind::Forest, "forest"},
    {MapAreaKind::Grass, "grass"},     {MapAreaKind::Sports, "sports"},     {MapAreaKind::Cemetery, "cemetery"},
    {MapAreaKind::Beach, "beach"},     {MapAreaKind::Building, "building"},
};
static_assert(sizeof kAreaKindNames / sizeof kAreaKindNames[0] == kMapAreaKindCount);

const KindName<MapLineKind> kLineKindNames[] = {
    {MapLineKind::River, "river"},
    {MapLineKind::Stream, "stream"},
    {MapLineKind::Railway, "railway"},
    {MapLineKind::Tram, "tram"},
};
static_assert(sizeof kLineKindNames / sizeof kLineKindNames[0] == kMapLineKindCount);

// Splits a line into words; a quoted value (key="a b") stays one word with its quotes removed and its
// escapes (\" and \\) resolved.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char c = line[i++];
          if (c == '\\' && i < line.size()) {
            word += line[i++];
          } else if (c == '"') {
            closed = true;
            break;
          } else {
            word += c;
          }
        }
        if (!closed) {
          *error = "unterminated quote";
          return false;
        }
      } else {
        word += line[i++];
      }
    }
    words->push_back(word);
  }
  return true;
}

bool ParseDegrees(const std::string& s, int32_t* units) {
  if (s.empty()) return false;
  char* end = nullptr;
  double deg = std::strtod(s.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(deg) || deg < -180.0 || deg > 180.0) return false;
  *units = static_cast<int32_t>(std::llround(deg * kMapUnitsPerDegree));
  return true;
}

bool ParseInt(const std::string& s, int* value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (!end || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

bool SplitKeyValue(const std::string& word, std::string* key, std::string* value) {
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *key = word.substr(0, eq);
  *value = word.substr(eq + 1);
  return true;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FormatDegrees(int32_t units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", static_cast<double>(units) / kMapUnitsPerDegree);
  return buf;
}

class Parser {
 public:
  Parser(MapText* out, std::string* error) : map_(out), error_(error) {}

  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> grid;
    bool inGrid = false;
    int gridStart = 0;
    while (std::getline(in, line)) {
      ++lineNo_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (inGrid) {
        std::string trimmed = Trim(line);
        if (trimmed == "end") {
          inGrid = false;
          if (!PlaceGrid(grid, gridStart)) return false;
          grid.clear();
        } else {
          grid.push_back(line);
        }
        continue;
      }
      std::vector<std::string> w;
      if (!SplitWords(line, &w, error_)) return Fail(*error_);
      if (w.empty()) continue;
      const std::string& verb = w[0];
      bool ok = true;
      if (verb == "origin") {
        ok = w.size() == 3 && ParseDegrees(w[1], &origin_.lon) && ParseDegrees(w[2], &origin_.lat);
        if (!ok) return Fail("origin wants <lon> <lat> in degrees");
        haveOrigin_ = true;
      } else if (verb == "spacing") {
        char* end = nullptr;
        ok = w.size() == 2 && (spacing_ = std::strtod(w[1].c_str(), &end), end && *end == '\0') &&
             spacing_ > 0 && spacing_ < 100000;
        if (!ok) return Fail("spacing wants a positive number of metres");
      } else if (verb == "grid") {
        if (!haveOrigin_ || spacing_ <= 0) return Fail("grid needs origin and spacing first");
        inGrid = true;
        gridStart = lineNo_;
      } else if (verb == "node") {
        MapPoint p;
        if (w.size() != 4 || !ParseDegrees(w[2], &p.lon) || !ParseDegrees(w[3], &p.lat))
          return Fail("node wants <name> <lon> <lat>");
        if (!AddNode(w[1], p)) return false;
      } else if (verb == "road") {
        if (!ParseRoad(w)) return false;
      } else if (verb == "noturn") {
        if (!ParseTurn(w)) return false;
      } else if (verb == "signal") {
        if (w.size() < 2) return Fail("signal wants node names");
        for (size_t k = 1; k < w.size(); ++k) {
          int n = map_->FindNode(w[k]);
          if (n < 0) return Fail("unknown node '" + w[k] + "'");
          map_->nodes[n].signal = true;
        }
      } else if (verb == "junction") {
        if (!ParseJunction(w)) return false;
      } else if (verb == "facility") {
        if (!ParseFacility(w)) return false;
      } else if (verb == "area") {
        if (!ParseArea(w)) return false;
      } else if (verb == "line") {
        if (!ParseLine(w)) return false;
      } else {
        return Fail("unknown line '" + verb + "'");
      }
    }
    if (inGrid) {
      lineNo_ = gridStart;
      return Fail("grid without end");
    }
    return CheckTurns();
  }

 private:
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }

  bool Fail(const std::string& what) {
    *error_ = "line " + std::to_string(lineNo_) + ": " + what;
    return false;
  }

  bool AddNode(const std::string& name, const MapPoint& p) {
    if (name.empty() || name.find(',') != std::string::npos || name[0] == '@')
      return Fail("bad node name '" + name + "'");
    if (map_->nodeIndex.count(name)) return Fail("node '" + name + "' given twice");
    map_->nodeIndex[name] = static_cast<int>(map_->nodes.size());
    MapNode node;
    node.name = name;
    node.pos = p;
    map_->nodes.push_back(node);
    return true;
  }

  // Grid cells become metric offsets from the origin, then degrees on a local spherical projection;
  // exact enough for fixtures of a few kilometres.
  bool PlaceGrid(const std::vector<std::string>& grid, int gridStart) {
    double latRad = static_cast<double>(origin_.lat) / kMapUnitsPerDegree * kPi / 180.0;
    double unitsPerMetreLat = kMapUnitsPerDegree * 180.0 / (kPi * kEarthRadius);
    double unitsPerMetreLon = unitsPerMetreLat / std::cos(latRad);
    int rows = static_cast<int>(grid.size());
    // The drawing's west edge is its least indented line, so a grid may be indented in its source.
    size_t indent = std::string::npos;
    for (const std::string& row : grid) {
      size_t first = row.find_first_not_of(" \t");
      if (first != std::string::npos) indent = std::min(indent, first);
    }
    for (int r = 0; r < rows; ++r) {
      const std::string& row = grid[r];
      lineNo_ = gridStart + 1 + r;
      // A tab has no width on a grid: columns would silently shift.
      if (row.find('\t') != std::string::npos) return Fail("grid lines must not hold tabs");
      for (size_t c = 0; c < row.size(); ++c) {
        unsigned char ch = static_cast<unsigned char>(row[c]);
        if (!std::isalnum(ch)) continue;
        double east = static_cast<double>(c - indent) * spacing_;
        double north = static_cast<double>(rows - 1 - r) * spacing_;
        MapPoint p;
        p.lon = origin_.lon + static_cast<int32_t>(std::llround(east * unitsPerMetreLon));
        p.lat = origin_.lat + static_cast<int32_t>(std::llround(north * unitsPerMetreLat));
        if (!AddNode(std::string(1, static_cast<char>(ch)), p)) return false;
      }
    }
    return true;
  }

  bool ParseRoad(const std::vector<std::string>& w) {
    MapRoad road;
    road.line = lineNo_;
    if (w.size() < 2 || !MapRoadKind_FromName(w[1], &road.kind)) return Fail("road wants a road kind");
    size_t i = 2;
    for (; i < w.size() && w[i] != ":"; ++i) {
      const std::string& word = w[i];
      std::string key, value;
      if (word == "oneway") {
        road.oneway = MapOneWay::Forward;
      } else if (word == "reverse") {
        road.oneway = MapOneWay::Backward;
      } else if (word == "toll") {
        road.toll = true;
      } else if (word == "ramp") {
        road.ramp = true;
      } else if (word == "roundabout") {
        road.roundabout = true;
      } else if (SplitKeyValue(word, &key, &value)) {
        if (key == "name") road.name = value;
        else if (key == "kana") road.kana = value;
        else if (key == "id") road.id = value;
        else if (key == "number") {
          if (!ParseInt(value, &road.number) || road.number < 0) return Fail("bad road number");
        } else {
          return Fail("unknown road key '" + key + "'");
        }
      } else {
        return Fail("unknown road word '" + word + "'");
      }
    }
    if (i >= w.size()) return Fail("road without ':' before its points");
    for (++i; i < w.size(); ++i) {
      MapShapePoint sp;
      if (!ParsePoint(w[i], &sp)) return false;
      road.shape.push_back(sp);
    }
    if (road.shape.size() < 2) return Fail("a road needs at least two points");
    if (road.shape.front().node < 0 || road.shape.back().node < 0)
      return Fail("a road must start and end at a node");
    for (size_t k = 1; k < road.shape.size(); ++k) {
      if (road.shape[k].pos == road.shape[k - 1].pos) return Fail("a road repeats a point");
    }
    map_->roads.push_back(std::move(road));
    return true;
  }

  // A node name or an inline point "lon,lat".
  bool ParsePoint(const std::string& word, MapShapePoint* sp) {
    size_t comma = word.find(',');
    if (comma != std::string::npos) {
      if (!ParseDegrees(word.substr(0, comma), &sp->pos.lon) || !ParseDegrees(word.substr(comma + 1), &sp->pos.lat))
        return Fail("bad shape point '" + word + "'");
      return true;
    }
    sp->node = map_->FindNode(word);
    if (sp->node < 0) return Fail("unknown node '" + word + "'");
    sp->pos = map_->nodes[sp->node].pos;
    return true;
  }

  // The words of an area or line after its kind: keys up to ':', then the points.
  bool ParseDrawn(const std::vector<std::string>& w, const char* verb, std::string* name, std::string* id,
                  std::vector<MapPoint>* points) {
    size_t i = 2;
    for (; i < w.size() && w[i] != ":"; ++i) {
      std::string key, value;
      if (!SplitKeyValue(w[i], &key, &value)) return Fail(std::string("unknown ") + verb + " word '" + w[i] + "'");
      if (key == "name") *name = value;
      else if (key == "id") *id = value;
      else return Fail(std::string("unknown ") + verb + " key '" + key + "'");
    }
    if (i >= w.size()) return Fail(std::string(verb) + " without ':' before its points");
    for (++i; i < w.size(); ++i) {
      MapShapePoint sp;
      if (!ParsePoint(w[i], &sp)) return false;
      if (!points->empty() && points->back() == sp.pos) return Fail(std::string("a ") + verb + " repeats a point");
      points->push_back(sp.pos);
    }
    return true;
  }

  bool ParseArea(const std::vector<std::string>& w) {
    MapArea area;
    area.line = lineNo_;
    if (w.size() < 2 || !MapAreaKind_FromName(w[1], &area.kind)) return Fail("area wants an area kind");
    if (!ParseDrawn(w, "area", &area.name, &area.id, &area.ring)) return false;
    // Three corners and the repeated first one: anything less encloses nothing.
    if (area.ring.size() < 4) return Fail("an area needs at least three points and the first again");
    if (!(area.ring.front() == area.ring.back())) return Fail("an area must end at its first point");
    map_->areas.push_back(std::move(area));
    return true;
  }

  bool ParseLine(const std::vector<std::string>& w) {
    MapLine line;
    line.line = lineNo_;
    if (w.size() < 2 || !MapLineKind_FromName(w[1], &line.kind)) return Fail("line wants a line kind");
    if (!ParseDrawn(w, "line", &line.name, &line.id, &line.points)) return false;
    if (line.points.size() < 2) return Fail("a line needs at least two points");
    map_->lines.push_back(std::move(line));
    return true;
  }

  bool ParseJunction(const std::vector<std::string>& w) {
    int n = w.size() >= 2 ? map_->FindNode(w[1]) : -1;
    if (n < 0) return Fail("junction wants a known node");
    for (size_t k = 2; k < w.size(); ++k) {
      std::string key, value;
      if (!SplitKeyValue(w[k], &key, &value)) return Fail("junction wants key=value words");
      if (key == "name") map_->nodes[n].junctionName = value;
      else if (key == "kana") map_->nodes[n].junctionKana = value;
      else return Fail("unknown junction key '" + key + "'");
    }
    if (map_->nodes[n].junctionName.empty()) return Fail("a junction needs a name");
    return true;
  }

  bool ParseTurn(const std::vector<std::string>& w) {
    if (w.size() != 4) return Fail("noturn wants <from> <via> <to>");
    MapTurnRule t;
    t.from = map_->FindNode(w[1]);
    t.via = map_->FindNode(w[2]);
    t.to = map_->FindNode(w[3]);
    if (t.from < 0 || t.via < 0 || t.to < 0) return Fail("noturn names an unknown node");
    turnLines_.push_back(lineNo_);
    map_->turns.push_back(t);
    return true;
  }

  bool ParseFacility(const std::vector<std::string>& w) {
    MapFacility f;
    size_t i = 1;
    if (w.size() >= 2 && !w[1].empty() && w[1][0] == '@') {
      f.node = map_->FindNode(w[1].substr(1));
      if (f.node < 0) return Fail("facility at an unknown node");
      f.pos = map_->nodes[f.node].pos;
      i = 2;
    } else if (w.size() >= 3 && ParseDegrees(w[1], &f.pos.lon) && ParseDegrees(w[2], &f.pos.lat)) {
      i = 3;
    } else {
      return Fail("facility wants <lon> <lat> or @<node>");
    }
    for (; i < w.size(); ++i) {
      std::string key, value;
      if (!SplitKeyValue(w[i], &key, &value)) return Fail("facility wants key=value words");
      if (key == "name") f.name = value;
      else if (key == "kana") f.kana = value;
      else if (key == "tel") f.tel = value;
      else if (key == "address") f.address = value;
      else if (key == "kind") f.kind = value;
      else if (key == "genre") {
        if (!ParseInt(value, &f.genre) || f.genre < 0) return Fail("bad genre");
      } else {
        return Fail("unknown facility key '" + key + "'");
      }
    }
    if (f.name.empty()) return Fail("a facility needs a name");
    map_->facilities.push_back(std::move(f));
    return true;
  }

  // A turn rule is about two road segments that meet at via: both must exist, or the rule would
  // silently regulate nothing.
  bool CheckTurns() {
    for (size_t k = 0; k < map_->turns.size(); ++k) {
      const MapTurnRule& t = map_->turns[k];
      if (!HasSegment(t.from, t.via) || !HasSegment(t.via, t.to)) {
        lineNo_ = turnLines_[k];
        return Fail("noturn names nodes that no road joins");
      }
    }
    return true;
  }

  // True when some road runs directly between nodes a and b (no node in between; shape points allowed).
  bool HasSegment(int a, int b) const {
    for (const MapRoad& r : map_->roads) {
      int prev = -1;
      for (const MapShapePoint& sp : r.shape) {
        if (sp.node < 0) continue;
        if (prev >= 0 && ((prev == a && sp.node == b) || (prev == b && sp.node == a))) return true;
        prev = sp.node;
      }
    }
    return false;
  }

  MapText* map_;
  std::string* error_;
  int lineNo_ = 0;
  MapPoint origin_;
  bool haveOrigin_ = false;
  double spacing_ = 0;
  std::vector<int> turnLines_;
};

}  // namespace

namespace {

struct BoundsTaker {
  MapPoint* sw;
  MapPoint* ne;
  bool any = false;
  void operator()(const MapPoint& p) {
    if (!any) {
      *sw = *ne = p;
      any = true;
      return;
    }
    sw->lon = std::min(sw->lon, p.lon);
    sw->lat = std::min(sw->lat, p.lat);
    ne->lon = std::max(ne->lon, p.lon);
    ne->lat = std::max(ne->lat, p.lat);
  }
};

void TakeNetwork(const MapText& map, BoundsTaker& take) {
  for (const MapNode& n : map.nodes) take(n.pos);
  for (const MapRoad& r : map.roads)
    for (const MapShapePoint& sp : r.shape) take(sp.pos);
  for (const MapFacility& f : map.facilities) take(f.pos);
}

}  // namespace

void MapText::Bounds(MapPoint* sw, MapPoint* ne) const {
  BoundsTaker take{sw, ne};
  TakeNetwork(*this, take);
  if (!take.any) *sw = *ne = MapPoint{};
}

void MapText::DrawingBounds(MapPoint* sw, MapPoint* ne) const {
  BoundsTaker take{sw, ne};
  TakeNetwork(*this, take);
  for (const MapArea& a : areas)
    for (const MapPoint& p : a.ring) take(p);
  for (const MapLine& l : lines)
    for (const MapPoint& p : l.points) take(p);
  if (!take.any) *sw = *ne = MapPoint{};
}

bool MapText_Parse(const std::string& text, MapText* out, std::string* error) {
  *out = MapText{};
  std::string scratch;
  Parser p(out, error ? error : &scratch);
  return p.Run(text);
}

bool MapText_ParseFile(const std::string& hostPath, MapText* out, std::string* error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + hostPath;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MapText_Parse(text, out, error);
}

std::string MapText_Write(const MapText& map) {
  std::string out;
  for (const MapNode& n : map.nodes)
    out += "node " + n.name + " " + FormatDegrees(n.pos.lon) + " " + FormatDegrees(n.pos.lat) + "\n";
  std::string signals;
  for (const MapNode& n : map.nodes) {
    if (!n.signal) continue;
    if (signals.size() > 100) {
      out += "signal" + signals + "\n";
      signals.clear();
    }
    signals += " " + n.name;
  }
  if (!signals.empty()) out += "signal" + signals + "\n";
  for (const MapNode& n : map.nodes) {
    if (n.junctionName.empty()) continue;
    out += "junction " + n.name + " name=" + Quote(n.junctionName);
    if (!n.junctionKana.empty()) out += " kana=" + Quote(n.junctionKana);
    out += "\n";
  }
  for (const MapRoad& r : map.roads) {
    out += "road ";
    out += MapRoadKind_Name(r.kind);
    if (r.oneway == MapOneWay::Forward) out += " oneway";
    if (r.oneway == MapOneWay::Backward) out += " reverse";
    if (r.toll) out += " toll";
    if (r.ramp) out += " ramp";
    if (r.roundabout) out += " roundabout";
    if (!r.name.empty()) out += " name=" + Quote(r.name);
    if (!r.kana.empty()) out += " kana=" + Quote(r.kana);
    if (r.number) out += " number=" + std::to_string(r.number);
    if (!r.id.empty()) out += " id=" + Quote(r.id);
    out += " :";
    for (const MapShapePoint& sp : r.shape) {
      if (sp.node >= 0) out += " " + map.nodes[sp.node].name;
      else out.append(" ").append(FormatDegrees(sp.pos.lon)).append(",").append(FormatDegrees(sp.pos.lat));
    }
    out += "\n";
  }
  for (const MapTurnRule& t : map.turns)
    out += "noturn " + map.nodes[t.from].name + " " + map.nodes[t.via].name + " " + map.nodes[t.to].name + "\n";
  for (const MapFacility& f : map.facilities) {
    out += "facility ";
    if (f.node >= 0) out += "@" + map.nodes[f.node].name;
    else out += FormatDegrees(f.pos.lon) + " " + FormatDegrees(f.pos.lat);
    out += " name=" + Quote(f.name);
    if (!f.kana.empty()) out += " kana=" + Quote(f.kana);
    if (f.genre) out += " genre=" + std::to_string(f.genre);
    if (!f.tel.empty()) out += " tel=" + Quote(f.tel);
    if (!f.address.empty()) out += " address=" + Quote(f.address);
    if (!f.kind.empty()) out += " kind=" + Quote(f.kind);
    out += "\n";
  }
  auto drawn = [&](const char* verb, const char* kind, const std::string& name, const std::string& id,
                   const std::vector<MapPoint>& points) {
    out += verb;
    out += " ";
    out += kind;
    if (!name.empty()) out += " name=" + Quote(name);
    if (!id.empty()) out += " id=" + Quote(id);
    out += " :";
    for (const MapPoint& p : points)
      out.append(" ").append(FormatDegrees(p.lon)).append(",").append(FormatDegrees(p.lat));
    out += "\n";
  };
  for (const MapArea& a : map.areas) drawn("area", MapAreaKind_Name(a.kind), a.name, a.id, a.ring);
  for (const MapLine& l : map.lines) drawn("line", MapLineKind_Name(l.kind), l.name, l.id, l.points);
  return out;
}

const char* MapRoadKind_Name(MapRoadKind kind) { return NameOfKind(kKindNames, kind, "general"); }
bool MapRoadKind_FromName(const std::string& name, MapRoadKind* kind) { return KindOfName(kKindNames, name, kind); }
const char* MapAreaKind_Name(MapAreaKind kind) { return NameOfKind(kAreaKindNames, kind, "park"); }
bool MapAreaKind_FromName(const std::string& name, MapAreaKind* kind) { return KindOfName(kAreaKindNames, name, kind); }
const char* MapLineKind_Name(MapLineKind kind) { return NameOfKind(kLineKindNames, kind, "river"); }
bool MapLineKind_FromName(const std::string& name, MapLineKind* kind) { return KindOfName(kLineKindNames, name, kind); }

double MapPoint_DistanceMetres(const MapPoint& a, const MapPoint& b) {
  const double toRad = kPi / 180.0 / kMapUnitsPerDegree;
  double lat1 = a.lat * toRad, lat2 = b.lat * toRad;
  double dlat = lat2 - lat1, dlon = (static_cast<double>(b.lon) - a.lon) * toRad;
  double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}
