// Link item lookup and attributes on parcel records laid out by the fixture generator: the link id
// rules, the item's fields, shape summaries and lengths, node and segment attributes, and the guide
// link entry with its parcel and facility lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parcel_fixture.h"
#include "routeplan/rt_link_item.h"

namespace {

const KWI_ParcelCode kCode{0x01020304u, 0x05060708u};

// Block 0: road A (ids by point, bit 6) and road B (ids by node word O7); block 1 is empty;
// block 2: road C, whose first record repeats B's id range.
PF_Record LinkRecordParcel() {
  PF_Record r;
  r.unitX = 0x8001;
  r.unitY = 0x8001;
  r.level = 2;
  r.selector = 0x4011;
  PF_Link a = PF_Road(100, {{100, 100}, {103, 104}, {200, 104}}, 0x3A40 | 0x200);  // class 3, bit 9
  a.shapeRef = 0x00AB00CD;
  a.points[0].words = {{4, 0x0404}, {6, 0x0606}, {5, 0x0505}};
  a.points[1].words = {{5, 0x1515}};
  a.points[2].words = {{5, 0x2525}};
  a.points[0].nodeAttr = {0, 0x8000 | 0x2000 | (5 << 5), 0x00AA, 0x00B0, 0x00B1};
  a.points[0].flags = 5;
  PF_Link b = PF_Road(300, {{1000, 1000}, {1010, 1000}, {1020, 1000}, {1030, 1000}}, 0x0800);
  b.span = 10;
  b.points[1].words = {{7, 4}};
  b.points[2].words = {{7, 9}};
  b.points[1].ring = rtMakePosition(2, 0, 0);
  PF_Block b0{false, 0x7, {a, b}};
  PF_Block b1;
  b1.empty = true;
  PF_Link c = PF_Road(300, {{2000, 2000}, {2100, 2000}}, 0x0800);
  c.span = 10;
  c.points[0].kind = 0;
  c.points[0].words = {{7, 4}};
  PF_Block b2{false, 0x6, {c}};
  r.blocks = {b0, b1, b2};
  return r;
}

// A parcel whose only link block holds the links, with record 0's section and record at hand.
struct OneBlock {
  std::vector<uint16_t> image;
  KWI_BlockView section;
  RT_LinkRecord rec;
  explicit OneBlock(std::vector<PF_Link> links, uint16_t blockFlags = 0x7) {
    PF_Record r;
    r.blocks = {PF_Block{false, blockFlags, std::move(links)}};
    image = PF_ParcelImage(r, kCode);
    EXPECT_TRUE(rtLinkSection(PF_View(image), &section));
    EXPECT_EQ(rtFindLinkRecord(section, 0, 0, &rec), 0u);
  }
  KWI_BlockView Parcel() const { return PF_View(image); }
};

AL_Status Query(const std::vector<uint16_t>& image, uint32_t id, uint8_t direction, RT_LinkItem* item,
                RT_ShapeRequest shape = {}) {
  uint16_t w[2] = {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id)};
  return rtQueryRouteLinkInfo(w, PF_View(image), direction, item, shape);
}

TEST(RtLinkItem, IdRulesPickThePoint) {
  std::vector<uint16_t> image = PF_ParcelImage(LinkRecordParcel(), kCode);
  struct {
    uint32_t id;
    AL_Status status;
    uint16_t record, start;
    const char* what;
  } cases[] = {
      {100, 0, 0, 0, "kind 1 entry: the first id"},
      {101, 0, 0, 1, "attribute bit 6: first + k"},
      {102, RT_ERR_NO_LINK, 0, 0, "the last point starts no link"},
      {300, 0, 1, 0, "kind 1 without bit 6"},
      {304, 0, 1, 1, "first + O7"},
      {309, 0, 1, 2, "first + O7 of the next point"},
      {302, RT_ERR_NO_LINK, 0, 0, "inside the range, on no point"},
      {500, RT_ERR_NO_LINK, 0, 0, "outside every range"},
  };
  for (auto c : cases) {
    RT_LinkItem item;
    EXPECT_EQ(Query(image, c.id, 0, &item), c.status) << c.what;
    if (c.status != 0) continue;
    EXPECT_EQ(item.head.linkId, c.id) << c.what;
    EXPECT_EQ(item.block, 0) << c.what;
    EXPECT_EQ(item.record, c.record) << c.what;
    EXPECT_EQ(item.startPoint, c.start) << c.what;
    EXPECT_EQ(item.endPoint, c.start + 1) << c.what;
  }
}

