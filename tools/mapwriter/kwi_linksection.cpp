#include "mapwriter/kwi_linksection.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "maptext/maptext.h"
#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_guidewriter.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_netparcel.h"
#include "mapwriter/kwi_tollwriter.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// A coordinate in the shape data's stored form: 13 bits plus steps of 4096 in the top three.
bool Stored(int32_t v, uint16_t* out) {
  if (v < 0 || v >= 8 * 4096) return false;
  *out = v < 8192 ? static_cast<uint16_t>(v) : static_cast<uint16_t>(((v / 4096) << 13) | (v % 4096));
  return true;
}

uint32_t HeadWords(const KWW_LinkRecordSpec& l, uint16_t blockFlags) {
  uint32_t n = 5;  // w0-w3, w7
  for (int bit = 0; bit < 3; ++bit)
    if (!(blockFlags & (1u << bit))) ++n;
  if (l.attr & 0x800) n += 3;
  if (l.attr & 0x200) n += 2;
  if (l.attr & 0x2) n += 1;
  if (l.w8) n += 1;
  return n;
}

bool HasSegAttr(const KWW_LinkRecordSpec& l) {
  for (const KWW_LinkPoint& p : l.points)
    if (!p.segAttr.empty()) return true;
  return false;
}

uint32_t SegWords(const KWW_LinkPoint& p) { return p.segAttr.empty() ? 1 : static_cast<uint32_t>(p.segAttr.size()); }

// The shape runs of a record: one per point but the last ({word, x, y, deltas}), then the end
// record {word, x, y}.
uint32_t RunWords(const KWW_LinkRecordSpec& l) {
  uint32_t n = 3;
  for (size_t j = 0; j + 1 < l.points.size(); ++j) n += 3 + static_cast<uint32_t>(l.points[j].via.size());
  return n;
}

uint32_t SectionW3(const KWW_LinkRecordSpec& l) { return l.w3Words + (l.inlineRuns ? RunWords(l) : 0); }

uint32_t RecordWords(const KWW_LinkRecordSpec& l, uint16_t blockFlags) {
  uint32_t n = HeadWords(l, blockFlags) + SectionW3(l) + 4 * static_cast<uint32_t>(l.points.size());
  if (HasSegAttr(l)) {
    if (l.w0Flags & 0x4000) n += 4;
    n += 1;
    for (const KWW_LinkPoint& p : l.points) n += SegWords(p);
  }
  return n;
}

int KindOf(const KWW_LinkRecordSpec& l, size_t j) {
  const KWW_LinkPoint& p = l.points[j];
  if (p.kind >= 0) return p.kind;
  if (j == 0) return 1;
  return j + 1 == l.points.size() ? 2 : 0;
}

// Words written at section offsets: the blocks' area is sized up front, node data and (for records
// without inline runs) the shape runs go behind it.
class Tail {
 public:
  explicit Tail(uint32_t start) : start_(start) {}
  uint32_t Here() const { return start_ + static_cast<uint32_t>(words_.size()); }
  void Put(uint16_t w) { words_.push_back(w); }
  const std::vector<uint16_t>& Words() const { return words_; }

 private:
  uint32_t start_;
  std::vector<uint16_t> words_;
};

// Writes the runs of a record at `at` (in `w` when inline, else into the tail) and gives each
// point's run offset.
bool PutRuns(const KWW_LinkRecordSpec& l, std::vector<uint16_t>* w, uint32_t at, Tail* tail,
             std::vector<uint32_t>* runAt, std::string* error) {
  const size_t n = l.points.size();
  runAt->assign(n, 0);
  auto here = [&] { return l.inlineRuns ? at : tail->Here(); };
  auto put = [&](uint16_t v) {
    if (l.inlineRuns)
      (*w)[at++] = v;
    else
      tail->Put(v);
  };
  for (size_t j = 0; j + 1 < n; ++j) {
    const KWW_LinkPoint& pt = l.points[j];
    (*runAt)[j] = here();
    if (pt.via.size() > 1023) return Fail(error, "more than 1,023 shape deltas");
    uint16_t sx, sy;
    if (!Stored(pt.x, &sx) || !Stored(pt.y, &sy)) return Fail(error, "shape point not storable");
    put(static_cast<uint16_t>((pt.runBits << 10) | pt.via.size()));
    put(sx);
    put(sy);
    int32_t x = pt.x, y = pt.y;
    for (auto [vx, vy] : pt.via) {
      int32_t dx = vx - x, dy = vy - y;
      if (dx < -128 || dx > 127 || dy < -128 || dy > 127) return Fail(error, "shape step beyond a byte");
      put(static_cast<uint16_t>((static_cast<uint8_t>(dx) << 8) | static_cast<uint8_t>(dy)));
      x = vx;
      y = vy;
    }
  }
  // The last point's run is the end record behind the run before: a word and the point, read like
  // the head of a run without deltas.
  const KWW_LinkPoint& last = l.points[n - 1];
  uint16_t ex, ey;
  if (!Stored(last.x, &ex) || !Stored(last.y, &ey)) return Fail(error, "end point not storable");
  (*runAt)[n - 1] = here();
  put(l.endWord);
  put(ex);
  put(ey);
  return true;
}
}  // namespace

