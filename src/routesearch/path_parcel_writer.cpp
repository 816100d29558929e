// The parts of the parcel-road search's section writer: scaled lengths, route chains and the compact
// shape records of the links written.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_records.h"
#include "platform/math_fixed.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_link_cost.h"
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
uint32_t GetU32(const uint8_t* at) { return GetU16(at) | static_cast<uint32_t>(GetU16(at + 2)) << 16; }
}  // namespace

bool PATH_SearchCtrl::EncodeScaled16(uint32_t value, uint16_t* out) { return KWI_EncodeScaled16(value, out) != 0; }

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
  // The step from x's point forward, whatever direction the label is driven in.
  PATH_ParcelLabel ahead = *x;
  ahead.side &= static_cast<uint16_t>(~PATH_SIDE_AGAINST);
  return PATH_ParcelStepMetres(engine, &ahead);
}

bool PATH_SearchCtrl::DecodeLinkAt(const PATH_ParcelLabel* x, DecodedLink* out) const {
  std::memset(out, 0, sizeof *out);
  const PATH_ParcelPlace place = engine->PlaceOf(x);
  if (!parcelCache->GetNodeRecord(place, out->partB, out->node, 1)) return false;
  const uint32_t data = parcelCache->GetParcelBase(x->linkRecord);
  const uint32_t directory = parcelCache->GetDirectory(data);
  // The link runs from x's element to the next one; the two elements are its node references.
  const uint32_t from = parcelCache->GetLinkEntry(data, place.position);
  const uint32_t to = parcelCache->GetLinkEntry(data, place.position + 1);
  if (!directory || !from || !to || PATH_PosPoint(place.position) >= 0x1FF) return false;
  const KWI_BlockView fromView = parcelCache->RecordView(from);
  if (!fromView.Word(2, &out->elementFlags)) out->elementFlags = 0;
  return KWI_UnpackLinkShapeRef(parcelCache->RecordView(directory), out->partB, PATH_PosPoint(place.position),
                                fromView, parcelCache->RecordView(to), out->shapeRef) != 0;
}

bool PATH_SearchCtrl::ParcelPosition(const uint32_t identity[2], uint16_t x, uint16_t y, int32_t out[2]) const {
  const uint32_t packed = x | static_cast<uint32_t>(y) << 16;
  return KWI_ParcelToLonLat(identity[0], identity[1], packed, 0, &out[0], &out[1]) != 0;
}

void PATH_SearchCtrl::AddFlaggedLength(const uint8_t entry[18], const PATH_ParcelLabel*, uint32_t* total,
                                       uint32_t length) {
  if (GetU16(entry + 8) & kLengthFlagged) *total += length;
}

void PATH_SearchCtrl::SetEndRecordValue(uint8_t record[144], uint16_t attribute, uint32_t value) {
  PutU32(record + 28, (attribute & 0x200) ? value >> 16 : 0xFFFFFFFFu);
}

void PATH_SearchCtrl::MarkKindTen(uint16_t kind, uint16_t* sectionFlags) {
  if (kind == 10) *sectionFlags |= 0x40;
}

void PATH_SearchCtrl::SetLinkNumber(uint8_t entry[18], uint16_t kind, uint16_t attribute, uint32_t value) {
  const bool numbered = kind == 2 && (attribute & 0x200) && value < 1024;
  PutU16(entry + 10, numbered ? static_cast<uint16_t>(value * 16) : 0xFFF0);
}

