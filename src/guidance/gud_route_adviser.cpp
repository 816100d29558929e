/*
 * Scans the adviser ring ahead of the vehicle at each position and turns what it finds into
 * announcements, a crossing display, a road name and reroute advice. Evaluate first settles the
 * road mode, which may post a reset or a run of the look-ahead pass, then walks the entries with
 * growing distance. Seven small state objects look at an entry in turn, and each one's result
 * decides whether it sees the next. They share the adviser's distances, display, signal info and
 * repeat guards, and PublishSignals sends the collected display after the walk. The adviser data
 * keeps the advice road and the last two advice records.
 */
#include "guidance/gud_route_adviser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guidance/gud_clock.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_link.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_work_memory.h"
#include "routeplan/path_bytes.h"
#include "routeplan/rt_link_shape.h"

namespace {
constexpr uint32_t kRing = GUD_RING32_RECORDS;
constexpr uint32_t kAdviceKind = 1;  // the announcement kind of everything the adviser says

// Sentences and phrases.
constexpr uint32_t kCautionSentences[3] = {112, 124, 123};
constexpr uint32_t kRampSentence = 113;
constexpr uint32_t kSideSentenceA = 121, kSideSentenceB = 122;
constexpr uint32_t kLanePhrase = 114;

// Windows and repeat guards, metres.
constexpr uint32_t kSignalWindow = 300;
constexpr uint32_t kSignalDetailReach = 1000;
constexpr uint32_t kCautionGuard = 900;
constexpr uint32_t kRampGuard = 480;
constexpr uint32_t kPhraseWindow = 100, kPhraseGuard = 300;
constexpr uint32_t kSideNear = 300, kSideGuard = 600, kSideGuideNear = 1000;
constexpr uint32_t kLaneNear = 100, kLaneFar = 1500, kLaneGuard = 3000;
constexpr uint32_t kRoadModeStretch = 300;
constexpr uint32_t kRoadModeFar = 2000, kRoadModeNear = 500;

// The ids index the switches, last link ids and accumulators directly, so they start at 1 and slot
// 0 belongs to no state.
enum StateId : uint32_t { kSignal = 1, kCaution, kRamp, kPhrase, kAdvice, kSide, kLane };

// The count sits in the low half and the first index in the high half: 0x00080004 covers records 8
// to 11.
uint32_t RingCount() { return GUD_State().ring32Window & 0xFFFFu; }
uint32_t RingStart() { return GUD_State().ring32Window >> 16; }

bool BlockHolds(const uint8_t* p, size_t n) {
  return std::any_of(p, p + n, [](uint8_t b) { return b != 0; });
}

// The entry's road-name text: the length word clamped to the 35-byte field, the text taken as UTF-8
// and widened; stops at a malformed sequence.
void WidenText(const uint8_t* text, uint32_t length, char16_t* out, uint32_t capacity) {
  // The capacity includes the terminator and must be at least 1, since the closing zero is written
  // unconditionally; a capacity of 36 leaves room for 35 characters.
  uint32_t n = 0, i = 0;
  while (i < length && text[i] != 0 && n + 1 < capacity) {
    const uint8_t c = text[i];
    uint32_t code = 0, extra = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      // The lead byte gives the top bits and each further byte adds six: E5 9B BD becomes 0x5,
      // then 0x15B, then 0x56FD.
      code = c & 0x0F;
      extra = 2;
    } else {
      // Four-byte leads and stray continuation bytes end the text; GUD_SetRoadNameBlock writes
      // neither.
      break;
    }
    // A sequence cut off by the length is dropped rather than read past the field: a three-byte
    // lead at index 33 of 35 stops here.
    if (i + extra >= length) break;
    bool bad = false;
    for (uint32_t k = 1; k <= extra; ++k) {
      const uint8_t t = text[i + k];
      if ((t & 0xC0) != 0x80) bad = true;
      code = (code << 6) | (t & 0x3F);
    }
    if (bad) break;
    out[n++] = static_cast<char16_t>(code);
    i += extra + 1;
  }
  out[n] = 0;
}
}  // namespace

// --- Features ---

bool GUD_AdviserFeatures::Signal(const GUD_AdviserEntry& e) { return BlockHolds(e.signalEntry, sizeof e.signalEntry); }
bool GUD_AdviserFeatures::Caution(const GUD_AdviserEntry& e) { return (e.flags & GUD_ADV_MERGE) != 0; }
// Anything above 2 falls back to 0, which keeps the result a valid index into the three caution
// sentences.
uint16_t GUD_AdviserFeatures::CautionSelector(const GUD_AdviserEntry& e) { return e.mergeSide <= 2 ? e.mergeSide : 0; }
bool GUD_AdviserFeatures::Ramp(const GUD_LinkRecord& link) { return GUD_LinkKindOf(link.item) == 2; }
int16_t GUD_AdviserFeatures::FeatureOffset(const GUD_AdviserEntry& e) {
  return (e.flags & GUD_ADV_OFFSET_VALID) != 0 ? e.pointOffset : 0;
}
bool GUD_AdviserFeatures::PointPhrase(const GUD_AdviserEntry& e) { return e.phraseNumber != 0; }
uint16_t GUD_AdviserFeatures::SideBits(const GUD_AdviserEntry& e) {
  // With both bits set the result equals neither single bit, and SideState then treats the entry
  // as having no side.
  return static_cast<uint16_t>(e.flags & (GUD_ADV_SIDE_A | GUD_ADV_SIDE_B));
}
bool GUD_AdviserFeatures::AdvicePoint(const GUD_AdviserEntry& e) { return (e.flags & GUD_ADV_ADVICE_POINT) != 0; }
bool GUD_AdviserFeatures::Lane(const GUD_AdviserEntry& e) {
  return (e.laneBlocks[0][0] | e.laneBlocks[0][1]) != 0;
}

