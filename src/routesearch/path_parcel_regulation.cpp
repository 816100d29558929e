// The parcel-road engine's regulation layer: turn regulations of the links at a node with their
// pending multi-link sequences, road kinds, restricted areas, excluded links, refused positions and
// the gathering of a node's connections for the turn costs.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "mapdata/kwi_records.h"
#include "platform/log.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_engine.h"
#include "routesearch/path_parcel_search.h"
#include "routesearch/path_sections.h"

namespace {
const WCHAR kSource[] = u"PATH_ParcelSearchEngine";
// Bounds each walk around a node, so a ring whose steps do not lead back to its start still ends.
constexpr int kRingLinks = 14;

enum Condition { kIgnored, kUnconditional, kTimed };

// Condition codes: 1..122 a time-condition chain, 123 and 127 unconditional, 124 unconditional in
// conditional entries and ignored in sequences, others ignored.
Condition Classify(uint32_t code, bool sequence) {
  if (code >= 1 && code <= 122) return kTimed;
  if (code == 123 || code == 127) return kUnconditional;
  if (code == 124) return sequence ? kIgnored : kUnconditional;
  return kIgnored;
}

uint8_t ByteAt(const KWI_BlockView& v, uint64_t at) {
  uint8_t b = 0;
  v.Byte(at, &b);
  return b;
}

// Element k of a sequence entry (elements start at byte 2): the high half of a byte first.
uint32_t Element(const KWI_BlockView& entry, uint32_t k) {
  const uint8_t b = ByteAt(entry, 2 + k / 2);
  return (k % 2 == 0) ? (b >> 4) : (b & 0xF);
}
}  // namespace

// Indexes are one-based, so 0 can end a chain and mean "nothing pending" in a label's
// regulationState. An index beyond the store also gives nullptr.
PATH_RegulationEntry* PATH_ParcelSearchEngine::RegulationEntry(uint32_t index) const {
  uint8_t* store = GetWorkArea(13);
  if (!store || index == 0 || index > PATH_REGULATION_ENTRIES) return nullptr;
  return reinterpret_cast<PATH_RegulationEntry*>(store) + (index - 1);
}

// Finds the regulation record of the label's link and cuts it to its exact length. An empty view
// means the link has none or its data could not be read. The size check here lets evalRecord and
// RegulationDepth walk the entries without bounds checks of their own.
KWI_BlockView PATH_ParcelSearchEngine::RegulationRecord(const PATH_ParcelLabel* label) {
  PATH_NetParcelCache* cache = Cache();
  if (!cache || !label) return {};
  PATH_NetParcelCache::Element element;
  if (!cache->ReadElement(label->linkRecord, PATH_LabelLinkWord(*label), &element)) return {};
  const KWI_BlockView& entry = element.view;
  const KWI_BlockView& dir = element.directory;
  uint16_t w0, w2, w3;
  if (!entry.Word(0, &w0) || !entry.Word(2, &w2) || !entry.Word(3, &w3) || !(w2 & 0x400)) return {};
  // Word 3 starts a run of directory offsets, and the regulation offset stands behind those the
  // flags announce. With top 0 and w2 0xC400 three come first, so it is read at w3 + 3.
  uint32_t skip = 0;
  const uint32_t top = w0 >> 14;
  if (top < 3) ++skip;
  if (top == 0 && (w2 & 0x8000)) ++skip;
  for (uint16_t bit : {0x4000, 0x2000, 0x1000, 0x0800})
    if (w2 & bit) ++skip;
  uint16_t offset, header;
  KWI_BlockView rec;
  if (dir.Word(static_cast<uint64_t>(w3) + skip, &offset)) rec = dir.From(2ull * offset);
  if (!rec.Word(0, &header)) {
    LOG_ReportError(kSource, __LINE__, 0xF018, element.handle);
    return {};
  }
  // The header, the simple and conditional entries and every sequence entry must lie in the directory.
  const uint32_t n = header & 0xF, c = (header >> 4) & 0x3F, m = header >> 10;
  // Simple entries take one byte and conditional ones two, after the two header bytes. Header
  // 0x0821 gives n 1, c 2 and m 2, so the sequence entries start at byte 8.
  uint64_t size = 2ull + m + 2ull * c;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t b1;
    if (!rec.Byte(size + 1, &b1)) {
      size = UINT64_MAX;
      break;
    }
    size += 2 + (((b1 >> 4) & 7) + 1) / 2;
  }
  if (size == UINT64_MAX || !rec.Has(0, size)) {
    LOG_ReportError(kSource, __LINE__, 0xF018, element.handle);
    return {};
  }
  return rec.Slice(0, size);
}

