// The landmark item: reading and placing the landmarks, the number of kind 496, and the pick of the
// landmark behind the turn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guidance/gud_item_landmark.h"
#include "guidance/tests/support/ext_record_builder.h"

namespace {

// Builds extension records word by word with ExtRecordBuilder and runs the landmark maker over
// them. Number parsing and the choice behind the turn are tried alone with plain values. The
// reading test goes the whole way: names and list words first, then a link entry pointing at them,
// then the finished records. Offsets are taken from the builder just before the words they point
// to are added, so the order of the Add calls matters.
TEST(LandmarkItem, ParseNumber) {
  struct Row {
    const char16_t* text;
    int32_t answer;
    uint16_t value;
  };
  const Row rows[] = {{u"", 1, 0}, {u"7", 1, 7}, {u"496", 1, 496}, {u"１２", 1, 12}, {u"1234", 0, 0}};
  GUD_GP_LandmarkItem maker;
  for (const Row& row : rows) {
    uint16_t value = 99;
    EXPECT_EQ(maker.ParseNumber(row.text, &value), row.answer);
    EXPECT_EQ(value, row.value);
  }
}

TEST(LandmarkItem, ReadLandmarksPlacesAndCutsToEight) {
  ExtRecordBuilder b;
  uint16_t number = b.AddName("12");
  uint16_t longNumber = b.AddName("1234");
  uint16_t list = b.ItemOffset();
  // Relative positions are 13-bit sign-magnitude: 0x1000 | 5 is -5.
  b.Add({0x200, 100, 0x8000 | 0x1005, 7, 33});              // position in words 2-3, name 33
  // The last words before the two 9s hold the pair: 20 without the sign bit gives x 1000 + 20 =
  // 1020, and 0x1000 | 30 gives y 2000 - 30 = 1970.
  b.Add({0x400 | 0x800 | 0x40, 200, 0, 0, 1, 2, 0x1FFF & 20, 0x1000 | 30, 2, 9, 9});  // pair replaces 2-3
  b.Add({0x200 | 0x100 | 0x80, 496, 0x8000, 0, number, 0, 0});
  b.Add({0x200, 496, 0, 0, longNumber});
  for (int i = 0; i < 5; ++i) b.Add({0, static_cast<uint16_t>(300 + i), 0, 0});
  // Section 0x20 announces nine landmarks, one more than GUD_LANDMARKS_MAX takes.
  GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x20, list, 9}}));
  GUD_GuideSource source = {};
  source.refX = 1000;
  source.refY = 2000;
  source.parcel = {0x11, 0x22};
  GUD_GP_LandmarkItem maker;
  GUD_LandmarkRecord records[GUD_LANDMARKS_MAX];
  uint16_t count = 0;
  maker.ReadLandmarks(b.View(), &e, source, &count, records);
  EXPECT_EQ(count, 8);
  // The decoded entry is changed too: its count drops from 9 to 8, so later users of the entry
  // agree with the array.
  EXPECT_EQ(e.landmarkCount, 8);
  EXPECT_EQ(records[0].kind, 100);
  EXPECT_EQ(records[0].nameIndex, 33);
  EXPECT_EQ(records[0].x, 995);
  EXPECT_EQ(records[0].y, 2007);
  EXPECT_EQ(records[1].x, 1020);
  EXPECT_EQ(records[1].y, 1970);
  EXPECT_EQ(records[2].number, 12);
  EXPECT_EQ(records[2].x, 1000);
  EXPECT_EQ(records[3].number, 0);  // four characters
  // Four longer entries come before the loop's, so index 7 is the fourth of those: 300 + 3. Kind
  // 304 is the one cut off.
  EXPECT_EQ(records[7].kind, 303);
  EXPECT_EQ(records[7].parcelWord1, 0x11u);
  EXPECT_EQ(records[7].parcelWord2, 0x22u);

  // Without a section the count stays as it was.
  GUD_GP_LinkExtEntry none = b.Decode(b.AddEntry({}));
  count = 5;
  maker.ReadLandmarks(b.View(), &none, source, &count, records);
  EXPECT_EQ(count, 5);
}

// In the rows, bearings below 32768 fall to the right and those above to the left, and the one
// nearest 32768 wins. Among 20000, 30000, 30000 the right side takes index 2; among 33000, 33000,
// 40000 the left takes index 4.
TEST(LandmarkItem, PicksTheLandmarkBehindOnTheSideOfTheTurn) {
  struct Row {
    const char* name;
    std::vector<GUD_BearingPair> pairs;
    int32_t right, left;  // the picked index, -1 none
  };
  const Row rows[] = {
      {"one on each side", {{0, 20000, 10}, {1, 40000, 10}}, 0, 1},
      {"36 m is too far, 35 m is not", {{0, 30000, 36}, {1, 10000, 35}}, 1, -1},
      {"furthest back wins, ties to the later", {{0, 20000, 5}, {1, 30000, 5}, {2, 30000, 5}, {3, 33000, 5},
                                                 {4, 33000, 5}, {5, 40000, 5}}, 2, 4},
      {"none", {}, -1, -1},
  };
  GUD_GP_LandmarkItem maker;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uint32_t index = 99;
    int32_t found = maker.PickBehindRight(row.pairs.data(), static_cast<uint32_t>(row.pairs.size()), &index);
    // The answer decides whether index counts, since the variable is not reset between the two
    // picks.
    EXPECT_EQ(found ? static_cast<int32_t>(index) : -1, row.right);
    found = maker.PickBehindLeft(row.pairs.data(), static_cast<uint32_t>(row.pairs.size()), &index);
    EXPECT_EQ(found ? static_cast<int32_t>(index) : -1, row.left);
  }
  for (uint16_t kind : {496, 28674, 28675}) EXPECT_EQ(maker.IsPickableKind(kind), 0);
  EXPECT_EQ(maker.IsPickableKind(495), 1);
}

TEST(LandmarkItem, OnlyGuideKind14PicksALandmark) {
  ExtRecordBuilder b;
  GUD_GP_LandmarkItem maker;
  GUD_LandmarkList list = {};
  list.count = 1;
  // The name's trailer ends in 5, so a trailer still at 0 after the call shows that this name's
  // words were not copied.
  list.records[0].nameIndex = b.AddName("AB", {0, 0, 0, 5});
  list.records[0].kind = 10;
  GUD_GuideSource source = {};
  source.guideKind = 13;
  GUD_NameTrailer trailer = {};
  maker.PickLandmark(b.View(), source, &list, &trailer);
  EXPECT_EQ(list.picked, 0);
  EXPECT_EQ(trailer.w[3], 0);
}

}  // namespace
