// Road links near a route point, as link candidates: the near-link search core, its finders (each a
// mode word and a way of thinning the result), the candidate converter, and the way back from a
// candidate to its link record and link item.
#pragma once

#include <cstdint>

#include "routeplan/path_near_link.h"
#include "routeplan/path_search_records.h"

class KWI_ParcelAccessorBase;
struct RT_LinkItem;

constexpr AL_Status PATH_NL_NO_PARCEL = 0x3000;  // no map parcel around the coordinate
constexpr AL_Status PATH_NL_NO_LINK = 0x3001;    // parcels found but no link accepted
constexpr AL_Status PATH_NL_NONE_WANTED = 0x3002;
constexpr AL_Status PATH_RESOLVE_READ = 0x5503;
constexpr AL_Status PATH_RESOLVE_LOOKUP = 0x5504;

constexpr uint32_t PATH_NL_ACCESSORS = 4;

// The accessors a search reads its parcels through, one per parcel examined.
struct PATH_NearLinkAccessors {
  KWI_ParcelAccessorBase* at[PATH_NL_ACCESSORS] = {};
};
void PATH_ReleaseAccessors(const PATH_NearLinkAccessors& accessors);

// A near-link entry of PATH_FindNearLinks: the candidate, its class and its distance in metres.
struct PATH_NearLinkEntry {
  PATH_LinkCandidate candidate;
  uint16_t linkClass = 0;  // 1 side flag B, 2 side flag A, 0 neither
  uint16_t metres = 0;
};

AL_Status PATH_NearLinkSearch(uint32_t mode, int32_t lon, int32_t lat, uint16_t level,
                              const PATH_NearLinkAccessors& accessors, uint16_t* count, uint16_t* parcelsUsed,
                              PATH_NearLink* list);
AL_Status PATH_NearLinkSearch1(int32_t lon, int32_t lat, uint16_t level,
                               const PATH_NearLinkAccessors& accessors, uint16_t* count,
                               uint16_t* parcelsUsed, PATH_NearLink* list);
AL_Status PATH_NearLinkSearch2(int32_t lon, int32_t lat, uint16_t level,
                               const PATH_NearLinkAccessors& accessors, uint16_t* count,
                               uint16_t* parcelsUsed, PATH_NearLink* list);

// The mode words of the finders, for level 0 and above (bit 0x200).
uint32_t PATH_StartLinksMode(uint16_t directionFlags, uint16_t level, uint16_t pointRole, bool withLevelBit);
uint32_t PATH_NearLinksMode(uint16_t level, uint16_t pointRole);
uint32_t PATH_LinksNearMode(uint16_t level, uint16_t wanted);
uint32_t PATH_LinksByKindMode(uint16_t level, uint16_t wanted);

AL_Status PATH_FindStartLinks(uint16_t directionFlags, uint16_t level, int32_t lon, int32_t lat,
                              uint16_t pointRole, PATH_LinkCandidate* out);
AL_Status PATH_FindStartLinks2(uint16_t directionFlags, uint16_t level, int32_t lon, int32_t lat,
                               uint16_t pointRole, PATH_LinkCandidate* out);
AL_Status PATH_FindNearLinks(uint16_t level, int32_t lon, int32_t lat, uint16_t pointRole, uint16_t* count,
                             PATH_NearLinkEntry out[2]);
AL_Status PATH_FindLinksNear(uint16_t level, int32_t lon, int32_t lat, uint16_t wanted, uint16_t* count,
                             PATH_LinkCandidate* out);
AL_Status PATH_FindLinksByKind(uint16_t level, int32_t lon, int32_t lat, uint16_t wanted, uint16_t* count,
                               PATH_LinkCandidate* out);
AL_Status PATH_FindNearLinksEx(uint16_t level, int32_t lon, int32_t lat, uint32_t keyNumber, uint16_t keySpan,
                               PATH_LinkCandidate* out, uint16_t* linkAttr);
// The link at the road node nearest to the coordinate, picked by the one-way rule.
AL_Status PATH_FindNearLinkAlt(uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* out);
AL_Status PATH_FindSingleLink(uint16_t level, int32_t lon, int32_t lat, PATH_LinkCandidate* out);

void PATH_MakeLinkCandidate(uint16_t level, const PATH_NearLink& link, PATH_LinkCandidate* out);
// The class of a near link: 1 with side flag B, else 2 with side flag A, else 0.
uint16_t PATH_NearLinkClass(const PATH_NearLink& link);
AL_Status PATH_LinkFromCandidate(const PATH_LinkCandidate& candidate, KWI_ParcelAccessorBase* accessor,
                                 KWI_BlockView* linkRecord);
// The parcel record of a candidate (its level, its sub-parcel from the network attribute) into the
// accessor: 0, or RT_ERR_AREA_READ.
AL_Status PATH_ReadCandidateParcel(const PATH_LinkCandidate& candidate, KWI_ParcelAccessorBase* accessor,
                                   KWI_BlockView* parcel);
AL_Status PATH_ResolveLink(const PATH_LinkCandidate& candidate, uint8_t direction, RT_LinkItem* item);
