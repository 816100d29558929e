/*
 * Finds road links near a coordinate and describes them as candidates. VisitAreas walks the
 * parcels around the coordinate, reading each through an accessor of its own, and hands them to a
 * scan for near links, for one road key or for nodes. The finders differ mainly in the mode word
 * they build; they convert their hits with PATH_MakeLinkCandidate while the accessors still hold
 * the parcels, since the hits refer to them. A candidate carries codes and positions instead, from
 * which PATH_LinkFromCandidate and PATH_ResolveLink read the parcel again.
 */
#include "routeplan/path_link_candidates.h"

#include <algorithm>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_near_link.h"
#include "routeplan/rt_node_links.h"

namespace {
constexpr uint32_t kLevelBit = 0x200;
constexpr uint32_t kMaxWanted = 7;

uint32_t WithLevel(uint32_t mode, uint16_t level) { return level != 0 ? mode | kLevelBit : mode; }

// Four accessors of their own for one search; their blocks go back when the search is done, on
// every path.
class SearchAccessors {
 public:
  SearchAccessors() {
    for (uint32_t i = 0; i < PATH_NL_ACCESSORS; ++i) set_.at[i] = &own_[i];
  }
  ~SearchAccessors() { PATH_ReleaseAccessors(set_); }
  const PATH_NearLinkAccessors& Set() const { return set_; }

 private:
  // set_ points into own_, so a copy of the object would still refer to the accessors of the
  // original.
  KWI_ParcelAccessor own_[PATH_NL_ACCESSORS];
  PATH_NearLinkAccessors set_;
};

// Runs one search with its own accessors and hands the kept links to `use` while they are held.
template <typename Use>
AL_Status SearchAndUse(uint32_t mode, int32_t lon, int32_t lat, uint16_t level, Use use) {
  SearchAccessors accessors;
  // Must hold PATH_NearLinkMax(mode) entries, as the search resets that many before it reads a
  // parcel.
  PATH_NearLink list[15];
  uint16_t count = 0, used = 0;
  AL_Status s = PATH_NearLinkSearch(mode, lon, lat, level, accessors.Set(), &count, &used, list);
  if (s != 0) return s;
  return use(list, count);
}

// Visits the areas around the coordinate in their order, area i read through accessor i: `skip`
// (least distance) tells that an area can no longer better the result, `visit` (record, loaded
// entry) takes a loaded area and answers false to end the walk. False when there is no area.
template <typename Skip, typename Visit>
bool VisitAreas(uint16_t level, int32_t lon, int32_t lat, const PATH_NearLinkAccessors& accessors, Skip skip,
                Visit visit) {
  RT_NearLinkArea areas[RT_MAX_AREAS];
  uint16_t areaCount = 0;
  if (!rtNearLink_CollectAreas(lon, lat, level, &areaCount, areas) || areaCount == 0) return false;
  RT_LoadedArea loaded[RT_MAX_AREAS];
  uint16_t loadedCount = 0;
  for (uint16_t i = 0; i < areaCount && i < PATH_NL_ACCESSORS; ++i) {
    // A skip goes on to the next area instead of ending the walk, and leaves accessor i unread.
    if (skip(areas[i].distance)) continue;
    KWI_BlockView record;
    RT_LoadedArea entry;
    if (!rtNearLink_LoadArea(level, areas[i].parcel, areas[i].probe, areas[i].relative, loadedCount, loaded,
                             accessors.at[i], &record, &entry))
      continue;
    // Entered before the visit so that the next load sees this parcel among those already loaded.
    loaded[loadedCount++] = entry;
    if (!visit(record, entry)) break;
  }
  // Also true when no area could be loaded; the callers tell that case by having found nothing.
  return true;
}

// 0xFFFF marks a length that cannot be encoded.
uint16_t Scaled(uint32_t metres) {
  uint16_t code = 0xFFFF;
  if (!KWI_EncodeScaled16(metres, &code)) return 0xFFFF;
  return code;
}

// Point j's run word and its O6 rule for candidate bit 8: the nearest point at or before j that
// carries O6 has a value above 32,767.
bool RegulationAbove(const PATH_NearLink& link) {
  RT_LinkRecord rec;
  rec.block = link.block;
  rec.index = link.record;
  if (!rtUnpackRecordAt(link.linkRecord, link.blockFlags, &rec)) return false;
  uint16_t o6 = 0;
  return rtFindRegulationWord(link.section, rec, link.point, rec.PointCount(), &o6) == 1 && o6 > 32767;
}

}  // namespace

