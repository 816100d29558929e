/*
 * Gives the item makers bounded access to the map's extension record and tells them whether an
 * entry's links lie on the stored route. MatchRecord tests the record's keys, and DecodeEntry
 * yields the section offsets the makers follow. For a list entry, NextLinkFollows compares layer
 * and direction and then hands the references to CheckConnection, which crosses parcels through
 * g_walk, finds the link number with GUD_FindListedLink and compares it with the one from
 * NextRouteLinkIndex. Names go through ReadName and the Shift-JIS conversion. g_walk is shared by
 * the whole program, so replacing it affects every later check.
 */
#include "guidance/gud_item_maker.h"

#include <cstring>

#include "guidance/gud_next_link.h"
#include "mapdata/kwi_records.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/rt_parcel_cross.h"
#include "wincompat/winnls.h"

namespace {

const WCHAR kSource[] = u"GUD_GP_ItemMaker";
constexpr uint32_t kLinkListRead = GUD_READ_WHOLE;
// The link number has 12 bits: at most 4,096 records are unpacked to reach it.
constexpr uint32_t kMaxLinkRecords = 4096;

GUD_RouteLinkWalk g_walk = &GUD_CrossIntoNeighbourParcel;

bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

void GUD_SetRouteLinkWalk(GUD_RouteLinkWalk walk) { g_walk = walk; }
GUD_RouteLinkWalk GUD_GetRouteLinkWalk() { return g_walk; }

int GUD_CrossIntoNeighbourParcel(uint32_t linkValue, int16_t roadClass, GUD_RouteLinkContext* context) {
  (void)roadClass;
  RT_LinkRef ref;
  ref.ref = linkValue;
  ref.target.parcel = context->parcel;
  ref.target.point = context->position;
  ref.target.selector = context->linkWord;
  RT_ConnectTarget across;
  // The context is written only after the crossing succeeds, so on 0 the caller still has its old
  // parcel and position.
  if (rtCrossParcelBoundary(ref, &across) != 1) return 0;
  context->parcel = across.parcel;
  context->position = across.point;
  context->linkWord = across.selector;
  return 1;
}

uint32_t GUD_LinkArrivalPoint(const GUD_LinkRecord& r) {
  return r.item.head.direction == 0 ? rtItemEndPoint(r.item) : rtItemStartPoint(r.item);
}

// Answering 0 lets a caller decode a whole run of fields and test for a bad read once at the end;
// the values must not be relied on before that test.
uint16_t GUD_RecordWords::W(uint64_t i) {
  uint16_t v = 0;
  if (!view_.Word(i, &v)) {
    Fail(i);
    return 0;
  }
  return v;
}

uint32_t GUD_RecordWords::D(uint64_t i) {
  uint32_t hi = W(i);
  return (hi << 16) | W(i + 1);
}

bool GUD_RecordWords::Has(uint64_t i, uint64_t n) const {
  uint64_t words = view_.Size() / 2;
  // Written as a subtraction so that a huge n cannot wrap i + n past the test.
  return i <= words && n <= words - i;
}

void GUD_RecordWords::Fail(uint64_t i) {
  if (!bad_) badAt_ = i;
  bad_ = true;
}

bool GUD_RecordWords::ReportIfBad(const WCHAR* source) {
  if (!bad_) return false;
  if (!reported_) LOG_ReportError(source, __LINE__, GUD_ERR_RECORD_OUTSIDE, static_cast<uint32_t>(badAt_));
  reported_ = true;
  return true;
}

uint32_t GUD_ConvertShiftJis(const uint8_t* bytes, uint32_t n, char16_t* out, uint32_t capacity) {
  if (capacity == 0) return 0;
  std::memset(out, 0, capacity * sizeof(char16_t));
  // The text ends at its first NUL; a lead byte the cut left without its trail byte is dropped.
  uint32_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  uint32_t i = 0, kept = 0;
  while (i < len) {
    uint32_t step = IsLeadByte(bytes[i]) ? 2 : 1;
    // A lead byte at the very end needs one byte more than there is: for the bytes 0x41 0x82, kept
    // stays at 1.
    if (i + step > len) break;
    i += step;
    kept = i;
  }
  len = kept;
  if (len == 0) return 0;
  // A wide buffer large enough for every byte; the result is cut to the field.
  WCHAR wide[GUD_SHIFT_JIS_MAX_BYTES];
  if (len > GUD_SHIFT_JIS_MAX_BYTES) len = GUD_SHIFT_JIS_MAX_BYTES;
  int got = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, reinterpret_cast<const char*>(bytes), static_cast<int>(len),
                                wide, static_cast<int>(GUD_SHIFT_JIS_MAX_BYTES));
  if (got <= 0) return 0;
  uint32_t chars = static_cast<uint32_t>(got) < capacity - 1 ? static_cast<uint32_t>(got) : capacity - 1;
  std::memcpy(out, wide, chars * sizeof(char16_t));
  return chars;
}

