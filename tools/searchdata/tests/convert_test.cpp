#include <gtest/gtest.h>

#include <iconv.h>

#include <fstream>
#include <string>

#include "searchdata/address_convert.h"
#include "searchdata/search_writer.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winnls.h"

namespace sw = search_writer;

namespace {

// The UTF-8 text in a legacy encoding, as the dictionaries come.
std::string Encode(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::string Prefectures() {
  std::string t;
  for (int code = 1; code <= 47; ++code) {
    std::string name = code == 13 ? "東京都" : code == 1 ? "北海道" : code == 19 ? "山梨県" : code == 23 ? "愛知県"
                                                                                                 : "県" + std::to_string(code);
    std::string reading = code == 13 ? "トウキョウト" : code == 1 ? "ホッカイドウ" : "ケン";
    t += std::to_string(code) + "\t" + name + "\t" + reading + "\t139." + std::to_string(code) + ",35.5\n";
  }
  return t;
}

// A 2 x 1 degree-thousandths map with nodes near the north-west corner.
const char* kMap =
    "node a 139.6901 35.6219\n"
    "node b 139.6990 35.6201\n"
    "road minor : a b\n";

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("zip", "EUC-JISX0213",
          ";; okuri-nasi entries.\n"
          "0600000 /北海道札幌市中央区/\n"
          "0600001 /北海道札幌市中央区北一条西/\n"
          "0610000 /北海道石狩郡当別町/\n"
          "0610001 /北海道石狩郡当別町謎谷/\n"
          "1520000 /東京都目黒区/\n"
          "1520031 /東京都目黒区中根/\n"
          "1520033 /東京都目黒区大岡山/東京都目黒区大岡山二/\n"
          "1530063 /東京都目黒区目黒/\n");
    Write("geo", "EUC-JISX0213",
          "さっぽろし /札幌市/\n"
          "さっぽろしちゅうおうく /札幌市中央区/\n"
          "きたいちじょうにし /北一条西/\n"
          "とうべつちょう /当別町/\n"
          "いしかりぐん /石狩郡/\n"
          "とうきょうとめぐろく /東京都目黒区/\n"
          "なかね /中根/\n"
          "おおおかやま /大岡山/\n"
          "めぐろ /目黒/\n"
          "まぐろ /目黒/\n");
    Write("place", "EUC-JP", "目黒,1,1,1,名詞,固有名詞,地域,一般,*,*,目黒,メグロ,メグロ\n");
    // naist-jdic: a place name, the nouns that read the pieces of 謎谷 and an adjective that must
    // not read them.
    Write("naist", "EUC-JP",
          "菰野,1365,1365,6553,名詞,固有名詞,地域,一般,*,*,菰野,コモノ,コモノ\n"
          "謎,1358,1358,7000,名詞,一般,*,*,*,*,謎,ナゾ,ナゾ\n"
          "谷,1358,1358,7000,名詞,一般,*,*,*,*,谷,タニ,タニ\n"
          "谷,20,20,100,形容詞,自立,*,*,*,*,谷,ヤ,ヤ\n");
    Write("prefs", "UTF-8", Prefectures());
    std::string error;
    ASSERT_TRUE(MapText_Parse(kMap, &map_, &error)) << error;
  }
  void Write(const std::string& name, const char* encoding, const std::string& utf8) {
    std::ofstream(dir_.HostPath(name), std::ios::binary)
        << (std::string(encoding) == "UTF-8" ? utf8 : Encode(utf8, encoding));
  }
  sw::ConvertSources Sources() {
    return {dir_.HostPath("zip"),   dir_.HostPath("geo"), dir_.HostPath("place"), dir_.HostPath("naist"),
            dir_.HostPath("prefs"), "",                    u"東京都目黒区"};
  }
  const sw::AddressElement* Find(const sw::AddressText& t, int level, const char16_t* name) {
    for (const sw::AddressElement& e : t.elements)
      if (e.level == level && e.name == name) return &e;
    return nullptr;
  }
  TempDeviceRoot dir_;
  MapText map_;
};

