// One stored route (45,140 bytes, little-endian, values at any byte address), the handle through
// which records are bound, copied and written, and the holder that locks a stored route for reading.
#pragma once

#include <cstdint>

#include "platform/al_status.h"

constexpr AL_Status PDM_ERR_NO_HANDLE_OBJECT = 0xF00A0000u;
constexpr AL_Status PDM_ERR_BUFFER_TOO_SMALL = 0xF00A0100u;
constexpr AL_Status PDM_ERR_SECTION_INDEX = 0xF00A0101u;
constexpr AL_Status PDM_ERR_POINT_INDEX = 0xF00A0102u;
constexpr AL_Status PDM_ERR_ROUTE_NUMBER = 0xF00A0103u;
constexpr AL_Status PDM_ERR_NO_POINT_DATA = 0xF00A0130u;
constexpr AL_Status PDM_ERR_NO_HANDLE = 0xF00A0140u;
constexpr AL_Status PATH_ERR_WORK_STORE_UNKNOWN = 0xF00A0600u;

// Record layout.
constexpr uint32_t PDM_ROUTE_RECORD_SIZE = 45140;
constexpr uint32_t PDM_REC_SECTIONS = 0;
constexpr uint32_t PDM_REC_SUMMARY = 96;
constexpr uint32_t PDM_REC_HIGHWAY = 116;
constexpr uint32_t PDM_REC_POINT_HEADER = 250;
constexpr uint32_t PDM_REC_SECTION_STARTS = 322;
constexpr uint32_t PDM_REC_SECTION_BOXES = 348;
constexpr uint32_t PDM_REC_ROUTE_BOX = 444;
constexpr uint32_t PDM_REC_LINK_WORDS = 460;
constexpr uint32_t PDM_REC_LINK_SHAPES = 4556;
constexpr uint32_t PDM_REC_TOLL_LIST = 22988;
constexpr uint32_t PDM_REC_STATUS = 23504;
constexpr uint32_t PDM_REC_STATUS2 = 23506;
constexpr uint32_t PDM_REC_GUIDE_DATA = 23508;

constexpr uint32_t PDM_MAX_SECTIONS = 6;
constexpr uint32_t PDM_MAX_POINTS = 7;
constexpr uint32_t PDM_SECTION_SIZE = 16;
constexpr uint32_t PDM_SUMMARY_SIZE = 20;
constexpr uint32_t PDM_HIGHWAY_SIZE = 134;
constexpr uint32_t PDM_POINT_HEADER_SIZE = 72;
constexpr uint32_t PDM_SECTION_START_SIZE = 4;
constexpr uint32_t PDM_BOX_SIZE = 16;
constexpr uint32_t PDM_LINK_SLOTS = 1024;  // per-link words and shapes exist for these links only
constexpr uint32_t PDM_LINK_WORD_SIZE = 4;
constexpr uint32_t PDM_LINK_SHAPE_SIZE = 18;
constexpr uint32_t PDM_LINK_WORDS_SIZE = PDM_LINK_SLOTS * PDM_LINK_WORD_SIZE;
constexpr uint32_t PDM_LINK_SHAPES_SIZE = PDM_LINK_SLOTS * PDM_LINK_SHAPE_SIZE;
constexpr uint32_t PDM_TOLL_LIST_SIZE = 516;
constexpr uint32_t PDM_TOLL_RECORDS = 64;
constexpr uint32_t PDM_TOLL_RECORD_SIZE = 8;

// Point header: count, seven flag words, seven positions.
constexpr uint32_t PDM_PH_COUNT = 0;
constexpr uint32_t PDM_PH_FLAGS = 2;
constexpr uint32_t PDM_PH_POSITIONS = 16;

// Highway entry/exit block.
constexpr uint32_t PDM_HW_VALID = 0;
constexpr uint32_t PDM_HW_ENTRY_SECTION = 2;
constexpr uint32_t PDM_HW_EXIT_SECTION = 4;
constexpr uint32_t PDM_HW_ENTRY_NAME = 6;
constexpr uint32_t PDM_HW_EXIT_NAME = 68;
constexpr uint32_t PDM_HW_NAME_UNITS = 31;
constexpr uint32_t PDM_HW_ENTRY_KEY = 130;
constexpr uint32_t PDM_HW_EXIT_KEY = 132;

