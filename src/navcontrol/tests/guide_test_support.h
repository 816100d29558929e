// Doubles for the guidance display tests: a listener that records every call as one line, and a
// guidance data manager whose answers the test sets (the real manager's answers come from a running
// guidance engine).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "guidedata/gdm_interface.h"
#include "navcontrol/nc_guide_event.h"

// UTF-8 of a wide text, for comparing recorded calls.
inline std::string Utf8(const char16_t* t) {
  // Each UTF-16 unit is encoded by itself into one, two or three bytes, so U+3042 gives E3 81 82
  // (0x3042 >> 12 is 3, the middle six bits are 1, the low six are 2). A null pointer gives the
  // same empty string as an empty text.
  std::string out;
  for (; t != nullptr && *t != 0; ++t) {
    const uint32_t c = *t;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 63));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 63));
      out += static_cast<char>(0x80 | (c & 63));
    }
  }
  return out;
}

using Calls = std::vector<std::string>;

// True when want occurs in got as one unbroken run.
inline bool HasRun(const Calls& got, const Calls& want) {
  // An empty want matches at the first element, so it counts as found in a non-empty list but not
  // in an empty one, where begin and end are equal.
  return std::search(got.begin(), got.end(), want.begin(), want.end()) != got.end();
}

// Every call is followed by a space, the last one too, so a comparison with the result has to
// include that trailing space.
inline std::string Joined(const Calls& calls) {
  std::string s;
  for (const std::string& c : calls) s += c + " ";
  return s;
}

