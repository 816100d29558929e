#include "mapwriter/kwi_netblock.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <map>

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_tollwriter.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

constexpr int kDirectoryEntries = 15;
constexpr size_t kHeaderBytes = 8 + 6 * kDirectoryEntries;
constexpr uint32_t kNoTable = 0xFFFFFFFFu;
// Directory entries written here.
constexpr int kNodes = 0, kLinks = 1, kAttributes = 2, kLevelCorr = 3, kCorrSlots = 4, kTimeRecords = 5, kShapes = 7,
              kOptional = 8, kShapeCodes = 9, kValues = 10, kExpansions = 13, kRanges = 14;
constexpr uint32_t kMaxLinks = 15;
constexpr size_t kMaxTableWords = 0xFFFF;

struct Link {
  int road;
  int from, to;                  // map nodes
  std::vector<MapPoint> points;  // from the from-node to the to-node
  size_t global;                 // number over the whole map
  bool continuesPrevious;        // the road's previous link ends where this one starts
};

std::vector<Link> LinksOf(const MapText& map) {
  std::vector<Link> links;
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const MapRoad& road = map.roads[r];
    Link cur{static_cast<int>(r), road.shape.front().node, -1, {road.shape.front().pos}, 0, false};
    for (size_t i = 1; i < road.shape.size(); ++i) {
      const MapShapePoint& p = road.shape[i];
      cur.points.push_back(p.pos);
      if (p.node < 0) continue;
      // A road that comes back to its node without another between is a loop of one link, which the
      // node then holds in two slots, one for each end.
      cur.to = p.node;
      cur.global = links.size();
      links.push_back(cur);
      cur = Link{static_cast<int>(r), p.node, -1, {p.pos}, 0, true};
    }
  }
  return links;
}

// Compass bearing in whole degrees (0 north, clockwise) from a to b.
uint32_t Bearing(const MapPoint& a, const MapPoint& b) {
  double lat = (a.lat + b.lat) / 2.0 / kMapUnitsPerDegree * M_PI / 180.0;
  double dx = (b.lon - a.lon) * std::cos(lat), dy = b.lat - a.lat;
  double deg = std::atan2(dx, dy) * 180.0 / M_PI;
  long d = std::lround(deg < 0 ? deg + 360.0 : deg);
  return static_cast<uint32_t>(d % 360);
}

double Metres(const Link& l) {
  double m = 0;
  for (size_t i = 1; i < l.points.size(); ++i) m += MapPoint_DistanceMetres(l.points[i - 1], l.points[i]);
  return m;
}

uint16_t PackedLength(double metres) {
  uint32_t v = static_cast<uint32_t>(std::max(1.0, std::round(metres)));
  for (uint32_t e = 0; e < 8; ++e)
    if ((v >> (2 * e)) < 4096) return static_cast<uint16_t>((v >> (2 * e)) | (e << 12));
  return 0x7FFF;
}

uint16_t LinkType(MapRoadKind kind) { return KWW_NetLinkType(kind); }

// Directions that may be driven: bit 15 in the link's stored sense, bit 14 against it.
uint16_t DirectionFlags(MapOneWay oneway) {
  switch (oneway) {
    case MapOneWay::Forward: return 0x8000;
    case MapOneWay::Backward: return 0x4000;
    case MapOneWay::Both: break;
  }
  return 0xC000;
}

// 1/256 arc-second to 1/8, rounding toward the south-west so that a node never leaves its cell.
int32_t Eighths(int32_t v) { return static_cast<int32_t>(std::floor(v / 32.0)); }
// The south-west corner of the grid cell of size `size` (from `origin`) that holds v; all in 1/256
// arc-second.
int64_t CellCorner(int64_t v, int64_t origin, int64_t size) {
  const int64_t d = v - origin;
  return origin + (d >= 0 ? d / size : -((-d + size - 1) / size)) * size;
}

// The 6-byte pair of 24-bit sign-magnitude numbers (values in 1/8 arc-second), first then second.
void Pair24(KWW_Bytes& b, int32_t first, int32_t second) {
  b.SignMag24(first * 32);
  b.SignMag24(second * 32);
}

// Two bytes that a reader sees at consecutive addresses once the words are in host order.
void HostBytes(KWW_Bytes& b, uint8_t first, uint8_t second) { b.Be16(static_cast<uint32_t>(first) | (second << 8)); }

struct Slot {
  const Link* link;
  bool atStart;      // the node is the link's from-node
  int far;           // number of the far node in its block
  uint16_t farBlock; // blockNo of the block that holds the far node
};

bool InBox(const KWW_NetBlockLayout& s, const MapPoint& p) {
  return !s.box || (p.lon >= s.southWest.lon && p.lon < s.northEast.lon && p.lat >= s.southWest.lat &&
                    p.lat < s.northEast.lat);
}

bool Takes(const KWW_NetBlockLayout& s, const MapText& map, const Link& l) {
  return !s.roads || s.roads(map.roads[static_cast<size_t>(l.road)]);
}

// The toll gates a link passes, in its stored sense or against it: those at the node it leaves and at
// its shape points, not the one at the node it arrives at, which the next link lists, so that a
// route through a gate meets it once, on the link that leaves it, as the parcel search lists it.
using GateKeys = std::map<std::pair<int32_t, int32_t>, uint16_t>;
std::vector<uint16_t> GatesLeft(const Link& l, bool against, const GateKeys& gates) {
  std::vector<uint16_t> keys;
  const size_t n = l.points.size();
  for (size_t k = 0; k + 1 < n; ++k) {
    const MapPoint& p = l.points[against ? n - 1 - k : k];
    auto gate = gates.find({p.lon, p.lat});
    if (gate != gates.end()) keys.push_back(gate->second);
  }
  return keys;
}

