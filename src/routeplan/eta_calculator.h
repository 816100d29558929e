// Travel time along a stored route: link by link from a start position to an end position, with
// records of distance and times at the section ends, the marked facilities, the point where the
// route leaves flag-B links and the end position.
#pragma once

#include <cstdint>

#include "platform/date_time.h"

class PDM_RouteReader;

constexpr int32_t ETA_ERR_INPUT = -1;
constexpr int32_t ETA_ERR_BUFFER = -3;
constexpr uint32_t ETA_DEFAULT_ID = 0xFFFFFFFFu;
constexpr uint32_t ETA_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t ETA_RECORD_SIZE = 16;
constexpr uint32_t ETA_NEAR_RANGE = 5000;  // metres from the evaluation start

// Events of a record.
constexpr uint16_t ETA_EVENT_END = 1;
constexpr uint16_t ETA_EVENT_SECTIONS = 0x003E;  // 2 << s for section s
constexpr uint16_t ETA_EVENT_EXIT_MARK = 64;     // facility attribute bit 6
constexpr uint16_t ETA_EVENT_FACILITY = 128;     // facility attribute bit 5
constexpr uint16_t ETA_EVENT_LEAVE_B = 256;

// Speed table order of the calculator: far range first, then near; within each, other roads,
// flag-B roads, roads of kind 0 or 1. km/h.
enum ETA_Speed { kEtaFarOther, kEtaFarB, kEtaFarMain, kEtaNearOther, kEtaNearB, kEtaNearMain };

// A start or end position of an evaluation.
struct ETA_PositionRef {
  uint32_t usedLength = 0;  // metres
  uint32_t linkIndex = 0;
  uint32_t id = ETA_DEFAULT_ID;  // map-data link id inside the route link's range
  uint32_t mode = 1;             // 1: the used length is the length to the link's end
  uint32_t offset = 0;           // metres added to the distance when deciding near or far
};

// One 16-byte event record, unpacked.
struct ETA_Event {
  uint16_t event = 0;
  uint16_t linkIndex = 0;
  uint16_t distance = 0;  // encoded
  uint16_t learned = 0;   // seconds, encoded
  uint16_t standard = 0;  // seconds, encoded
  uint16_t facilityIndex = 0;
  uint16_t facilityKey = 0;
  uint16_t facilityAttribute = 0;
};
void ETA_PutEvent(uint8_t* out, const ETA_Event& e);
ETA_Event ETA_GetEvent(const uint8_t* in);

// Up to 8,191 as it is; above, shifted right by 2 bits e times into 13 bits with e in the top three.
uint16_t ETA_EncodeValue(uint32_t value);
uint32_t ETA_DecodeValue(uint16_t code);

// The map data's road network as the calculator needs it for a position inside a link: the length
// in metres of one map-data sub-link of the route link's level, or ETA_UNKNOWN when it cannot be
// found.
class ETA_RoadNetwork {
 public:
  virtual ~ETA_RoadNetwork() = default;
  // The parcel (8-byte code) of the route link whose sub-links are asked for next, and the link's
  // position in it (packed x, y in parcel units).
  virtual void Near(uint16_t, const uint8_t[8], uint32_t) {}
  // Whether the ids that follow are walked downwards (a link travelled against its id order).
  virtual void Direction(bool) {}
  virtual uint32_t SubLinkLength(uint16_t level, uint32_t id) = 0;
};

// An entry of a learned-time or link-time table: the id range and direction it covers, its length
// and its time (bit 31: a percentage of the proportional standard time).
struct ETA_TableEntry {
  uint32_t id = 0;
  uint16_t span = 0;
  uint16_t direction = 0;
  uint32_t length = 0;
  uint32_t time = 0;
};

class ETA_CalcRoot {
 public:
  virtual ~ETA_CalcRoot() = default;
};