// Counts the position of x around the node from l, which is itself 1. Regulation entries number
// the links as seen from the link holding the record, so the start matters. 0 means x was not met
// before the ring closed, a step failed or the bound was reached.
int PATH_ParcelSearchEngine::RingIndex(const PATH_ParcelLabel* l, const PATH_ParcelLabel* x) {
  if (SamePosition(l, x)) return 1;
  PATH_ParcelLabel at, next;
  std::memcpy(&at, l, sizeof at);
  for (int k = 2; k <= kRingLinks; ++k) {
    std::memset(&next, 0, sizeof next);
    if (Step(3, &at, &next) || SamePosition(&next, l)) return 0;
    if (SamePosition(&next, x)) return k;
    at = next;
  }
  return 0;
}

// Evaluates the chain in the data of the link's own parcel. Without a context, cache or base data
// the answer is false, so the timed regulation has no effect.
bool PATH_ParcelSearchEngine::ConditionInForce(const PATH_ParcelLabel* link, uint32_t code) {
  PATH_NetParcelCache* cache = Cache();
  if (!conditionContext || !cache) return false;
  const uint32_t data = cache->GetParcelBase(link->linkRecord);
  return data && conditionContext->IsChainActive(cache->DataView(data), static_cast<uint16_t>(code));
}

// Answers in the form EvalNodeRegulations combines by AND: 3 keeps both direction bits, 0 refuses
// the turn. The mask has one bit per road kind, the top four bits of the attribute word, so 0x0020
// refuses kind 5.
uint32_t PATH_ParcelSearchEngine::RoadKindCheck(const PATH_ParcelLabel* entered, const PATH_ParcelLabel* own,
                                                bool reverse) {
  const uint16_t mask = roadKindMasks[0], countMask = roadKindMasks[1];
  if (!mask) return 3;
  const uint32_t enteredKind = AttributeWord(entered) >> 12;
  if (!((mask >> enteredKind) & 1)) return 3;
  // With the equal masks that Prepare sets, a reverse refusal is not counted, since the entered
  // kind was just found in the mask. A forward one counts when the link being left is of another
  // kind.
  const uint32_t countedKind = reverse ? enteredKind : AttributeWord(own) >> 12;
  if (!((countMask >> countedKind) & 1)) ++counters[PATH_RC_ROAD_KIND];
  return 0;
}

uint32_t PATH_ParcelSearchEngine::RestrictedAreaCheck(const PATH_ParcelLabel* entered,
                                                      const PATH_ParcelLabel* other) {
  PATH_NetParcelCache* cache = Cache();
  if (!cache) return 3;
  uint16_t a = 0, b = 0;
  cache->RecordView(entered->linkRecord).Word(0, &a);
  cache->RecordView(other->linkRecord).Word(0, &b);
  // Entering a marked area from a link outside it is refused; moving on inside it or leaving it is
  // allowed.
  return (a & 0x8000) && !(b & 0x8000) ? 0 : 3;
}

