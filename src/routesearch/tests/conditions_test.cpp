// Search conditions built from the search step, and the cost parameters of a route condition.
#include <gtest/gtest.h>

#include <vector>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_section_table.h"

namespace {

// A copy of what Recompute derives from the weights and the mode, taken so that the values before
// and after a call can be compared.
struct Derived {
  uint32_t t[5];
  uint32_t modeB;
};

Derived DerivedOf(const PATH_CostParam& c) {
  Derived d{};
  for (int i = 0; i < 5; ++i) d.t[i] = c.transition[i];
  d.modeB = c.modeValueB;
  return d;
}

// Comparing the five weights as one vector makes a failure print the whole set, and `what` tells
// which case it came from.
void ExpectWeights(const PATH_CostParam& c, std::vector<uint16_t> w, const char* what) {
  EXPECT_EQ((std::vector<uint16_t>{c.weight0, c.weight1, c.weight2, c.weight3, c.weight4}), w) << what;
}

TEST(CostParamTest, ConstructorDefaultsAndFixedPresets) {
  // Nothing has been recomputed yet, so transitions 2 and 3 stand at 1000 although weight0 is 78.
  // A recompute with these same weights brings them to 910, as the unknown preset in the next test
  // shows.
  PATH_CostParam c;
  ExpectWeights(c, {78, 10, 0, 12, 40}, "constructor");
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.presetFlag, 1);
  EXPECT_EQ(c.modeValueA, 100u);
  EXPECT_EQ(c.modeValueB, 72000u);
  EXPECT_EQ(c.conditionWeight, 10u);
  EXPECT_EQ((std::vector<uint32_t>(c.transition, c.transition + 5)), (std::vector<uint32_t>{240, 240, 1000, 1000, 90}));
  EXPECT_EQ(c.presetValue, 3000u);
  EXPECT_EQ(c.classPenalty[5], 0u) << "the constructor leaves the class penalties to Recompute";

  struct Case {
    int preset;
    std::vector<uint16_t> weights;
    uint32_t value;
    bool ok;
  } cases[] = {
      {0, {78, 10, 0, 12, 40}, 3000, true},
      {1, {25, 75, 0, 0, 10}, 2000, true},
      {2, {50, 5, 0, 45, 20}, 6000, true},
      {7, {78, 10, 0, 12, 40}, 3000, false},
  };
  // The constructor leaves presetFlag at 1, which would hide whether SetPreset wrote it. Accepting
  // the offset first puts the flag at 0, so a 1 afterwards can come only from SetPreset.
  for (const Case& k : cases) {
    PATH_CostParam p;
    p.SetOffset(1);  // presetFlag 0
    EXPECT_EQ(p.SetPreset(k.preset), k.ok) << k.preset;
    ExpectWeights(p, k.weights, "preset");
    EXPECT_EQ(p.presetValue, k.value) << k.preset;
    EXPECT_EQ(p.presetFlag, k.ok ? 1 : 0) << "an unknown preset leaves the flag alone";
  }
  // Preset 1: weight1 75 scales T2 and T3 by 50/100 and the mode pair's second value likewise.
  PATH_CostParam p;
  p.SetPreset(1);
  EXPECT_EQ(p.transition[2], 500u);
  EXPECT_EQ(p.transition[3], 500u);
  EXPECT_EQ(p.modeValueB, 36000u);
}

