/*
 * Checks the base layer of the map data access: parcel directory decoding, byte swapping and file
 * reading. The directory tests build small blocks in memory and hand them to a stub locator
 * through its setters, while the file test writes to the fixture's device. Failures are checked by
 * status as well as by result.
 */
#include <cstring>

#include "kwi_fixture.h"
#include "mapdata/kwi_datafile.h"
#include "wincompat/host.h"

namespace {
struct Locator : KWI_ParcelLocatorBase {
  int Locate() override { return 0; }
};

// A directory block in host word order: type 0, entries of 6 bytes from byte 4, for a 2 x 2 cell.
std::vector<uint16_t> Block(std::initializer_list<uint32_t> values, std::initializer_list<uint16_t> sizes) {
  std::vector<uint16_t> w{0, 0xFFFF};
  // sizes must have at least as many items as values, because its iterator advances unchecked.
  auto s = sizes.begin();
  for (uint32_t v : values) {
    w.push_back(static_cast<uint16_t>(v >> 16));
    w.push_back(static_cast<uint16_t>(v));
    w.push_back(*s++);
  }
  return w;
}
}  // namespace

TEST(KwiBaseTest, ParcelLayouts) {
  // Equal values in neighbouring entries mean shared data. In the third case entries 1 and 2 both
  // hold 7, but entry 1 ends its row of two, so they are not east neighbours.
  struct Case {
    const char* what;
    std::vector<uint16_t> block;
    int32_t parcel;
    int32_t result;
    int32_t out[4];
  } cases[] = {
      {"divided 2 x 2", Block({20, 1, 2, 3}, {0, 4, 4, 4}), 0, 1, {1, 4, 2, 2}},
      {"shared with the east", Block({7, 7, 2, 3}, {4, 4, 4, 4}), 0, 1, {2, 1, 1, 1}},
      {"east edge not compared", Block({1, 7, 7, 3}, {4, 4, 4, 4}), 1, 1, {0, 1, 1, 1}},
      {"no data", Block({0xFFFFFFFFu, 1, 2, 3}, {4, 4, 4, 4}), 0, 0, {}},
      {"outside the block", Block({1, 2, 3, 4}, {4, 4, 4, 4}), 9, 0, {}},
  };
  for (Case& c : cases) {
    Locator l;
    l.SetData(c.block.data());
    l.SetSize(static_cast<uint32_t>(2 * c.block.size()));
    l.SetParcelNumber(c.parcel);
    l.SetGrid3Columns(2);
    l.SetGrid3Rows(2);
    l.SetSubColumns0(2);
    l.SetSubRows0(2);
    int32_t out[4] = {};
    EXPECT_EQ(l.GetParcelLayout(0, out), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(std::memcmp(out, c.out, sizeof out), 0) << c.what;
    } else {
      EXPECT_EQ(l.GetStatus(), KWI_ST_EMPTY_ENTRY) << c.what;
    }
  }
  std::vector<uint16_t> block = Block({0x20, 1, 0xFFFFFFFFu, 3}, {0, 4, 0, 4});
  // The 14 directory words are extended so that word 0x20, which entry 0 names, lies inside the
  // block.
  block.resize(0x40 + 1);
  block[0x20] = 0x0200;  // sub-division 2
  Locator l;
  l.SetData(block.data());
  l.SetSize(static_cast<uint32_t>(2 * block.size()));
  EXPECT_EQ(l.GetSubDivision(0, 0), 2);
  // Status 0 marks a parcel that is simply not divided; the same -1 for entry 2 comes with a
  // failure code.
  EXPECT_EQ(l.GetSubDivision(0, 1), -1);
  EXPECT_EQ(l.GetStatus(), 0u);
  EXPECT_EQ(l.GetSubDivision(0, 2), -1);
  EXPECT_EQ(l.GetStatus(), KWI_ST_EMPTY_ENTRY);
  EXPECT_EQ(l.GetSubDivision(1, 0), -1);  // no mode 1 table
  EXPECT_EQ(l.GetStatus(), KWI_ST_EMPTY_ENTRY);
  int32_t out[4];
  l.SetSubColumns0(-1);
  l.SetSubRows0(1);
  EXPECT_EQ(l.GetParcelLayout(0, out), 0);
  EXPECT_EQ(l.GetStatus(), KWI_ST_NO_MEMORY);
}

TEST(KwiBaseTest, SwapsAndCompletion) {
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  KWI_SwapWords(b, 0);
  EXPECT_EQ(b[0], 1);
  KWI_SwapWords(b, 2);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[3], 3);
  // Bytes 5 6 7 8 become 8 7 6 5.
  KWI_SwapDwords(b + 4, 1);
  EXPECT_EQ(b[4], 8);
  KWI_DataAccessBase base;
  EXPECT_EQ(base.GetSize(), 0u);
  EXPECT_EQ(base.GetStatus(), 0u);
  EXPECT_EQ(base.GetData(), nullptr);
  KWI_Completion c;
  EXPECT_TRUE(c.Wait(1000));
}

class DataFileTest : public KwiTest {};

TEST_F(DataFileTest, ShortReadsCloseAndMissingFiles) {
  device_.Write("Storage Card/kiwi/A.KWI", "0123456789");
  KWI_DataFile f;
  EXPECT_EQ(f.GetSize(), -1);
  ASSERT_TRUE(f.Open(u"\\Storage Card\\kiwi\\A.KWI"));
  EXPECT_EQ(f.GetSize(), 10);
  ASSERT_TRUE(f.Seek(0, 6));
  char buf[8];
  uint32_t got = 0;
  // A read across the end succeeds with fewer bytes, 4 of 8 here, so callers such as ReadTableFile
  // must compare the count.
  EXPECT_TRUE(f.Read(buf, 8, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_FALSE(f.Close());
  // Clearing the counters here makes the check below cover the second Open alone.
  Host_ResetFileStats();
  ASSERT_TRUE(f.Open(u"\\Storage Card\\kiwi\\A.KWI"));
  EXPECT_EQ(Host_GetFileStats().opens, 0u);  // the open handle is reused
  EXPECT_FALSE(f.Open(u"\\Storage Card\\kiwi\\B.KWI"));
  EXPECT_EQ(f.GetStatus(), AL_FILE_ERR_MAP_FILE_OPEN);
}
