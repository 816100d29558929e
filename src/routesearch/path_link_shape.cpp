/*
 * Shortens a link's shape to a header word and signed byte pairs. Pairs are summed into points,
 * ten points are chosen, and the steps between them are scaled by one common shift until they fit
 * a byte. One path takes pairs and end point from the caller and writes the code straight to the
 * output. The other finds the link's record in the section's block and goes through the network's
 * shapeWork area, which is cleared and refilled for each link, so its content lasts only until the
 * next call.
 */
#include "routesearch/path_link_shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/alg_sort.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_road_network.h"

namespace {
// Each round selects one point or stops, and at least two are selected beforehand, so eight rounds
// are enough to reach ten.
constexpr uint32_t kRounds = 11;

int CompareIndex(const void* a, const void* b, void*) {
  const uint16_t x = *static_cast<const uint16_t*>(a), y = *static_cast<const uint16_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

uint32_t Abs(int64_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// The count takes the low 12 bits and the shift the top 4: 8 points with shift 2 give 0x2008.
void PutHeader(uint8_t* out, uint32_t count, uint32_t shift) {
  PATH_PutLe16(out, static_cast<uint16_t>((count & 0xFFF) | (shift << 12)));
}

void PutPair(uint8_t* out, uint32_t k, int32_t first, int32_t second) {
  out[2 + 2 * k] = static_cast<uint8_t>(static_cast<int8_t>(first));
  out[3 + 2 * k] = static_cast<uint8_t>(static_cast<int8_t>(second));
}

// Entries 0 .. n from n pairs (and the end point as entry n + 1 when given).
std::vector<PATH_ShapeEntry> EntriesOf(const int8_t (*pairs)[2], uint32_t n, const int32_t* end) {
  // Entry 0 is the origin, so n pairs make n + 1 entries. The pair (3, -2) moves the origin to u =
  // -2, v = 3.
  std::vector<PATH_ShapeEntry> e(n + 1 + (end ? 1 : 0));
  int32_t u = 0, v = 0;
  for (uint32_t k = 0; k <= n; ++k) {
    if (k > 0) {
      v += pairs[k - 1][0];
      u += pairs[k - 1][1];
    }
    e[k].index = static_cast<uint16_t>(k);
    e[k].u = u;
    e[k].v = v;
  }
  if (end) {
    e[n + 1].index = static_cast<uint16_t>(n + 1);
    e[n + 1].u = end[0];
    e[n + 1].v = end[1];
  }
  return e;
}
}  // namespace

uint32_t PATH_Shape_LineDistance(const int32_t a[2], const int32_t b[2], const int32_t q[2]) {
  const int64_t a1 = a[0], a2 = a[1], b1 = b[0], b2 = b[1], q1 = q[0], q2 = q[1];
  // With a and b at the same point the length below would be a zero divisor, so the distance to
  // that point is taken instead.
  if (a1 == b1 && a2 == b2) {
    const double dx = static_cast<double>(a1 - q1), dy = static_cast<double>(a2 - q2);
    return static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy) * 100);
  }
  if (a1 == b1) return Abs(a1 - q1) * 100;
  if (a2 == b2) return Abs(a2 - q2) * 100;
  // The numerator in 64 bits: shapes far from their origin would overflow 32.
  const int64_t numerator = b2 * a1 - a2 * b1 + q2 * (b1 - a1) + q1 * (a2 - b2);
  // For a = (0, 0), b = (3, 4), q = (5, 0) the numerator is -20 and the length 5, which gives 400.
  const double length = std::sqrt(static_cast<double>((b1 - a1) * (b1 - a1) + (a2 - b2) * (a2 - b2)));
  return static_cast<uint32_t>(static_cast<double>(numerator < 0 ? -numerator : numerator) / length * 100);
}

int PATH_Shape_EncodeSteps(const PATH_ShapeEntry* entries, uint32_t count, PATH_ShapeDelta* steps, uint32_t stepCount,
                           uint32_t* shift) {
  uint32_t n = 0;
  int32_t pu = 0, pv = 0;
  uint32_t m = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!entries[i].selected) continue;
    if (n >= stepCount) return 0;
    // The first selected entry is measured from (0, 0). After PATH_Shape_Select that entry is the
    // origin itself, so steps[0] is zero and the real steps start at 1.
    steps[n].u = entries[i].u - pu;
    steps[n].v = entries[i].v - pv;
    pu = entries[i].u;
    pv = entries[i].v;
    if (Abs(steps[n].u) > m) m = Abs(steps[n].u);
    if (Abs(steps[n].v) > m) m = Abs(steps[n].v);
    ++n;
  }
  if (n != stepCount) return 0;
  uint32_t s = 0;
  // The largest component of either axis sets the shift for both: 300 halves to 150 and then 75,
  // so s is 2.
  while (m > 127) {
    m >>= 1;
    if (++s > 15) return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Division rounds toward zero, unlike an arithmetic shift.
    steps[i].u /= (1 << s);
    // With s = 1, -5 becomes -2 where a shift would give -3, so a step and its negation scale to
    // the same size.
    steps[i].v /= (1 << s);
  }
  *shift = s;
  return 1;
}

