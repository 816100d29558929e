// Link shape codes: the shape records of a drawn network, their codes forward and reversed, and the
// reduction of long shapes to ten points.
#include <cmath>
#include <cstring>
#include <vector>

#include "net_fixture.h"
#include "routesearch/path_link_shape.h"
#include "routesearch/path_net_relations.h"

namespace {

int8_t Pair(const uint8_t* code, int k, int c) { return static_cast<int8_t>(code[2 + 2 * k + c]); }
uint32_t Count(const uint8_t* code) { return (code[0] | code[1] << 8) & 0xFFF; }
uint32_t Shift(const uint8_t* code) { return (code[0] | code[1] << 8) >> 12; }

TEST(ShapeLineDistanceTest, Cases) {
  struct Case {
    int32_t a[2], b[2], q[2];
    uint32_t distance;
  } cases[] = {
      {{3, 4}, {3, 4}, {0, 0}, 500},                 // one point: the distance to it
      {{5, 0}, {5, 9}, {2, 7}, 300},                 // a line of constant u
      {{0, -4}, {9, -4}, {2, 7}, 1100},              // a line of constant v
      {{0, 0}, {4, 4}, {4, 0}, 282},                 // 4 / sqrt 2
      {{0, 0}, {100000, 100000}, {100000, 0}, 7071067},  // the numerator passes 32 bits
  };
  for (const Case& k : cases) EXPECT_EQ(PATH_Shape_LineDistance(k.a, k.b, k.q), k.distance) << k.distance;
}

// Straight shapes: every distance is 0, so the later points are taken first.
TEST(ShapeSimplifyTest, CollinearPointsTakeTheLatestAndRaiseTheShift) {
  PATH_RoadNetwork net;
  std::vector<int8_t> pairs(2 * 40);
  for (int k = 0; k < 40; ++k) pairs[2 * k + 1] = 127;  // v 0, u 127
  const auto* p = reinterpret_cast<const int8_t(*)[2]>(pairs.data());
  ASSERT_EQ(PATH_Net_SimplifyShape(&net, p, 40, 2), 1);
  // Points 0, 32-40: the first step 32 x 127 needs five halvings.
  EXPECT_EQ(net.shapeWork.count, 8);
  EXPECT_EQ(net.shapeWork.shift, 2 + 5);
  EXPECT_EQ(net.shapeWork.pairs[1][1], 127);
  for (int k = 2; k < 10; ++k) EXPECT_EQ(net.shapeWork.pairs[k][1], 3) << "127 / 32, toward zero";
  for (int k = 0; k < 10; ++k) EXPECT_EQ(net.shapeWork.pairs[k][0], 0);
  EXPECT_EQ(PATH_Net_SimplifyShape(&net, p, 40, 11), 0) << "a total shift of 16";
  EXPECT_EQ(PATH_Net_SimplifyShape(&net, p, 8, 0), 0) << "fewer than ten points";

  // The parcel-road form: 11 offsets and the end point, 12 collinear points.
  std::vector<int8_t> offsets(2 * 11);
  for (int k = 0; k < 11; ++k) offsets[2 * k] = -10;  // v -10, u 0
  const int32_t end[2] = {0, -120};
  uint8_t out[PATH_SHAPE_CODE_BYTES];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(PATH_SimplifyShape(reinterpret_cast<const int8_t(*)[2]>(offsets.data()), out, 11, end, 0), 1);
  EXPECT_EQ(Count(out), 8u);
  EXPECT_EQ(Shift(out), 0u);
  // Points 0, 4-12: a first step of 40, then steps of 10.
  EXPECT_EQ(Pair(out, 0, 0), -40);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(Pair(out, k, 0), -10);
  ASSERT_EQ(PATH_SimplifyShape(reinterpret_cast<const int8_t(*)[2]>(offsets.data()), out, 11, end, 1), 1);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(Pair(out, k, 0), 10) << "from the far end";
  EXPECT_EQ(Pair(out, 7, 0), 10);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(PATH_SimplifyShape(reinterpret_cast<const int8_t(*)[2]>(offsets.data()), out, 8, end, 0), 0);
  EXPECT_EQ(out[0], 0xEE) << "untouched";
}

TEST(ShapeSimplifyTest, TheExtremesAreKept) {
  // A shape running east with one spike north at point 5 and one south at point 9.
  std::vector<int8_t> pairs(2 * 14);
  for (int k = 0; k < 14; ++k) pairs[2 * k + 1] = 10;
  pairs[2 * 4] = 100;   // point 5 at v 100
  pairs[2 * 5] = -100;
  pairs[2 * 8] = -90;   // point 9 at v -90
  pairs[2 * 9] = 90;
  std::vector<PATH_ShapeEntry> e(15);
  int32_t u = 0, v = 0;
  for (int k = 0; k <= 14; ++k) {
    if (k) u += pairs[2 * (k - 1) + 1], v += pairs[2 * (k - 1)];
    e[k].index = static_cast<uint16_t>(k);
    e[k].u = u;
    e[k].v = v;
  }
  ASSERT_EQ(PATH_Shape_Select(e.data(), 14), 1);
  for (int k : {0, 5, 9, 14}) EXPECT_TRUE(e[k].selected) << k;
  int selected = 0;
  for (const auto& x : e) selected += x.selected;
  EXPECT_EQ(selected, 10);
  // Next to a spike, the points off the line through the spike's neighbours go first.
  EXPECT_TRUE(e[4].selected && e[6].selected && e[8].selected && e[10].selected);
}

// One road with shape points between its two nodes.
std::string ShapedRoad(int points) {
  std::string text = "origin 139.5 35.5\nspacing 100\ngrid\n  a.....b\nend\nroad general : a";
  for (int k = 1; k <= points; ++k) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %.6f,%.6f", 139.5 + 0.006 * k / (points + 1), 35.5 + (k % 2 ? 0.0005 : -0.0005) * k);
    text += buf;
  }
  return text + " b\n";
}