TEST(RtLinkItem, QueryFillsTheItem) {
  std::vector<uint16_t> image = PF_ParcelImage(LinkRecordParcel(), kCode);
  RT_LinkItem item;
  item.head.guideWord = 0x1234;  // cleared with the rest
  ASSERT_EQ(Query(image, 100, 0, &item), 0u);
  EXPECT_EQ(item.head.parcel, kCode);
  EXPECT_EQ(item.head.selector, 0x4011);
  EXPECT_EQ(item.head.level, 2);
  EXPECT_EQ(item.head.guideWord, 0);
  EXPECT_EQ(item.linkAttr, 0x3A40 | 0x200);
  EXPECT_EQ(item.shapeRef, 0x00AB00CDu);
  EXPECT_EQ(item.head.nodeO4, 0x0404);
  EXPECT_EQ(item.nodeO6, 0x0606);
  EXPECT_EQ(item.nodeO5, 0x1515);  // direction 0: the point the link is left at is k + 1
  EXPECT_EQ(item.head.attrA, 0x00AA);
  EXPECT_EQ(item.head.attrB, 0x00B0);
  EXPECT_EQ(item.head.attrC, 5);
  // Entries that name no other entry carry their own position, kind and flags kept.
  EXPECT_EQ(item.head.start.ref, (1u << 30) | rtMakePosition(0, 0, 0));
  EXPECT_EQ(item.head.end.ref, rtMakePosition(0, 0, 1));
  EXPECT_EQ(item.head.start.flags, 5);
  // (100,100) -> (103,104) is 5 m; the end (200,104) is the next point's run.
  EXPECT_EQ(item.lengthCode, 5);
  EXPECT_EQ(item.shape[RT_SHAPE_START_X], 100);
  EXPECT_EQ(item.shape[RT_SHAPE_END_X], 103);
  EXPECT_EQ(item.shape[RT_SHAPE_END_Y], 104);

  ASSERT_EQ(Query(image, 100, 1, &item), 0u);
  EXPECT_EQ(item.nodeO5, 0x0505);  // direction 1: left at k
  EXPECT_EQ(item.head.attrB, 0x00B1);

  ASSERT_EQ(Query(image, 304, 0, &item), 0u);
  EXPECT_EQ(item.shapeRef, 0xFFFFFFFFu);
  EXPECT_EQ(item.head.attrA, 0xFFFF);                       // no attribute record at entry 0
  EXPECT_EQ(item.head.start.ref, rtMakePosition(2, 0, 0));  // a real ring reference stays
}

TEST(RtLinkItem, ExTriesFurtherRecordsByPosition) {
  std::vector<uint16_t> image = PF_ParcelImage(LinkRecordParcel(), kCode);
  uint16_t id[2] = {0, 304};
  RT_LinkItem item;
  // Road C (block 2) holds 304 at its point 0; road B comes first and holds it at point 1.
  ASSERT_EQ(rtQueryRouteLinkInfoEx(id, rtMakePosition(2, 0, 0), PF_View(image), 0, &item, {}), 0u);
  EXPECT_EQ(item.block, 2);
  EXPECT_EQ(item.shape[RT_SHAPE_START_X], 2000);
  ASSERT_EQ(rtQueryRouteLinkInfoEx(id, rtMakePosition(0, 1, 1), PF_View(image), 0, &item, {}), 0u);
  EXPECT_EQ(item.block, 0);
  EXPECT_EQ(rtQueryRouteLinkInfoEx(id, rtMakePosition(0, 1, 2), PF_View(image), 0, &item, {}),
            RT_ERR_NO_LINK);
  // By id alone only the first record that holds the range is tried.
  ASSERT_EQ(Query(image, 304, 0, &item), 0u);
  EXPECT_EQ(item.block, 0);
}

