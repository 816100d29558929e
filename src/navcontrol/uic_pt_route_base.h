// The route user-interface control's picture of one route setting: its destination list, the route
// conditions per section and for the whole route, the request and search kinds, an option block and
// counters. It saves itself into the route setting of the route storage and loads itself from it,
// builds the point entries of a route search request, and gives a route's rectangle and a few
// distance margins. Also the control's log channel with the prefix "UI: ".
#pragma once

#include <cstdint>

#include "navcontrol/uic_pt_dest_list.h"
#include "navcontrol/uic_pt_path_point.h"
#include "routeplan/path_request.h"
#include "wincompat/wintypes.h"

// Request kinds (PathFindType).
enum UIC_PT_FindType : uint32_t {
  UIC_PT_FIND_TYPE_NEW_ROUTE = 1,
  UIC_PT_FIND_TYPE_REROUTE = 2,
  UIC_PT_FIND_TYPE_ANOTHER_ROUTE = 3,
  UIC_PT_FIND_TYPE_AUTO_REROUTE = 4,
  UIC_PT_FIND_TYPE_ROUTE_ADVISER = 5,
  UIC_PT_FIND_TYPE_AJA_REROUTE = 6,
  UIC_PT_FIND_TYPE_AJM_REROUTE = 7,
  UIC_PT_FIND_TYPE_TIMER_ROAD_CLOSED = 8,
  UIC_PT_FIND_TYPE_MAKE_PLAN = 9,
  UIC_PT_FIND_TYPE_MAKE_ALL_PLAN = 10,
  UIC_PT_FIND_TYPE_DO_PLAN = 11,
  UIC_PT_FIND_TYPE_REMAKE_PLAN = 12,
  UIC_PT_FIND_TYPE_TELEMATICS = 13,
  UIC_PT_FIND_TYPE_OPENING = 14,
  UIC_PT_FIND_TYPE_VOICE_NEW_ROUTE = 15,
  UIC_PT_FIND_TYPE_VOICE_REROUTE = 16,
  UIC_PT_FIND_TYPE_VOICE_ANOTHER_ROUTE = 17,
  UIC_PT_FIND_TYPE_VOICE_AJM_REROUTE = 18,
  UIC_PT_FIND_TYPE_DEMO_ROUTE = 19,
};

constexpr uint32_t UIC_PT_SECTIONS = 7;
constexpr uint32_t UIC_PT_SECTION_WORDS = 6;
constexpr uint32_t UIC_PT_STORED_POINTS = 8;  // point records of the route setting
constexpr uint32_t UIC_PT_LOG_CATEGORY = 0x10000004u;
constexpr uint32_t UIC_PT_LOG_UNITS = 200;
// The stored parts of the point texts: the route setting's point record has room for these only.
constexpr uint32_t UIC_PT_STORED_TEXT_A = 72;
constexpr uint32_t UIC_PT_STORED_TEXT_B = 68;
constexpr uint32_t UIC_PT_STORED_TEXT_C = 16;

// The option block, held and copied whole; only its lead distance fields are read.
struct UIC_PT_Options {
  static constexpr uint32_t kLeadBase = 44;
  static constexpr uint32_t kLeadSpan = 48;
  static constexpr uint32_t kMarginSelector = 52;
  static constexpr uint32_t kSize = 108;

  uint32_t LeadBase() const;
  uint32_t LeadSpan() const;
  int16_t MarginSelector() const;

  uint8_t bytes[kSize];
};
static_assert(sizeof(UIC_PT_Options) == 108, "the option block is 108 bytes");

// {right, top, left, bottom}: the maxima of longitude and latitude, then their minima.
struct UIC_PT_Rect {
  int32_t right, top, left, bottom;
};

class UIC_PT_RouteBase {
 public:
  explicit UIC_PT_RouteBase(uint32_t classType);
  virtual ~UIC_PT_RouteBase();
  UIC_PT_RouteBase(const UIC_PT_RouteBase&) = delete;
  UIC_PT_RouteBase& operator=(const UIC_PT_RouteBase&) = delete;

