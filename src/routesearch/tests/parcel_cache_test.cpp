#include "routesearch/path_parcel_cache.h"

#include <gtest/gtest.h>

#include "parcel_fixture.h"

namespace {

constexpr uint16_t kWhole = 0xC000;  // kind 3: a whole parcel

TEST(ParcelCache, MapTextParcelAddressesRecordsAndFollowsTheNodeRing) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(R"(
origin 139.70 35.60
spacing 100
grid
a---b---c
    |
    d
end
road general : a b
road general : b c
road minor : b d
)",
                            &map, &error))
      << error;
  ParcelFixture f;
  KWW_NetParcelFromMap built;
  MapPoint origin = map.nodes[0].pos;
  origin.lat -= 2000;
  ASSERT_TRUE(KWW_BuildNetParcel(map, origin, 20000, 0x1234, 0x5678, &built, &error)) << error;
  ASSERT_EQ(built.linkNames, (std::vector<std::string>{"a-b", "b-c", "b-d"}));
  uint32_t data = f.Place(built.parcel);
  f.Enter({{data, {0x1234, 0x5678}, kWhole, {0, 0, 4096, 4096}}});

  EXPECT_EQ(f.cache.FindSlot(data), 0);
  EXPECT_EQ(f.cache.FindSlot(data - 1), -1);
  EXPECT_EQ(f.cache.GetParcelBase(data + 100), data);
  uint32_t ab = f.Record(data, 0, 0), bc = f.Record(data, 0, 1), bd = f.Record(data, 0, 2);
  ASSERT_TRUE(ab && bc && bd);
  EXPECT_LT(ab, bc);
  EXPECT_LT(bc, bd);
  EXPECT_EQ(f.cache.Table()->entries[0].indexed[0], 2);
  EXPECT_EQ(f.cache.GetRecordPtr(data, KWW_NetParcelPlace(0, 3, 0)), 0u);  // past the list
  EXPECT_EQ(f.cache.GetRecordPtr(data, KWW_NetParcelPlace(0, 4095, 0)), 0u);
  EXPECT_EQ(f.cache.GetRecordPtr(data, KWW_NetParcelPlace(1, 0, 0)), 0u);  // no such list

  KWI_BlockView link = f.cache.RecordView(ab);
  EXPECT_EQ(PATH_NetParcelCache::GetPointCount(link), 2u);
  PATH_ParcelPoint a, b;
  ASSERT_TRUE(PATH_NetParcelCache::DecodeXY(PATH_NetParcel::SkipRecords(link, 0), &a));
  ASSERT_TRUE(PATH_NetParcelCache::DecodeXY(PATH_NetParcel::SkipRecords(link, 1), &b));
  EXPECT_EQ(b.y, a.y);
  EXPECT_GT(b.x, a.x);
  EXPECT_TRUE(PATH_NetParcel::SkipRecords(link, 2).Empty() || PATH_NetParcelCache::GetPointCount(link) == 2);

  // At b the three link ends form a ring: a-b's end -> b-c's start -> b-d's start -> a-b's end.
  uint32_t rec = 0, pos = 0;
  ASSERT_EQ(f.cache.GetNextLink(ab, KWW_NetParcelPlace(0, 0, 1), &rec, &pos), 0);
  EXPECT_EQ(rec, bc);
  EXPECT_EQ(pos, KWW_NetParcelPlace(0, 1, 0));
  ASSERT_EQ(f.cache.GetNextLink(rec, pos, &rec, &pos), 0);
  EXPECT_EQ(rec, bd);
  ASSERT_EQ(f.cache.GetNextLink(rec, pos, &rec, &pos), 0);
  EXPECT_EQ(rec, ab);
  EXPECT_EQ(pos, KWW_NetParcelPlace(0, 0, 1));
  // A dead end leads nowhere.
  EXPECT_EQ(f.cache.GetNextLink(ab, KWW_NetParcelPlace(0, 0, 0), &rec, &pos), 1);

  // Expansion along and out of a link.
  PATH_ParcelPlace start{ab, KWW_NetParcelPlace(0, 0, 0), 7}, next;
  EXPECT_EQ(f.cache.ExpandLink(2, start, &next), 1);
  ASSERT_EQ(f.cache.ExpandLink(1, start, &next), 0);
  EXPECT_EQ(PATH_PosPoint(next.position), 1u);
  EXPECT_EQ(f.cache.ExpandLink(1, next, &next), 1);
  ASSERT_EQ(f.cache.ExpandLink(3, next, &next), 0);
  EXPECT_EQ(next.record, bc);
  EXPECT_EQ(f.cache.GetLinkRecord(next), 128);  // the second link's first identity
  uint8_t element[8];
  ASSERT_EQ(f.cache.CopyRecord(next, element), 1);
}

