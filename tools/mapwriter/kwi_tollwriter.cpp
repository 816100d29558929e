/*
 * Derives toll fees from a map and serialises them as one table per vehicle class.
 * KWW_TollTablesOfMap collects the toll gates and the named junctions on toll roads, numbers them
 * with KWW_FacilityKeysOf, and prices the distances between them with KWW_TollFee. A toll gate
 * also gets a flat fee from KWW_TollGateMetres, which walks the toll roads away from it.
 * KWW_TollTableFile computes every offset before it writes anything, so its two halves must agree
 * on order and sizes.
 */
#include "mapwriter/kwi_tollwriter.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "mapwriter/be_bytes.h"
#include "maptext/maptext.h"

namespace {
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kBlock = 65536;
}  // namespace

// Nothing is patched afterwards: the offsets worked out in the first half are right only while the
// second half writes the same parts in the same order. `error` must point to a string, as it is
// written without a test.
bool KWW_TollTableFile(const KWW_TollTable& table, std::string* out, std::string* error) {
  std::vector<KWW_TollGate> gates = table.gates;
  // Sorting puts equal numbers side by side for the test below. Each gate carries its own
  // `position`, so its link to the fee matrix survives the new order.
  std::stable_sort(gates.begin(), gates.end(),
                   [](const KWW_TollGate& a, const KWW_TollGate& b) { return a.number < b.number; });
  for (size_t i = 1; i < gates.size(); ++i) {
    if (gates[i].number == gates[i - 1].number) {
      *error = "toll gate " + std::to_string(gates[i].number) + " given twice";
      return false;
    }
  }
  for (const KWW_TollGroup& g : table.groups) {
    for (const auto& row : g.fees) {
      if (row.size() != g.fees.size()) {
        *error = "a toll group's fee matrix is not square";
        return false;
      }
    }
  }
  uint64_t gatesAt = kHeaderSize;
  // Sums are kept in 64 bits, so the limit test below sees the true size. Two gates and one group
  // without lists or tables give lists and groups at 36 and a head end of 42.
  uint64_t listsAt = gatesAt + 8ull * gates.size();
  std::vector<uint64_t> listOffsets;
  uint64_t at = listsAt;
  for (const auto& list : table.lists) {
    // Offsets count from the start of the file; each list is a count word followed by its values.
    listOffsets.push_back(at);
    at += 2 + 2ull * list.size();
  }
  uint64_t groupsAt = at;
  uint64_t tableAAt = groupsAt + 6ull * table.groups.size();
  uint64_t tableBAt = tableAAt + 4ull * table.tableA.size();
  uint64_t headEnd = tableBAt + 4ull * table.tableB.size();
  if (headEnd > 0xFFFF) {
    *error = "the toll table's head passes its 16-bit offsets";
    return false;
  }
  for (const KWW_TollGate& g : gates) {
    // A negative list number is allowed and means that the gate stores its `value` instead.
    if (g.list >= static_cast<int>(table.lists.size())) {
      *error = "toll gate " + std::to_string(g.number) + " names a missing list";
      return false;
    }
  }
  // Matrices: directly behind the head, or from the start of the given block.
  uint64_t matrixAt = headEnd + table.headPadding;
  // The larger of the two is taken, so a requested block can never make the matrices overlap the
  // head.
  if (table.matrixBlock != 0) matrixAt = std::max<uint64_t>(matrixAt, uint64_t{table.matrixBlock} * kBlock);
  std::vector<std::pair<uint16_t, uint16_t>> placed;
  uint64_t m = matrixAt;
  for (const KWW_TollGroup& g : table.groups) {
    size_t n = g.fees.size();
    // The diagonal is not stored, so three gates take 2 x 3 x 2 = 12 bytes. The test also keeps n
    // - 1 from wrapping when a group is empty.
    uint64_t bytes = n > 1 ? 2ull * n * (n - 1) : 0;
    // A matrix lies within one 64 KB block, addressed by the block and a 16-bit offset.
    if (m % kBlock + bytes > kBlock) m = (m / kBlock + 1) * kBlock;
    // For example, 20 gates need 760 bytes; at m = 65000 they would cross 65536, so the matrix
    // moves there and is stored as block 1, offset 0.
    placed.push_back({static_cast<uint16_t>(m / kBlock), static_cast<uint16_t>(m % kBlock)});
    m += bytes;
  }

  KWW_Bytes b;
  b.Be16(static_cast<uint32_t>(gates.size()));
  b.Be16(static_cast<uint32_t>(gatesAt));
  b.Be16(static_cast<uint32_t>(table.lists.size()));
  b.Be16(static_cast<uint32_t>(listsAt));
  b.Be16(static_cast<uint32_t>(table.groups.size()));
  b.Be16(static_cast<uint32_t>(groupsAt));
  b.Be16(static_cast<uint32_t>(table.tableA.size()));
  b.Be16(static_cast<uint32_t>(tableAAt));
  b.Be16(static_cast<uint32_t>(table.tableB.size()));
  // An empty table B has offset 0, while the other parts get their computed offset even when
  // empty.
  b.Be16(table.tableB.empty() ? 0u : static_cast<uint32_t>(tableBAt));
  for (const KWW_TollGate& g : gates) {
    b.Be16(g.number);
    b.U8((g.flagB ? 0x80u : 0u) | (g.flagA ? 0x40u : 0u));
    b.U8(g.group);
    b.Be16(static_cast<uint16_t>(g.position));
    // One word serves two purposes: the file offset of the gate's list, or the value itself if it
    // has no list.
    b.Be16(g.list >= 0 ? static_cast<uint32_t>(listOffsets[static_cast<size_t>(g.list)])
                       : static_cast<uint16_t>(g.value));
  }
  for (const auto& list : table.lists) {
    b.Be16(static_cast<uint32_t>(list.size()));
    for (uint16_t v : list) b.Be16(v);
  }
  for (size_t i = 0; i < table.groups.size(); ++i) {
    b.Be16(static_cast<uint32_t>(table.groups[i].fees.size()));
    b.Be16(placed[i].first);
    b.Be16(placed[i].second);
  }
  for (const auto& [x, y] : table.tableA) {
    b.Be16(x);
    b.Be16(y);
  }
  for (const auto& [x, y] : table.tableB) {
    b.Be16(x);
    b.Be16(y);
  }
  b.Zeros(table.headPadding);
  for (size_t i = 0; i < table.groups.size(); ++i) {
    uint64_t start = uint64_t{placed[i].first} * kBlock + placed[i].second;
    // Fills the gap left where a matrix was moved to the next block or to the requested one.
    if (b.Size() < start) b.Zeros(start - b.Size());
    const auto& fees = table.groups[i].fees;
    for (size_t e = 0; e < fees.size(); ++e) {
      for (size_t x = 0; x < fees.size(); ++x) {
        // With the diagonal left out, later columns move up by one: row 1 of three holds the fees
        // to 0 and 2.
        if (x != e) b.Be16(static_cast<uint16_t>(fees[e][x]));
      }
    }
  }
  *out = b.Str();
  return true;
}