KWW_LinkRecordSpec KWW_LinkThrough(uint32_t firstId, std::vector<std::pair<int16_t, int16_t>> points, uint16_t attr) {
  KWW_LinkRecordSpec l;
  l.attr = attr;
  l.firstId = firstId;
  l.span = static_cast<uint16_t>(points.empty() ? 0 : points.size() - 1);
  for (auto [x, y] : points) {
    KWW_LinkPoint p;
    p.x = x;
    p.y = y;
    l.points.push_back(p);
  }
  return l;
}

bool KWW_LinkSectionWords(const std::vector<KWW_LinkBlock>& blocks, std::vector<uint16_t>* out, std::string* error) {
  const uint32_t count = static_cast<uint32_t>(blocks.size());
  if (count > 255) return Fail(error, "more than 255 link blocks");
  uint64_t at = 4 + 2ull * count;  // header and directory
  std::vector<uint32_t> blockAt;
  for (const KWW_LinkBlock& b : blocks) {
    blockAt.push_back(static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFF)));
    if (b.empty) continue;
    if (b.links.size() > 0xFFFF) return Fail(error, "more than 65,535 records in a block");
    at += 1;
    for (const KWW_LinkRecordSpec& l : b.links) at += RecordWords(l, b.flags);
  }
  if (at > 0xFFFF) return Fail(error, "link section beyond 65,535 words");
  Tail tail(static_cast<uint32_t>(at));
  std::vector<uint16_t> w(at, 0);
  w[2] = static_cast<uint16_t>(count << 8);
  for (uint32_t bi = 0; bi < count; ++bi) {
    const KWW_LinkBlock& b = blocks[bi];
    w[4 + 2 * bi] = b.empty ? 0xFFFF : static_cast<uint16_t>(blockAt[bi]);
    w[5 + 2 * bi] = b.empty ? 0 : static_cast<uint16_t>(b.links.size());
    if (b.empty) continue;
    uint32_t r = blockAt[bi];
    w[r++] = b.flags;
    for (const KWW_LinkRecordSpec& l : b.links) {
      const uint32_t n = static_cast<uint32_t>(l.points.size());
      if (n < 2 || n > 2047) return Fail(error, "a link record needs 2 to 2,047 points");
      uint32_t words = RecordWords(l, b.flags), head = HeadWords(l, b.flags), w3 = SectionW3(l);
      if (words > 0xFFF || head > 0xFF || w3 > 0xFFF) return Fail(error, "link record too long");
      bool seg = HasSegAttr(l);
      uint32_t p = r;
      w[p++] = static_cast<uint16_t>(words | (seg ? 0x2000 : 0) | (l.w0Flags & 0xC000));
      w[p++] = static_cast<uint16_t>(head | (l.w8 ? 0x8000 : 0));
      w[p++] = static_cast<uint16_t>(n);
      w[p++] = static_cast<uint16_t>(w3);
      for (int bit = 2; bit >= 0; --bit)
        if (!(b.flags & (1u << bit))) w[p++] = 0;
      w[p++] = l.attr;
      if (l.attr & 0x800) {
        w[p++] = static_cast<uint16_t>(l.firstId >> 16);
        w[p++] = static_cast<uint16_t>(l.firstId);
        w[p++] = l.span;
      }
      if (l.attr & 0x200) {
        w[p++] = static_cast<uint16_t>(l.shapeRef >> 16);
        w[p++] = static_cast<uint16_t>(l.shapeRef);
      }
      if (l.attr & 0x2) w[p++] = l.extra;
      if (l.w8) w[p++] = *l.w8;
      // Shape runs first, so that each point's node data can name its run.
      std::vector<uint32_t> runAt;
      if (!PutRuns(l, &w, p, &tail, &runAt, error)) return false;
      p += w3;
      for (uint32_t j = 0; j < n; ++j) {
        const KWW_LinkPoint& pt = l.points[j];
        uint32_t attrAt = 0;
        if (!pt.nodeAttr.empty()) {
          attrAt = tail.Here();
          for (uint16_t v : pt.nodeAttr) tail.Put(v);
        }
        uint32_t regulationAt = 0;
        if (!pt.regulation.empty()) {
          // The search finds the record past N0 and the words of mask bits 6-3, and past O7 only at an
          // inner point: a link end with O7 would be read one word off.
          if (pt.words.count(2) || (pt.words.count(7) && KindOf(l, j) != 0))
            return Fail(error, "a regulation record at a point whose node words it would shift");
          if (pt.regulation.size() < 2) return Fail(error, "a regulation record without its header");
          regulationAt = tail.Here();
          for (size_t b = 0; b < pt.regulation.size(); b += 2)
            tail.Put(static_cast<uint16_t>(pt.regulation[b] | (b + 1 < pt.regulation.size() ? pt.regulation[b + 1] << 8 : 0)));
        }
        uint32_t nodeAt = tail.Here();
        uint8_t mask = 0;
        tail.Put(static_cast<uint16_t>(runAt[j]));
        for (int o = 7; o >= 1; --o) {
          auto it = pt.words.find(o);
          if (o == 3 && !pt.nodeAttr.empty()) {
            mask |= 0x08;
            tail.Put(static_cast<uint16_t>(attrAt));
          } else if (o == 2 && !pt.regulation.empty()) {
            mask |= 0x04;
            tail.Put(static_cast<uint16_t>(regulationAt));
          } else if (it != pt.words.end()) {
            mask = static_cast<uint8_t>(mask | (1u << o));
            tail.Put(it->second);
          }
        }
        uint8_t flags = static_cast<uint8_t>(pt.flags & 0x3F);
        if (pt.o0) {
          flags |= 0x40;
          tail.Put(*pt.o0);
        }
        uint32_t ref = (static_cast<uint32_t>(KindOf(l, j)) << 30) | (pt.boundary ? KWW_LS_BOUNDARY : 0) |
                       ((pt.side & 7) << 25) | (pt.ring & KWW_LS_NO_ENTRY);
        uint32_t e = p + 4 * j;
        w[e] = static_cast<uint16_t>(ref >> 16);
        w[e + 1] = static_cast<uint16_t>(ref);
        w[e + 2] = static_cast<uint16_t>(flags | (mask << 8));
        w[e + 3] = static_cast<uint16_t>(nodeAt);
      }
      p += 4 * n;
      if (seg) {
        if (l.w0Flags & 0x4000) p += 4;
        p += 1;
        for (const KWW_LinkPoint& pt : l.points) {
          if (pt.segAttr.empty()) w[p++] = 0;
          for (uint16_t v : pt.segAttr) w[p++] = v;
        }
      }
      r += words;
    }
  }
  if (tail.Here() > 0xFFFF) return Fail(error, "link section beyond 65,535 words");
  w.insert(w.end(), tail.Words().begin(), tail.Words().end());
  *out = std::move(w);
  return true;
}

