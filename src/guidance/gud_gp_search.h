// The guide-point search: walks the stored route ahead of the vehicle link by link, fills the
// route-link ring and the guide-info area, judges every node (whether it, or a node a few links
// behind it, is a guide point; the one guide point held back from the display side), and makes via
// points and the destination. It pauses when far enough ahead or when its buffers are full; the
// locator's top-up continues it. Everything runs synchronously in the calling command.
#pragma once

#include <cstdint>
#include <memory>

#include "guidance/gud_item_data.h"
#include "guidance/gud_judge_if.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_records.h"
#include "guidance/gud_work_memory.h"
#include "routeplan/pdm_route_reader.h"

constexpr uint32_t GUD_SEARCH_PAUSED = 0xF00B0200u;
constexpr uint32_t GUD_ERR_SECTION_RECORD = 0xF00B0203u;
constexpr uint32_t GUD_SEARCH_CANCELLED = 0xF00B0204u;
constexpr uint32_t GUD_ERR_NO_SECTION_START = 0xF00B0207u;
constexpr uint32_t GUD_ERR_HELD_POINT_DROPPED = 0xF00B0209u;
constexpr uint32_t GUD_ERR_ROUTE_CHANGED = 0xF00B020Bu;
constexpr uint32_t GUD_ERR_ROUTE_POINT = 0xF00B020Cu;
constexpr uint32_t GUD_ERR_FIRST_LINK = 0xF0070000u;
constexpr uint32_t GUD_ERR_SECTION_INDEX = 0xF00B1200u;
constexpr uint32_t GUD_SEARCH_FAILED = 0xFFFFFFFFu;  // a node without a next link inside a section

// Pausing: the first run after a restart pauses past 1,500 m, every later run past 5,000 m, while
// nothing is held; the buffers are full at 511 ring records or 15 entries.
constexpr uint32_t GUD_FIRST_RUN_METRES = 1500;
constexpr uint32_t GUD_RUN_METRES = 5000;
constexpr uint16_t GUD_RING_FULL = 510;
constexpr uint16_t GUD_ENTRIES_FULL = 14;

enum GUD_SearchRunState : uint32_t { GUD_RUN_WALKING = 0, GUD_RUN_STOPPED = 2 };

class GUD_JudgeDriver;

class GUD_GP_SearchGuidePoint {
 public:
  GUD_GP_SearchGuidePoint();
  virtual ~GUD_GP_SearchGuidePoint();
  GUD_GP_SearchGuidePoint(const GUD_GP_SearchGuidePoint&) = delete;
  GUD_GP_SearchGuidePoint& operator=(const GUD_GP_SearchGuidePoint&) = delete;

  void Init();
  void AttachViews();
  void Clear();
  void RestartFromRouteStart();
  // From a restored start link (non-zero link id) at a section; otherwise from the route start.
  void StartFrom(const GUD_LinkRecord& record, int16_t sectionIndex);
  void Resume();
  uint32_t Run();
  void PublishWindow(uint16_t word);

  void Cancel() { cancel_ = 1; }
  void SetPaused() { paused_ = 1; }
  bool IsPaused() const { return paused_ != 0; }
  bool IsFinished() const { return finished_ != 0; }
  void SetStateRunning() { runState_ = GUD_RUN_WALKING; }
  void SetLaneSum(uint16_t sum) { laneSum_ = sum; }
  uint16_t GetLaneSum() const { return laneSum_; }
  uint32_t NoExtra() const { return 0; }
  static uint32_t GetSearchRouteId();
  // The search command's route id and its parameter byte (left at byte 36 of the header).
  void SetParams(uint32_t routeId, uint8_t parameterByte);
  uint16_t EntryFlags(uint16_t mask, uint32_t index) const;

  // The node judgement.
  uint32_t JudgeNode(int32_t nextLinkResult);
  uint32_t LastKind() const;
  void PreJudge(GUD_GP_PreJudgeWork* work);
  uint16_t PreKind() const { return preKind_; }
  static void ForkShape(GUD_GuideInfoEntry* entry, const GUD_BranchTable& table);
  static uint16_t BranchSide(int16_t a, int16_t b);
  static uint16_t TurnSide(uint16_t turnKind);

  uint32_t RingDistance(uint32_t from, uint32_t to) const;
  void SetPrevDistance(uint32_t index);
  void CheckContinuous(uint32_t index);
  uint32_t BranchBit8(uint32_t index) const;
  bool BuffersFull() const;
  bool FarEnough() const;
  // The current link (before its cut) into the partial-link table at the section number; false,
  // reported and nothing written, when the number lies beyond the table's seven places.
  bool RecordWholeLink();

