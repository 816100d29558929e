#include <gtest/gtest.h>

#include <string>

#include "search_fixture.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_records.h"

namespace {

// Two prefectures: Tokyo down to blocks, with a town area whose name ends in a digit, a
// "（番地へ）" element and a leaf municipality; Kanagawa with one municipality.
const char* kAddresses =
    "1\t-\t13\t東京都\tトウキョウト\t-\t139.69,35.68\n"
    "1\t-\t14\t神奈川県\tカナガワケン\t-\t139.64,35.44\n"
    "2\t13\t25\t目黒区\tメグロク\t-\t139.69,35.63\n"
    "2\t13\t30\t島嶼部\tトウショブ\t-\t139.4,34.7\n"
    "2\t13\t40\t（番地へ）\tバンチヘ\t-\t139.7,35.7\n"
    "3\t13,25\t11\t中根\tナカネ\t1520031\t139.69,35.62\n"
    "3\t13,25\t12\t大岡山１\tオオオカヤマイチ\t1520033\t139.68,35.61\n"
    "4\t13,25,11\t1\t-\t-\t-\t139.691,35.621\n"
    "4\t13,25,11\t2\t-\t-\t-\t139.692,35.621\n"
    "4\t13,25,12\t2\t-\t-\t-\t139.681,35.611\n"
    "5\t13,25,11,1\t2\t-\t-\t-\t139.6911,35.6211\n"
    "5\t13,25,11,1\t10\t-\t-\t-\t139.6912,35.6212\n"
    "2\t14\t1\t横浜市中区\tヨコハマシナカク\t-\t139.64,35.44\n";

class SearchAddress : public SearchTest {
 protected:
  void SetUp() override { folder_.PutAddresses(kAddresses); }

  // The children of parent as "name|reading|full name|full reading|postal|code path|region" rows.
  std::vector<std::string> List(const SCH_AddressRecord* parent, LONG* result = nullptr) {
    SCH_AddressList list;
    LONG r = SCH_ListAddressChildren(kFolder, parent, &list);
    if (result) *result = r;
    std::vector<std::string> rows;
    for (DWORD i = 0; i < list.GetCount(); ++i) {
      const SCH_AddressRecord* a = list.At(i);
      rows.push_back(U8(a->GetName()) + "|" + U8(a->GetReading()) + "|" + U8(a->GetFullName()) + "|" +
                     U8(a->GetFullReading()) + "|" + U8(a->GetZipCode()) + "|" + U8(a->GetCodePath()) + "|" +
                     std::to_string(a->GetRegion()));
    }
    return rows;
  }