std::string KWW_LinkSectionBytes(const std::vector<uint16_t>& words) {
  KWW_Bytes s;
  for (uint16_t v : words) s.Be16(v);
  return s.Str();
}

std::string KWW_ParcelRecordBytes(const KWW_ParcelBlock& block) {
  std::string bytes = KWW_ParcelBlockBytes(block);
  // The sub-record directory follows the level list; entry 0 holds sub-record 0's word offset.
  size_t dir = 36 + 4 * block.levels.size();
  uint32_t headWords = block.subRecords.count(0)
                           ? (static_cast<uint8_t>(bytes[dir + 2]) << 8) | static_cast<uint8_t>(bytes[dir + 3])
                           : static_cast<uint32_t>(dir / 2 + 15);
  bytes[0] = static_cast<char>(headWords >> 8);
  bytes[1] = static_cast<char>(headWords);
  return bytes;
}

uint16_t KWW_UnitWord(double sideMetres) {
  double perUnit = sideMetres / 4096.0;
  long hundredths = std::lround(perUnit * 100.0);
  if (hundredths <= 0x7FFF) return static_cast<uint16_t>(std::max(1L, hundredths));
  return static_cast<uint16_t>(0x8000 | std::min(0x7FFFL, std::lround(perUnit)));
}

uint16_t KWW_LinkAttributeOf(const MapRoad& road) {
  const uint32_t kind = static_cast<uint32_t>(road.kind);
  uint16_t attr = static_cast<uint16_t>((KWW_NetLinkType(road.kind) & 0xF) << 12 | 0x800 | 0x40);
  if ((KWW_NET_KINDS_MAIN >> kind) & 1) attr |= 0x10;
  if (road.kind == MapRoadKind::Expressway || road.kind == MapRoadKind::UrbanExpressway) attr |= 0x100;
  return attr;
}

uint8_t KWW_LinkKindOf(const MapRoad& road) {
  if (road.roundabout || road.kind == MapRoadKind::Ferry) return KWW_LINK_KIND_NO_ROAD;
  if (road.ramp) return KWW_LINK_KIND_RAMP;
  return road.kind == MapRoadKind::National ? KWW_LINK_KIND_NATIONAL : KWW_LINK_KIND_ROAD;
}

std::vector<KWW_MapLink> KWW_MapLinks(const MapText& map) {
  std::vector<KWW_MapLink> out;
  for (const MapRoad& road : map.roads) {
    KWW_MapLink cur{&road, 0, 0, 0, {road.shape.front().pos}};
    for (size_t i = 1; i < road.shape.size(); ++i) {
      cur.points.push_back(road.shape[i].pos);
      if (road.shape[i].node < 0) continue;
      cur.number = out.size();
      cur.to = i;
      out.push_back(cur);
      cur = KWW_MapLink{&road, 0, i, 0, {road.shape[i].pos}};
    }
  }
  return out;
}

namespace {
// A direction on the ground in metres (east, north) from a to b.
struct Metres {
  double east = 0, north = 0;
};
Metres Between(const MapPoint& a, const MapPoint& b) {
  constexpr double kMetresPerUnit = 6371000.0 * 3.14159265358979323846 / 180.0 / kMapUnitsPerDegree;
  const double lat = (a.lat + b.lat) / 2.0 / kMapUnitsPerDegree * 3.14159265358979323846 / 180.0;
  return {(b.lon - a.lon) * kMetresPerUnit * std::cos(lat), (b.lat - a.lat) * kMetresPerUnit};
}

// The point `metres` along a polyline from its first point (its last point when shorter).
MapPoint Along(const std::vector<MapPoint>& line, double metres) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Metres d = Between(line[i], line[i + 1]);
    const double length = std::hypot(d.east, d.north);
    if (length >= metres && length > 0) {
      const double t = metres / length;
      return {static_cast<int32_t>(std::lround(line[i].lon + t * (line[i + 1].lon - line[i].lon))),
              static_cast<int32_t>(std::lround(line[i].lat + t * (line[i + 1].lat - line[i].lat)))};
    }
    metres -= length;
  }
  return line.back();
}

