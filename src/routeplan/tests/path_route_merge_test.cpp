// The route merge: section items into work-store slots, as one route or as alternatives, with the
// limits of a route record and the candidate rows the writer reads.
#include "routeplan/path_route_merge.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory_plan.h"
#include "platform/path_work_layout.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_section_route.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
#include "routeplan/pdm_route_store.h"

namespace {

// What a section item holds, drawn as counts and a few marked values.
struct Section {
  uint16_t links = 1;
  uint32_t firstId = 100;    // link i gets id firstId + i
  uint16_t length = 50;      // metres of every link (0: an empty section with one link)
  uint8_t direction = 0;     // bit 7 of every link's flag word
  // Two route point entries are the normal case, one for the start and one for the goal of the
  // section.
  uint16_t parcels = 1, facilities = 0, points = 2;
  int32_t start[2] = {0, 0}, goal[2] = {0, 0};
  uint16_t startCandidate = 0, goalCandidate = 0;
};

class RouteMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AL_MemorySystem_Start();
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    area_ = PATH_RouteStoreRegistry::GetInstance()->Create();
    ASSERT_NE(area_, nullptr);
    merge_.SetStore(area_);
  }
  // The items are bound to the heap and have to go before it is closed; the rest is taken down in
  // the reverse order of SetUp.
  void TearDown() override {
    items_.clear();
    heap_.Close();
    PATH_RouteStoreRegistry::ReleaseInstance();
    AL_MemorySystem_Stop();
  }
  // Replaces the items of an earlier call. The vector gets its full size before any item is bound,
  // so no item moves after that.
  void Items(const std::vector<Section>& sections) {
    items_ = std::vector<PATH_SectionRoute>(sections.size());
    for (size_t k = 0; k < sections.size(); ++k) {
      const Section& s = sections[k];
      PATH_SectionRoute& item = items_[k];
      ASSERT_EQ(item.Bind(&heap_), 0);
      ASSERT_EQ(item.Reset(static_cast<uint16_t>(k)), 0);
      uint8_t* b = item.Buffer();
      PATH_PutLe16(b + PDM_GD_LINK_COUNT, s.links);
      PATH_PutLe16(b + PDM_GD_PARCEL_COUNT, s.parcels);
      PATH_PutLe16(b + PDM_GD_FACILITY_COUNT, s.facilities);
      PATH_PutLe16(b + PDM_GD_POINT_COUNT, s.points);
      PATH_PutLe32(b + PDM_GD_START_POS, static_cast<uint32_t>(s.start[0]));
      PATH_PutLe32(b + PDM_GD_START_POS + 4, static_cast<uint32_t>(s.start[1]));
      PATH_PutLe32(b + PDM_GD_END_POS, static_cast<uint32_t>(s.goal[0]));
      PATH_PutLe32(b + PDM_GD_END_POS + 4, static_cast<uint32_t>(s.goal[1]));
      // The header may announce more links than the buffer has room for, so the writing stops at
      // PDM_MAX_LINKS while the count stays as asked.
      for (uint16_t i = 0; i < s.links && i < PDM_MAX_LINKS; ++i) {
        uint8_t* l = b + PDM_GD_LINKS + i * PDM_LINK_ENTRY_SIZE;
        PATH_PutLinkRefFirst(l, s.firstId + i);
        l[PDM_LE_KIND] = s.direction;
        PATH_PutLe16(l + PDM_LE_LENGTH, s.length);
        b[PDM_GUIDE_DATA_SIZE + 4 * i + 2] = static_cast<uint8_t>(k + 1);  // the mark names its section
        // Behind the guide data lie 4 bytes of marks for each of PDM_MAX_LINKS links, then 18
        // bytes of extras for each. The byte 0x10 + k lets a test see which section an extra came
        // from after the merge.
        b[PDM_GUIDE_DATA_SIZE + 4 * PDM_MAX_LINKS + 18 * i] = static_cast<uint8_t>(0x10 + k);
      }
      for (uint16_t p = 0; p < s.points && p < 7; ++p)
        b[PDM_GD_POINTS + 32 * p] = static_cast<uint8_t>(10 * (k + 1) + p);  // point p of section k
      item.startCandidate = s.startCandidate;
      item.goalCandidate = s.goalCandidate;
    }
  }
  // Also points marks_ and extras_ at the areas of this slot, so checks on those two concern the
  // slot asked for last.
  uint8_t* Guide(uint16_t slot) {
    uint8_t *guide = nullptr, *marks = nullptr, *extras = nullptr;
    EXPECT_EQ(PATH_WorkStore(area_).GetSlotAreas(slot, &guide, &marks, &extras), 0u);
    marks_ = marks;
    extras_ = extras;
    return guide;
  }
  static uint16_t Count(const uint8_t* g, uint32_t at) { return PATH_Le16(g + at); }
  static const uint8_t* Link(const uint8_t* g, uint32_t i) { return g + PDM_GD_LINKS + i * PDM_LINK_ENTRY_SIZE; }

  PATH_HeapRef heap_;
  PATH_RouteStoreArea* area_ = nullptr;
  PATH_RouteMerge merge_;
  std::vector<PATH_SectionRoute> items_;
  uint8_t* marks_ = nullptr;
  uint8_t* extras_ = nullptr;
};