// One link of a record with the given unit words and shape points; measured through the lookup.
// Road X (block 0) holds the ids 500 to 510 but starts links only at 500 and 504; road Y (block 1)
// starts links at 502 and 503 inside that range.
std::vector<uint16_t> OverlappingRangesParcel() {
  PF_Link x = PF_Road(500, {{10, 10}, {20, 10}, {30, 10}}, 0x0800);
  x.span = 10;
  x.points[1].words = {{7, 4}};
  PF_Link y = PF_Road(502, {{40, 40}, {50, 40}, {60, 40}});
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {x}}, PF_Block{false, 0x7, {y}}};
  return PF_ParcelImage(r, kCode);
}

// The indexed look-up answers every id as the walk does: the same status, item and shape, on the
// parcel as written; with a record in the middle of a block damaged (its block ends there for both,
// so road B's ids are found in road C's repeat of them); and where a record's id range covers links
// of a later record (only the first record holding an id is asked, so 502 and 503 are not found).
TEST(RtLinkItem, IndexedQueryAnswersAsTheWalk) {
  enum Kind { kAsWritten, kRoadBDamaged, kOverlapping };
  struct Case {
    const char* what;
    Kind kind;
    size_t spots;
  } const cases[] = {{"as written", kAsWritten, 3},
                     {"road B's record of length 0", kRoadBDamaged, 2},
                     {"an id range over a later record's links", kOverlapping, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> image =
        c.kind == kOverlapping ? OverlappingRangesParcel() : PF_ParcelImage(LinkRecordParcel(), kCode);
    if (c.kind == kRoadBDamaged) {
      KWI_BlockView section;
      RT_LinkRecord roadB;
      ASSERT_TRUE(rtLinkSection(PF_View(image), &section));
      ASSERT_EQ(rtFindLinkRecord(section, 0, 1, &roadB), 0u);
      const size_t word = static_cast<size_t>(roadB.view.Base() - PF_View(image).Base()) / 2;
      image[word] = static_cast<uint16_t>(image[word] & ~0xFFFu);
    }
    std::vector<RT_LinkRecordSpot> spots;
    rtIndexLinkRecords(PF_View(image), &spots);
    ASSERT_EQ(spots.size(), c.spots);
    int found = 0;
    for (uint32_t id = 95; id <= 515; ++id) {
      for (uint8_t direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE("id " + std::to_string(id) + " direction " + std::to_string(direction));
        const uint16_t w[2] = {0, static_cast<uint16_t>(id)};
        RT_ShapePoint walkedPoints[64], indexedPoints[64];
        RT_ShapeOutput walkedShape, indexedShape;
        RT_LinkItem walked, indexed;
        const AL_Status a = rtQueryRouteLinkInfo(w, PF_View(image), direction, &walked,
                                                 {&walkedShape, walkedPoints, sizeof walkedPoints});
        const AL_Status b = rtQueryRouteLinkInfoIndexed(w, PF_View(image), spots, direction, &indexed,
                                                        {&indexedShape, indexedPoints, sizeof indexedPoints});
        ASSERT_EQ(a, b);
        if (a != 0) continue;
        ++found;
        EXPECT_EQ(indexed.head.linkId, walked.head.linkId);
        EXPECT_EQ(indexed.head.start.ref, walked.head.start.ref);
        EXPECT_EQ(indexed.head.end.ref, walked.head.end.ref);
        EXPECT_EQ(indexed.head.attrA, walked.head.attrA);
        EXPECT_EQ(indexed.head.attrB, walked.head.attrB);
        EXPECT_EQ(indexed.nodeO5, walked.nodeO5);
        EXPECT_EQ(indexed.linkAttr, walked.linkAttr);
        EXPECT_EQ(indexed.shapeRef, walked.shapeRef);
        EXPECT_EQ(indexed.lengthCode, walked.lengthCode);
        EXPECT_EQ(indexed.block, walked.block);
        EXPECT_EQ(indexed.record, walked.record);
        EXPECT_EQ(indexed.startPoint, walked.startPoint);
        EXPECT_EQ(0, std::memcmp(indexed.shape, walked.shape, sizeof walked.shape));
        EXPECT_EQ(0, std::memcmp(indexed.segAttr, walked.segAttr, sizeof walked.segAttr));
        ASSERT_EQ(indexedShape.count, walkedShape.count);
        for (uint32_t j = 0; j < walkedShape.count; ++j) {
          EXPECT_EQ(indexedPoints[j].x, walkedPoints[j].x);
          EXPECT_EQ(indexedPoints[j].y, walkedPoints[j].y);
        }
        if (c.kind == kRoadBDamaged && id >= 300 && id <= 310) {
          EXPECT_EQ(indexed.block, 2);
        }
        if (c.kind == kOverlapping) {
          EXPECT_TRUE(id == 500 || id == 504);
        }
      }
    }
    EXPECT_GE(found, 4);
  }
}

struct Measured {
  AL_Status status;
  RT_LinkItem item;
  RT_ShapeOutput out;
  std::vector<RT_ShapePoint> points;
};
Measured Measure(uint16_t unitX, uint16_t unitY, std::vector<std::pair<int16_t, int16_t>> via,
                 uint32_t capacity, std::pair<int16_t, int16_t> end = {300, 100}) {
  PF_Record r;
  r.unitX = unitX;
  r.unitY = unitY;
  PF_Link l = PF_Road(1, {{100, 100}, end});
  l.points[0].via = via;
  r.blocks = {PF_Block{false, 0x7, {l}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, kCode);
  Measured m;
  m.points.assign(capacity / 4 + 1, RT_ShapePoint{-1, -1});
  m.status = Query(image, 1, 0, &m.item, {&m.out, m.points.data(), capacity});
  return m;
}

TEST(RtLinkShape, SummaryFlagsAndLength) {
  // A first segment of exactly 1 m is flagged short; 1.01 m is not.
  Measured exact = Measure(0x8001, 0x8001, {{101, 100}}, 0);
  ASSERT_EQ(exact.status, 0u);
  EXPECT_EQ(exact.item.shape[RT_SHAPE_SECOND_FLAG], 0x7FFF);
  EXPECT_EQ(exact.item.shape[RT_SHAPE_BEFORE_END_FLAG], 0xFFFF);
  EXPECT_EQ(exact.item.lengthCode, 200);  // 1 m + 199 m
  Measured longer = Measure(0x0065, 0x0065, {{101, 100}}, 0);
  EXPECT_EQ(longer.item.shape[RT_SHAPE_SECOND_FLAG], 0xFFFF);
  EXPECT_EQ(longer.item.lengthCode, 202);  // 200 units of 1.01 m, truncated
  // Last segment of 1 m; the summary's inner points are the second and the one before the end.
  Measured tail = Measure(0x8001, 0x8001, {{150, 100}, {240, 100}, {299, 100}}, 0);
  EXPECT_EQ(tail.item.shape[RT_SHAPE_SECOND_X], 150);
  EXPECT_EQ(tail.item.shape[RT_SHAPE_BEFORE_END_X], 299);
  EXPECT_EQ(tail.item.shape[RT_SHAPE_BEFORE_END_FLAG], 0x7FFF);
  // No deltas: a straight link; its second point is the end, the one before the end the start.
  Measured straight = Measure(0x8002, 0x8001, {}, 0, {130, 140});
  EXPECT_EQ(straight.item.shape[RT_SHAPE_SECOND_X], 130);
  EXPECT_EQ(straight.item.shape[RT_SHAPE_SECOND_Y], 140);
  EXPECT_EQ(straight.item.shape[RT_SHAPE_BEFORE_END_X], 100);
  EXPECT_EQ(straight.item.lengthCode, 72);  // (60, 40) m: 72.1 truncated
  // Units of 0 measure 0 m: there is no default scale for lengths.
  EXPECT_EQ(Measure(0x0000, 0x8000, {{110, 110}}, 0).item.lengthCode, 0);
}

TEST(RtLinkShape, CapacityIsCheckedBeforeAnyPoint) {
  // Two deltas: four points of 4 bytes.
  Measured small = Measure(0x8001, 0x8001, {{120, 100}, {140, 100}}, 15);
  EXPECT_EQ(small.status, RT_ERR_NO_LINK);
  EXPECT_EQ(small.points[0].x, -1);
  Measured fits = Measure(0x8001, 0x8001, {{120, 100}, {140, 100}}, 16);
  ASSERT_EQ(fits.status, 0u);
  EXPECT_EQ(fits.out.points, fits.points.data());
  EXPECT_EQ(fits.out.count, 4);
  int16_t xs[] = {100, 120, 140, 300};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fits.points[i].x, xs[i]);
  EXPECT_EQ(fits.points[4].x, -1);

  // The shared counter of rtMeasureLinkShape: unchanged on failure, spent on success.
  PF_Link l = PF_Road(1, {{100, 100}, {300, 100}});
  l.points[0].via = {{120, 100}, {140, 100}};
  OneBlock p({l});
  RT_PointEntry e;
  ASSERT_TRUE(p.rec.Entry(0, &e));
  uint16_t node[RT_NODE_WORDS];
  ASSERT_TRUE(rtUnpackNodeData(p.section, e, node));
  RT_ShapePoint buffer[4];
  RT_ShapeOutput out{buffer, 0, 0};
  uint16_t summary[RT_SHAPE_WORDS];
  uint32_t capacity = 15;
  EXPECT_EQ(rtMeasureLinkShape(p.Parcel(), node[RT_NODE_N0], 0xFFFF, summary, &out, &capacity), -1);
  EXPECT_EQ(capacity, 15u);
  capacity = 16;
  EXPECT_EQ(rtMeasureLinkShape(p.Parcel(), node[RT_NODE_N0], 0xFFFF, summary, &out, &capacity), 200);
  EXPECT_EQ(capacity, 0u);
}

TEST(RtLinkAttr, NodeAttributesForEachFlagCombination) {
  // R1 bit 15: A one word; bit 14: B one word; bit 13: B for direction 1; bit 12: for direction 0.
  struct {
    uint16_t r1;
    uint16_t a0, a1, b0, b1, c;
  } cases[] = {
      {0x0000, 0x0A, 0x0B, 0xFFFF, 0xFFFF, 0}, {0x8000, 0x0A, 0x0A, 0xFFFF, 0xFFFF, 0},
      {0x9000, 0x0A, 0x0A, 0x0B, 0x0B, 0},     {0xA000, 0x0A, 0x0A, 0x0B, 0x0C, 0},
      {0xE000, 0x0A, 0x0A, 0x0B, 0x0B, 0},     {0x1000, 0x0A, 0x0B, 0x0C, 0x0C, 0},
      {0x3000, 0x0A, 0x0B, 0x0C, 0x0D, 0},     {0x70E0, 0x0A, 0x0B, 0x0C, 0x0C, 7},
      {0x0040, 0x0A, 0x0B, 0xFFFF, 0xFFFF, 2},
  };
  for (auto c : cases) {
    PF_Link l = PF_Road(1, {{1, 1}, {2, 2}});
    l.points[0].nodeAttr = {0, c.r1, 0x0A, 0x0B, 0x0C, 0x0D};
    OneBlock p({l});
    const KWI_BlockView& section = p.section;
    RT_PointEntry e, bare;
    ASSERT_TRUE(p.rec.Entry(0, &e));
    ASSERT_TRUE(p.rec.Entry(1, &bare));
    EXPECT_EQ(rtNodeAttrA(section, e, 0), c.a0) << std::hex << c.r1;
    EXPECT_EQ(rtNodeAttrA(section, e, 1), c.a1) << std::hex << c.r1;
    EXPECT_EQ(rtNodeAttrB(section, e, 0), c.b0) << std::hex << c.r1;
    EXPECT_EQ(rtNodeAttrB(section, e, 1), c.b1) << std::hex << c.r1;
    EXPECT_EQ(rtNodeAttrC(section, e, 0), c.c) << std::hex << c.r1;
    EXPECT_EQ(rtNodeAttrA(section, bare, 0), 0xFFFF);
    EXPECT_EQ(rtNodeAttrC(section, bare, 0), 0xFFFF);
  }
}

TEST(RtLinkAttr, SegmentAttributesStepOverEachRecordBySize) {
  PF_Link l = PF_Road(1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  l.w0Flags = 0x4000;  // four extra words in front
  // Point 0: every optional group and two trailing words; point 1: the pair only; point 2: head only.
  l.points[0].segAttr = {0x804F, 0x0011, 0x0022, 0x0B00, 0x0333, 0x0A01,
                         0x0A02, 0x0A03, 0x0C00, 0x0D01, 0x0D02};
  l.points[0].segAttr[0] = static_cast<uint16_t>(0x800F | (2 << 5));
  l.points[1].segAttr = {0x8000, 0x0044, 0x0055};
  l.points[2].segAttr = {0x0000};
  l.points[3].segAttr = {0x0002, 0x0E01, 0x0E02, 0x0E03};
  OneBlock p({l}, 0x0);  // w4-w6 present
  const RT_LinkRecord& rec = p.rec;
  const std::vector<uint16_t>& image = p.image;
  struct {
    uint32_t k;
    uint8_t direction;
    uint16_t out[12];
  } cases[] = {
      {0, 0, {0x804F, 0x0011, 0x0022, 0, 0, 0x0B00, 0x0333, 0x0A01, 0x0A02, 0x0A03, 0x0C00, 0x0D01}},
      {0, 1, {0x8000, 0x0044, 0x0055, 0x0011, 0x0022, 0xFFFF, 0, 0, 0, 0x7777, 0, 0}},
      {1, 1, {0x0000, 0, 0, 0x0044, 0x0055, 0xFFFF, 0, 0, 0, 0x7777, 0, 0}},
      {2, 0, {0x0000, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0x7777, 0, 0}},
      {2, 1, {0x0002, 0, 0, 0, 0, 0xFFFF, 0, 0x0E01, 0x0E02, 0x0E03, 0, 0}},
  };
  for (auto c : cases) {
    uint16_t out[12];
    for (uint16_t& w : out) w = 0x7777;  // the third bit-1 word is left as it was
    ASSERT_EQ(rtGetSegmentAttr(rec, c.k, c.direction, out), 1) << c.k;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(out[i], c.out[i]) << "k " << c.k << " d " << int(c.direction) << " word " << i;
  }
  uint16_t out[12];
  EXPECT_EQ(rtGetSegmentAttr(rec, 4, 0, out), -1);  // beyond the last record
  RT_LinkItem item;
  ASSERT_EQ(Query(image, 1, 0, &item), 0u);
  EXPECT_EQ(item.segAttr[RT_SEG_HEAD], 0x804F);
  EXPECT_EQ(item.segAttr[RT_SEG_BIT2_WORD], 0x0C00);
  EXPECT_EQ(item.segAttr[RT_SEG_FACILITY_KEY], 0x0011);
  EXPECT_EQ(item.segAttr[RT_SEG_FACILITY_ATTR], 0x0022);
  ASSERT_EQ(Query(image, 2, 1, &item), 0u);
  EXPECT_EQ(item.segAttr[RT_SEG_HEAD], 0x0000);
  EXPECT_EQ(item.segAttr[RT_SEG_PREV_KEY], 0x0044);
}

TEST(RtLinkItem, MakeLinkItemAtAResolvedPoint) {
  PF_Record r;
  PF_Link l = PF_Road(10, {{100, 100}, {110, 100}, {120, 100}, {130, 100}});
  l.points[0].words = {{4, 0x4444}, {6, 0x0600}};
  l.points[1].nodeAttr = {0, 0x8000, 0x0A1};
  l.points[2].words = {{6, 0x0602}};
  l.points[0].nodeAttr = {0, 0x8000, 0x0A0};
  r.blocks = {PF_Block{true, 0x7, {}}, PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}}), l}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, kCode);
  KWI_BlockView parcel = PF_View(image), section;
  ASSERT_TRUE(rtLinkSection(parcel, &section));
  RT_LinkRecord rec;
  ASSERT_EQ(rtFindLinkRecord(section, 1, 1, &rec), 0u);
  struct {
    uint32_t k;
    uint16_t o6, attrA;
  } cases[] = {{0, 0x0600, 0x0A0}, {1, 0x0600, 0x0A1}, {2, 0x0602, 0x0A1}};
  for (auto c : cases) {
    RT_ConnectResult result;
    ASSERT_TRUE(rtSetConnectResult(rec, rtMakePosition(1, 1, c.k), &result));
    RT_LinkItem item;
    RT_ShapePoint buffer[8];
    RT_ShapeOutput out{buffer, 0, 0};
    uint32_t capacity = sizeof buffer;
    ASSERT_EQ(rtMakeLinkItem(parcel, result, 0, &item, &out, &capacity), 0u) << c.k;
    EXPECT_EQ(item.head.linkId, 10 + c.k);
    EXPECT_EQ(item.head.nodeO4, 0x4444);
    EXPECT_EQ(item.nodeO6, c.o6) << c.k;
    EXPECT_EQ(item.head.attrA, c.attrA) << c.k;
    EXPECT_EQ(item.block, 1);
    EXPECT_EQ(item.record, 1);
    EXPECT_EQ(item.startPoint, c.k);
    EXPECT_EQ(rtRefPosition(item.head.end.ref), rtMakePosition(1, 1, c.k + 1));
    EXPECT_EQ(item.lengthCode, 10);
    EXPECT_EQ(capacity, sizeof buffer - 8);
  }
  RT_ConnectResult result;
  ASSERT_TRUE(rtSetConnectResult(rec, rtMakePosition(1, 1, 0), &result));
  RT_LinkItem item;
  RT_ShapePoint one[1];
  RT_ShapeOutput out{one, 0, 0};
  uint32_t capacity = 7;
  EXPECT_EQ(rtMakeLinkItem(parcel, result, 0, &item, &out, &capacity), RT_ERR_SHAPE_BUFFER);
  EXPECT_EQ(capacity, 7u);
  EXPECT_EQ(rtMakeLinkItem(KWI_BlockView(), result, 0, &item, &out, &capacity), RT_ERR_READ);
  ASSERT_TRUE(rtSetConnectResult(rec, rtMakePosition(1, 1, 3), &result));
  EXPECT_EQ(rtMakeLinkItem(parcel, result, 0, &item, nullptr, nullptr), RT_ERR_BAD_RECORD);  // last point
}

