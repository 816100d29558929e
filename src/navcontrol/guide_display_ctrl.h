// The guidance display controller: after every guidance engine step it pops the engine's events,
// keeps the display states, refreshes its state objects and display items from the guidance data
// manager and calls the map screen's guidance listener. Everything runs on the user-interface thread;
// the data manager's proxy is fetched for every query.
#pragma once

#include <cstdint>
#include <cstdio>

#include "guidance/gud_event.h"
#include "guidedata/gdm_records.h"
#include "navcontrol/nc_guide_event.h"

class GuideDisplayCtrl;
class NC_GuideFacadeImpl;
class UIC_PT_RouteBase;

constexpr uint16_t GUIDE_NO_POINT = 0xFFFF;
constexpr uint32_t GUIDE_TEXT_CHARS = 100;

// Bounded copies of wide texts: at most srcChars characters are read, the target always ends with a
// terminator inside its dstChars.
void NC_CopyText(char16_t* dst, size_t dstChars, const char16_t* src, size_t srcChars);
bool NC_TextIsEmpty(const char16_t* text);
bool NC_TextEquals(const char16_t* a, const char16_t* b);

// The text of sign entry i of a sign record, read within its 46-byte entry and the record.
void NC_SignEntryText(const GDM_SignRecord& record, uint32_t i, char16_t* out, size_t outChars);

// The base of the seven display items.
class GuideDispItem {
 public:
  explicit GuideDispItem(GuideDisplayCtrl* ctrl) : ctrl_(ctrl) {}
  virtual ~GuideDispItem() = default;
  GuideDispItem(const GuideDispItem&) = delete;
  GuideDispItem& operator=(const GuideDispItem&) = delete;

  virtual void MarkAll() { ready1_ = ready2_ = routeOk_ = ready4_ = 1; }
  virtual void Reserved1() {}
  virtual void Reserved2() {}
  // 0 or 1: something to show; any other value: nothing.
  virtual uint16_t Update() { return 0; }
  virtual bool IsShowable() const { return ready1_ && ready2_ && routeOk_ && ready4_; }
  virtual uint32_t Apply() { return 0; }
  virtual void SetReady1() { ready1_ = 1; }
  virtual void SetReady2() { ready2_ = 1; }
  virtual void SetReady4() { ready4_ = 1; }

  void UpdateFor(const GUD_Event& e);
  uint8_t Good() const { return good_; }
  void SetGood(uint8_t v) { good_ = v; }
  uint8_t RouteOk() const { return routeOk_; }
  void SetRouteOk(uint8_t v) { routeOk_ = v; }
  uint32_t Source() const { return source_; }
  void SetSource(uint32_t v) { source_ = v; }

 protected:
  GuideDisplayCtrl* ctrl_;
  uint8_t good_ = 0;
  uint8_t ready1_ = 1, ready2_ = 1, routeOk_ = 1, ready4_ = 1;
  uint16_t guidePoint_ = GUIDE_NO_POINT;
  uint32_t source_ = 0;
};

class GuideBoardItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  static constexpr uint32_t kEntries = 10;
  void MarkAll() override;
  uint16_t Update() override;
  bool IsShowable() const override { return GuideDispItem::IsShowable() && showable_ != 0; }
  uint32_t Apply() override;
  void SetKind(uint32_t k, uint32_t s);
  // The code the listener gets for entry i of a board of this kind.
  static int32_t EntryCode(uint32_t kind, uint32_t i);
  // Adds the entries as Apply does, through the given adder (the board's or the enlarged view's).
  template <typename Add>
  void ForEachEntry(Add add) const;

  uint32_t mode = 0, kind = 0, side = 0;
  uint16_t count = 0;
  char16_t text[kEntries][GUIDE_TEXT_CHARS] = {};
  uint32_t flag[kEntries] = {};
  uint32_t spare[kEntries] = {};

 private:
  uint16_t UpdateDirection();
  uint16_t UpdateHighway();
  uint8_t showable_ = 1;
};

class GuideLaneItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  static constexpr uint32_t kLanes = 10;
  uint16_t Update() override;
  uint32_t Apply() override;
  void Empty() { count = 0; }

  uint16_t count = 0;
  uint32_t arrow[kLanes] = {}, status[kLanes] = {}, extra[kLanes] = {};
};

class GuideCrossNameItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  uint16_t Update() override;
  uint32_t Apply() override;

  char16_t text[GUIDE_TEXT_CHARS] = {};
};

class GuideEnlargedViewItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  uint16_t Update() override;
  bool IsShowable() const override { return GuideDispItem::IsShowable() && showable_ != 0; }
  uint32_t Apply() override;
  void SetReady1() override;

  uint32_t kind = 0;
  uint8_t geometry[56] = {};
  uint8_t view[164] = {};

 private:
  uint16_t word_ = 0xFFFF;
  uint8_t showable_ = 1;
};

// The distance bar of the point list.
struct GuideDistanceBar {
  uint32_t position = 0;
  uint32_t rangeKind = 0;
  const char16_t* maxLabel = nullptr;
  const char16_t* minLabel = nullptr;
};

class GuidePointListItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  static constexpr uint32_t kTargets = 4;
  uint16_t Update() override;
  uint32_t Apply() override;
  virtual uint32_t GetDistanceBar(uint32_t length, GuideDistanceBar* bar);

  uint16_t count = 0;
  uint32_t badge[kTargets] = {}, icon[kTargets] = {};
  uint32_t barMode = 0;
  char16_t name[kTargets][GUIDE_TEXT_CHARS] = {};
  int32_t distance[kTargets] = {};
  char16_t shown[kTargets][GUIDE_TEXT_CHARS] = {};
  uint16_t signCount = 0;
  char16_t signText[GUIDE_TEXT_CHARS] = {};
  GDM_GuidePointInfo record = {};
  uint32_t linkId[kTargets] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  GDM_Position position[kTargets] = {};
  uint32_t badgeCounter = 0;

 private:
  bool RecordValid() const { return record.state != -2 && record.count != 0; }
  uint32_t Icon(uint16_t code) const;
  uint32_t Badge(uint16_t code);
  void Name(uint32_t i);
};

class GuideTollItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  uint16_t Update() override;
  bool IsShowable() const override { return GuideDispItem::IsShowable() && fee > 0; }
  uint32_t Apply() override;

  int32_t fee = 0;
  uint8_t feeFlag = 0;
};

class GuideSpareItem : public GuideDispItem {
 public:
  using GuideDispItem::GuideDispItem;
  uint16_t Update() override { return 0; }
  bool IsShowable() const override { return GuideDispItem::IsShowable() && byte_ != 0; }
  uint32_t Apply() override { return 1; }

 private:
  uint8_t byte_ = 0;
};

// Distance texts: the rounding the point list compares distances by.
void FormatDistance(int32_t metres, char16_t out[GUIDE_TEXT_CHARS]);

class GuideDispItemSet {
 public:
  explicit GuideDispItemSet(GuideDisplayCtrl* ctrl) : ctrl_(ctrl) {}
  void UpdateItems(const GUD_Event& e);
  uint32_t ApplyAll();
  void SetRouteStateAll(uint8_t v);

 private:
  GuideDisplayCtrl* ctrl_;
  uint8_t spare_ = 0;
};

struct GuideSignalList {
  GDM_SignalList list = {};
  uint8_t active = 0;
};

struct GuideTargetPart {
  uint32_t status = 0;
  uint32_t distance = 0;
  uint16_t heading = 0;
  uint32_t minutes = 0;
};

struct GuideTargetInfo {
  GuideTargetPart destination, via;
  uint8_t viaInfoValid = 0;
  uint16_t viaPassed = 0;
  uint16_t guidePoint = GUIDE_NO_POINT;
  uint8_t guidePointChanged = 0;
  uint8_t viaListValid = 0;
  uint16_t viaPassedBase = 0;
  GDM_GuidePointInfo guidePointRecord = {};
};

struct GuideRoadState {
  uint32_t roadMode = 0;
  uint32_t routeState = 0;
  char16_t roadName[GUIDE_TEXT_CHARS] = {};
  char16_t areas[3][GUIDE_TEXT_CHARS] = {};
};

class GuideDisplayCtrl {
 public:
  GuideDisplayCtrl();
  virtual ~GuideDisplayCtrl();
  GuideDisplayCtrl(const GuideDisplayCtrl&) = delete;
  GuideDisplayCtrl& operator=(const GuideDisplayCtrl&) = delete;

  void LoadRoute();
  void FlushEvents();
  void OnEvent();
  void HandleEvent(const GUD_Event& e);

  void SetRangeDisplay(uint8_t v);
  void SetEnlargedView(uint8_t v);
  void SetRouteInfoDisplay(uint8_t v);
  void SetGuiding(uint8_t v);
  void SetDisplayPriority(uint32_t v);
  void EnableLaneDisplay(uint32_t v);
  bool IsOnKind10Road() const;
  bool IsHighwayGuidePoint() const;

  FILE* trace = nullptr;
  CGuideEvent* listener = nullptr;
  NC_GuideFacadeImpl* owner = nullptr;
  UIC_PT_RouteBase* route = nullptr;
  uint8_t rangeDisplay = 0;
  uint8_t enlargedView = 0;
  uint8_t routeInfoDisplay = 0;
  uint8_t guiding = 0;
  uint8_t laneDisplayEnabled = 0;
  uint32_t displayPriority = 0;
  GuideDispItemSet* items = nullptr;
  GuideSignalList* signals = nullptr;
  GuideTargetInfo* target = nullptr;
  GuideRoadState* roadState = nullptr;
  GuideBoardItem* board = nullptr;
  GuidePointListItem* pointList = nullptr;
  GuideLaneItem* lanes = nullptr;
  GuideCrossNameItem* crossName = nullptr;
  GuideEnlargedViewItem* enlarged = nullptr;
  GuideTollItem* toll = nullptr;
  GuideSpareItem* spare = nullptr;

  // A route setting exists: the route storage's first setting word is set.
  static bool HasRouteSetting();

 private:
  void Trace(const char16_t* line);
  void RouteGroup(int32_t (CGuideEvent::*middle)());
  void PassVias();
  void ReportPassedVias();
  void OnRangeEvent(const GUD_Event& e);
  void OnRouteInfoEvent(const GUD_Event& e);
  void OnGuidingEvent(const GUD_Event& e);
  void UpdateHelpers(const GUD_Event& e);
  void Refresh(const GUD_Event& e);
  void TargetRefresh();
  void GuidePointLoad();
  void GuidePointRefresh();
  void GuidePointNotify();
  void RoadModeRefresh();
  void RoadNameRefresh();
  void RouteStateRefresh();
  void SignalLoad();
  void SignalApply();
  void SignalDistanceCheck();
};
