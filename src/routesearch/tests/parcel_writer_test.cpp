#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "parcel_engine_rig.h"
#include "mapdata/kwi_packed.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_section_result.h"

namespace {

TEST(ParcelWriterLengths, InTheScaled16Form) {
  struct Row {
    uint32_t value;
    bool fits;
    uint16_t word;
  } rows[] = {
      {10000, true, 1 << 12 | 2500}, {4095, true, 4095},        {4096, true, 1 << 12 | 1024},
      {0, true, 0},                  {4095u << 14, true, 0x7FFF}, {4096u << 14, false, 0},
  };
  for (const Row& r : rows) {
    uint16_t w = 0;
    EXPECT_EQ(PATH_SearchCtrl::EncodeScaled16(r.value, &w), r.fits) << r.value;
    if (!r.fits) continue;
    EXPECT_EQ(w, r.word) << r.value;
  }
}

// One link along x whose first point carries two shape deltas, and a second link with nine.
class ParcelWriter : public ParcelRig {
 protected:
  void SetUp() override {
    KWW_NetParcel& p = built.parcel;
    p.code = 0x111;
    p.level = 0x222;
    p.lists.resize(1);
    KWW_NetParcelLink a = ParcelLine(64, 100, 200, 100, 2), b = ParcelLine(128, 100, 400, 300, 2);  // b at y 300
    a.points[0].deltas = {{10, 5}, {20, -5}};  // (x, y) steps from the point
    for (int k = 0; k < 9; ++k) b.points[0].deltas.push_back({10, 1});
    p.lists[0].links = {a, b};
    Place();
    Prepared();
  }
  std::vector<int8_t> Shape(const PATH_ParcelLabel& l, bool reverse, bool* written) {
    uint8_t out[18];
    *written = ctrl.WriteShapeRecord(&l, reverse, out);
    return std::vector<int8_t>(out, out + 18);
  }
};

TEST_F(ParcelWriter, ShapeRecordsInTravelOrder) {
  struct Row {
    const char* what;
    uint32_t point;
    uint16_t side;
    bool reverse;
    uint16_t header;
    std::vector<int8_t> pairs;  // second coordinate first
  } rows[] = {
      {"with the stored direction: copied", 1, 0, false, 2, {5, 10, -5, 20}},
      {"reverse search against the label: the stored direction", 0, PATH_SIDE_AGAINST, true, 2, {5, 10, -5, 20}},
      {"against it: rebuilt from the far end", 0, PATH_SIDE_AGAINST, false, 2, {0, -70, 5, -20}},
  };
  for (const Row& r : rows) {
    bool written;
    std::vector<int8_t> out = Shape(AtIndex(0, r.point, r.side), r.reverse, &written);
    ASSERT_TRUE(written) << r.what;
    EXPECT_EQ(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8, r.header) << r.what;
    EXPECT_EQ(std::vector<int8_t>(out.begin() + 2, out.begin() + 2 + r.pairs.size()), r.pairs) << r.what;
  }
  // A far end beyond 127 units: the pairs shift until the first fits.
  const uint8_t* point1 = PATH_NetParcel::SkipRecords(engine->Cache()->RecordView(AtIndex(0, 0).linkRecord), 1).Base();
  f.arena[(point1 - f.context.arena.base) / 2 + 1] = 400;  // x of point 1
  bool written;
  std::vector<int8_t> out = Shape(AtIndex(0, 0, PATH_SIDE_AGAINST), false, &written);
  ASSERT_TRUE(written);
  EXPECT_EQ(static_cast<uint8_t>(out[1]) >> 4, 2) << "270 needs a shift of 2";
  EXPECT_EQ(std::vector<int8_t>(out.begin() + 2, out.begin() + 6), (std::vector<int8_t>{0, -67, 1, -5}));

  // More than 8 deltas go to the shape reduction with the step to the far end.
  out = Shape(AtIndex(1, 1), false, &written);
  EXPECT_TRUE(written);
  ASSERT_EQ(ctrl.simplified.size(), 1u);
  EXPECT_EQ(ctrl.simplified[0].n, 9u);
  EXPECT_EQ(ctrl.simplified[0].x, 300);
  EXPECT_EQ(ctrl.simplified[0].y, 0);
  EXPECT_FALSE(ctrl.simplified[0].reverse);
}

TEST_F(ParcelRig, RouteChainsRunFromTheSeedToTheEnd) {
  Build(kTee);
  Place();
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  PATH_ParcelLabel* q = Result(0);
  ASSERT_NE(q, nullptr);
  PATH_ParcelLabel *seed, *end;
  uint32_t n = 0;
  ASSERT_EQ(ctrl.BuildRouteChain(q, false, &seed, &end, &n), 0);
  EXPECT_EQ(n, 1u) << "the access route ends at the predecessor, the seed";
  EXPECT_EQ(end, engine->Label(q->predecessor));
  EXPECT_EQ(seed, end);
  ASSERT_EQ(ctrl.BuildRouteChain(q, true, &seed, &end, &n), 0);
  EXPECT_EQ(n, 2u) << "a direct route ends at the result itself";
  EXPECT_EQ(end, q);
  EXPECT_EQ(engine->Label(seed->chain), q);
  EXPECT_EQ(q->chain, 0u);

  // 601 labels are too many.
  PATH_ParcelLabel* at = nullptr;
  for (uint32_t k = 0; k < 601; ++k) {
    PATH_ParcelLabel t = {};
    t.linkRecord = 0x20000 + 4 * k;
    at = engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, at, k, 0);
    ASSERT_NE(at, nullptr);
  }
  EXPECT_EQ(ctrl.BuildRouteChain(at, false, &seed, &end, &n), 0xF001);
}

