#include "routeplan/path_bi_section.h"

#include <gtest/gtest.h>

namespace {

TEST(BiSectionEnds, TimeValueOfAnEndRecord) {
  struct Case {
    const char* what;
    uint16_t side;
    uint32_t start, end, v;
    uint16_t time;
  } cases[] = {
      {"start side adds 9/50", 0, 100, 500, 500, 190},
      {"goal side subtracts 9/50", 1, 100, 500, 500, 410},
      {"rounded down", 0, 0, 0, 49, 8},
      {"reaching 65,535", 0, 65000, 0, 2973, 0xFFFF},
      {"just below", 0, 65000, 0, 2972, 65534},
      {"a subtraction below 0", 1, 0, 10, 100, 0xFFFF},
      {"down to 0 exactly", 1, 0, 18, 100, 0},
      {"no end value", 0, 100, 0xFFFF, 0, 0xFFFF},
      {"a large start value", 0, 0xFFFFFFF0u, 0, 0, 0xFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(PATH_EndTimeValue(c.side, c.start, c.end, c.v), c.time) << c.what;
}

}  // namespace

#include <memory>

#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_search_exec.h"
#include "routeplan/path_work_heap.h"

namespace {

class SectionWork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1); }
  void TearDown() override { heap_.Close(); }
  PATH_HeapRef heap_;
  PATH_CtrlSearchStep step_;
  uint8_t abort_ = 0;
};

TEST_F(SectionWork, WorkBlockCarvedInOrder) {
  PATH_SectionSearch s;
  ASSERT_EQ(s.Init(&heap_, &step_, &abort_), 0u);
  const uint8_t* head = s.Head();
  ASSERT_NE(head, nullptr);
  // Side areas behind the head, the six join parts behind them, each part next to the last.
  EXPECT_EQ(s.Area(6), head + 3756);
  EXPECT_EQ(s.Area(7), head + 3756 + 141142);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Area(i), head + 3756 + 2 * 141142 + 32720 * i) << i;
  EXPECT_EQ(s.Area(5) + 32720, head + 482360);
  EXPECT_EQ(s.Area(8), nullptr);
  ASSERT_NE(s.Driver().ExtractionBuffer(0), nullptr);
  ASSERT_NE(s.Driver().ExtractionBuffer(1), nullptr);
  ASSERT_NE(s.Driver().SectionFlags(), nullptr);
  EXPECT_EQ(s.Driver().ExtractionBuffer(2), nullptr);
}

TEST_F(SectionWork, InitRefusals) {
  PATH_SectionSearch s;
  EXPECT_EQ(s.Init(nullptr, &step_, &abort_), PATH_ERR_SECTION_INIT);
  EXPECT_EQ(s.Init(&heap_, nullptr, &abort_), PATH_ERR_SECTION_INIT);
  EXPECT_EQ(s.Init(&heap_, &step_, nullptr), PATH_ERR_SECTION_INIT);
  PATH_BiSectionSearch d;
  EXPECT_EQ(d.Init(&heap_, &step_, nullptr), PATH_ERR_SECTION_INIT);
  // A heap without room for the driver's last block keeps none of them.
  void* fill = nullptr;
  ASSERT_EQ(heap_.Alloc(&fill, 3123200 - 2 * 35302 - 51200 + 1024), 1);
  EXPECT_EQ(d.Init(&heap_, &step_, &abort_), PATH_ERR_SECTION_HEAP);
  EXPECT_EQ(d.ExtractionBuffer(0), nullptr);
  void* probe = nullptr;
  ASSERT_EQ(heap_.Alloc(&probe, 2 * 35302), 1);  // the two buffers were given back
  heap_.Free(probe);
  EXPECT_EQ(s.Init(&heap_, &step_, &abort_), PATH_ERR_SECTION_HEAP);
  heap_.Free(fill);
}

// The route work heap holds a search's peak: the route-point area, the section search with its
// driver, and then either the parcel-search block or, once that is freed, the network search memory.
TEST_F(SectionWork, PeakOfOneSectionFitsTheWorkHeap) {
  ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
  {
    PATH_SectionSearch s;
    ASSERT_EQ(s.Init(&heap_, &step_, &abort_), 0u);
    void* parcel = nullptr;
    ASSERT_EQ(heap_.Alloc(&parcel, 1107968), 1);
    heap_.Free(parcel);
    void* network = nullptr;
    ASSERT_EQ(heap_.Alloc(&network, PATH_SEARCH_MEMORY_SIZE), 1);
    void* runner = nullptr;
    ASSERT_EQ(heap_.Alloc(&runner, PATH_RUNNER_AREA_SIZE), 1);
    heap_.Free(runner);
    heap_.Free(network);
  }
  PATH_FreeRoutePointArea();
  // Everything went back: the whole heap is one free block again.
  void* all = nullptr;
  EXPECT_EQ(heap_.Alloc(&all, 3123200 - 1024), 1);
  heap_.Free(all);
}

TEST(SectionValues, PerPointValuesFromTheRequestTail) {
  auto input = std::make_unique<PATH_SearchInput>();
  input->request.Clear();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&input->request);
  for (uint32_t p = 0; p < 7; ++p) PATH_PutLe32(bytes + 1336 + 4 * p, 1000 + p);
  PATH_SectionSearch s;
  EXPECT_EQ(s.PointValue(1), 0u);  // no input yet
  PATH_ResultBuffer* views[2] = {nullptr, nullptr};
  s.SetSectionValues(input.get(), 77, 0, views);
  EXPECT_EQ(s.PointValue(0), 0u);  // the start's value is 0 whatever the bytes hold
  for (uint32_t p = 1; p < 7; ++p) EXPECT_EQ(s.PointValue(p), 1000 + p) << p;
  EXPECT_EQ(s.PointValue(7), 0u);
  EXPECT_EQ(s.LimitWord(), 77u);
  EXPECT_EQ(s.ResultViews(), views);
}

}  // namespace
