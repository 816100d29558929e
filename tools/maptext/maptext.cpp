/*
 * Reads a road map from a line-based text into a MapText, writes a MapText back as such text, and
 * measures boxes and distances on it. MapText_Parse empties the result and runs a Parser, which
 * splits lines into words and picks a handler by the first word. Nodes are stored once and named
 * elsewhere by their index, so a node must be given before a line that uses it. Turn rules, guides
 * and toll gates are held against the roads only after the last line, so they may stand before
 * their roads. Reading stops at the first error.
 */
#include "maptext/maptext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Metres; the equatorial radius of WGS 84, used here as the radius of a sphere. Grid placement and
// distances share it, so a grid's spacing agrees with the distances measured on its nodes.
constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

// One row of a name table. The tables are searched in both directions, so a kind and a name should
// each stand in a table once: a second row for either would not be reached.
template <class Kind>
struct KindName {
  Kind kind;
  const char* name;
};

// A kind's name in the text, and the kind of a name, from one table per sort of kind.
template <class Kind, size_t N>
const char* NameOfKind(const KindName<Kind> (&table)[N], Kind kind, const char* unknown) {
  // A linear search does, as the tables hold at most eleven rows. A kind without a row falls
  // through to the caller's fallback and so is written under another kind's name.
  for (const auto& k : table)
    if (k.kind == kind) return k.name;
  return unknown;
}

// The match is exact and case matters. On an unknown name *kind keeps its old value, so callers
// must test the result before using it.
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

// These words are the file format: changing one makes existing texts unreadable. No size check
// guards this table, so a road kind added to the enum without a row here would be written as
// "general".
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
// Stops the build when the table and the count of kinds part. Without it a new kind lacking a row
// would be written as the fallback "park" with no error.
static_assert(sizeof kAreaKindNames / sizeof kAreaKindNames[0] == kMapAreaKindCount);

const KindName<MapLineKind> kLineKindNames[] = {
    {MapLineKind::River, "river"},
    {MapLineKind::Stream, "stream"},
    {MapLineKind::Railway, "railway"},
    {MapLineKind::Tram, "tram"},
};
// The same guard as for the areas; the fallback here would be "river".
static_assert(sizeof kLineKindNames / sizeof kLineKindNames[0] == kMapLineKindCount);