uint32_t GUD_ConvertSwappedText(GUD_RecordWords& words, uint64_t at, uint32_t maxBytes, char16_t* out,
                                uint32_t capacity) {
  if (capacity == 0) return 0;
  std::memset(out, 0, capacity * sizeof(char16_t));
  uint8_t bytes[64];
  if (maxBytes > sizeof bytes) maxBytes = sizeof bytes;
  uint32_t n = 0;
  for (uint32_t k = 0; n < maxBytes; ++k) {
    uint16_t w = words.W(at + k);
    if (words.Bad()) return 0;
    bytes[n++] = static_cast<uint8_t>(w >> 8);
    // An odd limit takes only the high byte of the last word: 35 bytes come from 18 words.
    if (n < maxBytes) bytes[n++] = static_cast<uint8_t>(w & 0xFF);
  }
  return GUD_ConvertShiftJis(bytes, n, out, capacity);
}

int32_t GUD_GP_ItemMaker::MatchRecord(const KWI_BlockView& record, uint32_t firstKey, uint32_t secondKey) {
  if (record.Empty()) return -1;
  GUD_RecordWords w(record);
  uint32_t first = w.D(GUD_EXT_FIRST_KEY);
  uint32_t second = w.D(GUD_EXT_SECOND_KEY);
  // This test comes before the comparison because words outside the record read as 0 and could
  // match a key of 0.
  if (w.ReportIfBad(kSource)) return -1;
  return first == firstKey && second == secondKey ? 0 : -1;
}

void GUD_GP_ItemMaker::DecodeEntry(const KWI_BlockView& record, uint16_t entryOffset, GUD_GP_LinkExtEntry* out) {
  static const uint16_t kOrder[8] = {0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10};
  uint16_t* pairs[8][2] = {{&out->roadNameOffset, &out->roadNameCount},
                           {&out->section0x400Offset, &out->section0x400Count},
                           {&out->facilityOffset, &out->facilityCount},
                           {&out->illustOffset, &out->illustCount},
                           {&out->laneOffset, &out->laneCount},
                           {&out->pointOffsetOffset, &out->pointOffsetCount},
                           {&out->landmarkOffset, &out->landmarkCount},
                           {&out->section0x10Offset, &out->section0x10Count}};
  auto clear = [&] {
    out->w0 = out->flags = out->w2 = out->w3 = 0;
    for (auto& p : pairs) {
      *p[0] = GUD_NO_SECTION;
      *p[1] = 0;
    }
    out->signListOffset = GUD_NO_SECTION;
  };
  clear();
  GUD_RecordWords w(record);
  uint64_t at = entryOffset;
  out->w0 = w.W(at);
  out->flags = w.W(at + 1);
  out->w2 = w.W(at + 2);
  out->w3 = w.W(at + 3);
  at += 4;
  // Only sections whose flag is set take up words, so a pair's place depends on the flags before
  // it. With flags 0x2A00 the road names stand at words 4-5 of the entry, the facilities at 6-7
  // and the sign list offset at 8.
  for (int i = 0; i < 8; ++i) {
    if ((out->flags & kOrder[i]) == 0) continue;
    *pairs[i][0] = w.W(at);
    *pairs[i][1] = w.W(at + 1);
    at += 2;
  }
  if ((out->flags & 0x2000) != 0) out->signListOffset = w.W(at);
  if (w.ReportIfBad(kSource)) clear();
}

// Bit 0 of the code admits direction 0 and bit 1 admits direction 1; code 3 admits both, code 0
// neither.
int32_t GUD_GP_ItemMaker::IsForDirection(uint32_t linkDirection, uint32_t code) {
  code &= 3;
  if (linkDirection == 0) return code == 1 || code == 3 ? 1 : 0;
  if (linkDirection == 1) return code == 2 || code == 3 ? 1 : 0;
  return 0;
}

