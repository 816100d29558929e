// The functions that read and compare route-link records, shared by the whole guidance engine, the
// view on the guide-info area, and the route check against the PATH service's current route.
//
// Names used for the fields of a link item (RT_LinkItem):
//   kind word           linkAttr: bits 12-15 link kind, bits 0-2 road class, bit 4, bit 8
//   entry flag word     the first stored word of a point entry (ref >> 16; bit 13 the boundary flag)
//   entry attribute     the point entry's flag byte and mask byte as one word (low 3 bits the road
//                       class the via-point check compares with 7)
//   P0..P3              shape summary: {point word, x, y} of the first, second, one before the last
//                       and the last shape point, in stored order
//   restriction words   segment attribute summary: [0] the flag word (bit 15: the segment's own
//                       words are present, so its forward restriction byte is valid; bit 14 the
//                       branch table's flag column), [2] the segment's first word, whose low byte is
//                       the forward restriction byte, [4] the previous segment's first word, the
//                       restriction seen when the link is travelled against stored order
#pragma once

#include <cstdint>

#include "guidance/gud_records.h"
#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/rt_link_item.h"

class PATH_PointRecord;
struct PDM_RoutePointInfo;

constexpr uint32_t GUD_ERR_BAD_DIRECTION = 0xF00B0301u;
constexpr uint32_t GUD_ERR_ZERO_SEGMENT = 0xF00B0302u;
constexpr uint32_t GUD_ERR_CONSUMER_AHEAD = 0xF00B1101u;

// The map level of the route's links: route records name level-0 parcels.
constexpr int32_t GUD_ROUTE_LEVEL = 0;

enum GUD_ShapeEnd : uint32_t { GUD_P0 = 0, GUD_P1 = 1, GUD_P2 = 2, GUD_P3 = 3 };

inline uint16_t GUD_PointWord(const RT_LinkItem& r, GUD_ShapeEnd p) { return r.shape[3 * p]; }
inline uint32_t GUD_PointXY(const RT_LinkItem& r, GUD_ShapeEnd p) {
  return KWI_PackXY(static_cast<int16_t>(r.shape[3 * p + 1]), static_cast<int16_t>(r.shape[3 * p + 2]));
}
inline uint16_t GUD_EntryFlagWord(const RT_PointEntry& e) { return static_cast<uint16_t>(e.ref >> 16); }
inline uint16_t GUD_EntryAttrWord(const RT_PointEntry& e) {
  return static_cast<uint16_t>(e.flags | (static_cast<uint16_t>(e.mask) << 8));
}
// Road class: the low 3 bits of the stored start entry's attribute word.
inline uint16_t GUD_RoadClassOf(const RT_LinkItem& r) { return GUD_EntryAttrWord(r.head.start) & 7; }
inline uint16_t GUD_LinkKindOf(const RT_LinkItem& r) { return r.linkAttr >> 12; }
inline uint16_t GUD_ForwardRestriction(const RT_LinkItem& r) { return r.segAttr[RT_SEG_FACILITY_KEY] & 0xFF; }
inline uint16_t GUD_BackwardRestriction(const RT_LinkItem& r) { return r.segAttr[RT_SEG_PREV_KEY]; }

// The link's length in metres; an unknown length (code 0xFFFF) counts as 0, so no distance sum wraps.
uint32_t GUD_LinkLength(const RT_LinkItem& r);

// The start or end of a link as another module names it.
struct GUD_LinkRef {
  uint32_t endPoint = 0;  // packed x/y
  KWI_ParcelCode parcel;
  uint32_t linkId = 0;
  uint32_t unused = 0;
  uint16_t endAttr = 0;   // attribute word of the chosen end's point entry
  uint16_t nodeO4 = 0;
  uint16_t linkKind = 0;  // bits 12-15 of the kind word
  uint16_t lastWord = 0;  // high half of the shape reference
  uint8_t flag = 0;       // bit 8 of the kind word
  uint8_t endFlag = 0;    // bit 13 of the chosen end's flag word
};