// Guide data area and its header.
constexpr uint32_t PDM_GUIDE_DATA_SIZE = 21632;
constexpr uint32_t PDM_GD_LINK_COUNT = 0;
constexpr uint32_t PDM_GD_PARCEL_COUNT = 2;
constexpr uint32_t PDM_GD_POINT_COUNT = 4;
constexpr uint32_t PDM_GD_FACILITY_COUNT = 6;
constexpr uint32_t PDM_GD_LINKS_WORD = 8;
constexpr uint32_t PDM_GD_PARCELS_WORD = 10;
constexpr uint32_t PDM_GD_POINTS_WORD = 12;
constexpr uint32_t PDM_GD_FACILITIES_WORD = 14;
constexpr uint32_t PDM_GD_START_POS = 16;
constexpr uint32_t PDM_GD_END_POS = 24;
constexpr uint32_t PDM_GD_HEADER_SIZE = 32;
// Where the route assembly places the arrays.
constexpr uint32_t PDM_GD_LINKS = 32;
constexpr uint32_t PDM_GD_PARCELS = 18464;
constexpr uint32_t PDM_GD_POINTS = 21024;
constexpr uint32_t PDM_GD_FACILITIES = 21248;
constexpr uint32_t PDM_MAX_LINKS = 1024;
constexpr uint32_t PDM_MAX_PARCELS = 320;
constexpr uint32_t PDM_MAX_FACILITIES = 64;
constexpr uint32_t PDM_LINK_ENTRY_SIZE = 18;
constexpr uint32_t PDM_PARCEL_CODE_SIZE = 8;
constexpr uint32_t PDM_ROUTE_POINT_ENTRY_SIZE = 32;
constexpr uint32_t PDM_FACILITY_ENTRY_SIZE = 6;
// The rebuilt link list of the current route: parcels where the links were, links behind the
// record, one entry per map-data link.
constexpr uint32_t PDM_REBUILT_LINKS_WORD = 10816;
constexpr uint32_t PDM_REBUILT_LINKS = 21632;
constexpr uint32_t PDM_REBUILT_MAX_LINKS = 4990;
constexpr uint32_t PDM_REBUILT_MAX_PARCELS = 2624;

// Link entry (18 bytes).
constexpr uint32_t PDM_LE_REF = 0;       // u32 as two words, high first; then u16 span
constexpr uint32_t PDM_LE_SPAN = 4;
constexpr uint32_t PDM_LE_KIND = 6;      // bit 7 direction, bits 4-6 class, bits 0-3 kind
constexpr uint32_t PDM_LE_MARKS = 7;     // bit 7 next parcel, bit 6 section start, bits 0-3 level
constexpr uint32_t PDM_LE_LENGTH = 8;    // bits 0-11 mantissa, 12-14 exponent, bit 15 flag B
constexpr uint32_t PDM_LE_WORD10 = 10;   // bit 2 facility group end, bits 4-13 value, 14-15
constexpr uint32_t PDM_LE_BYTE12 = 12;   // bits 0-2, bit 3 flag C, bit 5 toll
constexpr uint32_t PDM_LE_BYTE13 = 13;   // bits 0-3, bit 4 flag D
constexpr uint32_t PDM_LE_X = 14;
constexpr uint32_t PDM_LE_Y = 16;
constexpr uint8_t PDM_LE_NEXT_PARCEL = 0x80;
constexpr uint8_t PDM_LE_SECTION_START = 0x40;
constexpr uint16_t PDM_LE_GROUP_END = 0x0004;

// Status word bits.
constexpr uint16_t PDM_STATUS_START_LINK = 0x8000;
constexpr uint16_t PDM_STATUS_VARIANT = 0x4000;
constexpr uint16_t PDM_STATUS_DETOUR = 0x2000;
constexpr uint16_t PDM_STATUS_TOLL_VARIANT = 0x1000;

// The empty bounding box: every maximum below every minimum.
constexpr int32_t PDM_EMPTY_BOX_MAX_LON = -165888000;
constexpr int32_t PDM_EMPTY_BOX_MAX_LAT = -82944000;
constexpr int32_t PDM_EMPTY_BOX_MIN_LON = 165888000;
constexpr int32_t PDM_EMPTY_BOX_MIN_LAT = 82944000;

// Metres of a stored link length code: (code & 0xFFF) x 4^exponent; bit 15 is a flag, not length.
uint32_t PDM_DecodeLength(uint16_t code);

// Sections of a record whose point header holds the given point count: one fewer than the points,
// never more than six.
uint32_t PDM_SectionCountOf(uint16_t pointCount);

