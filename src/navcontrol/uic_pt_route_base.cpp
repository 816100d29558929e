/*
 * Holds the state of one route setting and turns it into the points and condition words of a route
 * request. The object owns a destination list, which CreateDestList or LoadFromStore must create
 * before points can be set or built. For a request, BuildRequestPoints comes first, since
 * BuildSectionWords and ApplySectionCondition depend on the point count it leaves behind.
 * SaveToStore and LoadFromStore carry the same state to and from the route storage, point by
 * point. The remaining methods derive distances, margins and bounding rectangles from this state
 * and from the position and guidance services.
 */
#include "navcontrol/uic_pt_route_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "guidedata/gdm_interface.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/uic_pt_trace.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// Key of the departure point's record in the ByKey storage calls; the other points are stored by
// position.
constexpr uint16_t kDepartureKey = 1;

// These values encode to the word 0, and Decode of 0 with flag 0 gives them back, so a zeroed
// section word means the default condition.
void SetDefaultCondition(UIC_PT_PointValue* v) {
  v->mode = 0;
  v->optionA = v->optionB = v->optionC = 0;
  v->optionD = 1;
}

// Longitude goes first, then latitude, four bytes each; PairOf must keep the same layout or stored
// points come back with their axes exchanged.
void PutPair(uint8_t out[8], const GEO_Pair& p) {
  PATH_PutLe32(out, static_cast<uint32_t>(p.longitude));
  PATH_PutLe32(out + 4, static_cast<uint32_t>(p.latitude));
}

GEO_Pair PairOf(const uint8_t in[8]) {
  return GEO_Pair{static_cast<int32_t>(PATH_Le32(in)), static_cast<int32_t>(PATH_Le32(in + 4))};
}

GEO_Pair PositionA(const UIC_PT_PathPointBase& p) {
  GEO_Pair g{0, 0};
  p.GetPositionA(&g);
  return g;
}

GEO_Pair PositionB(const UIC_PT_PathPointBase& p) {
  GEO_Pair g{0, 0};
  p.GetPositionB(&g);
  return g;
}

// The pair 0, 0 stands for a position that was not set; GetViaRect and IsStartAtDeparture leave
// such points out.
bool IsZero(const GEO_Pair& p) { return p.longitude == 0 && p.latitude == 0; }

// Can give null, either for want of a getter or from the getter itself, so each caller tests the
// result.
PDM_If* RouteData() { return PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr; }

}  // namespace

uint32_t UIC_PT_Options::LeadBase() const { return PATH_Le32(bytes + kLeadBase); }
uint32_t UIC_PT_Options::LeadSpan() const { return PATH_Le32(bytes + kLeadSpan); }
int16_t UIC_PT_Options::MarginSelector() const { return static_cast<int16_t>(PATH_Le16(bytes + kMarginSelector)); }

// ---- the log channel ----

namespace {
WCHAR g_logLine[UIC_PT_LOG_UNITS];

void LogLine(const std::u16string& text) {
  std::memset(g_logLine, 0, sizeof g_logLine);
  if (!LOG_IsCategoryOn(UIC_PT_LOG_CATEGORY)) return;
  std::u16string line = u"UI: " + text;
  // At most UIC_PT_LOG_UNITS - 1 units are copied into the zeroed buffer, so a longer line is cut
  // and still ends in a zero.
  const size_t n = std::min<size_t>(line.size(), UIC_PT_LOG_UNITS - 1);
  std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(n), g_logLine);
  LOG_Printf(UIC_PT_LOG_CATEGORY, u"%s", g_logLine);
}

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }
}  // namespace

void UIC_PT_Log(const WCHAR* text) { LogLine(text != nullptr ? std::u16string(text) : std::u16string()); }

void UIC_PT_DumpDestList(UIC_PT_DestListBase& list) {
  // Tested here as well as in LogLine, to spare copying every point when nothing would be printed.
  if (!LOG_IsCategoryOn(UIC_PT_LOG_CATEGORY)) return;
  char line[128];
  const uint32_t all = list.GetCount(UIC_PT_COUNT_ALL);
  std::snprintf(line, sizeof line, "SetDestinationList ALL_POINT_NUM=%u VIA_EXCEPT_PASSED_NUM=%u", all,
                static_cast<uint32_t>(list.GetCount(UIC_PT_COUNT_VIA_NOT_PASSED)));
  LogLine(Ascii(line));
  for (uint32_t i = 0; i < all; ++i) {
    UIC_PT_PathPoint p;
    list.GetPointAt(i, &p);
    const GEO_Pair a = PositionA(p);
    std::snprintf(line, sizeof line, "  POINT[%u] Lon=%x Lat=%x", i, static_cast<uint32_t>(a.longitude),
                  static_cast<uint32_t>(a.latitude));
    LogLine(Ascii(line));
  }
}