// A guide area of 64 bytes of header and small arrays: links at byte 32, parcels at 104, facilities
// at 128.
struct Guide {
  uint8_t bytes[160] = {};
  RT_GuideArea area{bytes, sizeof bytes, 4, 3, 2};
  Guide() {
    bytes[8] = 16;
    bytes[10] = 52;
    bytes[14] = 64;
  }
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); }
  uint16_t Link(int i, size_t at) const { return Word(32 + 18 * static_cast<size_t>(i) + at); }
};

RT_LinkItem GuideItem(KWI_ParcelCode parcel, uint32_t id, uint8_t direction, uint16_t key = 0,
                      uint16_t attr = 0) {
  RT_LinkItem item;
  item.head.parcel = parcel;
  item.head.linkId = id;
  item.head.direction = direction;
  item.head.start.flags = 0x0D;
  item.linkAttr = 0x5910;  // class 5, side flag B, bits 4 and 11
  item.lengthCode = 0x1234;
  item.shape[RT_SHAPE_START_X] = 11;
  item.shape[RT_SHAPE_START_Y] = 12;
  item.shape[RT_SHAPE_END_X] = 21;
  item.shape[RT_SHAPE_END_Y] = 22;
  item.segAttr[RT_SEG_FACILITY_KEY] = key;
  item.segAttr[RT_SEG_FACILITY_ATTR] = attr;
  return item;
}