TEST_F(ParcelWriter, LongShapesReduceToEightPairsEndingAtTheFarPoint) {
  // The controller's own reduction (the rig records calls instead).
  std::vector<int8_t> pairs;  // first component first
  for (int k = 0; k < 12; ++k) pairs.insert(pairs.end(), {10, static_cast<int8_t>(k < 6 ? 4 : -4)});
  const int32_t end[2] = {130, 0};
  uint8_t out[18] = {};
  ASSERT_EQ(ctrl.PATH_SearchCtrl::SimplifyShape(pairs.data(), out, 12, end, false), 1);
  EXPECT_EQ(out[0] | (out[1] & 0x03) << 8, 8);
  const int shift = out[1] >> 4;
  int32_t x = 0, y = 0;
  for (int k = 0; k < 8; ++k) {
    y += static_cast<int8_t>(out[2 + 2 * k]) * (1 << shift);
    x += static_cast<int8_t>(out[3 + 2 * k]) * (1 << shift);
  }
  // The eight pairs run through the shape's points: they stop at a kept point short of the far end.
  EXPECT_GT(x, 60);
  EXPECT_LE(x, 130);
  EXPECT_GE(y, 0);
}

// Whole runs written through the buffer and read back through its accessors.
class ParcelSections : public ParcelRig {
 protected:
  void SetUp() override {
    ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(buffer.Init(&heap), 0);
    ctrl.SetResultBuffer(&buffer);
    ctrl.writes = true;
  }
  void Use(const char* text) {
    Build(text);
    Place();
  }
  // A start candidate on point 0 of a link, its point and the lengths either side.
  static constexpr uint16_t kFootX = 12, kFootY = 34, kBehind = 0, kAhead = 1 << 12 | 500;
  static PATH_LinkCandidate Started(uint32_t link) {
    PATH_LinkCandidate c = Candidate(link, 0);
    c.footX = kFootX;
    c.footY = kFootY;
    c.lengthToFoot = kBehind;
    c.lengthFromFoot = kAhead;
    return c;
  }
  static uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
  static uint32_t U32(const uint8_t* at) { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
  PATH_HeapRef heap;
  PATH_ResultBuffer buffer;
};

TEST_F(ParcelSections, AccessRouteOfOneLinkEndsBesideTheNetwork) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_GE(buffer.GetSectionCount(), 1u);
  const uint8_t* links = nullptr;
  const uint8_t* parcels = nullptr;
  uint16_t n = 0, p = 0;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_TRUE(buffer.GetSectionParcels(0, &parcels, &p));
  ASSERT_EQ(n, 1) << "the access route is the seed's link a-b";
  EXPECT_EQ(p, 1);
  const uint16_t kindWord = links[6] | links[7] << 8;
  EXPECT_TRUE(kindWord & 0x8000) << "the first link starts a parcel reference";
  EXPECT_FALSE(kindWord & 0x80) << "a-b is driven with its stored direction";
  uint32_t identity[2];
  PATH_ParcelLabel seed = AtIndex(Link("a-b"), 1);
  ASSERT_TRUE(engine->GetParcelIdentity(&seed, identity));
  EXPECT_EQ(parcels[0] | parcels[1] << 8 | parcels[2] << 16 | static_cast<uint32_t>(parcels[3]) << 24, identity[0]);
  EXPECT_EQ(kindWord & 0xF, engine->AttributeWord(&seed) >> 12);
  // The seed's candidate: the route starts at its point with the part of a-b ahead of it.
  EXPECT_EQ(links[14] | links[15] << 8, kFootX);
  EXPECT_EQ(links[16] | links[17] << 8, kFootY);
  EXPECT_EQ(links[8] | links[9] << 8, kAhead);
  uint16_t index = 255;
  ASSERT_TRUE(buffer.GetStartCandidate(0, &index));
  EXPECT_EQ(index, 0);
  const uint8_t* shapes = nullptr;
  ASSERT_TRUE(buffer.GetSectionLinkShapes(0, &shapes));
  EXPECT_EQ(std::vector<uint8_t>(shapes, shapes + 18), std::vector<uint8_t>(18, 0)) << "the first link has no shape";
  PATH_AccessSummary s;
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(s.routeCost, Results()->costs[0]);
  EXPECT_EQ(s.length, KWI_DecodeScaled16(kAhead));
  // The seed's link is the route's end: its factor is the link cost per 100 units of its written length.
  EXPECT_GT(s.endFactor, 0u);
  EXPECT_NE(s.endFactor, 100u);
  engine->endCost = 600;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(engine->endLengths, std::vector<uint32_t>{2000});
  EXPECT_EQ(s.endFactor, 600u * 100 / 2000);
}

