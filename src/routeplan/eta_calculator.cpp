/*
 * Walks a stored route link by link, adding up metres, standard seconds and learned seconds, and
 * packs the running totals into 16-byte event records. Walk is the shared core: Calculate runs it
 * without a clock, CalcLinkTimes with one that advances by the learned time. Walk first turns both
 * positions into metres left to their link's end through ResolveEnd, then has LinkTime give the
 * standard time of a link and LearnedTime or TimedLearned the learned one. When no learned time is
 * accepted, the standard time stands in for it. A road network, if set, must outlive the
 * calculator's use of it, since only its pointer is kept.
 */
#include "routeplan/eta_calculator.h"

#include <initializer_list>

#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// Backs the base getters, which return references and so need an object that outlives the call.
// The base tables report a count of 0.
const ETA_TableEntry kNoEntry{};

// Single precision with +0.5 rounding to unsigned, as the stored times were always computed.
uint32_t RoundF(float v) { return v <= 0.0f ? 0u : static_cast<uint32_t>(v + 0.5f); }

// The range is inclusive: first 100 with span 3 covers the ids 100 to 103.
struct LinkRange {
  uint32_t first = 0;
  uint16_t span = 0;
  bool reverse = false;  // flag A: travelled from first + span down to first
};

// Bytes 4 and 5 of the reference hold the span, low byte first. On failure out is left alone, so
// callers must test the result before using it.
bool RangeOf(PDM_RouteReader* reader, uint16_t link, LinkRange* out) {
  uint8_t ref[6];
  if (!reader->GetLinkId(link, ref)) return false;
  out->first = PATH_LinkRefFirst(ref);
  out->span = PATH_Le16(ref + 4);
  out->reverse = reader->IsLinkFlagSet(link) != 0;
  return true;
}

// The sum is taken in 64 bits because first + span can pass 32 bits, and a wrapped end would
// reject ids that belong to the range.
bool InRange(const LinkRange& r, uint32_t id) {
  return id >= r.first && static_cast<uint64_t>(id) <= static_cast<uint64_t>(r.first) + r.span;
}

}  // namespace

// Writes the eight fields as little-endian words, 16 bytes in all. The order here is the record
// format and must stay the same as in ETA_GetEvent.
void ETA_PutEvent(uint8_t* out, const ETA_Event& e) {
  const uint16_t words[8] = {e.event,    e.linkIndex,     e.distance,    e.learned,
                             e.standard, e.facilityIndex, e.facilityKey, e.facilityAttribute};
  for (int i = 0; i < 8; ++i) PATH_PutLe16(out + 2 * i, words[i]);
}

ETA_Event ETA_GetEvent(const uint8_t* in) {
  ETA_Event e;
  e.event = PATH_Le16(in);
  e.linkIndex = PATH_Le16(in + 2);
  e.distance = PATH_Le16(in + 4);
  e.learned = PATH_Le16(in + 6);
  e.standard = PATH_Le16(in + 8);
  e.facilityIndex = PATH_Le16(in + 10);
  e.facilityKey = PATH_Le16(in + 12);
  e.facilityAttribute = PATH_Le16(in + 14);
  return e;
}

// 10000 is above 0x1FFF, so it is shifted once to 2500 with e = 1 and stored as 0x2000 + 2500 =
// 10692. The bits shifted out are lost: 10001 gives the same code.
uint16_t ETA_EncodeValue(uint32_t value) {
  if (value == 0xFFFFFFFFu) return 0xFFFF;
  uint32_t e = 0;
  while (value > 0x1FFF) {
    value >>= 2;
    ++e;
  }
  return static_cast<uint16_t>((value & 0x1FFF) | (e << 13));
}

// The marker must be tested before the shift, or it would decode as an ordinary number. 10692
// gives 2500 << 2 = 10000.
uint32_t ETA_DecodeValue(uint16_t code) {
  if (code == 0xFFFF) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(code & 0x1FFF) << (2 * (code >> 13));
}

const ETA_TableEntry& ETA_Calculator::GetLearnedEntry(uint32_t) const { return kNoEntry; }
const ETA_TableEntry& ETA_Calculator::GetLinkTimeEntry(uint32_t) const { return kNoEntry; }

