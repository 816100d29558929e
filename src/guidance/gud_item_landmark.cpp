/*
 * Decodes a guide link's landmarks into an array of up to eight records and, for guide kind 14,
 * marks at most one as picked. ReadLandmarks comes first and fills the records, each with its
 * position and the words of its parcel. PickLandmark then works on that list: CollectBearings
 * turns the usable records into bearing and distance pairs, and the two Pick functions search
 * them, first on the side of the turn and then on the other. Names come from the same map record
 * through the base class.
 */
#include "guidance/gud_item_landmark.h"

#include <cstring>

#include "guidance/gud_link.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"

namespace {

const WCHAR kSource[] = u"GUD_GP_LandmarkItem";
constexpr uint16_t kNumberedKind = 496;

// A 13-bit sign-magnitude value: bit 12 the sign, bits 0-11 the magnitude.
int32_t SignMagnitude13(uint16_t v) {
  int32_t m = v & 0xFFF;
  return (v & 0x1000) != 0 ? -m : m;
}

}  // namespace

// The sum is kept modulo 65536 and CollectBearings casts it back to int16_t, so negative positions
// survive: refX 10 with 0x1014 (-20) gives -10, stored as 65526.
void GUD_GP_LandmarkItem::ToAbsolute(const GUD_GuideSource& source, uint16_t xy[2]) {
  xy[0] = static_cast<uint16_t>(source.refX + SignMagnitude13(xy[0]));
  xy[1] = static_cast<uint16_t>(source.refY + SignMagnitude13(xy[1]));
}

int32_t GUD_GP_LandmarkItem::ParseNumber(const char16_t* text, uint16_t* value) {
  uint32_t n = 0;
  while (n < 4 && text[n] != 0) ++n;
  *value = 0;
  if (n > 3) return 0;
  uint32_t v = 0, scale = 1;
  // Masking with 15 yields the digit from ASCII and full-width digits alike (U+0035 and U+FF15
  // both give 5); the text 205 adds 5, 0 and 200.
  for (uint32_t i = n; i-- > 0; scale *= 10) v += (text[i] & 15u) * scale;
  *value = static_cast<uint16_t>(v);
  return 1;
}

int32_t GUD_GP_LandmarkItem::IsPickableKind(uint16_t kind) {
  return kind == kNumberedKind || kind == 28674 || kind == 28675 ? 0 : 1;
}

void GUD_GP_LandmarkItem::ReadLandmarks(const KWI_BlockView& record, GUD_GP_LinkExtEntry* entry,
                                        const GUD_GuideSource& source, uint16_t* count,
                                        GUD_LandmarkRecord records[GUD_LANDMARKS_MAX]) {
  if (entry->landmarkOffset == GUD_NO_SECTION) return;
  if (entry->landmarkCount > GUD_LANDMARKS_MAX) entry->landmarkCount = GUD_LANDMARKS_MAX;
  GUD_RecordWords w(record);
  uint64_t at = ItemBase(w) + entry->landmarkOffset;
  uint32_t n = 0;
  for (; n < entry->landmarkCount; ++n) {
    GUD_LandmarkRecord& r = records[n];
    std::memset(&r, 0, sizeof r);
    uint16_t flags = w.W(at), kind = w.W(at + 1), w2 = w.W(at + 2), w3 = w.W(at + 3);
    uint16_t xy[2] = {0, 0};
    if ((w2 & 0x8000) != 0) {
      xy[0] = w2 & 0x1FFF;
      xy[1] = w3 & 0x1FFF;
    }
    at += 4;
    // The optional fields follow in descending order of their flag bits, and the unused ones must
    // be stepped over too, or the later ones would be read from the wrong word. With flags 0x600
    // the record has seven words: four fixed, two of position and one name index.
    if ((flags & 0x800) != 0) at += 2;
    if ((flags & 0x400) != 0) {
      xy[0] = w.W(at) & 0x1FFF;
      xy[1] = w.W(at + 1) & 0x1FFF;
      at += 2;
    }
    if ((flags & 0x200) != 0) r.nameIndex = w.W(at++);
    if ((flags & 0x100) != 0) ++at;
    if ((flags & 0x80) != 0) ++at;
    if ((flags & 0x40) != 0) at += 1 + static_cast<uint64_t>(w.W(at));
    if (w.Bad()) break;
    r.kind = kind;
    if (kind == kNumberedKind) {
      char16_t name[GUD_NAME_CHARS];
      GUD_NameTrailer trailer = {};
      ReadName(record, r.nameIndex, name, &trailer);
      ParseNumber(name, &r.number);
    }
    ToAbsolute(source, xy);
    r.x = xy[0];
    r.y = xy[1];
    r.parcelWord1 = source.parcel.latWord;
    r.parcelWord2 = source.parcel.lonWord;
  }
  // One bad read discards the entries already decoded as well, so the caller gets the whole list
  // or nothing.
  if (w.ReportIfBad(kSource)) {
    std::memset(records, 0, sizeof(GUD_LandmarkRecord) * GUD_LANDMARKS_MAX);
    *count = 0;
    return;
  }
  *count = static_cast<uint16_t>(n);
}

