// The guidance data manager as the guidance engine reaches it: one process-wide object whose
// operations stage display data for the screens and answer the few words the engine asks back.
#pragma once

#include <cstdint>

#include "guidedata/gdm_records.h"
#include "platform/root_object.h"

class GDM_Interface : public RootObject {
 public:
  ~GDM_Interface() override;

  virtual void Init() = 0;

  // Readers the engine uses; reading the two words marks them as delivered.
  virtual int32_t GetStagedListId() = 0;  // next guide point number, -1 when there is none
  virtual uint32_t GetDispInfoWord() = 0;
  virtual uint32_t GetSignalWord() = 0;

  // Setters: each writes the staged display data.
  virtual void SetRouteState(uint32_t state) = 0;
  virtual void SetDispInfoFlag(uint8_t flag) = 0;
  virtual void SetDispSubFlag(uint8_t flag) = 0;
  virtual void SetDispLevel(int16_t level) = 0;
  virtual void SetPassedViaCount(uint16_t count) = 0;
  virtual void SetNextCrossingDisplay(const GDM_CrossingDisplay& record) = 0;
  virtual void SetGuidePointCount(uint16_t count) = 0;
  virtual void SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId) = 0;
  virtual void SetArrowCount(uint16_t count) = 0;
  virtual void SetArrowData(uint32_t index, const GDM_ArrowEntry& entry) = 0;
  virtual void SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) = 0;
  virtual void SetAdviserTag(const uint8_t* tag8) = 0;
  virtual void SetArrivalTag(const uint8_t* tag8) = 0;
  virtual void SetAdviserMessage(const uint8_t* block20) = 0;
  virtual void SetRoadName(const GDM_RoadName& record) = 0;
  virtual void SetRouteLinkPosition(const uint8_t* block104) = 0;
  virtual void SetRoutePosition(const uint8_t* block40) = 0;
  virtual void SetHighwayBoards(const uint8_t* block212) = 0;
  virtual void SetStateWord(int16_t word) = 0;
  virtual void SetLinkWordA(int16_t word) = 0;
  virtual void SetDispInfoWord(uint32_t word) = 0;
  virtual void SetSignalWord(uint32_t word) = 0;
  virtual void SetGuideFlagA(uint8_t flag) = 0;

  // The average-speed learner.
  virtual void SampleAverageSpeed() = 0;
  virtual void ResetAverageSpeed() = 0;
  virtual uint32_t RefreshDefaultSpeeds() = 0;  // 1 once after the default speeds changed

  // The demo drive.
  virtual uint32_t DemoIsActive() = 0;
  virtual void DemoSetFixedStep(uint32_t step) = 0;

  // Values the engine publishes for which the display store keeps no field of its own.
  virtual void SetPositionStatus(int16_t saveRequestFlag) = 0;
  virtual void SetRouteDistance(uint32_t distance) = 0;
};

// The process-wide manager: the first call creates it through the installed maker, without
// initialising it; null when no maker is installed or the allocation failed.
GDM_Interface* GDM_GetInstance();
// Deletes the manager; the next GDM_GetInstance makes a new one.
void GDM_ReleaseInstance();
// The maker GDM_GetInstance uses (the manager's own module installs its proxy; tests a double).
// Installing a maker releases the current manager.
using GDM_Maker = GDM_Interface* (*)();
void GDM_SetMaker(GDM_Maker maker);