// Returns the fee in units of 10 yen, rounded to the nearest. 10,000 m cost 396 yen, which gives
// 40 for class 0, 48 for class 1 and 32 for class 2. Even 0 m costs the base fee, 15 for class 0.
// The result is capped at 32767 to fit the return type.
int16_t KWW_TollFee(uint32_t metres, int vehicleClass) {
  // Ordinary cars: 150 yen and 24.6 yen per kilometre; the larger class pays 1.2 times, the light
  // class 0.8 times that.
  static const double kFactor[3] = {1.0, 1.2, 0.8};
  // A class outside 0-2 is charged as an ordinary car.
  double factor = kFactor[vehicleClass >= 0 && vehicleClass < 3 ? vehicleClass : 0];
  double yen = (150.0 + 24.6 * metres / 1000.0) * factor;
  long tens = std::lround(yen / 10.0);
  return static_cast<int16_t>(std::min<long>(tens, 32767));
}

// One counter runs through junctions, toll gates and facilities, so no key occurs twice across the
// three lists. Key 0 means that the item has none, as for unnamed junctions and facilities. When
// false is returned, `out` is only partly filled.
bool KWW_FacilityKeysOf(const MapText& map, KWW_FacilityKeys* out, std::string* error) {
  *out = KWW_FacilityKeys();
  out->junctions.assign(map.nodes.size(), 0);
  out->gates.assign(map.tollGates.size(), 0);
  out->facilities.assign(map.facilities.size(), 0);
  uint32_t key = 0;
  for (size_t i = 0; i < map.nodes.size(); ++i)
    if (!map.nodes[i].junctionName.empty()) out->junctions[i] = static_cast<uint16_t>(++key);
  for (size_t i = 0; i < map.tollGates.size(); ++i) {
    // Toll gates get multiples of 4, each above the last key used: after five junctions the gates
    // get 8 and 12, and facilities go on from 13.
    key = (key / 4 + 1) * 4;
    // Leaves `key` above the limit, so the test at the end still reports the failure.
    if (key > 0x7FFF) break;
    out->gates[i] = static_cast<uint16_t>(key);
  }
  for (size_t i = 0; i < map.facilities.size() && key <= 0x7FFF; ++i)
    if (!map.facilities[i].name.empty()) out->facilities[i] = static_cast<uint16_t>(++key);
  if (key > 0x7FFF) {
    *error = "the map's junctions, toll gates and facilities pass 32,767 facility keys";
    return false;
  }
  return true;
}

