#include <gtest/gtest.h>

#include <string>

#include "search_fixture.h"
#include "searchdb/sch_poi.h"
#include "searchdb/sch_records.h"

namespace {

const char* kAddresses =
    "1\t-\t13\t東京都\tトウキョウト\t-\t139.69,35.68\n"
    "2\t13\t25\t目黒区\tメグロク\t-\t139.69,35.63\n"
    "3\t13,25\t11\t中根\tナカネ\t1520031\t139.69,35.62\n"
    "4\t13,25,11\t1\t-\t-\t-\t139.691,35.621\n"
    "5\t13,25,11,1\t2\t-\t-\t-\t139.6911,35.6211\n";

// A point of second-level square 533946.
constexpr LONG kLon = (139 * 8 + 6) * 8 * 14400 + 5 * 14400 + 77;
constexpr LONG kLat = (53 * 8 + 4) * 8 * 9600 + 2 * 9600 + 55;

sw::Bytes Le(std::initializer_list<uint8_t> b) { return sw::Bytes(b); }

class SearchPoi : public SearchTest {
 protected:
  void SetUp() override { folder_.PutAddresses(kAddresses); }
  // A ".psc" file of family 5 (file code 0x50000000 + number, "<number>.psc.mdf") with the records
  // at offsets; each file is written once, as the device's files are.
  void PutPsc(const std::vector<std::pair<uint32_t, sw::Bytes>>& records, int number = 7) {
    folder_.Put(std::to_string(number) + ".psc.mdf", sw::BuildPscFile(records));
  }
  LONG Read(DWORD offset, SCH_PoiRecord* r, int number = 7) {
    return SCH_ReadPoiRecord(kFolder, kFolder, 0x50000000u + number, offset, r);
  }
};

TEST_P(SearchPoi, EveryFieldTypeFillsItsField) {
  sw::TaggedRecord t;
  t.Number16(1, 0x6110);
  t.Number16(2, 77);
  t.Number32(3, 1000);
  t.Number32(4, 2000);
  uint8_t level = 5;
  for (uint32_t code : {13u, 25u, 11u, 1u, 2u}) t.Number32(level++, code);
  t.Text(10, u"追加1");
  for (uint8_t type = 11; type <= 19; ++type) t.Number32(type, 0xDEADBEEF);
  t.Text(20, u"本館");
  t.Text(21, u"ホンカン");
  t.Text(33, u"中根");
  t.Text(34, u"ナカネ");
  t.Text(35, u"２丁目");
  t.Digits(36, "03-1234-5678");
  t.Text(37, u"メモ");
  t.Raw(38, Le({1, 2, 3}));
  t.Raw(39, Le({}));
  t.Text(40, u"追加2");
  t.Text(41, u"追加3");
  t.Digits(42, "090");
  t.Text(53, u"公園");
  t.Text(54, u"コウエン");
  t.Raw(60, Le({9, 9, 9, 9, 9}));
  t.Point(11, 22, 3, u"入口");
  t.Point(33, 44, 5, u"");
  PutPsc({{100, t.Encode()}});

  SCH_PoiRecord r;
  ASSERT_EQ(Read(100, &r), SCH_OK);
  EXPECT_EQ(r.GetClassCode(), 0x6110);
  EXPECT_EQ(r.GetSecondCode(), 77);
  EXPECT_EQ(r.GetLongitude(), 1000);
  EXPECT_EQ(r.GetLatitude(), 2000);
  EXPECT_EQ(U8(r.GetExtraText1()), "追加1");
  EXPECT_EQ(U8(r.GetSubName()), "本館");
  EXPECT_EQ(U8(r.GetSubNameReading()), "ホンカン");
  // Types 53 and 54 append; the address is the composed levels followed by the record's own text.
  EXPECT_EQ(U8(r.GetName()), "中根公園");
  EXPECT_EQ(U8(r.GetReading()), "ナカネコウエン");
  EXPECT_EQ(U8(r.GetAddress()), "東京都目黒区中根１２２丁目");
  EXPECT_EQ(U8(r.GetTelephone()), "03-1234-5678");
  EXPECT_EQ(U8(r.GetTelephone2()), "090");
  EXPECT_EQ(U8(r.GetNote()), "メモ");
  EXPECT_EQ(U8(r.GetExtraText2()), "追加2");
  EXPECT_EQ(U8(r.GetExtraText3()), "追加3");
  ASSERT_NE(r.PeekPointList(), nullptr);
  ASSERT_EQ(r.PeekPointList()->GetCount(), 2u);
  const SCH_PoiPoint* p = r.PeekPointList()->At(0);
  EXPECT_EQ(p->GetLongitude(), 11);
  EXPECT_EQ(p->GetLatitude(), 22);
  EXPECT_EQ(p->GetKind(), 3);
  EXPECT_EQ(U8(p->GetName()), "入口");
  EXPECT_EQ(U8(r.PeekPointList()->At(1)->GetName()), "");  // length 10: an empty name
  EXPECT_EQ(r.GetTag(), -1);
}

TEST_P(SearchPoi, AddressFromCodesOrFromTextAlone) {
  sw::TaggedRecord textOnly, codesOnly;
  textOnly.Text(35, u"駅前");
  codesOnly.Number32(5, 13);
  codesOnly.Number32(6, 25);
  sw::TaggedRecord none;
  none.Text(33, u"名");
  PutPsc({{0, textOnly.Encode()}, {40, codesOnly.Encode()}, {80, none.Encode()}});
  SCH_PoiRecord a, b, c;
  ASSERT_EQ(Read(0, &a), SCH_OK);
  ASSERT_EQ(Read(40, &b), SCH_OK);
  ASSERT_EQ(Read(80, &c), SCH_OK);
  EXPECT_EQ(U8(a.GetAddress()), "駅前");
  EXPECT_EQ(U8(b.GetAddress()), "東京都目黒区");
  EXPECT_EQ(c.GetAddress(), nullptr);
  EXPECT_EQ(c.GetReading(), nullptr);
}

TEST_P(SearchPoi, MalformedLengthsAreSkippedOrEndTheRecord) {
  sw::TaggedRecord t;
  t.Raw(1, Le({1, 2, 3}));                 // a class code of three bytes: skipped
  t.Raw(3, Le({1, 2}));                    // a two-byte longitude: skipped
  t.Raw(63, Le({1, 2, 3, 4, 5, 6, 7, 8, 9}));  // a point shorter than its fixed part: skipped
  t.Raw(33, Le({0x41, 0x00, 0x42}), 4);    // four length bytes, an odd text: whole units kept
  sw::Bytes big;
  for (int i = 0; i < 1500; ++i) sw::PutLe16(&big, u'あ');
  t.Raw(34, big);                          // 3,000 bytes: the first 2,048 kept
  t.Raw(37, Le({0x43, 0x00}));
  PutPsc({{0, t.Encode()}});
  SCH_PoiRecord r;
  ASSERT_EQ(Read(0, &r), SCH_OK);
  EXPECT_EQ(r.GetClassCode(), -1);
  EXPECT_EQ(r.GetLongitude(), -1);
  EXPECT_EQ(r.PeekPointList(), nullptr);
  EXPECT_EQ(U8(r.GetName()), "A");
  EXPECT_EQ(std::u16string(r.GetReading()).size(), 1024u);
  EXPECT_EQ(U8(r.GetNote()), "C");

  // A field whose length leaves the file ends the record with the fields read so far.
  sw::Bytes cut = {3, 33, 2, 0x44, 0x00, 0xC0 | 34, 0xFF, 0xFF, 0xFF, 0x7F, 0x45, 0x00};
  PutPsc({{0, cut}}, 9);
  SCH_PoiRecord s;
  ASSERT_EQ(Read(0, &s, 9), SCH_OK);
  EXPECT_EQ(U8(s.GetName()), "D");
  EXPECT_EQ(s.GetReading(), nullptr);
  // A record offset beyond the file gives an empty record; a missing file fails.
  SCH_PoiRecord empty;
  EXPECT_EQ(Read(100000, &empty), SCH_OK);
  EXPECT_EQ(empty.GetName(), nullptr);
  EXPECT_EQ(Read(0, &empty, 8), SCH_FAIL);
}

TEST_P(SearchPoi, GridReferencesReadThePointEntryThenTheRecord) {
  sw::TaggedRecord withPos, plain;
  withPos.Text(33, u"駐車場");
  withPos.Number32(4, 12345);  // later fields overwrite the entry's values
  withPos.Text(20, u"北口");
  withPos.Text(21, u"キタグチ");
  withPos.Text(53, u"第二");
  plain.Text(33, u"店");
  std::vector<sw::GridFacility> f(2);
  f[0] = {kLon, kLat, 0x3000, withPos.Encode()};
  f[1] = {kLon + 3, kLat + 3, 0x8123, plain.Encode()};
  std::vector<sw::GridPlacement> placed = folder_.PutGrid(f);
  ASSERT_EQ(placed[0].secondCode, 533946u);

  SCH_PoiRecord a, b;
  ASSERT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, placed[0].secondCode, placed[0].entryOffset, &a), SCH_OK);
  EXPECT_EQ(a.GetClassCode(), 0x3000);
  EXPECT_EQ(a.GetLongitude(), kLon);
  EXPECT_EQ(a.GetLatitude(), 12345);
  EXPECT_EQ(U8(a.GetName()), "駐車場第二");
  ASSERT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, placed[1].secondCode, placed[1].entryOffset, &b), SCH_OK);
  EXPECT_EQ(static_cast<uint16_t>(b.GetClassCode()), 0x8123);  // high byte first
  EXPECT_EQ(b.GetLongitude(), kLon + 3);

  // The nearby search's reader shows the sub-name behind the name.
  SCH_PoiRecord at;
  ASSERT_EQ(SCH_ReadPoiRecordAt(kFolder, kFolder, kLon, kLat, placed[0].recordOffset, &at), SCH_OK);
  EXPECT_EQ(U8(at.GetName()), "駐車場第二（北口）");
  EXPECT_EQ(U8(at.GetReading()), "（キタグチ）");
  EXPECT_EQ(SCH_ReadPoiRecordAt(kFolder, kFolder, kLon + 921600, kLat, 0, &at), SCH_FAIL);

  // A square without a block, or an entry beyond the file, names no facility.
  SCH_PoiRecord none;
  EXPECT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, 533900, 0, &none), SCH_FAIL);
  EXPECT_EQ(SCH_ReadPoiRecord(kFolder, kFolder, 533946, 0x7FFFFFF0, &none), SCH_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchPoi, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

TEST(SearchPoiDigits, PackedDigitsUnpackTwoPerByte) {
  const uint8_t tel[] = {0x03, 0x12, 0x34, 0xAF};
  WCHAR out[16];
  EXPECT_EQ(SCH_UnpackBcdDigits(tel, 4, out), 8);
  EXPECT_EQ(std::u16string(out), u"031234-");
  EXPECT_EQ(SCH_UnpackBcdDigits(tel, 0, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(sw::PackDigits("031234-"), (sw::Bytes{0x03, 0x12, 0x34, 0xAF}));
}

TEST(SearchPoiDigits, NationalTelephoneNumbers) {
  struct Row {
    const char* source;
    const char* national;
  } rows[] = {
      {"+33 4 92 10 84 78", "04-92-10-84-78"},
      {"+33 493357476", "0493357476"},
      {"3631", "3631"},
      {"+377 98 06 20 00", "37798062000"},
      {"03-1234-5678", "03-1234-5678"},
  };
  for (const Row& r : rows) EXPECT_EQ(sw::NationalTelephone(r.source), r.national) << r.source;
}

}  // namespace
