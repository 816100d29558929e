#include "mapsynth/mapsynth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kPi = 3.14159265358979323846;
// Inline shape points of the roads between settlements at most this far apart, so that every
// parcel a road crosses holds a piece of it.
constexpr double kShapeStepMetres = 800.0;

enum class Kind { Empty, Village, Town, City };

struct Settlement {
  Kind kind = Kind::Empty;
  int id = 0;
  int n = 0;            // nodes along each side of its street grid
  double spacing = 0;   // metres between streets
  double lon0 = 0, lat0 = 0;  // south-west node
  std::string name;     // katakana, also its reading
};

// A seeded source that gives the same numbers on every platform (the standard distributions may not).
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
  double Unit() { return static_cast<double>(engine_()) / 4294967296.0; }  // [0, 1)

 private:
  std::mt19937 engine_;
};

const char* const kSyllables[] = {"カ", "キ", "ク", "サ", "シ", "タ", "ナ", "ノ", "ハ", "ヒ", "マ", "ミ",
                                  "ヤ", "ラ", "リ", "ワ", "オ", "イ", "セ", "ト", "モ", "ネ", "フ", "ヨ"};
const char* const kFacilityKinds[] = {"fuel", "parking", "restaurant", "hospital", "school"};
const char* const kFacilityWords[] = {"スタンド", "チュウシャジョウ", "ショクドウ", "ビョウイン", "ガッコウ"};

class Writer {
 public:
  Writer(const MS_Options& o, std::string* out, MS_Counts* counts)
      : o_(o), out_(*out), counts_(*counts), dice_(o.seed) {
    lon0_ = 100.0 + o.southWestMesh % 100;
    lat0_ = (o.southWestMesh / 100) * 2.0 / 3.0;
    cellLon_ = 1.0 / o.cells;
    cellLat_ = (2.0 / 3.0) / o.cells;
    cols_ = o.squaresEast * o.cells;
    rows_ = o.squaresNorth * o.cells;
    const double midLat = lat0_ + rows_ * cellLat_ / 2;
    metresPerLon_ = kMetresPerDegreeLat * std::cos(midLat * kPi / 180.0);
  }

  void Write() {
    char line[160];
    std::snprintf(line, sizeof line,
                  "# A synthetic country of %d x %d first-level grid squares from %d, %d settlement cells a side, seed %u.\n",
                  o_.squaresEast, o_.squaresNorth, o_.southWestMesh, o_.cells, o_.seed);
    out_ += line;
    out_ += "# Written by mapsynth-write; every name is made up.\n";
    settlements_.resize(static_cast<size_t>(cols_ * rows_));
    for (int y = 0; y < rows_; ++y)
      for (int x = 0; x < cols_; ++x) Place(x, y);
    for (Settlement& s : settlements_)
      if (s.kind != Kind::Empty) Streets(s);
    for (int y = 0; y < rows_; ++y) {
      for (int x = 0; x < cols_; ++x) {
        if (x + 1 < cols_) Join(At(x, y), At(x + 1, y), true, NationalRoute(At(x, y), false));
        if (y + 1 < rows_) Join(At(x, y), At(x, y + 1), false, NationalRoute(At(x, y), true));
      }
    }
    Expressways();
  }

 private:
  Settlement& At(int x, int y) { return settlements_[static_cast<size_t>(y * cols_ + x)]; }
  // The national routes: east-west along every second row of cells, north-south along every second
  // column, so that they make a grid that an empty cell does not cut in two.
  bool NationalRoute(const Settlement& s, bool northSouth) const {
    return northSouth ? (s.id % cols_) % 2 == 0 : (s.id / cols_) % 2 == 0;
  }

