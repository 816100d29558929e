// The parts of the parcel-road search's section writer: scaled lengths, route chains and the compact
// shape records of the links written.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_link_shape.h"
#include "routesearch/path_parcel_search.h"
#include "routesearch/path_section_result.h"

namespace {
constexpr uint32_t kChainLimit = 600;
constexpr uint32_t kShapePairs = 8;
constexpr uint16_t kSectionParcels = 72;
constexpr uint16_t kEntryNewParcel = 0x8000;
constexpr uint16_t kEntryAgainst = 0x80;
constexpr uint16_t kLengthFlagged = 0x8000;

void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
void PutU32(uint8_t* at, uint32_t v) {
  PutU16(at, static_cast<uint16_t>(v));
  PutU16(at + 2, static_cast<uint16_t>(v >> 16));
}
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

int PATH_SearchCtrl::SimplifyShape(const int8_t* pairs, uint8_t* out, uint32_t n, const int32_t* end, bool reverse) {
  // The reduction takes the stored order (second component first); the writer hands first-first pairs.
  std::vector<int8_t> stored(2ull * n);
  for (uint32_t k = 0; k < n; ++k) {
    stored[2 * k] = pairs[2 * k + 1];
    stored[2 * k + 1] = pairs[2 * k];
  }
  return PATH_SimplifyShape(reinterpret_cast<const int8_t(*)[2]>(stored.data()), out, n, end, reverse ? 1 : 0);
}

bool PATH_SearchCtrl::ExpandLabel(const PATH_ParcelLabel* label, PATH_ParcelLabel* x) {
  // A label with the stored direction stands at its step's upper point: the step begins one point back.
  *x = *label;
  return (label->side & PATH_SIDE_AGAINST) || engine->Step(2, label, x) == 0;
}

bool PATH_SearchCtrl::PointPosition(const PATH_ParcelLabel* label, uint8_t out[4]) const {
  const int slot = parcelCache->FindSlot(label->linkRecord);
  if (slot < 0) return false;
  PATH_ParcelPoint p;
  if (!PATH_NetParcel::DecodeNodeXY(Table()->entries[slot].levelWord,
                                    PATH_NetParcel::SkipRecords(parcelCache->RecordView(label->linkRecord),
                                                                PATH_PosPoint(PATH_LabelLinkWord(*label))),
                                    &p))
    return false;
  int16_t clamped[2];
  PATH_NetParcelCache::ClampPoint(p.x, p.y, clamped);
  PutU16(out, static_cast<uint16_t>(clamped[0]));
  PutU16(out + 2, static_cast<uint16_t>(clamped[1]));
  return true;
}

uint32_t PATH_SearchCtrl::LinkShapeLength(const PATH_ParcelLabel* x) {
  // The straight step between the step's two points in parcel units.
  PATH_ParcelLabel next;
  uint8_t a[4], b[4];
  if (engine->Step(1, x, &next) || !PointPosition(x, a) || !PointPosition(&next, b)) return 0;
  const int64_t dx = static_cast<int16_t>(GetU16(b)) - static_cast<int16_t>(GetU16(a));
  const int64_t dy = static_cast<int16_t>(GetU16(b + 2)) - static_cast<int16_t>(GetU16(a + 2));
  uint64_t r = 0;
  while ((r + 1) * (r + 1) <= static_cast<uint64_t>(dx * dx + dy * dy)) ++r;
  return static_cast<uint32_t>(r);
}

int PATH_SearchCtrl::BuildLinkEntry(const PATH_ParcelLabel* label, bool reverse, uint8_t entry[18],
                                    SectionWrite* w, bool* written) {
  *written = false;
  std::memset(entry, 0, 18);
  PATH_ParcelLabel x;
  if (!ExpandLabel(label, &x)) return 0xF00F;
  const uint16_t attr = engine->AttributeWord(&x);
  const uint16_t kind = attr >> 12;
  uint16_t first = 0;
  if (!parcelCache->RecordView(x.linkRecord).Word(0, &first)) return 0xF00F;
  if ((engine->roadKindMasks[0] >> kind & 1) || (first & 0x8000)) return 0;
  uint32_t identity[2];
  if (!engine->GetParcelIdentity(&x, identity)) return 0xF00F;
  uint16_t kindWord = kind;
  if (w->parcels == 0 || std::memcmp(w->lastParcel, identity, 8) != 0) {
    if (w->parcels >= kSectionParcels || w->parcels >= w->parcelsLeft) return 0xF002;
    uint8_t* ref = w->parcelSlots + 8ull * w->parcels++;
    PutU32(ref, identity[0]);
    PutU32(ref + 4, identity[1]);
    std::memcpy(w->lastParcel, identity, 8);
    kindWord |= kEntryNewParcel;
  }
  uint16_t flags = 0;
  if (kind == 10) w->sectionFlags |= 0x40;
  if (!(attr & 0x10)) flags |= 8;
  const bool against = ((label->side & PATH_SIDE_AGAINST) != 0) != reverse;
  if (against) kindWord |= kEntryAgainst;
  uint16_t length = 0;
  if (!EncodeScaled16(LinkShapeLength(&x), &length)) length = 0x7FFF;
  // The number value is route planning's; the parcel data carry none for the writer to copy.
  uint16_t number = 0xFFF0;
  if (label->flags & PATH_LF_MARKED) {
    flags |= 0x1000;
    w->sectionFlags |= 0x80;
  }
  flags |= engine->GetNodeKind(&x) & 7;
  if (attr & 0x100) {
    length |= kLengthFlagged;
    w->sectionFlags |= 0x10;
  }
  // The far point in travel order.
  const bool atOwnPoint = ((label->side & PATH_SIDE_AGAINST) != 0) == reverse;
  PATH_ParcelLabel far = *label;
  if (!atOwnPoint && engine->Step((label->side & PATH_SIDE_AGAINST) ? 1 : 2, label, &far)) return 0xF00F;
  if (!PointPosition(&far, entry + 14)) return 0xF00F;
  PutU16(entry + 6, kindWord);
  PutU16(entry + 8, length);
  PutU16(entry + 10, number);
  PutU16(entry + 12, flags);
  *written = true;
  return 0;
}

int PATH_SearchCtrl::WriteLinks(const std::vector<PATH_ParcelLabel*>& order, bool reverse, bool direct,
                                SectionWrite* w) {
  uint16_t linksLeft = 0, idsLeft = 0;
  uint8_t* links = resultBuffer->NextLinkSlot(&linksLeft);
  w->parcelSlots = resultBuffer->NextParcelSlot(&w->parcelsLeft);
  resultBuffer->NextIdSlot(&idsLeft);
  uint8_t* marks = resultBuffer->NextLinkMark();
  uint8_t* shapes = resultBuffer->NextLinkShape();
  const uint32_t c = static_cast<uint32_t>(order.size());
  if (!links || !marks || !shapes || c >= linksLeft) return 0xF001;
  for (uint32_t j = 0; j < c; ++j) {
    const PATH_ParcelLabel* l = order[j];
    if (w->parcels >= w->parcelsLeft) return 0xF002;
    if (w->ids >= idsLeft) return 0xF00B;
    uint8_t* entry = links + 18ull * w->links;
    bool written = false;
    if (int rc = BuildLinkEntry(l, reverse, entry, w, &written)) return rc;
    const bool endLabel = reverse ? j == 0 : j == c - 1;
    if (!written) {
      if (endLabel) w->endFactor = 100;
      w->unwritten.push_back(j);
      continue;
    }
    w->written.push_back(j);
    const uint32_t length = KWI_DecodeScaled16(GetU16(entry + 8) & 0x7FFF);
    w->length += length;
    // Marks and shapes are indexed by the label's place in the chain.
    uint8_t* mark = marks + 4ull * j;
    PutU16(mark, l->junction[0]);
    if (j == 0) PutU16(mark + 2, 0);
    if (j > 0 && j + 1 < c) PutU16(marks + 4ull * (j + 1) + 2, l->junction[1]);
    uint8_t* shape = shapes + 18ull * j;
    std::memset(shape, 0, 18);
    const bool first = j == 0, last = j == c - 1;
    const bool skip = (direct && (first || last)) || (!reverse && first) || (reverse && last);
    if (!skip) WriteShapeRecord(l, reverse, shape);
    if (GetU16(entry + 8) & kLengthFlagged) w->flaggedLength += length;
    if (endLabel && length == 0) w->endFactor = 100;
    ++w->links;
  }
  resultBuffer->SetPendingLinks(w->links);
  resultBuffer->SetPendingParcels(w->parcels);
  resultBuffer->SetPendingIds(w->ids);
  return 0;
}

int PATH_SearchCtrl::WriteSection(PATH_ParcelLabel* q, const PATH_ParcelLabel* endList, uint32_t k, uint32_t cost,
                                  bool reverse, bool direct) {
  (void)endList;
  (void)k;
  PATH_ParcelLabel x;
  if (!ExpandLabel(q, &x)) return 0xF00F;
  PATH_ParcelLabel *seed = nullptr, *end = nullptr;
  uint32_t count = 0;
  if (int rc = BuildRouteChain(q, direct, &seed, &end, &count)) return rc;
  // Travel order: forward along the chain fields, reverse back along the predecessors.
  std::vector<PATH_ParcelLabel*> order;
  if (reverse) {
    for (PATH_ParcelLabel* l = end; l && order.size() < count; l = engine->Label(l->predecessor)) order.push_back(l);
  } else {
    for (PATH_ParcelLabel* l = seed; l && order.size() < count; l = engine->Label(l->chain)) order.push_back(l);
  }
  SectionWrite w;
  if (int rc = WriteLinks(order, reverse, direct, &w)) return rc;
  // Where the section begins and ends.
  int32_t positions[4] = {};
  const PATH_ParcelLabel* from = nullptr;
  const PATH_ParcelLabel* to = nullptr;
  if (!w.written.empty()) {
    from = order[reverse ? w.written.front() : (w.unwritten.empty() ? w.written.front() : w.unwritten.back())];
    to = order[reverse ? (w.unwritten.empty() ? w.written.back() : w.unwritten.front()) : w.written.back()];
  } else {
    from = to = order.front();
  }
  if (!GetLabelPosition(from, positions) || !GetLabelPosition(to, positions + 2)) return 0xF00F;
  resultBuffer->SetEndPositions(positions);
  PATH_AccessSummary summary = {};
  summary.routeCost = cost;
  summary.length = w.length;
  summary.flaggedLength = w.flaggedLength;
  summary.endFactor = w.endFactor;
  summary.flags = w.sectionFlags;
  resultBuffer->SetSummary(summary);
  runFlags |= w.sectionFlags;
  if (sectionStartCandidate != 255) {
    resultBuffer->SetStartCandidate(sectionStartCandidate);
    sectionStartCandidate = 255;
  }
  if (sectionGoalCandidate != 255) {
    resultBuffer->SetGoalCandidate(sectionGoalCandidate);
    sectionGoalCandidate = 255;
  }
  return 0;
}

int PATH_SearchCtrl::WriteSections(bool reverse, const PATH_LinkCandidate* startList, uint8_t* resultArea) {
  if (request) request->startList = startList;
  runFlags = 0;
  if (!resultBuffer || !resultArea) return 0xF00F;
  auto* results = reinterpret_cast<PATH_ParcelResultArea*>(resultArea);
  uint16_t octant = 0;
  const bool tested = engine->GetDirectionOctant(&octant) != 0;
  if (PATH_ParcelLabel* via = engine->Label(results->viaResult)) {
    runKind = 1;
    const int rc = WriteSection(via, nullptr, 0, via->cost, reverse, true);
    if (rc == 0) {
      resultBuffer->CloseSection();
      if (tested) runFlags |= static_cast<uint16_t>(octant | 8);
      return 0;
    }
    if (!engine->Label(results->results[0])) return rc;
  }
  runKind = 0;
  resultBuffer->Clear();
  const PATH_ParcelLabel* template0 = engine->Label(results->startTemplates);
  uint32_t k = 0;
  for (int r = 0; r < PATH_MAX_RESULTS; ++r) {
    PATH_ParcelLabel* q = engine->Label(results->results[r]);
    if (!q) continue;
    const int rc = WriteSection(q, results->endLists[r], k, results->costs[r], reverse, false);
    if (rc) {
      if (k == 0) return rc;
      continue;
    }
    if (template0) resultBuffer->SetSearchWord(PATH_LabelLinkWord(*template0));
    resultBuffer->SetRouteWord(PATH_LabelLinkWord(*q));
    resultBuffer->CloseSection();
    ++k;
  }
  if (tested) runFlags |= static_cast<uint16_t>(octant | 8);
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