TEST(CostParamTest, PresetLevelTables) {
  struct Case {
    int preset, level;
    std::vector<uint16_t> weights;
  } cases[] = {
      {0, 1, {80, 10, 0, 10, 25}}, {0, 5, {100, 0, 0, 0, 0}},   {1, 2, {35, 60, 4, 1, 20}},
      {1, 5, {0, 100, 0, 0, 0}},   {2, 3, {47, 10, 33, 10, 20}}, {3, 4, {48, 1, 1, 50, 10}},
      {4, 1, {78, 10, 0, 12, 45}}, {4, 5, {78, 10, 0, 12, 65}},
  };
  // Each row starts from a new object whose presetFlag is 1, so the 0 expected below shows that
  // SetPresetLevel cleared it.
  for (const Case& k : cases) {
    PATH_CostParam c;
    EXPECT_TRUE(c.SetPresetLevel(k.preset, k.level));
    ExpectWeights(c, k.weights, "table");
    EXPECT_EQ(c.presetFlag, 0);
  }
  // A valid level with an unknown preset restores the defaults and recomputes.
  PATH_CostParam c;
  // Preset 1 first moves the weights off their defaults and T2 to 500, so that both the restoring
  // and the recompute are visible. The default weight0 of 78 is 3 above 75 and takes 3 % for each
  // point: 1000 x 91 / 100 = 910.
  c.SetPreset(1);
  EXPECT_FALSE(c.SetPresetLevel(5, 2));
  ExpectWeights(c, {78, 10, 0, 12, 40}, "unknown preset");
  EXPECT_EQ(c.transition[2], 910u);
  // Level 0 or 6 restores the weights but not what was derived from them.
  for (int level : {0, 6}) {
    // After preset 1, T2 is 500 and the mode pair's second value 36000. A recompute from the
    // restored weights would change T2 to 910, so equal copies prove that none ran. Weights and
    // derived values therefore disagree after a bad level until something recomputes them.
    PATH_CostParam d;
    d.SetPreset(1);
    Derived before = DerivedOf(d);
    EXPECT_FALSE(d.SetPresetLevel(0, level));
    ExpectWeights(d, {78, 10, 0, 12, 40}, "bad level");
    Derived after = DerivedOf(d);
    EXPECT_EQ(std::vector<uint32_t>(after.t, after.t + 5), std::vector<uint32_t>(before.t, before.t + 5)) << level;
    EXPECT_EQ(after.modeB, before.modeB) << level;
  }
}

TEST(CostParamTest, RecomputeThresholdsAndTruncation) {
  // The rows stand on both sides of each threshold. Weight1 above 25 leaves (125 - weight1) %, so
  // 26 gives 99 %, and it also scales the mode pair's second value. Weight0 and weight2 act on T2
  // and T3 alone. In the combined row T3 goes 1000, 260, 252, while the mode value stops at 72000
  // x 26 / 100 = 18720.
  struct Case {
    const char* what;
    uint16_t w0, w1, w2;
    int16_t offset;
    uint32_t switchA;
    uint32_t t0, t1, t2, t3, modeB;
  } cases[] = {
      {"weight1 25 scales nothing", 70, 25, 0, 0, 0, 240, 240, 1000, 1000, 72000},
      {"weight1 26 scales by 99/100", 70, 26, 0, 0, 0, 240, 240, 990, 990, 71280},
      {"weight0 76 takes 3 %", 76, 10, 0, 0, 0, 240, 240, 970, 970, 72000},
      {"an offset starts T2 at 100", 70, 10, 0, 3, 0, 240, 240, 100, 1000, 72000},
      // (125 - 99) x 100 / 100 = 26, then 26 x 97 / 100 = 25 (truncated twice).
      {"both, truncated in order", 76, 99, 0, 3, 0, 240, 240, 25, 252, 18720},
      {"weight2 11 adds 11 %", 70, 10, 11, 0, 0, 240, 240, 1110, 1110, 72000},
      {"switch A", 70, 10, 0, 0, 1, 0, 840, 1000, 1000, 72000},
  };
  for (const Case& k : cases) {
    PATH_CostParam c;
    // The fields are written directly instead of through the setters, so the explicit Recompute is
    // what turns this exact mix of inputs into the values checked.
    c.weight0 = k.w0;
    c.weight1 = k.w1;
    c.weight2 = k.w2;
    c.offset = k.offset;
    c.switchA = k.switchA;
    c.Recompute();
    EXPECT_EQ(c.transition[0], k.t0) << k.what;
    EXPECT_EQ(c.transition[1], k.t1) << k.what;
    EXPECT_EQ(c.transition[2], k.t2) << k.what;
    EXPECT_EQ(c.transition[3], k.t3) << k.what;
    EXPECT_EQ(c.transition[4], 90u) << k.what;
    EXPECT_EQ(c.modeValueB, k.modeB) << k.what;
  }
  // Class penalties from weight4 = 45: base 0, 9, 18, 27, 36, 45; groups at 100, 50, 70 and 140 %,
  // each of the truncated base.
  PATH_CostParam c;
  // The table holds four groups of six, so class k of group g is at 6 g + k. Truncation is per
  // entry: class 1 has base 9, which gives 4 at 50 %, 6 at 70 % and 12 at 140 %. Class 0 costs
  // nothing in any group.
  c.weight4 = 45;
  c.Recompute();
  std::vector<uint32_t> want = {0, 9, 18, 27, 36, 45, 0, 4, 9, 13, 18, 22, 0, 6, 12, 18, 25, 31, 0, 12, 25, 37, 50, 63};
  EXPECT_EQ(std::vector<uint32_t>(c.classPenalty, c.classPenalty + 24), want);
}

