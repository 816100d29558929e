// The data manager's test support: builders of the records the guidance engine stages, filled by
// field name; a double of the guidance-engine side the manager calls (speed setting, controller
// task, speed save area with a recording Restore and Save, payload post and execute, ring search,
// demo generator creation); a fixed position front for the learner; and a guard that resets the
// manager's process-wide state around a case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "guidedata/gdm_guidance_link.h"
#include "guidedata/gdm_interface.h"
#include "guidedata/gdm_records.h"
#include "routeplan/loc_position_if.h"

// ---- Builders ----

GDM_LaneRecord GdmLanes(std::initializer_list<uint8_t> lanes, uint16_t side = 0);
// A lane record whose count says more (or fewer) lanes than bytes are given.
GDM_LaneRecord GdmLanesCounted(uint16_t count, std::initializer_list<uint8_t> lanes);
GDM_SignRecord GdmSigns(uint16_t boardKind, uint16_t boardSide, std::initializer_list<std::u16string> texts);

class GdmGuidePoint {
 public:
  GdmGuidePoint();
  GdmGuidePoint& Id(uint16_t id);
  GdmGuidePoint& Type(uint16_t pointType);
  GdmGuidePoint& Facility(uint16_t facilityKind);
  GdmGuidePoint& Highway();  // class bits 0x8000
  GdmGuidePoint& PointKind(uint16_t wholeWord);
  GdmGuidePoint& Road(uint16_t roadKind, uint16_t roadSubKind);
  GdmGuidePoint& SingleWords(uint16_t a, uint16_t b);
  GdmGuidePoint& Aux(uint16_t auxWord);
  GdmGuidePoint& ViewKind(int16_t kind);
  GdmGuidePoint& At(int32_t longitude, int32_t latitude);
  GdmGuidePoint& Name(const std::u16string& name);
  GdmGuidePoint& SignText(const std::u16string& text);
  GdmGuidePoint& Lanes(const GDM_LaneRecord& lanes);
  GdmGuidePoint& Signs(const GDM_SignRecord& signs);
  GdmGuidePoint& ViewBytes(uint8_t marks, uint8_t geometry, uint8_t data);
  GdmGuidePoint& Tag(std::initializer_list<uint8_t> tag4);
  GdmGuidePoint& Toll(uint32_t fee, uint16_t flag);
  const GDM_GuidePointEntry& Build() const { return entry_; }
  operator const GDM_GuidePointEntry&() const { return entry_; }

 private:
  GDM_GuidePointEntry entry_;
};

class GdmArrow {
 public:
  GdmArrow();
  GdmArrow& Words(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  GdmArrow& Shape(uint8_t fill);
  GdmArrow& BufferWord(int16_t word);
  const GDM_ArrowEntry& Build() const { return entry_; }
  operator const GDM_ArrowEntry&() const { return entry_; }

 private:
  GDM_ArrowEntry entry_;
};

class GdmCrossing {
 public:
  GdmCrossing();
  GdmCrossing& Name(const std::u16string& name);
  GdmCrossing& Signals(std::initializer_list<GDM_Position> positions);
  GdmCrossing& Lanes(const GDM_LaneRecord& lanes);
  GdmCrossing& Signs(const GDM_SignRecord& signs);
  GdmCrossing& Tails(uint8_t a, uint8_t b);
  const GDM_CrossingDisplay& Build() const { return record_; }
  operator const GDM_CrossingDisplay&() const { return record_; }

 private:
  GDM_CrossingDisplay record_;
};

class GdmTarget {
 public:
  GdmTarget();
  GdmTarget& Points(std::initializer_list<int32_t> distances);
  GdmTarget& Destination(uint32_t status, uint32_t distance, uint32_t time, uint16_t heading);
  GdmTarget& Via(uint32_t status, uint32_t distance, uint32_t time, uint16_t heading);
  const GDM_TargetBlock& Build() const { return block_; }
  operator const GDM_TargetBlock&() const { return block_; }

 private:
  GDM_TargetBlock block_;
};

GDM_RoadName GdmRoadName(uint32_t code, const std::u16string& text);
std::u16string GdmText(const char16_t* text, size_t capacity);

// ---- The guidance-engine side ----

class RecordingDemoGenerator : public GDM_DemoGenerator {
 public:
  uint32_t NextPosition(LOC_PositionRecord* record) override;
  uint32_t IsActive() override { return active ? 1 : 0; }
  void Start() override;
  uint32_t Stop() override;
  void Advance() override { calls.push_back("Advance"); }
  void SetFixedStep(uint32_t step) override { calls.push_back("SetFixedStep(" + std::to_string(step) + ")"); }

  bool active = false;
  std::vector<std::string> calls;
};

class RecordingGuidanceLink : public GDM_GuidanceLink {
 public:
  void GetSpeedSetting(uint16_t speeds[6]) override;
  GDM_EngineTask* GetControllerTask() override;
  GDM_SpeedStore* GetAveSpeedStore() override;
  void PostPayload(GDM_EngineTask* task, GDM_SpeedStore* store) override;
  uint32_t ExecutePayload(GDM_EngineTask* task, GDM_SpeedStore* store) override;
  uint32_t SearchRing(const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance,
                      uint32_t* length, GDM_Position* start, GDM_Position* end) override;
  GDM_DemoGenerator* CreateDemoGenerator(GDM_Impl* owner) override;

  // Sets the setting as the controller keeps it: aveSpeed3, aveSpeed2, aveSpeed1 twice.
  void SetSpeeds(uint16_t aveSpeed1, uint16_t aveSpeed2, uint16_t aveSpeed3);

  uint16_t speeds[6] = {};
  bool hasTask = true;
  bool hasStore = true;
  // The speed file: its saved four bytes; Restore copies them into the learner, Save takes them.
  uint8_t saved[4] = {};
  uint32_t restoreStatus = 0;
  int saves = 0;
  int restores = 0;
  int posts = 0;  // payload posts, also those dropped in demo drive
  // The ring search's scripted answer and what it was asked.
  uint32_t ringAnswer = 1;
  uint32_t ringDistance = 0, ringLength = 0;
  GDM_Position ringStart = {}, ringEnd = {};
  const LOC_PositionRecord* askedPosition = nullptr;
  const uint8_t* askedLinkId = nullptr;
  // Whether Init gets a generator, and the generator it got (owned by the implementation).
  bool makeGenerator = false;
  RecordingDemoGenerator* generator = nullptr;
  GDM_Impl* generatorOwner = nullptr;

 private:
  int task_ = 0, store_ = 0;
};

// The position front the learner reads.
class FixedPositionFront : public LOC_PositionIf {
 public:
  void Start1() override {}
  void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) override;
  void SetPosition(const LOC_PositionRecord& record, uint32_t flag) override;
  void GetPosition(LOC_PositionRecord* record, uint32_t selector) override;
  // A usable position: located, on a road of the class, at the speed (0.1 km/h).
  void Set(uint16_t speed, uint16_t roadClass, bool defaultSpeed = false, uint8_t located = 1);

  LOC_PositionRecord record;
};

// Resets the manager's process-wide state and installs the doubles for one case; undoes both.
class GdmHarness {
 public:
  GdmHarness();
  ~GdmHarness();
  GdmHarness(const GdmHarness&) = delete;
  GdmHarness& operator=(const GdmHarness&) = delete;

  // The manager, created, initialised and started as the guidance engine does.
  GDM_Proxy* Started();

  RecordingGuidanceLink link;
  FixedPositionFront position;
};