// Rebuilds the read address from the candidate alone. The parcel is a view into the accessor's
// data, so the accessor must stay held while the view is used.
AL_Status PATH_ReadCandidateParcel(const PATH_LinkCandidate& c, KWI_ParcelAccessorBase* accessor,
                                   KWI_BlockView* parcel) {
  int32_t level = (c.linkWord >> 4) & 0xF;
  int32_t sx = 0, sy = 0;
  // Top bits 01 carry a sub-parcel: 0x4032 gives x 2 and y 3. Any other value, such as the 0xFFFF
  // written for a missing attribute, reads sub-parcel 0, 0.
  if ((c.netAttribute & 0xC000) == 0x4000) {
    sx = c.netAttribute & 0xF;
    sy = (c.netAttribute >> 4) & 0xF;
  }
  if (!accessor || !accessor->Read(level, c.parcelCode[0], c.parcelCode[1], sx, sy) || !accessor->GetDataPtr())
    return RT_ERR_AREA_READ;
  *parcel = KWI_BlockView(accessor->GetDataPtr(), accessor->GetDataSize());
  return 0;
}

void PATH_ReleaseAccessors(const PATH_NearLinkAccessors& accessors) {
  for (KWI_ParcelAccessorBase* a : accessors.at)
    if (a) a->Release();
}

// Leaves the accessors held on return, because the list entries refer to their blocks; the caller
// releases them with PATH_ReleaseAccessors. Both counters stay 0 on every error.
AL_Status PATH_NearLinkSearch(uint32_t mode, int32_t lon, int32_t lat, uint16_t level,
                              const PATH_NearLinkAccessors& accessors, uint16_t* count, uint16_t* parcelsUsed,
                              PATH_NearLink* list) {
  *count = 0;
  *parcelsUsed = 0;
  uint32_t max = PATH_NearLinkMax(mode);
  for (uint32_t i = 0; i < max; ++i) list[i] = PATH_NearLink();
  if (max == 0) return PATH_NL_NONE_WANTED;
  uint16_t kept = 0, used = 0;
  bool any = VisitAreas(
      level, lon, lat, accessors,
      // A full list whose worst link is nearer than anything this parcel can hold: nothing to gain.
      [&](uint16_t distance) { return kept == max && list[kept - 1].distance < distance; },
      [&](const KWI_BlockView& record, const RT_LoadedArea& entry) {
        ++used;
        // A parcel with more than 16 link blocks is left unread; the search goes on without it.
        rtNearLink_ScanParcel(mode, entry.point, record, &kept, list);
        return true;
      });
  if (!any) return PATH_NL_NO_PARCEL;
  if (kept == 0) return PATH_NL_NO_LINK;
  *count = kept;
  *parcelsUsed = used;
  return 0;
}

AL_Status PATH_NearLinkSearch1(int32_t lon, int32_t lat, uint16_t level,
                               const PATH_NearLinkAccessors& accessors, uint16_t* count,
                               uint16_t* parcelsUsed, PATH_NearLink* list) {
  return PATH_NearLinkSearch(WithLevel(PATH_NL_CLASS_MASK | 0x0101, level), lon, lat, level, accessors, count,
                             parcelsUsed, list);
}

// Adds mode bit 0x40 to what PATH_NearLinkSearch1 asks for.
AL_Status PATH_NearLinkSearch2(int32_t lon, int32_t lat, uint16_t level,
                               const PATH_NearLinkAccessors& accessors, uint16_t* count,
                               uint16_t* parcelsUsed, PATH_NearLink* list) {
  return PATH_NearLinkSearch(WithLevel(PATH_NL_CLASS_MASK | 0x0141, level), lon, lat, level, accessors, count,
                             parcelsUsed, list);
}

// Direction flags 3, role 0 and level 2 with the level bit add 0x001, 0x800, 0x080, 0x140 and
// 0x200, together 0xBC1, to the class mask.
uint32_t PATH_StartLinksMode(uint16_t directionFlags, uint16_t level, uint16_t pointRole, bool withLevelBit) {
  uint32_t mode = PATH_NL_CLASS_MASK | 0x0001;
  if (pointRole != 1) mode |= 0x800;
  if (directionFlags & 2) mode |= 0x80;
  if (directionFlags & 1) mode |= 0x140;
  return withLevelBit ? WithLevel(mode, level) : mode;
}