TEST(CostParamTest, ModeSwitchesOffsetAndConditionWeights) {
  PATH_CostParam c;
  struct Mode {
    int mode;
    uint32_t a, b;
  } modes[] = {{0, 33, 2400}, {2, 550, 240000}, {1, 100, 72000}};
  // Mode 1 comes last because the constructor already starts in it; checked first, it would pass
  // even if SetMode did nothing.
  for (const Mode& m : modes) {
    EXPECT_TRUE(c.SetMode(m.mode));
    EXPECT_EQ(c.modeValueA, m.a);
    EXPECT_EQ(c.modeValueB, m.b);
  }
  // Mode 0 is set first so that the refusal shows. Mode 3 puts the mode field back to 1 but leaves
  // the value pair of mode 0, so the field and the pair disagree until the next recompute.
  c.SetMode(0);
  EXPECT_FALSE(c.SetMode(3));
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.modeValueA, 33u) << "no recompute after a refused mode";

  // The switch setters store the opposite of their argument: 1 gives 0 and 0 gives 1. SetSwitchA
  // also recomputes by itself, since transition 1 is 840 with no further call.
  c.SetSwitchA(1);
  EXPECT_EQ(c.switchA, 0u);
  c.SetSwitchA(0);
  EXPECT_EQ(c.switchA, 1u);
  EXPECT_EQ(c.transition[1], 840u);
  c.SetSwitchB(1);
  EXPECT_EQ(c.switchB, 0u);

  struct Offset {
    int16_t value;
    bool ok;
  } offsets[] = {{-5, true}, {64, true}, {-6, false}, {65, false}};
  // The accepted range is -5 to 64 with both ends included, tried at each end and one step beyond.
  for (const Offset& o : offsets) {
    PATH_CostParam p;
    // A marker value: an accepted offset clears it to 0, and a refused one must leave it at 9
    // along with the offset and presetFlag.
    p.offsetValues[1] = 9;
    EXPECT_EQ(p.SetOffset(o.value), o.ok) << o.value;
    EXPECT_EQ(p.offset, o.ok ? o.value : 0) << o.value;
    EXPECT_EQ(p.offsetValues[1], o.ok ? 0u : 9u) << o.value;
    EXPECT_EQ(p.presetFlag, o.ok ? 0 : 1) << o.value;
  }

  PATH_SearchSetting s;
  PATH_CostParam w;
  w.setting = &s;
  struct Weights {
    uint32_t extra;
    uint16_t roadMode;
    uint8_t weight;
    uint32_t factor, conditionWeight;
  } weights[] = {{0, 0, 0, 10, 10}, {0, 1, 3, 90, 20}, {5, 0, 0, 84, 60}, {0, 2, 3, 84, 60}};
  // The same object serves all rows, so each call must overwrite the factors of the row before. A
  // nonzero extra condition gives the same pair as road mode 2, 84 and 60.
  for (const Weights& k : weights) {
    s.extraCondition = k.extra;
    s.roadMode = k.roadMode;
    s.weight = k.weight;
    w.ApplyConditionWeights();
    EXPECT_EQ(w.conditionFactors[2], k.factor);
    EXPECT_EQ(w.conditionWeight, k.conditionWeight);
  }
}

