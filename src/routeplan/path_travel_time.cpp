// The travel-time context: evaluations of stored records and assembled pieces through the
// calculator, and the conversions the route writer and the search engine use.
#include <cstdlib>
#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_record.h"

namespace {

// Marks both a time that is not known and a start length that is not given.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// An assembled section route: guide data, per-link words and link shapes, one after another.
constexpr uint32_t kPieceLinkWords = PDM_GUIDE_DATA_SIZE;
constexpr uint32_t kPieceLinkShapes = kPieceLinkWords + PDM_LINK_WORDS_SIZE;
constexpr uint32_t kPieceSize = kPieceLinkShapes + PDM_LINK_SHAPES_SIZE;
static_assert(kPieceSize == 44160, "the section route buffer is 44,160 bytes");
constexpr uint32_t kPieceRecordBuffer = 51200;
static_assert(kPieceRecordBuffer >= PDM_ROUTE_RECORD_SIZE, "the temporary record holds a whole record");

bool LinkFirst(PDM_RouteReader* reader, uint32_t link, uint32_t* first) {
  // The cursor stops on the last link when asked beyond it: the index is checked here.
  uint8_t ref[6];
  // Testing link before it is narrowed to 16 bits matters too: 65,536 would become link 0.
  if (link >= reader->GetLinkCount() || !reader->GetLinkId(static_cast<uint16_t>(link), ref)) return false;
  *first = PATH_LinkRefFirst(ref);
  return true;
}

}  // namespace

uint32_t PATH_TravelTimeContext::SecondsToMinutes(uint32_t seconds) {
  // A part-minute counts as a whole one, and so does a full one: (s + 60) / 60.
  if (seconds == kUnknown) return kUnknown;
  // 0 and 59 seconds give 1, and 60 gives 2. The sum is 64-bit, so a value just below kUnknown
  // does not wrap.
  return static_cast<uint32_t>((static_cast<uint64_t>(seconds) + 60) / 60);
}

uint32_t PATH_TravelTimeContext::DecodeValue(uint16_t code) { return ETA_DecodeValue(code); }

uint32_t PATH_TravelTimeContext::SectionMask(uint32_t pointCount) {
  // One low bit for each section between neighbouring points: 2 points give 1, 4 give 7 and 7 give
  // 63. Six sections are also the most results that Evaluate accepts.
  return pointCount >= 2 && pointCount <= 7 ? (1u << (pointCount - 1)) - 1 : 0;
}

uint8_t PATH_TravelTimeContext::SpeedClass(uint32_t kmh) {
  // The limits are inclusive and must stay ascending, as the first match wins: 22 gives class 7
  // and 23 gives 6. Above 65 the answer is 0.
  static const struct {
    uint32_t upTo;
    uint8_t speedClass;
  } kClasses[] = {{2, 14},  {4, 13},  {7, 12},  {10, 11}, {13, 10}, {16, 9}, {19, 8},
                  {22, 7},  {25, 6},  {28, 5},  {35, 4},  {45, 3},  {55, 2}, {65, 1}};
  for (const auto& c : kClasses)
    if (kmh <= c.upTo) return c.speedClass;
  return 0;
}

void PATH_TravelTimeContext::CalculatorSpeeds(const uint16_t context[6], int16_t out[6]) {
  // Each half of three is reversed: {10, 20, 30, 40, 50, 60} becomes {30, 20, 10, 60, 50, 40}.
  static const int kFrom[6] = {2, 1, 0, 5, 4, 3};
  for (int i = 0; i < 6; ++i) out[i] = static_cast<int16_t>(context[kFrom[i]]);
}