  std::string Deg(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", v);
    return text;
  }
  std::string Point(double lon, double lat) { return Deg(lon) + "," + Deg(lat); }
  static std::string Node(const Settlement& s, int i, int j) {
    return "t" + std::to_string(s.id) + "_" + std::to_string(i) + "_" + std::to_string(j);
  }
  double NodeLon(const Settlement& s, int i) const { return s.lon0 + i * s.spacing / metresPerLon_; }
  double NodeLat(const Settlement& s, int j) const { return s.lat0 + j * s.spacing / kMetresPerDegreeLat; }

  std::string Name() {
    std::string name;
    const int syllables = 2 + static_cast<int>(dice_.Below(2));
    for (int k = 0; k < syllables; ++k) name += kSyllables[dice_.Below(sizeof kSyllables / sizeof *kSyllables)];
    return name;
  }

  // The settlement of cell (x, y): its kind by chance (about 1 city, 4 towns and 9 villages in 16
  // cells), its grid as large as its kind and the cell allow, placed inside the cell.
  void Place(int x, int y) {
    Settlement& s = At(x, y);
    const uint32_t roll = dice_.Below(16);
    s.kind = roll < 1 ? Kind::City : roll < 5 ? Kind::Town : roll < 14 ? Kind::Village : Kind::Empty;
    if (s.kind == Kind::Empty) return;
    s.id = static_cast<int>(y * cols_ + x);
    s.spacing = s.kind == Kind::City ? 120 : s.kind == Kind::Town ? 150 : 200;
    const int wanted = static_cast<int>(std::lround((s.kind == Kind::City ? 70 : s.kind == Kind::Town ? 30 : 10) * o_.streetScale));
    const double cellW = cellLon_ * metresPerLon_, cellH = cellLat_ * kMetresPerDegreeLat;
    const int fits = static_cast<int>(0.85 * std::min(cellW, cellH) / s.spacing) + 1;
    s.n = std::max(3, std::min(wanted, fits));
    const double side = (s.n - 1) * s.spacing;
    const double marginW = (cellW - side) / 2, marginH = (cellH - side) / 2;
    const double east = marginW * (0.5 + 0.5 * dice_.Unit()), north = marginH * (0.5 + 0.5 * dice_.Unit());
    s.lon0 = lon0_ + x * cellLon_ + east / metresPerLon_;
    s.lat0 = lat0_ + y * cellLat_ + north / kMetresPerDegreeLat;
    s.name = Name();
    if (s.kind == Kind::City) ++counts_.cities;
    else if (s.kind == Kind::Town) ++counts_.towns;
    else ++counts_.villages;
  }

  // A road line into `to` (the text by default).
  void Road(const std::string& kind, const std::string& flags, const std::string& name, const std::vector<std::string>& points,
            size_t links, std::string* to = nullptr) {
    std::string& out = to ? *to : out_;
    out += "road " + kind;
    if (!flags.empty()) out += " " + flags;
    if (!name.empty()) out += " name=\"" + name + "\" kana=\"" + name + "\"";
    out += " :";
    for (const std::string& p : points) out += " " + p;
    out += "\n";
    ++counts_.roads;
    counts_.links += links;
  }

