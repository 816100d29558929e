// The double-buffered display store: the guidance engine's setters write the staged record, and each
// reader first publishes (copies staged to published) the fields of the kind it reads, then reads
// the published record. A screen therefore sees a consistent, possibly older set of fields until it
// asks again. This is not a guard between threads: setters and readers run one after the other on
// the user-interface thread. The readers that build ready-made records for the screens live here
// too.
#pragma once

#include <cstdint>

#include "guidedata/gdm_records.h"

class GDM_ViaPointTable;

// Publication kinds (which fields each copies: gdm_display_data.cpp).
enum GDM_PublishKind : uint32_t {
  GDM_PUBLISH_ROUTE = 0,
  GDM_PUBLISH_ADVISER = 6,
  GDM_PUBLISH_BOARDS = 7,
  GDM_PUBLISH_MESSAGE = 10,
  GDM_PUBLISH_CROSSING = 12,
  GDM_PUBLISH_EXTRA_CROSSING = 13,
  GDM_PUBLISH_VIA_COUNT = 17,
  GDM_PUBLISH_TARGET = 19,
  GDM_PUBLISH_POINTS = 20,
  GDM_PUBLISH_ROAD_NAME = 21,
  GDM_PUBLISH_INFO_WORD = 22,
  GDM_PUBLISH_TOLL = 23,
  GDM_PUBLISH_ARROWS = 26,
  GDM_PUBLISH_LINK = 28,
  GDM_PUBLISH_DISPLAY = 31,
  GDM_PUBLISH_SIGNAL = 40,
  GDM_PUBLISH_POINT_LIST = 41,
};

// Display code of a point type (the low five bits of `pointType`), and the same adjusted for
// facility kind 15 as the guide point records show it.
uint16_t GDM_DisplayCode(uint16_t pointType);
uint16_t GDM_AdjustedDisplayCode(const GDM_GuidePointEntry& entry);

class GDM_DisplayData {
 public:
  GDM_DisplayData();
  GDM_DisplayData(const GDM_DisplayData&) = delete;
  GDM_DisplayData& operator=(const GDM_DisplayData&) = delete;

  void Init() {}
  void Start() {}
  void Stop() {}

  void Publish(uint32_t kind);
  const GDM_DisplayRecord& Published() const { return published_; }
  const GDM_DisplayRecord& Staged() const { return staged_; }

  // The guide point the one-point readers show: points[1] when points[0] is a highway point.
  const GDM_GuidePointEntry& CurrentPoint() const;

  // ---- Readers ----
  int16_t GetEnlargedViewKind();
  uint32_t GetTargetInfo(uint16_t which, uint32_t* distance, uint16_t* heading, uint32_t* minutes,
                         GDM_ViaPointTable* via);
  uint32_t GetNamedPoints(GDM_NamedPoints* out);
  int32_t GetNextPointDistance();
  uint8_t GetDispInfoFlag();
  uint32_t GetEnlargedViewGeometry(uint8_t* out56);
  uint32_t GetEnlargedViewMarks(uint8_t* out164);
  uint32_t GetGuidePointDisplay(uint16_t listId, GDM_GuidePointDisplay* out);
  uint32_t GetEnlargedViewData(uint16_t listId, uint8_t* out164);
  uint16_t GetAllEnlargedViewData(GDM_ViewDataArray* out);
  uint32_t GetExtraCrossingDisplay(GDM_CrossingBody* out);
  uint32_t GetNextCrossingDisplay(GDM_CrossingDisplay* out);
  void GetRoadName(GDM_RoadName* out);
  uint32_t IsOnRoute();
  uint32_t GetGuidePointSigns(uint16_t listId, GDM_SignTexts* out);
  uint32_t GetGuidePointInfo(uint16_t listId, GDM_GuidePointInfo* out);
  void GetRoutePosition(uint8_t* out40);
  uint32_t GetFirstPointRef(GDM_Position* out);
  uint32_t GetFirstPointPosition(GDM_Position* out);
  uint32_t GetCurrentPointRef(uint16_t* auxWord);
  uint32_t GetSecondPointRef(GDM_Position* out);
  uint8_t GetTollFee(uint32_t* fee, uint8_t* flag);
  uint16_t GetTollFeeValue(uint32_t* fee);
  void GetTollFeeText(char* text, uint32_t capacity, uint16_t* aux);
  uint32_t GetSpareFlag(uint8_t* out);
  uint32_t GetHighwayBoards(uint8_t* board1, uint8_t* board2);
  void GetAdviserMessage(uint8_t* out20);
  void GetFirstPointTag(uint8_t* out4);
  uint16_t GetLinkWords(uint16_t* wordA, uint16_t* wordB);
  void GetRouteLinkPosition(uint8_t* out104);
  uint16_t GetDispLevel();
  uint32_t IsStateWordSet();
  uint32_t GetCurrentPointDisplayCode(uint16_t* code);
  uint32_t HasTollChange();
  int16_t GetTourWord();
  int16_t GetStagedTourWordValue() const { return staged_.tourWord; }
  void GetAdviserTag(uint8_t* out8);
  void GetArrivalTag(uint8_t* out8);
  uint32_t GetLinkIndex(uint32_t* index, uint16_t* wordB);
  int16_t GetLinkWordA();
  void AckGuidePointChange();
  uint16_t GetPassedViaCount();
  int32_t GetStagedListId() const;
  uint32_t GetDispInfoWord();
  uint32_t GetSignalWord();
  int16_t GetPointListEnabled();
  uint32_t GetFacilityPosition(GDM_Position* out);
  uint32_t GetFacilityMark(GDM_FacilityMark* out);
  void GetGuidePointList(GDM_GuidePointList* out);
  uint32_t GetTargetBlock(uint16_t listId, GDM_TargetBlock* out, GDM_ViaPointTable* via);
  // 1 with signal marks, else 0. `routeSettingExists` is the route data's answer.
  uint32_t GetSignals(GDM_SignalList* out, uint32_t range, bool routeSettingExists);