// A link end at a node: the link, and whether the node is its from-node.
struct LinkEnd {
  const Link* link;
  bool atStart;
};

// The map's links seen from its nodes, in link order (a link's start before its end), and the
// nodes by a grid of buckets over the map, so that a block finds its nodes without walking the map.
struct NodeIndex {
  std::vector<std::vector<LinkEnd>> ends;
  int64_t west = 0, south = 0, bucketW = 1, bucketH = 1;
  int cols = 1, rows = 1;
  std::vector<std::vector<int>> buckets;  // row-major, nodes in map order

  NodeIndex(const MapText& map, const std::vector<Link>& links) : ends(map.nodes.size()) {
    for (const Link& l : links) {
      ends[static_cast<size_t>(l.from)].push_back({&l, true});
      ends[static_cast<size_t>(l.to)].push_back({&l, false});
    }
    if (map.nodes.empty()) return;
    int64_t east = map.nodes[0].pos.lon, north = map.nodes[0].pos.lat;
    west = east;
    south = north;
    for (const MapNode& n : map.nodes) {
      west = std::min<int64_t>(west, n.pos.lon);
      south = std::min<int64_t>(south, n.pos.lat);
      east = std::max<int64_t>(east, n.pos.lon);
      north = std::max<int64_t>(north, n.pos.lat);
    }
    // About 64 nodes a bucket.
    const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(map.nodes.size()) / 64.0)), 1, 4096);
    cols = rows = side;
    bucketW = (east - west) / side + 1;
    bucketH = (north - south) / side + 1;
    buckets.resize(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    for (size_t n = 0; n < map.nodes.size(); ++n) buckets[Bucket(map.nodes[n].pos)].push_back(static_cast<int>(n));
  }
  size_t Bucket(const MapPoint& p) const {
    const int c = static_cast<int>((p.lon - west) / bucketW), r = static_cast<int>((p.lat - south) / bucketH);
    return static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
  }
  // The nodes in the layout's box (every node without a box), ascending.
  std::vector<int> InBoxOf(const MapText& map, const KWW_NetBlockLayout& layout) const {
    std::vector<int> out;
    if (!layout.box) {
      out.resize(map.nodes.size());
      for (size_t n = 0; n < out.size(); ++n) out[n] = static_cast<int>(n);
      return out;
    }
    if (buckets.empty()) return out;
    auto clampCol = [&](int64_t v) { return static_cast<int>(std::clamp<int64_t>((v - west) / bucketW, 0, cols - 1)); };
    auto clampRow = [&](int64_t v) { return static_cast<int>(std::clamp<int64_t>((v - south) / bucketH, 0, rows - 1)); };
    if (layout.northEast.lon < west || layout.northEast.lat < south) return out;
    const int c0 = clampCol(layout.southWest.lon), c1 = clampCol(layout.northEast.lon);
    const int r0 = clampRow(layout.southWest.lat), r1 = clampRow(layout.northEast.lat);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        for (int n : buckets[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)])
          if (InBox(layout, map.nodes[static_cast<size_t>(n)].pos)) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The nodes of a block: inside its box and on one of its roads, numbered in map order.
std::vector<int> BlockNodes(const MapText& map, const NodeIndex& index, const KWW_NetBlockLayout& layout) {
  std::vector<int> nodes;
  for (int n : index.InBoxOf(map, layout)) {
    for (const LinkEnd& e : index.ends[static_cast<size_t>(n)]) {
      if (!Takes(layout, map, *e.link)) continue;
      nodes.push_back(n);
      break;
    }
  }
  return nodes;
}

// Every block's nodes, and per map node the blocks that hold it (in layout order) with its number
// in each.
struct BlockPlans {
  std::vector<std::vector<int>> mapNode;                  // per block, ascending
  std::vector<std::vector<std::pair<size_t, int>>> holders;  // per map node: {block, number}

  BlockPlans(const MapText& map, const NodeIndex& index, const std::vector<KWW_NetBlockLayout>& layouts)
      : mapNode(layouts.size()), holders(map.nodes.size()) {
    for (size_t b = 0; b < layouts.size(); ++b) {
      mapNode[b] = BlockNodes(map, index, layouts[b]);
      for (size_t k = 0; k < mapNode[b].size(); ++k)
        holders[static_cast<size_t>(mapNode[b][k])].push_back({b, static_cast<int>(k)});
    }
  }
  // The node's number in block b, -1 when the block does not hold it.
  int NumberIn(size_t b, int node) const {
    for (const auto& [block, number] : holders[static_cast<size_t>(node)])
      if (block == b) return number;
    return -1;
  }
};
}  // namespace

size_t KWW_NetBlockNodeCount(const MapText& map, const std::vector<KWW_NetBlockLayout>& layouts) {
  const std::vector<Link> links = LinksOf(map);
  const NodeIndex index(map, links);
  size_t most = 0;
  for (const KWW_NetBlockLayout& layout : layouts) most = std::max(most, BlockNodes(map, index, layout).size());
  return most;
}