void GUD_GP_LandmarkItem::CollectBearings(const GUD_GuideSource& source, const GUD_LandmarkList& list, uint32_t* n,
                                          GUD_BearingPair pairs[GUD_LANDMARKS_MAX]) {
  *n = 0;
  GEO_Pair from;
  uint32_t ref = KWI_PackXY(source.refX, source.refY);
  if (KWI_ParcelToLonLat(source.parcel.latWord, source.parcel.lonWord, ref, GUD_ROUTE_LEVEL, &from.longitude,
                         &from.latitude) == 0)
    return;
  for (uint32_t i = 0; i < list.count && i < GUD_LANDMARKS_MAX; ++i) {
    const GUD_LandmarkRecord& r = list.records[i];
    // A name index of 0 counts as no name. Skipped records make the pairs fewer than the list,
    // which is why each pair carries its record's index.
    if (r.nameIndex == 0 || IsPickableKind(r.kind) == 0) continue;
    GEO_Pair to;
    uint32_t xy = KWI_PackXY(static_cast<int16_t>(r.x), static_cast<int16_t>(r.y));
    if (KWI_ParcelToLonLat(r.parcelWord1, r.parcelWord2, xy, GUD_ROUTE_LEVEL, &to.longitude, &to.latitude) == 0)
      continue;
    uint32_t metres = 0;
    uint16_t bearing = 0;
    GEO_DistanceAndBearing(from, to, &metres, &bearing);
    pairs[*n].index = static_cast<uint16_t>(i);
    // The platform's bearings turn counter-clockwise; the pair keeps the angle clockwise from the
    // approach heading, so that values below 32768 lie to the right.
    pairs[*n].bearing = static_cast<uint16_t>(source.heading - bearing);
    pairs[*n].metres = metres;
    ++*n;
  }
}

// Left bearings run from 32768 (straight behind) to 65535 (almost straight ahead), so the smallest
// lies furthest back: 40000 beats 60000. On equal bearings the later pair wins. The index answered
// counts in pairs, not in the landmark list.
int32_t GUD_GP_LandmarkItem::PickBehindLeft(const GUD_BearingPair* pairs, uint32_t n, uint32_t* index) {
  int32_t found = 0;
  uint16_t best = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (pairs[i].bearing < 32768 || pairs[i].metres > GUD_LANDMARK_PICK_METRES) continue;
    if (found == 0 || pairs[i].bearing <= best) {
      best = pairs[i].bearing;
      *index = i;
      found = 1;
    }
  }
  return found;
}

// The mirror of PickBehindLeft: here the greatest bearing lies furthest back, so 30000 beats 5000.
int32_t GUD_GP_LandmarkItem::PickBehindRight(const GUD_BearingPair* pairs, uint32_t n, uint32_t* index) {
  int32_t found = 0;
  uint16_t best = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (pairs[i].bearing > 32767 || pairs[i].metres > GUD_LANDMARK_PICK_METRES) continue;
    if (found == 0 || pairs[i].bearing >= best) {
      best = pairs[i].bearing;
      *index = i;
      found = 1;
    }
  }
  return found;
}

void GUD_GP_LandmarkItem::PickLandmark(const KWI_BlockView& record, const GUD_GuideSource& source,
                                       GUD_LandmarkList* list, GUD_NameTrailer* trailer) {
  if ((source.guideKind & 0x1FF) != 14) return;
  GUD_BearingPair pairs[GUD_LANDMARKS_MAX];
  uint32_t n = 0;
  CollectBearings(source, *list, &n, pairs);
  if (n == 0) return;
  uint32_t pick = 0;
  bool left = (source.directionCode & 0x10) != 0;
  int32_t found = left ? PickBehindLeft(pairs, n, &pick) : PickBehindRight(pairs, n, &pick);
  if (found == 0) found = left ? PickBehindRight(pairs, n, &pick) : PickBehindLeft(pairs, n, &pick);
  if (found == 0) return;
  GUD_LandmarkRecord& r = list->records[pairs[pick].index];
  char16_t name[GUD_NAME_CHARS];
  ReadName(record, r.nameIndex, name, trailer);
  // ReadName leaves word 3 at 0 for a name without a trailer; the landmark is then not marked, and
  // no other candidate is tried.
  if (trailer->w[3] != 0) {
    r.picked = 1;
    list->picked = 1;
  }
}
