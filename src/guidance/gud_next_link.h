// At the end node of a route link: the links that leave the node, which of them the route takes, the
// turn angle into each (the branch table the guide-point judgement reads), and the holder through
// which guidance reads the parcel record of a link.
#pragma once

#include <cstdint>
#include <memory>

#include "guidance/gud_records.h"
#include "mapdata/kwi_view.h"
#include "routeplan/rt_link_shape.h"

class KWI_ParcelAccessorBase;
class PDM_RouteReader;
struct PDM_RoutePointInfo;

// The other-branches copy keeps at most the branch store's 14 items; more are dropped and reported.
constexpr uint32_t GUD_ERR_BRANCHES_DROPPED = 0xF00B0303u;
// A link shorter than 2 m is a connector, looked through for angles.
constexpr uint32_t GUD_CONNECTOR_METRES = 2;
// 30 degrees in 1/65536 of a circle: the straight-on limit.
constexpr int32_t GUD_STRAIGHT_LIMIT = 5462;

enum GUD_NextLinkMode : uint32_t {
  GUD_NEXT_ROUTE = 0,     // the guide-point search: the route's next link
  GUD_NEXT_SHAPE = 1,     // the route match only, with the matched link's shape
  GUD_NEXT_STRAIGHT = 2,  // the road-ahead pass: the branch nearest to straight on
  GUD_NEXT_GIVEN = 3,     // the route-ahead pass: the link already in the next link
};

enum GUD_NextLinkResult : int32_t {
  GUD_NEXT_NONE = 0,       // no route continuation, or an error
  GUD_NEXT_SAME = 1,       // the route goes on in the same stored route link
  GUD_NEXT_FOLLOWING = 2,  // the route goes on in the next stored route link
  GUD_NEXT_NO_CANDIDATE = 4,
};

// Where the candidates go: the node's links (16), optionally a second area for the links beyond a
// connector, and in mode 1 the shape descriptors and the buffer for their points.
struct GUD_CandidateAreas {
  RT_LinkItem* candidates = nullptr;  // RT_NEXT_LINKS_MAX items
  RT_LinkItem* second = nullptr;      // RT_NEXT_LINKS_MAX items, or none
  RT_ShapePoint* shapeBuffer = nullptr;
  uint32_t shapeCapacity = 0;  // bytes
};

class GUD_GP_GetNextLinkAndAngle {
 public:
  virtual ~GUD_GP_GetNextLinkAndAngle() = default;
  // The route link pair, the current ring record (its end node in travel direction), the mode; the
  // next link (in mode 3 the caller's route link), the branch table (not in mode 1), the matched
  // link's shape (mode 1), the other branches (or none), and the incoming angle carried from node to
  // node by the caller.
  virtual int32_t Search(const RT_RouteLinkPair& pair, const GUD_LinkRecord& current, GUD_NextLinkMode mode,
                         RT_LinkItem* next, GUD_BranchTable* table, RT_ShapeOutput* shape,
                         GUD_BranchStoreEntry* others, const GUD_CandidateAreas& areas, uint16_t* carriedAngle);
  virtual void MarkClass4(uint32_t count, const RT_LinkItem* candidates, GUD_BranchTable* table);
  virtual uint16_t StraightBranch(const GUD_LinkRecord& current, const GUD_BranchTable& table);
};

// The restriction flag of a branch from its restriction code (bits 0-1 of the forward restriction
// byte while the flag word's bit 15 is set, of the backward restriction word for a branch travelled
// against stored order): 1 for a code that closes the branch in its direction (3, 1 with direction 0,
// 2 with direction 1), 0 for code 0; the other codes leave the flag as it was.
void GUD_BranchRestriction(const RT_LinkItem& candidate, uint8_t* flag);

// What a parcel record read asks for.
enum GUD_RecordRequestBits : uint32_t {
  GUD_READ_PLAIN = 0x800,        // the record as read
  GUD_READ_SECOND_KIND = 0x1000,  // through the second accessor kind
  GUD_READ_SUB_RECORD_2 = 0x2000,
  GUD_READ_WHOLE = 0x8000,       // the whole record, and set the parcel scale from it
};

struct GUD_LinkRequest {
  uint32_t word = 0;
  KWI_ParcelCode parcel;
  uint32_t position = 0;  // packed parcel-relative point
  uint16_t linkWord = 0;  // bits 14-15 01: read by link, sub-parcel row in bit 4, column in bit 0
};

// Holds the accessor of one read; the data stays valid while the holder does, and the accessor is
// released when the holder is released or destroyed, whatever the read's outcome.
class GUD_ParcelRecordHolder {
 public:
  GUD_ParcelRecordHolder();
  ~GUD_ParcelRecordHolder();
  GUD_ParcelRecordHolder(const GUD_ParcelRecordHolder&) = delete;
  GUD_ParcelRecordHolder& operator=(const GUD_ParcelRecordHolder&) = delete;
  void Init();
  void Release();
  // 0 with the data, else the accessor's status, 0xF0070101 (the position has no parcel) or
  // 0xF0070102 (a required sub-record is missing).
  uint32_t Read(const GUD_LinkRequest& request, KWI_BlockView* data);
  bool Holds() const { return accessor_ != nullptr; }

 private:
  std::unique_ptr<KWI_ParcelAccessorBase> accessor_;
};

// The whole parcel record of a route point's link, read by the point's parcel and position: 0 with
// the data, else the holder's status.
uint32_t GUD_ReadRoutePointRecord(const PDM_RoutePointInfo& point, GUD_ParcelRecordHolder* holder,
                                  KWI_BlockView* data);
// Stored route entry i as the next-link search compares it; left all ones without one.
void GUD_RouteLinkEntryOf(PDM_RouteReader& route, uint16_t i, RT_RouteLinkEntry* entry);