bool MainLine(const MapRoad& road) {
  return (road.kind == MapRoadKind::Expressway || road.kind == MapRoadKind::UrbanExpressway) && !road.ramp &&
         !road.roundabout;
}
}  // namespace

uint16_t KWW_RoadNumberOf(const MapRoad& road) {
  if (road.kind != MapRoadKind::National || road.number <= 0 || road.number >= 0xFFFF) return 0xFFFF;
  return static_cast<uint16_t>(road.number);
}

std::map<std::pair<size_t, int>, uint16_t> KWW_JunctionKindWords(const MapText& map) {
  constexpr double kLook = 50.0;  // metres along a way, far enough that a ramp has left the main line
  struct End {
    size_t link;
    int direction;             // of travel: 0 along the road, 1 against it
    std::vector<MapPoint> way;  // from the node, in travel direction for a way on, back along it for an arrival
    bool mainLine;
    int far;  // the node at the link's other end
  };
  // The arrivals (from, via) whose highway facility line names a junction between expressways.
  std::set<std::pair<int, int>> namedJunctions;
  for (const MapGuide& g : map.guides)
    if (g.kind == MapGuideKind::Facility && g.facility == MapFacilityKind::JCT && g.exitSide)
      namedJunctions.insert({g.from, g.via});
  std::map<int, std::vector<End>> arrivals, waysOn;
  for (const KWW_MapLink& l : KWW_MapLinks(map)) {
    const MapRoad& road = *l.road;
    const int from = road.shape[l.from].node, to = road.shape[l.to].node;
    std::vector<MapPoint> forward = l.points, backward(l.points.rbegin(), l.points.rend());
    const bool mainLine = MainLine(road);
    if (road.oneway != MapOneWay::Backward) {
      arrivals[to].push_back({l.number, 0, backward, mainLine, from});
      waysOn[from].push_back({l.number, 0, forward, mainLine, to});
    }
    if (road.oneway != MapOneWay::Forward) {
      arrivals[from].push_back({l.number, 1, forward, mainLine, to});
      waysOn[to].push_back({l.number, 1, backward, mainLine, from});
    }
  }
  std::map<std::pair<size_t, int>, uint16_t> words;
  for (const auto& [node, ins] : arrivals) {
    auto outs = waysOn.find(node);
    if (outs == waysOn.end()) continue;
    const MapPoint at = map.nodes[static_cast<size_t>(node)].pos;
    for (const End& in : ins) {
      if (!in.mainLine) continue;
      // The ways on, leaving out the way back along the arriving link.
      std::vector<const End*> on;
      for (const End& out : outs->second)
        if (out.link != in.link) on.push_back(&out);
      if (on.size() < 2) continue;
      const Metres ahead = Between(Along(in.way, kLook), at);
      const auto turn = [&](const End& out) {
        const Metres d = Between(at, Along(out.way, kLook));
        return std::atan2(ahead.east * d.north - ahead.north * d.east, ahead.east * d.east + ahead.north * d.north);
      };
      bool allMain = true;
      const End* through = nullptr;
      for (const End* out : on) {
        allMain = allMain && out->mainLine;
        if (out->mainLine && (!through || std::fabs(turn(*out)) < std::fabs(turn(*through)))) through = out;
      }
      uint16_t word = KWW_JUNCTION_EXPRESSWAYS;
      if (!allMain && !namedJunctions.count({in.far, node})) {
        // The exits' side of the main line going on (of the arrival itself when none goes on).
        const Metres line = through ? Between(at, Along(through->way, kLook)) : ahead;
        int left = 0, right = 0;
        for (const End* out : on) {
          if (out == through) continue;
          const Metres d = Between(at, Along(out->way, kLook));
          (line.east * d.north - line.north * d.east > 0 ? left : right) += 1;
        }
        word = through && left == 0 ? KWW_JUNCTION_EXIT_RIGHT : through && right == 0 ? KWW_JUNCTION_EXIT_LEFT
                                                                                      : KWW_JUNCTION_EXIT;
      }
      words[{in.link, in.direction}] = word;
    }
  }
  return words;
}

namespace {
// A point of a piece: its coordinate, the map node it stands for (-1 none) and whether it is a cut
// at the record's edge.
struct PiecePoint {
  MapPoint pos;
  int node = -1;
  bool cut = false;
};

struct Piece {
  KWW_LinkCell cell;
  int road = 0;
  uint32_t firstId = 0;
  std::vector<PiecePoint> points;
  uint32_t record = 0;  // block 0 .. by 4,096
  int linkFrom = -1, linkTo = -1;  // the map nodes at the map link's start and end
  size_t link = 0;                 // the map link's number
};

struct Rect {
  int64_t west, south, east, north;
};

class Builder {
 public:
  Builder(const MapText& map, const KWW_LinkGrid& g) : map_(map), g_(g) {
    subW_ = g.parcelWidth / g.subColumns;
    subH_ = g.parcelHeight / g.subRows;
  }