// A run holds the numbers from first to first + length, both included, and is walked downwards
// when its flag is set. With first 100 and length 3, going up, 103 follows 102, and after 103 the
// next run that is no section end is entered: at its first number, or at first + length when it is
// flagged. runIndex must name the run that holds routeLinkNumber; it is moved on here so that the
// caller can pass it to the next call.
int32_t GUD_GP_ItemMaker::NextRouteLinkIndex(int32_t routeLinkNumber, int32_t* runIndex) {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1 || *runIndex < 0) return -1;
  uint16_t count = route.GetLinkCount();
  if (*runIndex >= count) return -1;
  uint8_t id[6];
  auto run = [&](int32_t i, int64_t* first, int64_t* length) {
    if (!route.GetLinkId(static_cast<uint16_t>(i), id)) return false;
    *first = PATH_LinkRefFirst(id);
    *length = PATH_Le16(id + 4);
    return true;
  };
  int64_t first = 0, length = 0;
  if (!run(*runIndex, &first, &length)) return -1;
  if (route.IsLinkFlagSet(static_cast<uint16_t>(*runIndex)) == 0) {
    if (int64_t(routeLinkNumber) + 1 <= first + length) return routeLinkNumber + 1;
  } else if (first <= int64_t(routeLinkNumber) - 1) {
    return routeLinkNumber - 1;
  }
  while (*runIndex < count - 1) {
    ++*runIndex;
    if (route.IsSectionEnd(static_cast<uint16_t>(*runIndex)) != 0) continue;
    if (!run(*runIndex, &first, &length)) return -1;
    return static_cast<int32_t>(route.IsLinkFlagSet(static_cast<uint16_t>(*runIndex)) ? first + length : first);
  }
  return -1;
}

int32_t GUD_FindListedLink(const KWI_BlockView& list, uint32_t value, KWI_BlockView* record, uint32_t* baseNumber) {
  GUD_RecordWords lw(list);
  // The index table's 4-byte entries: the list's header fills the first two, then one per link block
  // (its word offset, then its record count).
  uint64_t table = lw.W(0);
  uint64_t subList = lw.W(table + 2ull * (((value >> 21) & 0xF) + 2));
  uint16_t listFlags = lw.W(subList);
  if (lw.ReportIfBad(kSource)) return 0;
  uint32_t linkNumber = (value >> 9) & 0xFFF;
  // Record k starts where record k - 1 ends: its length word's low 12 bits.
  uint64_t cursor = subList + 1;
  uint16_t partA[KWI_LINK_PART_A_WORDS] = {}, partB[KWI_LINK_PART_B_WORDS] = {};
  // A record's start is known only from the lengths before it, so each earlier record is unpacked
  // just for its length. The last pass leaves the wanted record in partA and partB, which the code
  // after the loop reads.
  for (uint32_t k = 0; k <= linkNumber && k < kMaxLinkRecords; ++k) {
    KWI_BlockView at = list.From(2 * cursor);
    uint16_t step = 0;
    if (!at.Empty() && KWI_UnpackLinkRecord(at, listFlags, partA, partB)) step = partA[0] & 0xFFF;
    if (step == 0 || !lw.Has(cursor, step)) {
      lw.Fail(cursor);
      lw.ReportIfBad(kSource);
      return 0;
    }
    if (k < linkNumber) cursor += step;
  }
  // The base number is the record's first link id; a record without ids names no route link.
  if ((partB[0] & 0x800) == 0) return 0;
  *record = list.Slice(2 * cursor, 2ull * (partA[0] & 0xFFF));
  *baseNumber = (static_cast<uint32_t>(partB[1]) << 16) | partB[2];
  return 1;
}

// Follows the references one by one, carrying parcel, position, link word, route number and run
// from each to the next. The first mismatch or failed read ends the check with 0; a count of 0
// passes.
int32_t GUD_GP_ItemMaker::CheckConnection(int16_t roadClass, const GUD_LinkRecord& guideLink,
                                          const GUD_LinkRecord& nextLink, const KWI_BlockView& references,
                                          uint32_t count, uint32_t stride) {
  (void)guideLink;
  stride &= ~1u;
  GUD_RecordWords refs(references);
  KWI_ParcelCode parcel = nextLink.item.head.parcel;
  uint32_t position = GUD_LinkArrivalPoint(nextLink);
  uint16_t linkWord = GUD_RingWord(nextLink);
  int32_t routeNumber = static_cast<int32_t>(nextLink.item.head.linkId);
  int32_t runIndex = nextLink.routeLinkIndex;
  for (uint32_t r = 0; r < count; ++r) {
    uint64_t at = static_cast<uint64_t>(r) * (stride / 2);
    uint16_t w0 = refs.W(at), w1 = refs.W(at + 1), w2 = refs.W(at + 2);
    if (refs.ReportIfBad(kSource)) return 0;
    uint32_t value = (static_cast<uint32_t>(w0) << 16) | w1;
    if ((value & 0x10000000u) != 0) {
      GUD_RouteLinkContext context;
      context.parcel = parcel;
      context.position = position;
      context.linkWord = linkWord;
      if (g_walk == nullptr || g_walk(value, roadClass, &context) != 1) return 0;
      parcel = context.parcel;
      position = context.position;
      linkWord = context.linkWord;
    }
    uint32_t side = w2 >> 14;
    // Such a reference can only move the walk into another parcel, through bit 28 above; the route
    // number does not advance.
    if (side == 0) continue;
    GUD_ParcelRecordHolder holder;
    GUD_LinkRequest request;
    request.word = kLinkListRead;
    request.parcel = parcel;
    request.position = position;
    request.linkWord = linkWord;
    KWI_BlockView block;
    if (holder.Read(request, &block) != 0) return 0;
    KWI_BlockView list;
    if (!KWI_GetSubRecord(0, block, &list)) return 0;
    KWI_BlockView record;
    uint32_t baseNumber = 0;
    if (GUD_FindListedLink(list, value, &record, &baseNumber) == 0) return 0;
    uint32_t pointIndex = w1 & 0x1FF;
    // A record's links are numbered on from its base number. With base 500 and point index 4, side
    // 2 expects link 503 and the other sides 504; side 2 at index 0 has no link before it and
    // fails.
    int64_t expected = static_cast<int64_t>(baseNumber) + pointIndex;
    if (side == 2) {
      --expected;
      if (pointIndex == 0) return 0;
      --pointIndex;
    }
    int32_t next = NextRouteLinkIndex(routeNumber, &runIndex);
    // The reference must name exactly the link the stored route takes next, so a gap or a detour
    // fails the check.
    if (next < 0 || next != expected) return 0;
    uint32_t point = 0;
    if (KWI_GetLinkPointOfList(block, record, pointIndex, side == 1 ? 0xFF : 0, &point) == 0) return 0;
    routeNumber = next;
    position = point;
  }
  return 1;
}