// Each override appends one line to calls and returns 0, so the order of the lines is the order in
// which the code under test made the calls. Methods without parameters go through NC_REC0, the
// others through Rec.
class RecordingListener : public CGuideEvent {
 public:
  // Grows until Clear is called; a test that looks at one update alone has to clear what earlier
  // updates left.
  std::vector<std::string> calls;
  void Clear() { calls.clear(); }

// Records the bare method name without parentheses, unlike Rec. An expected run therefore mixes
// forms such as ClearLaneList and AddLaneItem(1,0,0).
#define NC_REC0(Name)     \
  int32_t Name() override { \
    calls.push_back(#Name); \
    return 0;               \
  }
  NC_REC0(BeginSignUpdate) NC_REC0(ClearPointList) NC_REC0(ShowPointList) NC_REC0(HidePointList) NC_REC0(ClearGuidePoint)
  NC_REC0(ShowGuidePoint) NC_REC0(ClearRoadMode) NC_REC0(ShowRoadMode) NC_REC0(ClearSignBoard) NC_REC0(ShowSignBoard)
  NC_REC0(HideSignBoard) NC_REC0(ClearGuidePointList) NC_REC0(ShowGuidePointList) NC_REC0(HideGuidePointList) NC_REC0(ClearLaneList)
  NC_REC0(ShowLaneList) NC_REC0(HideLaneList) NC_REC0(ClearCrossName) NC_REC0(ShowCrossName) NC_REC0(HideCrossName)
  NC_REC0(ClearCrossView) NC_REC0(ShowCrossView) NC_REC0(CloseCrossView) NC_REC0(ClearRouteInfo)
  NC_REC0(ShowRouteInfo) NC_REC0(HideRouteInfo) NC_REC0(BeginRouteState) NC_REC0(OnRouteEventA) NC_REC0(OnRouteOut)
  NC_REC0(OnRouteEventB) NC_REC0(OnRouteReturn) NC_REC0(OnGuideStateChange) NC_REC0(OnGuideStart)
  NC_REC0(OnGuideEnd) NC_REC0(HideGuidePoint) NC_REC0(HideRoadMode)
#undef NC_REC0

  int32_t AddPointItem(int32_t lon, int32_t lat) override {
    Rec("AddPointItem", {lon, lat});
    return 0;
  }
  int32_t SetGuidePoint(int32_t mode, int32_t heading, int32_t distance, int32_t minutes) override {
    Rec("SetGuidePoint", {mode, heading, distance, minutes});
    return 0;
  }
  // A null name leaves the text part out, giving SetRoadMode(2), while an empty name gives
  // SetRoadMode(2,""). The two can thus be told apart in the record.
  int32_t SetRoadMode(int32_t mode, LPCWSTR name) override {
    Rec("SetRoadMode", {mode}, name);
    return 0;
  }
  int32_t SetSignBoard(int32_t mode, int32_t kind) override {
    Rec("SetSignBoard", {mode, kind});
    return 0;
  }
  int32_t AddSignItem(int32_t code, int32_t flag, LPCWSTR text) override {
    Rec("AddSignItem", {code, flag}, text);
    return 0;
  }
  // The text is the first parameter but is recorded last, after the six numbers, because Rec puts
  // text behind the numeric arguments. Expected lines must follow that order.
  int32_t AddGuidePointItem(LPCWSTR text, int32_t icon, int32_t badge, int32_t distance, int32_t attribute, int32_t lon,
                         int32_t lat) override {
    Rec("AddGuidePointItem", {icon, badge, distance, attribute, lon, lat}, text);
    return 0;
  }
  int32_t AddLaneItem(int32_t arrow, int32_t status, int32_t extra) override {
    Rec("AddLaneItem", {arrow, status, extra});
    return 0;
  }
  // With no numbers before it the text gets no leading comma: SetCrossName("A"), and
  // SetCrossName() for null.
  int32_t SetCrossName(LPCWSTR text) override {
    Rec("SetCrossName", {}, text);
    return 0;
  }
  int32_t SetEnlargedView(int32_t on) override {
    Rec("SetEnlargedView", {on});
    return 0;
  }
  int32_t SetCrossPosition(int32_t a, int32_t b, int32_t d) override {
    Rec("SetCrossPosition", {a, b, d});
    return 0;
  }
  int32_t SetCrossAngle(int32_t degrees) override {
    Rec("SetCrossAngle", {degrees});
    return 0;
  }
  int32_t SetCrossViewName(LPCWSTR text) override {
    Rec("SetCrossViewName", {}, text);
    return 0;
  }
  int32_t AddCrossLaneItem(int32_t arrow, int32_t status, int32_t extra) override {
    Rec("AddCrossLaneItem", {arrow, status, extra});
    return 0;
  }
  int32_t SetCrossSignBoard(int32_t mode, int32_t kind) override {
    Rec("SetCrossSignBoard", {mode, kind});
    return 0;
  }
  int32_t AddCrossSignItem(int32_t code, int32_t flag, LPCWSTR text) override {
    Rec("AddCrossSignItem", {code, flag}, text);
    return 0;
  }
  int32_t AddCrossIcon(int32_t kind, int32_t lon, int32_t lat) override {
    Rec("AddCrossIcon", {kind, lon, lat});
    return 0;
  }
  int32_t SetRouteInfo(int32_t fee, int32_t flag, int32_t routeToll) override {
    Rec("SetRouteInfo", {fee, flag, routeToll});
    return 0;
  }
  int32_t SetOnRoute(int32_t state) override {
    Rec("SetOnRoute", {state});
    return 0;
  }
  // The unsigned arguments are widened to 64 bits and keep their value: 0xFFFFFFFF in p1 is
  // recorded as 4294967295, while -1 in p2 stays -1.
  int32_t OnVoice(uint32_t p1, int32_t p2, uint32_t p3) override {
    Rec("OnVoice", {static_cast<int64_t>(p1), p2, static_cast<int64_t>(p3)});
    return 0;
  }

 private:
  // Builds Name(1,2,"text") from the numbers in order and the optional text. Expected strings in
  // tests are compared with this exact format, so a change to the separators or quotes breaks
  // them.
  void Rec(const char* name, std::initializer_list<int64_t> args, const char16_t* text = nullptr) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (int64_t a : args) {
      if (!first) s += ",";
      s += std::to_string(a);
      first = false;
    }
    // first is still true when there were no numbers, which is when the comma has to be left out.
    if (text != nullptr) s += std::string(first ? "" : ",") + "\"" + Utf8(text) + "\"";
    calls.push_back(s + ")");
  }
};

// The answers of the scripted data manager; reset by each test.
struct ScriptedGdmAnswers {
  // The members ending in Status are what the matching getter returns; the data beside them is
  // copied out whatever the status is, so a test can pair a non-zero status with filled data.
  uint32_t targetStatus = 0, targetDistance = 0, targetMinutes = 0;
  uint16_t targetHeading = 0;
  uint32_t pointInfoStatus = 0;
  GDM_GuidePointInfo pointInfo = {};
  uint16_t passedVias = 0;
  GDM_RoadName roadName = {};
  GDM_SignalList signals = {};
  // The one answer that does not start at zero: a fresh script reports being on the route, and a
  // test for the off-route case has to set 0.
  uint32_t onRoute = 1;
  uint32_t displayStatus = 0;
  GDM_GuidePointDisplay display = {};
  uint32_t crossingStatus = 0;
  GDM_CrossingDisplay crossing = {};
  uint32_t signsStatus = 0;
  GDM_SignTexts signs = {};
  int16_t viewKind = 0;
  uint32_t viewDataStatus = 0;
  // The sizes of geometry and marks must stay equal to the 56 and 164 bytes that ScriptedGdm
  // copies out of them.
  uint8_t geometry[56] = {};
  uint8_t marks[164] = {};
  GDM_GuidePointList list = {};
  uint32_t tollFee = 0;
  uint8_t tollFlag = 0;
  uint32_t tollChange = 0;
  // acks and listEntriesCleared run the other way: the double counts calls in them and the test
  // reads them.
  uint32_t acks = 0;
  uint32_t listEntriesCleared = 0;
};