  bool Run(KWW_MapLinkSections* out, std::string* error) {
    if (g_.parcelWidth <= 0 || g_.parcelHeight <= 0 || g_.subColumns < 1 || g_.subRows < 1 ||
        g_.parcelWidth % g_.subColumns || g_.parcelHeight % g_.subRows)
      return Fail(error, "the parcel grid does not divide evenly");
    KWW_FacilityKeys keys;
    if (!KWW_FacilityKeysOf(map_, &keys, error)) return false;
    for (size_t i = 0; i < map_.tollGates.size(); ++i)
      gateKeys_[{map_.tollGates[i].pos.lon, map_.tollGates[i].pos.lat}] = keys.gates[i];
    junctionWords_ = KWW_JunctionKindWords(map_);
    const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(map_);
    for (const KWW_MapLink& l : KWW_MapLinks(map_))
      if (!g_.roads || g_.roads(*l.road))
        Cut(static_cast<int>(l.road - map_.roads.data()), l.number, startIds[l.number], l.from, l.to);
    return Write(out, error);
  }

 private:
  bool Divided(int column, int row) const { return g_.divided && g_.divided(column, row); }

  // The record cell of a coordinate: parcels hold [west, east) x [south, north).
  KWW_LinkCell CellOf(double lon, double lat) const {
    int column = static_cast<int>(std::floor((lon - g_.west) / g_.parcelWidth));
    int row = static_cast<int>(std::floor((lat - g_.south) / g_.parcelHeight));
    column = std::clamp(column, 0, g_.columns - 1);
    row = std::clamp(row, 0, g_.rows - 1);
    if (!Divided(column, row)) return {column, row, -1};
    double dx = lon - (g_.west + column * g_.parcelWidth), dy = lat - (g_.south + row * g_.parcelHeight);
    int sc = std::clamp(static_cast<int>(std::floor(dx / subW_)), 0, g_.subColumns - 1);
    int sr = std::clamp(static_cast<int>(std::floor(dy / subH_)), 0, g_.subRows - 1);
    return {column, row, sr * g_.subColumns + sc};
  }

  Rect ParcelRect(int column, int row) const {
    Rect r{g_.west + column * g_.parcelWidth, g_.south + row * g_.parcelHeight, 0, 0};
    r.east = r.west + g_.parcelWidth;
    r.north = r.south + g_.parcelHeight;
    return r;
  }

  Rect CellRect(const KWW_LinkCell& c) const {
    auto [column, row, sub] = c;
    Rect r = ParcelRect(column, row);
    if (sub < 0) return r;
    r.west += (sub % g_.subColumns) * subW_;
    r.south += (sub / g_.subColumns) * subH_;
    r.east = r.west + subW_;
    r.north = r.south + subH_;
    return r;
  }

  // Map link `id` of road r from shape point `from` to `to`, cut into pieces by record cell.
  void Cut(int road, size_t link, uint32_t id, size_t from, size_t to) {
    const std::vector<MapShapePoint>& shape = map_.roads[static_cast<size_t>(road)].shape;
    const int linkFrom = shape[from].node, linkTo = shape[to].node;
    Piece cur{{}, road, id, {}, 0, linkFrom, linkTo, link};
    bool open = false;
    bool cutBefore = false;  // the link has left a record before the current piece
    auto add = [&](const PiecePoint& p) {
      if (!cur.points.empty() && cur.points.back().pos == p.pos) {
        cur.points.back().node = std::max(cur.points.back().node, p.node);
        cur.points.back().cut = cur.points.back().cut || p.cut;
        return false;
      }
      cur.points.push_back(p);
      return true;
    };
    for (size_t i = from; i < to; ++i) {
      const MapPoint a = shape[i].pos, b = shape[i + 1].pos;
      std::vector<double> ts = {0.0, 1.0};
      Crossings(a.lon, b.lon, g_.west, subW_, &ts);
      Crossings(a.lat, b.lat, g_.south, subH_, &ts);
      std::sort(ts.begin(), ts.end());
      ts.erase(std::unique(ts.begin(), ts.end(), [](double x, double y) { return y - x < 1e-12; }), ts.end());
      for (size_t k = 0; k + 1 < ts.size(); ++k) {
        double tm = (ts[k] + ts[k + 1]) / 2;
        KWW_LinkCell cell = CellOf(a.lon + tm * (b.lon - a.lon), a.lat + tm * (b.lat - a.lat));
        PiecePoint start{At(a, b, ts[k]), k == 0 ? shape[i].node : -1, false};
        // Ids by point index follow the map link's own segments, so that a piece's ids are those of
        // the route network's link: a piece that starts inside segment i starts with id + i.
        const uint32_t segmentId = id + static_cast<uint32_t>(i - from);
        if (!open) {
          cur.cell = cell;
          cur.firstId = segmentId;
          open = true;
          add(start);
        } else if (cell != cur.cell) {
          // The link leaves the record here: the cut point ends this piece and starts the next.
          start.cut = true;
          add(start);
          if (cur.points.size() < 2) {
            // Nothing of the link lay in that record (a cut at the point where it entered).
            cur.cell = cell;
            cur.firstId = segmentId;
            continue;
          }
          Close(&cur);
          cutBefore = true;
          cur = Piece{cell, road, segmentId, {}, 0, linkFrom, linkTo, link};
          add(start);
        } else if (k == 0) {
          add(start);
        }
      }
    }
    if (!open) return;
    add(PiecePoint{shape[to].pos, shape[to].node, false});
    if (cur.points.size() >= 2) {
      Close(&cur);
    } else if (cutBefore && !pieces_.empty()) {
      // The link ends on the edge where it left the record before: that record's end is the node.
      pieces_.back().points.back().cut = false;
      pieces_.back().points.back().node = shape[to].node;
    }
  }

