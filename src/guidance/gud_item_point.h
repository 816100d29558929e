// The position part of a guide item: where the guide point lies, the heading from which the driver
// approaches it (the bearing from the point 100 m before it along the route), and a few facts of the
// guide link.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guidance/gud_records.h"
#include "platform/geo.h"

// The 56-byte point record of a crossing item (GUD_CrossingItem::point).
struct GUD_GP_PointRecord {
  int32_t longitude;
  int32_t latitude;
  uint16_t attributeBit;   // bit 3 of the guide link's attribute word of its leading end
  uint16_t heading;        // approach heading, 1/65536 of a circle
  uint32_t highway;        // 1: a highway guide point
  uint32_t nextRingIndex;  // (ring index of the guide link + 1) & 0x1FF
  uint16_t roadClass;
  uint8_t reserved[34];
};
static_assert(sizeof(GUD_GP_PointRecord) == GUD_CROSSING_POINT_BYTES);
static_assert(offsetof(GUD_GP_PointRecord, attributeBit) == 8);
static_assert(offsetof(GUD_GP_PointRecord, heading) == 10);
static_assert(offsetof(GUD_GP_PointRecord, highway) == 12);
static_assert(offsetof(GUD_GP_PointRecord, nextRingIndex) == 16);
static_assert(offsetof(GUD_GP_PointRecord, roadClass) == 20);

constexpr uint32_t GUD_APPROACH_METRES = 100;

class GUD_GP_PointItem {
 public:
  virtual ~GUD_GP_PointItem() = default;
  virtual void SetSource(GUD_GuideInfoEntry* entry) { source_ = entry; }
  // Clears and fills the record; the approach heading is also written into the entry. 0 without a
  // source.
  virtual int32_t MakePoint(GUD_GP_PointRecord* out);
  // The entry's default heading unless a point 100 m back can be found.
  virtual void ApproachHeading(uint32_t guideNumber, uint16_t* heading);
  // The coordinate 100 m before the end of ring record `ringIndex`, walking back no further than
  // `firstIndex`; 1, or 0 when no coordinate could be made.
  virtual int32_t PointBefore(uint32_t ringIndex, uint32_t firstIndex, GEO_Pair* position);
  // The parcel point 100 - distanceAfter metres back from the link's guide-point end along its four
  // shape entries; 1, or 0 when the shape is shorter.
  virtual int32_t PointOnLink(const GUD_LinkRecord& link, uint32_t distanceAfter, int16_t* x, int16_t* y);
  virtual int32_t IsHighwayPoint(uint32_t guideNumber, uint16_t flagWord);
  virtual uint16_t LinkAttributeBit(uint32_t guideNumber);

 private:
  GUD_GuideInfoEntry* source_ = nullptr;
};
