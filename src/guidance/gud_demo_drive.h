// The demo drive's position generator: it reads the current route link by link, samples each link's
// shape once per parcel unit into a ring of 36-byte records in the demo memory block, and on every
// call hands out the record at the read index and moves on by a step that sets the simulated speed.
// When the ring runs low it asks the guidance service for a refill (which comes back as Advance);
// at the route end it tells the service that the demo drive is over. The data manager owns it.
#pragma once

#include <cstdint>
#include <vector>

#include "guidance/gud_next_link.h"
#include "guidance/gud_records.h"
#include "guidedata/gdm_guidance_link.h"
#include "platform/geo.h"
#include "platform/memory_block.h"
#include "routeplan/pdm_route_reader.h"

class GDM_Impl;

constexpr uint32_t GUD_DEMO_BLOCK = 0x12020001u;
constexpr uint32_t GUD_ERR_DEMO_RING = 0xF00B0D00u;        // the ring could not be allocated
constexpr uint32_t GUD_ERR_DEMO_READ = 0xF00B0F00u;        // a route link could not be read
constexpr uint32_t GUD_ERR_DEMO_CONVERT = 0xF00B0F01u;     // a shape point could not be placed
constexpr uint32_t GUD_ERR_DEMO_NO_ACCESSOR = 0xF00B1000u;
constexpr uint32_t GUD_ERR_DEMO_ATTACH = 0xF00B1001u;
constexpr int16_t GUD_DEMO_AUTOMATIC_STEP = 16;
// The speed word per record of step (0.1 km/h).
constexpr uint16_t GUD_DEMO_SPEED_PER_STEP = 130;

// One ring record, as it lies in the block (little-endian, no padding).
constexpr uint32_t GUD_DEMO_RECORD_BYTES = 36;
struct GUD_DM_FakeLocRecord {
  int32_t lon = 0, lat = 0;
  uint32_t linkId = 0;
  uint16_t attr = 0;       // bits 0-3 road class, 4-6 link kind, 7 highway, 14 attribute bit 4, 15 reversed
  uint16_t distLabel = 0;  // metres to the link's end, never below the link's start offset
  uint16_t heading = 0;
  uint16_t roadWords[4] = {};  // the position's road words 2, 1, 3 and 4, in this order
  uint16_t linkWord = 0;
  uint32_t linkKey[2] = {};  // the link's parcel words
};
void GUD_DM_WriteFakeLocRecord(uint8_t* at, const GUD_DM_FakeLocRecord& r);
GUD_DM_FakeLocRecord GUD_DM_ReadFakeLocRecord(const uint8_t* at);

// The distance between two close positions in metres, with its fraction.
double GUD_DM_StepMetres(const GEO_Pair& a, const GEO_Pair& b);

// The ring's record count for a block: the records that fit, rounded down to a power of two.
uint32_t GUD_DM_RingRecords(uint32_t blockBytes);

enum GUD_DemoBufferState : uint16_t { GUD_DEMO_EMPTY = 0, GUD_DEMO_AVAILABLE = 1, GUD_DEMO_REFILL = 2 };
enum GUD_DemoFillState : uint16_t { GUD_DEMO_FILLING = 1, GUD_DEMO_ROUTE_READ = 2 };

class GUD_DM_FakeLocBuffer : public GDM_DemoGenerator {
 public:
  // ringBytes limits the part of the block the ring uses (0: the whole block).
  explicit GUD_DM_FakeLocBuffer(GDM_Impl* owner, uint32_t ringBytes = 0);
  ~GUD_DM_FakeLocBuffer() override;
  GUD_DM_FakeLocBuffer(const GUD_DM_FakeLocBuffer&) = delete;
  GUD_DM_FakeLocBuffer& operator=(const GUD_DM_FakeLocBuffer&) = delete;

  uint32_t NextPosition(LOC_PositionRecord* record) override;
  uint32_t IsActive() override { return running_; }
  void Start() override;
  uint32_t Stop() override;
  void Advance() override;
  void SetFixedStep(uint32_t step) override { fixedStep_ = static_cast<int16_t>(step); }

  uint16_t BufferState() const { return bufferState_; }
  uint16_t FillState() const { return fillState_; }
  uint32_t Available() const { return available_; }
  uint32_t RingRecords() const { return ringMask_ + 1; }
  uint32_t Travelled() const { return travelled_; }
  // Ring record i (masked), as written.
  GUD_DM_FakeLocRecord RecordAt(uint32_t i) const;

 private:
  struct Descriptor {
    uint32_t parcelWord1 = 0, parcelWord2 = 0;
    uint32_t linkId = 0;
    uint16_t attr = 0;
    uint8_t reversed = 0;
    std::vector<RT_ShapePoint> points;  // in travel order
    uint16_t roadWords[4] = {};
    uint16_t ringWord = 0;
    int32_t linkLength = 0;
    int32_t startOffset = 0;
  };

  void Reset();
  // Writes up to `limit` records; the number written.
  uint32_t Fill(uint32_t limit);
  // The next route link into the pending descriptor: 1 read, 0 no link left, -1 an error.
  int ReadNextLink();
  bool ReadSectionStart(PDM_RouteAccessor& route);
  void MakeDescriptor(const RT_LinkItem& item, const RT_ShapeOutput& shape, bool firstOfSection);
  void WriteRecord(const GEO_Pair& at, uint16_t heading, float label);
  void EndOfRoute();
  void RequestRefill();
  uint32_t FillLimit() const;

  GDM_Impl* owner_;
  uint32_t ringBytes_;
  uint8_t fresh_ = 1, running_ = 0;
  uint16_t bufferState_ = GUD_DEMO_EMPTY;
  uint16_t readIndex_ = 0;
  uint16_t pendingDescriptor_ = 0;
  uint16_t fillState_ = GUD_DEMO_FILLING;
  uint16_t linkIndex_ = 0;
  int16_t fixedStep_ = GUD_DEMO_AUTOMATIC_STEP;
  uint32_t routePointIndex_ = 0;
  float distanceCarry_ = 0;
  uint32_t ringMask_ = 0;
  uint32_t available_ = 0;
  uint32_t writeIndex_ = 0;
  uint32_t travelled_ = 0;
  double travelledExact_ = 0;
  uint32_t segmentIndex_ = 0, segmentStep_ = 0;
  uint8_t* ring_ = nullptr;
  bool hasLastPosition_ = false;
  GEO_Pair lastPosition_{0, 0};
  GEO_Pair position_{0x7FFFFFFF, 0x7FFFFFFF};
  Descriptor descriptor_;
  GUD_LinkRecord current_ = {};  // the link last read, whose end node the next search starts from
  bool sectionStart_ = true;     // the next link is the first of section routePointIndex_
  PDM_RoutePointInfo point_ = {}, nextPoint_ = {};
  PDM_RouteAccessor* route_ = nullptr;
  AL_DynamicMemory* block_ = nullptr;
  GUD_GP_GetNextLinkAndAngle nextLink_;
  std::vector<RT_LinkItem> candidates_;
  std::vector<RT_ShapePoint> shapeBuffer_;
  uint16_t carriedAngle_ = 0;
};
