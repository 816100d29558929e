/*
 * Reads names and the signed point offset of a guide link from lists of 16-bit words in its map
 * extension record. Each reader starts at ItemBase plus a section offset from the decoded entry
 * and steps through the list until an entry fits the link's direction or the route. The loops test
 * the word reader's Bad() state, and ReportIfBad after the walk turns a failed read into the
 * answer 0. Nothing is kept between calls.
 */
#include "guidance/gud_item_names.h"

#include <cstring>

namespace {

const WCHAR kRoadSource[] = u"GUD_GP_RoadNameItem";
const WCHAR kFacilitySource[] = u"GUD_GP_HwyFacilityItem";
const WCHAR kOffsetSource[] = u"GUD_GP_OffsetItem";

// The kind comes from a three-bit field, so 0, 6 and 7 also occur. They have no suffix, and
// MakeFacilityName then blanks the name.
const char16_t* SuffixOf(uint32_t kind) {
  switch (kind) {
    case 1: return u"IC";
    case 2: return u"ランプ";
    case 3: return u"JCT";
    case 4: return u"SA";
    case 5: return u"PA";
    default: return nullptr;
  }
}

// A walk of list entries is bounded by its count and by the record; every entry moves the cursor.
constexpr uint32_t kMaxSubEntries = 7;

}  // namespace

int32_t GUD_GP_RoadNameItem::MakeRoadName(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                          uint32_t linkDirection, char16_t name[GUD_NAME_CHARS],
                                          GUD_NameTrailer* trailer) {
  if (entry.roadNameOffset > 65534 || entry.roadNameCount == 0) return 0;
  GUD_RecordWords w(record);
  uint64_t at = ItemBase(w) + entry.roadNameOffset;
  // Entries are two words long: the top two bits of the first are the direction code, the second
  // is the name index. The first entry that fits ends the search.
  for (uint32_t i = 0; i < entry.roadNameCount && !w.Bad(); ++i, at += 2) {
    uint16_t w0 = w.W(at), index = w.W(at + 1);
    if (w.Bad()) break;
    if (IsForDirection(linkDirection, w0 >> 14) != 0) {
      ReadName(record, index, name, trailer);
      return 1;
    }
  }
  w.ReportIfBad(kRoadSource);
  return 0;
}

// Walks the same list twice. Pass 1 accepts a sub-entry only if its references confirm the route;
// pass 2 also accepts one of nonzero kind that merely fits the link's direction, and notes that
// kind in facilityKind. So a confirmed connection anywhere in the list goes before an unconfirmed
// one for the requested side.
int32_t GUD_GP_HwyFacilityItem::MakeFacilityName(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                                 const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint32_t side,
                                                 char16_t name[GUD_NAME_CHARS], GUD_FacilityResult* facility) {
  facility->facilityWord = 0;
  facility->facilityKind = 0;
  name[0] = 0;
  if (entry.facilityOffset == GUD_NO_SECTION || entry.facilityCount == 0) return 0;
  const GUD_LinkRecord& guide = routeLinks[guideIndex & 0x1FF];
  const GUD_LinkRecord& next = GUD_RingNext(routeLinks, guideIndex);
  GUD_RecordWords w(record);
  uint64_t base = ItemBase(w) + entry.facilityOffset;
  for (int pass = 1; pass <= 2; ++pass) {
    uint64_t at = base;
    for (uint32_t e = 0; e < entry.facilityCount && !w.Bad(); ++e) {
      uint16_t head = w.W(at);
      // Bits 11 to 13 hold the number of sub-entries and the top two bits the direction code:
      // 0x5000 means two sub-entries with code 1.
      uint32_t subs = (head >> 11) & 7;
      at += 2;
      for (uint32_t s = 0; s < subs && s < kMaxSubEntries && !w.Bad(); ++s) {
        uint16_t fw = w.W(at);
        uint32_t k = w.W(at + 1) >> 8;
        uint16_t nameIndex = w.W(at + 2);
        uint64_t refs = at + 3;
        // The cursor moves to the next sub-entry before any test, so each continue below is safe
        // for the walk. A sub-entry is three words plus three per reference: with k = 2 it is nine
        // words long.
        at = refs + 3ull * k;
        if (w.Bad()) break;
        uint32_t kind = (fw >> 3) & 7;
        bool taken = EntryFollowsRoute(head >> 14, (fw >> 8) & 0xF, (fw >> 6) & 3, guide, next, w, refs, k, 6);
        if (w.Bad()) break;
        if (!taken && pass == 2 && kind != 0 && IsForDirection(guide.item.head.direction, head >> 14) != 0) {
          taken = true;
          facility->facilityKind = static_cast<uint16_t>(kind);
        }
        if (!taken) continue;
        // Stored before the side is tested, so after the answer 0 it can still hold the word of a
        // sub-entry on the other side.
        facility->facilityWord = fw;
        bool exitSide = (fw & 0x8000) != 0;
        if ((side == GUD_FACILITY_EXIT) != exitSide) continue;
        ReadName(record, nameIndex, name, &facility->trailer);
        // A suffix is added only on the exit side, and only when bit 0 asks for it.
        if (side == GUD_FACILITY_ENTRANCE || (fw & 1) == 0) return 1;
        const char16_t* suffix = SuffixOf(kind);
        if (suffix == nullptr) {
          std::memset(name, 0, GUD_NAME_CHARS * sizeof(char16_t));
          return 1;
        }
        // The name field keeps at most 35 characters and its terminator.
        uint32_t len = 0;
        while (len < GUD_NAME_CHARS - 1 && name[len] != 0) ++len;
        // The suffix is cut where the field ends: after a 34-character name only the J of JCT
        // fits.
        for (uint32_t i = 0; suffix[i] != 0 && len < GUD_NAME_CHARS - 1; ++i) name[len++] = suffix[i];
        name[len] = 0;
        return 1;
      }
    }
    if (w.Bad()) break;
  }
  if (w.ReportIfBad(kFacilitySource)) {
    facility->facilityWord = 0;
    facility->facilityKind = 0;
    name[0] = 0;
  }
  return 0;
}

