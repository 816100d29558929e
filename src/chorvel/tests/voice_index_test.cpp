/*
 * Checks the choice of a voice file number from a code, a distance and a direction. One table
 * covers fixed files, distance bands and direction variants at their edges; a second test runs
 * code 0x200 over 64 directions.
 */
#include <gtest/gtest.h>

#include <map>

#include "chorvel/chorvel.h"

namespace {

struct IndexCase {
  const char* what;
  LONG code, distance, direction, index;
};

// An index of 0 means that the code itself names nothing; -1 means that a known code has no word
// for this distance or direction. The bands are 100 m wide without their upper end: 300 to 399
// give 4, 400 gives -1.
const IndexCase kIndexCases[] = {
    {"fixed file is its own number", 28, 5000, 63, 28},
    {"code 0 is nothing", 0, 350, 2, 0},
    {"code 34, the last file", 34, 0, 0, 34},
    {"code 35 is not a file: nothing", 35, 350, 2, 0},
    {"negative code: nothing", -1, 350, 2, 0},
    {"unknown code: nothing", 0x300, 350, 2, 0},
    {"299 m below the first band", 0x100, 299, 0, -1},
    {"300 m", 0x100, 300, 0, 4},
    {"399 m", 0x100, 399, 0, 4},
    {"400 m", 0x100, 400, 0, -1},
    {"699 m", 0x100, 699, 0, -1},
    {"700 m", 0x100, 700, 0, 5},
    {"799 m", 0x100, 799, 0, 5},
    {"800 m", 0x100, 800, 0, -1},
    {"999 m", 0x100, 999, 0, -1},
    {"1000 m", 0x100, 1000, 0, 6},
    {"1099 m", 0x100, 1099, 0, 6},
    {"1100 m", 0x100, 1100, 0, -1},
    {"1999 m", 0x100, 1999, 0, -1},
    {"2000 m", 0x100, 2000, 0, 7},
    {"2099 m", 0x100, 2099, 0, 7},
    {"2100 m", 0x100, 2100, 0, -1},
    {"negative distance", 0x100, -350, 0, -1},
    {"0x101 has the same bands", 0x101, 1050, 0, 6},
    {"0x101 outside", 0x101, 1500, 0, -1},
    {"0x201 direction 4", 0x201, 0, 4, 31},
    {"0x201 direction 20", 0x201, 0, 20, 32},
    {"0x201 direction 5", 0x201, 0, 5, -1},
    {"0x201 direction 2 has a plain word but no variant", 0x201, 0, 2, -1},
    {"0x202 direction 5", 0x202, 0, 5, 33},
    {"0x202 direction 21", 0x202, 0, 21, 34},
    {"0x202 direction 4", 0x202, 0, 4, -1},
    {"0x200 direction 64 is outside", 0x200, 0, 64, -1},
    {"0x200 direction -1 is outside", 0x200, 0, -1, -1},
};

TEST(VoiceIndex, CodesDistanceBandsAndVariants) {
  for (const IndexCase& c : kIndexCases) {
    EXPECT_EQ(CChorvel::GetVoiceIndex(c.code, c.distance, c.direction), c.index) << c.what;
  }
}

TEST(VoiceIndex, PlainDirectionWordForEveryDirectionCode) {
  // Right-hand turns at 0..5, their left-hand mirrors 16 above, the U-turn at 23; no other word.
  std::map<LONG, LONG> words = {{0, 14},  {1, 10},  {2, 8},   {3, 12},  {4, 31},  {5, 33}, {16, 14},
                                {17, 11}, {18, 9},  {19, 13}, {20, 32}, {21, 34}, {23, 15}};
  for (LONG d = 0; d < 64; ++d) {
    auto w = words.find(d);
    // A direction missing from the map must give -1, so an extra word fails as well as a lost one.
    // 350 m would give 4 under code 0x100, and the map holds no 4, so an answer taken from the
    // distance cannot pass.
    EXPECT_EQ(CChorvel::GetVoiceIndex(0x200, 350, d), w == words.end() ? -1 : w->second) << "direction " << d;
  }
}

}  // namespace
