#include "mapwriter/kwi_netparcel.h"

#include <gtest/gtest.h>

#include "mapwriter/kwi_netblock.h"

namespace {

TEST(NetParcelWriter, OneLinkParcelByHand) {
  KWW_NetParcel parcel;
  parcel.code = 0x00010002;
  parcel.level = 0x00030004;
  parcel.levelWord = 0xC000;
  parcel.lists.resize(1);
  KWW_NetParcelLink link;
  link.firstId = 64;
  KWW_NetParcelPoint p0, p1;
  p0.y = 5;
  p1.x = 10;
  p1.y = 5;
  p1.place = KWW_NetParcelCrossing(KWW_NetParcelPlace(2, 3, 4), 6);
  p1.hasSecond = true;
  p1.secondWord = 0x0777;
  link.points = {p0, p1};
  parcel.lists[0].links.push_back(link);
  std::string bytes, error;
  ASSERT_TRUE(KWW_NetParcelBytes(parcel, &bytes, &error)) << error;
  std::vector<uint16_t> w = KWW_HostWords(bytes);
  ASSERT_GT(w.size(), 33u);
  EXPECT_EQ(w[1], 0x0001);
  EXPECT_EQ(w[2], 0x0002);
  EXPECT_EQ(w[6], 0xC000);
  EXPECT_EQ(w[17], 0);                    // no level entries
  EXPECT_EQ((w[18] << 16) | w[19], 33);   // sub-record 0 right behind the directory
  const std::vector<uint16_t> sub = {
      0, 0, 0x0100, 0, 8, 1,      // one list: at word 8, one record
      0xFFFF, 0x0777,             // node words: the element's index is 5, the second word at 7
      7,                          // the list's flags word
      0x1016, 8, 2, 6,            // length 22 by index; first point at 8; 2 points; elements 6 words on
      0x0800, 0, 64, 1,           // G, first identity, identity range
      0, 0, 5, 0, 10, 5,          // point records
      0xC000, 0, 0, 0,            // element of point 0: no place
      0x2C40, 0x0604, 0x4000, 5,  // crossing west into list 2, record 3, point 4
  };
  ASSERT_EQ(w[20], sub.size());
  for (size_t i = 0; i < sub.size(); ++i) EXPECT_EQ(w[33 + i], sub[i]) << i;
}

TEST(NetParcelWriter, FieldsThatDoNotFitAreRefused) {
  KWW_NetParcel parcel;
  parcel.lists.resize(17);
  std::string bytes, error;
  EXPECT_FALSE(KWW_NetParcelBytes(parcel, &bytes, &error));
  parcel.lists.resize(1);
  parcel.lists[0].links.resize(1);
  parcel.lists[0].links[0].points.resize(512);
  EXPECT_FALSE(KWW_NetParcelBytes(parcel, &bytes, &error));
}

}  // namespace