void GUD_NationalRoadName(uint16_t number, char16_t* out, uint32_t capacity) {
  if (capacity == 0) return;
  char16_t digits[8];
  uint32_t d = 0;
  uint32_t v = number;
  // Digits come out lowest first and are emitted backwards below: 246 is collected as 6, 4, 2. The
  // do loop makes 0 yield one digit, and a 16-bit number needs at most five places.
  do {
    digits[d++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  const char16_t head[] = u"国道", tail[] = u"号線";
  uint32_t n = 0;
  auto put = [&](char16_t c) {
    // Characters that would take the terminator's place are dropped, so a short buffer gets a cut
    // but terminated name.
    if (n + 1 < capacity) out[n++] = c;
  };
  for (char16_t c : head) {
    if (c != 0) put(c);
  }
  while (d != 0) put(digits[--d]);
  for (char16_t c : tail) {
    if (c != 0) put(c);
  }
  out[n] = 0;
}

void GUD_SetRoadNameBlock(GUD_AdviserEntry* entry) {
  if (entry == nullptr) return;
  // Cleared before the name check, so an entry without a link name ends with length 0 and
  // UpdateRoadName falls back to the road number.
  entry->roadNameLength = 0;
  std::memset(entry->roadNameText, 0, sizeof entry->roadNameText);
  if (entry->linkNameState == 0) return;  // no name read for the link
  constexpr uint32_t kNameChars = sizeof entry->linkName / sizeof entry->linkName[0];
  uint32_t n = 0;
  for (uint32_t i = 0; i < kNameChars && entry->linkName[i] != 0; ++i) {
    const uint32_t c = entry->linkName[i];
    // The reader takes sequences of up to three bytes: a surrogate half has no place in them.
    if (c >= 0xD800 && c <= 0xDFFF) break;
    uint8_t bytes[3];
    uint32_t k = 0;
    // U+00E9 becomes C3 A9 and U+56FD becomes E5 9B BD, the forms WidenText turns back.
    if (c < 0x80) {
      bytes[k++] = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      bytes[k++] = static_cast<uint8_t>(0xC0 | c >> 6);
      bytes[k++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      bytes[k++] = static_cast<uint8_t>(0xE0 | c >> 12);
      bytes[k++] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
      bytes[k++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    // Tested per whole character, so a sequence is never split: with 33 of 35 bytes used, a
    // three-byte character ends the name.
    if (n + k > GUD_ADVISER_ROAD_TEXT_BYTES) {
      // A name that does not fit ends at its last whole word where it has one.
      uint32_t space = n;
      while (space > 0 && entry->roadNameText[space - 1] != ' ') --space;
      while (space > 0 && entry->roadNameText[space - 1] == ' ') --space;
      // Zero means the text has no earlier word to fall back to; the characters that fitted are
      // then kept.
      if (space > 0) {
        std::memset(entry->roadNameText + space, 0, n - space);
        n = space;
      }
      break;
    }
    std::memcpy(entry->roadNameText + n, bytes, k);
    n += k;
  }
  // The length counts bytes, not characters.
  entry->roadNameLength = static_cast<uint16_t>(n);
}

// --- Trigger side ---

namespace {
GUD_TP_TrigControl* TrigOf(GUD_RouteTask* task) {
  return task != nullptr ? dynamic_cast<GUD_TP_TrigControl*>(task->GetTriggerControl()) : nullptr;
}
}  // namespace

int32_t GUD_GM_AdviserTrig::CurrentDistance() {
  GUD_TP_TrigControl* c = TrigOf(task_);
  // Without a trigger control this answers 0, where GUD_GM_TrigWindow answers -1. Check tests for
  // at least 1, so a missing control does not hold advice back.
  return c != nullptr ? c->CurrentDistance() : 0;
}
bool GUD_GM_AdviserTrig::HasGuidePoint() {
  GUD_TP_TrigControl* c = TrigOf(task_);
  return c != nullptr && c->Count() != 0;
}
void GUD_GM_AdviserTrig::Announce(uint32_t number, uint32_t variant) {
  if (GUD_TP_TrigControl* c = TrigOf(task_)) c->Announce(number, kAdviceKind, variant);
}

// --- Adviser data ---

void GUD_GM_AdviserData::Init() {
  adviceIndex_ = 0;
  enabled_ = 0;
  road_ = {};
  std::memset(last_, 0, sizeof last_);
  std::memset(previous_, 0, sizeof previous_);
}

// Keeps one step of history: RestorePreviousAdvice undoes the latest push, and calling it again
// changes nothing more.
void GUD_GM_AdviserData::PushAdvice(const uint8_t in[8]) {
  std::memcpy(previous_, last_, sizeof last_);
  std::memcpy(last_, in, sizeof last_);
}

bool GUD_GM_AdviserData::GetLastAdvice(uint8_t out[8]) {
  std::memcpy(out, last_, sizeof last_);
  return true;
}

void GUD_GM_AdviserData::RestorePreviousAdvice() { std::memcpy(last_, previous_, sizeof last_); }

// Looks for the vehicle's link among the branches stored at the current, next and previous ring
// index. The earlier result is dropped first, so a position without a link or with a changed route
// leaves no road found.
void GUD_GM_AdviserData::FindAdviceRoad(const PATH_PointRecord& position) {
  const uint32_t currentIndex = RingStart();
  const GUD_PositionView view(position);
  road_.found = 0;
  if (view.LinkId() == GUD_NO_LINK_ID || view.RouteChanged() == 1) return;
  // Adding kRing - 1 names the previous slot modulo the ring; a plain minus one would wrap to
  // 0xFFFFFFFF at index 0.
  const uint32_t order[3] = {currentIndex, currentIndex + 1, currentIndex + kRing - 1};
  for (uint32_t index : order) {
    const GUD_BranchStoreEntry* store = GUD_WorkMemory::BranchStoreEntry(index);
    const GUD_LinkRecord* link = GUD_WorkMemory::Ring32Record(index);
    if (store == nullptr || link == nullptr) return;
    const uint32_t n = std::min(store->count, GUD_BRANCH_STORE_ITEMS);
    for (uint32_t i = 0; i < n; ++i) {
      const RT_LinkItem& item = store->items[i];
      if (item.head.linkId != view.LinkId()) continue;
      // The first branch with the vehicle's link id settles the search: without the flag, the
      // remaining stores are not tried.
      if ((item.linkAttr & GUD_ADVICE_ROAD_FLAG) == 0) return;
      road_.found = 1;
      road_.ringLink = *link;
      road_.branch = item;
      return;
    }
  }
}

// Link id (u32), block number, record index, the end node in travel direction, the kind word, the
// start entry's attribute word, the road number (node attribute A), the flag 1, two zero bytes.
void GUD_GM_AdviserData::FillAdviceRecord(const GUD_LinkRecord& link, uint8_t out[GDM_ADVISER_MESSAGE_BYTES]) {
  std::memset(out, 0, GDM_ADVISER_MESSAGE_BYTES);
  const RT_LinkItem& r = link.item;
  PATH_PutLe32(out, r.head.linkId);
  PATH_PutLe16(out + 4, r.block);
  PATH_PutLe16(out + 6, r.record);
  PATH_PutLe16(out + 8, r.head.direction == 0 ? r.endPoint : r.startPoint);
  PATH_PutLe16(out + 10, r.linkAttr);
  PATH_PutLe16(out + 12, GUD_EntryAttrWord(r.head.start));
  PATH_PutLe16(out + 14, r.head.attrA);
  PATH_PutLe16(out + 16, 1);
}

void GUD_GM_AdviserData::FillAdviserState(uint8_t out[GDM_HIGHWAY_BOARDS_BYTES]) const {
  std::memset(out, 0, GDM_HIGHWAY_BOARDS_BYTES);
  // The found word fills bytes 0 and 1, and the records start at bytes 4 and 108. With no road
  // found the block stays zero.
  PATH_PutLe16(out, road_.found);
  if (road_.found == 0) return;
  // The two records as the data manager shows them: the ring link and the branch, 104 bytes each.
  std::memcpy(out + 4, &road_.ringLink.item, GDM_HIGHWAY_BOARD_BYTES);
  std::memcpy(out + 4 + GDM_HIGHWAY_BOARD_BYTES, &road_.branch, GDM_HIGHWAY_BOARD_BYTES);
}

// --- States ---

void GUD_GM_AdviserState::Run() {
  Load();
  result_ = Evaluate();
  Store();
}

void GUD_GM_AdviserState::Load() {
  index_ = owner_->CurrentIndex();
  distance_ = owner_->Distance();
  previous_ = owner_->PreviousDistance();
  entry_ = GUD_WorkMemory::AdviserEntry(index_);
  link_ = GUD_WorkMemory::Ring32Record(index_);
  // A missing record gets the same id that a cleared guard holds, so right after ClearAccumulators
  // MaySpeak stays quiet for it.
  linkId_ = link_ != nullptr ? link_->item.head.linkId : 0xFFFFFFFFu;
}

// The result becomes the state's switch for the next entry: 0 ends its part in this scan, and
// Evaluate sets it again at the next position.
void GUD_GM_AdviserState::Store() { owner_->Switch(id_) = static_cast<uint8_t>(result_ != 0 ? 1 : 0); }

// Allows speech for a link other than the last one spoken, or once more than guard metres have
// been driven: with guard 900 the same link is refused at 900 and allowed at 901. A true answer
// records the link and restarts the distance, so callers test it last, just before announcing.
bool GUD_GM_AdviserState::MaySpeak(uint32_t guard) {
  uint32_t& last = owner_->LastId(id_);
  uint32_t& accumulated = owner_->Accumulator(id_);
  if (linkId_ == last && accumulated <= guard) return false;
  last = linkId_;
  accumulated = 0;
  return true;
}

uint32_t GUD_GM_AdviserState::Speed() const { return GUD_PositionView(owner_->Position().point).Speed(); }

namespace {
class SignalState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    if (distance_ > kSignalWindow) return 0;
    GUD_GM_RouteAdviser::SignalInfo& info = owner_->Signals();
    // An entry without a signal keeps the search going while there is room for another position.
    if (!GUD_AdviserFeatures::Signal(*entry_)) return info.count < GUD_MAX_SIGNALS ? 1 : 0;
    if (info.count >= GUD_MAX_SIGNALS) return 0;
    GDM_CrossingDisplay& c = owner_->Crossing();
    std::memcpy(&c.body.signalPositions[info.count], entry_->signalEntry, sizeof(GDM_Position));
    uint32_t& bits = owner_->SignalBits();
    // The distance and the name, lane and sign details come from the nearest signal; later ones
    // add just their position.
    if (info.count == 0) {
      info.distance = static_cast<uint16_t>(std::min<uint32_t>(distance_, 0xFFFF));
      owner_->FirstSignalDistance() = info.distance;
      GUD_RouteTask* task = owner_->Task();
      const bool onRoute = task != nullptr && task->GetRouteMatchState() == 1;
      const int32_t g = owner_->Trig()->CurrentDistance();
      // Holds for a matched vehicle whose guide point lies at the signal or up to 1000 m beyond
      // it: for a signal at 200, a guide point at 1200 suppresses the details and one at 1201 does
      // not.
      const bool nearGuidePoint = onRoute && owner_->Trig()->HasGuidePoint() && g >= 0 &&
                                  static_cast<uint32_t>(g) >= distance_ &&
                                  static_cast<uint32_t>(g) - distance_ <= kSignalDetailReach;
      // Beside a guide point its own crossing display shows these.
      if (!nearGuidePoint) {
        if ((entry_->flags & GUD_ADV_DETAIL_NAME) != 0) {
          std::memcpy(c.body.name, entry_->roadName, sizeof c.body.name);
          bits |= GUD_SIGNAL_NAME;
        }
        if ((entry_->flags & GUD_ADV_DETAIL_LANES) != 0) {
          std::memcpy(&c.body.lanes, entry_->laneInfo, sizeof c.body.lanes);
          bits |= GUD_SIGNAL_LANES;
        }
        if ((entry_->flags & GUD_ADV_DETAIL_SIGNS) != 0) {
          std::memcpy(&c.body.signs, entry_->signs, sizeof c.body.signs);
          bits |= GUD_SIGNAL_SIGNS;
        }
      }
    }
    bits |= GUD_SIGNAL_PRESENT;
    ++info.count;
    // Returns 0 once the position array is full, which stops further entries from indexing past
    // it.
    return info.count < GUD_MAX_SIGNALS ? 1 : 0;
  }
};

class CautionState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    if (!GUD_AdviserFeatures::Caution(*entry_)) return 1;
    // The window grows with speed: a speed value of 90 gives 310. The nearest merge entry ends the
    // search even when it is still too far away or the guard refuses it.
    if (distance_ <= Speed() / 9 + 300 && MaySpeak(kCautionGuard)) {
      owner_->Trig()->Announce(kCautionSentences[GUD_AdviserFeatures::CautionSelector(*entry_)], 0);
    }
    return 0;
  }
};

class RampState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    if (link_ == nullptr || !GUD_AdviserFeatures::Ramp(*link_)) return 1;
    const int64_t window = Speed() / 9 + 160;
    // Signed 64-bit arithmetic lets the offset reach behind the vehicle: distance 20 with offset
    // -50 gives -30, still inside the window, where unsigned arithmetic would wrap to a huge
    // distance.
    const int64_t at = static_cast<int64_t>(distance_) + GUD_AdviserFeatures::FeatureOffset(*entry_);
    // previous_ is the distance of the entry before this one, so the preceding entry must lie
    // inside the window as well.
    if (previous_ <= window && at <= window && MaySpeak(kRampGuard)) owner_->Trig()->Announce(kRampSentence, 0);
    return 0;
  }
};

