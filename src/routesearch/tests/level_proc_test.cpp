// The level processor's slots, link words, section flag bytes and traffic marking; the link expansion
// records; the region data's selection and tables.
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_regulation.h"

namespace {

// One road of four links; the first has 20 shape segments, so its identifiers span 64-84.
std::string Chain() {
  std::string text = "origin 139.5 35.5\nspacing 100\ngrid\n  a---b---c---d---e\nend\nroad national : a";
  // Nineteen shape points between a and b cut the link into 20 segments. They lie 0.00001 degree
  // apart, which still differs in the six decimals std::to_string prints.
  for (int i = 1; i < 20; ++i) text += " " + std::to_string(139.5 + 0.0002 * i / 20) + ",35.5003";
  return text + " b c d e\n";
}

class LevelProcTest : public ::testing::Test {
 protected:
  // The cache outlives a test object, so it is emptied first; otherwise slots filled by an earlier
  // test would still be matched. The area has exactly the smallest size Process accepts: the slot
  // test below shows 261,555 bytes being refused. A test still has to call Build, Bind and
  // Sections before Process has anything to work on.
  void SetUp() override {
    PATH_LevelProc_ClearCache();
    area.assign(261556, 0);
    proc.AttachStaticArea(area.data(), static_cast<uint32_t>(area.size()));
    step.network = &f.net;
    proc.Init(&step);
  }
  // The sections: the block given blockNo in turn (the cache names blocks by level and number).
  void Sections(std::vector<uint16_t> numbers, uint16_t level = 0) {
    // The section list is shared state, hence the static Clear. Each section is a copy of the one
    // built block with only its number and level changed, so they have the same link records. The
    // section count in the conditions has to follow the list.
    PATH_SectionList::Clear();
    for (uint16_t no : numbers) {
      PATH_RegionData r = f.blocks[0]->data;
      r.recordIndex = no;
      r.level = level;
      f.sections.Append(r, 0);
    }
    f.conditions.sectionCount = f.sections.Count();
  }
  // Gives write access to the built block's own header, so a test can fake its size. Words 1 and 2
  // both go into the link record count: 9,000 + 1,000 make 10,000 below.
  uint16_t* AttrHeader() {
    return const_cast<uint16_t*>(PATH_Net_GetAttrSectionHeader(&f.net, 0));
  }
  NetFixture f;
  PATH_SearchStep step;
  PATH_LevelProc proc;
  std::vector<uint8_t> area;
};

TEST_F(LevelProcTest, SlotsAreKeptPerBlockUntilReset) {
  ASSERT_TRUE(f.Build(Chain()));
  ASSERT_EQ(f.Bind(), 0);
  Sections({1, 2, 3, 4, 5});
  ASSERT_EQ(proc.Process(0), 0);
  EXPECT_EQ(proc.Slots()->slotCount, 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(proc.Slots()->slots[k].blockNo, k + 1);
    EXPECT_EQ(proc.Slots()->slots[k].linkCount, f.blocks[0]->written.linkRecords);
  }
  // A word survives for a block that comes back.
  proc.MarkRegulated(2, 1);
  // Block 3 was section 2 and is now section 0, but it stays in slot 2. That is why the word is
  // read back by slot and not by section.
  Sections({3});
  ASSERT_EQ(proc.Process(0), 0);
  EXPECT_TRUE(PATH_LevelProc::IsRegulated(proc.Slots()->words[2][1]));
  // A sixth block while all five slots are still marked in use finds none; after the reset it takes
  // the first slot whose block is not a current one.
  Sections({6});
  EXPECT_EQ(proc.Process(0), 0x2004);
  proc.ResetSlots();
  // Block 6 comes first on purpose: a search that simply took the first free slot would evict
  // block 1 from slot 0 before reaching the second section.
  Sections({6, 1});
  ASSERT_EQ(proc.Process(0), 0);
  EXPECT_EQ(proc.Slots()->slots[1].blockNo, 6) << "slot 0 still holds block 1, a current one";
  EXPECT_EQ(proc.Slots()->slots[0].blockNo, 1);

  // The capacity of a slot: 10,000 link records fit, 10,001 do not.
  PATH_LevelProc_ClearCache();
  proc.ResetSlots();
  uint16_t* header = AttrHeader();
  header[1] = 9000;
  header[2] = 1000;
  Sections({7});
  EXPECT_EQ(proc.Process(0), 0);
  // Block 7 already sits in a slot with 10,000 records. Without clearing both, the next call could
  // find it there and not look at the changed header.
  PATH_LevelProc_ClearCache();
  proc.ResetSlots();
  header[2] = 1001;
  EXPECT_EQ(proc.Process(0), 0x2002);
  // An area too small for the table behind the label tables.
  PATH_LevelProc small;
  small.AttachStaticArea(area.data(), 261555);
  EXPECT_EQ(small.Process(0), 0x2002);
}

TEST_F(LevelProcTest, WordsNibblesAndSectionFlags) {
  ASSERT_TRUE(f.Build(Chain()));
  ASSERT_EQ(f.Bind(), 0);
  Sections({1});
  ASSERT_EQ(proc.Process(0), 0);
  uint32_t b = f.Ref("b"), toC = f.SlotTo(b, "c"), toA = f.SlotTo(b, "a");
  proc.SetLinkNibble(b, toC, 3);  // b-c leaves b in its stored sense
  EXPECT_EQ(PATH_LevelProc::GetNibble(proc.GetLinkWord(b, toC), 0), 3u);
  proc.SetLinkNibble(b, toA, 9);  // a-b leaves b against it
  EXPECT_EQ(PATH_LevelProc::GetNibble(proc.GetLinkWord(b, toA), 1), 9u);
  step.conditions.reverse = 1;
  proc.SetLinkNibble(b, toC, 15);
  EXPECT_EQ(PATH_LevelProc::GetNibble(proc.GetLinkWord(b, toC), 1), 15u) << "reverse flips the direction";
  // Reverse is still set, so this aims at nibble 1, which holds 15, and has no effect. Nibble 0
  // keeps the 3 from the first call, made before the reversal.
  proc.SetLinkNibble(b, toC, 4);
  EXPECT_EQ(PATH_LevelProc::GetNibble(proc.GetLinkWord(b, toC), 1), 15u) << "15 is never overwritten";
  EXPECT_EQ(PATH_LevelProc::GetNibble(proc.GetLinkWord(b, toC), 0), 3u);

  std::vector<uint8_t> flags(PATH_SECTION_FLAG_BYTES, 0xEE);
  Sections({1, 2});
  // The chain's four links plus 60,000 give the count. The 0xEE fill shows that the buffer is
  // zeroed even when the sections cannot be laid out in it; only HasSectionFlags tells the two
  // outcomes apart.
  AttrHeader()[2] = 60000;  // a block of 60,004 link records does not fit the buffer
  proc.ClearSectionFlags(flags.data());
  EXPECT_EQ(flags[100], 0);
  EXPECT_FALSE(proc.HasSectionFlags(0));
  AttrHeader()[2] = 0;
  proc.ClearSectionFlags(flags.data());
  ASSERT_TRUE(proc.HasSectionFlags(1));
  uint32_t record = PATH_Net_GetLinkNo15(&f.net, b, toC);
  // 0x14 is 0x10 and 0x04 together, so clearing 0x10 must leave 0x04 standing. This call takes a
  // section and a record number, the OfLink calls a node and a slot; both must reach the same
  // byte.
  proc.SetSectionFlag(0, record, 0x14);
  EXPECT_TRUE(proc.TestSectionFlagOfLink(b, toC, 0x10));
  proc.ClearSectionFlagOfLink(b, toC, 0x10);
  EXPECT_FALSE(proc.TestSectionFlagOfLink(b, toC, 0x10));
  EXPECT_TRUE(proc.TestSectionFlagOfLink(b, toC, 0x04));
  EXPECT_EQ(flags[f.blocks[0]->written.linkRecords + record], 0) << "section 1 owns the bytes after section 0's";
}

// Traffic lists in 16-bit words, as a provider would hand them.
class Lists : public PATH_TrafficSource {
 public:
  uint8_t CongestionReset() const override { return 0; }
  uint8_t PointReset() const override { return 0; }
  // The view's length is in bytes, twice the word count. An empty list gives a default view, and i
  // must be 0 to 6 since it is not checked. The tests use list 0 for congestion, 1 for coverage
  // and 2 for points.
  KWI_BlockView List(int i) const override {
    const std::vector<uint16_t>& l = lists[i];
    return l.empty() ? KWI_BlockView() : KWI_BlockView(l.data(), 2 * l.size());
  }
  // Counts the filled lists, not the highest index: with only list 2 filled the result is 1.
  int ListCount() const override {
    int n = 0;
    for (const auto& l : lists) n += l.empty() ? 0 : 1;
    return n;
  }
  std::vector<uint16_t> lists[7];
};

std::vector<uint16_t> Congestion(uint32_t first, uint16_t length, uint16_t level) {
  // Four leading words and a 64-word table put the range at word 68, the index stored in w[6]. For
  // first 64, length 3 and level 6 the words from 68 on are 0, 64, 3, 6.
  std::vector<uint16_t> w(4 + 64, 0);
  w[4] = 1;   // entry 0: one forward range
  w[6] = 68;  // at word 68
  w.insert(w.end(), {static_cast<uint16_t>(first >> 16), static_cast<uint16_t>(first), length, level});
  return w;
}

// One area or point record at the given origin (1/256 arc-second, sign-magnitude) with one range.
std::vector<uint16_t> Area(bool coverage, int32_t lat, int32_t lon, uint32_t first, uint16_t length) {
  // The coordinates must not be negative: the casts copy the integer's own bits, which match
  // sign-magnitude only from zero up.
  std::vector<uint16_t> w = {0, 1, static_cast<uint16_t>(lat >> 16), static_cast<uint16_t>(lat),
                             static_cast<uint16_t>(lon >> 16), static_cast<uint16_t>(lon)};
  // Word index of the range, counted from the start of the list: six words so far plus ten for
  // coverage make 16, plus two for a point make 8. Adding a field to either record moves it.
  uint16_t ranges = static_cast<uint16_t>(coverage ? 2 + 14 : 2 + 6);
  if (coverage) {
    w.insert(w.end(), {0, 0, 1, ranges, 0, ranges, 0, 0, 0, 0});
  } else {
    w.insert(w.end(), {1, ranges});
  }
  w.insert(w.end(), {static_cast<uint16_t>(first >> 16), static_cast<uint16_t>(first), length});
  return w;
}

TEST_F(LevelProcTest, TrafficMarksByCoverOfTheLinkRecords) {
  KWW_NetBlockLayout layout;
  // Seven words are 14 bytes, while the region's length is set to 12 below. Stepping through the
  // records by the region's length would drift by one word per link.
  layout.attrStride = 7;  // group 0 records are one word longer than the region's record length
  ASSERT_TRUE(f.Build(Chain(), {layout}));
  f.blocks[0]->data.recordLengths[2] = 12;
  ASSERT_EQ(f.Bind(), 0);
  Lists lists;
  proc.traffic = &lists;
  step.setting.optionA = 1;
  uint32_t a = f.Ref("a");
  uint32_t record = PATH_Net_GetLinkNo15(&f.net, a, 0);
  ASSERT_EQ(PATH_Net_GetLinkEndIndex(&f.net, a, 0, 0), 64u);
  ASSERT_EQ(PATH_Net_GetLinkEndIndex(&f.net, a, 0, 1), 84u);
  // The link covers 84 - 64 = 20 identifiers. A range of 3 is 15 %, so level 6 becomes 3; a range
  // of 1 is 5 %, and 3 less 4 is held at 0.
  struct Case {
    const char* what;
    uint16_t level;
    uint32_t first;
    uint16_t length, congestion;
    uint32_t want;
  } cases[] = {
      {"15 % of the link on level 2 lowers the level by 3", 2, 64, 3, 6, 3},
      {"on level 1 at full level", 1, 64, 3, 6, 6},
      {"the whole link", 2, 64, 20, 5, 5},
      {"below 10 % lowers by 4", 2, 70, 1, 3, 0},
  };
  for (const Case& k : cases) {
    PATH_LevelProc_ClearCache();
    proc.ResetSlots();
    lists.lists[0] = Congestion(k.first, k.length, k.congestion);
    Sections({1}, k.level);
    ASSERT_EQ(proc.Process(0), 0) << k.what;
    EXPECT_EQ(PATH_LevelProc::GetCongestion(proc.Slots()->words[0][record], 0), k.want) << k.what;
    EXPECT_NE(proc.Slots()->slots[0].slotFlags & PATH_TRAFFIC_CONGESTION, 0) << k.what;
  }
  // Coverage and point marks where an area's cell meets the block.
  lists.lists[0].clear();
  // Masking to 23 bits drops the top bit and leaves a non-negative value, as Area needs for its
  // casts. Moving the origin 100 units below both corners later still lets the cell meet the
  // block.
  const PATH_SectionEntry* e = f.sections.Entry(0);
  int32_t south = static_cast<int32_t>((e->cornerLow[0] >> 8) & 0x7FFFFF) * 32;
  int32_t west = static_cast<int32_t>((e->cornerLow[1] >> 8) & 0x7FFFFF) * 32;
  // Six of the link's 20 identifiers are 30 % and mark it; four are 20 % and do not.
  struct Cover {
    uint16_t length;
    bool marked;
  } covers[] = {{6, true}, {4, false}};
  for (const Cover& c : covers) {
    PATH_LevelProc_ClearCache();
    proc.ResetSlots();
    step.setting.optionA = 0;
    step.setting.roadMode = 2;
    lists.lists[1] = Area(true, south - 100, west - 100, 64, c.length);
    Sections({1}, 2);
    ASSERT_EQ(proc.Process(0), 0);
    EXPECT_EQ((proc.Slots()->words[0][record] & 0x10000) != 0, c.marked) << c.length;
  }
  PATH_LevelProc_ClearCache();
  proc.ResetSlots();
  step.setting.roadMode = 0;
  step.ends.secondWord = 1;
  lists.lists[1].clear();
  lists.lists[2] = Area(false, south - 100, west - 100, 129, 0);
  Sections({1}, 0);
  ASSERT_EQ(proc.Process(0), 0);
  EXPECT_TRUE(proc.IsPointMarkedAt(0, PATH_Net_GetLinkNo15(&f.net, f.Ref("b"), f.SlotTo(f.Ref("b"), "c"))));
  EXPECT_FALSE(proc.IsPointMarkedAt(0, record));
  // The words are the start's high and low half and a length. The point lies at 129, so 128 with
  // length 1 just reaches it, while 300 with length 2 does not.
  uint16_t inside[3] = {0, 128, 1}, outside[3] = {0, 300, 2};
  EXPECT_TRUE(proc.IsInTrafficArea(0, PATH_Coord{west, south}, inside));
  EXPECT_FALSE(proc.IsInTrafficArea(0, PATH_Coord{west, south}, outside));
  // A cell far away does not meet the block.
  lists.lists[2] = Area(false, south + 10 * 614400, west, 129, 0);
  // The shift is 24,000 arc-seconds, or 6 degrees 40 minutes. Process is not run again, so the
  // answer has to come from the list as it now stands.
  EXPECT_FALSE(proc.IsInTrafficArea(0, PATH_Coord{west, south}, inside));
}

const char* kSquare = R"(
origin 139.5 35.5
spacing 100
grid
  a---b---c
  |       |
  d-------e
end
road general : a b c
road general : a d e c
)";

class RegulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PATH_LevelProc_ClearCache();
    KWW_NetBlockLayout layout;
    // The first flag means the record applies against the link's stored sense, the second that
    // loading marks the link as regulated. So b-c has no record along its sense, d-e has one but
    // stays unmarked, and a-d has none.
    layout.expansions = {{"a", "b", false, true, {{100, 1}, {101, 2}, {102, 3}}},
                       {"a", "b", true, false, {{100, 1}, {101, 2}, {102, 3}}},
                       {"b", "c", true, true, {{200, 9}}},
                       {"d", "e", false, false, {{300, 4}, {301, 5}}}};
    layout.values = {11, 22, 33};
    layout.ranges = {{64, 10, 0x4005}, {200, 5, 0x8007}};
    ASSERT_TRUE(f.Build(kSquare, {layout}));
    ASSERT_EQ(f.Bind(), 0);
    area.assign(261556, 0);
    step.network = &f.net;
    step.levelProc = &proc;
    proc.AttachStaticArea(area.data(), static_cast<uint32_t>(area.size()));
    proc.Init(&step);
    step.conditions = f.conditions;
    info.Init(&step);
    ASSERT_EQ(proc.Process(0), 0);
  }
  // The number leaves bit 15 free; route words set that bit for a link driven against its stored
  // sense.
  uint16_t LinkOf(const char* from, const char* to) {
    uint32_t r = f.Ref(from);
    return static_cast<uint16_t>(PATH_Net_GetLinkNo15(&f.net, r, f.SlotTo(r, to)));
  }
  NetFixture f;
  PATH_SearchStep step;
  PATH_LevelProc proc;
  PATH_RegulationInfo info;
  std::vector<uint8_t> area;
};