TEST_F(ParcelSections, TwoLinksInOneParcelShareOneReference) {
  Use(R"(
origin 139.70 35.60
spacing 100
grid
        d---e
        |
a---f---b---c
end
road general : a f
road general : f b
road general : b c
road national : b d
road national : d e
)");
  Starts({Started(Link("a-f"))});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_GE(buffer.GetSectionCount(), 1u);
  const uint8_t *links = nullptr, *parcels = nullptr, *marks = nullptr;
  uint16_t n = 0, p = 0;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_TRUE(buffer.GetSectionParcels(0, &parcels, &p));
  ASSERT_TRUE(buffer.GetSectionLinkMarks(0, &marks));
  ASSERT_EQ(n, 2) << "a-f then f-b, in travel order";
  EXPECT_EQ(p, 1);
  EXPECT_TRUE((links[6] | links[7] << 8) & 0x8000);
  EXPECT_FALSE((links[18 + 6] | links[18 + 7] << 8) & 0x8000) << "the same parcel: no new reference";
  PATH_ParcelLabel b = AtIndex(Link("f-b"), 1);
  uint8_t bAt[4];
  ASSERT_TRUE(ctrl.PointPosition(&b, bAt));
  EXPECT_EQ(links[14] | links[15] << 8, kFootX) << "the first link starts at the candidate's point";
  EXPECT_EQ(std::vector<uint8_t>(links + 32, links + 36), std::vector<uint8_t>(bAt, bAt + 4));
  // Each entry names its link: the first identity of the link (by point index) and a span of 0.
  const uint8_t af[6] = {0, 0, static_cast<uint8_t>(64 * (Link("a-f") + 1)), 0, 0, 0};
  const uint8_t fb[6] = {0, 0, static_cast<uint8_t>(64 * (Link("f-b") + 1)), 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(links, links + 6), std::vector<uint8_t>(af, af + 6));
  EXPECT_EQ(std::vector<uint8_t>(links + 18, links + 24), std::vector<uint8_t>(fb, fb + 6));
  EXPECT_EQ(marks[2] | marks[3] << 8, 0) << "the first mark has no second value";
  PATH_AccessSummary s;
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(s.length, KWI_DecodeScaled16((links[8] | links[9] << 8) & 0x7FFF) +
                          KWI_DecodeScaled16((links[26] | links[27] << 8) & 0x7FFF));
}

TEST_F(ParcelSections, ExcludedRoadKindsWriteNoLinks) {
  Use(kTee);
  Starts({Candidate(Link("a-b"), 0)});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  PATH_ParcelLabel seed = AtIndex(Link("a-b"), 1);
  const uint16_t general = engine->AttributeWord(&seed) >> 12;
  ASSERT_GE(buffer.GetSectionCount(), 1u);
  request.roadKindMask = static_cast<uint16_t>(1u << general);
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_GE(buffer.GetSectionCount(), 1u) << "the section still closes";
  const uint8_t* links = nullptr;
  uint16_t n = 1, p = 1;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_TRUE(buffer.GetSectionParcels(0, &links, &p));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p, 0);
  PATH_AccessSummary s;
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(s.length, 0u);
  EXPECT_EQ(s.endFactor, 100u) << "the unwritten end label";
}

}  // namespace