// Length of the longest run along toll roads from the gate, over every road through it and both
// directions. A run ends at another gate, at a node where roads branch, or where no toll road
// continues. The result is 0 for an index out of range or a gate that no toll road passes.
double KWW_TollGateMetres(const MapText& map, size_t gate) {
  if (gate >= map.tollGates.size()) return 0;
  const MapTollGate& g = map.tollGates[gate];
  std::set<std::pair<int32_t, int32_t>> gateAt;
  for (const MapTollGate& t : map.tollGates) gateAt.insert({t.pos.lon, t.pos.lat});
  // Where each road passes each node, and how many road ends meet there.
  std::vector<std::vector<std::pair<size_t, size_t>>> at(map.nodes.size());
  std::vector<int> ends(map.nodes.size(), 0);
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const auto& shape = map.roads[r].shape;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (shape[i].node < 0) continue;
      at[static_cast<size_t>(shape[i].node)].push_back({r, i});
      // A road passing through a node counts 2 and one ending there counts 1. A total of 2 thus
      // means a plain continuation, 1 a dead end and 3 or more a branching. Roads without toll
      // count as well. Node numbers must be below map.nodes.size().
      ends[static_cast<size_t>(shape[i].node)] += (i > 0 ? 1 : 0) + (i + 1 < shape.size() ? 1 : 0);
    }
  }
  // Where the roads pass the gate: at its node, or at the shape points on its place.
  std::vector<std::pair<size_t, size_t>> starts;
  // A gate without a valid node is matched by exact position, so a shape point merely close to it
  // is not found.
  if (g.node >= 0 && static_cast<size_t>(g.node) < map.nodes.size()) {
    starts = at[static_cast<size_t>(g.node)];
  } else {
    for (size_t r = 0; r < map.roads.size(); ++r)
      for (size_t i = 0; i < map.roads[r].shape.size(); ++i)
        if (map.roads[r].shape[i].pos == g.pos) starts.push_back({r, i});
  }
  double longest = 0;
  for (const auto& [road, index] : starts) {
    const MapRoad& first = map.roads[road];
    if (!first.toll) continue;
    for (int step : {1, -1}) {
      // Walking up the shape indexes is the forward direction; a one-way road is not walked
      // against its traffic.
      if ((step > 0 && first.oneway == MapOneWay::Backward) || (step < 0 && first.oneway == MapOneWay::Forward)) continue;
      double metres = 0;
      size_t r = road, i = index;
      int s = step;
      // Each road is walked at most once, so a ring of toll roads ends the walk.
      std::vector<bool> walked(map.roads.size(), false);
      walked[r] = true;
      while (true) {
        const auto& shape = map.roads[r].shape;
        // Ends the run at the end of a road whose last point has no node, and at once if the walk
        // starts at an end and heads outwards.
        if ((s > 0 && i + 1 >= shape.size()) || (s < 0 && i == 0)) break;
        const size_t j = s > 0 ? i + 1 : i - 1;
        metres += MapPoint_DistanceMetres(shape[i].pos, shape[j].pos);
        i = j;
        // Tested only after a step, so the gate's own position does not stop the walk at its
        // start.
        if (gateAt.count({shape[i].pos.lon, shape[i].pos.lat})) break;
        const int n = shape[i].node;
        if (n < 0) continue;
        const size_t nn = static_cast<size_t>(n);
        if (ends[nn] != 2) break;
        // The node lies inside the road, so the walk stays on it.
        if ((s > 0 && i + 1 < shape.size()) || (s < 0 && i > 0)) continue;
        // The road ends where one other road only continues it: go on along that one.
        bool next = false;
        for (const auto& [r2, i2] : at[nn]) {
          if (walked[r2] || !map.roads[r2].toll) continue;
          const auto& other = map.roads[r2];
          // With just two road ends at this node, the other road touches it with its first or last
          // point. The index tells which, and so the direction to walk.
          const int s2 = i2 == 0 ? 1 : -1;
          if ((s2 > 0 && other.oneway == MapOneWay::Backward) || (s2 < 0 && other.oneway == MapOneWay::Forward)) continue;
          r = r2;
          i = i2;
          s = s2;
          walked[r] = true;
          next = true;
          break;
        }
        if (!next) break;
      }
      longest = std::max(longest, metres);
    }
  }
  return longest;
}