// ---- the route object ----

UIC_PT_RouteBase::UIC_PT_RouteBase(uint32_t classType) : classType_(classType) {
  UIC_PT_Trace(u"UIC_PT_RouteBase(UIC_PT_ROUTECLASS_TYPE)");
  // Reads classType_ to choose the search kind, so the class type must already be set.
  InitRouteInfo();
  // Starts fully unset, so the first merge in BuildSectionWords changes nothing unless a condition
  // was put here in between.
  pendingCondition_.Reset();
  SetDefaultCondition(&condition_);
  SetDefaultCondition(&savedCondition_);
}

UIC_PT_RouteBase::~UIC_PT_RouteBase() {
  delete destList_;
  UIC_PT_Trace(u"~UIC_PT_RouteBase()");
}

// The old list is destroyed first, so pointers to it or to its entries end here. The new one
// belongs to this object; the answer is null when memory runs out.
UIC_PT_DestListBase* UIC_PT_RouteBase::CreateDestList() {
  delete destList_;
  destList_ = new (std::nothrow) UIC_PT_DestListBase();
  return destList_;
}

void UIC_PT_RouteBase::Assign(const UIC_PT_RouteBase& other) {
  if (&other != this) CopyFrom(other);
}

// Resets the sections, words, flags and counters, but leaves the destination list and the current,
// saved and pending conditions alone.
void UIC_PT_RouteBase::InitRouteInfo() {
  UIC_PT_Trace(u"UIC_PT_RouteBase::InitRouteInfo()");
  UIC_PT_Log(u"InitRouteInfo()");
  flags_ = 0;
  for (UIC_PT_PointValue& s : sections_) SetDefaultCondition(&s);
  std::memset(sectionWords_, 0, sizeof sectionWords_);
  storedHalfA_ = storedHalfB_ = 0;
  storedWord_ = 0;
  std::memset(&options_, 0, sizeof options_);
  findType_ = UIC_PT_FIND_TYPE_NEW_ROUTE;
  passedCount_ = 0;
  localFlag_ = 0;
  // The same defaults that SetSearchKind puts in for kind 0: 3 for class type 1 and 2 for class
  // type 0.
  searchKind_ = classType_ != 0 ? 3 : 2;
  selectedSection_ = 0;
  infoFlag_ = 1;
  requestPointCount_ = 0;
}

uint32_t UIC_PT_RouteBase::SetDestinationList(const UIC_PT_DestListBase& list) {
  // No list is created here; without an earlier CreateDestList the call is refused.
  if (destList_ == nullptr) return UIC_PT_ERR_BAD;
  destList_->Assign(list);
  UIC_PT_DumpDestList(*destList_);
  return UIC_PT_OK;
}

uint16_t UIC_PT_RouteBase::GetPointCount() const {
  return destList_ != nullptr ? destList_->GetCount(UIC_PT_COUNT_ALL) : 0;
}

uint32_t UIC_PT_RouteBase::SetFlagBits(uint32_t mask) {
  // The flags from before the change are the answer, so a caller can see which bits were already
  // set.
  const uint32_t old = flags_;
  flags_ |= mask;
  return old;
}

uint32_t UIC_PT_RouteBase::ClearFlagBits(uint32_t mask) {
  const uint32_t old = flags_;
  flags_ &= ~mask;
  return old;
}

void UIC_PT_RouteBase::SetSectionCondition(uint16_t word, uint32_t i, uint32_t flag) {
  if (i < UIC_PT_SECTIONS) sections_[i].Decode(word, flag);
}

// Never null: an index out of range gives section 0. The pointer leads to the live section, so
// writing through it changes the route's condition.
UIC_PT_PointValue* UIC_PT_RouteBase::GetSectionCondition(uint32_t i) {
  return &sections_[i < UIC_PT_SECTIONS ? i : 0];
}