// Splits the used metres at ETA_NEAR_RANGE from the evaluation start and times each part at its
// own speed. The speeds become metres per hour, so seconds are metres * 3600 / speed.
uint32_t ETA_Calculator::LinkTime(const int16_t speeds[6], bool flagB, uint16_t kind, uint32_t length,
                                  uint32_t reported, uint32_t distance, uint32_t used) {
  float reference, farSpeed, nearSpeed;
  // Kinds 0 and 1 take the main-road speeds whatever flagB says.
  if (kind <= 1) {
    reference = 80000.0f;
    farSpeed = speeds[kEtaFarMain] * 1000.0f;
    nearSpeed = speeds[kEtaNearMain] * 1000.0f;
  } else {
    reference = flagB ? 80000.0f : 30000.0f;
    farSpeed = (flagB ? speeds[kEtaFarB] : speeds[kEtaFarOther]) * 1000.0f;
    nearSpeed = (flagB ? speeds[kEtaNearB] : speeds[kEtaNearOther]) * 1000.0f;
  }
  // Guards the divisions below for direct callers; Walk has already refused a table with a zero in
  // it.
  if (farSpeed == 0.0f || nearSpeed == 0.0f) return 0;
  uint32_t nearPart;
  // With distance 4800 and used 500 the limit falls inside the link: 200 metres are near and 300
  // far. The sum is 64-bit because Walk may pass a distance clamped to 0xFFFFFFFF.
  if (static_cast<uint64_t>(distance) + used <= ETA_NEAR_RANGE) {
    nearPart = used;
  } else {
    nearPart = distance <= ETA_NEAR_RANGE ? ETA_NEAR_RANGE - distance : 0;
  }
  // Cannot wrap: the else branch is reached only when distance + used exceeds the limit, so the
  // near part is smaller than used.
  uint32_t farPart = used - nearPart;
  const float nearF = static_cast<float>(nearPart), farF = static_cast<float>(farPart);
  if (reported > 0 && reported < 0xFFFF && length != 0 && used != 0) {
    // Scales the reported time to the part travelled: 60 for a 300-metre link becomes 30 for 150
    // metres.
    uint32_t rt = RoundF(static_cast<float>(reported) * static_cast<float>(used) / static_cast<float>(length));
    uint32_t perMetre = rt / used;
    if ((length >= 30 || perMetre < 40) && perMetre > 1) {
      const float rtF = static_cast<float>(rt), usedF = static_cast<float>(used);
      return RoundF(farF * reference * rtF / (farSpeed * usedF)) +
             RoundF(nearF * farSpeed * rtF / (nearSpeed * usedF));
    }
  }
  // For 300 far metres at 60 km/h and 200 near metres at 30 km/h this is 18 + 24 = 42 seconds.
  // Each part is rounded on its own.
  return RoundF(farF * 3600.0f / farSpeed) + RoundF(nearF * 3600.0f / nearSpeed);
}

