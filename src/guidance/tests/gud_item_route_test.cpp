// The item makers with their real neighbours: the walk along the rebuilt current route, and the
// picture slots from the loaded map header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guidance/gud_item_landmark.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/tests/support/ext_record_builder.h"
#include "guidance/tests/support/route_fixture.h"
#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_parcel.h"

namespace {

// 30 m per character: the main road a-b-c-d, then d-m; "back" is stored from m towards d.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 30
grid
a---b---c---d----------m
end
road general : a b c d
road general : m d
)";

class ItemRouteTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
  }
  // Writes a name into the header's illustration file name field (two bytes per word, swapped).
  void SetHeaderName(const std::string& name) {
    uint8_t* header = static_cast<uint8_t*>(KWI_HeaderBlockAddr());
    std::memset(header + 2144, 0, 12);
    for (size_t i = 0; i < name.size() && i < 12; ++i) header[2144 + (i ^ 1)] = static_cast<uint8_t>(name[i]);
  }
};

TEST_F(ItemRouteTest, NextRouteLinkIndexFollowsTheCurrentRoute) {
  // Route links: a-b 100, b-c 101, c-d 102, then d-m against the stored order of road 2 (id 200).
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "m"}));
  GUD_GP_ItemMaker maker;
  struct Row {
    int32_t link, run;
    int32_t next, runAfter;
  };
  const Row rows[] = {{100, 0, 101, 1}, {101, 1, 102, 2}, {102, 2, 200, 3}, {200, 3, -1, 3}, {100, 4, -1, 4}};
  for (const Row& row : rows) {
    int32_t run = row.run;
    EXPECT_EQ(maker.NextRouteLinkIndex(row.link, &run), row.next) << row.link;
    EXPECT_EQ(run, row.runAfter) << row.link;
  }
}

TEST_F(ItemRouteTest, IllustrationPathFromTheHeader) {
  GUD_GP_IllustItem maker;
  KWI_AllDataHeader header;
  ASSERT_NE(header.GetData(), nullptr);
  struct Row {
    std::string name;
    int32_t answer;
    std::u16string path;
  };
  const Row rows[] = {
      {"", 1, u"\\00\\MAP\\ILUSTMAP.DAT"},
      {"JCT_01-A.BMP", 1, u"\\00\\MAP\\JCT_01-A.BMP"},
      {"PICS", 1, u"\\00\\MAP\\PICS"},
      {"..\\ALLDATA", 0, u"kept"},
      {"A/B.DAT", 0, u"kept"},
      {"ABCDEFGHI.DA", 0, u"kept"},
      {"A.B.C", 0, u"kept"},
      {"NAME.DATA", 0, u"kept"},
  };
  for (const Row& row : rows) {
    SetHeaderName(row.name);
    char16_t path[GUD_PATH_CHARS] = u"kept";
    EXPECT_EQ(maker.MakeIllustPath(path), row.answer) << row.name;
    EXPECT_EQ(std::u16string(path), row.path) << row.name;
  }
  SetHeaderName("");
}