class PhraseState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    if (!GUD_AdviserFeatures::PointPhrase(*entry_)) return 1;
    if (distance_ <= kPhraseWindow && MaySpeak(kPhraseGuard)) {
      // Marked only when the phrase is really announced, not when the guard refuses it.
      entry_->said = 1;
      owner_->Trig()->Announce(entry_->phraseNumber, 1);
    }
    return 0;
  }
};

class AdviceState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  // Check answers in the switches' sense: 1 asks for the next entry, 0 ends the advice search for
  // this position.
  uint32_t Evaluate() override { return owner_->Check(owner_->Position(), entry_, distance_, index_); }
};

class SideState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    const uint16_t side = GUD_AdviserFeatures::SideBits(*entry_);
    // Entries nearer than 300 are passed over, so speech falls between 300 and 300 plus a sixth of
    // the speed: up to 310 at a speed value of 60.
    if (distance_ < kSideNear || (side != GUD_ADV_SIDE_A && side != GUD_ADV_SIDE_B)) return 1;
    if (distance_ <= Speed() / 6 + kSideNear) {
      GUD_RouteTask* task = owner_->Task();
      const bool guidePointNear = task != nullptr && task->GetGuidanceState() == 1 && owner_->GetRoadMode() == 1 &&
                                  owner_->Trig()->CurrentDistance() < static_cast<int32_t>(kSideGuideNear);
      // The guide point test comes first, so an announcement it silences does not use up the guard
      // and can still follow later.
      if (!guidePointNear && MaySpeak(kSideGuard)) {
        owner_->Trig()->Announce(side == GUD_ADV_SIDE_A ? kSideSentenceA : kSideSentenceB, 0);
      }
    }
    return 0;
  }
};