// Adds up the table entries that lie on the link, fills the gaps at the standard rate and checks
// the outcome for a believable speed. seconds holds the standard time from the start and is
// replaced only on success, so a return of -1 still leaves a usable value.
int32_t ETA_Calculator::LearnedTime(uint32_t* seconds, uint32_t first, uint16_t span, bool reverse,
                                    uint32_t standard, uint32_t, uint32_t used) {
  *seconds = standard;
  // A used length of 0 has to leave here, since it is a divisor further down.
  if (used == 0 || !IsLearnedLoaded()) return -1;
  // Entries are sorted by id; every entry inside the link's range and direction counts.
  uint32_t n = LearnedCount();
  uint32_t lo = 0, hi = n;
  // Ends with lo at the first entry whose id is not below first, or at n when there is none.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (GetLearnedEntry(mid).id < first) lo = mid + 1;
    else hi = mid;
  }
  uint64_t covered = 0, learned = 0;
  bool found = false;
  for (uint32_t i = lo; i < n; ++i) {
    const ETA_TableEntry& e = GetLearnedEntry(i);
    // The ids are ascending, so nothing after this entry can belong to the link.
    if (static_cast<uint64_t>(e.id) > static_cast<uint64_t>(first) + span) break;
    if ((e.direction != 0) != reverse) continue;
    found = true;
    covered += e.length;
    // A percentage applies to the entry's share of the standard time: with standard 100, used 1000
    // and an entry of 400 metres at 150, the share is 40 and 60 seconds are added.
    if (e.time & 0x80000000u) {
      float share = used == 0 ? 0.0f : static_cast<float>(standard) * static_cast<float>(e.length) / used;
      learned += RoundF(share * static_cast<float>(e.time & 0x7FFFFFFFu) / 100.0f);
    } else {
      learned += e.time;
    }
  }
  if (!found) return -1;
  uint64_t l;
  // Entries covering 400 of 1000 metres with 60 seconds leave 600 metres at the standard rate;
  // with standard 100 that is 60 + 60 = 120. Entries covering more than the used length are scaled
  // down instead: 60 seconds over 1500 metres become 40 for 1000.
  if (covered <= used) {
    l = RoundF(static_cast<float>(used - covered) * static_cast<float>(standard) / static_cast<float>(used)) + learned;
  } else {
    l = RoundF(static_cast<float>(learned) * static_cast<float>(used) / static_cast<float>(covered));
  }
  // Zero would divide by zero in the next step, and the upper limit keeps the result within 32
  // bits and apart from 0xFFFFFFFF.
  if (l == 0 || l > 0xFFFFFFFEu) return -1;
  // In metres per hour, so 2 to 150 km/h is accepted: 1000 metres in 120 seconds is 30000 and
  // passes, in 2000 seconds it is 1800 and is refused.
  uint64_t speed = static_cast<uint64_t>(used) * 3600 / l;
  if (speed < 2000 || speed > 150000) return -1;
  *seconds = static_cast<uint32_t>(l);
  return 0;
}

int32_t ETA_Calculator::TimedLearned(uint32_t* seconds, uint32_t, uint32_t standard, uint32_t classWord,
                                     uint32_t used, PDM_RouteReader* reader, uint16_t link) {
  LinkRange r;
  if (!RangeOf(reader, link, &r)) {
    *seconds = standard;
    return -1;
  }
  return LearnedTime(seconds, r.first, r.span, r.reverse, standard, classWord, used);
}

// Steps before it asks, so from is left out and to is included: 10 to 13 adds the lengths of 11,
// 12 and 13. to must lie in the direction given by down, which ResolveEnd ensures by checking the
// id against the link's range first. When from equals to the sum is 0 and no network is needed.
uint32_t ETA_Calculator::SumSubLinkLengths(uint16_t level, uint32_t from, uint32_t to, bool down) {
  // A link of span s has s + 1 sub-links: the walk is bounded by the range, never by the data.
  uint64_t sum = 0;
  if (network_ != nullptr) network_->Direction(down);
  for (uint32_t id = from; id != to;) {
    id = down ? id - 1 : id + 1;
    if (network_ == nullptr) return ETA_UNKNOWN;
    uint32_t m = network_->SubLinkLength(level, id);
    if (m == ETA_UNKNOWN) return ETA_UNKNOWN;
    sum += m;
  }
  // A sum that reached the marker value would be mistaken for a length, or wrap when narrowed.
  return sum >= ETA_UNKNOWN ? ETA_UNKNOWN : static_cast<uint32_t>(sum);
}

