// The parts of the parcel-road search's section writer: scaled lengths, route chains and the compact
// shape records of the links written.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "routesearch/path_parcel_search.h"

namespace {
constexpr uint32_t kChainLimit = 600;
constexpr uint32_t kShapePairs = 8;
}  // namespace

bool PATH_SearchCtrl::EncodeScaled16(uint32_t value, uint16_t* out) {
  for (uint32_t e = 0; e < 8; ++e) {
    const uint32_t mantissa = value >> (2 * e);
    if (mantissa < 4096) {
      *out = static_cast<uint16_t>(mantissa | e << 12);
      return true;
    }
  }
  return false;
}

int PATH_SearchCtrl::BuildRouteChain(PATH_ParcelLabel* q, bool direct, PATH_ParcelLabel** seed,
                                     PATH_ParcelLabel** end, uint32_t* count) {
  PATH_ParcelLabel* last = q;
  if ((q->flags & PATH_LF_ENDS_AT_PREDECESSOR) && !direct && engine->Label(q->predecessor))
    last = engine->Label(q->predecessor);
  last->chain = 0;
  PATH_ParcelLabel* at = last;
  uint32_t n = 1;
  for (PATH_ParcelLabel* p = engine->Label(at->predecessor); p; p = engine->Label(at->predecessor)) {
    if (++n > kChainLimit) return 0xF001;
    p->chain = engine->OffsetOf(at);
    at = p;
  }
  *count = n;
  *seed = at;
  *end = last;
  return 0;
}

int PATH_SearchCtrl::SimplifyShape(const int8_t*, uint8_t*, uint32_t, const int32_t*, bool) {
  // The shape reduction is the network search's; without it a long shape is not written.
  return 0;
}

bool PATH_SearchCtrl::WriteShapeRecord(const PATH_ParcelLabel* label, bool reverse, uint8_t out[18]) {
  std::memset(out, 0, 18);
  const bool against = (label->side & PATH_SIDE_AGAINST) != 0;
  // The step's lower point: the label's own one when it runs against the stored direction.
  PATH_ParcelLabel lower = *label;
  if (!against && engine->Step(2, label, &lower)) return false;
  const int slot = parcelCache->FindSlot(lower.linkRecord);
  if (slot < 0) return false;
  const uint16_t levelWord = Table()->entries[slot].levelWord;
  KWI_BlockView link = parcelCache->RecordView(lower.linkRecord);
  const uint32_t i = PATH_PosPoint(PATH_LabelLinkWord(lower));
  KWI_BlockView r0 = PATH_NetParcel::SkipRecords(link, i), r1 = PATH_NetParcel::SkipRecords(link, i + 1);
  PATH_ParcelPoint p0, p1;
  uint16_t w0;
  if (!r0.Word(0, &w0) || !PATH_NetParcel::DecodeNodeXY(levelWord, r0, &p0) ||
      !PATH_NetParcel::DecodeNodeXY(levelWord, r1, &p1))
    return false;
  const uint32_t n = w0 & 0x3FF;
  if (n == 0 || !r0.Has(6, 2ull * n)) return false;
  const auto* stored = r0.Base() + 6;  // pairs: second component (y) first, then x
  const bool withStored = against == reverse;
  if (n > kShapePairs) {
    std::vector<int8_t> pairs(2 * n);
    for (uint32_t k = 0; k < n; ++k) {
      pairs[2 * k] = static_cast<int8_t>(stored[2 * k + 1]);
      pairs[2 * k + 1] = static_cast<int8_t>(stored[2 * k]);
    }
    const int32_t endPoint[2] = {p1.x - p0.x, p1.y - p0.y};
    return SimplifyShape(pairs.data(), out, n, endPoint, !withStored) == 1;
  }
  uint8_t pairs[2 * kShapePairs];
  uint32_t shift = 0;
  if (withStored) {
    std::memcpy(pairs, stored, 2 * n);
  } else {
    // Rebuilt from the far end: the absolute shape points, then their steps in reverse order.
    PATH_ParcelPoint pts[kShapePairs];
    PATH_ParcelPoint at = p0;
    for (uint32_t k = 0; k < n; ++k) {
      at.y += static_cast<int8_t>(stored[2 * k]);
      at.x += static_cast<int8_t>(stored[2 * k + 1]);
      pts[k] = at;
    }
    int32_t steps[kShapePairs][2];
    steps[0][0] = pts[n - 1].x - p1.x;
    steps[0][1] = pts[n - 1].y - p1.y;
    for (uint32_t k = 1; k < n; ++k) {
      steps[k][0] = pts[n - 1 - k].x - pts[n - k].x;
      steps[k][1] = pts[n - 1 - k].y - pts[n - k].y;
    }
    const int32_t largest = std::max(std::abs(steps[0][0]), std::abs(steps[0][1]));
    while (shift <= 15 && (largest >> shift) > 127) ++shift;
    if (shift > 15) return false;
    for (uint32_t k = 0; k < n; ++k) {
      // Shifted toward zero.
      auto scaled = [&](int32_t v) {
        const int32_t m = std::min((v < 0 ? -v : v) >> shift, 127);  // a step of -128 reversed still fits
        return static_cast<int8_t>(v < 0 ? -m : m);
      };
      pairs[2 * k] = static_cast<uint8_t>(scaled(steps[k][1]));
      pairs[2 * k + 1] = static_cast<uint8_t>(scaled(steps[k][0]));
    }
  }
  const uint16_t header = static_cast<uint16_t>(n | shift << 12);
  out[0] = static_cast<uint8_t>(header);
  out[1] = static_cast<uint8_t>(header >> 8);
  std::memcpy(out + 2, pairs, 2 * n);
  return true;
}