uint32_t PATH_NearLinksMode(uint16_t level, uint16_t pointRole) {
  return WithLevel(PATH_NL_CLASS_MASK | (pointRole == 1 ? 0x01D2u : 0x09D2u), level);
}

// The wanted number goes into the low bits and is cut to 7 so that it cannot spill into the flags:
// 12 on level 0 gives 0x907 beside the class mask.
uint32_t PATH_LinksNearMode(uint16_t level, uint16_t wanted) {
  return WithLevel(PATH_NL_CLASS_MASK | 0x0900 | std::min<uint32_t>(wanted, kMaxWanted), level);
}

uint32_t PATH_LinksByKindMode(uint16_t level, uint16_t wanted) {
  return WithLevel(PATH_NL_CLASS_MASK | 0x09C0 | std::min<uint32_t>(wanted, kMaxWanted), level);
}

namespace {
// Entry 0 exists whenever the search succeeds, since an empty list comes back as PATH_NL_NO_LINK.
AL_Status FirstCandidate(uint32_t mode, uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* out) {
  return SearchAndUse(mode, lon, lat, level, [&](const PATH_NearLink* list, uint16_t) {
    PATH_MakeLinkCandidate(level, list[0], out);
    return AL_Status{0};
  });
}

// The output needs room for every link the mode allows; the count is 0 on an error.
AL_Status AllCandidates(uint32_t mode, uint16_t level, int32_t lon, int32_t lat, uint16_t* count,
                        PATH_LinkCandidate* out) {
  *count = 0;
  return SearchAndUse(mode, lon, lat, level, [&](const PATH_NearLink* list, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i) PATH_MakeLinkCandidate(level, list[i], &out[i]);
    *count = n;
    return AL_Status{0};
  });
}
}  // namespace

AL_Status PATH_FindStartLinks(uint16_t directionFlags, uint16_t level, int32_t lon, int32_t lat,
                              uint16_t pointRole, PATH_LinkCandidate* out) {
  return FirstCandidate(PATH_StartLinksMode(directionFlags, level, pointRole, true), level, lon, lat, out);
}

// Without the level bit the mode is the one of level 0, while the level still selects the parcels
// and goes into the candidate.
AL_Status PATH_FindStartLinks2(uint16_t directionFlags, uint16_t level, int32_t lon, int32_t lat,
                               uint16_t pointRole, PATH_LinkCandidate* out) {
  return FirstCandidate(PATH_StartLinksMode(directionFlags, level, pointRole, false), level, lon, lat, out);
}

// The same mode as PATH_NearLinkSearch2, and as PATH_FindStartLinks with direction flag 1 and role
// 1.
AL_Status PATH_FindSingleLink(uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* out) {
  return FirstCandidate(WithLevel(PATH_NL_CLASS_MASK | 0x0141, level), level, lon, lat, out);
}

AL_Status PATH_FindLinksNear(uint16_t level, int32_t lon, int32_t lat, uint16_t wanted, uint16_t* count,
                             PATH_LinkCandidate* out) {
  return AllCandidates(PATH_LinksNearMode(level, wanted), level, lon, lat, count, out);
}

AL_Status PATH_FindLinksByKind(uint16_t level, int32_t lon, int32_t lat, uint16_t wanted, uint16_t* count,
                               PATH_LinkCandidate* out) {
  return AllCandidates(PATH_LinksByKindMode(level, wanted), level, lon, lat, count, out);
}

// Side flag B wins when both are set.
uint16_t PATH_NearLinkClass(const PATH_NearLink& link) {
  if (link.sideB) return 1;
  if (link.sideA) return 2;
  return 0;
}