// The single set of answers in the test program, shared by the test and every ScriptedGdm. It
// outlives each test, so values and counters carry over until they are assigned anew.
inline ScriptedGdmAnswers& Gdm() {
  static ScriptedGdmAnswers answers;
  return answers;
}

// Holds no state of its own and reads Gdm() at each call, so a test may change an answer after the
// manager was created and the next call sees it. The point index and the other selecting arguments
// are ignored: each index gets the same answer.
class ScriptedGdm : public GDM_Proxy {
 public:
  uint32_t GetTargetInfo(uint16_t, uint32_t* distance, uint16_t* heading, uint32_t* minutes) override {
    *distance = Gdm().targetDistance;
    *heading = Gdm().targetHeading;
    *minutes = Gdm().targetMinutes;
    return Gdm().targetStatus;
  }
  uint32_t GetGuidePointInfo(uint16_t, GDM_GuidePointInfo* out) override {
    *out = Gdm().pointInfo;
    return Gdm().pointInfoStatus;
  }
  void AckGuidePointChange() override { ++Gdm().acks; }
  uint16_t GetPassedViaCount() override { return Gdm().passedVias; }
  void GetRoadName(GDM_RoadName* out) override { *out = Gdm().roadName; }
  uint32_t GetSignals(GDM_SignalList* out, uint32_t) override {
    *out = Gdm().signals;
    return 0;
  }
  uint32_t IsOnRoute() override { return Gdm().onRoute; }
  uint32_t GetGuidePointDisplay(uint16_t, GDM_GuidePointDisplay* out) override {
    *out = Gdm().display;
    return Gdm().displayStatus;
  }
  uint32_t GetNextCrossingDisplay(GDM_CrossingDisplay* out) override {
    *out = Gdm().crossing;
    return Gdm().crossingStatus;
  }
  uint32_t GetGuidePointSigns(uint16_t, GDM_SignTexts* out) override {
    *out = Gdm().signs;
    return Gdm().signsStatus;
  }
  int16_t GetEnlargedViewKind() override { return Gdm().viewKind; }
  // Clears the whole output and takes nothing but the status from the script. Scripted marks reach
  // the caller through GetEnlargedViewMarks instead.
  uint32_t GetEnlargedViewData(uint16_t, uint8_t* out164) override {
    std::memset(out164, 0, 164);
    return Gdm().viewDataStatus;
  }
  uint32_t GetEnlargedViewGeometry(uint8_t* out56) override {
    std::memcpy(out56, Gdm().geometry, 56);
    return 0;
  }
  uint32_t GetEnlargedViewMarks(uint8_t* out164) override {
    std::memcpy(out164, Gdm().marks, 164);
    return 0;
  }
  void GetGuidePointList(GDM_GuidePointList* out) override { *out = Gdm().list; }
  // The return value is a constant 0; the scripted fee and flag travel through the two pointers.
  uint8_t GetTollFee(uint32_t* fee, uint8_t* flag) override {
    *fee = Gdm().tollFee;
    *flag = Gdm().tollFlag;
    return 0;
  }
  uint32_t HasTollChange() override { return Gdm().tollChange; }
  // Counts each call without looking at the entry or its index, so the counter tells how many
  // entries were written, not what was put in them.
  void SetGuidePointListEntry(uint32_t, const GDM_GuidePointEntry&, uint16_t) override { ++Gdm().listEntriesCleared; }
};

// Hands out a new object on each call, and whoever receives the pointer has to delete it. Several
// of them still share one set of answers.
inline GDM_Proxy* MakeScriptedGdm() { return new ScriptedGdm(); }

// Fills the fixed text fields of the scripted structures. dst needs room for the text and its
// closing zero, and neither pointer may be null.
inline void CopyWide(char16_t* dst, const char16_t* src) {
  // The copy happens inside the condition, so the closing zero is written before the loop ends; an
  // empty src still writes that one zero.
  while ((*dst++ = *src++) != 0) {
  }
}