TEST_F(RegulationTest, LoadingMarksOncePerSlot) {
  EXPECT_EQ(info.LoadAll(), 0);
  EXPECT_EQ(info.counts[0], 4);
  EXPECT_TRUE(PATH_LevelProc::IsRegulated(proc.Slots()->words[0][LinkOf("a", "b")]));
  EXPECT_TRUE(PATH_LevelProc::IsRegulated(proc.Slots()->words[0][LinkOf("b", "c")]));
  EXPECT_FALSE(PATH_LevelProc::IsRegulated(proc.Slots()->words[0][LinkOf("d", "e")]));
  EXPECT_TRUE(proc.IsRegulationDone(0));
  // The word is wiped by hand so that a second marking would show.
  proc.Slots()->words[0][LinkOf("a", "b")] = 0;
  EXPECT_EQ(info.LoadSection(0), 0);
  EXPECT_FALSE(PATH_LevelProc::IsRegulated(proc.Slots()->words[0][LinkOf("a", "b")])) << "marked once per slot";
}

TEST_F(RegulationTest, ExpansionOfRouteLinks) {
  ASSERT_EQ(info.LoadAll(), 0);
  PATH_RouteLinkItem links[64] = {};
  std::vector<uint8_t> points(18 * 8, 0);
  for (int p = 0; p < 8; ++p) points[18 * p + 10] = 0x4;  // every point starts a link
  PATH_RouteLinks route;
  route.links = links;
  route.capacity = 64;
  route.points = points.data();
  route.pointCount = 8;
  // Has to be called before each expansion, because ExpandLinks overwrites the items and the count
  // in place.
  auto set = [&](std::vector<uint16_t> words) {
    for (size_t k = 0; k < words.size(); ++k) links[k] = {0, words[k], 0, 0};
    route.linkCount = static_cast<uint16_t>(words.size());
  };
  uint16_t ab = LinkOf("a", "b"), bc = LinkOf("b", "c"), de = LinkOf("d", "e");
  set({static_cast<uint16_t>(ab | 0x8000), de});
  // Driven backwards, a-b's replacements come out last to first. The continuation is 0 on the
  // first replacement of each original link and 1 on the others.
  ASSERT_EQ(info.ExpandLinks(&route), 0);
  ASSERT_EQ(route.linkCount, 5);
  uint16_t want[5][3] = {{102, 3, 0}, {101, 2, 1}, {100, 1, 1}, {300, 4, 0}, {301, 5, 1}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(links[k].first, want[k][0]) << k;
    EXPECT_EQ(links[k].second, want[k][1]) << k;
    EXPECT_EQ(links[k].continuation, want[k][2]) << k;
  }
  // b-c has a record only against its sense: the link is pending and its point loses its mark.
  set({ab, bc, de});
  // a-b gives three items and d-e two; b-c adds none, yet the call succeeds.
  ASSERT_EQ(info.ExpandLinks(&route), 0);
  EXPECT_EQ(route.linkCount, 5);
  EXPECT_EQ(points[10], 0x4);
  EXPECT_EQ(points[18 + 10], 0) << "the second marked point";
  // A link without any record, more than 32 pending links, and a route without room.
  set({LinkOf("a", "d")});
  EXPECT_EQ(info.ExpandLinks(&route), PATH_REG_NO_RECORD);
  std::vector<uint16_t> many(33, bc);
  set(many);
  EXPECT_EQ(info.ExpandLinks(&route), PATH_REG_TOO_MANY);
  route.capacity = 4;
  set({ab, de});
  EXPECT_EQ(info.ExpandLinks(&route), PATH_REG_TOO_MANY) << "five replacements do not fit four";
}