// The segment attribute record that the label's link reads in its travel direction (the record of its
// start point along the stored direction, of its end point against it): the head word as the code,
// negative when the facility pair (key, attribute) follows it, and that pair. 0 when the record has
// no segment attribute records or they leave the record.
int PATH_SearchCtrl::WalkLinkShape(const PATH_ParcelLabel* at, int16_t* code, uint16_t words[2]) {
  const KWI_BlockView v = parcelCache->RecordView(at->linkRecord);
  uint16_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
  if (!v.Word(0, &w0) || !v.Word(1, &w1) || !v.Word(2, &w2) || !v.Word(3, &w3) || (w0 & 0x2000) == 0) return 0;
  const uint32_t points = w2 & 0x7FFu;
  // The further sections' lengths stand in the head where the block flags do not mark them absent.
  uint64_t sections = 0, word = 4;
  for (uint16_t bit : {uint16_t{4}, uint16_t{2}, uint16_t{1}}) {
    if (at->listWord & bit) continue;
    uint16_t length = 0;
    if (!v.Word(word++, &length)) return 0;
    sections += length & 0xFFFu;
  }
  const uint64_t end = w0 & 0xFFFu;
  uint64_t p = (w1 & 0xFFu) + (w3 & 0xFFFu) + sections + 4ull * points + ((w0 & 0x4000) ? 4 : 0) + 1;
  const uint32_t point = PATH_PosPoint(PATH_LabelLinkWord(*at));
  const uint32_t steps = (at->side & 0x8000) ? point + 1 : point;
  if (steps >= points) return 0;
  auto size = [](uint16_t h) -> uint64_t {
    return 1 + ((h & 0x8000) ? 2 : 0) + ((h & 1) ? 1 : 0) + ((h & 8) ? 1 : 0) + ((h & 2) ? 3 : 0) + ((h & 4) ? 1 : 0) +
           ((h & 0x3FE0u) >> 5);
  };
  uint16_t h = 0;
  for (uint32_t i = 0; i < steps; ++i) {
    if (p >= end || !v.Word(p, &h)) return 0;
    p += size(h);
  }
  if (p >= end || !v.Word(p, &h) || p + size(h) > end) return 0;
  *code = static_cast<int16_t>(h);
  if ((h & 0x8000) != 0 && (!v.Word(p + 1, &words[0]) || !v.Word(p + 2, &words[1]))) return 0;
  return 1;
}

int PATH_SearchCtrl::AddLinkIdEntry(uint8_t entry[18], const PATH_ParcelLabel* x, uint8_t* ids, uint16_t count) {
  auto found = [&](const PATH_ParcelLabel* at, uint16_t words[2]) {
    int16_t code = 0;
    return WalkLinkShape(at, &code, words) > 0 && code < 0 && (words[1] & 3) == 0;
  };
  uint16_t words[2] = {};
  bool listed = found(x, words);
  if (!listed) {
    // The link's far node may carry it instead, when that node is a node of the road itself.
    PATH_ParcelLabel next;
    const uint32_t data = parcelCache->GetParcelBase(x->linkRecord);
    const uint32_t element = data ? parcelCache->GetLinkEntry(data, PATH_LabelLinkWord(*x) + 1) : 0;
    uint32_t w = 0;
    if (element && parcelCache->RecordView(element).Dword(0, &w) && (w >> 30) == 2 && engine->Step(1, x, &next) == 0)
      listed = found(&next, words);
  }
  if (!listed) return 0;
  uint8_t* id = ids + 6ull * count;
  PutU16(id, words[0]);
  PutU16(id + 2, words[1]);
  PutU16(id + 4, 0);
  PutU16(entry + 10, GetU16(entry + 10) | 4);
  return 1;
}