// Stateless; constructed on entry to many guidance functions.
class GUD_ScopeGuard {
 public:
  virtual ~GUD_ScopeGuard() = default;
};

bool GUD_LinkIsSame(const RT_LinkItem& a, const RT_LinkItem& b);
bool GUD_LinkIsSameDir(const RT_LinkItem& a, const RT_LinkItem& b);
bool GUD_LinkMatchesPosition(const PATH_PointRecord& position, const RT_LinkItem& r);
bool GUD_LinkHoldsVehicle(const PATH_PointRecord& position, const GUD_LinkRecord& r);
// Points A, B (packed x/y) of the segment leaving the link's start (first) or arriving at its end,
// in travel direction, and the point word that goes with them; 0 or GUD_ERR_BAD_DIRECTION.
uint32_t GUD_LinkEndSegment(const RT_LinkItem& r, bool first, uint32_t points[2], uint16_t* pointWord);
// The direction from points[0] to points[1] in 1/65536 of a circle; GUD_ERR_ZERO_SEGMENT for two equal
// points. A failed conversion gives the angle of whatever the conversion left.
uint32_t GUD_SegmentDirection(const uint32_t points[2], const KWI_ParcelCode& parcel, uint16_t* angle);
void GUD_AngleWindow(uint16_t a, uint16_t b, uint32_t kind, uint32_t flag, uint16_t* low, uint16_t* high);
inline int16_t GUD_AngleDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }
// The whole-link entry of a partial ring record.
bool GUD_FindPartialLink(const GUD_LinkRecord& r, const GUD_PartialLinkEntry** entry);
bool GUD_LinkMatchesRoutePoint(const RT_LinkItem& r, const PDM_RoutePointInfo& point);
bool GUD_BranchFlag100(const GUD_BranchTable& table, uint32_t i);
uint16_t GUD_SideClass(uint16_t code, uint32_t direction);
void GUD_MakeLinkRef(const RT_LinkItem& r, uint32_t startFlag, GUD_LinkRef* out);
// A link test of the judgement that never holds.
inline int GUD_LinkTestOff() { return 0; }

// The coordinate of a shape end of the link; false when the conversion fails.
bool GUD_ShapeEndCoordinate(const RT_LinkItem& r, GUD_ShapeEnd end, GEO_Pair* out);
// The straight distance from a point to a shape end; false when the conversion or the distance fails.
bool GUD_DistanceToShapeEnd(const RT_LinkItem& r, GUD_ShapeEnd end, const GEO_Pair& from, uint32_t* metres);

// True when the PATH service's current route word equals the caller's route id.
bool GUD_IsCurrentRoute(uint32_t routeId);

// The view on the guide-info area: the 16 entries in work memory, the header and the consumer window
// beside them in the guidance data area.
class GUD_GuideInfoView {
 public:
  GUD_GuideInfoView();
  virtual ~GUD_GuideInfoView() = default;
  virtual uint32_t Identity(uint32_t x) const { return x; }
  virtual uint8_t GetFlag() const;
  virtual void SetFlag(uint8_t flag);

  uint8_t* GetArea() const { return area_; }
  GUD_GuideInfoEntry* GetEntry(uint32_t i) const;
  void CopyHeader(GUD_GuideInfoHeader* out) const;
  GUD_GuideInfoHeader* HeaderAddress() const;
  GUD_ConsumerWindow* ConsumerAddress() const;
  void SetConsumerWindow(const GUD_ConsumerWindow& input);
  void SyncWithConsumer();
  GUD_CrossingItem* GetItemEntry(uint32_t i) const;
  GUD_ArrowItem* GetArrowEntry(uint32_t i) const;

 private:
  // Entries the consumer has taken: its first index ahead of the header's, modulo 16, never more than
  // the header counts (a consumer running ahead would otherwise wrap the count and leave the area
  // full for good).
  uint16_t ConsumedEntries() const;
  uint8_t* area_;
};