// Judges the turn from b to a and returns one bit per direction on the entered link; 0 means
// refused. Classes 0 and 1 search forward and enter a, the others enter b. Pending sequences are
// read from the label being left, and the new chain goes to the label being entered, whose state
// becomes 0 if nothing is pending.
uint32_t PATH_ParcelSearchEngine::EvalNodeRegulations(PATH_ParcelLabel* a, PATH_ParcelLabel* b, int cls) {
  const bool forward = cls < 2;
  const uint32_t travel = (cls == 1 || cls == 2) ? 1 : 0;
  const uint16_t pending = cls <= 1 ? b->regulationState : a->regulationState;
  uint32_t r = 3;
  uint16_t chainHead = 0, chainTail = 0;
  int chainLength = 0;
  auto append = [&](uint32_t value) {
    if (regulationStoreCount >= PATH_REGULATION_ENTRIES || chainLength >= PATH_REGULATION_CHAIN) return;
    PATH_RegulationEntry* e = RegulationEntry(++regulationStoreCount);
    e->next = 0;
    e->reserved = 0;
    e->pending = value;
    if (chainTail)
      RegulationEntry(chainTail)->next = regulationStoreCount;
    else
      chainHead = regulationStoreCount;
    chainTail = regulationStoreCount;
    ++chainLength;
  };
  // A turn F -> T named by index and flag; fIndex or tIndex 0 is any / every link.
  auto turn = [&](uint32_t fIndex, uint32_t fFlag, uint32_t tIndex, uint32_t tDir, uint32_t i, uint32_t j,
                  bool* matched) {
    *matched = false;
    // Forward, the link being left is F, so it must match in index and direction; the entry's
    // direction for T picks the bit to clear.
    if (forward) {
      if (fIndex != 0 && !(fIndex == i && fFlag == travel)) return;
      if (tIndex == 0) {
        *matched = true;
        r &= ~3u;
      } else if (tIndex == j) {
        *matched = true;
        r &= tDir ? ~1u : ~2u;
      }
    } else {
      // Backward, T is the link being left and must match, while F's flag picks the bit, mapped
      // the opposite way to the forward case.
      if (tIndex != 0 && !(tIndex == j && tDir == travel)) return;
      if (fIndex == 0) {
        *matched = true;
        r &= ~3u;
      } else if (fIndex == i) {
        *matched = true;
        r &= fFlag ? ~2u : ~1u;
      }
    }
  };
  // One byte holds a whole turn. 0x52 bans link 2 with flag 1 to link 1 with direction 0: for
  // class 1 with i 2 and j 1 it clears bit 1, and r falls from 3 to 1.
  auto entryByte = [&](uint8_t e, uint32_t i, uint32_t j) {
    bool matched;
    turn((e >> 5) & 7, (e >> 4) & 1, (e >> 1) & 7, e & 1, i, j, &matched);
  };
  auto applyPending = [&](uint32_t i, uint32_t j) {
    uint32_t at = pending;
    for (int k = 0; at && k < PATH_REGULATION_CHAIN; ++k) {
      const PATH_RegulationEntry* e = RegulationEntry(at);
      if (!e) break;
      // The top four bits count the turns still to come, the low half-byte is the next element.
      // 0x20000053 waits for link 1 and, once that is entered, is passed on as 0x10000005. A value
      // that does not match is not carried over.
      const uint32_t count = e->pending >> 28, element = e->pending & 0xF;
      const uint32_t index = element >> 1, dir = element & 1, entered = forward ? j : i;
      if (count && (index == 0 || index == entered)) {
        // With one turn left the sequence is complete, and this last turn is the prohibited one.
        if (count == 1) {
          if (index == 0)
            r &= ~3u;
          else if (forward)
            r &= dir ? ~1u : ~2u;
          else
            r &= dir ? ~2u : ~1u;
        } else {
          append((count - 1) << 28 | ((e->pending & 0xFFFFFF) >> 4));
        }
      }
      at = e->next;
    }
  };
  auto inForce = [&](const PATH_ParcelLabel* link, uint32_t code, bool sequence, bool switchable) {
    switch (Classify(code, sequence)) {
      case kUnconditional:
        return true;
      case kTimed:
        // With regulationSwitch set, timed sequences are passed over but unconditional ones still
        // hold. Conditional entries are skipped as a whole in evalRecord.
        if (switchable && regulationSwitch) return false;
        if (!ConditionInForce(link, code)) return false;
        ++counters[PATH_RC_TIME];
        return true;
      default:
        return false;
    }
  };
  auto evalRecord = [&](const PATH_ParcelLabel* link, const KWI_BlockView& rec, uint32_t i, uint32_t j) {
    uint16_t header = 0;
    rec.Word(0, &header);
    const uint32_t n = header & 0xF, c = (header >> 4) & 0x3F, m = header >> 10;
    // A prohibited turn clears both bits, which ends the record.
    for (uint32_t k = 0; k < m && r; ++k) entryByte(ByteAt(rec, 2 + k), i, j);
    if (r == 0) return;
    if (!regulationSwitch) {
      for (uint32_t k = 0; k < c && r; ++k) {
        const uint8_t code = ByteAt(rec, 2 + m + 2 * k) & 0x7F;
        if (inForce(link, code, false, false)) entryByte(ByteAt(rec, 3 + m + 2 * k), i, j);
      }
    }
    if (r == 0) return;
    uint64_t at = 2ull + m + 2ull * c;
    for (uint32_t k = 0; k < n && r; ++k) {
      KWI_BlockView entry = rec.From(at);
      const uint8_t b0 = ByteAt(entry, 0), b1 = ByteAt(entry, 1);
      const uint32_t e = (b1 >> 4) & 7;
      // Advanced before the tests below, so a skipped entry still leaves the position on the next
      // one.
      at += 2 + (e + 1) / 2;
      if (e == 0 || !inForce(link, b0 & 0x7F, true, true)) continue;
      if (((b1 & 0x80) != 0) == forward) continue;  // the other search direction's entry
      const uint32_t named = (b1 >> 1) & 7, flag = b1 & 1, first = Element(entry, 0);
      bool matched;
      if (e == 1) {
        if (forward)
          turn(named, flag, first >> 1, first & 1, i, j, &matched);
        else
          turn(first >> 1, first & 1, named, flag, i, j, &matched);
        continue;
      }
      // A longer sequence: its first turn leaves the rest pending for the following nodes.
      const uint32_t saved = r;
      if (forward)
        turn(named, flag, first >> 1, first & 1, i, j, &matched);
      else
        turn(first >> 1, first & 1, named, flag, i, j, &matched);
      r = saved;
      if (!matched) continue;
      uint32_t rest = 0;
      // The next element goes into the lowest half-byte: for e 3 and following elements 5 and 3
      // the value is 0x20000035. As e is at most 7, the rest fits in 24 bits.
      for (uint32_t q = 1; q < e; ++q) rest |= Element(entry, q) << (4 * (q - 1));
      append((e - 1) << 28 | (rest & 0xFFFFFF));
    }
  };

  PATH_ParcelLabel link, next;
  std::memcpy(&link, b, sizeof link);
  bool pendingDone = false;
  // Regulations for this turn may be held by other links at the node too, so the walk goes round
  // from b and counts i and j anew from the link it stands on.
  for (int visit = 0; visit < kRingLinks && r; ++visit) {
    // Pending elements number the links from the one being left, so they are applied once, when
    // the walk stands there: at the first visit going forward, at a going backward.
    const bool due = pending && !pendingDone && (forward ? visit == 0 : SamePosition(&link, a));
    KWI_BlockView rec = RegulationRecord(&link);
    if (!rec.Empty() || due) {
      const int i = RingIndex(&link, b), j = RingIndex(&link, a);
      if (i == 0 || j == 0) break;
      if (due) {
        applyPending(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
        pendingDone = true;
      }
      if (!rec.Empty()) evalRecord(&link, rec, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
    }
    std::memset(&next, 0, sizeof next);
    if (!r || Step(3, &link, &next) || SamePosition(&next, b)) break;
    link = next;
  }
  const PATH_ParcelLabel* entered = forward ? a : b;
  const PATH_ParcelLabel* own = forward ? b : a;
  // The & evaluates both checks even when r is already 0, so the road-kind counter does not depend
  // on the turn result.
  r &= RoadKindCheck(entered, own, !forward) & RestrictedAreaCheck(entered, own);
  (cls <= 1 ? a : b)->regulationState = chainHead;
  return r;
}

// Gives the largest element count among the link's sequence entries in force, or 0. It reads the
// same layout as evalRecord but counts entries of both search directions.
uint32_t PATH_ParcelSearchEngine::RegulationDepth(const PATH_ParcelLabel* label) {
  KWI_BlockView rec = RegulationRecord(label);
  uint16_t header = 0;
  if (!rec.Word(0, &header)) return 0;
  const uint32_t n = header & 0xF, c = (header >> 4) & 0x3F, m = header >> 10;
  uint64_t at = 2ull + m + 2ull * c;
  uint32_t depth = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t b0 = ByteAt(rec, at), b1 = ByteAt(rec, at + 1);
    const uint32_t e = (b1 >> 4) & 7;
    at += 2 + (e + 1) / 2;
    const uint32_t code = b0 & 0x7F;
    bool counts = code == 123 || code == 127;
    if (!counts && Classify(code, true) == kTimed && ConditionInForce(label, code)) {
      ++counters[PATH_RC_TIME];
      counts = true;
    }
    if (counts) depth = std::max(depth, e);
  }
  return depth;
}

// The slot's value is the arena offset of a table searched by link id, and 0 means no table. A
// link whose parcel or id cannot be found counts as not excluded.
int PATH_ParcelSearchEngine::IsExcludedLink(const PATH_ParcelLabel* label) {
  PATH_NetParcelCache* cache = Cache();
  const int slot = cache && label ? cache->FindSlot(label->linkRecord) : -1;
  if (slot < 0) return 0;
  const uint32_t table = cache->Table()->entries[slot].value;
  const PATH_ParcelArena& arena = controller->Context().arena;
  if (!table || table >= arena.size) return 0;
  const int64_t id = cache->GetLinkRecord(PlaceOf(label));
  if (id < 0) return 0;
  return KWI_SearchTable(static_cast<uint32_t>(id), 0, KWI_BlockView(arena.base + table, arena.size - table)) ? 1 : 0;
}

// From each other link on the ring it tries a step in modes 1 and 2; one excluded link reached
// that way is enough. A failed ring step ends the search with 0.
int PATH_ParcelSearchEngine::HasExcludedNeighbour(const PATH_ParcelLabel* label) {
  PATH_ParcelLabel at, k, along;
  std::memcpy(&at, label, sizeof at);
  for (int steps = 0; steps < kRingLinks; ++steps) {
    std::memset(&k, 0, sizeof k);
    if (Step(3, &at, &k) || SamePosition(&k, label)) return 0;
    for (int mode = 1; mode <= 2; ++mode) {
      std::memset(&along, 0, sizeof along);
      if (Step(mode, &k, &along) == 0 && IsExcludedLink(&along)) return 1;
    }
    at = k;
  }
  return 0;
}

bool PATH_ParcelSearchEngine::IsRefusedPosition(const PATH_ParcelLabel* label) {
  PATH_NetParcelCache* cache = Cache();
  if (!cache || !label) return true;
  const uint32_t point = PATH_PosPoint(PATH_LabelLinkWord(*label));
  const uint32_t n = PointCount(label);
  if (point != 0 && point + 1 != n) return false;
  const PATH_ParcelLabel* goal = header_ && header_->goalCount ? Label(header_->goalTemplates) : nullptr;
  // The goal's link is exempt from the tests below, so the search can still end on it.
  if (goal && SameLink(goal, label)) return false;
  PATH_NetParcelCache::Element element;
  uint32_t word;
  if (!cache->ReadElement(label->linkRecord, PATH_LabelLinkWord(*label), &element) || !element.view.Dword(0, &word))
    return true;
  return (word >> 30) == 3 || ((word >> 9) & 0xFFF) == 0xFFF;
}

// Fills the shared scratch with one entry per link and direction that can be followed from the
// node. The scratch is reset first, so earlier results must be used before the next call. A broken
// ring or a parcel that cannot be loaded still returns 0, with what was gathered so far.
int PATH_ParcelSearchEngine::GatherConnections(int, PATH_ParcelLabel* evaluatorLabel, PATH_ParcelLabel* label) {
  PATH_ConnectionScratch& s = PATH_ParcelSharedStorage().scratch;
  s = PATH_ConnectionScratch();
  PATH_NetParcelCache* cache = Cache();
  if (!cache || !label) return 0xF008;
  const bool reverse = Reverse();
  // The kind of a node's link record and the road class of its grade word.
  auto describe = [&](const PATH_ParcelLabel* l, PATH_TurnDesc* d) {
    uint16_t link[KWI_LINK_PART_B_WORDS] = {}, node[KWI_NODE_WORDS];
    std::fill(std::begin(node), std::end(node), 0xFFFF);
    if (!cache->GetNodeRecord(PlaceOf(l), link, node, 0)) return false;
    const uint16_t w = node[2];
    uint16_t roadClass = 1;
    // In a reverse search with both 0x6000 bits set the low three bits apply: 0x60C2 gives 2 there
    // and 3 forward. Values from 4 up become 1.
    if (w != 0xFFFF) roadClass = ((w & 0x6000) == 0x6000 && reverse) ? (w & 7) : ((w >> 6) & 7);
    if (roadClass >= 4) roadClass = 1;
    d->linkType = static_cast<uint16_t>(link[0] >> 12);
    // The node kind goes into the roadClass field, while the local roadClass goes into grade.
    d->roadClass = GetNodeKind(l);
    d->grade = roadClass;
    return true;
  };
  if (!describe(label, &s.lead)) return 0xF008;
  s.lead.angle = 0;
  PATH_ParcelLabel at, k, along;
  std::memcpy(&at, label, sizeof at);
  PATH_ParcelLabel firstGathered;
  bool gathered = false;
  for (int steps = 0; steps < kRingLinks; ++steps) {
    std::memset(&k, 0, sizeof k);
    int rc = Step(3, &at, &k);
    if (rc == 2) {
      // The parcel the step at this place leads into: the ring's place names the crossing.
      if (!(MayLoadParcel() || (label->flags & PATH_LF_SEED)) || LoadParcelAt(&at)) return 0;
      std::memset(&k, 0, sizeof k);
      rc = Step(3, &at, &k);
    }
    // Ends a ring that comes back to the first gathered link without passing label, whose links
    // would otherwise be entered twice.
    if (rc || (gathered && steps > 0 && SamePosition(&k, &firstGathered))) return 0;
    if (SamePosition(&k, label)) return 0;
    for (uint32_t d = 1; d <= 2 && s.count < PATH_CONNECTIONS; ++d) {
      k.side = d == 1 ? PATH_SIDE_AGAINST : 0;
      std::memset(&along, 0, sizeof along);
      if (Step(d == 1 ? 2 : 1, &k, &along) || SamePosition(&along, evaluatorLabel)) continue;
      PATH_TurnDesc& e = s.entries[s.count];
      if (!describe(&k, &e)) continue;
      int32_t bearing = PATH_ParcelShapeAngle(this, evaluatorLabel, &k);
      // A reverse search mirrors the bearing, 90 becoming 270; 9999 is a marker, not an angle, and
      // must stay as it is.
      if (reverse && bearing != 9999) bearing = 360 - bearing;
      e.angle = static_cast<int16_t>(bearing);
      s.labels[s.count] = k;
      if (!gathered) {
        firstGathered = k;
        gathered = true;
      }
      ++s.count;
    }
    at = k;
  }
  return 0;
}
