// Test support: builds stored route records byte for byte, and the current-route area with the
// rebuilt link list, from a readable description of the route. The offsets here are written out from
// the record's byte tables on their own, not taken from the product's constants, so that a test
// comparing the two catches a misplaced field on either side.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RRB_Coord {
  int32_t longitude;
  int32_t latitude;
};

// One link entry, as it stands in the record.
struct RRB_Link {
  uint32_t first = 0;        // link reference: first number
  uint16_t span = 0;         // and span
  bool reverse = false;      // byte 6 bit 7: the route runs from first + span down to first
  uint8_t linkClass = 0;     // byte 6 bits 4-6
  uint8_t kind = 0;          // byte 6 bits 0-3
  uint8_t level = 0;         // byte 7 bits 0-3
  uint16_t lengthCode = 0;   // bytes 8-9 (bit 15 flag B)
  uint16_t word10 = 0xFFF0;  // bytes 10-11 (the group-end bit is set by FacilityGroup)
  uint8_t byte12 = 0;
  uint8_t byte13 = 0;
  uint16_t x = 0;            // where the route enters the link, in 1/4096 of the parcel
  uint16_t y = 0;
};

struct RRB_Facility {
  uint16_t key = 0;
  uint16_t attribute = 0;
};

struct RRB_Toll {
  uint16_t entryGate = 0;
  uint16_t exitGate = 0;
  int16_t value = 0;
  uint8_t flagB = 0;
  uint8_t flagA = 0;
};

struct RRB_RoutePoint {
  uint32_t parcelLat = 0;
  uint32_t parcelLon = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint32_t linkFirst = 0;
  uint16_t linkSpan = 0;
  uint8_t level = 0;
  bool flag = false;
  uint16_t value = 0;
  uint16_t lengthA = 0;
  uint16_t lengthB = 0;
  uint32_t packed = 0;
};

struct RRB_Section {
  uint32_t flags = 0;
  uint32_t distance = 0;
  uint32_t learnedMinutes = 0xFFFFFFFFu;
  uint32_t standardMinutes = 0xFFFFFFFFu;
};

struct RRB_Box {
  int32_t maxLon = -165888000;
  int32_t maxLat = -82944000;
  int32_t minLon = 165888000;
  int32_t minLat = 82944000;
};

class RouteRecordBuilder {
 public:
  static constexpr uint32_t kRecordSize = 45140;
  static constexpr uint32_t kGuideDataOffset = 23508;
  static constexpr uint32_t kCurrentAreaSize = 135178;
  static constexpr uint32_t kCurrentRecordOffset = 40;  // head 20, counter 4, store header 16

  // The links that follow lie in this parcel: the next link gets byte 7 bit 7.
  RouteRecordBuilder& Parcel(uint32_t latWord, uint32_t lonWord);
  // The next link begins a section (byte 7 bit 6); the route's first link always does.
  RouteRecordBuilder& Section();
  RouteRecordBuilder& Link(const RRB_Link& link);
  // count links from a template, the first number rising by one from the template's.
  RouteRecordBuilder& Links(uint32_t count, const RRB_Link& pattern);
  // A facility group ending at the last link so far: its word 10 gets bit 2, and the entries are
  // appended, each after the first continuing the group.
  RouteRecordBuilder& FacilityGroup(const std::vector<RRB_Facility>& entries);
  RouteRecordBuilder& Toll(const RRB_Toll& record);
  // Without a total the list's total is the sum of the positive values.
  RouteRecordBuilder& TollTotal(int16_t total);
  // Per-link word of link i (i < 1,024): travel time and extra delay in seconds.
  RouteRecordBuilder& LinkWord(uint32_t i, uint16_t seconds, uint16_t delay);
  // Link shape of link i (i < 1,024): shift and up to eight {dy, dx} pairs.
  RouteRecordBuilder& Shape(uint32_t i, uint8_t shift, const std::vector<std::pair<int8_t, int8_t>>& deltas);
  RouteRecordBuilder& RoutePoint(const RRB_RoutePoint& point);
  // The point header: positions and their flags (flags may be shorter: the rest are 0).
  RouteRecordBuilder& Points(const std::vector<RRB_Coord>& positions, const std::vector<uint16_t>& flags = {});
  RouteRecordBuilder& StartEnd(RRB_Coord start, RRB_Coord end);
  // Section entry k; without one it is computed from the links (flags and distance, times unknown).
  RouteRecordBuilder& SectionEntry(uint32_t k, const RRB_Section& section);
  RouteRecordBuilder& SectionBox(uint32_t k, const RRB_Box& box);
  RouteRecordBuilder& RouteBox(const RRB_Box& box);
  // Summary times and toll; flags and distance are the sum of the sections unless given.
  RouteRecordBuilder& Summary(uint32_t learnedMinutes, uint32_t standardMinutes, int32_t toll);
  RouteRecordBuilder& SummaryFlagsAndDistance(uint32_t flags, uint32_t distance);
  RouteRecordBuilder& Highway(uint16_t entrySection, uint16_t exitSection, const std::u16string& entryName,
                              const std::u16string& exitName, uint16_t entryKey, uint16_t exitKey);
  RouteRecordBuilder& Status(uint16_t status);
  RouteRecordBuilder& Status2(uint16_t status2);
  // The store header written before the record in the current-route area.
  RouteRecordBuilder& StoreHeader(uint16_t flags, uint32_t id, uint16_t value);