void GUD_GP_ItemMaker::ReadName(const KWI_BlockView& record, uint16_t nameIndex, char16_t name[GUD_NAME_CHARS],
                                GUD_NameTrailer* trailer) {
  std::memset(name, 0, GUD_NAME_CHARS * sizeof(char16_t));
  GUD_RecordWords w(record);
  uint64_t at = static_cast<uint64_t>(w.D(GUD_EXT_NAME_BASE)) + nameIndex;
  uint16_t w0 = w.W(at), w1 = w.W(at + 1);
  uint32_t n = w0 & 0xFF;
  // The low byte of w0 counts words, so 10 gives 20 bytes, while 30 is cut to 35, the most
  // single-byte characters the name holds beside its terminator.
  if (!w.Bad() && n > 0) GUD_ConvertSwappedText(w, at + 2, 2 * n < 35 ? 2 * n : 35, name, GUD_NAME_CHARS);
  if (!w.Bad()) {
    if ((w0 & 0x1000) != 0) {
      // Both bytes of w1 and the text length n are added to reach the trailer: with n 10 and w1
      // 0x0203 it starts 18 words after the name's first word.
      uint64_t t = at + (w1 & 0xFF) + (w1 >> 8) + n + 3;
      uint16_t t0 = w.W(t), t1 = w.W(t + 1), t2 = w.W(t + 2), t3 = w.W(t + 3);
      if (!w.Bad()) {
        trailer->w[0] = static_cast<uint16_t>((t0 >> 8) | (t0 << 8));
        trailer->w[1] = t1;
        trailer->w[2] = t2;
        trailer->w[3] = t3;
      }
    } else {
      // Only word 3 is cleared here, the one PickLandmark tests; words 0 to 2 keep what they held.
      trailer->w[3] = 0;
    }
  }
  if (w.ReportIfBad(kSource)) {
    std::memset(name, 0, GUD_NAME_CHARS * sizeof(char16_t));
    std::memset(trailer, 0, sizeof *trailer);
  }
}

bool GUD_GP_ItemMaker::NextLinkFollows(uint32_t layer, uint32_t nextCode, const GUD_LinkRecord& guide,
                                       const GUD_LinkRecord& next, GUD_RecordWords& words, uint64_t references,
                                       uint32_t k, uint32_t stride) {
  // The layer code is signed: without the cast to uint8_t a code of -1 would widen to 0xFFFFFFFF
  // and not match an entry's 255.
  if (static_cast<uint32_t>(static_cast<uint8_t>(GUD_LayerCode(next))) != layer) return false;
  if (IsForDirection(next.item.head.direction, nextCode) == 0) return false;
  uint64_t span = static_cast<uint64_t>(k) * (stride / 2);
  // Failing on the caller's own reader lets the caller tell an overrun from an entry that simply
  // does not match, since both answer false.
  if (!words.Has(references, span)) {
    words.Fail(references);
    return false;
  }
  KWI_BlockView refs = words.View().Slice(2 * references, 2 * span);
  return CheckConnection(GUD_RoadClass(guide), guide, next, refs, k, stride) == 1;
}