// A call finds a record's parcel once and reads the rest of its records through it; the next call
// must read the table and the arena as they are then, not as the last call found them.
TEST(ParcelCache, EachCallReadsTheTableAndArenaAsTheyAreNow) {
  ParcelFixture f;
  KWW_NetParcel parcel;
  parcel.lists.resize(1);
  parcel.lists[0].links.push_back(ParcelLine(64, 0, 10, 5));
  parcel.lists[0].links.push_back(ParcelLine(128, 10, 20, 5));
  parcel.lists[0].links[0].points[1].place = KWW_NetParcelPlace(0, 1, 0);
  const uint32_t low = f.Place(parcel), high = f.Place(parcel);
  const uint32_t end = KWW_NetParcelPlace(0, 0, 1);
  uint32_t rec = 0, pos = 0;
  f.Enter({{low, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  ASSERT_EQ(f.cache.GetNextLink(f.Record(low, 0, 0), end, &rec, &pos), 0);
  EXPECT_EQ(rec, f.Record(low, 0, 1));

  // A parcel entered above the one the last call read: its records are its own, not the block below.
  f.Enter({{low, {1, 2}, kWhole, {0, 0, 4096, 4096}}, {high, {1, 3}, kWhole, {0, 0, 4096, 4096}}});
  const uint32_t first = f.Record(high, 0, 0);
  ASSERT_EQ(f.cache.GetNextLink(first, end, &rec, &pos), 0);
  EXPECT_EQ(rec, f.Record(high, 0, 1));

  // The end's element rewritten in the arena to lead nowhere, and back.
  const uint32_t element = f.cache.GetLinkEntry(high, end);
  ASSERT_NE(element, 0u);
  f.arena[element / 2] |= 0xC000;
  EXPECT_EQ(f.cache.GetNextLink(first, end, &rec, &pos), 1);
  f.arena[element / 2] &= 0x3FFF;
  EXPECT_EQ(f.cache.GetNextLink(first, end, &rec, &pos), 0);

  // The parcel taken out of the table.
  f.Enter({{low, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  EXPECT_EQ(f.cache.GetNextLink(first, end, &rec, &pos), 1);
  EXPECT_EQ(f.cache.GetLinkEntry(high, end), 0u);
}

TEST(ParcelCache, MoreThan1600RecordsAreWalkedWithoutTheIndex) {
  ParcelFixture f;
  KWW_NetParcel parcel;
  parcel.lists.resize(3);
  for (int i = 0; i < 1000; ++i) parcel.lists[0].links.push_back(ParcelLine(64, 0, 10, 5));
  for (int i = 0; i < 601; ++i) parcel.lists[1].links.push_back(ParcelLine(64, 0, 10, 5, i % 3 + 2));
  parcel.lists[2].links.push_back(ParcelLine(99 * 64, 0, 10, 5));
  uint32_t data = f.Place(parcel);
  f.Enter({{data, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  const PATH_ParcelEntry& e = f.cache.Table()->entries[0];
  EXPECT_EQ(e.listStart[0], 0);
  EXPECT_EQ(e.listStart[1], PATH_PARCEL_NO_START);  // it crosses 1,600
  EXPECT_EQ(e.listStart[2], PATH_PARCEL_NO_START);
  EXPECT_EQ(e.listStart[15], PATH_PARCEL_NO_START);

  uint32_t r999 = f.Record(data, 0, 999);
  ASSERT_NE(r999, 0u);
  EXPECT_EQ(e.indexed[0], 999);
  EXPECT_EQ(e.offsets[999], (r999 - (f.cache.GetListStart(data, 0) + 2)) / 2);
  EXPECT_EQ(f.Record(data, 0, 500), f.Record(data, 0, 500));
  // Uncached: three sizes of record in turn.
  uint32_t r1 = f.Record(data, 1, 0), r600 = f.Record(data, 1, 600);
  ASSERT_TRUE(r1 && r600);
  uint32_t words = 0;
  for (int i = 0; i < 600; ++i) words += 8 + 3 * (i % 3 + 2) + 4 * (i % 3 + 2);
  EXPECT_EQ(r600 - r1, 2 * words);
  EXPECT_EQ(f.cache.GetLinkRecord({f.Record(data, 2, 0), 0, 7}), 99 * 64);
}

TEST(ParcelCache, AZeroLengthRecordEndsTheWalk) {
  ParcelFixture f;
  KWW_NetParcel parcel;
  parcel.lists.resize(1);
  for (int i = 0; i < 3; ++i) parcel.lists[0].links.push_back(ParcelLine(64, 0, 10, 5));
  uint32_t data = f.Place(parcel);
  f.Enter({{data, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  uint32_t r1 = f.Record(data, 0, 1);
  ASSERT_NE(r1, 0u);
  // Damage record 1's length, then ask for record 2 from a fresh index.
  f.arena[r1 / 2] &= 0xF000;
  f.Enter({{data, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  EXPECT_EQ(f.Record(data, 0, 2), 0u);
}

TEST(ParcelCache, IdentityStepping) {
  const uint32_t cell = 3600;
  struct Row {
    const char* what;
    bool longitude;
    int direction;
    uint32_t count;
    uint32_t word;
    int ok;
    uint32_t result;
  } rows[] = {
      {"east from 0", true, 1, 1, 0, 1, cell * 256},
      {"west across 0 sets the sign", true, -1, 1, 0x100, 1, 0x80000000u | (cell * 256 - 0x100)},
      {"180 E continues as 180 W", true, 1, 1, 1327104000u - cell * 256, 1, 0x80000000u | 1327104000u},
      {"west of 180 W continues from 180 E", true, -1, 1, 0x80000000u | 1327104000u, 1, 1327104000u - cell * 256},
      {"north of 90 fails", false, 1, 1, 663552000u - 100, 0, 663552000u - 100},
      {"count above 4 fails", false, 1, 5, 0, 0, 0},
      {"direction 2 fails", true, 2, 1, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint32_t w = r.word;
    int ok = r.longitude ? PATH_NetParcelCache::StepLongitude(r.direction, cell, r.count, &w)
                         : PATH_NetParcelCache::StepLatitude(r.direction, cell, r.count, &w);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(w, r.result);
  }
}

TEST(ParcelCache, CrossingLinksContinueOnlyAtTheMirroredPlace) {
  ParcelFixture f;
  // South parcel: a link going north to its top edge at x = 1000; the north parcel's link starts at
  // y = 0, at x = 1000 (list 0) and at x = 1200 (list 1).
  KWW_NetParcel south, north;
  south.lists.resize(1);
  KWW_NetParcelLink up = ParcelLine(64, 1000, 1000, 0);
  up.points[1].y = 4096;
  up.points[0].y = 3000;
  south.lists[0].links.push_back(up);
  north.lists.resize(2);
  north.lists[0].links.push_back(ParcelLine(128, 1000, 1000, 0));
  north.lists[1].links.push_back(ParcelLine(192, 1200, 1200, 0));
  const uint32_t latSouth = 100 * 2400 * 256, latNorth = latSouth + 2400 * 256, lon = 50 * 3600 * 256;
  uint32_t s = f.Place(south);
  uint32_t n = f.Place(north);
  auto link = [&](uint32_t toList) {
    // Rewrite the element of the south link's end point to lead north into list toList.
    south.lists[0].links[0].points[1].place = KWW_NetParcelCrossing(KWW_NetParcelPlace(toList, 0, 0), 0);
    f.used = 0;
    s = f.Place(south);
    n = f.Place(north);
    f.Enter({{s, {latSouth, lon}, kWhole, {0, 0, 4096, 4096}}, {n, {latNorth, lon}, kWhole, {0, 0, 4096, 4096}}});
  };
  link(0);
  uint32_t rec = 0, pos = 0, data = 0, dir = 9;
  uint32_t end = KWW_NetParcelPlace(0, 0, 1);
  ASSERT_EQ(f.cache.FindContinuationParcel(f.Record(s, 0, 0), end, &data, &dir), 1);
  EXPECT_EQ(data, n);
  EXPECT_EQ(dir, 0u);
  ASSERT_EQ(f.cache.GetNextLink(f.Record(s, 0, 0), end, &rec, &pos), 0);
  EXPECT_EQ(rec, f.Record(n, 0, 0));
  link(1);
  EXPECT_EQ(f.cache.GetNextLink(f.Record(s, 0, 0), end, &rec, &pos), 1);  // x differs
  // Without the north parcel there is no continuation.
  f.Enter({{s, {latSouth, lon}, kWhole, {0, 0, 4096, 4096}}});
  EXPECT_EQ(f.cache.GetNextLink(f.Record(s, 0, 0), end, &rec, &pos), 2);
}

TEST(ParcelCache, NodeWordsAndGradeWord) {
  ParcelFixture f;
  KWW_NetParcel parcel;
  parcel.lists.resize(1);
  KWW_NetParcelLink l = ParcelLine(64, 0, 30, 5, 4);
  l.points[0].hasFirst = true;
  l.points[0].firstWord = 0x1111;
  l.points[1].hasSecond = true;
  l.points[1].secondWord = 0x2222;
  l.points[2].hasFirst = true;
  l.points[2].firstWord = 0x3333;
  parcel.lists[0].links.push_back(l);
  uint32_t data = f.Place(parcel);
  f.Enter({{data, {1, 2}, kWhole, {0, 0, 4096, 4096}}});
  uint32_t rec = f.Record(data, 0, 0);
  KWI_BlockView dir = f.cache.RecordView(f.cache.GetDirectory(data));
  uint16_t words[2];
  PATH_NetParcelCache::GetNodeWords(dir, f.cache.RecordView(f.cache.GetLinkEntry(data, KWW_NetParcelPlace(0, 0, 0))),
                                    words);
  EXPECT_EQ(words[0], 0x1111);
  EXPECT_EQ(words[1], 0xFFFF);
  PATH_NetParcelCache::GetNodeWords(dir, f.cache.RecordView(f.cache.GetLinkEntry(data, KWW_NetParcelPlace(0, 0, 1))),
                                    words);
  EXPECT_EQ(words[0], 0xFFFF);
  EXPECT_EQ(words[1], 0x2222);
  // The grade word comes from the nearest point at or before the place that has a second word.
  uint16_t link[7], node[10] = {};
  node[2] = 0xABCD;
  ASSERT_EQ(f.cache.GetNodeRecord({rec, KWW_NetParcelPlace(0, 0, 3), 7}, link, node, 0), 1);
  EXPECT_EQ(node[2], 0x2222);
  EXPECT_TRUE(link[0] & 0x800);
  node[2] = 0xABCD;
  ASSERT_EQ(f.cache.GetNodeRecord({rec, KWW_NetParcelPlace(0, 0, 0), 7}, link, node, 0), 1);
  EXPECT_EQ(node[2], 0xABCD);
  EXPECT_EQ(f.cache.GetLinkEntry(data, KWW_NetParcelPlace(0, 0, 4)), 0u);  // beyond the last point
}

TEST(ParcelCache, EdgeRule) {
  ParcelFixture f;
  struct Row {
    uint32_t d;
    PATH_ParcelPoint cur, next;
    int mismatch;
  } rows[] = {
      {0, {10, 4096}, {10, 0}, 0}, {0, {10, 4096}, {11, 0}, 1}, {4, {10, 0}, {10, 4096}, 0},
      {4, {10, 0}, {10, 4095}, 1}, {6, {0, 7}, {4096, 7}, 0},   {2, {4096, 7}, {0, 8}, 1},
      {1, {4096, 4096}, {0, 0}, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(f.cache.IsEdgeMismatch(true, r.next, r.cur, r.d), r.mismatch) << r.d;
    EXPECT_EQ(f.cache.IsEdgeMismatch(false, r.next, r.cur, r.d), 0);
  }
}

}  // namespace