TEST_F(ConvertTest, SplitsReadsAndNumbersTheAddresses) {
  sw::AddressText t;
  sw::ConvertCounts counts;
  std::string error;
  ASSERT_TRUE(sw::ConvertAddresses(Sources(), map_, &t, &counts, &error)) << error;
  EXPECT_EQ(counts.read, 9u);
  EXPECT_EQ(counts.leftOut, 0u);
  // The designated city comes first, above its ward; the ward is also a municipality of its own.
  const sw::AddressElement* city = Find(t, 2, u"札幌市");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->code, 1u);
  EXPECT_EQ(city->reading, u"サッポロシ");
  const sw::AddressElement* ward = Find(t, 3, u"中央区");
  ASSERT_NE(ward, nullptr);
  EXPECT_EQ(ward->path, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(ward->reading, u"チュウオウク");
  EXPECT_EQ(ward->postalCode, 600000u);
  const sw::AddressElement* sapporo = Find(t, 2, u"札幌市中央区");
  ASSERT_NE(sapporo, nullptr);
  EXPECT_EQ(sapporo->path, std::vector<uint32_t>{1});
  EXPECT_EQ(sapporo->code, 2u);
  EXPECT_EQ(sapporo->reading, u"サッポロシチュウオウク");
  const sw::AddressElement* tobetsu = Find(t, 2, u"石狩郡当別町");
  ASSERT_NE(tobetsu, nullptr);
  EXPECT_EQ(tobetsu->code, 3u);
  EXPECT_EQ(tobetsu->reading, u"トウベツチョウ");  // the town by its own name, without the county's
  EXPECT_EQ(counts.designatedCities, 1u);
  EXPECT_EQ(counts.municipalities, 4u);
  // No dictionary knows 謎谷 whole: naist-jdic's nouns read its pieces, and it is counted.
  const sw::AddressElement* riddle = Find(t, 3, u"謎谷");
  ASSERT_NE(riddle, nullptr);
  EXPECT_EQ(riddle->reading, u"ナゾタニ");
  EXPECT_EQ(counts.townSources[static_cast<size_t>(sw::ReadingSource::kDerived)], 1u);
  // The ward's reading comes from its stem and the suffix ク.
  const sw::AddressElement* meguro = Find(t, 2, u"目黒区");
  ASSERT_NE(meguro, nullptr);
  EXPECT_EQ(meguro->reading, u"メグロク");
  EXPECT_EQ(t.overlay, (std::vector<uint32_t>{13, meguro->code}));
  // Town areas numbered from 1 in kana order of their readings (the address search lists them in
  // code order), not in the postal-code order 中根, 大岡山, 大岡山二, 目黒; a reading both sources give
  // wins over the first.
  std::vector<std::u16string> towns;
  for (const sw::AddressElement& e : t.elements)
    if (e.level == 3 && e.path == t.overlay) towns.push_back(std::u16string(1, static_cast<char16_t>(u'0' + e.code)) + e.name + u"=" + e.reading);
  EXPECT_EQ(towns, (std::vector<std::u16string>{u"1大岡山=オオオカヤマ", u"2大岡山二=オオオカヤマニ", u"3中根=ナカネ",
                                                 u"4目黒=メグロ"}));
  const sw::AddressElement* nakane = Find(t, 3, u"中根");
  EXPECT_EQ(nakane->postalCode, 1520031u);
}