class LaneState : public GUD_GM_AdviserState {
 public:
  using GUD_GM_AdviserState::GUD_GM_AdviserState;
  uint32_t Evaluate() override {
    if (!GUD_AdviserFeatures::Lane(*entry_)) return 1;
    // Covers 101 to 1500 m. Outside it the lane flag keeps its value, yet the search still ends at
    // this entry.
    if (distance_ > kLaneNear && distance_ <= kLaneFar) {
      const PATH_PointRecord& p = owner_->Position().point;
      // The road class is taken from bits 4 to 6 of the kind word: 0x25 gives class 2.
      const uint32_t roadClass = (p.kindWord >> 4) & 7;
      GUD_GM_RouteAdviser::SignalInfo& info = owner_->Signals();
      if (rtShapeQuery_InitPoint(p) && roadClass >= 1 && roadClass <= 3) {
        owner_->SignalBits() |= GUD_SIGNAL_LANE_FEATURE;
        GDM_CrossingDisplay& c = owner_->Crossing();
        std::memcpy(c.tailA, entry_->laneBlocks[0], sizeof c.tailA);
        std::memcpy(c.tailB, entry_->laneBlocks[1], sizeof c.tailB);
        info.laneFlag = 1;
        // The guard limits just the spoken phrase; the display data above is filled in whenever
        // the road qualifies.
        if (MaySpeak(kLaneGuard)) owner_->Trig()->Announce(kLanePhrase, 1);
      } else {
        // Forgetting the link lets the phrase be spoken at once when the vehicle is back on a
        // qualifying road.
        owner_->LastId(id_) = 0xFFFFFFFFu;
        info.laneFlag = 0;
      }
    }
    return 0;
  }
};
}  // namespace