// In mode 1 the caller's length is already the answer. Otherwise usedLength covers the position's
// own sub-link, and the sub-links after it up to the end in travel direction are added.
uint32_t ETA_Calculator::ResolveEnd(PDM_RouteReader* reader, const ETA_PositionRef& desc) {
  uint16_t link = static_cast<uint16_t>(desc.linkIndex);
  LinkRange r;
  if (!RangeOf(reader, link, &r) || !InRange(r, desc.id)) return ETA_UNKNOWN;
  if (desc.mode == 1) return desc.usedLength;
  uint32_t endId = r.reverse ? r.first : r.first + r.span;
  // The network has to learn the parcel before the first length is asked for; with no sub-links
  // left to ask about, the lookup is skipped.
  if (network_ != nullptr && endId != desc.id) {
    uint16_t level = 0;
    uint8_t code[8] = {};
    uint32_t position = 0;
    if (reader->GetLinkParcelPos(link, &level, code, &position)) network_->Near(reader->GetLinkAttr(link), code, position);
  }
  uint32_t rest = SumSubLinkLengths(reader->GetLinkAttr(link), desc.id, endId, r.reverse);
  if (rest == ETA_UNKNOWN) return ETA_UNKNOWN;
  uint64_t total = static_cast<uint64_t>(desc.usedLength) + rest;
  if (reader->IsSectionBoundary(link)) {
    // The section's last link reaches only as far as the route point that ends it.
    PDM_RoutePointInfo point;
    if (reader->GetRoutePoint(static_cast<uint16_t>(reader->GetLinkSection(link) + 1), &point) == 0) {
      total += point.lengthA;
    }
  }
  return total >= ETA_UNKNOWN ? ETA_UNKNOWN : static_cast<uint32_t>(total);
}

// The null clock makes Walk call LearnedTime directly, so overrides of TimedLearned play no part
// here.
int32_t ETA_Calculator::Calculate(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records,
                                  PDM_RouteReader* reader, const int16_t speeds[6], const ETA_PositionRef* start,
                                  const ETA_PositionRef* end) {
  return Walk(count, mask, size, records, reader, speeds, start, end, nullptr);
}

