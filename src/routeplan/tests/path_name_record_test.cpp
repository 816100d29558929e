/*
 * Checks the byte form of a name record by round trip and by refusal. Write lays down a 32-bit
 * value, a 32-bit byte length, the name in the device's code page and a closing zero, numbers low
 * byte first. Read takes the same form back, returning 1 on success and 0 on refusal.
 */
#include "routeplan/path_name_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PathNameRecord, WritesTheBufferFormAndReadsItBack) {
  PATH_NameRecord abc(u"ABC", 7);
  EXPECT_EQ(abc.Size(), 12u);
  std::vector<uint8_t> buf(12, 0xEE);
  ASSERT_EQ(abc.Write(buf.data(), 12), 1u);
  EXPECT_EQ(buf, (std::vector<uint8_t>{7, 0, 0, 0, 3, 0, 0, 0, 'A', 'B', 'C', 0}));
  // One byte short of the 12 needed; the 0xEE fill shows that a refused write leaves no partial
  // record behind.
  std::vector<uint8_t> small(11, 0xEE);
  EXPECT_EQ(abc.Write(small.data(), 11), 0u);
  EXPECT_EQ(small, std::vector<uint8_t>(11, 0xEE));
  EXPECT_EQ(abc.Write(nullptr, 100), 0u);

  PATH_NameRecord back;
  ASSERT_EQ(back.Read(buf.data(), 12), 1u);
  EXPECT_EQ(back.GetText(), u"ABC");
  EXPECT_EQ(back.GetValue(), 7u);

  PATH_NameRecord empty(u"", 5);
  // An empty name still takes its head and closing zero: 4 + 4 + 0 + 1 = 9.
  EXPECT_EQ(empty.Size(), 9u);
  std::vector<uint8_t> nine(9, 0xEE);
  ASSERT_EQ(empty.Write(nine.data(), 9), 1u);
  EXPECT_EQ(nine, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PathNameRecord, ADoubleByteNameCountsItsBytes) {
  // Two characters that take two bytes each in the device's code page.
  PATH_NameRecord tokyo(u"\u6771\u4eac", 1);
  EXPECT_EQ(tokyo.Size(), 13u);
  std::vector<uint8_t> buf(13, 0xEE);
  ASSERT_EQ(tokyo.Write(buf.data(), 13), 1u);
  EXPECT_EQ(buf[4], 4);  // the byte length, not the character count
  EXPECT_EQ(buf[12], 0);
  // Twelve bytes would hold the head and all four name bytes but not the closing zero.
  EXPECT_EQ(tokyo.Write(buf.data(), 12), 0u);
  PATH_NameRecord back;
  ASSERT_EQ(back.Read(buf.data(), 13), 1u);
  EXPECT_EQ(back.GetText(), u"\u6771\u4eac");
}

TEST(PathNameRecord, AStoredLengthThatDoesNotFitIsRefused) {
  std::vector<uint8_t> buf = {9, 0, 0, 0, 3, 0, 0, 0, 'A', 'B', 'C', 0};
  PATH_NameRecord r(u"kept", 1);
  struct Case {
    const char* what;
    uint32_t length;
    uint32_t size;
  } cases[] = {
      {"longer than the buffer", 4, 12}, {"huge", 0xFFFFFFF8u, 12}, {"buffer cut", 3, 11}, {"no head", 3, 7},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = buf;
    b[4] = static_cast<uint8_t>(c.length);
    b[5] = static_cast<uint8_t>(c.length >> 8);
    b[6] = static_cast<uint8_t>(c.length >> 16);
    b[7] = static_cast<uint8_t>(c.length >> 24);
    EXPECT_EQ(r.Read(b.data(), c.size), 0u) << c.what;
    // A refused read must leave the earlier text in place.
    EXPECT_EQ(r.GetText(), u"kept") << c.what;
  }
  std::vector<uint8_t> noZero = buf;
  // The length fits here, but the byte after the name is not zero.
  noZero[11] = 'D';
  EXPECT_EQ(r.Read(noZero.data(), 12), 0u);
  EXPECT_EQ(r.Read(nullptr, 12), 0u);
  EXPECT_EQ(r.Read(buf.data(), 12), 1u);
  EXPECT_EQ(r.GetValue(), 9u);
}

}  // namespace