// ReadOffset stops at the first entry of kind 0x3000 or 0x6000, so this answers 0 if a 0x6000
// entry comes first. The offset may be filled even then; use it only after the answer 1.
int32_t GUD_GP_OffsetItem::IsOffsetKind3(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                         uint32_t linkDirection, int16_t* offset) {
  uint16_t kind = 0;
  return ReadOffset(record, entry, linkDirection, &kind, offset) == 1 && kind == 0x3000 ? 1 : 0;
}

int32_t GUD_GP_OffsetItem::IsOffsetKind6(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                         uint32_t linkDirection, int16_t* offset) {
  uint16_t kind = 0;
  return ReadOffset(record, entry, linkDirection, &kind, offset) == 1 && kind == 0x6000 ? 1 : 0;
}

int32_t GUD_GP_OffsetItem::ReadOffset(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                      uint32_t linkDirection, uint16_t* kind, int16_t* offset) {
  *kind = 0xFFFF;
  *offset = 0;
  if (!GUD_SectionPresent(entry.pointOffsetOffset, entry.pointOffsetCount)) return 0;
  auto distance = [](uint16_t word, uint32_t count) -> int32_t {
    // The top two bits choose the unit: unit index 1 with a count of 12 gives 120 metres. A count
    // of 127 is taken as no distance.
    return count == 127 ? 0 : GUD_DISTANCE_UNITS[word >> 14] * static_cast<int32_t>(count);
  };
  GUD_RecordWords w(record);
  uint64_t at = ItemBase(w) + entry.pointOffsetOffset;
  for (uint32_t i = 0; i < entry.pointOffsetCount; ++i) {
    uint16_t w0 = w.W(at);
    if (w.Bad()) break;
    *kind = static_cast<uint16_t>(w0 & 0xF000);
    uint32_t codeA = (w0 >> 10) & 3, codeB = (w0 >> 7) & 3;
    bool hasDistance = (w0 & 0x200) != 0;
    // The flag bits give the entry's length, needed to step over kinds that are not wanted. For
    // 0x1290 it is four words: the head, one for bit 0x200, one for code B = 1 and one for bit 4.
    uint64_t next = at + 1 + (hasDistance ? 1 : 0) + (codeB != 0 ? 1 : 0) + ((w0 >> 4) & 1) + ((w0 >> 5) & 1) +
                    ((w0 >> 6) & 1);
    if (*kind != 0x3000 && *kind != 0x6000) {
      at = next;
      continue;
    }
    int32_t sum = 0;
    uint64_t cursor = at + 1;
    if (hasDistance) {
      // The cursor moves even if this distance is not counted, since code B's word comes after it.
      uint16_t d = w.W(cursor++);
      if (IsForDirection(linkDirection, codeA) == 0) {
        if (codeA == 1) sum = distance(d, (d >> 7) & 0x7F);
        if (codeA == 2) sum = distance(d, d & 0x7F);
      }
    }
    if (codeB != 0) {
      uint16_t d = w.W(cursor);
      sum += distance(d, (d >> 7) & 0x7F);
    }
    // Each distance is at most 126 * 100 = 12600 metres, so a sum of up to 25200 fits int16_t with
    // either sign.
    if (w.Bad()) break;
    *offset = static_cast<int16_t>(IsForDirection(linkDirection, codeB) != 0 ? sum : -sum);
    return 1;
  }
  if (w.ReportIfBad(kOffsetSource)) *offset = 0;
  return 0;
}
