// The reader of stored routes: questions about a route as a whole and about each link by index,
// answered by a cursor that walks the record's link list. Every array is found through the guide
// data header, so one reader serves an assembled route and the current route's rebuilt list.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "platform/geo.h"
#include "routeplan/pdm_route_record.h"

struct KWI_ParcelCode;
class PDM_If;

// The map data's parcel conversions as the reader uses them; a test may put its own in place.
struct PDM_ParcelConversion {
  int (*toLonLat)(uint32_t latWord, uint32_t lonWord, uint32_t xy, int32_t level, int32_t* lon, int32_t* lat);
  int (*neighbour)(int32_t rows, int32_t columns, int32_t level, uint32_t latWord, uint32_t lonWord,
                   KWI_ParcelCode* out);
};
// Null puts the map data's own conversions back.
void PDM_SetParcelConversion(const PDM_ParcelConversion* conversion);
// A parcel position (x in the low half) of a level converted with the conversions in place; 0 when
// it cannot be.
int PDM_ParcelPosToGeo(const uint8_t code[8], uint32_t position, uint16_t level, GeoPoint* out);

// A route point entry unpacked (36 bytes).
struct PDM_RoutePointInfo {
  uint8_t linkRef[6];
  uint16_t level;
  uint16_t packedHigh;  // bits 21-24 of the packed value
  uint16_t packedMid;   // bits 9-20
  uint16_t packedLow;   // bits 0-8
  uint16_t value;
  uint8_t parcelCode[8];
  uint32_t position;  // x in the low half
  uint32_t lengthA;   // metres
  uint32_t lengthB;
};
static_assert(sizeof(PDM_RoutePointInfo) == 36, "the unpacked route point is 36 bytes");

// The highway entrance or exit (66 bytes).
struct PDM_HighwayFacility {
  char16_t name[31];
  uint16_t sectionIndex;
  uint16_t key;
};
static_assert(sizeof(PDM_HighwayFacility) == 66, "the highway facility record is 66 bytes");

class PDM_RouteRoot {
 public:
  virtual ~PDM_RouteRoot() = default;
  static uint32_t DecodeLength(uint16_t code) { return PDM_DecodeLength(code); }
};

// Which toll list record a toll-gate facility entry stands for. Gates are matched in route order,
// so each search starts behind the last record matched.
class PDM_TollGateMatch {
 public:
  virtual ~PDM_TollGateMatch() = default;
  void Bind(const uint8_t* tollList);
  void Forward(uint16_t key, uint16_t attribute);
  bool IsMatched() const { return matched_ != 0; }
  // The matched record's fee and flag A; 0 and 0 unless matched with a fee of 1 or more.
  void GetFee(uint16_t* fee, uint8_t* flagA) const;

 private:
  const uint8_t* tollList_ = nullptr;
  uint16_t record_ = 0;
  uint8_t matched_ = 0;
};

// The facility group of the cursor's link: a group is an entry whose flags bit 0 is clear and the
// entries directly after it that have the bit set.
class PDM_FacilityPosition {
 public:
  virtual ~PDM_FacilityPosition() = default;
  void Init(const uint8_t* entries, uint16_t count, const uint8_t* tollList);
  void Next();
  void Previous();
  uint16_t GetIndex() const { return index_; }
  uint16_t GetGroupSize() const { return groupSize_; }
  bool AtEnd() const { return atEnd_ != 0; }
  const uint8_t* Entry(uint16_t i) const { return entries_ + PDM_FACILITY_ENTRY_SIZE * i; }
  const PDM_TollGateMatch& GetMatch() const { return match_; }
  uint16_t GetCount() const { return count_; }

 private:
  uint16_t SizeAt(uint16_t index) const;
  void MatchEntry(PDM_TollGateMatch* match, uint16_t i) const;

  PDM_TollGateMatch match_;
  const uint8_t* entries_ = nullptr;
  uint16_t index_ = 0;
  uint16_t count_ = 0;
  uint16_t groupSize_ = 0;
  uint8_t atEnd_ = 0;
  const uint8_t* tollList_ = nullptr;
};