// --- Route adviser ---

bool GUD_GM_RouteAdviser::RoadName::operator==(const RoadName& o) const {
  // Compares the whole text array, so a change in the block stored behind the terminator also
  // counts as a new name.
  return kind == o.kind && roadClass == o.roadClass && number == o.number && record.code == o.record.code &&
         std::memcmp(record.text, o.record.text, sizeof record.text) == 0;
}

GUD_GM_RouteAdviser::GUD_GM_RouteAdviser(GUD_RouteTask* task, GUD_GM_AdviserData* data)
    : task_(task), data_(data), ownTrig_(task), trig_(&ownTrig_) {
  states_[0] = std::make_unique<SignalState>(this, kSignal);
  states_[1] = std::make_unique<CautionState>(this, kCaution);
  states_[2] = std::make_unique<RampState>(this, kRamp);
  states_[3] = std::make_unique<PhraseState>(this, kPhrase);
  states_[4] = std::make_unique<AdviceState>(this, kAdvice);
  states_[5] = std::make_unique<SideState>(this, kSide);
  states_[6] = std::make_unique<LaneState>(this, kLane);
}

GUD_GM_RouteAdviser::~GUD_GM_RouteAdviser() = default;

void GUD_GM_RouteAdviser::ClearAccumulators() {
  // These are the five states that ask MaySpeak; the signal and advice states use no repeat guard.
  for (uint32_t s : {kCaution, kRamp, kSide, kPhrase, kLane}) {
    lastId_[s] = 0xFFFFFFFFu;
    accumulator_[s] = 0;
  }
}

void GUD_GM_RouteAdviser::Init() {
  ClearAccumulators();
  std::fill(std::begin(switches_), std::end(switches_), 0);
  signalsCleared_ = 0;
  lastResets_ = 0;
  currentIndex_ = distance_ = previousDistance_ = 0;
  driven_ = latch_ = pending_ = decisionTick_ = 0;
  roadMode_ = lastCounted_ = -4;
  cache_ = GUD_RingDistanceCache{};
  signalBits_ = 0;
  firstSignalDistance_ = 0;
  signalInfo_ = previousSignalInfo_ = SignalInfo{};
  crossing_ = GDM_CrossingDisplay{};
  roadName_ = RoadName{};
  roadName_.number = 0xFFFF;
  roadNameLinkId_ = 0;
  roadNameTick_ = 0;
}

void GUD_GM_RouteAdviser::ResetRoadMode() {
  // RoadModeCheck makes no decision while latch_ is set, so clearing it here lets the next pass be
  // requested.
  driven_ = latch_ = pending_ = 0;
  cache_ = GUD_RingDistanceCache{};
  roadMode_ = lastCounted_ = -4;
}

void GUD_GM_RouteAdviser::ClearCrossing() {
  crossing_ = GDM_CrossingDisplay{};
  firstSignalDistance_ = 0;
}