  virtual UIC_PT_DestListBase* CreateDestList();
  virtual void Assign(const UIC_PT_RouteBase& other);
  virtual void InitRouteInfo();
  virtual uint32_t SetDestinationList(const UIC_PT_DestListBase& list);
  virtual UIC_PT_DestListBase* GetDestList() { return destList_; }
  virtual uint16_t GetPointCount() const;
  virtual uint16_t GetRequestPointCount() const { return requestPointCount_; }
  virtual void SetFlags(uint32_t flags) { flags_ = flags; }
  virtual uint32_t SetFlagBits(uint32_t mask);
  virtual uint32_t ClearFlagBits(uint32_t mask);
  virtual uint32_t GetFlags() const { return flags_; }
  virtual void SetSectionCondition(uint16_t word, uint32_t i, uint32_t flag);
  virtual UIC_PT_PointValue* GetSectionCondition(uint32_t i);
  virtual uint32_t ApplySectionCondition(uint32_t i);
  virtual void GetSectionWordCondition(UIC_PT_PointValue* out, uint32_t i) const;
  virtual void SwapCondition(uint32_t direction);
  virtual void SetPendingCondition(const UIC_PT_PointValue& value) { pendingCondition_.Assign(value); }
  virtual const UIC_PT_PointValue& GetPendingCondition() const { return pendingCondition_; }
  virtual void SetStoredHalfA(int16_t v) { storedHalfA_ = v; }
  virtual int16_t GetStoredHalfA() const { return storedHalfA_; }
  virtual void SetStoredHalfB(int16_t v) { storedHalfB_ = v; }
  virtual int16_t GetStoredHalfB() const { return storedHalfB_; }
  virtual void SetStoredWord(uint32_t v) { storedWord_ = v; }
  virtual uint32_t GetStoredWord() const { return storedWord_; }
  virtual void SetOptions(const uint8_t options[UIC_PT_Options::kSize]);
  virtual const UIC_PT_Options* GetOptions() const { return &options_; }
  virtual uint32_t GetLeadDistance() const;
  virtual void SetFindType(uint32_t type) { findType_ = type; }
  virtual uint32_t GetFindType() const { return findType_; }
  virtual void SetInfoFlag(uint16_t flag) { infoFlag_ = flag; }
  virtual uint32_t SelectSection(uint16_t i);
  virtual uint32_t SetSearchKind(uint32_t kind);
  virtual uint32_t BuildRequestPoints(PATH_RequestPoint* out);
  virtual uint32_t MakeSectionWords(uint16_t out[UIC_PT_SECTION_WORDS]) { return BuildSectionWords(out); }
  virtual void CopyFrom(const UIC_PT_RouteBase& other);
  virtual uint32_t SaveToStore();
  virtual uint32_t LoadFromStore(uint32_t keepPassed);
  virtual void SetPassedCount(uint16_t count) { passedCount_ = count; }
  virtual uint16_t GetPassedCount() const { return passedCount_; }
  virtual uint32_t GetStartMargin(int32_t selector) const;
  virtual uint32_t GetMarginLimit(int32_t selector) const;
  virtual bool IsConditionOptionDOff() const { return condition_.optionD == 0; }
  virtual bool IsFlag1() const { return (flags_ & 1) != 0; }
  virtual bool IsSectionModeSix() const;
  virtual bool IsFlag29() const { return (flags_ & 0x20000000u) != 0; }
  virtual uint16_t GetExtraConditionWord() const;
  virtual void SetLocalFlag(uint8_t flag) { localFlag_ = flag; }
  virtual uint8_t GetLocalFlag() const { return localFlag_; }
  virtual uint32_t GetRouteRect(int32_t routeNo, UIC_PT_Rect* out);
  virtual void FillExtraCondition(UIC_PT_PointValue* /*value*/) const {}
  virtual uint32_t BuildSectionWords(uint16_t out[UIC_PT_SECTION_WORDS]);
  virtual bool IsNewRouteRequest() const;
  virtual void MergeRect(UIC_PT_Rect* a, const UIC_PT_Rect& b) const;
  virtual uint32_t GetViaRect(UIC_PT_Rect* out);
  virtual bool IsStartAtDeparture();

  uint32_t GetClassType() const { return classType_; }
  uint32_t GetSearchKind() const { return searchKind_; }
  uint16_t GetSelectedSection() const { return selectedSection_; }
  uint16_t GetInfoFlag() const { return infoFlag_; }
  const uint16_t* GetSectionWords() const { return sectionWords_; }
  const UIC_PT_PointValue& GetCondition() const { return condition_; }
  const UIC_PT_PointValue& GetSavedCondition() const { return savedCondition_; }

 private:
  // Loads one stored point record into p where each getter succeeds, or stores p into it (by
  // index, or the departure point's record by key 1).
  void LoadPoint(bool byKey, uint16_t at, UIC_PT_PathPointBase* p) const;
  void StorePoint(bool byKey, uint16_t at, const UIC_PT_PathPointBase& p) const;

  UIC_PT_DestListBase* destList_ = nullptr;
  uint32_t flags_ = 0;
  UIC_PT_PointValue sections_[UIC_PT_SECTIONS];
  uint16_t sectionWords_[UIC_PT_SECTION_WORDS] = {};
  UIC_PT_PointValue pendingCondition_, condition_, savedCondition_;
  int16_t storedHalfA_ = 0, storedHalfB_ = 0;
  uint32_t storedWord_ = 0;
  UIC_PT_Options options_{};
  uint32_t findType_ = UIC_PT_FIND_TYPE_NEW_ROUTE;
  uint32_t classType_ = 0;
  uint32_t searchKind_ = 2;
  uint16_t selectedSection_ = 0, infoFlag_ = 1, passedCount_ = 0, requestPointCount_ = 0;
  uint8_t localFlag_ = 0;
};

// "UI: " and text, cut to 199 characters, under the control's log category. The static line buffer
// is cleared whether the category is on or not.
void UIC_PT_Log(const WCHAR* text);
// The destination list's counts and points, one line each, when the category is on.
void UIC_PT_DumpDestList(UIC_PT_DestListBase& list);