uint32_t UIC_PT_RouteBase::ApplySectionCondition(uint32_t i) {
  if (i >= UIC_PT_SECTIONS) return UIC_PT_ERR_BAD;
  // Two request points mean a single section, and just then does the section's condition become
  // the whole route's. With any other count the call answers OK and changes nothing.
  if (requestPointCount_ == 2) {
    condition_.Assign(sections_[i]);
    sectionWords_[0] = condition_.Encode();
  }
  return UIC_PT_OK;
}

void UIC_PT_RouteBase::GetSectionWordCondition(UIC_PT_PointValue* out, uint32_t i) const {
  if (out == nullptr) return;
  // An index above 6, 0xFFF0 among them, means the section being travelled. With two points
  // passed, 0xFFF0 reads sectionWords_[2].
  if (i > 6 || i == 0xFFF0) i = passedCount_;
  // Only six section words exist: a section beyond them reads as the word 0.
  out->Decode(i < UIC_PT_SECTION_WORDS ? sectionWords_[i] : 0, 0);
}

// Copies one way and does not exchange: 0 saves the current condition, 1 brings the saved one
// back, and other values do nothing.
void UIC_PT_RouteBase::SwapCondition(uint32_t direction) {
  if (direction == 0) savedCondition_.Assign(condition_);
  if (direction == 1) condition_.Assign(savedCondition_);
}

void UIC_PT_RouteBase::SetOptions(const uint8_t options[UIC_PT_Options::kSize]) {
  if (options != nullptr) std::memcpy(options_.bytes, options, UIC_PT_Options::kSize);
}

// Takes the smaller of the distance to the next point and the rest of the lead range, less a start
// margin, up to a limit. With base 1000, span 5000, 2000 travelled and the next point at 900, the
// rest is 4000 and the smaller value 900. Less a margin of 600 this gives 300, below the limit of
// 500.
uint32_t UIC_PT_RouteBase::GetLeadDistance() const {
  LOC_PositionRecord r;
  if (LOC_PositionFront* front = LOC_PositionFront::Instance()) front->GetPosition(&r, 0);
  const uint32_t travelled = r.point.travelledDistance;
  int32_t next = 0;
  if (GDM_Proxy* gdm = GDM_GetInstance()) next = gdm->GetNextPointDistance();
  // A negative distance counts as 0; converted directly it would become a huge unsigned one.
  const uint32_t g = next < 0 ? 0u : static_cast<uint32_t>(next);
  // Added in 64 bits, because the sum of two 32-bit values may not fit in 32.
  const uint64_t e = static_cast<uint64_t>(options_.LeadBase()) + options_.LeadSpan();
  const uint64_t d = e < travelled ? 0 : std::min<uint64_t>(g, e - travelled);
  const int32_t selector = options_.MarginSelector();
  const uint32_t m = GetStartMargin(selector);
  // Both values are unsigned, so d - m below would wrap if the margin were the larger.
  if (m > d) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(d - m, GetMarginLimit(selector)));
}

uint32_t UIC_PT_RouteBase::SelectSection(uint16_t i) {
  selectedSection_ = i;
  return ApplySectionCondition(i);
}

// Class type 0 takes kind 2 alone, class type 1 takes 3 to 5, and kind 0 asks for the class's
// default. A refused kind leaves the earlier one in place.
uint32_t UIC_PT_RouteBase::SetSearchKind(uint32_t kind) {
  bool accepted = false;
  if (classType_ == 0) {
    if (kind == 0) kind = 2;
    accepted = kind == 2;
  } else if (classType_ == 1) {
    if (kind == 0) kind = 3;
    accepted = kind >= 3 && kind <= 5;
  }
  if (!accepted) return UIC_PT_ERR_BAD;
  searchKind_ = kind;
  return UIC_PT_OK;
}