  // The street grid: its middle row and column are main local roads (national ones on a national
  // route), every fifth street an ordinary road, the rest narrow streets; in a city every fifth
  // street but one is one way, alternately.
  void Streets(const Settlement& s) {
    for (int j = 0; j < s.n; ++j)
      for (int i = 0; i < s.n; ++i) out_ += "node " + Node(s, i, j) + " " + Deg(NodeLon(s, i)) + " " + Deg(NodeLat(s, j)) + "\n";
    counts_.nodes += static_cast<size_t>(s.n) * s.n;
    const int mid = s.n / 2;
    for (int across = 0; across < 2; ++across) {
      for (int k = 0; k < s.n; ++k) {
        std::vector<std::string> points;
        for (int m = 0; m < s.n; ++m) points.push_back(across ? Node(s, k, m) : Node(s, m, k));
        std::string kind = "minor", flags, name;
        if (k == mid) {
          // A national route runs on through the settlements it joins, on their middle street, so
          // that the national roads and expressways alone are a network a far route can keep to
          // (and not single links from one settlement's edge to the next).
          kind = NationalRoute(s, across != 0) && !o_.bypasses ? "national" : "main_local";
          name = s.name + (across ? "タテドオリ" : "ヨコドオリ");
        } else if (k % 5 == 0 || s.kind == Kind::Village) {
          kind = "general";
          name = s.name + "ドオリ" + std::to_string(across * s.n + k);
        }
        if (s.kind == Kind::City && k % 5 == 2) flags = k % 10 == 2 ? "oneway" : "reverse";
        Road(kind, flags, name, points, points.size() - 1);
      }
      if (o_.bypasses && NationalRoute(s, across != 0)) Bypass(s, across != 0);
    }
    if (s.kind != Kind::Village) {
      out_ += "signal";
      for (int k = 0; k < s.n; k += 5) out_ += " " + Node(s, mid, k) + (k == mid ? "" : " " + Node(s, k, mid));
      out_ += "\n";
    }
    if (s.kind == Kind::City) {
      // No left turn from the main roads at the centre, coming from the south and from the west.
      out_ += "noturn " + Node(s, mid, mid - 1) + " " + Node(s, mid, mid) + " " + Node(s, mid - 1, mid) + "\n";
      out_ += "noturn " + Node(s, mid - 1, mid) + " " + Node(s, mid, mid) + " " + Node(s, mid, mid + 1) + "\n";
      counts_.turnBans += 2;
    }
    const int facilities = s.kind == Kind::City ? 5 : s.kind == Kind::Town ? 3 : 1;
    for (int f = 0; f < facilities; ++f) {
      const size_t kind = dice_.Below(sizeof kFacilityKinds / sizeof *kFacilityKinds);
      const std::string name = s.name + kFacilityWords[kind];
      out_ += "facility @" + Node(s, static_cast<int>(dice_.Below(static_cast<uint32_t>(s.n))), mid) + " name=\"" + name +
              "\" kana=\"" + name + "\" kind=\"" + kFacilityKinds[kind] + "\"\n";
      ++counts_.facilities;
    }
  }

  // The national route's bypass of a settlement: half a street beside its middle street (north of
  // it east-west, east of it north-south), from the middle street's one end to its centre and on to
  // its other end, crossing the streets between without meeting them.
  void Bypass(const Settlement& s, bool northSouth) {
    const int mid = s.n / 2;
    auto beside = [&](double along) {
      const double i = northSouth ? mid + 0.5 : along, j = northSouth ? along : mid + 0.5;
      return Point(s.lon0 + i * s.spacing / metresPerLon_, s.lat0 + j * s.spacing / kMetresPerDegreeLat);
    };
    auto node = [&](int along) { return northSouth ? Node(s, mid, along) : Node(s, along, mid); };
    std::vector<std::string> points{node(0), beside(0.5)};
    if (mid - 0.5 > 0.5) points.push_back(beside(mid - 0.5));
    points.push_back(node(mid));
    points.push_back(beside(mid + 0.5));
    if (s.n - 1.5 > mid + 0.5) points.push_back(beside(s.n - 1.5));
    points.push_back(node(s.n - 1));
    Road("national", "", s.name + (northSouth ? "タテ" : "ヨコ") + "バイパス", points, 2);
  }

  // Inline shape points from (a) to (b), at most kShapeStepMetres apart, bent a little to one side.
  void Between(double lonA, double latA, double lonB, double latB, std::vector<std::string>* points) {
    const double dx = (lonB - lonA) * metresPerLon_, dy = (latB - latA) * kMetresPerDegreeLat;
    const double length = std::hypot(dx, dy);
    const int steps = static_cast<int>(length / kShapeStepMetres) + 1;
    const double bend = (dice_.Unit() - 0.5) * 0.04 * length;
    for (int k = 1; k < steps; ++k) {
      const double t = static_cast<double>(k) / steps, off = bend * std::sin(t * kPi);
      const double x = dx * t - dy / length * off, y = dy * t + dx / length * off;
      points->push_back(Point(lonA + x / metresPerLon_, latA + y / kMetresPerDegreeLat));
    }
  }