// Splits a line into words; a quoted value (key="a b") stays one word with its quotes removed and its
// escapes (\" and \\) resolved.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // '#' starts a comment only where a word would start: "a#b" is one word, while "a #b" is the
    // word "a" and a comment. A line of blanks or a comment gives no words, and the caller skips
    // it.
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      // Quotes may open anywhere in a word, so name="a b" becomes the single word name=a b. An
      // empty pair "" still makes a word, an empty one, which is why handlers test for empty
      // names.
      if (line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char c = line[i++];
          // A backslash takes the next character as it is, so \" does not close the quote. As the
          // last character of the line it has nothing to escape and is kept, and the quote is then
          // reported as unterminated.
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

// The whole word must be a number: "139.5x" fails because strtod stops before the end. The finite
// test refuses "nan", which would slip through both range comparisons. *units is written only on
// success.
bool ParseDegrees(const std::string& s, int32_t* units) {
  if (s.empty()) return false;
  char* end = nullptr;
  double deg = std::strtod(s.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(deg) || deg < -180.0 || deg > 180.0) return false;
  *units = static_cast<int32_t>(std::llround(deg * kMapUnitsPerDegree));
  return true;
}

// Decimal only, with the whole word used. The range is symmetric, so -2147483648 is refused
// although an int could hold it. An empty word fails instead of reading as 0.
bool ParseInt(const std::string& s, int* value) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (!end || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

// Splits at the first '=', so name=a=b gives the value "a=b". "name=" is accepted with an empty
// value, "=b" is refused, and callers decide whether an empty value will do.
bool SplitKeyValue(const std::string& word, std::string* key, std::string* value) {
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *key = word.substr(0, eq);
  *value = word.substr(eq + 1);
  return true;
}

// A file name that stays in its folder: letters, digits, '_' and '-', 1-8 of them, then at most one
// '.' and 1-3 more.
bool PlainFileName(const std::string& s) {
  // Splitting at the first dot makes a second one part of the extension, where it is refused:
  // "A.B.C" has the extension "B.C". "A." fails on its empty extension, and "../A" on its empty
  // stem.
  size_t dot = s.find('.');
  std::string stem = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  auto plain = [](const std::string& part, size_t most) {
    if (part.empty() || part.size() > most) return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
  };
  return plain(stem, 8) && (dot == std::string::npos || plain(ext, 3));
}

// The reverse of the quoting in SplitWords: a"b is written as "a\"b" and read back as a"b. The two
// must change together.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Seven decimals are steps of about 1 cm on the ground. The text reads back to the same units as
// long as a unit is coarser than 0.0000001 degree, since ParseDegrees rounds to the nearest.
std::string FormatDegrees(int32_t units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7f", static_cast<double>(units) / kMapUnitsPerDegree);
  return buf;
}

// Holds the state of one reading. Handlers return false after setting the error through Fail, and
// Run passes that on at once, so the map then holds whatever was read before the error.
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
      // getline leaves the '\r' of a CRLF file on the line, where it would become part of the last
      // word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines inside a grid are kept raw: spaces are positions there, and neither '#' nor quotes
      // have a meaning. Only a line holding just "end" leaves this state.
      if (inGrid) {
        std::string trimmed = Trim(line);
        if (trimmed == "end") {
          inGrid = false;
          // The grid is placed with the origin and spacing in force now; a later origin or spacing
          // line moves only the grids after it.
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
        // The comma expression stores the number and then tests that the whole word was used. An
        // empty word parses as 0 and fails the positive test, and "nan" fails both comparisons.
        ok = w.size() == 2 && (spacing_ = std::strtod(w[1].c_str(), &end), end && *end == '\0') &&
             spacing_ > 0 && spacing_ < 100000;
        if (!ok) return Fail("spacing wants a positive number of metres");
      } else if (verb == "grid") {
        // A spacing of 0 means none was given, since the spacing line accepts positive values
        // only.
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
        // Names are looked up and marked one by one, so on an unknown name the nodes before it on
        // the line already carry their signal in the failed result.
        for (size_t k = 1; k < w.size(); ++k) {
          int n = map_->FindNode(w[k]);
          if (n < 0) return Fail("unknown node '" + w[k] + "'");
          map_->nodes[n].signal = true;
        }
      } else if (verb == "junction") {
        if (!ParseJunction(w)) return false;
      } else if (verb == "tollgate") {
        if (!ParseTollGate(w)) return false;
      } else if (verb == "facility") {
        if (!ParseFacility(w)) return false;
      } else if (verb == "area") {
        if (!ParseArea(w)) return false;
      } else if (verb == "line") {
        if (!ParseLine(w)) return false;
      } else if (verb == "illustfile") {
        if (w.size() != 2 || !PlainFileName(w[1])) return Fail("illustfile wants a plain 8.3 file name");
        map_->illustFile = w[1];
      } else if (verb == "roadname" || verb == "hwyfacility" || verb == "sign" || verb == "offset" ||
                 verb == "picture" || verb == "lanes") {
        if (!ParseGuide(w)) return false;
      } else if (verb == "landmark") {
        if (!ParseLandmark(w)) return false;
      } else {
        return Fail("unknown line '" + verb + "'");
      }
    }
    // The text ended inside a grid. The error goes back to the grid line, which is more use than
    // the last line of the text.
    if (inGrid) {
      lineNo_ = gridStart;
      return Fail("grid without end");
    }
    // These run last because they need all the roads. Each sets lineNo_ from the line stored with
    // the entry, so an error names the rule and not the end of the text.
    return CheckTurns() && CheckGuides() && CheckTollGates();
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

  // The one way into the node list, for node lines and grid cells alike. It keeps nodeIndex and
  // nodes in step: a node's index is its position, and nodes are only appended, so indices held by
  // roads and rules stay valid.
  bool AddNode(const std::string& name, const MapPoint& p) {
    // A comma would make the name read as an inline "lon,lat" point, and a leading '@' marks a
    // node in facility and tollgate lines.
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
    // One degree of latitude is pi * 6378137 / 180, about 111319 m. A degree of longitude shrinks
    // with the cosine of the latitude, so a metre takes more units eastwards: twice as many at 60
    // degrees. The origin's latitude serves for the whole grid.
    double unitsPerMetreLat = kMapUnitsPerDegree * 180.0 / (kPi * kEarthRadius);
    double unitsPerMetreLon = unitsPerMetreLat / std::cos(latRad);
    int rows = static_cast<int>(grid.size());
    // The drawing's west edge is its least indented line, so a grid may be indented in its source.
    size_t indent = std::string::npos;
    for (const std::string& row : grid) {
      size_t first = row.find_first_not_of(" \t");
      // Any drawn character counts, not just nodes. A grid of blank lines leaves the indent at
      // npos, which does no harm: it has no cell that reaches the subtraction below.
      if (first != std::string::npos) indent = std::min(indent, first);
    }
    for (int r = 0; r < rows; ++r) {
      const std::string& row = grid[r];
      lineNo_ = gridStart + 1 + r;
      // A tab has no width on a grid: columns would silently shift.
      if (row.find('\t') != std::string::npos) return Fail("grid lines must not hold tabs");
      for (size_t c = 0; c < row.size(); ++c) {
        unsigned char ch = static_cast<unsigned char>(row[c]);
        // Letters and digits are nodes named by that one character, so a grid cannot use a
        // character twice. Anything else, such as '-' or '|', is decoration and makes no road.
        if (!std::isalnum(ch)) continue;
        double east = static_cast<double>(c - indent) * spacing_;
        // The last row lies on the origin's latitude. With three rows at a spacing of 100, the
        // first is 200 m north and the last 0 m. Blank rows count too, so an empty line before
        // "end" moves the drawing one row north.
        double north = static_cast<double>(rows - 1 - r) * spacing_;
        MapPoint p;
        p.lon = origin_.lon + static_cast<int32_t>(std::llround(east * unitsPerMetreLon));
        p.lat = origin_.lat + static_cast<int32_t>(std::llround(north * unitsPerMetreLat));
        if (!AddNode(std::string(1, static_cast<char>(ch)), p)) return false;
      }
    }
    return true;
  }

  // Options may come in any order between the kind and ':'. A repeated one overwrites the earlier,
  // so of "oneway" and "reverse" the last holds.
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
    // The loop ran off the end without meeting ':', which would leave no way to tell options from
    // points.
    if (i >= w.size()) return Fail("road without ':' before its points");
    for (++i; i < w.size(); ++i) {
      MapShapePoint sp;
      if (!ParsePoint(w[i], &sp)) return false;
      road.shape.push_back(sp);
    }
    if (road.shape.size() < 2) return Fail("a road needs at least two points");
    // Inline points may stand only between nodes. Without this rule a road could end where no
    // other road can join it by node.
    if (road.shape.front().node < 0 || road.shape.back().node < 0)
      return Fail("a road must start and end at a node");
    // Neighbouring points at one place would make a segment of no length, even where two
    // differently named nodes share it. Only neighbours are compared, so a loop that returns to
    // its first node is allowed.
    for (size_t k = 1; k < road.shape.size(); ++k) {
      if (road.shape[k].pos == road.shape[k - 1].pos) return Fail("a road repeats a point");
    }
    map_->roads.push_back(std::move(road));
    return true;
  }

  // A node name or an inline point "lon,lat".
  bool ParsePoint(const std::string& word, MapShapePoint* sp) {
    // The comma decides between the two forms. For an inline point sp->node is left as it came,
    // and the later tests for node < 0 rely on that. "1,2,3" fails, as "2,3" is no number.
    size_t comma = word.find(',');
    if (comma != std::string::npos) {
      if (!ParseDegrees(word.substr(0, comma), &sp->pos.lon) || !ParseDegrees(word.substr(comma + 1), &sp->pos.lat))
        return Fail("bad shape point '" + word + "'");
      return true;
    }
    sp->node = map_->FindNode(word);
    if (sp->node < 0) return Fail("unknown node '" + word + "'");
    // The position is copied beside the index, so code that needs only the geometry can do without
    // the node list. Code that moves a node must also update the shapes that pass it.
    sp->pos = map_->nodes[sp->node].pos;
    return true;
  }

  // The words of an area or line after its kind: keys up to ':', then the points.
  bool ParseDrawn(const std::vector<std::string>& w, const char* verb, std::string* name, std::string* id,
                  std::vector<MapPoint>* points) {
    // Words 0 and 1 are the verb and the kind, which the caller has already read.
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
      // Only the position is kept: a point given by node name loses its tie to the node and is
      // later written as coordinates.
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
    // The ring must be closed in the text itself; the reader does not close it. A triangle A B C
    // is given as A B C A.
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

  // Adds to a node instead of making an entry, so a second line for the same node overwrites the
  // keys it gives and keeps the others.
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

  // The gate's name is what the facility table and the route's gate list show: the 30 characters
  // the highway facility records hold.
  bool ParseTollGate(const std::vector<std::string>& w) {
    MapTollGate gate;
    gate.line = lineNo_;
    size_t i = 1;
    // "@<node>" takes the node's position and keeps its index; otherwise two words give the
    // position and the gate has no node. The index i is left at the first key=value word in both
    // cases.
    if (w.size() >= 2 && !w[1].empty() && w[1][0] == '@') {
      gate.node = map_->FindNode(w[1].substr(1));
      if (gate.node < 0) return Fail("tollgate at an unknown node");
      gate.pos = map_->nodes[static_cast<size_t>(gate.node)].pos;
      i = 2;
    } else if (w.size() >= 3 && ParseDegrees(w[1], &gate.pos.lon) && ParseDegrees(w[2], &gate.pos.lat)) {
      i = 3;
    } else {
      return Fail("tollgate wants <lon> <lat> or @<node>");
    }
    for (; i < w.size(); ++i) {
      std::string key, value;
      if (!SplitKeyValue(w[i], &key, &value)) return Fail("tollgate wants key=value words");
      if (key == "name") gate.name = value;
      else if (key == "kana") gate.kana = value;
      else return Fail("unknown tollgate key '" + key + "'");
    }
    if (Utf8Characters(gate.name) > 30) return Fail("a tollgate name of more than 30 characters");
    // Positions are compared, not nodes, so a gate given by coordinates also clashes with one
    // given by a node at that place.
    for (const MapTollGate& g : map_->tollGates)
      if (g.pos == gate.pos) return Fail("a second tollgate at one place");
    map_->tollGates.push_back(std::move(gate));
    return true;
  }

  // A gate is paid by driving through it: a place that no road passes holds none.
  bool CheckTollGates() {
    for (const MapTollGate& g : map_->tollGates) {
      bool onRoad = false;
      // A gate with a node needs a road through that very node. One given by coordinates needs a
      // shape point with exactly the same position: a gate halfway along a straight segment with
      // no point there is refused.
      for (const MapRoad& r : map_->roads)
        for (const MapShapePoint& sp : r.shape) onRoad = onRoad || (g.node >= 0 ? sp.node == g.node : sp.pos == g.pos);
      if (!onRoad) {
        lineNo_ = g.line;
        return Fail("tollgate at a place that no road passes");
      }
    }
    return true;
  }

  static size_t Utf8Characters(const std::string& s) {
    size_t n = 0;
    // Counts the bytes that begin a UTF-8 character by skipping continuation bytes, whose top bits
    // are 10. The three bytes E6 96 99 count as one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
  }

  bool ParseTurn(const std::vector<std::string>& w) {
    if (w.size() != 4) return Fail("noturn wants <from> <via> <to>");
    MapTurnRule t;
    t.from = map_->FindNode(w[1]);
    t.via = map_->FindNode(w[2]);
    t.to = map_->FindNode(w[3]);
    if (t.from < 0 || t.via < 0 || t.to < 0) return Fail("noturn names an unknown node");
    // Pushed together with the rule, so turnLines_[k] is the line of turns[k]; CheckTurns needs it
    // for its error.
    turnLines_.push_back(lineNo_);
    map_->turns.push_back(t);
    return true;
  }

  // Shares the two ways of giving a place with ParseTollGate, but requires a name and does not
  // need a road at the place.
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
      else if (key == "brand") f.brand = value;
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

  // One handler for the six guide verbs. The verb sets the kind, the kind decides which words are
  // allowed, and the checks after the loop demand the keys that kind cannot do without.
  bool ParseGuide(const std::vector<std::string>& w) {
    const std::string& verb = w[0];
    MapGuide g;
    g.line = lineNo_;
    size_t i = 3;
    if (w.size() < 3 || (g.from = map_->FindNode(w[1])) < 0 || (g.via = map_->FindNode(w[2])) < 0)
      return Fail(verb + " wants <from> <via> as known nodes");
    if (verb == "roadname") g.kind = MapGuideKind::RoadName;
    if (verb == "offset") g.kind = MapGuideKind::Offset;
    if (verb == "sign") g.kind = MapGuideKind::Sign;
    if (verb == "lanes") g.kind = MapGuideKind::Lanes;
    // Only these two verbs take a third node. For the others g.to keeps its default, and
    // CheckGuides tests it only when it is not negative.
    if (verb == "hwyfacility" || verb == "picture") {
      g.kind = verb == "picture" ? MapGuideKind::Picture : MapGuideKind::Facility;
      if (w.size() < 4 || (g.to = map_->FindNode(w[3])) < 0) return Fail(verb + " wants <from> <via> <to>");
      i = 4;
    }
    // Record that a key was given, so that a missing one is reported instead of passing as its
    // default value.
    bool haveKind = false, haveSide = false, haveMetres = false;
    for (; i < w.size(); ++i) {
      // The bare words "suffix" and "highway" must be taken before SplitKeyValue, which refuses
      // words without '='.
      if (g.kind == MapGuideKind::Facility && w[i] == "suffix") {
        g.suffix = true;
        continue;
      }
      if (g.kind == MapGuideKind::Picture && w[i] == "highway") {
        g.highway = true;
        continue;
      }
      std::string key, value;
      if (!SplitKeyValue(w[i], &key, &value)) return Fail(verb + " wants key=value words");
      if (g.kind == MapGuideKind::Lanes) {
        if (!ParseLaneWord(key, value, &g)) return false;
      } else if (g.kind == MapGuideKind::Sign) {
        // On a sign line each key is a node name, so the general keys below are not reached:
        // "name=X" would be a panel for a node called "name".
        int to = map_->FindNode(key);
        if (to < 0) return Fail("sign panel for an unknown node '" + key + "'");
        if (value.empty()) return Fail("a sign panel needs a name");
        g.panels.push_back({to, value});
      } else if (key == "name" && g.kind != MapGuideKind::Offset) {
        g.name = value;
      } else if (key == "kind" && g.kind == MapGuideKind::Facility) {
        if (!MapFacilityKind_FromName(value, &g.facility)) return Fail("unknown facility kind '" + value + "'");
        haveKind = true;
      } else if (key == "side" && g.kind == MapGuideKind::Facility) {
        if (value != "exit" && value != "entrance") return Fail("side wants exit or entrance");
        g.exitSide = value == "exit";
        haveSide = true;
      } else if (key == "kind" && g.kind == MapGuideKind::Offset) {
        if (!ParseInt(value, &g.offsetKind) || (g.offsetKind != 3 && g.offsetKind != 6))
          return Fail("offset kind wants 3 or 6");
        haveKind = true;
      } else if (key == "metres" && (g.kind == MapGuideKind::Offset || g.kind == MapGuideKind::Picture)) {
        if (!ParseInt(value, &g.metres) || g.metres <= 0) return Fail("offset wants a positive distance");
        haveMetres = true;
      } else {
        return Fail("unknown " + verb + " key '" + key + "'");
      }
    }
    if (g.kind == MapGuideKind::Sign && (g.panels.empty() || g.panels.size() > 3))
      return Fail("a sign has one to three panels");
    if ((g.kind == MapGuideKind::RoadName || g.kind == MapGuideKind::Facility) && g.name.empty())
      return Fail(verb + " needs a name");
    if (g.kind == MapGuideKind::Facility && (!haveKind || !haveSide)) return Fail("hwyfacility needs kind and side");
    if (g.kind == MapGuideKind::Offset && (!haveKind || !haveMetres)) return Fail("offset needs kind and metres");
    if (g.kind == MapGuideKind::Picture && !haveMetres) return Fail("picture needs metres");
    // The lanes are checked here and not in ParseLaneWord because count= may follow the ways on.
    // Lanes are stored from 0: with count=2, a lane given as 3 is stored as 2 and refused.
    if (g.kind == MapGuideKind::Lanes) {
      if (g.laneCount < 1) return Fail("lanes needs count");
      if (g.exits.empty()) return Fail("lanes needs at least one way on");
      for (const MapLaneExit& e : g.exits)
        for (int lane : e.lanes)
          if (lane >= g.laneCount) return Fail("a way on names a lane beyond the count");
    }
    map_->guides.push_back(std::move(g));
    return true;
  }

  // count=, left=, right= or <to>=<lane>,<lane>...@<angle> of a lanes line.
  bool ParseLaneWord(const std::string& key, const std::string& value, MapGuide* g) {
    // These three words are taken before the node lookup, so a node named "count", "left" or
    // "right" cannot be a way on in a lanes line.
    if (key == "count" || key == "left" || key == "right") {
      int v = 0;
      // The lane record holds the count in four bits.
      const int most = key == "count" ? 15 : 3;
      if (!ParseInt(value, &v) || v < (key == "count" ? 1 : 0) || v > most)
        return Fail(key + " wants 0-" + std::to_string(most) + (key == "count" ? " lanes, at least 1" : " lanes"));
      (key == "count" ? g->laneCount : key == "left" ? g->leftEdge : g->rightEdge) = v;
      return true;
    }
    // For "B=1,2@90" the way on is node B, from the stored lanes 0 and 1, at an angle of 90.
    MapLaneExit e;
    e.to = map_->FindNode(key);
    if (e.to < 0) return Fail("unknown lanes key '" + key + "'");
    const size_t at = value.find('@');
    if (at == std::string::npos || !ParseInt(value.substr(at + 1), &e.angle) || e.angle < 0 || e.angle > 359)
      return Fail("a way on wants <lane>,...@<angle 0-359>");
    std::string lanes = value.substr(0, at);
    // The "<=" lets an empty entry reach ParseInt and fail. For "1," the second pass starts at 2,
    // the length, and reads "", so a trailing comma or an empty list is an error. For "1,2" p goes
    // 0, 2, 4 and the loop ends.
    for (size_t p = 0; p <= lanes.size();) {
      size_t comma = lanes.find(',', p);
      if (comma == std::string::npos) comma = lanes.size();
      int lane = 0;
      if (!ParseInt(lanes.substr(p, comma - p), &lane) || lane < 1) return Fail("lanes are numbered from 1");
      // The text counts lanes from 1, the map from 0; MapText_Write adds the 1 back.
      e.lanes.push_back(lane - 1);
      p = comma + 1;
    }
    g->exits.push_back(e);
    return true;
  }

  bool ParseLandmark(const std::vector<std::string>& w) {
    MapLandmark m;
    m.line = lineNo_;
    // Short-circuiting matters here: the size is tested before any word is read, and the fields
    // are filled as the tests go along.
    if (w.size() < 4 || (m.node = map_->FindNode(w[1])) < 0 || !ParseDegrees(w[2], &m.pos.lon) ||
        !ParseDegrees(w[3], &m.pos.lat))
      return Fail("landmark wants <node> <lon> <lat>");
    bool haveKind = false;
    for (size_t i = 4; i < w.size(); ++i) {
      std::string key, value;
      if (!SplitKeyValue(w[i], &key, &value)) return Fail("landmark wants key=value words");
      if (key == "name") {
        m.name = value;
      } else if (key == "kind") {
        // The range is that of an unsigned 16-bit number.
        if (!ParseInt(value, &m.kind) || m.kind < 0 || m.kind > 65535) return Fail("landmark kind wants 0-65535");
        haveKind = true;
      } else {
        return Fail("unknown landmark key '" + key + "'");
      }
    }
    // The kind is required but the name is not; the flag tells a given kind=0 from no kind.
    if (!haveKind) return Fail("a landmark needs a kind");
    map_->landmarks.push_back(std::move(m));
    return true;
  }

  // Guidance data name roads that meet at the node: the arriving one and the ways on.
  bool CheckGuides() {
    for (const MapGuide& g : map_->guides) {
      lineNo_ = g.line;
      // HasSegment takes its two nodes in either order and ignores one-way marks, so guidance
      // against the direction of a one-way road passes this check.
      if (!HasSegment(g.from, g.via)) return Fail("no road joins the arriving node to the node");
      if (g.to >= 0 && !HasSegment(g.via, g.to)) return Fail("no road joins the node to the way on");
      for (const auto& [to, name] : g.panels)
        if (!HasSegment(g.via, to)) return Fail("no road joins the node to the panel's way");
      for (const MapLaneExit& e : g.exits)
        if (!HasSegment(g.via, e.to)) return Fail("no road joins the node to the lanes' way on");
    }
    return true;
  }

  // A turn rule is about two road segments that meet at via: both must exist, or the rule would
  // silently regulate nothing.
  bool CheckTurns() {
    for (size_t k = 0; k < map_->turns.size(); ++k) {
      const MapTurnRule& t = map_->turns[k];
      if (!HasSegment(t.from, t.via) || !HasSegment(t.via, t.to)) {
        // The rule itself is only three node indices, so its line comes from the parallel list.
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

  // Both pointers belong to the caller and must outlive the parser. MapText_Parse makes sure
  // error_ is never null.
  MapText* map_;
  std::string* error_;
  // The line that Fail puts in its message. Run counts it from 1; PlaceGrid and the final checks
  // set it to the line they are about.
  int lineNo_ = 0;
  MapPoint origin_;
  bool haveOrigin_ = false;
  double spacing_ = 0;
  // Runs parallel to map_->turns, one entry a rule.
  std::vector<int> turnLines_;
};

}  // namespace

namespace {

// Grows a box over the points it is called with. The first point sets both corners, so no starting
// value can stretch the box: (3,5) then (1,9) gives (1,5) to (3,9). With no point the corners stay
// unwritten, and callers must look at any.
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

// Toll gates are not taken: in a map that parsed, each lies on a road's shape point and so is
// inside already. The taker goes by reference because its any flag must survive the call.
void TakeNetwork(const MapText& map, BoundsTaker& take) {
  for (const MapNode& n : map.nodes) take(n.pos);
  for (const MapRoad& r : map.roads)
    for (const MapShapePoint& sp : r.shape) take(sp.pos);
  for (const MapFacility& f : map.facilities) take(f.pos);
}

}  // namespace

// An empty map gives a default point for both corners, so the results are always written.
void MapText::Bounds(MapPoint* sw, MapPoint* ne) const {
  BoundsTaker take{sw, ne};
  TakeNetwork(*this, take);
  if (!take.any) *sw = *ne = MapPoint{};
}

// Also takes areas and lines, which may reach far beyond the roads, so this box is never smaller
// than that of Bounds.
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
  // Stands in when the caller wants no message, so the parser can write errors without testing for
  // null. It must live until Run returns.
  std::string scratch;
  Parser p(out, error ? error : &scratch);
  return p.Run(text);
}

bool MapText_ParseFile(const std::string& hostPath, MapText* out, std::string* error) {
  // Binary mode passes line ends through unchanged; Run drops the '\r' itself. If the file does
  // not open, *out is left as it was.
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + hostPath;
    return false;
  }
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MapText_Parse(text, out, error);
}

// Nodes come first because the reader refuses a name it has not met. Grids are not restored: their
// nodes are written as node lines with coordinates. Indices in the map are used without a check,
// so they must be valid.
std::string MapText_Write(const MapText& map) {
  std::string out;
  for (const MapNode& n : map.nodes)
    out += "node " + n.name + " " + FormatDegrees(n.pos.lon) + " " + FormatDegrees(n.pos.lat) + "\n";
  std::string signals;
  for (const MapNode& n : map.nodes) {
    if (!n.signal) continue;
    // Starts a new signal line once the names pass 100 bytes, which keeps lines readable. The test
    // comes before a name is added, so a line can exceed 100 by one name; the rest is written
    // after the loop.
    if (signals.size() > 100) {
      out += "signal" + signals + "\n";
      signals.clear();
    }
    signals += " " + n.name;
  }
  if (!signals.empty()) out += "signal" + signals + "\n";
  for (const MapNode& n : map.nodes) {
    // A junction needs a name to be readable, so a node with only a kana is passed over.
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
    // Zero stands for no number; number=0 in a text is therefore dropped on writing.
    if (r.number) out += " number=" + std::to_string(r.number);
    if (!r.id.empty()) out += " id=" + Quote(r.id);
    out += " :";
    for (const MapShapePoint& sp : r.shape) {
      // An inline point is written without a space after the comma, or the reader would see two
      // words.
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
    if (!f.brand.empty()) out += " brand=" + Quote(f.brand);
    out += "\n";
  }
  for (const MapTollGate& g : map.tollGates) {
    out += "tollgate ";
    if (g.node >= 0) out += "@" + map.nodes[static_cast<size_t>(g.node)].name;
    else out += FormatDegrees(g.pos.lon) + " " + FormatDegrees(g.pos.lat);
    if (!g.name.empty()) out += " name=" + Quote(g.name);
    if (!g.kana.empty()) out += " kana=" + Quote(g.kana);
    out += "\n";
  }
  // Areas and lines share one form, like ParseDrawn on the reading side. The lambda appends to out
  // by reference, so it must be called in the order the lines should appear.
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
  for (const MapGuide& g : map.guides) {
    // The two nodes that begin every guide line, whatever its kind.
    const std::string at = map.nodes[g.from].name + " " + map.nodes[g.via].name;
    switch (g.kind) {
      case MapGuideKind::RoadName:
        out += "roadname " + at + " name=" + Quote(g.name) + "\n";
        break;
      case MapGuideKind::Facility:
        // The bare word "suffix" and the keys may come in any order for the reader; kind, side and
        // name must all be there, or it refuses the line.
        out += "hwyfacility " + at + " " + map.nodes[g.to].name + " kind=" + MapFacilityKind_Name(g.facility) +
               " side=" + (g.exitSide ? "exit" : "entrance") + (g.suffix ? " suffix" : "") + " name=" + Quote(g.name) +
               "\n";
        break;
      case MapGuideKind::Sign:
        out += "sign " + at;
        for (const auto& [to, name] : g.panels) out += " " + map.nodes[to].name + "=" + Quote(name);
        out += "\n";
        break;
      case MapGuideKind::Offset:
        out += "offset " + at + " kind=" + std::to_string(g.offsetKind) + " metres=" + std::to_string(g.metres) + "\n";
        break;
      case MapGuideKind::Picture:
        out += "picture " + at + " " + map.nodes[g.to].name + " metres=" + std::to_string(g.metres) +
               (g.highway ? " highway" : "") + "\n";
        break;
      case MapGuideKind::Lanes:
        out += "lanes " + at + " count=" + std::to_string(g.laneCount);
        if (g.leftEdge) out += " left=" + std::to_string(g.leftEdge);
        if (g.rightEdge) out += " right=" + std::to_string(g.rightEdge);
        for (const MapLaneExit& e : g.exits) {
          out += " " + map.nodes[e.to].name + "=";
          // Lanes go back to counting from 1: the stored lanes 0 and 1 with angle 90 give
          // "=1,2@90".
          for (size_t k = 0; k < e.lanes.size(); ++k) out += (k ? "," : "") + std::to_string(e.lanes[k] + 1);
          out += "@" + std::to_string(e.angle);
        }
        out += "\n";
        break;
    }
  }
  if (!map.illustFile.empty()) out += "illustfile " + map.illustFile + "\n";
  for (const MapLandmark& m : map.landmarks) {
    out += "landmark " + map.nodes[m.node].name + " " + FormatDegrees(m.pos.lon) + " " + FormatDegrees(m.pos.lat) +
           " kind=" + std::to_string(m.kind);
    if (!m.name.empty()) out += " name=" + Quote(m.name);
    out += "\n";
  }
  for (const MapArea& a : map.areas) drawn("area", MapAreaKind_Name(a.kind), a.name, a.id, a.ring);
  for (const MapLine& l : map.lines) drawn("line", MapLineKind_Name(l.kind), l.name, l.id, l.points);
  return out;
}

// The fallback is reached only by a value that has no row in the table; the writer then still
// produces a word the reader accepts.
const char* MapRoadKind_Name(MapRoadKind kind) { return NameOfKind(kKindNames, kind, "general"); }
bool MapRoadKind_FromName(const std::string& name, MapRoadKind* kind) { return KindOfName(kKindNames, name, kind); }
const char* MapAreaKind_Name(MapAreaKind kind) { return NameOfKind(kAreaKindNames, kind, "park"); }
bool MapAreaKind_FromName(const std::string& name, MapAreaKind* kind) { return KindOfName(kAreaKindNames, name, kind); }
namespace {
// Upper and lower case are part of these words: "ic" or "Ramp" is not recognised.
const KindName<MapFacilityKind> kFacilityKindNames[] = {
    {MapFacilityKind::IC, "IC"}, {MapFacilityKind::Ramp, "ramp"}, {MapFacilityKind::JCT, "JCT"},
    {MapFacilityKind::SA, "SA"}, {MapFacilityKind::PA, "PA"},
};
}  // namespace
const char* MapFacilityKind_Name(MapFacilityKind kind) { return NameOfKind(kFacilityKindNames, kind, "IC"); }
bool MapFacilityKind_FromName(const std::string& name, MapFacilityKind* kind) {
  return KindOfName(kFacilityKindNames, name, kind);
}
const char* MapLineKind_Name(MapLineKind kind) { return NameOfKind(kLineKindNames, kind, "river"); }
bool MapLineKind_FromName(const std::string& name, MapLineKind* kind) { return KindOfName(kLineKindNames, name, kind); }

// The haversine formula on a sphere. Two points one degree of latitude apart give about 111319 m.
double MapPoint_DistanceMetres(const MapPoint& a, const MapPoint& b) {
  const double toRad = kPi / 180.0 / kMapUnitsPerDegree;
  double lat1 = a.lat * toRad, lat2 = b.lat * toRad;
  // The longitudes are subtracted as doubles because the difference of two int32 values can
  // overflow. A difference of 359 degrees gives the same squared sine as one of 1 degree, so the
  // 180th meridian needs no special case.
  double dlat = lat2 - lat1, dlon = (static_cast<double>(b.lon) - a.lon) * toRad;
  double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding can lift the root a little above 1 for points on opposite sides of the globe, where
  // asin would give NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}