// Writes the points not yet passed, packed from out[0], which must have room for
// PATH_MAX_ROUTE_POINTS. Active slots in states 1, 2, 3, 1 give two request points, and the second
// slot turns from skipped to passed. An error part way leaves the points built so far and their
// count.
uint32_t UIC_PT_RouteBase::BuildRequestPoints(PATH_RequestPoint* out) {
  if (out == nullptr || destList_ == nullptr) return UIC_PT_ERR_BAD;
  std::memset(out, 0, sizeof(PATH_RequestPoint) * PATH_MAX_ROUTE_POINTS);
  destList_->RecomputeActiveTable();
  requestPointCount_ = 0;
  const uint32_t n = destList_->GetCount(UIC_PT_COUNT_ALL);
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t slot = destList_->GetActiveSlot(k);
    // Also catches UIC_PT_NONE. GetEntry takes the slot modulo 12, so 0xFFFF would quietly give
    // entry 3.
    if (slot >= UIC_PT_SLOTS) return UIC_PT_ERR_BAD;
    UIC_PT_DestEntry& entry = destList_->GetEntry(slot);
    const uint32_t state = entry.GetState();
    // A skipped point is left out of the request and from now on counts as passed; the display
    // table is recomputed because a state changed.
    if (state == UIC_PT_STATE_SKIPPED) {
      entry.SetState(UIC_PT_STATE_PASSED);
      destList_->RecomputeDisplayTable();
      continue;
    }
    if (state == UIC_PT_STATE_PASSED) continue;
    const UIC_PT_PathPointBase* point = entry.GetPoint();
    if (point == nullptr || requestPointCount_ >= PATH_MAX_ROUTE_POINTS) return UIC_PT_ERR_BAD;
    PATH_RequestPoint& r = out[requestPointCount_];
    std::memcpy(&r, point->GetEntry(), sizeof r);
    const uint32_t candidates = std::min<uint32_t>(r.GetPositionCount(), PATH_POINT_POSITIONS);
    for (uint32_t c = 0; c < candidates; ++c) {
      PATH_PointPosition& pos = r.positions[c];
      // Side 1 sets flag bit 2 and side 2 sets flag bit 1, crosswise. The bits are added to the
      // flags the candidate already has.
      if (point->GetSide() == 1) pos.SetFlags(static_cast<uint16_t>(pos.GetFlags() | 2));
      if (point->GetSide() == 2) pos.SetFlags(static_cast<uint16_t>(pos.GetFlags() | 1));
      // Points of kind 1 or 2 use their one candidate link as the entry id of every candidate;
      // other kinds keep the ids in their entry.
      if (point->GetKind() == 1 || point->GetKind() == 2) pos.SetEntryId(point->GetCandidateLink());
    }
    r.SetCoordinate(PositionA(*point));
    // The head repeats the flags, clear word and entry id of the first candidate, so it must be
    // filled after the loop above has settled them.
    PATH_PutLe16(r.head + 0, r.positions[0].GetFlags());
    PATH_PutLe16(r.head + 2, 0);
    PATH_PutLe16(r.head + 4, r.positions[0].GetClearWord());
    PATH_PutLe16(r.head + 6, 0);
    PATH_PutLe32(r.head + 16, r.positions[0].GetEntryId());
    ++requestPointCount_;
  }
  return UIC_PT_OK;
}

// One word goes to each section between points not yet passed, so b points give b - 1 words, up to
// six. Call it after BuildRequestPoints, whose count decides whether special points are marked.
uint32_t UIC_PT_RouteBase::BuildSectionWords(uint16_t out[UIC_PT_SECTION_WORDS]) {
  if (out == nullptr || destList_ == nullptr) return UIC_PT_ERR_BAD;
  const uint32_t a = destList_->GetCount(UIC_PT_COUNT_ALL);
  const uint32_t b = destList_->GetCount(UIC_PT_COUNT_NOT_PASSED);
  if (!(a > 0 && a < 8 && a >= b)) return UIC_PT_ERR_BAD;
  const uint32_t passed = a - b;
  // Merged after the checks, so a refused call keeps the pending condition; the reset makes it
  // apply to one build only.
  condition_.Merge(pendingCondition_);
  pendingCondition_.Reset();
  std::memset(out, 0, sizeof(uint16_t) * UIC_PT_SECTION_WORDS);
  const uint16_t w = condition_.Encode();
  for (uint32_t i = 0; i + 1 < b && i < UIC_PT_SECTION_WORDS; ++i) out[i] = w;
  if (requestPointCount_ > 2) {
    // A special point marks the section that ends at it (kind 12) or starts at it (kind 13); only
    // the six section words exist.
    auto mark = [&](int64_t at) {
      // 0xCFFF clears both bits of option B and 0x2000 sets it to 2, leaving the rest of the word:
      // 0x1201 becomes 0x2201.
      if (at >= 0 && at < static_cast<int64_t>(UIC_PT_SECTION_WORDS))
        out[at] = static_cast<uint16_t>((out[at] & 0xCFFF) | 0x2000);
    };
    // List positions count passed points and section words do not, hence the subtraction. With one
    // point passed, kind 12 at position 3 marks word 3 - 1 - 1 = 1, the section ending there; kind
    // 13 at position 2 marks word 2 - 1 = 1, the section starting there.
    const int p12 = destList_->GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_C);
    if (p12 >= 0 && static_cast<uint32_t>(p12) > passed) mark(static_cast<int64_t>(p12) - passed - 1);
    const int p13 = destList_->GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_D);
    if (p13 >= 0 && static_cast<uint32_t>(p13) > passed) mark(static_cast<int64_t>(p13) - passed);
  }
  // The kept copy is what GetSectionWordCondition reads and SaveToStore writes.
  std::memcpy(sectionWords_, out, sizeof sectionWords_);
  return UIC_PT_OK;
}