  // The child with the code, kept in keep.
  const SCH_AddressRecord* Child(const SCH_AddressRecord* parent, DWORD code, SCH_AddressList* keep) {
    EXPECT_EQ(SCH_ListAddressChildren(kFolder, parent, keep), SCH_OK);
    for (DWORD i = 0; i < keep->GetCount(); ++i)
      if (keep->At(i)->GetCode() == code) return keep->At(i);
    ADD_FAILURE() << "no child " << code;
    return nullptr;
  }
};

TEST_P(SearchAddress, ListsEveryLevelWithJoinedNames) {
  EXPECT_EQ(List(nullptr), (std::vector<std::string>{"東京都|トウキョウト|東京都|トウキョウト|||13",
                                                     "神奈川県|カナガワケン|神奈川県|カナガワケン|||14"}));
  SCH_AddressList prefs, munis, towns, otherTowns, districts;
  const SCH_AddressRecord* tokyo = Child(nullptr, 13, &prefs);
  ASSERT_NE(tokyo, nullptr);
  EXPECT_EQ(tokyo->GetLevel(), 1);
  EXPECT_EQ(List(tokyo), (std::vector<std::string>{"目黒区|メグロク|東京都目黒区|トウキョウトメグロク||13|13",
                                                   "島嶼部|トウショブ|東京都島嶼部|トウキョウトトウショブ||13|13",
                                                   "（番地へ）|バンチヘ|東京都|トウキョウト||13|13"}));
  const SCH_AddressRecord* meguro = Child(tokyo, 25, &munis);
  ASSERT_NE(meguro, nullptr);
  EXPECT_EQ(List(meguro),
            (std::vector<std::string>{"中根|ナカネ|東京都目黒区中根|トウキョウトメグロクナカネ|1520031|13,25|13",
                                      "大岡山１|オオオカヤマイチ|東京都目黒区大岡山１|トウキョウトメグロクオオオカヤマイチ|1520033|13,25|13"}));
  // A district under a kanji ending joins directly, under a digit ending with "ー"; it takes the
  // town area's postal code.
  const SCH_AddressRecord* nakane = Child(meguro, 11, &towns);
  ASSERT_NE(nakane, nullptr);
  EXPECT_EQ(List(nakane), (std::vector<std::string>{"１|１|東京都目黒区中根１|トウキョウトメグロクナカネ１|1520031|13,25,11|13",
                                                    "２|２|東京都目黒区中根２|トウキョウトメグロクナカネ２|1520031|13,25,11|13"}));
  EXPECT_EQ(List(Child(meguro, 12, &otherTowns)),
            (std::vector<std::string>{"２|２|東京都目黒区大岡山１ー２|トウキョウトメグロクオオオカヤマイチー２|1520033|13,25,12|13"}));
  const SCH_AddressRecord* district = Child(nakane, 1, &districts);
  ASSERT_NE(district, nullptr);
  EXPECT_EQ(List(district),
            (std::vector<std::string>{"２|２|東京都目黒区中根１ー２|トウキョウトメグロクナカネ１ー２||13,25,11,1|13",
                                      "１０|１０|東京都目黒区中根１ー１０|トウキョウトメグロクナカネ１ー１０||13,25,11,1|13"}));
}

TEST_P(SearchAddress, ALeafListsNothingAndFails) {
  SCH_AddressList prefs, munis;
  const SCH_AddressRecord* tokyo = Child(nullptr, 13, &prefs);
  const SCH_AddressRecord* islands = Child(tokyo, 30, &munis);
  ASSERT_NE(islands, nullptr);
  EXPECT_EQ(islands->GetChildOffset(), -1);
  LONG r = 0;
  EXPECT_TRUE(List(islands, &r).empty());
  EXPECT_EQ(r, SCH_FAIL);
}

TEST_P(SearchAddress, WalkAndComposeAgreeWithTheListing) {
  struct Row {
    std::vector<DWORD> codes;
    int found;
    const char16_t* text;
  } rows[] = {
      {{13, 25, 11, 1, 2}, 5, u"東京都目黒区中根１２"},
      {{13, 25, 11}, 3, u"東京都目黒区中根"},
      {{13, 99, 11}, 1, u"東京都"},  // a second code not in the prefecture's block
      {{14, 1}, 2, u"神奈川県横浜市中区"},
      {{12}, 0, u""},
  };
  for (const Row& r : rows) {
    SCH_AddressIndex index(kFolder);
    std::vector<SCH_AddressIndexEntry> walked;
    EXPECT_EQ(index.WalkPath(r.codes.data(), static_cast<int>(r.codes.size()), &walked), r.found);
    EXPECT_EQ(walked.size(), size_t(r.found));
    WCHAR text[1024];
    EXPECT_EQ(SCH_ComposeAddressText(kFolder, r.codes.data(), static_cast<int>(r.codes.size()), text, std::size(text)),
              SCH_OK);
    EXPECT_EQ(std::u16string(text), r.text);
  }
  WCHAR text[8] = u"x";
  EXPECT_EQ(SCH_ComposeAddressText(kFolder, nullptr, 0, text, std::size(text)), SCH_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchAddress, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

TEST(SearchAddressFiles, NamesAndNumbers) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SCH_MakeAddressFileName(u"\\A", 34, SCH_ADDRESS_RECORDS, path), 1);
  EXPECT_EQ(std::u16string(path), u"\\A\\HIroshima.dat.mdf");
  EXPECT_EQ(SCH_MakeAddressFileName(u"\\A", 0, SCH_ADDRESS_INDEX, path), 1);
  EXPECT_EQ(std::u16string(path), u"\\A\\Zenkoku.lid.mdf");
  EXPECT_EQ(SCH_MakeAddressFileName(u"\\A", 49, SCH_ADDRESS_INDEX, path), 0);
  WCHAR digits[16];
  for (auto [n, text] : {std::pair<DWORD, const char16_t*>{0, u"０"}, {7, u"７"}, {1209, u"１２０９"},
                         {4294967295u, u"４２９４９６７２９５"}}) {
    SCH_FormatFullWidthNumber(n, digits);
    EXPECT_EQ(std::u16string(digits), text);
  }
}

// Damaged files: hand-made bytes, since the writer cannot make them.
class SearchAddressDamage : public SearchTest {
 protected:
  static void Le32(sw::Bytes* b, uint32_t v) { sw::PutLe32(b, v); }
  LONG ListTop(SCH_AddressList* list) { return SCH_ListAddressChildren(kFolder, nullptr, list); }
};

TEST_P(SearchAddressDamage, OutOfRangeValuesMakePartsAbsent) {
  // Top block: region 49 (no name), a count that leaves the file in a child block, region 13 whose
  // record body is too short, and region 14 with a sound record but no postal code behind it.
  sw::Bytes top;
  Le32(&top, 3);
  for (uint32_t region : {49u, 13u, 14u}) {
    Le32(&top, region);
    Le32(&top, 0);
    Le32(&top, 0);
  }
  folder_.Put("Zenkoku.lid.mdf", top);
  sw::Bytes shortBody;
  Le32(&shortBody, 3);  // three bytes cannot hold a code
  shortBody.insert(shortBody.end(), {1, 2, 3});
  folder_.Put("Tokyo.dat.mdf", shortBody);
  sw::Bytes lid;
  Le32(&lid, 0x20000000);  // 12 x n leaves the file
  folder_.Put("Tokyo.lid.mdf", lid);
  sw::Bytes kanagawa;
  sw::Bytes body;
  Le32(&body, 14);
  body.push_back(2);
  sw::PutUtf16Le(&body, u"神");
  body.push_back(3);  // an odd text length keeps whole units
  body.insert(body.end(), {0xAB, 0x30, 0x00});
  Le32(&body, 7);
  Le32(&body, 8);
  Le32(&kanagawa, static_cast<uint32_t>(body.size()));
  kanagawa.insert(kanagawa.end(), body.begin(), body.end());
  folder_.Put("Kanagawa.dat.mdf", kanagawa);
  sw::Bytes emptyBlock;
  Le32(&emptyBlock, 0);
  folder_.Put("Kanagawa.lid.mdf", emptyBlock);

  SCH_AddressList list;
  EXPECT_EQ(ListTop(&list), SCH_OK);
  ASSERT_EQ(list.GetCount(), 1u);  // only Kanagawa reads
  const SCH_AddressRecord* k = list.At(0);
  EXPECT_EQ(std::u16string(k->GetName()), u"神");
  EXPECT_EQ(std::u16string(k->GetReading()), u"カ");
  EXPECT_EQ(k->GetLongitude(), 7);
  // Its empty child block lists nothing and answers 0.
  SCH_AddressList children;
  EXPECT_EQ(SCH_ListAddressChildren(kFolder, k, &children), SCH_OK);
  EXPECT_EQ(children.GetCount(), 0u);
  // A walk into an empty block finds nothing; one into region 49 stops there.
  SCH_AddressIndex index(kFolder);
  std::vector<SCH_AddressIndexEntry> walked;
  DWORD path[] = {14, 1};
  EXPECT_EQ(index.WalkPath(path, 2, &walked), 1);
  DWORD far[] = {49, 1};
  walked.clear();
  EXPECT_EQ(index.WalkPath(far, 2, &walked), 1);
  // The block whose entries leave the file fails like a missing block.
  std::vector<SCH_AddressIndexEntry> block;
  EXPECT_EQ(index.ReadBlock(13, 0, &block), SCH_FAIL);
  EXPECT_EQ(index.ReadBlock(13, SCH_ABSENT, &block), SCH_FAIL);
  EXPECT_EQ(index.ReadBlock(49, 0, &block), SCH_FAIL);
  // A town area record without its postal code behind it reads with an empty one.
  SCH_File f;
  ASSERT_TRUE(f.Open(u"\\SEARCH\\Kanagawa.dat.mdf"));
  SCH_AddressRecord r;
  EXPECT_EQ(SCH_ReadAddressRecord(&f, 1, 0, &r), SCH_OK);
  EXPECT_EQ(SCH_ReadAddressRecord(&f, 3, 0, &r), SCH_FAIL);  // too short for a level-3 body
  EXPECT_EQ(SCH_ReadAddressRecord(&f, 6, 0, &r), SCH_FAIL);
  EXPECT_EQ(SCH_ReadAddressRecord(nullptr, 1, 0, &r), SCH_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchAddressDamage, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

}  // namespace