// An end-record list of the given record flags.
std::vector<uint8_t> EndList(std::vector<uint16_t> flags) {
  // The head and its records lie in one block without a gap, as the list type expects. Zero
  // filling leaves every field but the count and the flags at 0, and an empty flag list gives a
  // bare head with count 0.
  std::vector<uint8_t> bytes(sizeof(PATH_RouteHead) + flags.size() * sizeof(PATH_RouteHeader), 0);
  auto* list = reinterpret_cast<PATH_EndRecordList*>(bytes.data());
  list->head.routeCount = static_cast<uint16_t>(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    auto* r = const_cast<PATH_RouteHeader*>(list->Record(static_cast<int>(i)));
    r->recordFlags = flags[i];
  }
  return bytes;
}

class ConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The section list is reached without an object and so outlives a single test; clearing it
    // keeps sections bound elsewhere out of the conditions built here.
    PATH_SectionList::Clear();
    step.ends.routeCount = 2;
    step.ends.stage = 2;
  }
  // The result points into the vector's bytes, so the vector must stay alive and unchanged for as
  // long as a Build reads the step.
  const PATH_EndRecordList* List(std::vector<uint8_t>& b) { return reinterpret_cast<const PATH_EndRecordList*>(b.data()); }
  PATH_SearchConditions Build() {
    // Builds into the fixture's own c without resetting it. Values that PATH_BuildConditions keeps
    // thus carry over from one call to the next, which the tests of kept preferences rely on; the
    // returned object is a copy.
    PATH_BuildConditions(step, &c);
    return c;
  }
  PATH_SearchStep step;
  PATH_SearchConditions c;
};

TEST_F(ConditionsTest, FlagsFromTheModeWordAndTheEndRecords) {
  // Bits 0x4000, 0x2000 and 0x4 pass into the flags unchanged. Bit 0x1 appears as oneSided
  // instead, 0x8 is dropped, and 0x200000 is not a bit of this word at all.
  step.ends.mode = 0x4000 | 0x2000 | 0x4 | 0x1 | 0x8;
  step.ends.pass = 0xFFFF;
  step.setting.noTime = 1;
  // All bits are set beforehand so that any bit the build fails to clear shows up in the
  // comparison.
  c.flags = 0xFFFFFFFF;
  Build();
  EXPECT_EQ(c.flags, 0x4000u | 0x2000u | 0x4u | 0x200000u) << "every other bit is cleared first";
  EXPECT_EQ(c.oneSided, 1u);
  EXPECT_EQ(c.reverse, 0u);
  EXPECT_EQ(c.pass, -1) << "sign-extended";
  EXPECT_EQ(c.stageLimit, 2u);

  struct Case {
    const char* what;
    std::vector<uint16_t> start, end;
    uint16_t mode;
    bool flag2;
  } cases[] = {
      {"first start record", {0x4000}, {}, 0, true},
      {"a later start record does not count", {0, 0x4000}, {}, 0, false},
      {"first end record, both sides", {}, {0x4000}, 0, true},
      {"first end record, one-sided", {}, {0x4000}, 1, false},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> s = EndList(k.start), e = EndList(k.end);
    step.ends.startRecords = List(s);
    step.ends.endRecords = List(e);
    step.ends.mode = k.mode;
    EXPECT_EQ((Build().flags & PATH_COND_EXIT_MASK) != 0, k.flag2) << k.what;
  }
}