void UIC_PT_RouteBase::CopyFrom(const UIC_PT_RouteBase& other) {
  // The points are copied only if both objects have a list. The class type is not copied.
  if (other.destList_ != nullptr) SetDestinationList(*other.destList_);
  flags_ = other.flags_;
  for (uint32_t i = 0; i < UIC_PT_SECTIONS; ++i) sections_[i].Assign(other.sections_[i]);
  pendingCondition_.Assign(other.pendingCondition_);
  condition_.Assign(other.condition_);
  savedCondition_.Assign(other.savedCondition_);
  std::memcpy(sectionWords_, other.sectionWords_, sizeof sectionWords_);
  storedHalfA_ = other.storedHalfA_;
  storedHalfB_ = other.storedHalfB_;
  storedWord_ = other.storedWord_;
  options_ = other.options_;
  findType_ = other.findType_;
  searchKind_ = other.searchKind_;
  selectedSection_ = other.selectedSection_;
  infoFlag_ = other.infoFlag_;
  passedCount_ = other.passedCount_;
  requestPointCount_ = other.requestPointCount_;
}

uint32_t UIC_PT_RouteBase::SaveToStore() {
  PDM_If* pdm = RouteData();
  if (pdm == nullptr || destList_ == nullptr) return UIC_PT_ERR_BAD;
  const uint16_t n = destList_->GetCount(UIC_PT_COUNT_ALL);
  pdm->SetStgWord8(0);
  // LoadFromStore reads this half-word as the number of points to mark passed; the points' own
  // states are saved one by one below.
  pdm->SetStgHalf26(0);
  pdm->SetStgWord56(flags_);
  pdm->SetStgWord60(storedWord_);
  pdm->SetStgHalf66(storedHalfA_);
  pdm->SetStgHalf68(storedHalfB_);
  pdm->SetStgHalf70(n);
  UIC_PT_PathPoint p;
  for (uint16_t i = 0; i < n; ++i) {
    // n points have n - 1 sections, so the last point brings no word.
    if (i + 1 < n && i < UIC_PT_SECTION_WORDS) pdm->SetStgRouteHalf76(i, sectionWords_[i]);
    pdm->SetStgPointWord16(i, destList_->GetAuxAt(i));
    pdm->SetStgPointWord8(i, destList_->GetStateAt(i));
    if (destList_->GetPointAt(i, &p) == UIC_PT_OK) StorePoint(false, i, p);
  }
  // The departure point goes into its keyed record, and this lookup's status becomes the answer of
  // the whole save, after all the other fields are written.
  const uint32_t found = destList_->GetPointByKind(UIC_PT_KIND_DEPARTURE, &p);
  pdm->SetStgPointWord16ByKey(kDepartureKey, destList_->GetAuxByKind(UIC_PT_KIND_DEPARTURE));
  pdm->SetStgPointWord8ByKey(kDepartureKey, destList_->GetStateByKind(UIC_PT_KIND_DEPARTURE));
  if (found == UIC_PT_OK) StorePoint(true, kDepartureKey, p);
  pdm->SetStgHalf72(condition_.Encode());
  pdm->SetStgHalf74(savedCondition_.Encode());
  return found;
}