  GUD_JudgeDriver* Driver() const { return driver_.get(); }
  // What tests and the guide-info control read.
  uint32_t RunState() const { return runState_; }
  uint16_t RecordsWritten() const { return recordsWritten_; }
  uint16_t Sequence() const { return sequence_; }
  uint16_t PendingFlag() const { return pendingFlag_; }
  uint32_t PendingWord() const { return (static_cast<uint32_t>(pendingRing_) << 16) | pendingByte_; }
  uint32_t GuidePointCounter() const { return guidePoints_; }
  uint32_t WalkedDistance() const { return walked_; }
  int16_t RouteLinkIndex() const { return routeLinkIndex_; }
  int16_t SectionIndex() const { return sectionIndex_; }
  uint16_t SectionNumber() const { return sectionNumber_; }
  const GUD_LinkRecord& CurrentLink() const { return current_; }
  const GUD_GP_RoundaboutSave& RoundaboutSave() const { return roundabout_; }
  // Tests set the release-hold word to stop release by distance.
  void SetReleaseHold(uint16_t word) { releaseHold_ = word; }

 private:
  GUD_GuideInfoEntry& Entry(uint32_t index) const;
  GUD_LinkRecord& Ring(uint32_t index) const;
  GUD_GuideInfoHeader& Header() const;
  void AddWindowCount();
  uint32_t FetchSectionStart();
  void InitFirstLink(const PDM_RoutePointInfo& point);
  uint32_t EndOfChain();
  void DropHeldKind17();
  uint32_t PointOffRoad();
  void MakeViaPoint(GUD_GuideInfoEntry* entry);
  void MakeDestinationPoint(GUD_GuideInfoEntry* entry);
  // The route point (section index) as the entry's place and the link's cut end; false when it
  // cannot be read (the link's own end stands then).
  bool PlaceAtRoutePoint(GUD_GuideInfoEntry* entry, bool reduceShape);
  void SetPendingFromEntry();
  void SetPendingNone();
  void RefreshPending();
  void NextEntryIndex() { entryIndex_ = static_cast<uint16_t>((entryIndex_ + 1) & (GUD_GUIDE_INFO_ENTRIES - 1)); }
  void WriteGuidePoint(GUD_GuideInfoEntry& e, int16_t back);
  void Withdraw();
  void BuildItems(uint16_t firstSequence);

  std::unique_ptr<GUD_JudgeDriver> driver_;
  GUD_GP_GetNextLinkAndAngle nextLink_;
  uint8_t paused_ = 0, finished_ = 0, cancel_ = 0;
  uint32_t runState_ = GUD_RUN_STOPPED;
  uint8_t sectionStartFetch_ = 1;
  uint16_t laneSum_ = 0;
  int16_t routeLinkIndex_ = 0;
  int16_t sectionIndex_ = 0;
  uint16_t pendingFlag_ = 0;
  uint16_t sectionNumber_ = 0;
  uint16_t releaseHold_ = 0;
  uint32_t guidePoints_ = 0;
  uint16_t recordsWritten_ = 0;
  uint16_t routeLinkCount_ = 0;
  PDM_RoutePointInfo routePoint_ = {};
  uint8_t parameterByte_ = 0;
  GUD_LinkRecord current_ = {};
  GUD_LinkRecord next_ = {};
  uint16_t writeIndex_ = 0, prevWriteIndex_ = 0, sequence_ = 0, entryIndex_ = 0, prevEntryIndex_ = 0;
  uint8_t pendingByte_ = 0;
  uint16_t pendingRing_ = 0;
  GUD_BranchTable table_ = {};
  uint32_t routeId_ = 0;
  GUD_GP_PreJudgeRecord preRecord_ = {};
  uint16_t preKind_ = 0;
  uint8_t crossResult_ = 0;
  uint32_t walked_ = 0;
  uint16_t incomingAngle_ = 0;
  uint8_t savePosted_ = 0;
  GUD_GP_RoundaboutSave roundabout_;  // outlives the builders of one run
};

// The adapter through which the search owns and calls the judgement object.
class GUD_JudgeDriver {
 public:
  virtual ~GUD_JudgeDriver() = default;
  virtual uint32_t Prepare();
  // 1 with the entry filled for a guide point, 0 when the node is none.
  virtual uint32_t Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                         GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                         uint32_t pendingWord, int16_t routeLinkIndex);
  virtual void CopyEntry(const GUD_LinkRecord& link, const GUD_GuideInfoEntry& source, GUD_GuideInfoEntry* target);
  virtual void SetSearch(GUD_GP_SearchGuidePoint* search) { search_ = search; }
  virtual GUD_GP_GuidePointJudge* GetJudge() const { return judge_.get(); }
  virtual void LaneInfo(const GUD_LinkRecord& next, int16_t routeLinkIndex, uint16_t* unused, uint16_t* count,
                        uint16_t* value1, uint16_t* value2);

 private:
  std::unique_ptr<GUD_GP_GuidePointJudge> judge_;
  GUD_GP_SearchGuidePoint* search_ = nullptr;
};

// The travel-end point of a link (P3 travelled in stored order, P0 against it) as an entry's place.
void GUD_PlaceAtTravelEnd(const RT_LinkItem& link, GUD_GuideInfoEntry* entry);