  // The parameters t in (0, 1) where a segment from a to b crosses the lines origin + k x step.
  static void Crossings(int64_t a, int64_t b, int64_t origin, int64_t step, std::vector<double>* ts) {
    if (a == b) return;
    int64_t lo = std::min(a, b), hi = std::max(a, b);
    int64_t k = (lo - origin) / step;
    if (origin + k * step <= lo) ++k;
    for (int64_t line = origin + k * step; line < hi; line += step)
      ts->push_back(static_cast<double>(line - a) / static_cast<double>(b - a));
  }

  // The point at t, with a coordinate that lies on a grid line taken exactly.
  MapPoint At(const MapPoint& a, const MapPoint& b, double t) const {
    if (t <= 0) return a;
    if (t >= 1) return b;
    auto coord = [](int64_t p, int64_t q, double t, int64_t origin, int64_t step) {
      double v = p + t * static_cast<double>(q - p);
      double lines = (v - origin) / step;
      double nearest = std::round(lines);
      if (std::fabs(lines - nearest) * step < 1e-6) return static_cast<int32_t>(origin + static_cast<int64_t>(nearest) * step);
      return static_cast<int32_t>(std::llround(v));
    };
    return {coord(a.lon, b.lon, t, g_.west, subW_), coord(a.lat, b.lat, t, g_.south, subH_)};
  }

  void Close(Piece* p) {
    if (p->points.size() < 2) return;
    // A record holds at most 511 points (the point index has 9 bits, 0x1FF meaning none); a longer
    // piece continues in the next record from the same point, the two ends forming a ring.
    while (p->points.size() > 511) {
      Piece head = *p;
      head.points.resize(511);
      head.points.back().node = kSplitNode;
      head.points.back().cut = false;
      p->points.erase(p->points.begin(), p->points.begin() + 510);
      p->points.front().node = kSplitNode;
      p->points.front().cut = false;
      p->firstId += 510;
      pieces_.push_back(head);
      splits_.push_back({pieces_.size() - 1, pieces_.size()});
    }
    pieces_.push_back(*p);
  }

  uint32_t PositionOf(size_t piece, size_t point) const {
    uint32_t r = pieces_[piece].record;
    return KWW_LinkPosition(r / 4096, r % 4096, static_cast<uint32_t>(point));
  }

  static uint32_t SideCode(bool n, bool s, bool e, bool w) {
    if (n) return e ? 1 : w ? 7 : 0;
    if (s) return e ? 3 : w ? 5 : 4;
    return e ? 2 : 6;
  }

  static uint32_t SideCode(const Rect& r, const MapPoint& p) {
    return SideCode(p.lat >= r.north, p.lat <= r.south, p.lon >= r.east, p.lon <= r.west);
  }

  // The side code of the step from one cell into another that touches it at an edge or a corner.
  static uint32_t SideToward(const Rect& from, const Rect& to) {
    return SideCode(to.south >= from.north, to.north <= from.south, to.west >= from.east, to.east <= from.west);
  }

  int16_t LocalX(const Rect& parcel, int32_t lon) const {
    return static_cast<int16_t>(std::clamp<int64_t>((lon - parcel.west) * 4096 / g_.parcelWidth, 0, 4096));
  }
  int16_t LocalY(const Rect& parcel, int32_t lat) const {
    return static_cast<int16_t>(std::clamp<int64_t>((lat - parcel.south) * 4096 / g_.parcelHeight, 0, 4096));
  }