void UIC_PT_RouteBase::StorePoint(bool byKey, uint16_t at, const UIC_PT_PathPointBase& p) const {
  PDM_If* pdm = RouteData();
  if (pdm == nullptr) return;
// Picks the by-position or by-key form of each setter, so one list of fields serves both;
// LoadPoint must read the same fields from the same blocks.
#define UIC_PT_SET(name, ...) (byKey ? pdm->Set##name##ByKey(__VA_ARGS__) : pdm->Set##name(__VA_ARGS__))
  UIC_PT_SET(StgPointWord0, at, p.GetKind());
  UIC_PT_SET(StgPointWord4, at, p.GetSide());
  UIC_PT_SET(StgPointHalf12, at, p.GetRefIndex());
  uint8_t pair[8];
  PutPair(pair, PositionB(p));
  UIC_PT_SET(StgPointBlock20, at, pair);
  PutPair(pair, PositionA(p));
  UIC_PT_SET(StgPointBlock28, at, pair);
  UIC_PT_SET(StgPointBlock36, at, reinterpret_cast<const uint8_t*>(p.GetEntry()));
  // The record holds the first 16, 68 and 72 bytes of the texts.
  uint8_t text[UIC_PT_TEXT_A_BYTES];
  // The buffer has the size of the largest text because the getters copy whole blocks of 32, 136
  // and 144 bytes, whatever the record holds.
  p.GetTextC(text);
  UIC_PT_SET(StgPointBlock220, at, text);
  p.GetTextB(text);
  UIC_PT_SET(StgPointBlock236, at, text);
  p.GetTextA(text);
  UIC_PT_SET(StgPointBlock304, at, text);
#undef UIC_PT_SET
}

// A field whose read fails keeps the value p had before the call.
void UIC_PT_RouteBase::LoadPoint(bool byKey, uint16_t at, UIC_PT_PathPointBase* p) const {
  PDM_If* pdm = RouteData();
  if (pdm == nullptr) return;
#define UIC_PT_GET(name, ...) (byKey ? pdm->Get##name##ByKey(__VA_ARGS__) : pdm->Get##name(__VA_ARGS__))
  uint32_t word = 0;
  uint16_t half = 0;
  if (UIC_PT_GET(StgPointWord0, at, &word) == 0) p->SetKind(word);
  if (UIC_PT_GET(StgPointWord4, at, &word) == 0) p->SetSide(word);
  if (UIC_PT_GET(StgPointHalf12, at, &half) == 0) p->SetRefIndex(half);
  uint8_t pair[8];
  if (UIC_PT_GET(StgPointBlock20, at, pair) == 0) p->SetPositionB(PairOf(pair));
  if (UIC_PT_GET(StgPointBlock28, at, pair) == 0) p->SetPositionA(PairOf(pair));
  PATH_RequestPoint entry;
  if (UIC_PT_GET(StgPointBlock36, at, reinterpret_cast<uint8_t*>(&entry)) == 0) p->SetEntry(entry);
  // The texts are zeroed behind their stored part, so that no byte of an earlier record survives.
  uint8_t text[UIC_PT_TEXT_A_BYTES];
  std::memset(text, 0, sizeof text);
  if (UIC_PT_GET(StgPointBlock220, at, text) == 0) p->SetTextC(text);
  std::memset(text, 0, sizeof text);
  if (UIC_PT_GET(StgPointBlock236, at, text) == 0) p->SetTextB(text);
  std::memset(text, 0, sizeof text);
  if (UIC_PT_GET(StgPointBlock304, at, text) == 0) p->SetTextA(text);
#undef UIC_PT_GET
}