// Appends three files to `files`. If a table fails, those of earlier classes may already be there.
bool KWW_TollTablesOfMap(const MapText& map, std::vector<std::pair<std::string, std::string>>* files,
                         std::string* error) {
  KWW_FacilityKeys keys;
  if (!KWW_FacilityKeysOf(map, &keys, error)) return false;
  // Named junctions without a toll road are left out of the tables, though they still use up keys.
  std::set<int> onToll;
  for (const MapRoad& r : map.roads) {
    if (!r.toll) continue;
    for (const MapShapePoint& p : r.shape)
      if (p.node >= 0) onToll.insert(p.node);
  }
  struct Gate {
    uint16_t key;
    MapPoint pos;
    double flatMetres;  // a toll gate's run; negative for a junction, which has no flat fee
  };
  std::vector<Gate> gates;
  for (size_t i = 0; i < map.nodes.size(); ++i)
    if (keys.junctions[i] != 0 && onToll.count(static_cast<int>(i)) != 0)
      gates.push_back({keys.junctions[i], map.nodes[i].pos, -1});
  for (size_t i = 0; i < map.tollGates.size(); ++i)
    gates.push_back({keys.gates[i], map.tollGates[i].pos, KWW_TollGateMetres(map, i)});
  // The order must match the classes of KWW_TollFee: ordinary, larger, light.
  static const char* const kNames[3] = {"TOLL.TBL", "TOLLMID.TBL", "TOLLLIG.TBL"};
  for (int vehicleClass = 0; vehicleClass < 3; ++vehicleClass) {
    KWW_TollTable table;
    KWW_TollGroup group;
    group.fees.assign(gates.size(), std::vector<int16_t>(gates.size(), 0));
    for (size_t e = 0; e < gates.size(); ++e) {
      KWW_TollGate g;
      g.number = gates[e].key;
      // Row and column of this gate in the group's matrix, which has the order of `gates` and not
      // of the keys.
      g.position = static_cast<int16_t>(e);
      // A toll gate's fee makes the route a toll route (flag A).
      if (gates[e].flatMetres >= 0) {
        g.value = KWW_TollFee(static_cast<uint32_t>(std::lround(gates[e].flatMetres)), vehicleClass);
        g.flagA = true;
      }
      table.gates.push_back(g);
      for (size_t x = 0; x < gates.size(); ++x) {
        // Straight distance on the local plane: 1/256 arc-second units, a degree of latitude being
        // 111,320 m and a degree of longitude that times the cosine of the latitude.
        double lat = (gates[e].pos.lat + gates[x].pos.lat) / 2.0 / kMapUnitsPerDegree * M_PI / 180.0;
        // The mean latitude of both gates is used, so the distance, and with it the fee, is the
        // same in either direction. Two gates one degree of latitude apart are 111,320 m from each
        // other, a fee of 289 for class 0.
        double dx = (gates[e].pos.lon - gates[x].pos.lon) * std::cos(lat) * 111320.0 / kMapUnitsPerDegree;
        double dy = (gates[e].pos.lat - gates[x].pos.lat) * 111320.0 / kMapUnitsPerDegree;
        if (x != e) group.fees[e][x] = KWW_TollFee(static_cast<uint32_t>(std::hypot(dx, dy)), vehicleClass);
      }
    }
    // Without gates the file is still written, but with no group.
    if (!gates.empty()) table.groups.push_back(group);
    std::string bytes;
    if (!KWW_TollTableFile(table, &bytes, error)) return false;
    files->push_back({kNames[vehicleClass], bytes});
  }
  return true;
}