class PDM_LinkPosition {
 public:
  virtual ~PDM_LinkPosition() = default;
  void Init(const uint8_t* links, uint16_t linkCount, const uint8_t* parcels, uint16_t parcelCount,
            const uint8_t* facilities, uint16_t facilityCount, const uint8_t* tollList);
  // False, changing nothing, on the last link (forward) or the first (backward).
  bool StepForward();
  bool StepBackward();

  const uint8_t* Link() const { return LinkAt(linkIndex_); }
  const uint8_t* LinkAt(uint16_t i) const {
    return links_ == nullptr || i >= linkCount_ ? nullptr : links_ + PDM_LINK_ENTRY_SIZE * i;
  }
  const uint8_t* Parcel() const;
  uint16_t GetLinkIndex() const { return linkIndex_; }
  uint16_t GetParcelIndex() const;
  uint16_t GetSection() const { return section_; }
  uint16_t GetLinkCount() const { return linkCount_; }
  bool IsLast() const { return linkCount_ == 0 || linkIndex_ + 1 >= linkCount_; }
  const PDM_FacilityPosition& GetFacility() const { return facility_; }

 private:
  PDM_FacilityPosition facility_;
  const uint8_t* links_ = nullptr;
  const uint8_t* parcels_ = nullptr;
  uint16_t linkIndex_ = 0;
  uint16_t parcelMarks_ = 0;  // next-parcel marks seen on links 0..linkIndex
  uint16_t section_ = 0;
  uint16_t linkCount_ = 0;
  uint16_t parcelCount_ = 0;
};

// Position A is the cursor's link, B the one after it (A itself on the last link).
class PDM_RouteCursor {
 public:
  virtual ~PDM_RouteCursor() = default;
  void Init(const uint8_t* links, uint16_t linkCount, const uint8_t* parcels, uint16_t parcelCount,
            const uint8_t* facilities, uint16_t facilityCount, const uint8_t* tollList);
  // Moves A to link i, one link per step; beyond the last link it stops there.
  void GotoLink(uint16_t i);
  const PDM_LinkPosition& A() const { return a_; }
  const PDM_LinkPosition& B() const { return b_; }

 private:
  PDM_LinkPosition a_;
  PDM_LinkPosition b_;
};

class PDM_RouteReader : public PDM_RouteRoot {
 public:
  PDM_RouteReader() = default;
  ~PDM_RouteReader() override;
  PDM_RouteReader(const PDM_RouteReader&) = delete;
  PDM_RouteReader& operator=(const PDM_RouteReader&) = delete;

  // Binds the reader to a record in memory: extent is how many bytes from the record's start may be
  // read (the current route's list lies behind its record). 0, reading nothing, when an array of the
  // guide data header does not fit inside the extent.
  int CreateCursor(const uint8_t* record, uint32_t extent = PDM_ROUTE_RECORD_SIZE);