  // The road from settlement a to its neighbour b to the east (or the north), between the middles
  // of their facing edges.
  void Join(const Settlement& a, const Settlement& b, bool east, bool national) {
    if (a.kind == Kind::Empty || b.kind == Kind::Empty) return;
    const int ma = a.n / 2, mb = b.n / 2;
    const int ai = east ? a.n - 1 : ma, aj = east ? ma : a.n - 1, bi = east ? 0 : mb, bj = east ? mb : 0;
    std::vector<std::string> points{Node(a, ai, aj)};
    Between(NodeLon(a, ai), NodeLat(a, aj), NodeLon(b, bi), NodeLat(b, bj), &points);
    points.push_back(Node(b, bi, bj));
    const std::string name = a.name + "・" + b.name + (national ? "コクドウ" : "センドウ");
    Road(national ? "national" : "prefectural", "", name, points, 1);
  }

  // The toll expressway along the middle row of cells (just north of the cells' south edges) and
  // along the middle column (just east of the cells' west edges), crossing at a junction; each city
  // on either gets an interchange: a named node on the expressway and a ramp to the city's edge.
  struct Stop {
    std::string name;
    double lon, lat;
    std::string ramp;  // the city node its ramp leads to, when it has one
    double rampLon = 0, rampLat = 0;
  };
  void Expressways() {
    const int row = rows_ / 2, col = cols_ / 2;
    const double lat = lat0_ + row * cellLat_ + 100.0 / kMetresPerDegreeLat;
    const double lon = lon0_ + col * cellLon_ + 100.0 / metresPerLon_;
    const Stop crossing{"xjct", lon, lat, "", 0, 0};
    std::vector<Stop> lines[2];
    for (int x = 0; x < cols_; ++x) {
      if (x == col) lines[0].push_back(crossing);
      lines[0].push_back({"xe" + std::to_string(x), lon0_ + (x + 0.5) * cellLon_, lat, "", 0, 0});
      Interchange(At(x, row), &lines[0].back(), true);
    }
    for (int y = 0; y < rows_; ++y) {
      if (y == row) lines[1].push_back(crossing);
      lines[1].push_back({"xn" + std::to_string(y), lon, lat0_ + (y + 0.5) * cellLat_, "", 0, 0});
      Interchange(At(col, y), &lines[1].back(), false);
    }
    for (const std::vector<Stop>& line : lines)
      for (const Stop& stop : line)
        if (stop.name != crossing.name) out_ += "node " + stop.name + " " + Deg(stop.lon) + " " + Deg(stop.lat) + "\n";
    out_ += "node " + crossing.name + " " + Deg(crossing.lon) + " " + Deg(crossing.lat) + "\n";
    counts_.nodes += lines[0].size() + lines[1].size() - 1;
    out_ += "junction xjct name=\"チュウオウジャンクション\" kana=\"チュウオウジャンクション\"\n";
    for (const std::vector<Stop>& line : lines) {
      std::vector<std::string> shaped{line.front().name};
      for (size_t k = 1; k < line.size(); ++k) {
        Between(line[k - 1].lon, line[k - 1].lat, line[k].lon, line[k].lat, &shaped);
        shaped.push_back(line[k].name);
      }
      Road("expressway", "toll", "チュウオウジドウシャドウ", shaped, line.size() - 1);
    }
    for (const std::string& ramp : ramps_) out_ += ramp;
    for (const std::vector<Stop>& line : lines)
      for (size_t k = 1; k + 1 < line.size(); ++k) {
        if (line[k].ramp.empty()) continue;
        Lanes(line[k - 1], line[k], line[k + 1]);
        Lanes(line[k + 1], line[k], line[k - 1]);
      }
  }