TEST_F(RegulationTest, RepeatedLinks) {
  PATH_RouteLinkItem links[8] = {};
  std::vector<uint8_t> points(18 * 8, 0);
  PATH_RouteLinks route;
  route.links = links;
  route.points = points.data();
  route.pointCount = 8;
  route.linkCount = 7;
  // Wipes the earlier marks first. The two marks are in different bytes of the 18-byte point, so a
  // point can carry both, as point 5 does below.
  auto markPoints = [&](std::vector<int> marked, std::vector<int> passable) {
    std::fill(points.begin(), points.end(), 0);
    for (int p : marked) points[18 * p + 10] = 0x4;
    for (int p : passable) points[18 * p + 9] = 0x80;
  };
  uint16_t base[7] = {1, 2, 3, 5, 5, 6, 7};
  for (int k = 0; k < 7; ++k) links[k] = {base[k], 0, 0, 0};
  markPoints({0, 1, 2, 3, 4, 5, 6}, {});
  EXPECT_TRUE(info.CheckRepeats(route)) << "positions 3 and 4";
  links[4].first = 6;
  links[5].first = 5;
  EXPECT_FALSE(info.CheckRepeats(route)) << "positions 3 and 5 with another link between";
  uint16_t same[7] = {1, 2, 3, 5, 5, 5, 7};
  for (int k = 0; k < 7; ++k) links[k].first = same[k];
  // Point 4 starts no link, so the link at position 4 starts at point 5.
  markPoints({0, 1, 2, 3, 5, 6, 7}, {4, 5});
  EXPECT_TRUE(info.CheckRepeats(route)) << "the points between may be passed";
  markPoints({0, 1, 2, 3, 5, 6, 7}, {});
  EXPECT_FALSE(info.CheckRepeats(route));

  // Expanded twice over, a-b's replacements repeat with another link after the first.
  ASSERT_EQ(info.LoadAll(), 0);
  // The two links become 100, 101, 102 twice over. Six items fit the capacity of 8, so the result
  // cannot be the too-many code.
  uint16_t ab = LinkOf("a", "b");
  route.links[0] = {0, ab, 0, 0};
  route.links[1] = {0, ab, 0, 0};
  route.linkCount = 2;
  route.capacity = 8;
  route.leadingCount = 1;
  markPoints({0, 1, 2, 3, 4, 5}, {});
  EXPECT_EQ(info.ExpandRouteLinks(&route), PATH_REG_REPEATED);
}