int PATH_Shape_Select(PATH_ShapeEntry* e, uint32_t last) {
  if (last < PATH_SHAPE_POINTS - 1) return 0;
  for (uint32_t i = 0; i <= last; ++i) e[i].selected = 0;
  e[0].selected = 1;
  e[last].selected = 1;
  uint32_t selected = 2;
  // The extremes, later entries winning ties; zero values do not count.
  int32_t extreme[4] = {0, 0, 0, 0};
  uint32_t at[4] = {0, 0, 0, 0};
  // The scan starts at 1, so a 0 left in at[] means that no entry lies on that side of the origin.
  for (uint32_t i = 1; i <= last; ++i) {
    if (e[i].u > 0 && e[i].u >= extreme[0]) extreme[0] = e[i].u, at[0] = i;
    if (e[i].v > 0 && e[i].v >= extreme[1]) extreme[1] = e[i].v, at[1] = i;
    if (e[i].u < 0 && e[i].u <= extreme[2]) extreme[2] = e[i].u, at[2] = i;
    if (e[i].v < 0 && e[i].v <= extreme[3]) extreme[3] = e[i].v, at[3] = i;
  }
  for (uint32_t x = 0; x < 4 && selected < PATH_SHAPE_POINTS; ++x) {
    if (at[x] != 0 && !e[at[x]].selected) {
      e[at[x]].selected = 1;
      ++selected;
    }
  }
  std::vector<uint16_t> chosen;
  for (uint32_t round = 0; round < kRounds && selected < PATH_SHAPE_POINTS; ++round) {
    chosen.clear();
    for (uint32_t i = 0; i <= last; ++i)
      if (e[i].selected) chosen.push_back(e[i].index);
    // The index fields serve below as positions in e, so each entry's index must equal its place
    // in the array.
    ALG_QuickSort(nullptr, chosen.data(), static_cast<int16_t>(chosen.size()), sizeof(uint16_t), CompareIndex);
    int64_t best = -1;
    uint32_t bestAt = 0;
    size_t j = 0;
    for (uint32_t i = 1; i < last; ++i) {
      while (j + 1 < chosen.size() && chosen[j + 1] < i) ++j;
      // For an unselected i, chosen[j] and chosen[j + 1] are the selected entries on either side;
      // j + 1 stays in range because entry last is always selected.
      if (e[i].selected) continue;
      const PATH_ShapeEntry& a = e[chosen[j]];
      const PATH_ShapeEntry& b = e[chosen[j + 1]];
      const int32_t pa[2] = {a.u, a.v}, pb[2] = {b.u, b.v}, pq[2] = {e[i].u, e[i].v};
      const int64_t d = PATH_Shape_LineDistance(pa, pb, pq);
      // As best starts at -1, a point on the line (distance 0) counts too, so a straight shape
      // still yields ten points. On a tie the later entry wins.
      if (d >= best) {
        best = d;
        bestAt = i;
      }
    }
    if (best < 0) break;
    e[bestAt].selected = 1;
    ++selected;
  }
  return selected == PATH_SHAPE_POINTS ? 1 : 0;
}

int PATH_SimplifyShape(const int8_t (*offsets)[2], uint8_t* out, uint32_t n, const int32_t end[2], int reverse) {
  if (n < PATH_SHAPE_POINTS - 1 || n > 0xFFF) return 0;
  std::vector<PATH_ShapeEntry> e = EntriesOf(offsets, n, end);
  if (!PATH_Shape_Select(e.data(), n + 1)) return 0;
  PATH_ShapeDelta steps[PATH_SHAPE_POINTS];
  uint32_t shift = 0;
  if (!PATH_Shape_EncodeSteps(e.data(), n + 2, steps, PATH_SHAPE_POINTS, &shift)) return 0;
  PutHeader(out, 8, shift);
  for (uint32_t k = 0; k < 8; ++k) {
    // Forward writes steps 1 to 8 and leaves out step 9, which leads to the end point. Reverse
    // writes steps 9 down to 2 negated and leaves out step 1, which would lead back to the origin.
    const PATH_ShapeDelta& s = reverse ? steps[9 - k] : steps[k + 1];
    const int32_t sign = reverse ? -1 : 1;
    PutPair(out, k, sign * s.v, sign * s.u);
  }
  return 1;
}