uint16_t KWW_NetLinkType(MapRoadKind kind) {
  switch (kind) {
    case MapRoadKind::Expressway: return 0;
    case MapRoadKind::UrbanExpressway: return 1;
    case MapRoadKind::National: return 2;
    case MapRoadKind::MainLocal: return 3;
    case MapRoadKind::Prefectural: return 4;
    case MapRoadKind::General: return 5;
    case MapRoadKind::Minor: return 8;
    case MapRoadKind::Ferry: return 10;
  }
  return 5;
}

uint32_t KWW_NetLinkStartId(size_t link) { return static_cast<uint32_t>((link + 1) * 64); }

size_t KWW_NetLinkOfId(const std::vector<uint32_t>& startIds, uint32_t id) {
  const auto after = std::upper_bound(startIds.begin(), startIds.end(), id);
  return after == startIds.begin() ? SIZE_MAX : static_cast<size_t>(after - startIds.begin()) - 1;
}

std::vector<uint32_t> KWW_NetLinkStartIds(const MapText& map) {
  std::vector<uint32_t> ids;
  uint32_t next = 64;
  for (const Link& l : LinksOf(map)) {
    ids.push_back(next);
    // One identity per shape point: a link of 64 segments or more takes further blocks of 64, or its
    // identities would run into the next link's.
    next += 64 * (static_cast<uint32_t>(l.points.size() - 1) / 64 + 1);
  }
  return ids;
}

std::vector<uint16_t> KWW_HostWords(const std::string& bytes) {
  std::vector<uint16_t> w(bytes.size() / 2);
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<uint16_t>((static_cast<uint8_t>(bytes[2 * i]) << 8) | static_cast<uint8_t>(bytes[2 * i + 1]));
  return w;
}