uint32_t UIC_PT_RouteBase::LoadFromStore(uint32_t keepPassed) {
  PDM_If* pdm = RouteData();
  uint32_t status = 0;
  // An unreadable or zero status word means nothing is stored: the route information is reset, the
  // list stays as it is, and the answer is still OK.
  if (pdm == nullptr || pdm->GetStgWord0(&status) != 0 || status == 0) {
    InitRouteInfo();
    return UIC_PT_OK;
  }
  if (destList_ == nullptr && CreateDestList() == nullptr) return UIC_PT_ERR_BAD;
  pdm->GetStgWord56(&flags_);
  pdm->GetStgWord60(&storedWord_);
  pdm->GetStgHalf66(&storedHalfA_);
  pdm->GetStgHalf68(&storedHalfB_);
  destList_->Clear();
  uint16_t stored = 0;
  pdm->GetStgHalf70(&stored);
  // The count comes from the file: never more than the eight point records.
  const uint16_t n = std::min<uint16_t>(stored, UIC_PT_STORED_POINTS);
  // One point serves every record, as one aux and one state do.
  UIC_PT_PathPoint p;
  uint32_t aux = 0, state = 0;
  // Runs from the last record to the first, since UIC_PT_KIND_VIA_FIRST puts each point ahead of
  // those added before it: via records 3, 2, 1 end up in the order 1, 2, 3.
  for (uint16_t i = n; i-- > 0;) {
    uint16_t word = 0;
    if (i < UIC_PT_SECTION_WORDS && pdm->GetStgRouteHalf76(i, &word) == 0) sectionWords_[i] = word;
    LoadPoint(false, i, &p);
    pdm->GetStgPointWord16(i, &aux);
    pdm->GetStgPointWord8(i, &state);
    uint32_t addKind = UIC_PT_KIND_VIA_FIRST, stateKind = 0;
    bool byPosition = false;
    // Record 0 is the start point, whatever kind its record names.
    if (i == 0) {
      addKind = stateKind = UIC_PT_KIND_START;
    } else {
      switch (p.GetKind()) {
        // The list adds this point as kind 8 but finds its state and aux under
        // UIC_PT_KIND_SPECIAL_A, hence two variables; kind 9 and UIC_PT_KIND_SPECIAL_B pair up
        // likewise.
        case 3: addKind = 8; stateKind = UIC_PT_KIND_SPECIAL_A; break;
        case 4: addKind = 9; stateKind = UIC_PT_KIND_SPECIAL_B; break;
        case 1: addKind = stateKind = UIC_PT_KIND_SPECIAL_C; break;
        case 2: addKind = stateKind = UIC_PT_KIND_SPECIAL_D; break;
        default: byPosition = true; break;
      }
    }
    // If the list refuses the point, its state and aux are dropped too, or they would land on some
    // other point.
    if (destList_->AddPoint(addKind, p) != UIC_PT_OK) continue;
    if (byPosition) {
      destList_->SetStateAt(1, state);
      destList_->SetAuxAt(1, aux);
    } else {
      destList_->SetStateByKind(stateKind, state);
      destList_->SetAuxByKind(stateKind, aux);
    }
  }
  LoadPoint(true, kDepartureKey, &p);
  if (destList_->AddPoint(UIC_PT_KIND_DEPARTURE, p) == UIC_PT_OK &&
      pdm->GetStgPointWord16ByKey(kDepartureKey, &aux) == 0)
    destList_->SetAuxByKind(UIC_PT_KIND_DEPARTURE, aux);
  passedCount_ = 0;
  if (keepPassed == 0) {
    uint16_t passed = 0;
    pdm->GetStgHalf26(&passed);
    // One call may mark several points, so its answer is added up: answers of 2 and 1 reach a
    // stored count of 3. The break ends the loop when no point is left to mark.
    while (passedCount_ < passed) {
      const uint32_t marked = destList_->MarkPassed(0);
      if (marked == 0) break;
      passedCount_ = static_cast<uint16_t>(passedCount_ + marked);
    }
  }
  uint16_t word = 0;
  pdm->GetStgHalf72(&word);
  condition_.Decode(word, 0);
  // Zeroed again so that a failed read decodes to the default condition and not to the word read
  // before.
  word = 0;
  pdm->GetStgHalf74(&word);
  // With flag 0, a condition saved in mode 4 or 5 comes back as mode 1 or 2.
  savedCondition_.Decode(word, 0);
  return UIC_PT_OK;
}

uint32_t UIC_PT_RouteBase::GetStartMargin(int32_t selector) const {
  // These four find types use the short margins, 200 or 30, in place of 1500 or 600.
  const bool near = findType_ == 3 || findType_ == 7 || findType_ == 17 || findType_ == 18;
  if (near) return selector == 1 ? 200 : 30;
  return selector == 1 ? 1500 : 600;
}

uint32_t UIC_PT_RouteBase::GetMarginLimit(int32_t selector) const { return selector == 1 ? 1500 : 500; }