int PATH_SearchCtrl::BuildLinkEntry(const PATH_ParcelLabel* label, bool reverse, uint8_t entry[18],
                                    SectionWrite* w, bool* written) {
  *written = false;
  std::memset(entry, 0, 18);
  PATH_ParcelLabel x;
  DecodedLink link;
  if (!ExpandLabel(label, &x) || !DecodeLinkAt(&x, &link)) return 0xF00F;
  const uint16_t attr = engine->AttributeWord(&x);
  const uint16_t kind = attr >> 12;
  uint16_t first = 0;
  if (!parcelCache->RecordView(x.linkRecord).Word(0, &first)) return 0xF00F;
  if ((engine->roadKindMasks[0] >> kind & 1) || (first & 0x8000)) return 0;
  uint32_t identity[2];
  if (!engine->GetParcelIdentity(&x, identity)) return 0xF00F;
  std::memcpy(entry, link.shapeRef, 6);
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
  MarkKindTen(kind, &w->sectionFlags);
  if (!(attr & 0x10)) flags |= 8;
  const bool against = ((label->side & PATH_SIDE_AGAINST) != 0) != reverse;
  if (against) kindWord |= kEntryAgainst;
  uint16_t length = 0;
  if (!EncodeScaled16(LinkShapeLength(&x), &length)) length = 0x7FFF;
  // The number value: the first of the two words that come with attribute bit 9.
  SetLinkNumber(entry, kind, attr, static_cast<uint32_t>(link.partB[4]));
  if (label->flags & PATH_LF_MARKED) {
    flags |= 0x1000;
    w->sectionFlags |= 0x80;
  }
  flags |= engine->GetNodeKind(&x) & 7;
  if (attr & 0x100) {
    length |= kLengthFlagged;
    w->sectionFlags |= 0x10;
  }
  // Where the route enters the link, as the stored route's link entry holds it. A label stands at
  // the point its search reached: in a forward search that is where the route leaves the step, so
  // the entry is the step's other point; in a reverse search the route runs the other way and
  // enters at the label's own point.
  PATH_ParcelLabel entered = *label;
  if (!reverse && engine->Step((label->side & PATH_SIDE_AGAINST) ? 1 : 2, label, &entered)) return 0xF00F;
  if (!PointPosition(&entered, entry + 14)) return 0xF00F;
  PutU16(entry + 6, kindWord);
  PutU16(entry + 8, length);
  PutU16(entry + 12, flags);
  if (AddLinkIdEntry(entry, &x, w->idSlots, w->ids)) ++w->ids;
  *written = true;
  return 0;
}

const PATH_LinkCandidate* PATH_SearchCtrl::SeedCandidate(const PATH_ParcelLabel* seed, uint16_t* index) {
  const int i = engine->FindSeedCandidate(seed);
  if (i == 255 || !request || !request->startList || i < 0 || i >= request->startCount) return nullptr;
  const PATH_LinkCandidate* c = &request->startList[i];
  PutU16(startEnd, c->footX);
  PutU16(startEnd + 2, c->footY);
  PutU32(startEnd + 4, c->parcelCode[0]);
  PutU32(startEnd + 8, c->parcelCode[1]);
  startEndKept_ = true;
  *index = static_cast<uint16_t>(i);
  return c;
}

const PATH_LinkCandidate* PATH_SearchCtrl::ViaCandidate(uint16_t* index) const {
  if (viaIndex >= 8 || !goalCandidates[viaIndex]) return nullptr;
  const PATH_LinkCandidate* c = goalCandidates[viaIndex];
  // Route planning names candidates by their place in its own list.
  const bool listed = request && request->goalList && c >= request->goalList &&
                      c < request->goalList + std::max<int16_t>(request->goalCount, 0);
  *index = static_cast<uint16_t>(listed ? c - request->goalList : viaIndex);
  return c;
}

bool PATH_SearchCtrl::ApplyCandidateEnd(uint8_t entry[18], const PATH_LinkCandidate* c, bool atStart,
                                        SectionWrite* w) {
  if (!c || GetU16(entry) != c->linkId[0] || GetU16(entry + 2) != c->linkId[1]) return false;
  const bool against = (GetU16(entry + 6) & kEntryAgainst) != 0;
  if (atStart) {
    // The section starts at the candidate's point: its parcel is the one the route leaves from.
    if (w->parcels > 0) {
      uint8_t* ref = w->parcelSlots + 8ull * (w->parcels - 1);
      PutU32(ref, c->parcelCode[0]);
      PutU32(ref + 4, c->parcelCode[1]);
      std::memcpy(w->lastParcel, c->parcelCode, 8);
    }
    PutU16(entry + 14, c->footX);
    PutU16(entry + 16, c->footY);
    PutU16(entry + 6, GetU16(entry + 6) | kEntryNewParcel);
  }
  // The part of the link on the driven side of the point.
  uint16_t length = (atStart != against) ? c->lengthFromFoot : c->lengthToFoot;
  if (length == 0xFFFF) length = 0;
  if (c->candidateWord & 0x400) length |= kLengthFlagged;
  PutU16(entry + 8, length);
  return true;
}

