// The parts of a route write that read the assembled guide data of one route slot: the toll list
// (gate preparation and the route toll), the walk that makes the sections, boxes and summary, and the
// highway entry/exit block.
#pragma once

#include <cstdint>

#include "mapdata/kwi_tables.h"
#include "platform/geo.h"
#include "routeplan/pdm_route_record.h"

class CTollControlBlock;
class PATH_HeapRef;
class PATH_RouteStoreArea;
class TollControl;
struct TollGate;

struct PATH_BoundingBox {
  int32_t maxLon = PDM_EMPTY_BOX_MAX_LON;
  int32_t maxLat = PDM_EMPTY_BOX_MAX_LAT;
  int32_t minLon = PDM_EMPTY_BOX_MIN_LON;
  int32_t minLat = PDM_EMPTY_BOX_MIN_LAT;

  void Add(int32_t lon, int32_t lat);
  void Add(const GeoPoint& p) { Add(p.GetLongitude(), p.GetLatitude()); }
  void Write(uint8_t out[PDM_BOX_SIZE]) const;
};

// A view of a slot's guide data area with its arrays checked against the area: a header whose
// counts and offsets leave the area has no links, parcels or facility entries.
class PATH_GuideData {
 public:
  explicit PATH_GuideData(uint8_t* area);
  uint16_t LinkCount() const { return links_ == nullptr ? 0 : linkCount_; }
  uint16_t ParcelCount() const { return parcels_ == nullptr ? 0 : parcelCount_; }
  uint16_t FacilityCount() const { return facilities_ == nullptr ? 0 : facilityCount_; }
  uint8_t* Link(uint16_t i) const { return links_ + PDM_LINK_ENTRY_SIZE * i; }
  const uint8_t* Parcel(uint16_t i) const { return parcels_ + PDM_PARCEL_CODE_SIZE * i; }
  uint8_t* Facility(uint16_t i) const { return facilities_ + PDM_FACILITY_ENTRY_SIZE * i; }
  void SetFacilityCount(uint16_t n);
  GeoPoint EndPosition() const;
  uint8_t* Area() const { return area_; }

 private:
  uint8_t* Array(uint32_t countAt, uint32_t wordAt, uint32_t entrySize, uint32_t capacity, uint16_t* count) const;

  uint8_t* area_;
  uint8_t* links_ = nullptr;
  uint8_t* parcels_ = nullptr;
  uint8_t* facilities_ = nullptr;
  uint16_t linkCount_ = 0;
  uint16_t parcelCount_ = 0;
  uint16_t facilityCount_ = 0;
};

// Whether a link entry ends a facility group (bit 2 of its word at byte 10).
inline bool PATH_LinkEndsGroup(const uint8_t* link) {
  return ((link[PDM_LE_WORD10] | (link[PDM_LE_WORD10 + 1] << 8)) & PDM_LE_GROUP_END) != 0;
}

// Link entry flag word bits that gate preparation reads and writes.
constexpr uint16_t PATH_GATE_KEY_BITS = 0x3FF0;  // bits 4-13: the key, all set while unkeyed
constexpr uint16_t PATH_GATE_KEYED = 0x4000;
constexpr uint16_t PATH_FACILITY_CONTINUES = 0x0001;
constexpr uint32_t PATH_TOLL_GATES = 128;
constexpr uint32_t PATH_GATE_LIST_SIZE = 512;

class PATH_TollListBuilder {
 public:
  PATH_TollListBuilder() = default;
  ~PATH_TollListBuilder();
  PATH_TollListBuilder(const PATH_TollListBuilder&) = delete;
  PATH_TollListBuilder& operator=(const PATH_TollListBuilder&) = delete;

  // Takes the work buffers from the heap and has the toll control load the table; the ready flag
  // tells whether it did.
  void Init(PATH_HeapRef* heap);
  void SetAreas(uint8_t* guideData, uint8_t* tollList);
  void Build();
  // Compacts the facility entries to the gates a toll is calculated from, keys the group-end links
  // and fills the gate list; the number of gates.
  int16_t PrepareGates();