TEST(RtGuideEntry, EntriesParcelsAndFacilities) {
  Guide g;
  KWI_ParcelCode other{0x11111111u, 0x22222222u};
  ASSERT_EQ(rtFillRouteLinkEntry(1, GuideItem(kCode, 0x00050006, 0), g.area), 0u);
  ASSERT_EQ(rtFillRouteLinkEntry(0, GuideItem(kCode, 0x00070008, 1, 0x0033, 0x0044), g.area), 0u);
  ASSERT_EQ(rtFillRouteLinkEntry(0, GuideItem(other, 9, 0, 0x0055, 0), g.area), 0u);
  EXPECT_EQ(g.Word(0), 3);
  EXPECT_EQ(g.Word(2), 2);
  EXPECT_EQ(g.Word(6), 1);
  // Link 0: a new parcel, caller's flag 1.
  EXPECT_EQ(g.Link(0, 0), 0x0005);
  EXPECT_EQ(g.Link(0, 2), 0x0006);
  EXPECT_EQ(g.Link(0, 6), 0x8000 | 0x10 | 5);
  EXPECT_EQ(g.Link(0, 8), 0x1234 | 0x8000);
  EXPECT_EQ(g.Link(0, 10), 0);
  EXPECT_EQ(g.Link(0, 12), 0x5);  // bits 4 and 11 both set: no bit 3
  EXPECT_EQ(g.Link(0, 14), 11);
  EXPECT_EQ(g.Link(0, 16), 12);
  // Link 1: same parcel, direction 1 enters at the shape end, and ends a facility group.
  EXPECT_EQ(g.Link(1, 6), 0x80 | 5);
  EXPECT_EQ(g.Link(1, 10), 4);
  EXPECT_EQ(g.Link(1, 14), 21);
  EXPECT_EQ(g.Link(1, 16), 22);
  EXPECT_EQ(g.Word(128), 0x0033);
  EXPECT_EQ(g.Word(130), 0x0044);
  // Link 2: a parcel change; a facility pair with a zero word is no facility.
  EXPECT_EQ(g.Link(2, 6), 0x8000 | 5);
  EXPECT_EQ(g.Link(2, 10), 0);
  EXPECT_EQ(g.Word(104), 0x0304);
  EXPECT_EQ(g.Word(106), 0x0102);
  EXPECT_EQ(g.Word(112), 0x1111);
  EXPECT_EQ(g.Word(116), 0x2222);
}

TEST(RtGuideEntry, FullArraysRefuseWithNothingWritten) {
  struct {
    const char* what;
    int links;
    int parcels;
    int facilities;
  } cases[] = {{"links", 4, 1, 0}, {"parcels", 1, 3, 0}, {"facilities", 1, 1, 2}};
  KWI_ParcelCode other{0x11111111u, 0x22222222u};
  for (auto c : cases) {
    Guide g;
    g.bytes[0] = static_cast<uint8_t>(c.links);
    g.bytes[2] = static_cast<uint8_t>(c.parcels);
    g.bytes[6] = static_cast<uint8_t>(c.facilities);
    Guide before = g;
    EXPECT_EQ(rtFillRouteLinkEntry(0, GuideItem(other, 1, 0, 1, 1), g.area), RT_ERR_GUIDE_FULL) << c.what;
    EXPECT_EQ(std::memcmp(g.bytes, before.bytes, sizeof g.bytes), 0) << c.what;
  }
  // An array offset that puts the next entry past the area is refused too.
  Guide g;
  g.bytes[8] = 0x48;
  EXPECT_EQ(rtFillRouteLinkEntry(0, GuideItem(kCode, 1, 0), g.area), RT_ERR_GUIDE_FULL);
}

}  // namespace