uint32_t PATH_SearchCtrl::EndFactor(const PATH_ParcelLabel* label, uint32_t length) {
  if (length == 0) return 100;
  // The step the label was reached by, as the main loop evaluates it.
  PATH_ParcelLabel y = {};
  const bool against = (label->side & PATH_SIDE_AGAINST) != 0;
  if (engine->Step(against ? 1 : 2, label, &y)) return 100;
  y.side = label->side;
  const uint32_t cost = engine->EvaluateLinkOfLength(&y, length);
  if (cost == PATH_COST_UNSET) return 100;
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(cost) * 100 / length, 0xFFFFFFFFu));
}

int PATH_SearchCtrl::WriteLinks(const std::vector<PATH_ParcelLabel*>& order, const PATH_ParcelLabel* seed,
                                bool reverse, bool direct, SectionWrite* w) {
  uint16_t linksLeft = 0, idsLeft = 0;
  uint8_t* links = resultBuffer->NextLinkSlot(&linksLeft);
  w->parcelSlots = resultBuffer->NextParcelSlot(&w->parcelsLeft);
  w->idSlots = resultBuffer->NextIdSlot(&idsLeft);
  uint8_t* marks = resultBuffer->NextLinkMark();
  uint8_t* shapes = resultBuffer->NextLinkShape();
  const uint32_t c = static_cast<uint32_t>(order.size());
  if (!links || !marks || !shapes || !w->idSlots || c >= linksLeft) return 0xF001;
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
    // Candidate ends: the seed's candidate where the search began, the via candidate where a direct
    // route reached the goal.
    uint16_t index = 255;
    // A reverse section's first link in travel order begins beside the network, not at the seed's
    // candidate, even when it is the seed's link itself.
    if (j == 0 && (!reverse || direct)) {
      const PATH_LinkCandidate* cand = reverse && direct ? ViaCandidate(&index) : SeedCandidate(seed, &index);
      if (ApplyCandidateEnd(entry, cand, true, w)) sectionStartCandidate = index;
    }
    if (j == c - 1 && (reverse || direct)) {
      const PATH_LinkCandidate* cand = reverse ? SeedCandidate(seed, &index) : ViaCandidate(&index);
      if (ApplyCandidateEnd(entry, cand, false, w)) sectionGoalCandidate = index;
    }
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
    AddFlaggedLength(entry, l, &w->flaggedLength, length);
    if (endLabel) w->endFactor = EndFactor(l, length);
    ++w->links;
  }
  resultBuffer->SetPendingLinks(w->links);
  resultBuffer->SetPendingParcels(w->parcels);
  resultBuffer->SetPendingIds(w->ids);
  return 0;
}

int PATH_SearchCtrl::EndPositions(const std::vector<PATH_ParcelLabel*>& order, const SectionWrite& w, bool reverse,
                                  bool direct, int32_t out[4]) {
  auto at = [&](uint32_t j, int32_t* p) { return GetLabelPosition(order[j], p); };
  auto startEndAt = [&](int32_t* p) {
    const uint32_t identity[2] = {GetU32(startEnd + 4), GetU32(startEnd + 8)};
    return startEndKept_ && ParcelPosition(identity, GetU16(startEnd), GetU16(startEnd + 2), p);
  };
  auto viaAt = [&](int32_t* p) {
    uint16_t index;
    const PATH_LinkCandidate* c = ViaCandidate(&index);
    return c && ParcelPosition(c->parcelCode, c->footX, c->footY, p);
  };
  bool ok;
  if (!reverse) {
    ok = w.unwritten.empty() ? startEndAt(out) : at(w.unwritten.back(), out);
    if (direct) {
      ok = ok && viaAt(out + 2);
    } else if (!w.written.empty()) {
      ok = ok && at(w.written.back(), out + 2);
    } else {
      out[2] = out[0];
      out[3] = out[1];
    }
  } else {
    if (direct) {
      ok = viaAt(out);
    } else {
      ok = !w.written.empty() ? at(w.written.front(), out) : at(w.unwritten.front(), out);
    }
    ok = ok && (w.unwritten.empty() ? startEndAt(out + 2) : at(w.unwritten.front(), out + 2));
  }
  return ok ? 0 : 0xF00F;
}