// Places both positions, then makes one pass over the links from start to end. count is written
// before any check and must not be null; after an early error it reads 0.
int32_t ETA_Calculator::Walk(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records,
                             PDM_RouteReader* reader, const int16_t speeds[6], const ETA_PositionRef* startIn,
                             const ETA_PositionRef* endIn, uint32_t* clock) {
  *count = 0;
  if (records == nullptr || reader == nullptr || speeds == nullptr || startIn == nullptr || endIn == nullptr) {
    return ETA_ERR_INPUT;
  }
  for (int i = 0; i < 6; ++i)
    if (speeds[i] == 0) return ETA_ERR_INPUT;
  const uint16_t links = reader->GetLinkCount();
  // Also keeps last from wrapping to 0xFFFF.
  if (links == 0) return ETA_ERR_INPUT;
  const uint16_t last = static_cast<uint16_t>(links - 1);

  ETA_PositionRef start = *startIn, end = *endIn;
  LinkRange r;
  // A defaulted start means the whole of link 0. On a reversed link travel enters at the highest
  // id, hence first + span.
  if (start.id == ETA_DEFAULT_ID) {
    if (!RangeOf(reader, 0, &r)) return ETA_ERR_INPUT;
    start.linkIndex = 0;
    start.mode = 1;
    start.usedLength = reader->GetLinkLength(0);
    start.id = r.reverse ? r.first + r.span : r.first;
  }
  if (end.id == ETA_DEFAULT_ID) {
    if (!RangeOf(reader, last, &r)) return ETA_ERR_INPUT;
    end.linkIndex = last;
    end.mode = 1;
    end.usedLength = 0;
    end.id = r.reverse ? r.first : r.first + r.span;
  }
  // Has to come before ResolveEnd, which cuts linkIndex to 16 bits and would otherwise look at a
  // different link.
  if (start.linkIndex >= links || end.linkIndex >= links || end.linkIndex < start.linkIndex) return ETA_ERR_INPUT;
  // Both positions are placed before anything is written: a failure leaves the buffer as it was.
  const uint32_t startRest = ResolveEnd(reader, start);
  const uint32_t endRest = ResolveEnd(reader, end);
  if (startRest == ETA_UNKNOWN || endRest == ETA_UNKNOWN) return ETA_ERR_INPUT;
  if (size < ETA_RECORD_SIZE) return ETA_ERR_BUFFER;
  const uint32_t capacity = size / ETA_RECORD_SIZE;
  // The end event is requested whatever the caller's mask says.
  mask |= ETA_EVENT_END;
  // From here on, both ways out call End.
  Begin();

  const uint16_t startLink = static_cast<uint16_t>(start.linkIndex);
  const uint16_t endLink = static_cast<uint16_t>(end.linkIndex);
  uint64_t learnedSum = 0, standardSum = 0, distance = 0;
  uint32_t written = 0, limited = 0;  // limited: records of kinds 256 and 64
  // k cannot wrap past endLink: the link count fits 16 bits, so the last index is at most 0xFFFE.
  for (uint16_t k = startLink; k <= endLink; ++k) {
    // Links before the start contribute nothing, so the walk begins at the start link.
    uint32_t events = 0;
    if (k == last) {
      events = ETA_EVENT_END;
    } else if (reader->IsSectionBoundary(k)) {
      uint32_t s = reader->GetLinkSection(k);
      // Section 0 gives 2 and section 4 gives 32. The test on s keeps the shift within the width
      // of the type.
      events = s < 31 ? 2u << s : 0;
    }
    const uint16_t groupSize = reader->GetLinkAttr2(k);
    for (uint16_t j = 0; j < groupSize; ++j) {
      uint16_t attribute = 0;
      if (!reader->GetLinkRoadInfo(k, j, nullptr, &attribute, nullptr, nullptr)) continue;
      if (attribute & 0x20) events |= ETA_EVENT_FACILITY;
      if (attribute & 0x40) events |= ETA_EVENT_EXIT_MARK;
    }
    const bool flagB = reader->GetLinkDirFlag(k) != 0;
    // Marks the last flag-B link before one without the flag; the k != last test keeps k + 1
    // inside the route.
    if (k != last && flagB && reader->GetLinkDirFlag(static_cast<uint16_t>(k + 1)) == 0) events |= ETA_EVENT_LEAVE_B;
    if (k == endLink) events |= ETA_EVENT_END;

    const uint32_t length = reader->GetLinkLength(k);
    uint32_t used = k == startLink ? startRest : length;
    // Metres beyond the end position come off. With start and end on one link and rests of 300 and
    // 100, 200 are used; a start behind the end gives 0 rather than a wrapped number.
    if (k == endLink) {
      if ((events & mask) != ETA_EVENT_END) {
        if (used <= endRest) {
          used = 0;
        } else {
          used -= endRest;
          events = ETA_EVENT_END;
        }
      } else {
        used = used > endRest ? used - endRest : 0;
      }
    }

    const uint16_t kind = reader->GetLinkKind(k);
    const uint32_t reported = reader->GetLinkTime(k) & 0xFFFF;
    // Distance up to this link's beginning. start.offset moves the near limit only and does not
    // appear in the recorded distance.
    uint64_t travelled = distance + start.offset;
    uint32_t standard = LinkTime(speeds, flagB, kind, length, reported,
                                 travelled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(travelled), used);
    const uint32_t classWord = LinkClassBits(reader->GetLinkAttr(k), reader->IsLinkFlagSet(k) != 0, flagB, kind);
    uint32_t learned = standard;
    if (clock != nullptr) {
      if (TimedLearned(&learned, *clock, standard, classWord, used, reader, k) != 0) learned = standard;
    } else if (RangeOf(reader, k, &r)) {
      if (LearnedTime(&learned, r.first, r.span, r.reverse, standard, classWord, used) != 0) learned = standard;
    }
    // Added after the learned time is settled, so the delay does not disturb the speed check in
    // LearnedTime. Values above 60 are ignored.
    const uint32_t delay = reader->GetLinkDelay(k);
    if (delay <= 60) {
      standard += delay;
      learned += delay;
    }
    learnedSum += learned;
    standardSum += standard;
    distance += used;
    // The clock moves on by the learned time with its delay, so the next link is asked for at the
    // moment it is entered.
    if (clock != nullptr) *clock += learned;

    const uint32_t masked = events & mask;
    if (masked != 0 || k == endLink) {
      ETA_Event e;
      e.linkIndex = k;
      // The clamp stops one below 0xFFFFFFFF, which the encoder would turn into its 0xFFFF marker.
      // The totals include the current link.
      e.distance = ETA_EncodeValue(distance > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(distance));
      e.learned = ETA_EncodeValue(learnedSum > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(learnedSum));
      e.standard = ETA_EncodeValue(standardSum > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(standardSum));
      // Copies the shared totals and sets only what differs per event. When the buffer is full the
      // record is dropped without a sign, so callers that count must test the capacity themselves.
      auto put = [&](uint16_t event, uint16_t index, uint16_t key, uint16_t attribute) {
        if (written >= capacity) return;
        ETA_Event f = e;
        f.event = event;
        f.facilityIndex = index;
        f.facilityKey = key;
        f.facilityAttribute = attribute;
        ETA_PutEvent(records + ETA_RECORD_SIZE * written, f);
        ++written;
      };
      if (masked & ETA_EVENT_SECTIONS) put(static_cast<uint16_t>(masked & ETA_EVENT_SECTIONS), 0, 0, 0);
      // limited spans the whole walk and both kinds together: after two of these records, three
      // exit marks are still possible.
      if ((masked & ETA_EVENT_LEAVE_B) && limited < 5 && written < capacity) {
        put(ETA_EVENT_LEAVE_B, 0, 0, 0);
        ++limited;
      }
      // The order of the records of one link is fixed: section, leaving flag B, exit marks,
      // facilities, end.
      for (uint16_t bit : {ETA_EVENT_EXIT_MARK, ETA_EVENT_FACILITY}) {
        if (!(masked & bit)) continue;
        const uint16_t attrBit = bit == ETA_EVENT_EXIT_MARK ? 0x40 : 0x20;
        for (uint16_t j = 0; j < groupSize; ++j) {
          uint16_t key = 0, attribute = 0;
          if (!reader->GetLinkRoadInfo(k, j, &key, &attribute, nullptr, nullptr) || !(attribute & attrBit)) continue;
          if (bit == ETA_EVENT_EXIT_MARK) {
            if (limited >= 5 || written >= capacity) continue;
            ++limited;
          }
          put(bit, j, key, attribute);
        }
      }
      if (masked & ETA_EVENT_END) put(ETA_EVENT_END, 0, 0, 0);
    }
    *count = written;
    // A buffer that fills before the end link stops the walk; count then tells how many complete
    // records are there.
    if (k < endLink && written >= capacity) {
      End();
      return ETA_ERR_BUFFER;
    }
  }
  End();
  return written == 0 ? ETA_ERR_INPUT : 0;
}