void GUD_GM_RouteAdviser::ClearSignals() {
  ClearCrossing();
  signalInfo_ = SignalInfo{};
  GUD_GM_SetCrossingInfo(crossing_);
  GUD_GM_QueueEvent(GUD_EV_ALL_SIGNAL_OFF);
}

void GUD_GM_RouteAdviser::TakeOffRoutePosition(const GUD_PositionRecord& position) {
  if (data_ != nullptr && data_->GetAdviceRoad().found == 0) data_->FindAdviceRoad(position.point);
}

void GUD_GM_RouteAdviser::Evaluate(const GUD_PositionRecord& position) {
  // Comes first because the mode it stores decides which switches stay on below.
  EvaluateRoadMode(position);
  for (uint32_t s = 1; s <= 7; ++s) switches_[s] = 1;
  position_.Assign(position);
  const uint32_t driven = position.point.travelledDistance;
  for (uint32_t s : {kCaution, kRamp, kSide, kPhrase, kLane}) {
    // Saturates instead of wrapping, since a wrapped sum would look like a short distance and make
    // the guard refuse speech.
    accumulator_[s] = accumulator_[s] > UINT32_MAX - driven ? UINT32_MAX : accumulator_[s] + driven;
  }
  previousDistance_ = 0;
  const uint32_t count = RingCount(), first = RingStart();
  // Placed before the count check so that an empty ring also replaces the old road name with a
  // blank one.
  UpdateRoadName(position, GUD_WorkMemory::AdviserEntry(first));
  if (count < 1 || count > kRing) {
    signalInfo_ = SignalInfo{};
    return;
  }
  // Mode 2 drops the reroute advice and mode 1 keeps every state. In any other mode the loop below
  // stops at once and PublishSignals takes the display down.
  if (roadMode_ == 2) {
    switches_[kAdvice] = 0;
  } else if (roadMode_ != 1) {
    for (uint32_t s = 1; s <= 7; ++s) switches_[s] = 0;
    signalInfo_ = SignalInfo{};
  }
  // Just the count restarts here; in modes 1 and 2 laneFlag carries over from the previous
  // position until LaneState changes it.
  signalInfo_.count = 0;
  ClearCrossing();
  distance_ = GUD_PositionView(position.point).RemainingDistance();
  signalBits_ = 0;
  currentIndex_ = first;
  while (currentIndex_ < first + count) {
    // State 4 is not consulted: its window lies inside state 1's.
    if (switches_[kSignal] == 0 && switches_[kCaution] == 0 && switches_[kRamp] == 0 && switches_[kAdvice] == 0 &&
        switches_[kSide] == 0 && switches_[kLane] == 0) {
      break;
    }
    for (auto& state : states_) {
      if (switches_[state->Id()] != 0) state->Run();
    }
    const GUD_AdviserEntry* entry = GUD_WorkMemory::AdviserEntry(currentIndex_);
    // Nothing beyond a sharp turn is examined, and a missing entry ends the walk too. The widening
    // to 64 bits keeps abs defined for the smallest 32-bit value.
    if (entry == nullptr || std::abs(static_cast<int64_t>(entry->turnAngle)) > GUD_SHARP_TURN) break;
    previousDistance_ = distance_;
    ++currentIndex_;
    const GUD_AdviserEntry* next = GUD_WorkMemory::AdviserEntry(currentIndex_);
    // The distance reaches to the end of the entry's link: with 120 m remaining and next links of
    // 200 and 300, the entries are seen at 120, 320 and 620.
    distance_ += next != nullptr ? next->linkLength : 0;
  }
  PublishSignals();
}

void GUD_GM_RouteAdviser::PublishSignals() {
  if (signalInfo_.count != 0 || signalInfo_.laneFlag != 0) {
    crossing_.body.count = signalInfo_.count;
    signalsCleared_ = 0;
    const uint16_t resets = GUD_GetPassCrossResets();
    // An unchanged signal set is not sent again unless the pass-cross reset count moved since the
    // last sending.
    if (!(signalInfo_ == previousSignalInfo_ && resets == lastResets_)) {
      GUD_GM_SetSignalInfo(signalBits_);
      GUD_GM_SetCrossingInfo(crossing_);
      GUD_GM_QueueEvent(GUD_EV_SIGNAL_ON);
      lastResets_ = resets;
    }
  } else {
    signalInfo_ = SignalInfo{};
    // Limits the switch-off to one event per disappearance; the next signal or lane flag arms it
    // again.
    if (signalsCleared_ == 0) {
      ClearCrossing();
      GUD_GM_SetCrossingInfo(crossing_);
      GUD_GM_QueueEvent(GUD_EV_ALL_SIGNAL_OFF);
      signalsCleared_ = 1;
    }
  }
  previousSignalInfo_ = signalInfo_;
}