TEST_F(RouteMergeTest, SectionsOneAfterTheOther) {
  Section a, b, c;
  a.links = 2, a.firstId = 100, a.start[0] = 7, a.start[1] = 8, a.goal[0] = 1, a.startCandidate = 3, a.goalCandidate = 1;
  // The start position 99 of a middle section must not turn up in the result, since only section 0
  // supplies the start.
  b.links = 3, b.firstId = 200, b.parcels = 2, b.facilities = 1, b.start[0] = 99, b.goalCandidate = 2;
  c.links = 1, c.firstId = 300, c.goal[0] = 55, c.goal[1] = 66, c.goalCandidate = 4;
  Items({a, b, c});
  ASSERT_EQ(merge_.MergeSections(items_.data(), 2, 3), 0);
  const uint8_t* g = Guide(2);
  EXPECT_EQ(Count(g, PDM_GD_LINK_COUNT), 6u);
  EXPECT_EQ(Count(g, PDM_GD_PARCEL_COUNT), 4u);
  EXPECT_EQ(Count(g, PDM_GD_FACILITY_COUNT), 1u);
  // 2 + 1 + 1: each joint entry is overwritten by the next section's start entry.
  ASSERT_EQ(Count(g, PDM_GD_POINT_COUNT), 4u);
  // Entry 11, the goal of section 0, gives way to 20, and 21 gives way to 30. Only the goal of the
  // last section, 31, is left standing.
  const uint8_t points[4] = {10, 20, 30, 31};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(g[PDM_GD_POINTS + 32 * p], points[p]) << p;
  EXPECT_EQ(PATH_LeI32(g + PDM_GD_START_POS), 7);  // from section 0 only
  EXPECT_EQ(PATH_LeI32(g + PDM_GD_START_POS + 4), 8);
  EXPECT_EQ(PATH_LeI32(g + PDM_GD_END_POS), 55);   // from the last section
  const uint32_t ids[6] = {100, 101, 200, 201, 202, 300};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(PATH_LinkRefFirst(Link(g, i)), ids[i]) << i;
    // With 2, 3 and 1 links the sections begin at links 0, 2 and 5, and those alone carry the
    // section start mark.
    const bool first = i == 0 || i == 2 || i == 5;
    EXPECT_EQ((Link(g, i)[PDM_LE_MARKS] & PDM_LE_SECTION_START) != 0, first) << i;
  }
  // Marks and extras follow their links.
  EXPECT_EQ(marks_[4 * 2 + 2], 2);
  EXPECT_EQ(marks_[4 * 5 + 2], 3);
  EXPECT_EQ(extras_[18 * 4], 0x11);
  // The header's word offsets, and the row of candidates used at the four route points.
  const uint16_t offsets[4] = {16, 9232, 10512, 10624};
  for (int w = 0; w < 4; ++w) EXPECT_EQ(Count(g, PDM_GD_LINKS_WORD + 2 * w), offsets[w]) << w;
  const int16_t* row = merge_.CandidateRow(2);
  ASSERT_NE(row, nullptr);
  // The row is the start candidate of the first section followed by the goal candidate of each
  // section. The start candidates of later sections, 0 here, do not enter it.
  EXPECT_EQ(std::vector<int16_t>(row, row + 4), (std::vector<int16_t>{3, 1, 2, 4}));
  // Slots run from 0 to 5, so 6 has no row.
  EXPECT_EQ(merge_.CandidateRow(6), nullptr);

  // A second merge into the slot replaces the first.
  Items({c});
  ASSERT_EQ(merge_.MergeSections(items_.data(), 2, 1), 0);
  EXPECT_EQ(Count(Guide(2), PDM_GD_LINK_COUNT), 1u);
}

// A section of length 0 still brings its one link, hence 1 + 2 = 3 links. That link has no
// direction of its own and takes bit 7 from the first link after it, while the start position
// still comes from the empty section.
TEST_F(RouteMergeTest, AnEmptyFirstSectionTakesTheDirectionOfTheNext) {
  Section empty, next;
  empty.length = 0, empty.start[0] = 42;
  next.links = 2, next.firstId = 500, next.direction = 0x80;
  Items({empty, next});
  ASSERT_EQ(merge_.MergeSections(items_.data(), 0, 2), 0);
  const uint8_t* g = Guide(0);
  ASSERT_EQ(Count(g, PDM_GD_LINK_COUNT), 3u);
  EXPECT_EQ(Link(g, 0)[PDM_LE_KIND] & 0x80, 0x80);
  EXPECT_EQ(PATH_LeI32(g + PDM_GD_START_POS), 42);

  // When no section has any length there is nothing to take a direction from, and the merge
  // answers with the same code as for no sections at all.
  Items({empty, empty});
  EXPECT_EQ(merge_.MergeSections(items_.data(), 0, 2), PATH_ERR_MERGE_EMPTY);
  EXPECT_EQ(merge_.MergeSections(items_.data(), 0, 0), PATH_ERR_MERGE_EMPTY);
}