int PATH_TravelTimeContext::Evaluate(const uint8_t* guideData, PDM_RouteReader* reader, const EvalRange& desc) {
  // Cleared first, so that after a failure FirstRecordTimes and TakeSectionTimes do not take the
  // results of an earlier evaluation.
  resultCount_ = 0;
  ETA_PositionRef start;
  start.linkIndex = desc.startLink;
  start.mode = 1;
  start.offset = desc.offset;
  if (!LinkFirst(reader, desc.startLink, &start.id)) return 0;
  // A given length wins, even 0. Without one, link 0 takes its whole length and a later link takes
  // 0.
  if (desc.startLength != kUnknown) start.usedLength = desc.startLength;
  else start.usedLength = desc.startLink == 0 ? reader->GetLinkLength(0) : 0;

  ETA_PositionRef end;
  uint32_t mask;
  if (desc.endLink != kNoEndLink) {
    end.linkIndex = desc.endLink;
    end.mode = 1;
    end.offset = desc.offset;
    // The end link counts to its end unless a length is given: the whole-of-link-0 rule of the start
    // would make a one-link evaluation count nothing.
    end.usedLength = desc.startLength != kUnknown ? desc.startLength : 0;
    if (!LinkFirst(reader, desc.endLink, &end.id)) return 0;
    mask = ETA_EVENT_END;
  } else {
    // With no end link, end keeps its default values and the point count in the guide data decides
    // which sections are asked for.
    mask = SectionMask(PATH_Le16(guideData + PDM_GD_POINT_COUNT));
  }
  int16_t speeds[6];
  CalculatorSpeeds(speeds_, speeds);
  DT_Fields date{};
  if (desc.time != nullptr) BCDToFields(desc.time, &date);
  uint32_t count = 0;
  int32_t r = SectionTime(&count, mask, sizeof results_, results_, reader, speeds, &start, &end, &date);
  // More than 6 records count as a failure, and resultCount_ stays 0.
  if (r != 0 || count > 6) return 0;
  resultCount_ = count;
  return 1;
}

int PATH_TravelTimeContext::EvalRecord(const uint8_t* record, const EvalRange& desc) {
  // Cleared here as well, because the early returns below do not reach Evaluate.
  resultCount_ = 0;
  if (record == nullptr) return 0;
  PDM_RouteReader reader;
  if (!reader.CreateCursor(record)) return 0;
  return Evaluate(record + PDM_REC_GUIDE_DATA, &reader, desc);
}

int PATH_TravelTimeContext::EvalRecordTimes(const uint8_t* record, const uint8_t time[8], uint16_t startLink,
                                            uint16_t endLink, uint32_t* learned, uint32_t* standard) {
  EvalRange desc;
  desc.time = time;
  desc.startLink = startLink;
  desc.endLink = endLink;
  int ok = EvalRecord(record, desc);
  uint32_t times[2];
  // The times are written whatever ok says: a failed evaluation leaves resultCount_ at 0, which
  // makes both unknown.
  FirstRecordTimes(times);
  *learned = times[0];
  *standard = times[1];
  return ok;
}

void PATH_TravelTimeContext::EvalPieceTimes(const uint8_t* piece, const uint8_t time[8], uint32_t times[2],
                                            uint32_t offset) {
  times[0] = times[1] = kUnknown;
  resultCount_ = 0;
  if (piece == nullptr) return;
  // A piece has its three parts directly one after another, while the reader is given a record, so
  // they are copied to their record offsets in a temporary one. calloc leaves the rest of it zero.
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(1, kPieceRecordBuffer));
  if (buffer == nullptr) return;
  std::memcpy(buffer + PDM_REC_GUIDE_DATA, piece, PDM_GUIDE_DATA_SIZE);
  std::memcpy(buffer + PDM_REC_LINK_WORDS, piece + kPieceLinkWords, PDM_LINK_WORDS_SIZE);
  std::memcpy(buffer + PDM_REC_LINK_SHAPES, piece + kPieceLinkShapes, PDM_LINK_SHAPES_SIZE);
  PDM_RouteReader reader;
  // The count must be above 0 before 1 is taken from it for the last link. If either test fails,
  // both times stay unknown.
  if (reader.CreateCursor(buffer) && reader.GetLinkCount() > 0) {
    EvalRange desc;
    desc.time = time;
    desc.endLink = static_cast<uint32_t>(reader.GetLinkCount() - 1);
    desc.offset = offset;
    if (Evaluate(buffer + PDM_REC_GUIDE_DATA, &reader, desc)) FirstRecordTimes(times);
  }
  std::free(buffer);
}

void PATH_TravelTimeContext::FirstRecordTimes(uint32_t times[2]) const {
  if (resultCount_ == 0) {
    times[0] = times[1] = kUnknown;
    return;
  }
  ETA_Event e = ETA_GetEvent(results_);
  times[1] = DecodeValue(e.standard);
  times[0] = DecodeValue(e.learned);
  // The standard time stands in for a missing learned one, so times[0] is unknown only when both
  // are. TakeSectionTimes makes no such substitution.
  if (times[0] == kUnknown) times[0] = times[1];
}