int PATH_Net_SimplifyShape(PATH_RoadNetwork* net, const int8_t (*pairs)[2], uint32_t n, uint32_t s) {
  if (n < PATH_SHAPE_POINTS - 1) return 0;
  std::vector<PATH_ShapeEntry> e = EntriesOf(pairs, n, nullptr);
  if (!PATH_Shape_Select(e.data(), n)) return 0;
  PATH_ShapeDelta steps[PATH_SHAPE_POINTS];
  uint32_t shift = 0;
  // The pairs already carry the scale s, so the shifts add up (2 and 1 give 3), and the sum must
  // fit the header's 4 bits.
  if (!PATH_Shape_EncodeSteps(e.data(), n + 1, steps, PATH_SHAPE_POINTS, &shift) || s + shift >= 16) return 0;
  PATH_ShapeWork& w = net->shapeWork;
  w.count = 8;
  w.shift = static_cast<uint16_t>(s + shift);
  for (uint32_t k = 0; k < PATH_SHAPE_POINTS; ++k) {
    w.pairs[k][0] = static_cast<int8_t>(steps[k].v);
    w.pairs[k][1] = static_cast<int8_t>(steps[k].u);
  }
  return 1;
}

const uint8_t* PATH_Net_GetLinkShapeRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t attrIndex) {
  const PATH_NetSectionViews* v = net->Views(section);
  if (!v) return nullptr;
  uint32_t offset = 0;
  uint16_t size = 0;
  if (!PATH_NetBlock_Entry(v->block, PATH_DIR_SHAPE_CODES, &offset, &size) || offset == PATH_NET_NO_TABLE) return nullptr;
  // The directory offset counts 2-byte words from byte 16 of the block: 5 leads to byte 26.
  const KWI_BlockView table = v->block.From(2ull * offset + 16);
  uint16_t present = 0, listAt = 0, count = 0, entry = 0, header = 0;
  if (!table.Word(6, &present) || present == 0 || !table.Word(5, &listAt) || !table.Word(listAt, &count)) return nullptr;
  if (attrIndex >= (count & 0x7FFFu) || !table.Word(static_cast<uint64_t>(listAt) + 1 + attrIndex, &entry)) return nullptr;
  entry &= 0x7FFF;
  if (entry == 0x7FFF || !table.Word(entry, &header)) return nullptr;
  // The record's extent is checked as well as its place.
  if (!table.Has(2ull * entry, 2 + 2ull * (header & 0xFFF))) return nullptr;
  // The result points into the block's own bytes; nothing is copied.
  return table.Base() + 2ull * entry;
}

void PATH_Net_GetLinkShapeCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int reverse, uint8_t* out) {
  PATH_ShapeWork& w = net->shapeWork;
  // Clearing first means that the early returns below leave an empty work area, while out keeps
  // its old bytes.
  w = PATH_ShapeWork();
  if (!PATH_Net_IsValidLinkSlot(net, r, k)) return;
  const uint8_t* record = PATH_Net_GetLinkShapeRecord(net, PATH_RefSection(r), PATH_Net_GetLinkNo15(net, r, k));
  if (!record) return;
  uint16_t header = 0;
  std::memcpy(&header, record, 2);
  const uint32_t n = header & 0xFFF, s = header >> 12;
  if (n == 0) return;
  const auto* pairs = reinterpret_cast<const int8_t(*)[2]>(record + 2);
  // Up to nine pairs need no reduction. All n are stored, but the count is n - 1, because the last
  // pair leads to the end of the link and not to an intermediate point.
  if (n <= PATH_SHAPE_POINTS - 1) {
    w.count = static_cast<uint16_t>(n - 1);
    w.shift = static_cast<uint16_t>(s);
    for (uint32_t i = 0; i < n; ++i) {
      w.pairs[i + 1][0] = pairs[i][0];
      w.pairs[i + 1][1] = pairs[i][1];
    }
  } else if (!PATH_Net_SimplifyShape(net, pairs, n, s)) {
    // out still receives a header in this case, with count 0 and shift 0.
    w = PATH_ShapeWork();
  }
  PutHeader(out, w.count, w.shift);
  for (uint32_t i = 0; i < w.count; ++i) {
    if (reverse) {
      // The way back starts with the stored pair at count + 1. For a record of 3 pairs, forward
      // writes pairs 1 and 2, reverse writes 3 and 2 negated.
      PutPair(out, i, -w.pairs[w.count + 1 - i][0], -w.pairs[w.count + 1 - i][1]);
    } else {
      PutPair(out, i, w.pairs[i + 1][0], w.pairs[i + 1][1]);
    }
  }
}
