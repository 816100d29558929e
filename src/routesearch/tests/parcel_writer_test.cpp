/*
 * Checks how a finished parcel search is turned into stored route sections, from single encoded
 * words and shape records up to whole runs. A fixture builds a small road network, places it where
 * the engine reads it, sets start and goal candidates and runs the controller, which follows
 * predecessor labels back to the seed and writes links, parcel references, shapes, marks,
 * summaries and end records into a result buffer. The section tests then read that buffer back
 * byte by byte. Edits to the built network come before it is placed, and pointers taken from the
 * buffer belong to the latest run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "parcel_engine_rig.h"
#include "mapdata/kwi_packed.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_work_heap.h"
#include "routesearch/path_section_result.h"

namespace {

// The word is a 12-bit mantissa with a power-of-four exponent above it: 10000 is 2500 * 4, so
// exponent 1 and mantissa 2500. The largest value is 4095 * 4^7, which gives 0x7FFF; 4096 * 4^7
// would need exponent 8 and is refused. Bit 15 stays clear in the words expected here.
TEST(ParcelWriterLengths, InTheScaled16Form) {
  struct Row {
    uint32_t value;
    // When this is false the word column is not compared, since only the refusal matters.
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
  // The parcel is edited before Place and Prepared, so the engine reads the finished links. Link a
  // runs from x 100 to x 200 at y 100, link b from x 100 to x 400 at y 300.
  void SetUp() override {
    KWW_NetParcel& p = built.parcel;
    p.code = 0x111;
    p.level = 0x222;
    p.lists.resize(1);
    KWW_NetParcelLink a = ParcelLine(64, 100, 200, 100, 2), b = ParcelLine(128, 100, 400, 300, 2);  // b at y 300
    a.points[0].deltas = {{10, 5}, {20, -5}};  // (x, y) steps from the point
    // Nine deltas are one more than a shape record can hold: its 18 bytes are a 2-byte header and
    // eight pairs of signed bytes.
    for (int k = 0; k < 9; ++k) b.points[0].deltas.push_back({10, 1});
    p.lists[0].links = {a, b};
    Place();
    Prepared();
  }
  // Returns the whole record as signed bytes so that pairs compare directly; the header bytes have
  // to be cast back to unsigned before they are joined.
  std::vector<int8_t> Shape(const PATH_ParcelLabel& l, bool reverse, bool* written) {
    uint8_t out[18];
    *written = ctrl.WriteShapeRecord(&l, reverse, out);
    return std::vector<int8_t>(out, out + 18);
  }
};

// Going against the stored direction, the pairs start at the far point, 100 units away in x. The
// two deltas cover 30 of these, so the first step back is 100 - 30 = 70, giving (0, -70) with y
// first; then (20, -5) is undone as (5, -20). The final step back to the point itself is not
// stored.
TEST_F(ParcelWriter, ShapeRecordsInTravelOrder) {
  struct Row {
    const char* what;
    uint32_t point;
    uint16_t side;
    // A reverse search flips the travel direction of the label, so a label on the against side in
    // a reverse search comes out in stored order again.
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
    // The header is stored low byte first; for these unshifted records it equals the pair count.
    EXPECT_EQ(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8, r.header) << r.what;
    EXPECT_EQ(std::vector<int8_t>(out.begin() + 2, out.begin() + 2 + r.pairs.size()), r.pairs) << r.what;
  }
  // A far end beyond 127 units: the pairs shift until the first fits.
  const uint8_t* point1 = PATH_NetParcel::SkipRecords(engine->Cache()->RecordView(AtIndex(0, 0).linkRecord), 1).Base();
  // The arena is indexed in 16-bit words, so the byte distance is halved; word 1 of the point
  // record is its x. Changing it in place moves the far end without building the parcel again.
  f.arena[(point1 - f.context.arena.base) / 2 + 1] = 400;  // x of point 1
  bool written;
  std::vector<int8_t> out = Shape(AtIndex(0, 0, PATH_SIDE_AGAINST), false, &written);
  ASSERT_TRUE(written);
  // The step back is now 300 - 30 = 270. One shift leaves 135, still above 127, and two leave 67,
  // so the top four bits of the second header byte hold 2.
  EXPECT_EQ(static_cast<uint8_t>(out[1]) >> 4, 2) << "270 needs a shift of 2";
  // The shift applies to the whole record: -270 / 4 becomes -67, 5 / 4 becomes 1 and -20 / 4
  // becomes -5.
  EXPECT_EQ(std::vector<int8_t>(out.begin() + 2, out.begin() + 6), (std::vector<int8_t>{0, -67, 1, -5}));

  // More than 8 deltas go to the shape reduction with the step to the far end.
  out = Shape(AtIndex(1, 1), false, &written);
  EXPECT_TRUE(written);
  // The rig records the reduction call and its arguments, so this checks what is handed over, not
  // the reduced shape.
  ASSERT_EQ(ctrl.simplified.size(), 1u);
  EXPECT_EQ(ctrl.simplified[0].n, 9u);
  // The step is the far end relative to the near point: 400 - 100 in x and 300 - 300 in y.
  EXPECT_EQ(ctrl.simplified[0].x, 300);
  EXPECT_EQ(ctrl.simplified[0].y, 0);
  EXPECT_FALSE(ctrl.simplified[0].reverse);
}

// The chain is built by following predecessors from the result back to the seed and storing the
// forward order in each label's chain offset. The second argument decides whether the result label
// itself belongs to the route.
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
  // Offsets are turned back into labels to follow the chain forward; a chain offset of 0 marks its
  // last label.
  EXPECT_EQ(engine->Label(seed->chain), q);
  EXPECT_EQ(q->chain, 0u);

  // 601 labels are too many.
  PATH_ParcelLabel* at = nullptr;
  for (uint32_t k = 0; k < 601; ++k) {
    PATH_ParcelLabel t = {};
    // Distinct link records make these separate labels, and handing the previous label in as the
    // predecessor strings them into one long line.
    t.linkRecord = 0x20000 + 4 * k;
    at = engine->FindOrAddLabel(PATH_LABELS_FIND_OR_ADD, &t, at, k, 0);
    ASSERT_NE(at, nullptr);
  }
  EXPECT_EQ(ctrl.BuildRouteChain(at, false, &seed, &end, &n), 0xF001);
}

TEST_F(ParcelWriter, LongShapesReduceToEightPairsEndingAtTheFarPoint) {
  // The controller's own reduction (the rig records calls instead).
  std::vector<int8_t> pairs;  // first component first
  // Six steps of (10, 4) and six of (10, -4) climb to y 24 and come back to y 0 at x 120, so the
  // far end at x 130 lies one more step of 10 away.
  for (int k = 0; k < 12; ++k) pairs.insert(pairs.end(), {10, static_cast<int8_t>(k < 6 ? 4 : -4)});
  const int32_t end[2] = {130, 0};
  uint8_t out[18] = {};
  // The qualified name bypasses the rig's override and runs the controller's real reduction.
  ASSERT_EQ(ctrl.PATH_SearchCtrl::SimplifyShape(pairs.data(), out, 12, end, false), 1);
  // The pair count takes the low ten bits of the header, and the shift sits in the top four.
  EXPECT_EQ(out[0] | (out[1] & 0x03) << 8, 8);
  const int shift = out[1] >> 4;
  int32_t x = 0, y = 0;
  for (int k = 0; k < 8; ++k) {
    // Multiplying by a power of two undoes the shift without left-shifting a negative value. The y
    // component comes first in the output, although the input pairs have x first.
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
  // The heap has to be open before the buffer initialises on it, and the controller needs the
  // buffer before a test runs a search.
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
  // A goal candidate on point 0 of a link, at (77, 88), 300 units from the link's start.
  static PATH_LinkCandidate Reached(uint32_t link) {
    // Both lengths are below 4096, so their scaled words equal the plain numbers; the direct route
    // test can compare against 300 directly.
    PATH_LinkCandidate c = Candidate(link, 0);
    c.footX = 77;
    c.footY = 88;
    c.lengthToFoot = 300;
    c.lengthFromFoot = 400;
    return c;
  }
  // Reads the buffer's little-endian words byte by byte, so the address needs no alignment.
  static uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
  static uint32_t U32(const uint8_t* at) { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
  // Declared before the buffer so that it is destroyed after it; the buffer was initialised with a
  // pointer to this heap.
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
  // Link entries are 18 bytes long. This word at byte 6 holds the new-reference mark in bit 15,
  // the against-direction mark in bit 7 and the road kind in its low four bits.
  const uint16_t kindWord = links[6] | links[7] << 8;
  EXPECT_TRUE(kindWord & 0x8000) << "the first link starts a parcel reference";
  EXPECT_FALSE(kindWord & 0x80) << "a-b is driven with its stored direction";
  uint32_t identity[2];
  // The label stands at point 1, the b end, because the route drives a-b from the candidate
  // towards b.
  PATH_ParcelLabel seed = AtIndex(Link("a-b"), 1);
  ASSERT_TRUE(engine->GetParcelIdentity(&seed, identity));
  EXPECT_EQ(parcels[0] | parcels[1] << 8 | parcels[2] << 16 | static_cast<uint32_t>(parcels[3]) << 24, identity[0]);
  EXPECT_EQ(kindWord & 0xF, engine->AttributeWord(&seed) >> 12);
  // The seed's candidate: the route starts at its point with the part of a-b ahead of it.
  EXPECT_EQ(links[14] | links[15] << 8, kFootX);
  EXPECT_EQ(links[16] | links[17] << 8, kFootY);
  EXPECT_EQ(links[8] | links[9] << 8, kAhead);
  // Preset to a value that cannot be mistaken for candidate 0, so a getter that leaves it alone
  // fails the check below.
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
  // 100 is the factor a section gets when its end label was not written, so a different value
  // shows that a real one was worked out.
  EXPECT_NE(s.endFactor, 100u);
  // With the link cost fixed at 600 the factor can be checked exactly: the written length kAhead
  // decodes to 2000, and 600 * 100 / 2000 is 30.
  engine->endCost = 600;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(engine->endLengths, std::vector<uint32_t>{2000});
  EXPECT_EQ(s.endFactor, 600u * 100 / 2000);
}

// The tee with a node f between a and b.
constexpr const char* kTeeWithF = R"(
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
)";

// Both links lie in one parcel, so only the first entry opens a reference. The second entry starts
// at byte 18, which puts its kind word at 24, its length at 26 and its position at 32.
TEST_F(ParcelSections, TwoLinksInOneParcelShareOneReference) {
  Use(kTeeWithF);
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
  PATH_ParcelLabel f = AtIndex(Link("f-b"), 0);
  uint8_t fAt[4];
  ASSERT_TRUE(ctrl.PointPosition(&f, fAt));
  EXPECT_EQ(links[14] | links[15] << 8, kFootX) << "the first link starts at the candidate's point";
  EXPECT_EQ(std::vector<uint8_t>(links + 32, links + 36), std::vector<uint8_t>(fAt, fAt + 4))
      << "the second link is entered at f, where the first one ends";
  // Each entry names its link: the first identity of the link (by point index) and a span of 0.
  const uint8_t af[6] = {0, 0, static_cast<uint8_t>(64 * (Link("a-f") + 1)), 0, 0, 0};
  const uint8_t fb[6] = {0, 0, static_cast<uint8_t>(64 * (Link("f-b") + 1)), 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(links, links + 6), std::vector<uint8_t>(af, af + 6));
  EXPECT_EQ(std::vector<uint8_t>(links + 18, links + 24), std::vector<uint8_t>(fb, fb + 6));
  EXPECT_EQ(marks[2] | marks[3] << 8, 0) << "the first mark has no second value";
  PATH_AccessSummary s;
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  // Bit 15 is masked off because it is no part of the scaled length. The summary's length is the
  // sum of the two decoded entries.
  EXPECT_EQ(s.length, KWI_DecodeScaled16((links[8] | links[9] << 8) & 0x7FFF) +
                          KWI_DecodeScaled16((links[26] | links[27] << 8) & 0x7FFF));
}

// The first run goes without an exclusion and shows that this route gives a section; the second
// sets the mask bit of the seed's road kind. The section is then still counted, but holds no links
// and no parcel references.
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
  // Both counts start at 1 so that the zeros checked below must have been written by the getters.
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
namespace {

// b-d is where the access routes from a reach the network; c-b is a one-way network link into b.
constexpr const char* kOneWayIn = R"(
origin 139.70 35.60
spacing 100
grid
    d---e
    |
a---b---c
end
road general : a b
road national oneway : c b
road national : b d
road national : d e
)";

TEST_F(ParcelSections, EndRecordOfAnAccessRoute) {
  Build(kOneWayIn);
  KWW_NetParcelLink& ab = built.parcel.lists[0].links[Link("a-b")];
  // The top four bits of g are the road kind, and 0x200 says that a number pair is present; its
  // first value comes back in the link entry as 7 * 16.
  ab.g = static_cast<uint16_t>((ab.g & 0x0FFF) | 2 << 12 | 0x200);  // kind 2 with a number value of 7
  ab.pair[0] = 7;
  KWW_NetParcelLink& bd = built.parcel.lists[0].links[Link("b-d")];
  bd.g |= 0x200;
  bd.pair[0] = 5;
  bd.pair[1] = 0x6789;
  // This word belongs to the first point of b-d, the node b, and is expected unchanged at byte 18
  // of the end record.
  bd.points[0].hasFirst = true;
  bd.points[0].firstWord = 0x1234;
  Place();
  Starts({Started(Link("a-b"))});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_EQ(buffer.GetSectionCount(), 1u);
  ASSERT_TRUE(Result(0)->flags & PATH_LF_ENDS_AT_PREDECESSOR) << "the route ends on a-b, before b-d";
  PATH_AccessEndRecord end;
  ASSERT_TRUE(buffer.GetEndRecord(0, &end));
  // The record starts with the parcel's code and level, then the position of the last label. The
  // fields from byte 12 describe the result's link, and the end list has its count at byte 44.
  const uint8_t* r = end.bytes;
  EXPECT_EQ(U32(r), 0x111u);
  EXPECT_EQ(U32(r + 4), 0x222u);
  uint8_t b[4];
  PATH_ParcelLabel atB = AtIndex(Link("a-b"), 1);
  ASSERT_TRUE(ctrl.PointPosition(&atB, b));
  EXPECT_EQ(std::vector<uint8_t>(r + 8, r + 12), std::vector<uint8_t>(b, b + 4)) << "the last label's point";
  // The result's link b-d: its identity, the node's value and word, the number pair's high half.
  EXPECT_EQ(U16(r + 12), 0);
  EXPECT_EQ(U16(r + 14), 64 * (Link("b-d") + 1));
  EXPECT_EQ(U16(r + 16), 0);
  EXPECT_EQ(U16(r + 18), 0x1234);
  // The low four bits are masked out, so this check does not pin them.
  EXPECT_EQ(U16(r + 20) & 0xFFF0, 0x4000 | 0x800 | 2 << 8)
      << "bit 14: the result ends at its predecessor; 2 points; both ways";
  EXPECT_EQ(U32(r + 28), 5u);
  // The section number is in bits 4 to 7. Bit 15 stands for driving with the stored direction and
  // bit 14 for driving against it, as the reverse section test shows with 0x4000.
  EXPECT_EQ(U16(r + 22), 0x8000) << "section 0, a-b driven with its stored direction";
  EXPECT_EQ(U16(r + 24), 0xC000);
  // The end list: c-b, which the route may not enter from b.
  EXPECT_EQ(U16(r + 44), 1);
  EXPECT_EQ(U32(r + 48), 64u * (Link("c-b") + 1));
  EXPECT_EQ(U16(r + 112), (0x2000 | 1 << 13) << 1) << "one-way in the stored direction, direction 1";
  EXPECT_EQ(U16(r + 108), 0);
  EXPECT_EQ(U16(r + 110), 0x8000 | 90) << "a-b runs east";
  const uint8_t* links = nullptr;
  uint16_t n = 0;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_EQ(n, 1);
  EXPECT_EQ(U16(links + 10), 7 * 16) << "road kind 2 with its number value";
}

// Bearings are degrees clockwise from north, with bit 15 marking a valid value, so north is 0x8000
// while 0 means that there is no bearing. The against side and a reverse search each turn the
// result by 180 degrees, and together they cancel out.
TEST_F(ParcelSections, BearingsInTravelOrder) {
  Use(kTee);
  Prepared();
  struct Row {
    const char* link;
    uint32_t point;
    uint16_t side;
    bool reverse;
    uint16_t degrees;
  } rows[] = {
      {"a-b", 1, 0, false, 90},  {"a-b", 0, PATH_SIDE_AGAINST, false, 270}, {"b-d", 1, 0, false, 0},
      {"b-d", 0, PATH_SIDE_AGAINST, false, 180}, {"b-d", 1, 0, true, 180},  {"b-d", 0, PATH_SIDE_AGAINST, true, 0},
  };
  for (const Row& r : rows) {
    PATH_ParcelLabel l = At(r.link, r.point, r.side);
    EXPECT_EQ(ctrl.BearingWord(&l, r.reverse), 0x8000 | r.degrees) << r.link << " " << r.point << " " << r.reverse;
  }
  // The bearing is taken over the step that leads to the label's point; with the stored direction
  // nothing leads to point 0.
  PATH_ParcelLabel nowhere = At("a-b", 0);
  EXPECT_EQ(ctrl.BearingWord(&nowhere, false), 0) << "no step behind the first point";
}

// When the search joins start and goal inside the parcel, the result label belongs to the route
// and both ends are cut to their candidates. The section therefore has three links with a length
// of 2000 + b-d + 300, and its end record stays zero.
TEST_F(ParcelSections, DirectRouteIsSectionZero) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  PATH_LinkCandidate goal = Reached(Link("d-e"));
  Goals({goal});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_NE(Results()->viaResult, 0u);
  EXPECT_EQ(ctrl.runKind, 1);
  ASSERT_EQ(buffer.GetSectionCount(), 1u);
  const uint8_t *links = nullptr, *shapes = nullptr;
  uint16_t n = 0, index = 255;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_TRUE(buffer.GetSectionLinkShapes(0, &shapes));
  ASSERT_EQ(n, 3) << "a-b, b-d, d-e";
  EXPECT_EQ(U16(links + 8), kAhead);
  EXPECT_EQ(U16(links + 14), kFootX);
  // The third entry starts at byte 2 * 18 = 36.
  const uint8_t* last = links + 36;
  EXPECT_EQ(U16(last + 2), 64 * (Link("d-e") + 1));
  EXPECT_EQ(U16(last + 8), 300) << "the goal candidate's part before its point";
  EXPECT_NE(U16(last + 14), 77) << "the far end keeps the link's own point";
  EXPECT_FALSE(U16(last + 6) & 0x8000);
  ASSERT_TRUE(buffer.GetStartCandidate(0, &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(buffer.GetGoalCandidate(0, &index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(std::vector<uint8_t>(shapes + 36, shapes + 54), std::vector<uint8_t>(18, 0)) << "a direct route's last link";
  // Link marks: each label's first junction value; the middle label's second value goes to the mark
  // after it.
  const PATH_ParcelLabel* via = engine->Label(Results()->viaResult);
  const PATH_ParcelLabel* middle = engine->Label(via->predecessor);
  const PATH_ParcelLabel* seed = engine->Label(middle->predecessor);
  ASSERT_NE(seed, nullptr);
  const uint8_t* marks = nullptr;
  ASSERT_TRUE(buffer.GetSectionLinkMarks(0, &marks));
  // Each mark is two words. The second value of b-d appears in the third mark, so a junction value
  // carried over from one label lands one entry later.
  const uint16_t want[6] = {seed->junction[0], 0, middle->junction[0], 0, via->junction[0], middle->junction[1]};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(U16(marks + 2 * k), want[k]) << k;
  EXPECT_NE(middle->junction[0], 0) << "the link times are real";
  // In whole seconds: the middle link b-d is driven faster than a metre a second.
  EXPECT_LE(middle->junction[0], KWI_DecodeScaled16(U16(links + 26) & 0x7FFF)) << "seconds, not tenths";
  PATH_AccessSummary s;
  ASSERT_TRUE(buffer.GetSummary(0, &s));
  EXPECT_EQ(s.length, KWI_DecodeScaled16(kAhead) + KWI_DecodeScaled16(U16(links + 26) & 0x7FFF) + 300);
  PATH_AccessEndRecord end;
  ASSERT_TRUE(buffer.GetEndRecord(0, &end));
  EXPECT_EQ(std::vector<uint8_t>(end.bytes, end.bytes + 144), std::vector<uint8_t>(144, 0)) << "no end list";

  // With the engine's direction test run, the section octant and 8 join the run flags.
  engine->directionTested = 1;
  engine->sectionOctant = 5;
  // Calling WriteSections directly leaves out the clearing that a run does first, and the section
  // of the earlier run would otherwise still be in the buffer.
  buffer.Clear();  // as the controller does before each run
  ASSERT_EQ(ctrl.PATH_SearchCtrl::WriteSections(false, request.startList, reinterpret_cast<uint8_t*>(Results())), 0);
  // The low three bits hold the octant and bit 3 says that the direction test ran: 5 | 8 = 13.
  EXPECT_EQ(ctrl.runFlags & 0xF, 5 | 8);
  EXPECT_EQ(buffer.GetSectionCount(), 1u);
}

// A failure in the first result ends the writing with its status, even if a good result follows. A
// later failure costs only its own section, so three good results and a bad one still return 0.
TEST_F(ParcelSections, ResultsThatFailAfterTheFirstAreSkipped) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  PATH_ParcelResultArea* area = Results();
  const uint32_t good = area->results[0];
  ASSERT_NE(good, 0u);
  // A label at a link's first point with the stored direction has no step behind it: it cannot expand.
  const uint32_t bad = engine->OffsetOf(Pooled(At("b-c", 0), 5));
  struct Row {
    std::vector<uint32_t> results;
    int status;
    uint32_t sections;
  } rows[] = {
      {{good, good, good, bad}, 0, 3},
      {{bad, good}, 0xF00F, 0},
  };
  for (const Row& r : rows) {
    // Clearing the whole array keeps results of the previous row from being written again.
    std::fill(std::begin(area->results), std::end(area->results), 0u);
    for (size_t k = 0; k < r.results.size(); ++k) {
      area->results[k] = r.results[k];
      // Each result is given the end list that the run produced for the first one.
      std::memcpy(area->endLists[k], area->endLists[0], sizeof area->endLists[0]);
    }
    EXPECT_EQ(ctrl.PATH_SearchCtrl::WriteSections(false, request.startList, reinterpret_cast<uint8_t*>(area)),
              r.status);
    // A failing row has no section count to check, so its third column is unused.
    if (r.status) continue;
    ASSERT_EQ(buffer.GetSectionCount(), r.sections);
    PATH_AccessEndRecord end;
    ASSERT_TRUE(buffer.GetEndRecord(2, &end));
    EXPECT_EQ(U16(end.bytes + 22) >> 4 & 0xF, 2) << "each end record names its section";
  }
}

// Each limit has its own status. The writer's state is preset to the brink of a limit, which saves
// building a route large enough to reach it.
TEST_F(ParcelSections, BufferLimitsEndTheSection) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  // An access route ends at the result's predecessor, and on this map that is the seed itself.
  PATH_ParcelLabel* seed = engine->Label(Result(0)->predecessor);
  ASSERT_NE(seed, nullptr);
  uint16_t idsLeft = 0;
  buffer.NextIdSlot(&idsLeft);
  struct Row {
    const char* what;
    size_t labels;
    uint16_t parcels, ids;
    int status;
  } rows[] = {
      {"a fresh section", 1, 0, 0, 0},
      {"72 parcel references and a new parcel", 1, 72, 0, 0xF002},
      {"every identifier entry used", 1, 0, idsLeft, 0xF00B},
      {"as many labels as link entries left", 1024, 0, 0, 0xF001},
  };
  for (const Row& r : rows) {
    RigCtrl::SectionWrite w;
    w.parcels = r.parcels;
    // A code that differs from the seed's parcel makes the next link need a new reference, which
    // is what runs into the limit of 72.
    w.lastParcel[0] = 0x999;
    w.ids = r.ids;
    // The same label repeated is enough, because the limit depends on the number of labels and not
    // on their links.
    std::vector<PATH_ParcelLabel*> order(r.labels, seed);
    EXPECT_EQ(ctrl.WriteLinks(order, seed, false, false, &w), r.status) << r.what;
  }
}

// An identifier pair is listed only if the low bits of its second word are clear: 0x3450 is taken,
// while 0x3451 and 0x3452 are left out. Bit 2 of the word at byte 10 tells whether the link has an
// entry.
TEST_F(ParcelSections, IdentifierEntriesOfTheLinks) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  Prepared();
  const uint32_t record = f.Record(parcel, 0, Link("a-b"));
  struct Row {
    uint16_t second;
    bool listed;
  } rows[] = {{0x3450, true}, {0x3451, false}, {0x3452, false}};
  for (const Row& r : rows) {
    // Pairs are keyed by link record and point index, so each row replaces the pair of the one
    // before.
    ctrl.identifiers[{record, 0}] = {0x0012, r.second};
    ASSERT_EQ(ctrl.RunParcelSearch(), 0);
    const uint8_t *links = nullptr, *ids = nullptr;
    uint16_t n = 0, m = 0;
    ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
    ASSERT_TRUE(buffer.GetSectionIds(0, &ids, &m));
    EXPECT_EQ(m, r.listed ? 1 : 0) << r.second;
    EXPECT_EQ((U16(links + 10) & 4) != 0, r.listed) << r.second;
    if (!r.listed) continue;
    const uint8_t want[6] = {0x12, 0, 0x50, 0x34, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 6), std::vector<uint8_t>(want, want + 6));
  }
  EXPECT_EQ(ctrl.walked.front(), std::make_pair(record, 0u)) << "looked up at the link's first point";
}

// A section end takes the candidate's point only if the link at that end was written; otherwise it
// falls back to the position of an unwritten label. In a reverse section the seed is the last
// label, so the start candidate's point becomes the end.
TEST_F(ParcelSections, EndPositionsOfForwardAndReverseSections) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  PATH_LinkCandidate goal = Reached(Link("d-e"));
  Prepared();
  std::vector<PATH_ParcelLabel> labels = {At("a-b", 1), At("b-d", 1), At("d-e", 1)};
  std::vector<PATH_ParcelLabel*> order = {&labels[0], &labels[1], &labels[2]};
  int32_t out[4];
  RigCtrl::SectionWrite none;
  none.written = {0, 1, 2};
  EXPECT_EQ(ctrl.EndPositions(order, none, false, false, out), 0xF00F) << "no start end kept yet";
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);  // keeps the seed candidate's point as the start end
  // The run had no goals, so the goal candidate is put in by hand for the direct rows, and index 0
  // selects it.
  ctrl.goalCandidates[0] = &goal;
  ctrl.viaIndex = 0;
  std::vector<std::pair<int32_t, int32_t>> at;
  for (PATH_ParcelLabel& l : labels) {
    int32_t p[2];
    ASSERT_TRUE(ctrl.GetLabelPosition(&l, p));
    at.push_back({p[0], p[1]});
  }
  const std::pair<int32_t, int32_t> start = {kFootX, kFootY}, via = {77, 88};
  struct Row {
    const char* what;
    bool reverse, direct;
    // These are indices into order, and together they cover the three labels in each row.
    std::vector<uint32_t> written, unwritten;
    std::pair<int32_t, int32_t> begin, end;
  } rows[] = {
      {"forward, all written", false, false, {0, 1, 2}, {}, start, at[2]},
      {"forward, the first not written", false, false, {1, 2}, {0}, at[0], at[2]},
      {"forward, nothing written", false, false, {}, {0, 1, 2}, at[2], at[2]},
      {"forward direct", false, true, {0, 1, 2}, {}, start, via},
      {"reverse, all written", true, false, {0, 1, 2}, {}, at[0], start},
      {"reverse, the last not written", true, false, {0, 1}, {2}, at[0], at[2]},
      {"reverse, nothing written", true, false, {}, {0, 1, 2}, at[0], at[0]},
      {"reverse direct", true, true, {0, 1, 2}, {}, via, start},
  };
  for (const Row& r : rows) {
    RigCtrl::SectionWrite w;
    w.written = r.written;
    w.unwritten = r.unwritten;
    ASSERT_EQ(ctrl.EndPositions(order, w, r.reverse, r.direct, out), 0) << r.what;
    EXPECT_EQ(std::make_pair(out[0], out[1]), r.begin) << r.what;
    EXPECT_EQ(std::make_pair(out[2], out[3]), r.end) << r.what;
  }
}

}  // namespace
namespace {

// A reverse section of the seed's link alone: the route enters it beside the network at b and ends
// at the candidate's point, so its position is b's, not the candidate's.
TEST_F(ParcelSections, AReverseSectionOfOneLinkBeginsBesideTheNetwork) {
  Use(kTee);
  Starts({Started(Link("a-b"))});
  // Search type 2 makes the sections run from the network towards the candidate.
  request.searchType = 2;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_GE(buffer.GetSectionCount(), 1u);
  const uint8_t* links = nullptr;
  uint16_t n = 0, index = 255;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(U16(links + 6) & 0x80) << "b to the point is against a-b";
  PATH_ParcelLabel atB = AtIndex(Link("a-b"), 1);
  uint8_t b[4];
  ASSERT_TRUE(ctrl.PointPosition(&atB, b));
  EXPECT_EQ(U16(links + 14), U16(b));
  EXPECT_EQ(U16(links + 16), U16(b + 2));
  EXPECT_EQ(U16(links + 8), kAhead) << "the part between b and the point";
  // In a reverse section the route ends at the seed, so its candidate is reported as the goal and
  // not as the start.
  ASSERT_TRUE(buffer.GetGoalCandidate(0, &index));
  EXPECT_EQ(index, 0) << "the seed's candidate ends the section";
}

TEST_F(ParcelSections, ReverseSectionsRunTowardTheSearchPoint) {
  Use(kTeeWithF);
  Starts({Started(Link("a-f"))});
  request.searchType = 2;
  ASSERT_EQ(ctrl.RunParcelSearch(), 0);
  ASSERT_EQ(buffer.GetSectionCount(), 1u);
  const uint8_t* links = nullptr;
  uint16_t n = 0, index = 255;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &links, &n));
  // Entry 0 is the link next to the network and entry 1, at byte 18, holds the candidate, the
  // opposite order to the forward test on this map.
  ASSERT_EQ(n, 2);
  // From the network at b back to the start candidate on a-f: f-b first, both against their direction.
  EXPECT_EQ(U16(links + 2), 64 * (Link("f-b") + 1));
  EXPECT_EQ(U16(links + 18 + 2), 64 * (Link("a-f") + 1));
  EXPECT_TRUE(U16(links + 6) & 0x80);
  EXPECT_TRUE(U16(links + 18 + 6) & 0x80);
  // The last link ends at the candidate: it takes the part between the point and f.
  EXPECT_EQ(U16(links + 18 + 8), kAhead);
  ASSERT_TRUE(buffer.GetGoalCandidate(0, &index));
  EXPECT_EQ(index, 0) << "the seed's candidate ends a reverse section";
  EXPECT_NE(U16(links + 14), kFootX) << "f-b is not the candidate's link: its far point stays";
  PATH_AccessEndRecord end;
  ASSERT_TRUE(buffer.GetEndRecord(0, &end));
  EXPECT_EQ(U16(end.bytes + 22), 0x4000) << "the route's first label, on f-b, is driven against it";
}

}  // namespace