class PDM_RouteRecord {
 public:
  PDM_RouteRecord() = default;
  virtual ~PDM_RouteRecord() = default;
  PDM_RouteRecord(const PDM_RouteRecord&) = delete;
  PDM_RouteRecord& operator=(const PDM_RouteRecord&) = delete;

  AL_Status Bind(void* address, uint32_t size, uint32_t* needed);
  // Copies the other record's bytes; nothing when both are one handle or either is unbound.
  void Assign(const PDM_RouteRecord& other);
  void GetAddress(void** address) const { *address = record_; }
  uint8_t* Data() const { return record_; }
  bool IsBound() const { return record_ != nullptr; }

  // Zeroes the counts and the summary; the arrays keep their old bytes, readers go by the counts.
  void Clear();

  uint8_t* GetGuideData() const { return Area(PDM_REC_GUIDE_DATA); }
  uint8_t* GetLinkWords() const { return Area(PDM_REC_LINK_WORDS); }
  uint8_t* GetLinkShapes() const { return Area(PDM_REC_LINK_SHAPES); }
  uint8_t* GetTollList() const { return Area(PDM_REC_TOLL_LIST); }

  // Point count of the point header, and the sections it makes.
  uint16_t GetPointCount() const;
  uint32_t GetSectionCount() const { return PDM_SectionCountOf(GetPointCount()); }

  // Section operations refuse an index at or above the section count, so that the stale entry of
  // an earlier route behind the cleared counts never reads as a section of this one.
  AL_Status GetSection(uint16_t i, uint8_t out[PDM_SECTION_SIZE]) const;
  AL_Status SetSection(uint16_t i, const uint8_t in[PDM_SECTION_SIZE]);
  AL_Status GetSummary(uint8_t out[PDM_SUMMARY_SIZE]) const;
  AL_Status SetSummary(const uint8_t in[PDM_SUMMARY_SIZE]);
  AL_Status SetPointHeader(const uint8_t in[PDM_POINT_HEADER_SIZE]);
  AL_Status SetHighway(const uint8_t in[PDM_HIGHWAY_SIZE]);
  AL_Status SetSectionBox(uint16_t i, const uint8_t in[PDM_BOX_SIZE]);
  AL_Status SetBoundingBox(const uint8_t in[PDM_BOX_SIZE]);
  AL_Status SetSectionStart(uint16_t i, uint16_t firstLink, uint16_t parcelIndex);
  AL_Status SetStatus2(uint16_t value);
  uint16_t GetStatus() const;
  uint16_t GetStatus2() const;
  void SetFlag8000(bool on) { SetStatusBit(PDM_STATUS_START_LINK, on); }
  void SetFlag4000(bool on) { SetStatusBit(PDM_STATUS_VARIANT, on); }
  void SetFlag2000(bool on) { SetStatusBit(PDM_STATUS_DETOUR, on); }
  void SetFlag1000(bool on) { SetStatusBit(PDM_STATUS_TOLL_VARIANT, on); }

  // Creates the handle object in an empty slot, then binds it.
  static AL_Status EnsureBind(PDM_RouteRecord** slot, void* address, uint32_t size);
  static void DeleteHandle(PDM_RouteRecord** slot);

  void LoadGuideData(const uint8_t in[PDM_GUIDE_DATA_SIZE]);
  void LoadLinkWords(const uint8_t in[PDM_LINK_WORDS_SIZE]);
  void LoadLinkShapes(const uint8_t in[PDM_LINK_SHAPES_SIZE]);

 private:
  uint8_t* Area(uint32_t offset) const { return record_ == nullptr ? nullptr : record_ + offset; }
  AL_Status CheckSection(uint16_t i) const;
  void SetStatusBit(uint16_t bit, bool on);

  uint8_t* record_ = nullptr;
};

// Locks one stored route by number (-1 the current route) and gives its areas while it holds it.
class PDM_AreaHolder {
 public:
  PDM_AreaHolder() = default;
  virtual ~PDM_AreaHolder();
  PDM_AreaHolder(const PDM_AreaHolder&) = delete;
  PDM_AreaHolder& operator=(const PDM_AreaHolder&) = delete;

  // 1 when the route is held; 0, holding nothing, when the route-data interface refuses it.
  int Lock(int32_t routeNumber);
  void Unlock();
  uint8_t* GetRouteArea() const;
  uint8_t* GetPointHeader() const;
  uint8_t* GetRecord() const { return record_; }
  int32_t GetRouteNumber() const { return routeNumber_; }

 private:
  int32_t routeNumber_ = 0;
  uint8_t* record_ = nullptr;
};