  // Heading in degrees clockwise from north, from (a) to (b).
  double Heading(double lonA, double latA, double lonB, double latB) const {
    const double h = std::atan2((lonB - lonA) * metresPerLon_, (latB - latA) * kMetresPerDegreeLat) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
  }

  // Two lanes where the ramp leaves the expressway, arriving from `from`: the lane on the ramp's
  // side leads to it, the other goes on to `to`.
  void Lanes(const Stop& from, const Stop& via, const Stop& to) {
    const double arriving = Heading(from.lon, from.lat, via.lon, via.lat);
    // The ramp's first shape point lies within a step of its start: its heading is that of the road.
    const double toRamp = Heading(via.lon, via.lat, via.rampLon, via.rampLat);
    const double ahead = Heading(via.lon, via.lat, to.lon, to.lat);
    auto angle = [&](double h) { return static_cast<int>(std::lround(std::fmod(h - arriving + 720.0, 360.0))) % 360; };
    const int rampAngle = angle(toRamp), aheadAngle = angle(ahead);
    const bool rampLeft = rampAngle > 180;
    out_ += "lanes " + from.name + " " + via.name + " count=2 " + via.ramp + "=" + (rampLeft ? "1" : "2") + "@" +
            std::to_string(rampAngle) + " " + to.name + "=" + (rampLeft ? "2" : "1") + "@" + std::to_string(aheadAngle) + "\n";
    ++counts_.lanes;
  }

  // The ramp is written after the expressway's nodes, which it starts from.
  void Interchange(const Settlement& s, Stop* on, bool fromSouth) {
    if (s.kind != Kind::City) return;
    const int mid = s.n / 2;
    const int i = fromSouth ? mid : 0, j = fromSouth ? 0 : mid;
    std::vector<std::string> points{on->name};
    Between(on->lon, on->lat, NodeLon(s, i), NodeLat(s, j), &points);
    points.push_back(Node(s, i, j));
    on->ramp = Node(s, i, j);
    on->rampLon = NodeLon(s, i);
    on->rampLat = NodeLat(s, j);
    std::string ramp;
    Road("expressway", "toll ramp", "", points, 1, &ramp);
    ramp += "junction " + on->name + " name=\"" + s.name + "インター\" kana=\"" + s.name + "インター\"\n";
    ramps_.push_back(ramp);
    ++counts_.interchanges;
  }

  const MS_Options& o_;
  std::string& out_;
  MS_Counts& counts_;
  Dice dice_;
  double lon0_ = 0, lat0_ = 0, cellLon_ = 0, cellLat_ = 0, metresPerLon_ = 0;
  int cols_ = 0, rows_ = 0;
  std::vector<Settlement> settlements_;
  std::vector<std::string> ramps_;
};

}  // namespace

bool MS_WriteCountry(const MS_Options& options, std::string* text, MS_Counts* counts, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (options.squaresEast < 1 || options.squaresEast > 16 || options.squaresNorth < 1 || options.squaresNorth > 16)
    return fail("the country spans 1 to 16 grid squares each way");
  if (options.cells < 1 || options.cells > 16) return fail("a grid square holds 1 to 16 settlement cells a side");
  if (!(options.streetScale >= 0.05 && options.streetScale <= 1.0)) return fail("the street scale lies between 0.05 and 1");
  const int north = options.southWestMesh / 100, east = options.southWestMesh % 100;
  if (options.southWestMesh < 3000 || options.southWestMesh > 6899 || east < 22 || east + options.squaresEast > 100 ||
      north + options.squaresNorth > 69)
    return fail("mesh " + std::to_string(options.southWestMesh) + " does not start a country that lies in the grid squares");
  text->clear();
  *counts = MS_Counts();
  Writer(options, text, counts).Write();
  return true;
}