AL_Status PATH_FindNearLinks(uint16_t level, int32_t lon, int32_t lat, uint16_t pointRole, uint16_t* count,
                             PATH_NearLinkEntry out[2]) {
  *count = 0;
  return SearchAndUse(
      PATH_NearLinksMode(level, pointRole), lon, lat, level, [&](const PATH_NearLink* list, uint16_t n) {
        // Every class 1 entry, and at most one of another class, nearest first.
        uint16_t kept = 0;
        bool other = false;
        // Classes 0 and 2 share one place: hits of classes 2 and 0 give one entry, hits of classes
        // 2 and 1 give two. The limit on kept guards the two-entry output.
        for (uint16_t i = 0; i < n && kept < 2; ++i) {
          uint16_t linkClass = PATH_NearLinkClass(list[i]);
          if (linkClass != 1) {
            if (other) continue;
            other = true;
          }
          PATH_NearLinkEntry& e = out[kept++];
          PATH_MakeLinkCandidate(level, list[i], &e.candidate);
          e.linkClass = linkClass;
          e.metres = static_cast<uint16_t>(std::min<uint32_t>(rtSegmentLengthMeters(list[i]), 0xFFFF));
        }
        *count = kept;
        return AL_Status{0};
      });
}

// Looks for a road key. Span 0 means one link, where the first parcel with a hit ends the walk;
// otherwise all areas that can still better the result are scanned and the nearest hit wins.
AL_Status PATH_FindNearLinksEx(uint16_t level, int32_t lon, int32_t lat, uint32_t keyNumber, uint16_t keySpan,
                               PATH_LinkCandidate* out, uint16_t* linkAttr) {
  SearchAccessors accessors;
  PATH_NearLink best;
  bool found = false;
  bool any = VisitAreas(
      level, lon, lat, accessors.Set(), [&](uint16_t distance) { return found && distance > best.distance; },
      [&](const KWI_BlockView& record, const RT_LoadedArea& entry) {
        PATH_NearLink n;
        if (rtNearLink_ScanRoad(keySpan != 0 ? 1 : 0, keyNumber, keySpan, entry.point, &n, record) != 0)
          return true;
        if (!found || n.distance < best.distance) best = n;
        found = true;
        // A key of one link: the first one that passes is taken.
        return keySpan != 0;
      });
  if (!any) return PATH_NL_NO_PARCEL;
  if (!found) return PATH_NL_NO_LINK;
  RT_LinkRecord rec;
  if (!rtUnpackRecordAt(best.linkRecord, best.blockFlags, &rec)) return PATH_NL_NO_LINK;
  // On level 0 a link whose extension word is negative is not taken.
  if (level == 0 && (rec.fixed[8] & 0x8000)) return PATH_NL_NO_LINK;
  PATH_MakeLinkCandidate(level, best, out);
  if (linkAttr) *linkAttr = static_cast<uint16_t>(KWI_GetRecordByte15(best.linkRecord) & 0xFF);
  return 0;
}

// Goes by way of the nodes: the nearest node over the areas is found first, and then
// rtNearNodeLink picks a link for it from the parcels gathered in the list.
AL_Status PATH_FindNearLinkAlt(uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* out) {
  // All road classes; side flag B and links without a side flag, not side flag A.
  constexpr uint32_t kNodeMode = 0xFFFF0006u;
  RT_AreaList list;
  rtInitAreaList(&list, level);
  SearchAccessors accessors;
  RT_NodeResult best;
  bool found = false;
  bool any = VisitAreas(
      level, lon, lat, accessors.Set(), [&](uint16_t distance) { return found && distance > best.distance; },
      [&](const KWI_BlockView& record, const RT_LoadedArea& entry) {
        RT_NodeResult node;
        // Each parcel joins the list before its scan, so a node never comes from a parcel that the
        // lookup below does not have.
        if (!rtAddAreaParcel(&list, record) ||
            rtNearLink_ScanNodes(kNodeMode, entry.point, record, &node) != 0)
          return true;
        if (!found || node.distance < best.distance) best = node;
        found = true;
        return true;
      });
  if (!any) return PATH_NL_NO_PARCEL;
  if (!found) return PATH_NL_NO_LINK;
  PATH_NearLink link;
  // The accessors must still be held here, as the list was built from their records.
  if (rtNearNodeLink(&list, level, best, &link) != 0) return PATH_NL_NO_LINK;
  PATH_MakeLinkCandidate(level, link, out);
  return 0;
}