// The first section always brings 1 link, 1 parcel entry and 2 route points, so the second is
// sized to reach or pass each limit: 1 + 1,023 links fit, 1 + 320 parcel entries do not. Route
// points share the joint, so 2 + 7 - 1 = 8, one above the seven allowed, and this is reported with
// the code for links.
TEST_F(RouteMergeTest, LimitsOfARouteRecord) {
  struct Case {
    const char* what;
    Section second;
    int32_t code;
  } cases[] = {
      {"exactly 1,024 links", {1023, 1, 50, 0, 1, 0, 2, {}, {}, 0, 0}, 0},
      {"1,025 links", {1024, 1, 50, 0, 1, 0, 2, {}, {}, 0, 0}, PATH_ERR_MERGE_LINKS},
      {"321 parcel entries", {1, 1, 50, 0, 320, 0, 2, {}, {}, 0, 0}, PATH_ERR_MERGE_PARCELS},
      {"65 facility entries", {1, 1, 50, 0, 1, 65, 2, {}, {}, 0, 0}, PATH_ERR_MERGE_FACILITIES},
      {"8 route point entries", {1, 1, 50, 0, 1, 0, 7, {}, {}, 0, 0}, PATH_ERR_MERGE_LINKS},
  };
  for (const Case& c : cases) {
    Items({Section(), c.second});
    // The first section is already in the slot when the second is refused. After an error the slot
    // therefore holds a shortened route of 1 link and not its former contents.
    EXPECT_EQ(merge_.MergeSections(items_.data(), 1, 2), c.code) << c.what;
    // Nothing of a refused section is written.
    EXPECT_EQ(Count(Guide(1), PDM_GD_LINK_COUNT), c.code == 0 ? 1024u : 1u) << c.what;
  }
}

TEST_F(RouteMergeTest, AlternativesEachInASlotOfItsOwn) {
  Section a, b;
  a.links = 2, a.firstId = 10, a.startCandidate = 1, a.goalCandidate = 2;
  b.links = 4, b.firstId = 20, b.startCandidate = 3, b.goalCandidate = 5;
  Items({a, b});
  uint16_t written = 9;
  // Alternative i goes to slot 3 + i, and its candidate row uses just two places, the start and
  // the goal.
  ASSERT_EQ(merge_.WriteAlternatives(items_.data(), 3, 2, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(Count(Guide(3), PDM_GD_LINK_COUNT), 2u);
  EXPECT_EQ(Count(Guide(4), PDM_GD_LINK_COUNT), 4u);
  EXPECT_EQ(PATH_LinkRefFirst(Link(Guide(4), 0)), 20u);
  EXPECT_EQ(Count(Guide(4), PDM_GD_POINTS_WORD), 10512u);
  EXPECT_EQ(merge_.CandidateRow(3)[0], 1);
  EXPECT_EQ(merge_.CandidateRow(3)[1], 2);
  EXPECT_EQ(merge_.CandidateRow(4)[0], 3);
  EXPECT_EQ(merge_.CandidateRow(4)[1], 5);

  struct Case {
    const char* what;
    uint16_t first;
    int16_t n;
    int32_t code;
    uint16_t written;
  } cases[] = {
      {"none to write", 0, 0, PATH_ERR_NO_ALTERNATIVES, 0},
      {"a negative count writes nothing", 0, -1, 0, 0},
      {"the second would go past the last slot", 5, 2, static_cast<int32_t>(0xF00A0103), 1},
  };
  // The count written also matters on failure: from slot 5 the first alternative fits, the second
  // would need slot 6, and 1 is reported beside the error. A count of 0 is an error, a negative
  // one is not.
  for (const Case& c : cases) {
    EXPECT_EQ(merge_.WriteAlternatives(items_.data(), c.first, c.n, &written), c.code) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
  }
  Section empty;
  empty.length = 0;
  Items({empty});
  EXPECT_EQ(merge_.WriteAlternatives(items_.data(), 0, 1, &written), PATH_ERR_MERGE_EMPTY);
  Section none;
  // No links at all is told apart from a link of length 0: the two give different codes.
  none.links = 0;
  Items({none});
  EXPECT_EQ(merge_.WriteAlternatives(items_.data(), 0, 1, &written), PATH_ERR_SLOT_NO_LINKS);
}

}  // namespace