void GUD_GM_RouteAdviser::UpdateRoadName(const GUD_PositionRecord& position, const GUD_AdviserEntry* first) {
  RoadName r;
  const uint32_t count = RingCount();
  const GUD_LinkRecord* link = GUD_WorkMemory::Ring32Record(RingStart());
  // Modes other than 1 and 2 and a missing ring give the blank record, kind 0 with number 0xFFFF.
  if (count < 1 || count > kRing || (roadMode_ != 1 && roadMode_ != 2) || first == nullptr || link == nullptr) {
    r.kind = 0;
    r.number = 0xFFFF;
  } else if (first->roadNameLength == 0) {
    const uint16_t roadClass = GUD_RoadClassOf(link->item);
    const uint16_t number = link->item.head.attrA;
    // Without a name text, a class 2 road shows its number as the name, except on a road with the
    // shape-query flag.
    if (roadClass == 2 && number < 0xFFFF && !rtShapeQuery_InitPoint(position.point)) {
      r.kind = GUD_ROAD_NAME_KIND;
      r.roadClass = 2;
      r.number = number;
      r.record.code = GUD_ROAD_NAME_KIND;
      GUD_NationalRoadName(number, r.record.text, 196);
    } else {
      r.kind = 0;
      r.number = 0xFFFF;
    }
  } else {
    r.kind = GUD_ROAD_NAME_KIND;
    r.record.code = GUD_ROAD_NAME_KIND;
    const uint32_t length = std::min<uint32_t>(first->roadNameLength, GUD_ADVISER_ROAD_TEXT_BYTES);
    // The text first (at most 35 characters and the terminator), the 80-byte block behind it.
    WidenText(first->roadNameText, length, r.record.text, GUD_ADVISER_ROAD_TEXT_BYTES + 1);
    std::memcpy(r.record.text + GUD_ADVISER_ROAD_TEXT_BYTES + 1, first->roadNameBlock, sizeof first->roadNameBlock);
  }
  const uint32_t linkId = GUD_PositionView(position.point).LinkId();
  const uint32_t now = GUD_GetTickCount();
  // The same name on the same link is held back until the resend interval has passed, then sent
  // again although nothing changed.
  if (r == roadName_ && linkId == roadNameLinkId_ && GUD_TicksSince(roadNameTick_, now) < GUD_ROAD_NAME_RESEND_MS) {
    return;
  }
  GUD_GM_SetRoadName(r.record);
  roadName_ = r;
  roadNameLinkId_ = linkId;
  roadNameTick_ = now;
  GUD_GM_QueueEvent(GUD_EV_ROAD_NAME_CHG);
}

bool GUD_GM_RouteAdviser::SetRoadMode(int32_t mode) {
  roadMode_ = mode;
  const int32_t last = lastCounted_;
  // Changes within the pairs 0/1 and 2/3 are stored but not counted: 1 to 0 and back to 1 reports
  // nothing, while 1 to 2 does.
  const bool quiet = mode == last || (mode == 1 && last == 0) || (mode == 0 && last == 1) ||
                     (mode == 2 && last == 3) || (mode == 3 && last == 2);
  if (quiet) return false;
  lastCounted_ = mode;
  return true;
}

uint32_t GUD_GM_RouteAdviser::RoadModeCheck(const GUD_PositionRecord& position, int32_t s1, int32_t s2, int32_t s3) {
  int32_t m = s1;
  // The route match wins unless it is -1, then the match ahead unless that is -2, then s3: the
  // inputs -1, -2, -3 give -3, and -1, 2, -3 give 2.
  if (s1 == -1) m = s2 == -2 ? s3 : s2;
  if (s1 != -1 && s2 == -2) pending_ = 1;
  const bool counted = SetRoadMode(m);
  if (roadMode_ == -4) {
    driven_ = 0;
    return 0;
  }
  if (counted) pending_ = 1;
  const uint32_t step = position.point.travelledDistance;
  driven_ = driven_ > UINT32_MAX - step ? UINT32_MAX : driven_ + step;
  // After a decision the driven distance keeps adding up, but nothing further is decided until the
  // latch is cleared.
  if (latch_ != 0) return 0;
  auto decide = [&](uint32_t result) {
    driven_ = 0;
    latch_ = 1;
    return result;
  };
  if (GUD_State().passCrossStatus == -1) {
    pending_ = 0;
    return decide(GUD_ROAD_DECISION_RESET);
  }
  // A pending reset waits for mode -3, 1 or 2; in mode 0, for instance, it stays pending for a
  // later position.
  if (pending_ == 1 && (m == -3 || m == 1 || m == 2)) {
    pending_ = 0;
    return decide(GUD_ROAD_DECISION_RESET);
  }
  const uint32_t count = RingCount();
  // An empty or full ring, or pass status 1, asks for no run and restarts the 300 m stretch.
  if (count == 0 || count >= kRing || GUD_State().passCrossStatus == 1) {
    driven_ = 0;
    return 0;
  }
  const uint32_t lastIndex = RingStart() + count - 1;
  const GUD_LinkRecord* last = GUD_WorkMemory::Ring32Record(lastIndex);
  if (last == nullptr) return 0;
  GUD_LinkRef ref;
  GUD_MakeLinkRef(last->item, 0, &ref);
  const bool ordinary = ref.linkKind != 0 && ref.linkKind != 1;
  // After more than 300 m a run is due if the ring's last link has neither kind 0 nor 1 and its
  // flag is not 1. Otherwise the stretch restarts and the distance to that link decides below.
  if (driven_ > kRoadModeStretch) {
    if (ordinary && ref.flag != 1) return decide(GUD_ROAD_DECISION_RUN);
    driven_ = 0;
  }
  // A reset pass rewrites the ring at the same indexes: the kept sum is of other links.
  if (GUD_GetPassCrossResets() != cacheResets_) {
    cache_ = GUD_RingDistanceCache{};
    cacheResets_ = GUD_GetPassCrossResets();
  }
  uint32_t d = 0;
  if (GUD_DistanceToRingLink(1, lastIndex, position, &cache_, &d) < 0) return 0;
  if (d >= kRoadModeFar) return 0;
  // From 2000 m nothing is due and below 500 m a run is. In between, the last link decides: at 800
  // m kind 0 or 1, or flag 1, asks for a run, and another kind without the flag waits.
  if (d >= kRoadModeNear) {
    if (!ordinary) return decide(GUD_ROAD_DECISION_RUN);
    if (ref.flag != 1) return 0;
  }
  return decide(GUD_ROAD_DECISION_RUN);
}