  bool Write(KWW_MapLinkSections* out, std::string* error) {
    // Records by cell, in the order the pieces were made.
    std::map<KWW_LinkCell, std::vector<size_t>> byCell;
    for (size_t k = 0; k < pieces_.size(); ++k) {
      std::vector<size_t>& list = byCell[pieces_[k].cell];
      pieces_[k].record = static_cast<uint32_t>(list.size());
      list.push_back(k);
    }
    for (size_t k = 0; k < pieces_.size(); ++k)
      for (size_t j = 0; j + 1 < pieces_[k].points.size(); ++j)
        out->places[pieces_[k].firstId + static_cast<uint32_t>(j)].push_back({pieces_[k].cell, PositionOf(k, j)});
    // The link ends at each node, cell by cell in record order; the split points pair up. A node on
    // the edge between cells has link ends in each, and its ring runs on across the edge: with a ring
    // per cell each half was a dead end, and the parcel-road search from a link ending there turned
    // back (the route network places the node in one parcel and goes on through it).
    std::map<int, std::vector<std::pair<size_t, size_t>>> rings;
    std::vector<bool> junction(map_.nodes.size(), false);
    for (const MapRoad& road : map_.roads)
      if ((KWW_NET_KINDS_MAIN >> static_cast<uint32_t>(road.kind)) & 1)
        for (const MapShapePoint& s : road.shape)
          if (s.node >= 0) junction[static_cast<size_t>(s.node)] = true;
    for (auto& [cell, list] : byCell)
      for (size_t k : list) {
        const Piece& p = pieces_[k];
        for (size_t j : {size_t{0}, p.points.size() - 1})
          if (p.points[j].node >= 0 && !p.points[j].cut) rings[p.points[j].node].push_back({k, j});
      }
    for (auto& [k, cells] : byCell) {
      std::map<size_t, uint16_t> nameOf;  // piece -> its name's word offset in the record's name data
      if (g_.linkNames && !Names(k, cells, &nameOf, out, error)) return false;
      std::vector<KWW_LinkBlock> blocks;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (i % 4096 == 0) blocks.emplace_back();
        blocks.back().links.push_back(Record(cells[i], rings, junction));
        if (g_.regulations && !Regulations(cells[i], rings, &blocks.back().links.back(), error)) return false;
        auto name = nameOf.find(cells[i]);
        if (name == nameOf.end()) continue;
        KWW_LinkRecordSpec& l = blocks.back().links.back();
        l.attr = static_cast<uint16_t>(l.attr | kShapeRefBit);
        l.shapeRef = static_cast<uint32_t>(name->second) << 16 | 0xFFFFu;
      }
      if (blocks.size() > 16) return Fail(error, "more than 16 link blocks in a parcel");
      std::vector<uint16_t> words;
      if (!KWW_LinkSectionWords(blocks, &words, error)) return false;
      out->sections[k] = std::move(words);
      out->records += cells.size();
    }
    return true;
  }

  // The name data of one record: each road name its pieces carry, once, in record order.
  bool Names(const KWW_LinkCell& cell, const std::vector<size_t>& pieces, std::map<size_t, uint16_t>* nameOf,
             KWW_MapLinkSections* out, std::string* error) const {
    std::vector<std::string> names;
    std::map<std::string, size_t> ordinal;
    for (size_t k : pieces) {
      const std::string& name = map_.roads[static_cast<size_t>(pieces_[k].road)].name;
      if (!name.empty()) ordinal.emplace(name, ordinal.size());
    }
    if (ordinal.empty()) return true;
    names.resize(ordinal.size());
    for (const auto& [name, n] : ordinal) names[n] = name;
    std::vector<uint16_t> words, indexes;
    if (!KWW_LinkNameWords(names, &words, &indexes, error)) return false;
    for (size_t k : pieces) {
      const std::string& name = map_.roads[static_cast<size_t>(pieces_[k].road)].name;
      if (!name.empty()) (*nameOf)[k] = indexes[ordinal[name]];
    }
    out->names[cell] = std::move(words);
    return true;
  }

  KWW_LinkRecordSpec Record(size_t k, const std::map<int, std::vector<std::pair<size_t, size_t>>>& rings,
                            const std::vector<bool>& junction) const {
    const Piece& p = pieces_[k];
    const MapRoad& road = map_.roads[static_cast<size_t>(p.road)];
    auto [column, row, sub] = p.cell;
    (void)sub;
    const Rect parcel = ParcelRect(column, row), cell = CellRect(p.cell);
    KWW_LinkRecordSpec l;
    l.attr = KWW_LinkAttributeOf(road);
    l.firstId = p.firstId;
    l.span = static_cast<uint16_t>(p.points.size() - 1);
    l.inlineRuns = true;
    const uint16_t oneway = road.oneway == MapOneWay::Forward ? 1 : road.oneway == MapOneWay::Backward ? 2 : 0;
    for (size_t j = 0; j < p.points.size(); ++j) {
      const PiecePoint& pp = p.points[j];
      KWW_LinkPoint pt;
      pt.flags = KWW_LinkKindOf(road);
      pt.x = LocalX(parcel, pp.pos.lon);
      pt.y = LocalY(parcel, pp.pos.lat);
      pt.ring = KWW_LS_NO_ENTRY;
      if (j + 1 < p.points.size()) pt.runBits = static_cast<uint16_t>(oneway << 3);
      const bool end = j == 0 || j + 1 == p.points.size();
      if (end && pp.cut) {
        // The neighbouring piece of the same link starts (or ends) at this point across the edge.
        size_t other = j == 0 ? k - 1 : k + 1;
        size_t at = j == 0 ? pieces_[other].points.size() - 1 : 0;
        pt.boundary = true;
        pt.side = SideCode(cell, pp.pos);
        pt.ring = PositionOf(other, at);
      } else if (end && pp.node == kSplitNode) {
        for (const auto& [a, b] : splits_) {
          if (a == k && j != 0) pt.ring = PositionOf(b, 0);
          if (b == k && j == 0) pt.ring = PositionOf(a, pieces_[a].points.size() - 1);
        }
      } else if (end && pp.node >= 0) {
        auto it = rings.find(pp.node);
        if (it != rings.end() && it->second.size() > 1) {
          const auto& ring = it->second;
          size_t self = std::find(ring.begin(), ring.end(), std::make_pair(k, j)) - ring.begin();
          auto next = ring[(self + 1) % ring.size()];
          pt.ring = PositionOf(next.first, next.second);
          if (pieces_[next.first].cell != p.cell) {
            pt.boundary = true;
            pt.side = SideToward(cell, CellRect(pieces_[next.first].cell));
          }
        }
        if (junction[static_cast<size_t>(pp.node)]) pt.flags = static_cast<uint8_t>(pt.flags | KWW_NODE_JUNCTION);
        if (g_.guideEntry)
          if (uint16_t entry = g_.guideEntry(p.road, pp.node)) pt.words[5] = entry;
      }
      // A toll gate's facility pair on every point at its place: a link leaving the point reads it
      // in either direction of travel.
      if (!pp.cut) {
        auto gate = gateKeys_.find({pp.pos.lon, pp.pos.lat});
        if (gate != gateKeys_.end()) pt.segAttr = {KWW_TOLL_GATE_SEGMENT_HEAD, gate->second, KWW_TOLL_GATE_ATTRIBUTE};
      }
      l.points.push_back(pt);
    }
    // The junction kind word of the link's arrival, per direction of travel (flag bit 15 clear: A
    // for direction 0 then for direction 1), on the first point, where it holds for the whole record.
    auto word = [&](int direction) -> uint16_t {
      auto it = junctionWords_.find({p.link, direction});
      return it == junctionWords_.end() ? 0xFFFF : it->second;
    };
    const uint16_t along = word(0), against = word(1);
    if (along != 0xFFFF || against != 0xFFFF) {
      l.points.front().nodeAttr = {0, 0, along, against};
    } else if (uint16_t number = KWW_RoadNumberOf(road); number != 0xFFFF) {
      // One value A for both directions (flag bit 15): the road's number.
      l.points.front().nodeAttr = {0, 0x8000, number};
    }
    return l;
  }