// Class type 1 looks at its first section; other class types look at the stored word of the
// section being travelled, which 0xFFF0 selects.
bool UIC_PT_RouteBase::IsSectionModeSix() const {
  if (classType_ == 1) return sections_[0].mode == 6;
  UIC_PT_PointValue v;
  GetSectionWordCondition(&v, 0xFFF0);
  return v.mode == 6;
}

uint16_t UIC_PT_RouteBase::GetExtraConditionWord() const {
  UIC_PT_PointValue v;
  // v starts unset, and fields left so add no bits, so an untouched v encodes to 0.
  FillExtraCondition(&v);
  return v.Encode();
}

bool UIC_PT_RouteBase::IsNewRouteRequest() const {
  return findType_ == UIC_PT_FIND_TYPE_NEW_ROUTE || findType_ == UIC_PT_FIND_TYPE_VOICE_NEW_ROUTE ||
         findType_ == UIC_PT_FIND_TYPE_DEMO_ROUTE;
}

// Grows a until it covers b: right and top take the larger values, left and bottom the smaller, so
// top is the greater latitude.
void UIC_PT_RouteBase::MergeRect(UIC_PT_Rect* a, const UIC_PT_Rect& b) const {
  a->right = std::max(a->right, b.right);
  a->top = std::max(a->top, b.top);
  a->left = std::min(a->left, b.left);
  a->bottom = std::min(a->bottom, b.bottom);
}

uint32_t UIC_PT_RouteBase::GetRouteRect(int32_t routeNo, UIC_PT_Rect* out) {
  if (out == nullptr) return 0;
  PDM_RouteAccessor route;
  // Only a class type other than 0 tells routes apart by number; class type 0 attaches with -1 and
  // ignores routeNo.
  if (!route.Attach(classType_ != 0 ? routeNo : -1)) return 0;
  uint8_t box[16];
  // The box is copied out before Detach, so the accessor is released on both paths. The answer is
  // 1 or 0, not a status code, and out is written just on success.
  const bool got = route.GetExtra16(box) == 0;
  route.Detach();
  if (!got) return 0;
  UIC_PT_Rect r{static_cast<int32_t>(PATH_Le32(box)), static_cast<int32_t>(PATH_Le32(box + 4)),
                static_cast<int32_t>(PATH_Le32(box + 8)), static_cast<int32_t>(PATH_Le32(box + 12))};
  UIC_PT_Rect via{};
  if (GetViaRect(&via)) MergeRect(&r, via);
  *out = r;
  return 1;
}

// Covers the active points between the first and the last. With five points it looks at positions
// 1 to 3, and at position 0 too when the start lies on the departure point. If no point qualifies,
// out stays untouched and the answer is 0.
uint32_t UIC_PT_RouteBase::GetViaRect(UIC_PT_Rect* out) {
  if (out == nullptr || destList_ == nullptr) return 0;
  const uint32_t count = destList_->GetCount(UIC_PT_COUNT_ALL);
  bool any = false;
  UIC_PT_PathPoint p;
  for (uint32_t i = IsStartAtDeparture() ? 0 : 1; i + 1 < count; ++i) {
    if (destList_->GetStateAt(i) != UIC_PT_STATE_ACTIVE || destList_->GetPointAt(i, &p) != UIC_PT_OK) continue;
    const GEO_Pair b = PositionB(p);
    if (IsZero(b)) continue;
    const UIC_PT_Rect one{b.longitude, b.latitude, b.longitude, b.latitude};
    // The first point replaces the contents of out; merging it would draw in whatever the caller
    // had there.
    if (any) {
      MergeRect(out, one);
    } else {
      *out = one;
      any = true;
    }
  }
  return any ? 1 : 0;
}

bool UIC_PT_RouteBase::IsStartAtDeparture() {
  if (destList_ == nullptr) return false;
  UIC_PT_PathPoint start, departure;
  if (destList_->GetPointByKind(UIC_PT_KIND_START, &start) != UIC_PT_OK ||
      destList_->GetPointByKind(UIC_PT_KIND_DEPARTURE, &departure) != UIC_PT_OK)
    return false;
  const GEO_Pair a = PositionB(start), b = PositionB(departure);
  // Coordinates must match exactly, and two unset positions do not count as equal.
  return !IsZero(a) && a.longitude == b.longitude && a.latitude == b.latitude;
}