  // The lane highlight: mode 0 for a guide point's lanes, 1 for the next crossing's.
  void MarkLanes(uint32_t mode, GDM_LaneRecord* lanes) const;

  // ---- Setters: the staged half only, never a publication ----
  void SetRouteState(uint32_t state) { staged_.routeState = state; }
  void SetDispInfoFlag(uint8_t flag);
  void SetDispSubFlag(uint8_t flag) { staged_.dispSubFlag = flag; }
  void SetDispLevel(int16_t level) { staged_.dispLevel = level; }
  void SetPassedViaCount(uint16_t count) { staged_.passedViaCount = count; }
  void SetExtraCrossingDisplay(const GDM_CrossingBody& record) { staged_.extraCrossing = record; }
  void SetNextCrossingDisplay(const GDM_CrossingDisplay& record) { staged_.nextCrossing = record; }
  void SetGuidePointCount(uint16_t count) { staged_.pointCount = count; }
  void SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId);
  void SetArrowCount(uint16_t count) { staged_.arrowCount = count; }
  void SetArrowData(uint32_t index, const GDM_ArrowEntry& entry);
  void SetSpareWord(uint16_t word) { staged_.spareWord = word; }
  void SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord);
  void SetAdviserTag(const uint8_t* tag8);
  void SetArrivalTag(const uint8_t* tag8);
  void SetAdviserMessage(const uint8_t* block20);
  void SetRoadName(const GDM_RoadName& record) { staged_.roadName = record; }
  void SetRouteLinkPosition(const uint8_t* block104);
  void SetRoutePosition(const uint8_t* block40);
  void SetHighwayBoards(const uint8_t* block212);
  void SetStateWord(int16_t word) { staged_.stateWord = word; }
  void SetTollFee(uint32_t fee, uint16_t aux);
  void SetLinkWordB(int16_t word) { staged_.linkWordB = word; }
  void SetLinkIndex(uint32_t index) { staged_.linkIndex = index; }
  void SetLinkWordA(int16_t word) { staged_.linkWordA = word; }
  void SetDispInfoWord(uint32_t word) { staged_.dispInfoWord = word; }
  void SetSignalWord(uint32_t word) { staged_.signalWord = word; }
  void SetPointListEnabled(int16_t value) { staged_.pointListEnabled = value; }
  void SetFirstPointPassed(uint16_t value) { staged_.firstPointPassed = value; }
  void SetPositionStatus(int16_t flag) { staged_.positionStatus = flag; }
  void SetRouteDistance(uint32_t distance) { staged_.routeDistance = distance; }

 private:
  // Accepts a list id of the staged list (publishing kind 19 first) or of the published one.
  bool CheckListId(uint16_t listId);
  // The via-point table's time and the guide point distances for one target part.
  void CompleteTarget(bool destination, GDM_TargetPart* part, uint32_t* minutes, GDM_ViaPointTable* via) const;
  uint32_t CrossingReader(const GDM_CrossingBody& published, GDM_CrossingBody* cache, GDM_CrossingBody* out);
  uint32_t PublishedPoints() const;
  // Publishes kind 41; the first guide point when the point list is on and it is a facility.
  const GDM_GuidePointEntry* FacilityPoint();

  GDM_DisplayRecord published_;
  GDM_DisplayRecord staged_;
};