  virtual uint16_t GetLinkCount();
  virtual uint16_t GetPointCount();
  virtual uint16_t GetSectionCount();
  virtual int FindLinkByRefFrom(uint16_t start, uint32_t id, uint16_t* index);
  virtual int FindLinkByRef(uint32_t id, uint16_t* index);
  virtual AL_Status GetExtra16(uint8_t out[16]);
  virtual AL_Status GetToll(int32_t* toll);
  virtual AL_Status GetDistance(uint32_t* metres);
  virtual AL_Status GetRouteFlags(uint32_t* flags);
  virtual AL_Status GetTimes(int32_t* standard, int32_t* learned);
  virtual int GetHighwayFacility(uint16_t which, PDM_HighwayFacility* out);
  virtual AL_Status GetStatus2(uint16_t* status2);
  virtual int HasFlag4000();
  virtual int HasFlag2000();
  virtual int HasFlag8000();
  virtual int HasFlag1000();
  virtual AL_Status GetPointPos(uint16_t mode, uint16_t i, GeoPoint* out);
  virtual AL_Status GetRoutePoint(uint16_t i, PDM_RoutePointInfo* out);
  virtual AL_Status GetPointFlags(uint16_t i, uint16_t* flags);
  virtual int IsRoutePointFlagSet(uint16_t i);
  virtual AL_Status GetSectionBox(uint16_t i, uint8_t out[16]);
  virtual AL_Status GetSectionDistance(uint16_t i, uint32_t* metres);
  virtual AL_Status GetSectionFlags(uint16_t i, uint32_t* flags);
  virtual AL_Status GetSectionTimes(uint16_t i, int32_t* standard, int32_t* learned);
  virtual int IsFirstLink(uint16_t i);
  virtual int IsLastLink(uint16_t i);
  virtual int IsSectionEnd(uint16_t i);
  virtual int IsSectionBoundary(uint16_t i);
  virtual uint16_t GetLinkSection(uint16_t i);
  virtual int GetLinkId(uint16_t i, uint8_t out[6]);
  virtual int IsLinkFlagSet(uint16_t i);
  virtual uint16_t GetLinkAttr(uint16_t i);
  virtual uint32_t GetLinkLength(uint16_t i);
  virtual int IsLinkClass1(uint16_t i);
  virtual uint16_t GetLinkKind(uint16_t i);
  virtual uint16_t GetLinkValue12(uint16_t i);
  virtual int GetLinkDirFlag(uint16_t i);
  virtual int IsLinkFlagCClear(uint16_t i);
  virtual int GetLinkParcelPos(uint16_t i, uint16_t* level, uint8_t code[8], uint32_t* position);
  virtual int GetLinkPos(uint16_t i, GeoPoint* out);
  virtual int GetLinkEndParcelPos(uint16_t i, uint16_t* level, uint8_t code[8], uint32_t* position);
  virtual int GetLinkEndPos(uint16_t i, GeoPoint* out);
  virtual uint16_t GetLinkAttr2(uint16_t i);
  virtual int GetLinkRoadInfo(uint16_t i, uint16_t j, uint16_t* key, uint16_t* attribute, uint16_t* fee,
                              uint8_t* flagA);
  virtual int GetLinkKeyBits(uint16_t i, uint16_t* high, uint16_t* key);
  virtual uint16_t GetLinkValue13(uint16_t i);
  virtual uint16_t GetShapePointCount(uint16_t i);
  virtual int GetShapePoint(uint16_t i, uint16_t j, GeoPoint* out);
  virtual uint32_t GetLinkTime(uint16_t i);
  virtual uint32_t GetLinkDelay(uint16_t i);

  const uint8_t* GetRecord() const { return record_; }

 protected:
  // The cursor moved to link i: its entry, or null without links.
  const uint8_t* MoveTo(uint16_t i);
  AL_Status CheckSection(uint16_t i) const;
  const uint8_t* RoutePointEntry(uint16_t i) const;
  // A parcel position of link i converted to a coordinate.
  typedef int (PDM_RouteReader::*ParcelPosOp)(uint16_t, uint16_t*, uint8_t*, uint32_t*);
  int PositionOf(ParcelPosOp where, uint16_t i, GeoPoint* out);

  PDM_RouteCursor* cursor_ = nullptr;
  const uint8_t* record_ = nullptr;
  const uint8_t* routePoints_ = nullptr;
  uint16_t routePointCount_ = 0;
};

class PDM_RouteAccessor : public PDM_RouteReader {
 public:
  PDM_RouteAccessor() = default;
  ~PDM_RouteAccessor() override;

  // Route number 0-5, or -1 / 65,535 for the current route; 1 when attached.
  int Attach(int32_t routeNumber);
  void Detach();
  bool IsAttached() const { return attached_ != 0; }
  uint16_t GetRouteNumber() const { return routeNumber_; }

 private:
  PDM_If* pdm_ = nullptr;
  uint16_t routeNumber_ = 0;
  uint8_t attached_ = 0;
};