// Needs the parcel and block views of the hit, so it must run before their accessors are released.
void PATH_MakeLinkCandidate(uint16_t level, const PATH_NearLink& n, PATH_LinkCandidate* out) {
  PATH_LinkCandidate c{};
  KWI_ParcelCode code = rtParcelCodeOf(n.parcel);
  c.parcelCode[0] = code.latWord;
  c.parcelCode[1] = code.lonWord;
  c.footX = static_cast<uint16_t>(KWI_XOf(n.footPoint));
  c.footY = static_cast<uint16_t>(KWI_YOf(n.footPoint));
  c.linkId[0] = static_cast<uint16_t>(n.linkNumber >> 16);
  c.linkId[1] = static_cast<uint16_t>(n.linkNumber);
  c.linkId[2] = n.linkSpan;
  int32_t net = KWI_GetMinLevelAttr(n.parcel);
  c.netAttribute = net < 0 ? 0xFFFF : static_cast<uint16_t>(net);
  RT_LinkRecord rec;
  rec.block = n.block;
  rec.index = n.record;
  bool unpacked = rtUnpackRecordAt(n.linkRecord, n.blockFlags, &rec);
  // An attribute of 0 after a failed unpack also keeps the shape reference at 0xFFFF, so rec.id is
  // not read then.
  uint16_t attr = unpacked ? rec.Attr() : 0;
  // Road class 3, level 2 and point flags 5 give 0x523, and 0xD23 when side flag A is clear.
  // Regulation bits 5 and 6 then land in bits 12 and 13: 0x20 shifted up by 7 is 0x1000.
  uint16_t word =
      static_cast<uint16_t>((n.roadClass & 0xF) | ((level & 0xF) << 4) | ((n.pointFlags & 7) << 8));
  if (!n.sideA) word |= 0x800;
  // The one-way bits of the shape run's word (13-14) become bits 12-13.
  word |= static_cast<uint16_t>((static_cast<uint32_t>(n.regulation) << 8) >> 1) & 0x3000;
  c.linkWord = word;
  // Bit 10 is side flag B, bit 9 the data id table, bit 8 the regulation rule; with all three the
  // word is 0xC7FF.
  uint16_t candidate = n.sideB ? 0xC4FF : 0xC0FF;
  if (rtInDataIdTable(n.parcel, n.linkNumber, n.linkSpan)) candidate |= 0x200;
  if (RegulationAbove(n)) candidate |= 0x100;
  c.candidateWord = candidate;
  c.attribute = attr;
  c.sideWord = 0;
  c.shapeRef = (attr & 0x200) ? rec.id[5] : 0xFFFF;
  uint32_t lengths[2] = {0, 0};
  rtLinkLengthsAtFoot(n.parcel, n.runStart, n.runEnd, n.segment, n.footPoint, lengths);
  c.lengthToFoot = Scaled(lengths[0]);
  c.lengthFromFoot = Scaled(lengths[1]);
  // PATH_LinkFromCandidate takes block and record out of this position again, so it holds only for
  // the same parcel.
  c.linkAddress = rtMakePosition(n.block, n.record, n.point);
  c.distance = n.distance;
  *out = c;
}

// The record is a view into the parcel held by the accessor, which the caller must release only
// after use.
AL_Status PATH_LinkFromCandidate(const PATH_LinkCandidate& candidate, KWI_ParcelAccessorBase* accessor,
                                 KWI_BlockView* linkRecord) {
  KWI_BlockView parcel, section;
  if (PATH_ReadCandidateParcel(candidate, accessor, &parcel) != 0) return RT_ERR_AREA_READ;
  RT_LinkRecord rec;
  if (!rtLinkSection(parcel, &section) || rtFindLinkRecord(section, rtPosBlock(candidate.linkAddress),
                                                           rtPosRecord(candidate.linkAddress), &rec) != 0)
    return RT_ERR_NO_LINK_SECTION;
  *linkRecord = rec.view;
  return 0;
}

AL_Status PATH_ResolveLink(const PATH_LinkCandidate& candidate, uint8_t direction, RT_LinkItem* item) {
  KWI_ParcelAccessor accessor;
  KWI_BlockView parcel;
  if (PATH_ReadCandidateParcel(candidate, &accessor, &parcel) != 0) return PATH_RESOLVE_READ;
  // Only the link number goes in; the span in linkId[2] is not passed.
  uint16_t id[2] = {candidate.linkId[0], candidate.linkId[1]};
  AL_Status s = rtQueryRouteLinkInfoEx(id, candidate.linkAddress, parcel, direction, item, RT_ShapeRequest());
  accessor.Release();
  if (s != 0) return PATH_RESOLVE_LOOKUP;
  item->head.direction = direction;
  return 0;
}