uint16_t PATH_SearchCtrl::BearingWord(const PATH_ParcelLabel* label, bool reverse) {
  PATH_ParcelLabel x, next;
  DecodedLink link;
  uint8_t a[4], b[4];
  if (!ExpandLabel(label, &x) || engine->Step(1, &x, &next) || !PointPosition(&x, a) || !PointPosition(&next, b) ||
      !DecodeLinkAt(&x, &link))
    return 0;
  int32_t dx = static_cast<int16_t>(GetU16(b)) - static_cast<int16_t>(GetU16(a));
  int32_t dy = static_cast<int16_t>(GetU16(b + 2)) - static_cast<int16_t>(GetU16(a + 2));
  // In travel order: a link driven against its stored direction points the other way.
  if (((label->side & PATH_SIDE_AGAINST) != 0) != reverse) {
    dx = -dx;
    dy = -dy;
  }
  uint32_t angle;
  if (dx == 0) {
    angle = dy > 0 ? 16384 : 49152;
  } else {
    angle = static_cast<uint16_t>(MATH_Atan2Fixed(static_cast<int16_t>(std::clamp(dx, -32767, 32767)),
                                                  static_cast<int16_t>(std::clamp(dy, -32767, 32767))));
  }
  int32_t degrees = 90 - static_cast<int32_t>(angle * 360 / 65536);
  if (degrees < 0) degrees += 360;
  return static_cast<uint16_t>(degrees | (link.node[0] & 0x7E00) | 0x8000);
}