TEST_F(ItemRouteTest, FilePicturesLandInTheirSlotsWithOffsetAndSize) {
  KWI_AllDataHeader header;
  int32_t unit = header.GetSizeUnit();
  ASSERT_GT(unit, 0);
  GUD_GP_IllustItem maker;
  const uint16_t addressA[2] = {0x0001, 0x0200}, addressB[2] = {0x0003, 0x0400};
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "0x1000 first" : "0x1400 first");
    GUD_IllustResult result = {};
    result.count = 2;
    result.entryKind[0] = reversed ? 0x1000 : 0x1400;
    result.entryKind[1] = reversed ? 0x1400 : 0x1000;
    result.dataKind[0] = result.dataKind[1] = GUD_ILLUST_FILE_DATA;
    const uint16_t* first = reversed ? addressB : addressA;
    const uint16_t* second = reversed ? addressA : addressB;
    result.data[0][0] = first[0];
    result.data[0][1] = first[1];
    result.data[0][2] = reversed ? 9 : 7;
    result.data[1][0] = second[0];
    result.data[1][1] = second[1];
    result.data[1][2] = reversed ? 7 : 9;
    uint8_t part[GUD_ILLUST_PART_SIZE] = {};
    ASSERT_EQ(maker.SetIllust(part, result), 1);
    GUD_PictureSlot slot0, slot1;
    std::memcpy(&slot0, part + GUD_IP_SLOT0, sizeof slot0);
    std::memcpy(&slot1, part + GUD_IP_SLOT1, sizeof slot1);
    // Slot 0 is the 0x1000 picture (address B, size 9), slot 1 the 0x1400 one.
    EXPECT_EQ(slot0.offset, static_cast<uint32_t>(KWI_AddrToOffset(addressB)));
    EXPECT_EQ(slot0.size, 9u * static_cast<uint32_t>(unit));
    EXPECT_EQ(slot1.offset, static_cast<uint32_t>(KWI_AddrToOffset(addressA)));
    EXPECT_EQ(slot1.size, 7u * static_cast<uint32_t>(unit));
    EXPECT_EQ(std::u16string(slot0.path), u"\\00\\MAP\\ILUSTMAP.DAT");
    uint16_t type;
    std::memcpy(&type, part + GUD_IP_TYPE, 2);
    EXPECT_EQ(type, 2);
  }
  // The guide point's slots: only the highway kind.
  GUD_IllustResult highway = {};
  highway.count = 1;
  highway.entryKind[0] = GUD_ILLUST_HIGHWAY;
  highway.dataKind[0] = GUD_ILLUST_FILE_DATA;
  highway.data[0][0] = addressA[0];
  highway.data[0][1] = addressA[1];
  highway.data[0][2] = 3;
  GUD_PictureSlot slots[2] = {};
  ASSERT_EQ(maker.SetHighwayIllust(slots, highway), 1);
  EXPECT_EQ(slots[0].size, 3u * static_cast<uint32_t>(unit));
  EXPECT_EQ(slots[0].offset, static_cast<uint32_t>(KWI_AddrToOffset(addressA)));
  highway.entryKind[0] = 0x1000;
  EXPECT_EQ(maker.SetHighwayIllust(slots, highway), 0);
  // A header name that is not a plain file name gives no slots.
  SetHeaderName("..\\X");
  highway.entryKind[0] = GUD_ILLUST_HIGHWAY;
  EXPECT_EQ(maker.SetHighwayIllust(slots, highway), 0);
  SetHeaderName("");
}

TEST_F(ItemRouteTest, ATurnPicksTheNearLandmarkBehindOnItsSide) {
  // At c, arriving from b heading east: landmarks 20 m back a little north (left) and a little south
  // (right), and one 100 m back on the right.
  RT_LinkItem bc = Link("b", "c");
  const int16_t bx = static_cast<int16_t>(bc.shape[RT_SHAPE_START_X]), cx = static_cast<int16_t>(bc.shape[RT_SHAPE_END_X]);
  const int16_t cy = static_cast<int16_t>(bc.shape[RT_SHAPE_END_Y]);
  const double unitsPerMetre = (cx - bx) / 120.0;
  ASSERT_GT(unitsPerMetre, 0.5);
  auto back = [&](double metres) { return static_cast<uint16_t>(0x1000 | static_cast<int>(metres * unitsPerMetre)); };
  ExtRecordBuilder b;
  uint16_t left = b.AddName("L", {0, 0, 0, 11});
  uint16_t right = b.AddName("R", {0, 0, 0, 22});
  uint16_t far = b.AddName("F", {0, 0, 0, 33});
  uint16_t list = b.ItemOffset();
  const uint16_t up = 3, down = 0x1000 | 3;
  b.Add({0x200, 10, static_cast<uint16_t>(0x8000 | back(20)), up, left});
  b.Add({0x200, 10, static_cast<uint16_t>(0x8000 | back(20)), down, right});
  b.Add({0x200, 10, static_cast<uint16_t>(0x8000 | back(100)), down, far});
  GUD_GP_LinkExtEntry e = b.Decode(b.AddEntry({{0x20, list, 3}}));
  GUD_GP_LandmarkItem maker;
  for (uint16_t direction : {uint16_t(0), uint16_t(0x10)}) {
    SCOPED_TRACE(direction ? "left turn" : "right turn");
    GUD_GuideSource source = {};
    source.guideKind = 14;
    source.directionCode = direction;
    source.heading = 0;  // east
    source.refX = cx;
    source.refY = cy;
    source.parcel = bc.head.parcel;
    GUD_LandmarkList landmarks = {};
    maker.ReadLandmarks(b.View(), &e, source, &landmarks.count, landmarks.records);
    ASSERT_EQ(landmarks.count, 3);
    GUD_NameTrailer trailer = {};
    maker.PickLandmark(b.View(), source, &landmarks, &trailer);
    EXPECT_EQ(landmarks.picked, 1);
    EXPECT_EQ(trailer.w[3], direction ? 11 : 22);
    EXPECT_EQ(landmarks.records[direction ? 0 : 1].picked, 1);
    EXPECT_EQ(landmarks.records[2].picked, 0);
  }
}

}  // namespace