void GUD_GM_RouteAdviser::EvaluateRoadMode(const GUD_PositionRecord& position) {
  GUD_PositionRecord copy;
  copy.Assign(position);
  // aheadMatchState must be refreshed before RoadModeCheck reads it. Locate works on a copy, so
  // the caller's position stays as it was for the steps below.
  GUD_State().aheadMatchState = GUD_GP_Link::Locate(task_, copy, GUD_LOCATE_AHEAD);
  const int32_t s3 = GUD_PositionView(position.point).LinkId() != GUD_NO_LINK_ID ? -3 : -4;
  const uint32_t r = RoadModeCheck(position, GUD_State().routeMatchState, GUD_State().aheadMatchState, s3);
  if (r == 0) return;
  GUD_PassCrossTask* pass = task_ != nullptr ? task_->GetPassCrossTask() : nullptr;
  GUD_StepRecord step;
  step.SetPosition(position);
  decisionTick_ = GUD_GetTickCount();
  if (r == GUD_ROAD_DECISION_RESET) {
    // Clearing the lane guard lets the phrase be spoken again without first driving the 3000 m.
    lastId_[kLane] = 0xFFFFFFFFu;
    accumulator_[kLane] = 0;
    step.stepBits = GUD_STEP_PASS_RESET;
    if (pass != nullptr) {
      // The record is handed over before the post, so the pass finds this position's data when it
      // starts.
      pass->SetResetRecord(step);
      pass->PostReset();
    }
  } else {
    step.stepBits = GUD_STEP_PASS_RUN;
    if (pass != nullptr) {
      pass->SetRunRecord(step);
      pass->PostRun();
    }
  }
}

uint32_t GUD_GM_RouteAdviser::Check(const GUD_PositionRecord& position, GUD_AdviserEntry* entry, uint32_t distance,
                                    uint32_t index) {
  if (data_ == nullptr || data_->IsEnabled() == 0) return 0;
  const bool roadFlag = rtShapeQuery_InitPoint(position.point);
  // Advice is given for points from l1 to l2 ahead. On an ordinary road an entry at 800 is passed
  // over, one at 1500 can be advised, and one at 3100 ends the search.
  const uint32_t l1 = roadFlag ? 2600 : 1000, l2 = roadFlag ? 6000 : 3000;
  if (GUD_GM_RerouteControl::GetDrivenDistance() < l1) return 0;
  const int32_t g = trig_->CurrentDistance();
  // A guide point closer than l1 takes precedence over advice; a distance of 0 or less does not
  // block it.
  if ((g >= 1 && g < static_cast<int32_t>(l1)) || distance > l2) return 0;
  if (distance < l1) return 1;
  if (!GUD_AdviserFeatures::AdvicePoint(*entry) || entry->advisedMark != 0) return 1;
  const GUD_LinkRecord* link = GUD_WorkMemory::Ring32Record(index);
  uint8_t status[GUD_ROUTE_STATUS_BYTES];
  GUD_GM_MakeRouteStatus(GUD_State().passedRoutePoints, &position.point, status);
  uint8_t advice[GDM_ADVISER_MESSAGE_BYTES] = {};
  if (link != nullptr) GUD_GM_AdviserData::FillAdviceRecord(*link, advice);
  GUD_GM_SetRerouteInfo(status);
  GUD_GM_SetAdviceInfo(advice);
  GUD_GM_QueueEvent(GUD_EV_ROUTE_CONDUCTOR);
  // Disabling the data stops further advice until it is enabled again, and the mark below keeps
  // this entry from being advised twice.
  data_->SetEnabled(0);
  entry->advisedMark = 1;
  // The scan index can run past the ring's end, so it is reduced to a slot number before it is
  // kept.
  data_->SetAdviceIndex(index % kRing);
  uint8_t last[8] = {};
  // The history record holds the link id in bytes 0 to 3 and the adviser word in bytes 4 and 5;
  // the last two stay zero.
  PATH_PutLe32(last, link != nullptr ? link->item.head.linkId : 0xFFFFFFFFu);
  PATH_PutLe16(last + 4, entry->adviserWord);
  data_->PushAdvice(last);
  GUD_PostGuideInfoSave();
  return 0;
}