  bool IsReady() const { return ready_ != 0; }
  const TollGate* GetGates() const;

 private:
  TollControl* control_ = nullptr;
  PATH_HeapRef* heap_ = nullptr;
  uint8_t* guideData_ = nullptr;
  uint8_t* tollList_ = nullptr;
  CTollControlBlock* block_ = nullptr;
  uint8_t* work_ = nullptr;
  uint8_t* gateList_ = nullptr;
  uint8_t ready_ = 0;
};

class PATH_RouteSummaryBuilder {
 public:
  // The section count is the caller's; the walk takes the sections from the links' marks.
  PATH_RouteSummaryBuilder(int16_t sectionCount, uint8_t* guideData, const uint8_t* tollList);

  // 0, or 0x1404 when a link position cannot be converted.
  int32_t Walk();
  void ApplyToll();
  bool GetSectionEntry(uint16_t k, uint8_t out[PDM_SECTION_SIZE]) const;
  bool GetSectionBox(uint16_t k, uint8_t out[PDM_BOX_SIZE]) const;
  bool GetSectionStart(uint16_t k, uint16_t* firstLink, uint16_t* parcelIndex) const;
  void MakeSummary(uint8_t out[PDM_SUMMARY_SIZE]) const;
  void MakeRouteBox(uint8_t out[PDM_BOX_SIZE]) const;
  int32_t GetToll() const { return toll_; }

  // Route and section flag bits.
  static constexpr uint32_t kFlagD = 0x01;
  static constexpr uint32_t kKind10 = 0x02;
  static constexpr uint32_t kKind01 = 0x04;
  static constexpr uint32_t kFlagB = 0x08;
  static constexpr uint32_t kToll = 0x10;

 private:
  struct Section {
    uint16_t firstLink = 0;
    uint16_t parcelIndex = 0;
    uint32_t flags = 0;
    uint32_t distance = 0;
    PATH_BoundingBox box;
  };
  void NoteLinkFlags(const uint8_t* link);
  void EndSection();
  Section* Current() { return sectionIndex_ >= 0 && sectionIndex_ < 6 ? &sections_[sectionIndex_] : nullptr; }

  PATH_GuideData guide_;
  const uint8_t* tollList_;
  int32_t toll_ = 0;
  int16_t sectionIndex_ = -1;
  uint16_t linkIndex_ = 0;
  int16_t parcelIndex_ = -1;
  uint32_t routeFlags_ = 0;
  uint32_t sectionFlags_ = 0;
  uint32_t sectionDistance_ = 0;
  Section sections_[PDM_MAX_SECTIONS];
};

// The facility names come from FACIL.TBL as the map data loaded it.
class PATH_HighwayInfoBuilder : public KWI_TableData {
 public:
  PATH_HighwayInfoBuilder(PATH_HeapRef* heap, PATH_RouteStoreArea* storeArea);
  // Fills and writes the slot's 134-byte block, zero when nothing was found.
  void Build(uint16_t slot);

  // The block of a guide data area, with the merge buffer of 64 six-byte entries; false when the
  // block stays invalid (all zero).
  bool Fill(const PATH_GuideData& guide, uint8_t* mergeBuffer, uint8_t out[PDM_HIGHWAY_SIZE]);
  // Kept entries {key, attribute, group}; the number kept.
  static uint16_t MergeFacilities(const PATH_GuideData& guide, uint8_t* out);
  static bool StartsOffFlagB(const PATH_GuideData& guide);
  static bool EndsOffFlagB(const PATH_GuideData& guide);
  // Sections counted from 1 up to the link that ends facility group g; 0 without that link.
  static uint16_t SectionOfGroup(const PATH_GuideData& guide, uint16_t group);

 private:
  PATH_HeapRef* heap_;
  PATH_RouteStoreArea* storeArea_;
};
