// The route pieces on a served parcel grid: a section whose two ends lie on one link is settled by
// the parcel search and assembled directly; a section that needs the network search reports the
// network search's failure; the builder's items bound what is written.
#include "routeplan/path_route_pieces.h"

#include <gtest/gtest.h>

#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_route.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
#include "silent_engine.h"

namespace {

class RoutePiecesTest : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    ASSERT_TRUE(LoadOneRoad());
    PATH_SearchEngine = &engine_;
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    for (PATH_SectionRoute& item : items_) ASSERT_EQ(item.Bind(&heap_), 0);
    input_.request.Clear();
    input_.request.SetPointCount(2);
    for (uint32_t p = 0; p < 2; ++p) PATH_RoutePoint_GetEndFlags(p)->candIndex = 0xFFFF;
    ASSERT_EQ(pieces_.Bind(&heap_, items_, 2, &step_, &abort_), 0);
    pieces_.SetSearchInput(&input_);
  }
  void TearDown() override {
    PATH_SearchEngine = nullptr;
    PATH_FreeRoutePointArea();
    ParcelFixture::TearDown();
  }
  // Point p's one candidate: link `id` of parcel (1, 1), the foot `foot` units along it.
  void Candidate(uint32_t p, uint16_t id, uint16_t foot) {
    PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(p);
    set->count = 1;
    PATH_LinkCandidate& c = set->links[0];
    c = PATH_LinkCandidate{};
    c.parcelCode[0] = Code(1, 1).latWord;
    c.parcelCode[1] = Code(1, 1).lonWord;
    c.footX = static_cast<uint16_t>(32 * (p + 1));
    c.footY = 32;
    c.linkId[1] = id;
    c.linkWord = 0x0003;  // kind 3, level 0
    c.candidateWord = 0xC0FF;
    c.lengthToFoot = foot;
    c.netAttribute = 0xFFFF;
  }

  SilentEngine engine_;
  PATH_HeapRef heap_;
  PATH_SectionRoute items_[2];
  PATH_SearchStep step_;
  uint8_t abort_ = 0;
  PATH_SearchInput input_;
  PATH_RoutePieces pieces_;
};

TEST_F(RoutePiecesTest, BothEndsOnOneLinkAreAssembledDirectly) {
  Candidate(0, 10, 40);
  Candidate(1, 10, 100);
  ASSERT_EQ(pieces_.Load(0, 1), 0);
  EXPECT_EQ(pieces_.AssembledCount(), 1u);
  const uint8_t* b = items_[0].Buffer();
  EXPECT_EQ(PATH_Le16(b + PDM_GD_LINK_COUNT), 1u);
  EXPECT_EQ(PATH_Le16(b + PDM_GD_POINT_COUNT), 2u);
  EXPECT_EQ(PDM_DecodeLength(PATH_Le16(b + PDM_GD_LINKS + PDM_LE_LENGTH)), 60u);
  EXPECT_EQ(step_.planning.sectionWord, 0u);
  EXPECT_EQ(pieces_.GetCandidate(0, 0), 0u);
  EXPECT_EQ(pieces_.GetDirection(0, 1), 0u);
  // The settled point's result counts now stand for its search ends.
  const PATH_RoutePointState& s = *PATH_RoutePoint_GetRecord(0);
  EXPECT_EQ(s.endState, PATH_END_STATE_SETTLED);
  EXPECT_EQ(s.ends[1].count, s.results[1].count);

  // Without items of its own from section 1 on, nothing is written and nothing counted.
  ASSERT_EQ(pieces_.Bind(&heap_, items_, 0, &step_, &abort_), 0);
  ASSERT_EQ(pieces_.Load(0, 1), 0);
  EXPECT_EQ(pieces_.AssembledCount(), 0u);
}

TEST_F(RoutePiecesTest, ASectionForTheNetworkSearchReportsItsFailure) {
  Candidate(0, 10, 40);
  Candidate(1, 20, 100);
  // The parcel search finds nothing and does not settle the section; its ends have no network
  // entry, so the network search cannot start.
  EXPECT_EQ(pieces_.Load(0, 1), PATH_ERR_SECTION_NO_ENTRY);
  EXPECT_EQ(pieces_.AssembledCount(), 0u);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(0)->netAttribute, PATH_NO_NET_ATTRIBUTE);
}

}  // namespace