bool KWW_BuildNetBlocks(const MapText& map, const std::vector<KWW_NetBlockLayout>& layouts, std::vector<KWW_NetBlock>* out,
                        std::string* error) {
  out->clear();
  std::vector<Link> links = LinksOf(map);
  const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(map);
  // The toll gates by place, keyed as in the parcel data and the facility table.
  GateKeys gateKeys;
  if (!map.tollGates.empty()) {
    KWW_FacilityKeys keys;
    if (!KWW_FacilityKeysOf(map, &keys, error)) return false;
    for (size_t i = 0; i < map.tollGates.size(); ++i)
      gateKeys[{map.tollGates[i].pos.lon, map.tollGates[i].pos.lat}] = keys.gates[i];
  }

  const NodeIndex index(map, links);
  const BlockPlans plans(map, index, layouts);
  for (size_t b = 0; b < layouts.size(); ++b) {
    if (plans.mapNode[b].size() > KWW_NET_MAX_NODES) return Fail(error, "a network block holds more than 8,191 nodes");
    // An entry range names its node in 10 bits: a link listed only at a higher node could not be
    // found from its identifiers at all.
    if (layouts[b].linkRanges && plans.mapNode[b].size() > KWW_NET_MAX_RANGED_NODES)
      return Fail(error, "a network block with entry ranges holds more than 1,024 nodes");
  }

  // Each node's slots, in link order; a link whose far node no block of its level holds ends the
  // network there.
  std::vector<std::vector<std::vector<Slot>>> allSlots(layouts.size());
  for (size_t b = 0; b < layouts.size(); ++b) {
    const KWW_NetBlockLayout& layout = layouts[b];
    const std::vector<int>& blockNodes = plans.mapNode[b];
    std::vector<std::vector<Slot>>& slots = allSlots[b];
    slots.resize(blockNodes.size());
    for (size_t own = 0; own < blockNodes.size(); ++own) {
      for (const LinkEnd& e : index.ends[static_cast<size_t>(blockNodes[own])]) {
        const Link& l = *e.link;
        if (!Takes(layout, map, l)) continue;
        const int far = e.atStart ? l.to : l.from;
        Slot s{&l, e.atStart, plans.NumberIn(b, far), layout.blockNo};
        for (const auto& [o, number] : plans.holders[static_cast<size_t>(far)]) {
          if (s.far >= 0) break;
          if (o == b || layouts[o].level != layout.level || !Takes(layouts[o], map, l)) continue;
          s.far = number;
          s.farBlock = layouts[o].blockNo;
        }
        if (s.far >= 0) slots[own].push_back(s);
      }
    }
  }

  // The turn rules by the node they turn at, in map order.
  std::vector<std::vector<const MapTurnRule*>> turnsAt(map.nodes.size());
  for (const MapTurnRule& t : map.turns)
    if (t.via >= 0 && static_cast<size_t>(t.via) < map.nodes.size()) turnsAt[static_cast<size_t>(t.via)].push_back(&t);

  for (size_t b = 0; b < layouts.size(); ++b) {
    const KWW_NetBlockLayout& layout = layouts[b];
    const std::vector<int>& blockNodes = plans.mapNode[b];
    if (layout.attrStride < 6) return Fail(error, "an attribute record needs at least 6 words");
    const std::vector<std::vector<Slot>>& slots = allSlots[b];

    // The blocks of higher levels that hold a node, nearest level first, one per level. A search
    // climbs from this block into the block of the level above that holds the block's middle (its
    // region names that one): a node in this block's margin that only a neighbour of that block
    // holds gets no record, whose node number would name some other node of the loaded block.
    // Where blocks of a level overlap, the last one in layout order that holds the middle is it.
    const int64_t midLon = (static_cast<int64_t>(layout.southWest.lon) + layout.northEast.lon) / 2;
    const int64_t midLat = (static_cast<int64_t>(layout.southWest.lat) + layout.northEast.lat) / 2;
    std::map<int, size_t> climbTarget;  // level -> block
    if (layout.box) {
      for (size_t o = 0; o < layouts.size(); ++o) {
        const KWW_NetBlockLayout& up = layouts[o];
        if (up.level > layout.level && up.box && midLon >= up.southWest.lon && midLon < up.northEast.lon &&
            midLat >= up.southWest.lat && midLat < up.northEast.lat)
          climbTarget[up.level] = o;
      }
    }
    auto climbsInto = [&](size_t o) {
      const auto it = climbTarget.find(layouts[o].level);
      return !layout.box || !layouts[o].box || (it != climbTarget.end() && it->second == o);
    };
    auto uppersOf = [&](int mapNode) {
      std::vector<size_t> ups;
      for (const auto& [o, number] : plans.holders[static_cast<size_t>(mapNode)]) {
        if (layouts[o].level <= layout.level || !climbsInto(o)) continue;
        bool levelTaken = false;
        for (size_t u : ups) levelTaken = levelTaken || layouts[u].level == layouts[o].level;
        if (!levelTaken) ups.push_back(o);
      }
      std::sort(ups.begin(), ups.end(), [&](size_t x, size_t y) { return layouts[x].level < layouts[y].level; });
      if (ups.size() > 7) ups.resize(7);
      return ups;
    };
    // The number of higher levels a link belongs to: blocks of those levels that hold both its nodes.
    auto upperLevelsOf = [&](const Link& l) {
      std::vector<int> levels;
      for (const auto& [o, number] : plans.holders[static_cast<size_t>(l.from)]) {
        if (layouts[o].level <= layout.level || !Takes(layouts[o], map, l)) continue;
        if (plans.NumberIn(o, l.to) < 0) continue;
        if (std::find(levels.begin(), levels.end(), layouts[o].level) == levels.end()) levels.push_back(layouts[o].level);
      }
      return static_cast<uint32_t>(std::min<size_t>(levels.size(), 7));
    };
    KWW_Bytes corr, corrSlots;
    uint32_t corrRecords = 0;

    // Attribute records in the order their links are first met.
    std::map<size_t, uint16_t> attrIndex;
    std::vector<const Link*> attrLinks;
    for (const auto& ss : slots)
      for (const Slot& s : ss)
        if (attrIndex.emplace(s.link->global, static_cast<uint16_t>(attrLinks.size())).second) attrLinks.push_back(s.link);

    // Node table and link table; the complex nodes' point lists beside them.
    KWW_Bytes nodes, linkTable, pointEntries;
    uint32_t pointEntryCount = 0;
    nodes.Be16(2);
    nodes.Be16(static_cast<uint32_t>(blockNodes.size()));
    for (size_t n = 0; n < slots.size(); ++n) {
      const std::vector<Slot>& ss = slots[n];
      const MapNode& node = map.nodes[static_cast<size_t>(blockNodes[n])];
      if (ss.empty()) return Fail(error, "node " + node.name + " has no link in its block");
      if (ss.size() > kMaxLinks) return Fail(error, "node " + node.name + " has more than 15 links");
      bool wide = false;
      for (const Slot& s : ss) wide = wide || s.farBlock != layout.blockNo;
      uint32_t offset = static_cast<uint32_t>(linkTable.Size() / 2);
      if (offset >= (1u << 18)) return Fail(error, "the link table outgrows its 18-bit offsets");

      std::vector<uint32_t> bearing(ss.size());
      for (size_t k = 0; k < ss.size(); ++k) {
        const std::vector<MapPoint>& pts = ss[k].link->points;
        bearing[k] = ss[k].atStart ? Bearing(pts[0], pts[1]) : Bearing(pts.back(), pts[pts.size() - 2]);
      }
      // The regulations of turns at this node: the slots of the arriving and of the leaving road.
      std::vector<uint16_t> regulations;
      int nodeIndex = blockNodes[n];
      auto slotTowards = [&](int mapNode) {
        for (size_t k = 0; k < ss.size(); ++k)
          if ((ss[k].atStart ? ss[k].link->to : ss[k].link->from) == mapNode) return static_cast<int>(k);
        return -1;
      };
      for (const MapTurnRule* turn : turnsAt[static_cast<size_t>(nodeIndex)]) {
        const MapTurnRule& t = *turn;
        int from = slotTowards(t.from), to = slotTowards(t.to);
        if (from < 0 || to < 0) continue;
        // A turn-pair record of the forbidding code 127: driven into the low nibble, out of the high one.
        regulations.push_back(static_cast<uint16_t>(0x80 | 127 | ((to | (from << 4)) << 8)));
      }
      if (regulations.size() > 255) return Fail(error, "node " + node.name + " has more than 255 regulations");
      std::vector<std::pair<uint8_t, uint8_t>> turnWords;  // entry bytes 0-1 and 2-3
      for (const KWW_NetTurnValue& t : layout.turnValues) {
        if (map.FindNode(t.via) != nodeIndex) continue;
        int first = t.first.empty() ? 15 : slotTowards(map.FindNode(t.first));
        int second = t.second.empty() ? 15 : slotTowards(map.FindNode(t.second));
        if (first < 0 || second < 0) return Fail(error, "a turn value at " + t.via + " names no link of it");
        turnWords.push_back({static_cast<uint8_t>((t.inForce ? 0x10 : 0) | ((t.exponent & 3) << 2)),
                             static_cast<uint8_t>(first | (second << 4))});
        turnWords.push_back({0, t.value});
      }
      if (turnWords.size() > 2 * 255) return Fail(error, "node " + node.name + " has more than 255 turn values");

      // The node's correspondence records, one per higher level that holds it, with the slot order
      // of the higher node in terms of this node's slots.
      std::vector<size_t> ups = uppersOf(nodeIndex);
      uint32_t corrIndex = corrRecords;
      for (size_t u : ups) {
        int upperNumber = plans.NumberIn(u, nodeIndex);
        const std::vector<Slot>& upperSlots = allSlots[u][static_cast<size_t>(upperNumber)];
        std::vector<uint32_t> nibbles;
        bool reordered = false;
        for (size_t i = 0; i < upperSlots.size(); ++i) {
          uint32_t k = 15;
          for (size_t j = 0; j < ss.size(); ++j)
            if (ss[j].link == upperSlots[i].link && ss[j].atStart == upperSlots[i].atStart) k = static_cast<uint32_t>(j);
          nibbles.push_back(k);
          reordered = reordered || k != i;
        }
        uint32_t listAt = static_cast<uint32_t>(corrSlots.Size() / 2);
        for (size_t w = 0; w < (nibbles.size() + 4) / 4; ++w) {
          uint32_t word = 0;
          for (size_t q = 0; q < 4; ++q) {
            size_t i = 4 * w + q;
            word |= (i < nibbles.size() ? nibbles[i] : 15u) << (4 * q);
          }
          corrSlots.Be16(word);
        }
        corr.Be16(reordered ? 0x400u : 0u);
        corr.Be16(static_cast<uint32_t>(upperNumber));
        corr.Be16(listAt);
        ++corrRecords;
      }
      for (const KWW_NetComplexNode& cx : layout.complexNodes) {
        if (cx.node != node.name) continue;
        // Entry: size, node number, group count and index-table words, a zero word, padding up to
        // the index table, the indexes, then the groups (count << 4, key, items two to a word, the
        // earlier in the high byte; item bits 3-6 the index, bit 7 against the stored sense).
        std::vector<uint16_t> indexes;
        std::vector<KWW_Bytes> groups;
        for (const KWW_NetInnerGroup& g : cx.groups) {
          int in = slotTowards(map.FindNode(g.from)), out = slotTowards(map.FindNode(g.to));
          if (in < 0 || out < 0) return Fail(error, "a complex-node group at " + cx.node + " names no link of it");
          std::vector<uint8_t> items;
          for (const auto& [a, b] : g.links) {
            int na = map.FindNode(a), nb = map.FindNode(b), index = -1;
            bool against = false;
            for (const Link* l : attrLinks) {
              if ((l->from == na && l->to == nb) || (l->from == nb && l->to == na)) {
                index = attrIndex[l->global];
                against = l->from == nb;
              }
            }
            if (index < 0) return Fail(error, "an inner link " + a + "-" + b + " is not in the block");
            size_t at = 0;
            while (at < indexes.size() && indexes[at] != index) ++at;
            if (at == indexes.size()) indexes.push_back(static_cast<uint16_t>(index));
            if (at > 15) return Fail(error, "a complex node has more than 16 inner links");
            items.push_back(static_cast<uint8_t>((at << 3) | (against ? 0x80 : 0)));
          }
          if (items.size() > 15) return Fail(error, "a complex-node group has more than 15 links");
          KWW_Bytes group;
          HostBytes(group, static_cast<uint8_t>(items.size() << 4), static_cast<uint8_t>(in * 16 + out));
          for (size_t j = 0; j < items.size(); j += 2)
            group.Be16((static_cast<uint32_t>(items[j]) << 8) | (j + 1 < items.size() ? items[j + 1] : 0));
          groups.push_back(group);
        }
        size_t indexAt = ((ss.size() + 1) >> 1) + 7;
        indexAt += indexAt & 1;
        KWW_Bytes body;
        HostBytes(body, static_cast<uint8_t>(groups.size()), static_cast<uint8_t>(indexes.size()));
        body.Be16(0);
        body.Zeros(indexAt - 8);
        for (uint16_t i : indexes) body.Be16(i);
        for (const KWW_Bytes& g : groups) body.Append(g.Str());
        pointEntries.Be16(static_cast<uint32_t>((body.Size() + 4) / 2));
        pointEntries.Be16(static_cast<uint32_t>(n));
        pointEntries.Append(body.Str());
        ++pointEntryCount;
      }
      uint16_t extraFlags = 0;
      auto flagsIt = layout.nodeFlags.find(node.name);
      if (flagsIt != layout.nodeFlags.end()) extraFlags = flagsIt->second & 0x4408;
      nodes.Be16((wide ? 0x200u : 0u) | (static_cast<uint32_t>(ss.size() - 1) << 5) | (offset >> 16) |
                 (static_cast<uint32_t>(ups.size()) << 11) | extraFlags);
      nodes.Be16(offset & 0xFFFF);
      nodes.Be16((static_cast<uint32_t>(regulations.size()) << 8) | static_cast<uint32_t>(turnWords.size() / 2));

      for (size_t k = 0; k < ss.size(); ++k) {
        const Slot& s = ss[k];
        // The straight continuation: the same road going on through the node, not bent back.
        uint32_t straight = 15;
        for (size_t j = 0; j < ss.size(); ++j) {
          if (j == k || ss[j].link->road != s.link->road) continue;
          size_t a = s.link->global, c = ss[j].link->global;
          bool adjacent = (c == a + 1 && ss[j].link->continuesPrevious) || (a == c + 1 && s.link->continuesPrevious);
          int32_t d = static_cast<int32_t>(bearing[j]) - static_cast<int32_t>(bearing[k]);
          if (d < 0) d += 360;
          if (adjacent && std::abs(d - 180) <= 45) straight = static_cast<uint32_t>(j);
        }
        linkTable.Be16(static_cast<uint32_t>(s.far));
        linkTable.Be16(attrIndex[s.link->global]);
        linkTable.Be16(bearing[k] | (straight << 9) | (s.atStart ? 0u : 0x2000u));
        if (wide) linkTable.Be16(s.farBlock);
      }
      for (uint16_t r : regulations) HostBytes(linkTable, static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8));
      for (const auto& [lo, hi] : turnWords) HostBytes(linkTable, lo, hi);
      if (!ups.empty()) linkTable.Be16(corrIndex);
      // The relation list, sorted by kind and then by slot.
      std::vector<std::pair<uint32_t, std::vector<uint16_t>>> relations;
      for (const KWW_NetRelation& r : layout.relations) {
        if (map.FindNode(r.node) != nodeIndex) continue;
        int slot = slotTowards(map.FindNode(r.towards));
        if (slot < 0) return Fail(error, "a relation at " + r.node + " names no link of it");
        std::vector<uint16_t> words = {0, r.value, r.length};
        uint32_t w0 = (static_cast<uint32_t>(slot) << 5) | ((r.result & 15u) << 9) | ((r.kind & 7u) << 13);
        if (r.hasArea) {
          w0 |= 0x10 | (r.areaInWord4 ? 0x8 : 0);
          if (r.areaInWord4) words.push_back(0);
          words.push_back(r.area);
        }
        words[0] = static_cast<uint16_t>(w0 | words.size());
        relations.push_back({((r.kind & 7u) << 4) | static_cast<uint32_t>(slot), words});
      }
      std::stable_sort(relations.begin(), relations.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      uint32_t relationWords = 1;
      for (const auto& r : relations) relationWords += static_cast<uint32_t>(r.second.size());
      linkTable.Be16(relationWords);
      for (const auto& r : relations)
        for (uint16_t w : r.second) linkTable.Be16(w);
    }

    KWW_Bytes optional;
    if (pointEntryCount > 0) {
      optional.Be16(pointEntryCount);
      optional.Append(pointEntries.Str());
    }

    KWW_Bytes attrs;
    attrs.Be16(3);
    attrs.Be16(static_cast<uint32_t>(attrLinks.size()));
    attrs.Be16(0);
    for (const Link* l : attrLinks) {
      const MapRoad& road = map.roads[static_cast<size_t>(l->road)];
      uint32_t signals = (map.nodes[static_cast<size_t>(l->from)].signal ? 1 : 0) + (map.nodes[static_cast<size_t>(l->to)].signal ? 1 : 0);
      attrs.Be32(startIds[l->global]);
      attrs.Be16(static_cast<uint32_t>(l->points.size() - 1));
      // Bit 10 marks a link that is paid for: a toll road, or an expressway as the parcel data marks
      // them. The search weighs it under the no-toll condition, counts it into a route's toll
      // distance and times a toll road off the expressways at its fixed speed; on every link, no-toll
      // would weigh all roads alike and every ordinary road would run at that speed.
      const bool paid = road.toll || LinkType(road.kind) <= 1;
      attrs.Be16(signals | (paid ? 0x400u : 0u) | (upperLevelsOf(*l) << 13));
      attrs.Be16(LinkType(road.kind) | ((road.ramp ? 1u : 0u) << 4) | (2u << 7) | DirectionFlags(road.oneway));
      attrs.Be16(PackedLength(Metres(*l)));
      attrs.Zeros(2u * (layout.attrStride - 6u));
    }

    // Shape table: the cell-size pair, the corners of the parcels the nodes lie in (their parcel
    // codes, as the map data names the level's parcels), the node positions in 1/4096 of the parcel.
    const MapPoint& origin = layout.parcelOrigin;
    const int64_t pw = layout.parcelWidth, ph = layout.parcelHeight;
    if (pw <= 0 || ph <= 0 || pw % 32 != 0 || ph % 32 != 0 || pw / 32 > 0x7FFFFF || ph / 32 > 0x7FFFFF) {
      return Fail(error, "the parcel size of a network block is not a whole 24-bit number of 1/8 arc-seconds");
    }
    std::vector<std::pair<int64_t, int64_t>> bases;  // lat, lon corners in 1/256 arc-second
    std::map<std::pair<int64_t, int64_t>, uint8_t> baseIndex;
    KWW_Bytes positions;
    for (int mapNode : blockNodes) {
      const MapPoint& p = map.nodes[static_cast<size_t>(mapNode)].pos;
      std::pair<int64_t, int64_t> base{CellCorner(p.lat, origin.lat, ph), CellCorner(p.lon, origin.lon, pw)};
      auto it = baseIndex.find(base);
      if (it == baseIndex.end()) {
        if (bases.size() >= 256) return Fail(error, "a network block spans more than 256 position cells");
        it = baseIndex.emplace(base, static_cast<uint8_t>(bases.size())).first;
        bases.push_back(base);
      }
      uint32_t fx = static_cast<uint32_t>((p.lon - base.second) * 4096 / pw);
      uint32_t fy = static_cast<uint32_t>((p.lat - base.first) * 4096 / ph);
      HostBytes(positions, static_cast<uint8_t>(fx >> 4), it->second);
      positions.Be16(((fx & 15) << 12) | fy);
    }
    KWW_Bytes shape;
    shape.Be16(0);
    Pair24(shape, static_cast<int32_t>(ph / 32), static_cast<int32_t>(pw / 32));
    shape.Be16(0);
    uint32_t pointWords = static_cast<uint32_t>(bases.size() * 3);
    shape.Be16(8);               // the point table follows the 16-byte header
    shape.Be16(pointWords);
    shape.Be16(8 + pointWords);  // then the node positions
    for (const auto& [lat, lon] : bases) {
      shape.SignMag24(static_cast<int32_t>(lat));
      shape.SignMag24(static_cast<int32_t>(lon));
    }
    shape.Append(positions.Str());

    KWW_Bytes times;
    if (!layout.timeRecords.empty()) {
      if (layout.timeRecords.size() > 255) return Fail(error, "more than 255 time-condition records");
      HostBytes(times, static_cast<uint8_t>(layout.timeRecords.size()), layout.timeFirstFlag);
      times.Be16(0);
      for (const auto& r : layout.timeRecords)
        for (uint16_t w : r) times.Be16(w);
    }

    // The block: header, directory, then the tables in directory order.
    struct Table {
      int entry;
      const KWW_Bytes* bytes;
    };
    KWW_Bytes levelCorr;
    if (corrRecords > 0) {
      levelCorr.Be16(corrRecords);
      levelCorr.Be16(0);
      levelCorr.Append(corr.Str());
    }
    // Link expansion list: 16 bytes before its head; the head names its first record (in words from
    // the head), one group of every record; records sorted by link number, then direction.
    KWW_Bytes expansions;
    // A link through a toll gate is regulated and stands for the gate's facility pairs, one record
    // for each sense that leaves a gate, so that a route found over the network lists the gates it
    // passes with the same keys as a route over the parcel roads.
    std::vector<KWW_NetExpansion> gateExpansions;
    std::vector<uint16_t> gateLinks;
    for (const Link* l : attrLinks) {
      for (bool against : {false, true}) {
        const std::vector<uint16_t> gates = GatesLeft(*l, against, gateKeys);
        if (gates.empty()) continue;
        if (gates.size() > 15) return Fail(error, "a link passes more than 15 toll gates");
        KWW_NetExpansion x;
        x.against = against;
        x.mark = true;
        for (uint16_t key : gates) x.replacements.push_back({key, KWW_TOLL_GATE_ATTRIBUTE});
        gateExpansions.push_back(std::move(x));
        gateLinks.push_back(static_cast<uint16_t>(attrIndex[l->global] | (against ? 0x8000 : 0)));
      }
    }
    if (!layout.expansions.empty() || !gateExpansions.empty()) {
      std::vector<std::pair<uint16_t, const KWW_NetExpansion*>> records;
      for (size_t g = 0; g < gateExpansions.size(); ++g)
        records.push_back({gateLinks[g], &gateExpansions[g]});
      for (const KWW_NetExpansion& x : layout.expansions) {
        int from = map.FindNode(x.from), to = map.FindNode(x.to);
        int link = -1;
        for (const Link* l : attrLinks)
          if ((l->from == from && l->to == to) || (l->from == to && l->to == from)) link = attrIndex[l->global];
        if (link < 0) return Fail(error, "an expansion names no link " + x.from + "-" + x.to);
        if (x.replacements.size() > 15) return Fail(error, "an expansion has more than 15 replacements");
        records.push_back({static_cast<uint16_t>(link | (x.against ? 0x8000 : 0)), &x});
      }
      std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return (a.first & 0x7FFF) != (b.first & 0x7FFF) ? (a.first & 0x7FFF) < (b.first & 0x7FFF) : a.first < b.first;
      });
      expansions.Zeros(16);
      expansions.Be32(6);
      expansions.Be16(0);
      expansions.Be16(1);
      expansions.Be16(0);
      expansions.Be16(static_cast<uint32_t>(records.size()));
      for (const auto& [word, x] : records) {
        expansions.Be16(word);
        HostBytes(expansions, static_cast<uint8_t>(x->replacements.size()), x->mark ? 0x80 : 0);
        for (const auto& [link, value] : x->replacements) {
          expansions.Be16(0);
          expansions.Be16(link);
          expansions.Be16(value);
        }
      }
    }
    // Link shapes (entry 9): 16 bytes before the data start; at byte 10 of the start the word offset
    // of the index list, at byte 12 a non-zero word. One record per attribute record: its offsets in
    // 1/8 arc-second from point to point, (latitude, longitude) byte pairs scaled by a common shift,
    // the last point the link's far end, in the link's stored sense.
    KWW_Bytes shapeCodes;
    {
      std::vector<KWW_Bytes> records;
      for (const Link* l : attrLinks) {
        std::vector<std::pair<int32_t, int32_t>> at;  // lat, lon from the first point
        for (const MapPoint& q : l->points)
          at.push_back({Eighths(q.lat) - Eighths(l->points[0].lat), Eighths(q.lon) - Eighths(l->points[0].lon)});
        uint32_t shift = 0;
        auto fits = [&](uint32_t sh) {
          for (size_t k = 1; k < at.size(); ++k) {
            int32_t dv = (at[k].first >> sh) - (at[k - 1].first >> sh), du = (at[k].second >> sh) - (at[k - 1].second >> sh);
            if (dv < -128 || dv > 127 || du < -128 || du > 127) return false;
          }
          return true;
        };
        while (shift < 15 && !fits(shift)) ++shift;
        KWW_Bytes r;
        r.Be16(static_cast<uint32_t>(at.size() - 1) | (shift << 12));
        for (size_t k = 1; k < at.size(); ++k)
          HostBytes(r, static_cast<uint8_t>((at[k].first >> shift) - (at[k - 1].first >> shift)),
                    static_cast<uint8_t>((at[k].second >> shift) - (at[k - 1].second >> shift)));
        records.push_back(r);
      }
      const uint32_t listAt = 8, recordsAt = listAt + 1 + static_cast<uint32_t>(records.size());
      shapeCodes.Zeros(16 + 10);
      shapeCodes.Be16(listAt);
      shapeCodes.Be16(1);
      shapeCodes.Be16(0);
      shapeCodes.Be16(static_cast<uint32_t>(records.size()));
      uint32_t next = recordsAt;
      for (const KWW_Bytes& r : records) {
        shapeCodes.Be16(next);
        next += static_cast<uint32_t>(r.Size() / 2);
      }
      if (next > 0x7FFF) return Fail(error, "the link shapes of a network block are above 32,767 words");
      for (const KWW_Bytes& r : records) shapeCodes.Append(r.Str());
    }
    // Tagged blocks: the tag at byte 12.
    KWW_Bytes values, ranges;
    if (!layout.values.empty()) {
      values.Zeros(12);
      values.Be32(0xAF100200u);
      values.Be16(2);
      values.Be16(static_cast<uint32_t>(layout.values.size()));
      for (uint16_t v : layout.values) values.Be16(v);
    }
    std::vector<KWW_NetRange> rangeList = layout.ranges;
    if (layout.linkRanges) {
      std::map<size_t, KWW_NetRange> byLink;
      for (size_t n = 0; n < slots.size(); ++n) {
        for (const Slot& slot : slots[n]) {
          auto it = byLink.find(slot.link->global);
          if (it != byLink.end() && !slot.atStart) continue;
          byLink[slot.link->global] = {startIds[slot.link->global],
                                       static_cast<uint16_t>(slot.link->points.size() - 1), static_cast<uint16_t>(n)};
        }
      }
      for (const auto& [link, range] : byLink) rangeList.push_back(range);
      std::stable_sort(rangeList.begin(), rangeList.end(),
                       [](const KWW_NetRange& a, const KWW_NetRange& b) { return a.start < b.start; });
    }
    if (!rangeList.empty()) {
      ranges.Zeros(12);
      ranges.Be32(0xAF100600u);
      ranges.Be16(2);
      ranges.Be16(static_cast<uint32_t>(rangeList.size()));
      for (const KWW_NetRange& r : rangeList) {
        ranges.Be32(r.start);
        ranges.Be16(r.length);
        ranges.Be16(r.value);
      }
    }
    const Table tables[] = {{kNodes, &nodes},         {kLinks, &linkTable},     {kAttributes, &attrs},
                            {kLevelCorr, &levelCorr}, {kCorrSlots, &corrSlots}, {kTimeRecords, &times},
                            {kShapes, &shape},        {kOptional, &optional},   {kShapeCodes, &shapeCodes},
                            {kValues, &values},
                            {kExpansions, &expansions},
                            {kRanges, &ranges}};
    KWW_Bytes block;
    block.Be16(0);
    block.Be16(static_cast<uint32_t>(layout.level) & 0xFFFF);
    block.Be16(layout.blockNo);
    block.Be16(0);
    uint32_t at = kHeaderBytes / 2;
    uint32_t offsets[kDirectoryEntries];
    uint16_t sizes[kDirectoryEntries] = {};
    for (uint32_t& o : offsets) o = kNoTable;
    for (const Table& t : tables) {
      size_t words = t.bytes->Size() / 2;
      if (words == 0) continue;
      if (words > kMaxTableWords) return Fail(error, "a network block table is above 65,535 words");
      offsets[t.entry] = at;
      sizes[t.entry] = static_cast<uint16_t>(words);
      at += static_cast<uint32_t>(words);
    }
    for (int e = 0; e < kDirectoryEntries; ++e) {
      block.Be32(offsets[e]);
      block.Be16(sizes[e]);
    }
    for (const Table& t : tables) block.Append(t.bytes->Str());

    KWW_NetBlock result;
    result.bytes = block.Str();
    result.nodeNumber = KWW_NodeNumbers(blockNodes, map.nodes.size());
    result.mapNode = blockNodes;
    result.linkRecords = static_cast<uint16_t>(attrLinks.size());
    MapPoint sw = layout.southWest, ne = layout.northEast;
    if (!layout.box) map.Bounds(&sw, &ne);
    KWW_Bytes region;
    Pair24(region, Eighths(ne.lat), Eighths(sw.lat));
    Pair24(region, Eighths(sw.lon), Eighths(ne.lon));
    region.Be16(layout.blockNo);
    result.regionRecord = region.Str();
    result.recordLengths[2] = static_cast<uint16_t>(2 * layout.attrStride);
    out->push_back(std::move(result));
  }
  return true;
}