TEST_F(RegulationTest, RegionTablesAndSelection) {
  PATH_RegionData& r = f.blocks[0]->data;
  EXPECT_TRUE(r.LocateTables());
  EXPECT_EQ(r.GetTableEntry(0), 11);
  EXPECT_EQ(r.GetTableEntry(2), 33);
  EXPECT_EQ(r.GetTableEntry(3), -1);
  KWI_BlockView range = PATH_RegionData::GetRangeBlock(r.record);
  uint16_t key[3] = {0, 202, 1}, kind = 0, value = 0;
  ASSERT_TRUE(PATH_FindRangeEntry(range, key, &kind, &value));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(value, 7);

  class Source : public PATH_RegionSource {
   public:
    explicit Source(NetFixtureBlock* b) : block(b) {}
    uint32_t DataBase() const override { return 100; }
    uint16_t EntryCount(int entry) const override { return entry == 0 ? 3 : 2; }
    uint16_t RecordLength(int entry) const override { return entry == 0 ? 10 : 14; }
    void RecordLengths(int, uint16_t out[5]) const override {
      for (int i = 0; i < 5; ++i) out[i] = static_cast<uint16_t>(12 + i);
    }
    KWI_BlockView RecordAt(uint32_t offset, uint16_t) const override {
      // The same block is returned for any offset, so only the remembered offset shows where
      // Select looked.
      asked = offset;
      return KWI_BlockView(block->region.data(), 2 * block->region.size());
    }
    bool LoadRecord(int16_t, uint16_t index, KWI_BlockView* data) override {
      if (index == 0) return false;
      *data = KWI_BlockView(block->words.data(), 2 * block->words.size());
      return true;
    }
    uint32_t LastError() const override { return 0xF0580004; }
    NetFixtureBlock* block;
    mutable uint32_t asked = 0;
  } source(f.blocks[0].get());
  PATH_RegionData sel;
  sel.source = &source;
  sel.recordIndex = 1;
  ASSERT_TRUE(sel.Select(1));
  // Entry 0 in full, three records of 10, then one record of 14 in entry 1: 100 + 30 + 14 = 144.
  EXPECT_EQ(sel.selectedOffset, 100u + 3 * 10 + 14);
  EXPECT_EQ(source.asked, sel.selectedOffset);
  EXPECT_EQ(sel.recordLengths[2], 14);
  EXPECT_NE(sel.tables.nodes, nullptr);
  EXPECT_EQ(sel.GetCount(), 0);
  sel.recordIndex = 2;
  EXPECT_FALSE(sel.Select(1)) << "no third record in entry 1";
  sel.recordIndex = 0;
  EXPECT_FALSE(sel.Select(1)) << "the load fails";
}

}  // namespace