class ETA_Calculator : public ETA_CalcRoot {
 public:
  // The tables are extension points: no calculator of this system has one.
  virtual uint32_t LearnedCount() const { return 0; }
  virtual bool IsLearnedLoaded() const { return false; }
  virtual const ETA_TableEntry& GetLearnedEntry(uint32_t i) const;
  virtual uint32_t LinkTimeCount() const { return 0; }
  virtual bool IsLinkTimeLoaded() const { return false; }
  virtual const ETA_TableEntry& GetLinkTimeEntry(uint32_t i) const;
  virtual bool IsBusy() const { return false; }
  // 0, ETA_ERR_INPUT (nothing written) or ETA_ERR_BUFFER (too small, or full before the end link).
  virtual int32_t Calculate(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader* reader,
                            const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end);
  virtual void Begin() {}
  virtual void End() {}
  // 0 with a learned time accepted; -1 with the standard time given back.
  virtual int32_t LearnedTime(uint32_t* seconds, uint32_t first, uint16_t span, bool reverse, uint32_t standard,
                              uint32_t classWord, uint32_t used);

  // Standard seconds of used metres of a link.
  static uint32_t LinkTime(const int16_t speeds[6], bool flagB, uint16_t kind, uint32_t length, uint32_t reported,
                           uint32_t distance, uint32_t used);
  static uint32_t LinkClassBits(uint16_t level, bool flagA, bool flagB, uint16_t kind) {
    return (static_cast<uint32_t>(level) << 16) | (flagA ? 32u : 0u) | (flagB ? 16u : 0u) | kind;
  }

  // The road network for positions inside a link (mode 0); without one, only a position on the
  // link's last sub-link can be resolved.
  void SetRoadNetwork(ETA_RoadNetwork* network) { network_ = network; }

 protected:
  // The walk of Calculate and of the timed form; clock null for Calculate.
  int32_t Walk(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader* reader,
               const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end,
               uint32_t* clock);
  // The learned time of a link on the timed walk; the base has no clock and forwards to LearnedTime.
  virtual int32_t TimedLearned(uint32_t* seconds, uint32_t clock, uint32_t standard, uint32_t classWord,
                               uint32_t used, PDM_RouteReader* reader, uint16_t link);

 private:
  // Metres from the referenced position to its link's end in travel direction; ETA_UNKNOWN when the
  // position cannot be placed.
  uint32_t ResolveEnd(PDM_RouteReader* reader, const ETA_PositionRef& desc);
  uint32_t SumSubLinkLengths(uint16_t level, uint32_t from, uint32_t to, bool down);

  ETA_RoadNetwork* network_ = nullptr;
};

class ETA_CalculatorB : public ETA_Calculator {
 public:
  // The walk with a running clock from the departure record; -1 when it names no instant.
  int32_t CalcLinkTimes(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader* reader,
                        const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end,
                        const DT_Fields* departure);
  virtual uint32_t StandardAsLearned(uint32_t standard) { return standard; }
  virtual uint32_t TimedLearnedTime(uint32_t clock, uint32_t standard, uint32_t classWord, uint32_t used,
                                    PDM_RouteReader* reader, uint16_t link);

 protected:
  int32_t TimedLearned(uint32_t* seconds, uint32_t clock, uint32_t standard, uint32_t classWord, uint32_t used,
                       PDM_RouteReader* reader, uint16_t link) override;

 private:
  DateTime calendar_;
};

class ETA_CalculatorA : public ETA_CalculatorB {
 public:
  void Begin() override { ETA_CalculatorB::Begin(); }
  void End() override { ETA_CalculatorB::End(); }
};

// The walk with a running clock; needs a calculator of class B or A.
int32_t ETA_CalcLinkTimes(ETA_CalculatorB* calculator, uint32_t* count, uint32_t mask, uint32_t size,
                          uint8_t* records, PDM_RouteReader* reader, const int16_t speeds[6],
                          const ETA_PositionRef* start, const ETA_PositionRef* end, const DT_Fields* departure);