bool PATH_SearchCtrl::FillEndRecord(const PATH_ParcelLabel* q, const PATH_ParcelLabel& x, const PATH_ParcelLabel* first,
                                    const PATH_ParcelLabel* last, const PATH_ParcelLabel* endList, uint32_t k,
                                    bool reverse, uint8_t record[144]) {
  uint32_t identity[2];
  DecodedLink link;
  const int slot = parcelCache->FindSlot(x.linkRecord);
  if (slot < 0 || !engine->GetParcelIdentity(&x, identity) || !PointPosition(last, record + 8) ||
      !DecodeLinkAt(&x, &link))
    return false;
  const PATH_ParcelEntry& parcel = Table()->entries[slot];
  PutU32(record, identity[0]);
  PutU32(record + 4, identity[1]);
  std::memcpy(record + 12, link.shapeRef, 6);
  // The node value is the node's first optional word; a node without one takes the parcel's
  // lowest-level attribute.
  const uint16_t value = (link.elementFlags & 0x8000) ? link.node[1] : 0xFFFF;
  PutU16(record + 18, value != 0xFFFF ? value
                                      : static_cast<uint16_t>(KWI_GetMinLevelAttr(parcelCache->DataView(parcel.data))));
  KWI_BlockView rec = parcelCache->RecordView(x.linkRecord);
  uint16_t third = 0, pointWord = 0;
  rec.Word(2, &third);
  PATH_NetParcel::SkipRecords(rec, PATH_PosPoint(PATH_LabelLinkWord(x))).Word(0, &pointWord);
  bool xAgainst = (x.side & PATH_SIDE_AGAINST) != 0;
  if (q->flags & PATH_LF_ENDS_AT_PREDECESSOR) xAgainst = !xAgainst;
  // The road class is the link attribute word's top four bits, as the section's own links take it:
  // the point's first node word is the offset of its shape run, whose top bits read as class 0 (an
  // expressway) on every short link section, so an end link's travel time came out at expressway speed.
  const uint16_t nodeWord =
      static_cast<uint16_t>((engine->AttributeWord(&x) >> 12) | (third & 7) << 8 | 0x800 |
                            ((pointWord >> 13) & 3) << 12 | (xAgainst ? 0x4000 : 0x8000));
  PutU16(record + 20, nodeWord);
  SetEndRecordValue(record, engine->AttributeWord(&x),
                    static_cast<uint32_t>(link.partB[4]) << 16 | link.partB[5]);
  const bool firstAgainst = ((first->side & PATH_SIDE_AGAINST) != 0) != reverse;
  PutU16(record + 22, static_cast<uint16_t>((k & 0xF) << 4 | (firstAgainst ? 0x4000 : 0x8000)));
  PutU16(record + 24, parcel.levelWord);

  // The links at the route's end.
  uint16_t n = 0;
  for (int e = 0; e < PATH_END_LIST; ++e) {
    const PATH_ParcelLabel& entry = endList[e];
    PATH_ParcelLabel ex;
    DecodedLink el;
    if (!entry.linkRecord || !ExpandLabel(&entry, &ex) || !DecodeLinkAt(&ex, &el)) continue;
    uint16_t shapeWord = 0;
    PATH_NetParcel::SkipRecords(parcelCache->RecordView(ex.linkRecord), PATH_PosPoint(PATH_LabelLinkWord(ex)))
        .Word(0, &shapeWord);
    const uint32_t sideBits = entry.side & 0xC;
    const uint32_t m = reverse ? (sideBits >> 1 | (entry.side & 8) >> 3) : sideBits >> 2;
    uint16_t attribute = static_cast<uint16_t>(((shapeWord & 0xE000u) | m << 13) << 1);
    if (entry.flags & PATH_LF_END_LINK) {
      const bool sideSet = (entry.side & PATH_SIDE_AGAINST) != 0;
      attribute |= 0x2000;
      attribute |= (sideSet == reverse) ? 0x6000 : 0xA000;
    }
    uint16_t words[2];
    std::memcpy(words, el.shapeRef, 4);
    PutU32(record + 48 + 4 * n, KWI_GetU32FromWords(words));
    PutU16(record + 112 + 2 * n, attribute);
    ++n;
  }
  PutU16(record + 44, n);
  uint16_t flagWord = 0;
  if (q->flags & PATH_LF_ZONE) flagWord = (q->flags & PATH_LF_EXCLUDED_NEAR) ? 3 : 2;
  else if (q->flags & PATH_LF_EXCLUDED_NEAR) flagWord = 1;
  PutU16(record + 108, flagWord);
  PutU16(record + 110, BearingWord(last, reverse));
  return true;
}

int PATH_SearchCtrl::WriteSection(PATH_ParcelLabel* q, const PATH_ParcelLabel* endList, uint32_t k, uint32_t cost,
                                  bool reverse, bool direct) {
  PATH_AccessEndRecord record = {};
  startEndKept_ = false;
  std::memset(startEnd, 0, sizeof startEnd);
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
  if (order.empty()) return 0xF00F;
  // The route's first and last labels in chain order: a reverse search's chain begins at its end.
  const PATH_ParcelLabel* first = reverse ? end : seed;
  if (endList && !FillEndRecord(q, x, first, end, endList, k, reverse, record.bytes)) return 0xF00F;
  SectionWrite w;
  if (int rc = WriteLinks(order, seed, reverse, direct, &w)) return rc;
  int32_t positions[4] = {};
  if (EndPositions(order, w, reverse, direct, positions)) return 0xF00F;
  resultBuffer->SetEndPositions(positions);
  PATH_AccessSummary summary = {};
  summary.routeCost = cost;
  summary.length = w.length;
  summary.flaggedLength = w.flaggedLength;
  summary.endFactor = w.endFactor;
  summary.flags = w.sectionFlags;
  resultBuffer->SetSummary(summary);
  runFlags |= w.sectionFlags;
  resultBuffer->SetEndRecord(record);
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