  // The map node at the other end of the map link from a piece's end point j (its first or last).
  int FarNode(size_t k, size_t j) const { return j == 0 ? pieces_[k].linkTo : pieces_[k].linkFrom; }

  // The regulation records of piece k's link ends: for each turn rule that arrives along this map link,
  // the forbidden way on by its place in the ring, with the travel flag of the arrival (1 when the
  // end is the piece's first point, reached against the stored direction) and the direction bit of
  // the way on (1 when it leaves from its last point, against its direction).
  bool Regulations(size_t k, const std::map<int, std::vector<std::pair<size_t, size_t>>>& rings,
                   KWW_LinkRecordSpec* l, std::string* error) const {
    const Piece& p = pieces_[k];
    for (size_t j : {size_t{0}, p.points.size() - 1}) {
      const int via = p.points[j].node;
      if (via < 0 || p.points[j].cut) continue;
      auto it = rings.find(via);
      if (it == rings.end()) continue;
      const auto& ring = it->second;
      const size_t self = static_cast<size_t>(std::find(ring.begin(), ring.end(), std::make_pair(k, j)) - ring.begin());
      std::vector<uint8_t> entries;
      for (const MapTurnRule& t : map_.turns) {
        if (t.via != via || t.from != FarNode(k, j)) continue;
        for (size_t q = 0; q < ring.size(); ++q) {
          const auto& [b, jb] = ring[(self + q) % ring.size()];
          if (FarNode(b, jb) != t.to) continue;
          if (q + 1 > 7)
            return Fail(error, "a turn rule at node " + map_.nodes[static_cast<size_t>(via)].name +
                                   " names a way on beyond the seventh link end of its ring");
          const uint32_t travel = j == 0 ? 1 : 0, against = jb == 0 ? 0 : 1;
          entries.push_back(static_cast<uint8_t>(1u << 5 | travel << 4 | static_cast<uint32_t>(q + 1) << 1 | against));
        }
      }
      if (entries.empty()) continue;
      if (entries.size() > 63) return Fail(error, "more than 63 turn rules at one link end");
      std::vector<uint8_t>& r = l->points[j].regulation;
      const uint16_t header = static_cast<uint16_t>(entries.size() << 10);
      r = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8)};
      r.insert(r.end(), entries.begin(), entries.end());
    }
    return true;
  }

  static constexpr int kSplitNode = -2;
  static constexpr uint16_t kShapeRefBit = 0x0200;
  const MapText& map_;
  KWW_LinkGrid g_;
  int64_t subW_ = 1, subH_ = 1;
  std::vector<Piece> pieces_;
  std::map<std::pair<int32_t, int32_t>, uint16_t> gateKeys_;  // toll gate keys by place
  std::map<std::pair<size_t, int>, uint16_t> junctionWords_;  // by map link and direction of travel
  std::vector<std::pair<size_t, size_t>> splits_;  // (head, tail) pieces of a record split in two
};
}  // namespace

bool KWW_BuildMapLinkSections(const MapText& map, const KWW_LinkGrid& grid, KWW_MapLinkSections* out,
                              std::string* error) {
  *out = KWW_MapLinkSections();
  return Builder(map, grid).Run(out, error);
}