// Ignores the clock and hands on the standard time. A subclass can override this for a time that
// depends on the clock, or StandardAsLearned for a plain conversion.
uint32_t ETA_CalculatorB::TimedLearnedTime(uint32_t, uint32_t standard, uint32_t, uint32_t, PDM_RouteReader*,
                                           uint16_t) {
  return StandardAsLearned(standard);
}

// Reports success each time, so Walk takes the value as it is, without the speed check of
// LearnedTime.
int32_t ETA_CalculatorB::TimedLearned(uint32_t* seconds, uint32_t clock, uint32_t standard, uint32_t classWord,
                                      uint32_t used, PDM_RouteReader* reader, uint16_t link) {
  *seconds = TimedLearnedTime(clock, standard, classWord, used, reader, link);
  return 0;
}

int32_t ETA_CalculatorB::CalcLinkTimes(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records,
                                       PDM_RouteReader* reader, const int16_t speeds[6],
                                       const ETA_PositionRef* start, const ETA_PositionRef* end,
                                       const DT_Fields* departure) {
  // With no departure, or with year 0, the clock starts at 0, but its pointer is still passed and
  // the timed path is taken.
  uint32_t clock = 0;
  if (departure != nullptr && departure->year != 0) {
    clock = calendar_.ToSeconds(departure);
    if (clock == DT_INVALID_SECONDS) {
      *count = 0;
      return ETA_ERR_INPUT;
    }
  }
  return Walk(count, mask, size, records, reader, speeds, start, end, &clock);
}

int32_t ETA_CalcLinkTimes(ETA_CalculatorB* calculator, uint32_t* count, uint32_t mask, uint32_t size,
                          uint8_t* records, PDM_RouteReader* reader, const int16_t speeds[6],
                          const ETA_PositionRef* start, const ETA_PositionRef* end, const DT_Fields* departure) {
  // Only the calculator is checked here; count must be valid even on this path.
  if (calculator == nullptr) {
    *count = 0;
    return ETA_ERR_INPUT;
  }
  return calculator->CalcLinkTimes(count, mask, size, records, reader, speeds, start, end, departure);
}
