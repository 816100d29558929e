/*
 * Checks the byte layout and value rules of the route search request and of the route point
 * record. The request is filled through its setters and compared byte for byte with an image built
 * independently from fixed offsets, so a setter and getter that agree on a wrong place still fail.
 * Mask tests, the BCD departure time and the weekday calculation are checked with worked values.
 * For the point record, the initial values are pinned first, and assignment is then checked field
 * by field into a newly built record.
 */
#include "routeplan/path_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The request as bytes, written field by field from the request's byte table.
struct RequestBytes {
  // Bytes that no test line writes stay zero, so comparing the whole image also requires zeros in
  // gaps and unset fields of the request.
  std::vector<uint8_t> b = std::vector<uint8_t>(1392, 0);
  // Low byte first, independent of the host: 0x0102 is stored as 02 01. There is no bounds check,
  // so at + 1 must stay below 1392.
  void U16(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void U32(size_t at, uint32_t v) {
    U16(at, static_cast<uint16_t>(v));
    U16(at + 2, static_cast<uint16_t>(v >> 16));
  }
};

TEST(PathRequest, AccessorsWriteTheFieldsWhereTheByteTableHasThem) {
  PATH_SearchRequest req;
  req.Clear();
  req.SetRequestWord(0x20000001u);
  req.SetRoutesWanted(3);
  req.SetPointCount(2);
  // Each index gets its own value, so a swapped or shifted element shows up in the comparison.
  for (uint32_t i = 0; i < 8; ++i) req.SetCondition(i, static_cast<uint16_t>(0x100 + i));
  req.points[0].SetCoordinate({0x01020304, -2});
  req.points[0].SetPositionCount(1);
  req.points[0].positions[0].SetFlags(PATH_POINT_KIND_START);
  req.points[0].positions[0].SetCoordinate({0x01020304, -2});
  req.points[0].positions[0].SetEntryId(PATH_ENTRY_ID_NONE);
  // The highest point and position indexes together pin both strides: 184 bytes per point and 20
  // per position.
  req.points[6].positions[7].SetEntryId(0xA1B2C3D4u);
  const uint8_t time[8] = {0x20, 0x08, 0x01, 0x17, 0x04, 0x10, 0x05, 0x08};
  req.SetDepartureTime(time);
  const uint16_t speeds[6] = {100, 60, 30, 100, 60, 30};
  for (uint32_t i = 0; i < 6; ++i) req.SetSpeed(i, speeds[i]);
  req.SetEngineParameter(0x11223344u);
  req.SetTollLimit(0x55667788u);

  RequestBytes want;
  want.U32(0, 0x20000001u);
  want.U16(4, 3);
  want.U16(6, 2);
  for (uint32_t i = 0; i < 8; ++i) want.U16(8 + 2 * i, static_cast<uint16_t>(0x100 + i));
  // Point 0 at 24: coordinate at +8, position count at +20, position 0 at +24.
  want.U32(24 + 8, 0x01020304u);
  // The latitude -2 in 32-bit two's complement. Longitude comes first in the pair and in the
  // bytes.
  want.U32(24 + 12, 0xFFFFFFFEu);
  want.U16(24 + 20, 1);
  want.U16(24 + 24, 1);
  want.U32(24 + 24 + 8, 0x01020304u);
  want.U32(24 + 24 + 12, 0xFFFFFFFEu);
  want.U32(24 + 24 + 16, 0xFFFFFFFFu);
  // The last position of the last point ends where the departure time begins.
  want.U32(24 + 6 * 184 + 24 + 7 * 20 + 16, 0xA1B2C3D4u);
  // The entry id above starts at 24 + 1104 + 24 + 140 + 16 = 1308 and takes four bytes, hence
  // 1312.
  std::memcpy(&want.b[1312], time, 8);
  for (uint32_t i = 0; i < 6; ++i) want.U16(1320 + 2 * i, speeds[i]);
  want.U32(1332, 0x11223344u);
  want.U32(1336, 0x55667788u);

  // The copy is sizeof req long and vector equality compares lengths too, so a request that is not
  // exactly 1392 bytes fails here.
  std::vector<uint8_t> got(reinterpret_cast<const uint8_t*>(&req),
                           reinterpret_cast<const uint8_t*>(&req) + sizeof req);
  EXPECT_EQ(got, want.b);
  EXPECT_EQ(req.GetRequestWord(), 0x20000001u);
  EXPECT_EQ(req.GetRoutesWanted(), 3);
  EXPECT_EQ(req.GetSpeed(5), 30);
  EXPECT_EQ(req.GetTollLimit(), 0x55667788u);
  EXPECT_EQ(req.points[0].positions[0].GetKind(), PATH_POINT_KIND_START);
  EXPECT_EQ(req.points[0].GetCoordinate().latitude, -2);
  // Indexes beyond the tables touch nothing.
  req.SetCondition(8, 0xFFFF);
  // Without a range check, condition 8 would land on byte 24, the start of point 0, and speed 6 on
  // byte 1332, the engine parameter. The memcmp below would catch either.
  req.SetSpeed(6, 0xFFFF);
  EXPECT_EQ(req.GetCondition(8), 0);
  EXPECT_EQ(std::memcmp(&req, want.b.data(), 1392), 0);
}

TEST(PathRequest, MasksNeedAllTheirBits) {
  // The detour rows drop bits 16, 31 and 17 in turn, and each loss must give false. 0x80030001
  // shows that extra bits do no harm.
  struct Case {
    uint32_t word;
    uint32_t mask;
    bool has;
  } cases[] = {
      {0x80030000u, PATH_REQ_DETOUR_MASK, true},
      {0x80030001u, PATH_REQ_DETOUR_MASK, true},
      {0x80020000u, PATH_REQ_DETOUR_MASK, false},  // one of the three bits missing
      {0x00030000u, PATH_REQ_DETOUR_MASK, false},
      {0x80010000u, PATH_REQ_DETOUR_MASK, false},
      {0x08000000u, PATH_REQ_AUTO_REROUTE_MASK, false},
      {0x08010000u, PATH_REQ_AUTO_REROUTE_MASK, true},
      {0x20000001u, PATH_REQ_TOLL_CONSIDER_MASK, true},
      {0x00000001u, PATH_START_SPECIFY_MASK, true},
      {0x00000200u, PATH_TIME_FREE_MASK, true},
  };
  for (const Case& c : cases) {
    PATH_SearchRequest req;
    req.Clear();
    req.SetRequestWord(c.word);
    EXPECT_EQ(req.Has(c.mask), c.has) << std::hex << c.word << " / " << c.mask;
  }
}

TEST(PathRequest, DepartureTimeInBcd) {
  // Each byte holds two decimal digits, so 0x17 is day 17 and not 23. The year takes two bytes,
  // and the weekday sits between day and hour.
  const uint8_t example[8] = {0x20, 0x08, 0x01, 0x17, 0x04, 0x10, 0x05, 0x08};
  DT_Fields f{};
  PATH_DepartureTime_Decode(example, &f);
  EXPECT_EQ(f.year, 2008u);
  EXPECT_EQ(f.month, 1u);
  EXPECT_EQ(f.day, 17u);
  EXPECT_EQ(f.weekday, 4u);
  EXPECT_EQ(f.hour, 10u);
  EXPECT_EQ(f.minute, 5u);
  EXPECT_EQ(f.second, 8u);
  uint8_t back[8] = {};
  ASSERT_TRUE(PATH_DepartureTime_Encode(f, back));
  EXPECT_EQ(std::memcmp(back, example, 8), 0);

  // A field that has no two-digit form is refused, writing nothing.
  DT_Fields bad = f;
  // 99 is the largest value two BCD digits can hold.
  bad.minute = 100;
  uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(PATH_DepartureTime_Encode(bad, untouched));
  EXPECT_EQ(untouched[0], 1);

  PATH_SearchRequest req;
  req.Clear();
  EXPECT_FALSE(req.HasDepartureTime());
  req.SetDepartureTime(example);
  EXPECT_TRUE(req.HasDepartureTime());

  // Weekdays count from 0 for Sunday to 6 for Saturday. The dates include a leap day and a March
  // date in a leap year, where a wrong February length would shift the result.
  EXPECT_EQ(PATH_WeekdayOf(2008, 1, 17), 4u);
  EXPECT_EQ(PATH_WeekdayOf(2008, 2, 29), 5u);
  EXPECT_EQ(PATH_WeekdayOf(2000, 1, 1), 6u);
  EXPECT_EQ(PATH_WeekdayOf(2026, 12, 19), 6u);
  EXPECT_EQ(PATH_WeekdayOf(2024, 3, 3), 0u);
}

TEST(PathPointRecord, NewRecordHoldsTheInitialValues) {
  PATH_PointRecord r;
  EXPECT_EQ(r.travelledDistance, 0u);
  EXPECT_EQ(r.kindWord, 0x4000);
  EXPECT_EQ(r.valueA, 0);
  EXPECT_EQ(r.changeId, 0u);
  EXPECT_EQ(r.position.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(r.position.GetLatitude(), GEO_INVALID);
  EXPECT_EQ(r.valueB, 0u);
  EXPECT_EQ(r.stateC, 0);
  EXPECT_EQ(r.linkLast, 1);
  const uint8_t six[6] = {0, 0, 0, 1, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(r.sixBytes, six, 6), 0);
  for (uint16_t w : r.roadWords) EXPECT_EQ(w, 0xFFFF);
  EXPECT_EQ(r.valueD, 0);
  EXPECT_EQ(r.valueE, 0xFFFF);
  EXPECT_EQ(r.valueF, 0xFFFF);
  EXPECT_EQ(r.valueG, 0xFFFF);
  const uint8_t noLink[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  for (const PATH_PointLinkRef& ref : r.linkRefs) {
    EXPECT_EQ(ref.word, 0);
    EXPECT_EQ(std::memcmp(ref.linkId, noLink, 6), 0);
    EXPECT_EQ(ref.a, 0u);
    EXPECT_EQ(ref.b, 0u);
  }
  EXPECT_EQ(r.candidates.count, 0u);
  // Every entry is checked although the count is 0, because unused entries must hold initial
  // values as well.
  for (const auto& e : r.candidates.entries) {
    EXPECT_EQ(e.idA, 0);
    EXPECT_EQ(e.position.GetLatitude(), GEO_INVALID);
  }
}

TEST(PathPointRecord, AssignCopiesEveryFieldAndAllCandidatesWhateverTheCount) {
  PATH_PointRecord src;
  src.travelledDistance = 17;
  src.kindWord = 0x1234;
  src.valueA = 5;
  src.changeId = 99;
  src.position.Assign(GeoPoint(GEO_Pair{1000, 2000}));
  src.valueB = 1;
  src.stateC = 1;
  src.linkTail[0] = 7;
  src.sixBytes[5] = 3;
  src.roadWords[2] = 4;
  src.valueD = 250;
  src.valueE = 8;
  src.valueF = 2;
  // Zero is a real change here, since a new record holds 0xFFFF in this field; a skipped copy
  // would show.
  src.valueG = 0;
  src.linkRefs[0].linkId[3] = 0x42;
  src.linkRefs[1].b = 0xDEAD;
  src.threeBytes[2] = 9;
  // The count stays 0 while eight entries are filled. An Assign that copied only count entries
  // would leave idA at 0 in dst, where the loop at the end expects 1 to 8.
  src.candidates.count = 0;
  for (int i = 0; i < 8; ++i) {
    src.candidates.entries[i].idA = static_cast<uint16_t>(i + 1);
    src.candidates.entries[i].idB = static_cast<uint16_t>(i + 100);
    src.candidates.entries[i].position.Assign(GeoPoint(GEO_Pair{i * 10, i * 20}));
  }
  PATH_PointRecord dst;
  dst.Assign(src);
  EXPECT_EQ(dst.travelledDistance, 17u);
  EXPECT_EQ(dst.kindWord, 0x1234);
  EXPECT_EQ(dst.valueA, 5);
  EXPECT_EQ(dst.changeId, 99u);
  EXPECT_EQ(dst.position.GetLatitude(), 2000);
  EXPECT_EQ(dst.valueB, 1u);
  EXPECT_EQ(dst.stateC, 1);
  EXPECT_EQ(dst.linkTail[0], 7);
  EXPECT_EQ(dst.sixBytes[5], 3);
  EXPECT_EQ(dst.roadWords[2], 4);
  EXPECT_EQ(dst.valueD, 250);
  EXPECT_EQ(dst.valueE, 8);
  EXPECT_EQ(dst.valueF, 2);
  EXPECT_EQ(dst.valueG, 0);
  EXPECT_EQ(dst.linkRefs[0].linkId[3], 0x42);
  EXPECT_EQ(dst.linkRefs[1].b, 0xDEADu);
  EXPECT_EQ(dst.threeBytes[2], 9);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(dst.candidates.entries[i].idA, i + 1);
    EXPECT_EQ(dst.candidates.entries[i].idB, i + 100);
    EXPECT_EQ(dst.candidates.entries[i].position.GetLatitude(), i * 20);
  }
}

}  // namespace