  uint32_t LinkCount() const { return static_cast<uint32_t>(links_.size()); }
  // Section of every link, by the section marks.
  std::vector<uint32_t> LinkSections() const;

  // The 45,140-byte record in its assembled form; empty when the route exceeds its limits (1,024
  // links, 320 parcels, 64 facility entries, 7 route points).
  std::vector<uint8_t> Build() const;
  // The 135,178-byte current-route area with the rebuilt link list behind the record (one entry per
  // link, up to 4,990, parcels from byte 32); empty beyond its limits.
  std::vector<uint8_t> BuildCurrentRoute(uint32_t counter) const;

 private:
  struct LinkRow {
    RRB_Link link;
    bool nextParcel;
    bool sectionStart;
  };
  struct FacilityRow {
    RRB_Facility facility;
    bool continues;
  };
  void WriteCommon(uint8_t* record) const;
  void WriteLinkEntry(uint8_t* p, const LinkRow& row) const;
  std::vector<RRB_Section> ComputedSections() const;

  std::vector<std::pair<uint32_t, uint32_t>> parcels_;
  std::vector<LinkRow> links_;
  std::vector<FacilityRow> facilities_;
  std::vector<RRB_Toll> tolls_;
  bool hasTollTotal_ = false;
  int16_t tollTotal_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> linkWords_;
  struct ShapeRow {
    uint32_t link;
    uint8_t shift;
    std::vector<std::pair<int8_t, int8_t>> deltas;
  };
  std::vector<ShapeRow> shapes_;
  std::vector<RRB_RoutePoint> routePoints_;
  std::vector<RRB_Coord> positions_;
  std::vector<uint16_t> pointFlags_;
  RRB_Coord start_{0, 0};
  RRB_Coord end_{0, 0};
  bool pendingParcel_ = false;
  bool pendingSection_ = false;
  std::vector<std::pair<uint32_t, RRB_Section>> sectionOverrides_;
  std::vector<std::pair<uint32_t, RRB_Box>> sectionBoxes_;
  RRB_Box routeBox_;
  uint32_t learned_ = 0xFFFFFFFFu;
  uint32_t standard_ = 0xFFFFFFFFu;
  int32_t toll_ = 0;
  bool hasSummaryFlags_ = false;
  uint32_t summaryFlags_ = 0;
  uint32_t summaryDistance_ = 0;
  bool hasHighway_ = false;
  uint16_t hwEntrySection_ = 0, hwExitSection_ = 0, hwEntryKey_ = 0, hwExitKey_ = 0;
  std::u16string hwEntryName_, hwExitName_;
  uint16_t status_ = 0;
  uint16_t status2_ = 0;
  uint16_t headerFlags_ = 0;
  uint32_t headerId_ = 0xFFFFFFFFu;
  uint16_t headerValue_ = 0x7FFF;
};