uint32_t PATH_TravelTimeContext::TakeSectionTimes(uint32_t pair[2]) const {
  uint32_t learned = kUnknown, standard = kUnknown;
  if (resultCount_ != 0) {
    ETA_Event e = ETA_GetEvent(results_);
    learned = DecodeValue(e.learned);
    standard = DecodeValue(e.standard);
  }
  // An entry of the pair that is already unknown stays so; only a known one is overwritten. The
  // learned time is returned in either case.
  if (pair[0] != kUnknown) pair[0] = learned;
  if (pair[1] != kUnknown) pair[1] = standard;
  return learned;
}

uint32_t PATH_TravelTimeContext::TimeToEnd(PDM_RouteReader* reader, const uint8_t* time,
                                           const PATH_PointRecord& vehicle, uint16_t startLink) {
  resultCount_ = 0;
  if (reader == nullptr) return kUnknown;
  uint32_t id = PATH_LinkRefFirst(vehicle.linkRefs[0].linkId);
  uint16_t link = 0;
  // The vehicle's link is looked up by its reference, with startLink as the starting point;
  // without a match there is no time to give.
  if (!reader->FindLinkByRefFrom(startLink, id, &link)) return kUnknown;
  ETA_PositionRef start;
  start.usedLength = vehicle.valueD;
  start.linkIndex = link;
  start.id = id;
  start.mode = 0;
  ETA_PositionRef end;  // the route's end
  int16_t speeds[6];
  CalculatorSpeeds(speeds_, speeds);
  DT_Fields date{};
  if (time != nullptr) BCDToFields(time, &date);
  uint32_t count = 0;
  // Only the end event is asked for. An empty answer is refused because the first record is read
  // next.
  if (SectionTime(&count, ETA_EVENT_END, sizeof results_, results_, reader, speeds, &start, &end, &date) != 0 ||
      count == 0 || count > 6) {
    return kUnknown;
  }
  resultCount_ = count;
  return SecondsToMinutes(DecodeValue(ETA_GetEvent(results_).learned));
}

// The date is not passed on, as Calculate takes none; the time given to an evaluation does not
// affect the result here.
int32_t PATH_CtrlTravelTime::SectionTime(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records,
                                         PDM_RouteReader* reader, const int16_t speeds[6],
                                         const ETA_PositionRef* start, const ETA_PositionRef* end,
                                         const DT_Fields*) {
  return calculator.Calculate(count, mask, size, records, reader, speeds, start, end);
}

void PATH_EvalSection(PATH_TravelTimeContext* context, PATH_SectionEval* s) {
  // 255 stays unless the hook below delivers a time that a class can be worked out from.
  s->speedClass = 255;
  if (context != nullptr && s->marker != 0 && s->defaultTime != 0 && (s->counter2 != 0 || s->counter1 == 0)) {
    // Bits 0 to 3 hold the kind, bit 4 flagA and bit 5 flagB, and counter1 + 1 starts at bit 17.
    // Kind 3 with flagB alone and counter1 at 0 gives 3 + 32 + 131,072 = 131,107.
    uint32_t classWord = (s->kind & 15u) | (static_cast<uint32_t>(s->counter1) + 1) << 17 | (s->flagB ? 32u : 0u) |
                         (s->flagA ? 16u : 0u);
    if (context->LinkTimeHook(classWord, s->length, s->defaultTime, s->word1, s->word2, &s->time) == 0 &&
        s->time != s->defaultTime && s->time > 10) {
      // The formula gives km/h from metres and seconds: 500 in 60 is 500 * 3600 / 60 / 1000 = 30,
      // class 4. The test for more than 10 also keeps 0 out of the division, and the product is
      // 64-bit so that it cannot wrap.
      s->speedClass = PATH_TravelTimeContext::SpeedClass(
          static_cast<uint32_t>(static_cast<uint64_t>(s->length) * 3600 / s->time / 1000));
    }
    // The default time below is not applied on this path: time stays as the hook left it, with or
    // without a class.
    return;
  }
  // Capped at the 16-bit maximum: 70,000 becomes 65,535.
  s->time = s->defaultTime > 0xFFFF ? 0xFFFF : s->defaultTime;
}

int PATH_ReadRecordByRef(const ETA_Calculator* calculator, uint32_t first, uint16_t span, bool reverse) {
  if (calculator == nullptr || !calculator->IsLinkTimeLoaded()) return 0;
  // A linear search in which id, span and direction must all match; a direction other than 0
  // counts as reverse. Only the presence of an entry is answered, not its content.
  for (uint32_t i = 0; i < calculator->LinkTimeCount(); ++i) {
    const ETA_TableEntry& e = calculator->GetLinkTimeEntry(i);
    if (e.id == first && e.span == span && (e.direction != 0) == reverse) return 1;
  }
  return 0;
}