TEST(LinkShapeCodeTest, ShortShapesAsStoredForwardAndReversed) {
  NetFixture f;
  ASSERT_TRUE(f.Build(ShapedRoad(4)));  // five offsets, the last to b
  ASSERT_EQ(f.Bind(), 0);
  const uint32_t a = f.Ref("a"), k = f.SlotTo(a, "b");
  const uint8_t* record = PATH_Net_GetLinkShapeRecord(&f.net, 0, PATH_Net_GetLinkNo15(&f.net, a, k));
  ASSERT_NE(record, nullptr);
  uint16_t header = 0;
  std::memcpy(&header, record, 2);
  ASSERT_EQ(header & 0xFFF, 5);
  auto stored = [&](int i, int c) { return static_cast<int8_t>(record[2 + 2 * i + c]); };
  // The record's offsets add up to the far node, seen from a.
  int32_t pa[2], pb[2];
  ASSERT_EQ(PATH_Net_GetNodePosition(&f.net, a, pa), 0);
  ASSERT_EQ(PATH_Net_GetNodePosition(&f.net, f.Ref("b"), pb), 0);
  int32_t sv = 0, su = 0;
  for (int i = 0; i < 5; ++i) sv += stored(i, 0), su += stored(i, 1);
  const int32_t unit = 32 << (header >> 12);  // 1/256 arc-second per step
  EXPECT_NEAR(sv * unit, pb[1] - pa[1], unit * 5);
  EXPECT_NEAR(su * unit, pb[0] - pa[0], unit * 5);

  uint8_t code[PATH_SHAPE_CODE_BYTES] = {};
  PATH_Net_GetLinkShapeCode(&f.net, a, k, 0, code);
  ASSERT_EQ(Count(code), 4u);
  EXPECT_EQ(Shift(code), static_cast<uint32_t>(header >> 12));
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(Pair(code, i, c), stored(i, c)) << i;
  PATH_Net_GetLinkShapeCode(&f.net, a, k, 1, code);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(Pair(code, i, c), -stored(4 - i, c)) << "pair " << 5 - i << " negated";

  // A record without offsets leaves the output as it was.
  const_cast<uint8_t*>(record)[0] = 0;
  const_cast<uint8_t*>(record)[1] = 0;
  std::memset(code, 0xEE, sizeof code);
  PATH_Net_GetLinkShapeCode(&f.net, a, k, 0, code);
  EXPECT_EQ(code[0], 0xEE);
  EXPECT_EQ(PATH_Net_GetLinkShapeRecord(&f.net, 0, 999), nullptr) << "an index beyond the list";
}

TEST(LinkShapeCodeTest, LongShapesReducedToEightPairs) {
  NetFixture f;
  ASSERT_TRUE(f.Build(ShapedRoad(20)));
  ASSERT_EQ(f.Bind(), 0);
  const uint32_t a = f.Ref("a"), k = f.SlotTo(a, "b");
  uint8_t code[PATH_SHAPE_CODE_BYTES] = {};
  PATH_Net_GetLinkShapeCode(&f.net, a, k, 0, code);
  ASSERT_EQ(Count(code), 8u);
  // The eight points kept are drawn points: each lies on one of the record's running sums.
  const uint8_t* record = PATH_Net_GetLinkShapeRecord(&f.net, 0, PATH_Net_GetLinkNo15(&f.net, a, k));
  ASSERT_NE(record, nullptr);
  uint16_t header = 0;
  std::memcpy(&header, record, 2);
  std::vector<std::pair<int64_t, int64_t>> drawn;
  int64_t v = 0, u = 0;
  for (int i = 0; i < (header & 0xFFF); ++i) {
    v += static_cast<int8_t>(record[2 + 2 * i]);
    u += static_cast<int8_t>(record[3 + 2 * i]);
    drawn.push_back({v << (header >> 12), u << (header >> 12)});
  }
  int64_t cv = 0, cu = 0;
  const int64_t tolerance = (int64_t{1} << Shift(code)) * 8;
  for (int i = 0; i < 8; ++i) {
    cv += static_cast<int64_t>(Pair(code, i, 0)) << Shift(code);
    cu += static_cast<int64_t>(Pair(code, i, 1)) << Shift(code);
    bool near = false;
    for (const auto& [dv, du] : drawn) near = near || (std::llabs(dv - cv) <= tolerance && std::llabs(du - cu) <= tolerance);
    EXPECT_TRUE(near) << "point " << i + 1;
  }
}

}  // namespace