// The hand-checked list sets a town area's reading too (a line of four fields: prefecture,
// municipality, town area, reading), which then decides the town's kana row; a line that names no
// town area, or a reading that is not katakana, stops the conversion.
TEST_F(ConvertTest, TheCheckedListReadsTownAreasAsThePlacesSayThem) {
  struct Case {
    const char* list;
    const char* error;  // nullptr: converts
  } cases[] = {
      {"東京都\t目黒区\tメグロク\n東京都\t目黒区\t大岡山二\tオオオカヤマフタ\n", nullptr},
      {"東京都\t目黒区\t東山\tヒガシヤマ\n", "no town area 東京都目黒区東山"},
      {"東京都\t目黒区\t大岡山二\tおおおかやまふた\n", "line 1: expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Write("readings", "UTF-8", c.list);
    sw::ConvertSources src = Sources();
    src.readingsPath = dir_.HostPath("readings");
    sw::AddressText t;
    sw::ConvertCounts counts;
    std::string error;
    const bool ok = sw::ConvertAddresses(src, map_, &t, &counts, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(ok) << error;
    const sw::AddressElement* town = Find(t, 3, u"大岡山二");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->reading, u"オオオカヤマフタ");
    EXPECT_EQ(Find(t, 3, u"大岡山")->reading, u"オオオカヤマ") << "only the town area named";
    EXPECT_EQ(counts.townSources[static_cast<size_t>(sw::ReadingSource::kChecked)], 1u);
    size_t counted = 0;
    for (size_t n : counts.townSources) counted += n;
    EXPECT_EQ(counted, counts.towns) << "each town area counted once, by the source that read it";
  }
}

TEST_F(ConvertTest, LaysTheWardOverTheMap) {
  sw::AddressText t;
  sw::ConvertCounts counts;
  std::string error;
  ASSERT_TRUE(sw::ConvertAddresses(Sources(), map_, &t, &counts, &error)) << error;
  // Four town areas: a 2 x 2 grid; the first (north-west) cell holds node a, nearest its centre.
  const sw::AddressElement* nakane = Find(t, 3, u"中根");
  ASSERT_NE(nakane, nullptr);
  EXPECT_EQ(nakane->pos, map_.nodes[0].pos);
  size_t districts = 0, blocks = 0;
  for (const sw::AddressElement& e : t.elements) {
    districts += e.level == 4;
    blocks += e.level == 5;
  }
  EXPECT_EQ(districts, 16u);
  EXPECT_EQ(blocks, 64u);
  sw::AddressOverlay overlay;
  ASSERT_TRUE(overlay.Build(map_, t, &error)) << error;
  std::vector<uint32_t> codes;
  // The cells follow the postal codes, whatever the codes' order: the map's north-west corner is
  // 中根 (the lowest postal code), district 1, block 1; its south-east corner 目黒 (the highest),
  // district 4, block 4.
  const sw::AddressElement* meguro = Find(t, 3, u"目黒");
  ASSERT_NE(meguro, nullptr);
  MapPoint sw, ne;
  map_.Bounds(&sw, &ne);
  ASSERT_TRUE(overlay.CodesAt({sw.lon, ne.lat}, &codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{13, t.overlay[1], nakane->code, 1, 1}));
  ASSERT_TRUE(overlay.CodesAt({ne.lon, sw.lat}, &codes));
  EXPECT_EQ(codes, (std::vector<uint32_t>{13, t.overlay[1], meguro->code, 4, 4}));
  // The text round-trips.
  sw::AddressText back;
  ASSERT_TRUE(sw::ParseAddressText(sw::WriteAddressText(t), &back, &error)) << error;
  EXPECT_EQ(back.elements.size(), t.elements.size());
  EXPECT_EQ(back.overlay, t.overlay);
}

// The odd entries of the real dictionary (a house number with U+2212, a note with U+301C kept as a
// town's name, building floors after an ideographic space or a bracket) keep their text, in the forms
// code page 932 holds, and every one of them reaches the code page 932 listing.
TEST_F(ConvertTest, OddEntriesSurviveCodePage932) {
  Write("zip", "EUC-JISX0213",
        "1520000 /東京都目黒区/\n"
        "1520031 /東京都目黒区中根/\n"
        "1706001 /東京都豊島区東池袋サンシャイン６０　１階/\n"
        "4070311 /山梨県北杜市大泉町西井出８２４０−１/山梨県北杜市大泉町西井出８２４０−１美森/\n"
        "4090142 /山梨県北都留郡小菅村小菅村の次に１〜６６３番地がくる場合/\n"
        "4506201 /愛知県名古屋市中村区名駅ミッドランドスクエア高層棟）（１階/\n");
  sw::AddressText t;
  sw::ConvertCounts counts;
  std::string error;
  ASSERT_TRUE(sw::ConvertAddresses(Sources(), map_, &t, &counts, &error)) << error;
  EXPECT_EQ(counts.leftOut, 0u);
  const std::vector<std::u16string> odd = {u"東池袋サンシャイン６０\u3000１階", u"大泉町西井出８２４０\uFF0D１",
                                           u"大泉町西井出８２４０\uFF0D１美森", u"小菅村の次に１\uFF5E６６３番地がくる場合",
                                           u"名駅ミッドランドスクエア高層棟）（１階"};
  for (const std::u16string& name : odd) {
    const sw::AddressElement* e = Find(t, 3, name.c_str());
    ASSERT_NE(e, nullptr) << sw::Utf8(name);
    EXPECT_FALSE(e->reading.empty()) << sw::Utf8(name);
    for (char16_t c : e->reading) EXPECT_TRUE((c >= u'ァ' && c <= u'ヺ') || c == u'ー') << sw::Utf8(e->reading);
  }
  // The listing: one code page 932 line per element, decoded back without a substitute.
  std::string listing;
  ASSERT_TRUE(sw::BuildAddressListing(t, &listing, &error)) << error;
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = listing.substr(start, end - start);
    std::u16string wide(line.size() + 1, u'\0');
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, line.data(), static_cast<int>(line.size()), wide.data(),
                                static_cast<int>(wide.size()));
    ASSERT_GT(n, 0) << line;
    wide.resize(static_cast<size_t>(n));
    lines.push_back(wide);
    start = end + 2;
  }
  EXPECT_EQ(lines.size(), t.elements.size());
  for (const std::u16string& name : odd) {
    bool found = false;
    for (const std::u16string& line : lines) found = found || line.find(name + u",") != std::u16string::npos;
    EXPECT_TRUE(found) << sw::Utf8(name);
  }
}

TEST(SearchWriterAreas, AreaFileAndLevelFilesInCodePage932) {
  sw::AddressText t;
  std::string error;
  ASSERT_TRUE(sw::ParseAddressText("1\t-\t13\t東京都\tトウキョウト\t-\t139.5,35.5\n", &t, &error)) << error;
  std::map<std::string, std::string> files;
  ASSERT_TRUE(sw::BuildAreaFiles(t, {{13u, 0u}}, &files, &error)) << error;
  // "関東,AREA03.txt" in Shift_JIS, CR LF.
  EXPECT_EQ(files["area.dat"].rfind("\x96\x6b\x8a\x43\x93\xb9,AREA01.txt\r\n", 0), 0u);
  EXPECT_NE(files["area.dat"].find(std::string("\x8a\xd6\x93\x8c,AREA03.txt\r\n")), std::string::npos);
  EXPECT_EQ(files["AREA03.txt"], std::string("128563200,32716800,1,13,\x93\x8c\x8b\x9e\x93\x73,\x83\x67\x83\x45\x83\x4c"
                                             "\x83\x87\x83\x45\x83\x67,\x93\x8c\x8b\x9e\x93\x73,\x83\x67\x83\x45\x83\x4c"
                                             "\x83\x87\x83\x45\x83\x67,13,0\r\n"));
  EXPECT_EQ(files["AREA01.txt"], "");
}

}  // namespace
