// The look-ahead link walker: the engine-wide start reference, which links lie before it, the walk's
// stretches with their restarts, and the marking of links named by the pass-cross link list.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link_walker.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

class LinkWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.StartService();
    ASSERT_TRUE(GUD_WorkMemory::IsLocated());
  }
  // Ring link k of the look-ahead ring: its id, direction, stored-route index, stretch end.
  GUD_LinkRecord& Link(uint32_t k, uint32_t id, uint8_t direction = 0, int16_t index = 0, bool endsStretch = false) {
    GUD_LinkRecord& r = *GUD_WorkMemory::Ring32Record(k);
    r = {};
    r.item.head.linkId = id;
    r.item.head.direction = direction;
    r.routeLinkIndex = index;
    RT_PointEntry& travelEnd = direction == 0 ? r.item.head.end : r.item.head.start;
    if (endsStretch) travelEnd.ref = 0x20000000u;  // bit 13 of the entry's flag word
    *GUD_WorkMemory::AdviserEntry(k) = {};
    return r;
  }
  GuidanceHarness harness;
};

TEST_F(LinkWalkerTest, TheStartReferenceIsKeptOrClearedAndDecidesWhatLiesBefore) {
  GUD_GP_LinkWalker walker;
  GUD_GP_StartReference r;
  EXPECT_FALSE(walker.GetStartReference(&r));
  EXPECT_EQ(r.linkId, GUD_NO_START_LINK);
  EXPECT_EQ(r.linkIndex, GUD_NO_START_INDEX);
  // The search reaches the engine's walker when no holder is installed.
  GUD_GetStartReferenceHolder()->SetStartReference({500, 3, 0});
  ASSERT_TRUE(walker.GetStartReference(&r));
  EXPECT_EQ(r.linkId, 500u);
  EXPECT_EQ(r.linkIndex, 3);
  walker.SetStartReference({500, GUD_NO_START_INDEX, 0});
  EXPECT_FALSE(walker.GetStartReference(&r)) << "a reference without an index clears it";

  const GUD_GP_StartReference ref = {500, 3, 0};
  const struct {
    uint32_t id;
    uint8_t direction;
    int16_t index;
    bool before;
  } cases[] = {{900, 0, 2, true},  {100, 0, 4, false}, {499, 0, 3, true}, {500, 0, 3, true},
               {501, 0, 3, false}, {500, 1, 3, true},  {501, 1, 3, true}, {499, 1, 3, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(GUD_GP_LinkWalker::BeforeStart(Link(0, c.id, c.direction, c.index), ref), c.before)
        << c.id << " " << int(c.direction) << " " << c.index;
  }
  EXPECT_FALSE(GUD_GP_LinkWalker::BeforeStart(Link(0, 1, 0, 0), {GUD_NO_START_LINK, GUD_NO_START_INDEX, 0}));
}

// A walker whose hooks are scripted: each stretch's restart flag and mark, and the marks recorded.
class ScriptedWalker : public GUD_GP_LinkWalker {
 public:
  std::vector<std::pair<uint16_t, uint16_t>> stretches;  // (restart, mark) per BeginStretch, in order
  std::vector<uint32_t> begun;                           // link ids BeginStretch was given
  std::vector<std::pair<uint16_t, uint32_t>> marked;     // (mark, ring index)
  void BeginStretch(const GUD_LinkRecord& link, uint16_t* restart, uint16_t* mark) override {
    begun.push_back(link.item.head.linkId);
    const size_t n = begun.size() - 1;
    *restart = n < stretches.size() ? stretches[n].first : 0;
    *mark = n < stretches.size() ? stretches[n].second : 0;
  }
  void MarkLink(uint16_t mark, uint32_t k) override { marked.push_back({mark, k}); }
};

TEST_F(LinkWalkerTest, AWalkMarksEligibleLinksStretchByStretchAndRestartsWhereAsked) {
  // Ring 30, 31, 0, 1, 2: the stretch ends at 31 and at 1; link 30 is the start reference's own
  // (before it), entry 0's first byte is negative.
  Link(30, 10, 0, 1);
  Link(31, 11, 0, 2, true);
  Link(0, 12, 0, 2);
  Link(1, 13, 0, 3, true);
  Link(2, 14, 0, 4);
  GUD_WorkMemory::AdviserEntry(0)->flags = 0x80;
  ScriptedWalker walker;
  walker.SetStartReference({10, 1, 0});
  // First stretch: mark 5, restarted once with mark 6; then the stretch from 0 with mark 7.
  walker.stretches = {{1, 5}, {0, 6}, {0, 7}, {0, 0}};
  walker.Walk(30, 5);
  EXPECT_EQ(walker.begun, (std::vector<uint32_t>{10, 11, 12, 14}));
  EXPECT_EQ(walker.marked, (std::vector<std::pair<uint16_t, uint32_t>>{{5, 31}, {6, 31}, {7, 1}}));
  // The class's own hooks never mark: the walk only reads.
  GUD_GP_LinkWalker plain;
  const GUD_AdviserEntry before = *GUD_WorkMemory::AdviserEntry(1);
  plain.Walk(30, 5);
  EXPECT_EQ(GUD_WorkMemory::AdviserEntry(1)->flags, before.flags);
}

TEST_F(LinkWalkerTest, MarkLinkMarksTheEntryOfALinkTheListNamesWithAStoredBranch) {
  auto* list = reinterpret_cast<GUD_PassCrossLink*>(GUD_WorkMemory::Get(GUD_AREA_PASS_CROSS_LINKS).address);
  const struct {
    const char* name;
    uint8_t direction;
    uint16_t listFlags;
    uint32_t second;
    uint16_t mark;
    bool marked;
  } cases[] = {
      {"named, its branch stored", 0, 0, 0x10007, 2, true},
      {"named in the reverse direction only", 0, 0x10, 0x10007, 2, false},
      {"reverse on both sides", 1, 0x10, 0x10007, 2, true},
      {"the branch is not stored", 0, 0, 0x10099, 2, false},
      {"the entry lies beyond the mark", 0, 0, 0x10007, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link(4, 0x30001, c.direction);
    GUD_WorkMemory::AdviserEntry(4)->adviserWord = 9;
    list[0] = {0x3, 0x0002, 0, 0x0007, 0, 0};  // another link
    list[1] = {0x3, 0x0001, static_cast<uint16_t>(c.second >> 16), static_cast<uint16_t>(c.second), c.listFlags, 0};
    GUD_BranchStoreEntry& others = *GUD_WorkMemory::BranchStoreEntry(4);
    others = {};
    others.count = 40;  // more than the store holds: only its 14 items are read
    for (uint32_t b = 0; b < GUD_BRANCH_STORE_ITEMS; ++b) others.items[b].head.linkId = 0x10000 + b;
    GUD_GP_LinkWalker().MarkLink(c.mark, 4);
    const GUD_AdviserEntry& e = *GUD_WorkMemory::AdviserEntry(4);
    EXPECT_EQ((e.flags & 0x80) != 0, c.marked);
    EXPECT_EQ(e.adviserWord, c.marked ? 0 : 9);
  }
}

}  // namespace