TEST_F(ConditionsTest, RoadPreferencesAreRebuiltOnlyInTheFirstForwardPass) {
  struct Case {
    const char* what;
    void (*set)(PATH_SearchSetting&);
    uint16_t prefs;
  } cases[] = {
      {"option A", [](PATH_SearchSetting& s) { s.optionA = 1; }, 0x4},
      {"option B", [](PATH_SearchSetting& s) { s.optionB = 1; }, 0x1},
      {"option C", [](PATH_SearchSetting& s) { s.optionC = 1; }, 0x2},
      {"option D", [](PATH_SearchSetting& s) { s.optionD = 1; }, 0x400},
      {"option E", [](PATH_SearchSetting& s) { s.optionE = 1; }, 0x204},
      {"option F", [](PATH_SearchSetting& s) { s.optionF = 1; }, 0x800},
      {"road mode 1", [](PATH_SearchSetting& s) { s.roadMode = 1; }, 0x28},
      {"road mode 2", [](PATH_SearchSetting& s) { s.roadMode = 2; }, 0x110},
      {"extra condition", [](PATH_SearchSetting& s) { s.extraCondition = 1; }, 0x10},
      {"an option byte of 2 is not 1", [](PATH_SearchSetting& s) { s.optionA = 2; }, 0},
  };
  for (const Case& k : cases) {
    // New settings for each row keep the options from adding up; the expected words are those of
    // one option alone.
    step.setting = PATH_SearchSetting();
    k.set(step.setting);
    EXPECT_EQ(Build().roadPrefs, k.prefs) << k.what;
  }
  step.setting = PATH_SearchSetting();
  // The first list has bits 6 and 3 in separate records and counts, while the second has both in
  // one record and does not: the bits are judged record by record, not merged over the list.
  std::vector<uint8_t> access = EndList({0x0040, 0x0008}), inner = EndList({0x0048}), marked = EndList({0x0002});
  step.ends.startRecords = List(access);
  EXPECT_EQ(Build().roadPrefs, 0x20) << "a start record on an access road";
  step.ends.startRecords = List(inner);
  EXPECT_EQ(Build().roadPrefs, 0) << "bit 3 with bit 6 does not count";
  step.ends.startRecords = List(marked);
  EXPECT_EQ(Build().roadPrefs, 0x20) << "bit 1";
  // Adds 0x40 to the 0x20 from the marked record. The resulting 0x60 is the value the later builds
  // must keep.
  step.ends.secondWord = 1;
  EXPECT_EQ(Build().roadPrefs, 0x60);

  // Later passes, reversed searches and repeated runs keep the previous value; so does the route
  // condition, except that route type 3 loses its low bits.
  step.ends.routeCondition = 0x2003;
  Build();
  EXPECT_EQ(c.routeCondition, 0x2000);
  // Both inputs now differ from what is stored: a rebuild would add 0x4 to the preferences and
  // replace the route condition, so unchanged values prove they were kept.
  step.setting.optionA = 1;
  step.ends.routeCondition = 0x0001;
  // Pass 1 runs forward and pass 0 runs reversed (mode 0x2), so each of the two reasons for
  // keeping the values is tried alone.
  for (uint16_t pass : {1, 0}) {
    step.ends.pass = pass;
    step.ends.mode = pass ? 0 : 0x2;
    Build();
    EXPECT_EQ(c.roadPrefs, 0x60) << pass;
    EXPECT_EQ(c.routeCondition, 0x2000) << pass;
  }
  step.ends.pass = 0;
  // A repeated run separates the two: the preferences stay at 0x60, but the route condition is
  // taken anew from the step.
  step.ends.mode = 0x4000;
  EXPECT_EQ(Build().roadPrefs, 0x60);
  EXPECT_EQ(c.routeCondition, 0x0001);
}

TEST_F(ConditionsTest, RoadTypeRuleFlag) {
  struct Case {
    const char* what;
    uint16_t routeCount, mode, pass, previous, condition;
    bool flag;
  } cases[] = {
      {"two routes: the end point's condition", 2, 0, 1, 0x2000, 0x0000, false},
      {"two routes, set", 2, 0, 1, 0x0000, 0x2000, true},
      {"one route: the kept condition", 1, 0, 1, 0x2000, 0x0000, true},
      {"one route, first pass takes the new one", 1, 0, 0, 0x2000, 0x0000, false},
      {"one route in a repeated run stays clear", 1, 0x4000, 0, 0x2000, 0x2000, false},
  };
  for (const Case& k : cases) {
    // The reset must come before the previous condition is planted, since a build may keep that
    // value and would otherwise carry it over from the row before.
    c = PATH_SearchConditions();
    c.routeCondition = k.previous;
    step.ends.routeCount = k.routeCount;
    step.ends.mode = k.mode;
    step.ends.pass = k.pass;
    step.ends.routeCondition = k.condition;
    EXPECT_EQ((Build().flags & PATH_COND_ROAD_TYPE_RULE) != 0, k.flag) << k.what;
  }
}

}  // namespace
