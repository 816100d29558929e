// Section search management: the route points of a request made ready for the section searches
// (their request candidates copied into the route-point work area and their road links collected),
// and the copies that move search ends, search-end links and link entries between the work area
// and the route assembly.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_records.h"

struct PATH_SearchInput;

constexpr AL_Status PATH_ERR_POINTS_TOO_MANY = 0x1102;
constexpr AL_Status PATH_ERR_POINTS_TOO_FEW = 0x1104;
constexpr AL_Status PATH_ERR_END_TABLE_EMPTY = 0x110B;
constexpr AL_Status PATH_ERR_END_INDEX = 0x110C;
constexpr AL_Status PATH_ERR_NO_POINT_LEFT = 0x4203;
constexpr AL_Status PATH_ERR_STORED_ROUTE = 0x5001;
constexpr AL_Status PATH_ERR_STORED_POINT = 0x5108;
constexpr AL_Status PATH_ERR_LEVEL_CONVERSION = 0x1605;

// Request candidate flags that settle a point's end state.
constexpr uint16_t PATH_CAND_END_FLAG20 = 0x0020;
constexpr uint16_t PATH_CAND_END_FLAG10 = 0x0010;

// What the route builder hands to the point preparation.
struct PATH_PointPrep {
  const PATH_SearchInput* input = nullptr;
  uint16_t pointCount = 0;  // the request's
  uint16_t skipCount = 0;   // route points after the start that are left out
};

// Copies the kept points into the current route-point work area and collects each one's links:
// 0, or the first failure.
AL_Status PATH_PreparePoints(const PATH_PointPrep& prep);
// The request candidates of the kept points into the work area; the number of kept points.
uint16_t PATH_CopyRequestPoints(const PATH_PointPrep& prep);
// The links of kept point p.
AL_Status PATH_CollectOnePointLinks(const PATH_PointPrep& prep, uint16_t p);
// The one link of kept point p of a re-route: the nearest link to the current stored route's point.
AL_Status PATH_CollectFromStoredRoute(const PATH_PointPrep& prep, uint16_t p);

// Entry j of a point's search ends or search-end links on a side: 0, else a zeroed output with
// 0x110B (empty table) or 0x110C (j beyond the count).
AL_Status PATH_GetSearchEnd(uint16_t side, uint32_t point, uint16_t j, PATH_SearchEnd* out);
AL_Status PATH_GetEndLink(uint16_t side, uint32_t point, uint16_t j, PATH_SearchEndLink* out);

// count 18-byte link entries, and count 8-byte entries.
void PATH_CopyPointRecord(uint8_t* destination, const uint8_t* source, uint32_t count);
void PATH_CopyPointRecord2(uint8_t* destination, const uint8_t* source, uint32_t count);

// The 32-byte route point link record of a candidate.
void PATH_MakePointLinkRecord(const PATH_LinkCandidate& candidate, uint8_t out[32]);

// A route piece's link as an 8-byte parcel code and an 18-byte link entry whose id range is
// widened to cover link number `link`.
struct PATH_RoutePieceLink {
  uint32_t parcelCode[2];
  uint16_t level;
  uint8_t entry[18];  // the piece's own link entry
};
void PATH_FillLinkEntry(uint32_t link, uint16_t level, const uint8_t piece[18], uint8_t out[18]);
// 0, or 0x1605 when the piece's position cannot be expressed at the target level.
AL_Status PATH_MakeLinkEntry(uint32_t link, uint16_t targetLevel, const PATH_RoutePieceLink& piece, uint8_t outCode[8],
                             uint8_t outEntry[18]);
// The parcel code from position (or the piece's own) without conversion.
AL_Status PATH_MakeLinkEntryFromPoint(uint32_t link, uint16_t level, const uint8_t* position,
                                      const PATH_RoutePieceLink& piece, uint8_t outCode[8], uint8_t outEntry[18]);

// The link entries the route search's extraction rebuilds at a level change, made as above from
// records of a parcel code and a link entry (the piece's level is the entry's level nibble). A given
// point is placed at the level: its parcel and local position go into the record.
class PATH_RouteLinkEntryBuilder : public PATH_LinkEntryBuilder {
 public:
  int MakeLinkEntry(uint32_t linkRef, uint16_t level, const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                    uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) override;
  int MakeLinkEntryFromPoint(uint32_t linkRef, uint16_t level, const PATH_Coord* point,
                             const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                             uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) override;
};
// The builder the route search binds to its extraction.
PATH_LinkEntryBuilder* PATH_RouteLinkEntries();
