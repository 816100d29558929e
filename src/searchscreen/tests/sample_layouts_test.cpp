// The sample device's layouts of the search screens keep the items the screens rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/screen_data.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string SampleFile(const std::string& name) {
  std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/assets/device/My Flash Disk/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Field 1 (the control id) of each line.
std::vector<int> Ids(const std::string& text) {
  std::vector<int> ids;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    ids.push_back(comma == std::string::npos || line[0] == '#' ? -1 : std::atoi(line.c_str() + comma + 1));
  }
  return ids;
}

TEST(SampleLayouts, KeepTheItemContractsOfTheSearchScreens) {
  TempDeviceRoot device;
  for (const char* name : {"ResultList.rsu", "TelMain.rsu", "MapCodeMain.rsu", "SyllabaryList.rsu"})
    device.Write(std::string("My Flash Disk/") + name, SampleFile(name));
  CScreenData list;
  ASSERT_EQ(list.LoadFile(u"ResultList.rsu", -1), 1);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(list.GetId(1 + r), 2002 + r);
  EXPECT_FALSE(list.GetRecord(22)->valid) << "no alternative scroll pair";
  EXPECT_EQ(list.GetRect(24).right - list.GetRect(24).left, 464);
  for (const char16_t* name : {u"TelMain.rsu", u"MapCodeMain.rsu"}) {
    CScreenData keypad;
    ASSERT_EQ(keypad.LoadFile(name, -1), 1);
    EXPECT_EQ(keypad.GetId(10), 1168);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(keypad.GetId(k), 1168 + k);
    EXPECT_EQ(keypad.GetRecord(17)->images[1] - keypad.GetRecord(17)->images[0], 7) << "eight frames";
  }
  CScreenData kana;
  ASSERT_EQ(kana.LoadFile(u"SyllabaryList.rsu", -1), 1);
  EXPECT_EQ(kana.GetCount(), 32);

  // The confirming button of message 46 carries the history screen's item 3 id; 46 has two buttons.
  const std::vector<int> history = Ids(SampleFile("RecordMain.rsu"));
  const std::vector<int> box = Ids(SampleFile("MessageBox.rsu"));
  ASSERT_GE(history.size(), 4u);
  ASSERT_GE(box.size(), 13u);
  EXPECT_EQ(box[1], history[3]);
  const std::string text = SampleFile("MessageBox.rsu");
  EXPECT_NE(text.find("検索履歴をすべて削除しますか？,0,1"), std::string::npos);
  // Message 47's confirming button carries the registered point list's item 31 id; the one button of
  // messages 42-45 the name search's item 4 id.
  const std::vector<int> fav = Ids(SampleFile("FavMain.rsu"));
  const std::vector<int> name = Ids(SampleFile("NameMain.rsu"));
  ASSERT_EQ(fav.size(), 32u);
  ASSERT_EQ(name.size(), 5u);
  EXPECT_EQ(fav[31], box[1]);
  EXPECT_EQ(name[4], box[0]);
  EXPECT_NE(text.find("選択した登録地を削除しますか？,0,1"), std::string::npos);
}

TEST(SampleLayouts, KeepTheItemContractsOfTheSecondSearchScreens) {
  TempDeviceRoot device;
  for (const char* name : {"FavMain.rsu", "NameMain.rsu", "GenreMain.rsu", "AroundMain.rsu", "AddMain.rsu"})
    device.Write(std::string("My Flash Disk/") + name, SampleFile(name));
  CScreenData fav;
  ASSERT_EQ(fav.LoadFile(u"FavMain.rsu", -1), 1);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(fav.GetId(2 + r), 2002 + r);
    EXPECT_NE(fav.GetRecord(2 + r)->images[2], 0) << "the selected look";
  }
  const int icons[] = {621, 622, 623, 624, 625, 626, 627, 628, 630, 631};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(fav.GetRecord(20 + k)->images[0], icons[k]);
  CScreenData add;
  ASSERT_EQ(add.LoadFile(u"AddMain.rsu", -1), 1);
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(add.GetId(1 + r), 1152 + r);
    EXPECT_NE(add.GetRecord(1 + r)->images[3], 0) << "the disabled look of an empty row";
  }
  const int crumbs[] = {1149, 1163, 1164, 1165};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(add.GetId(12 + k), crumbs[k]);
  for (const char16_t* layout : {u"GenreMain.rsu", u"AroundMain.rsu", u"AddMain.rsu", u"NameMain.rsu"}) {
    CScreenData d;
    ASSERT_EQ(d.LoadFile(layout, -1), 1);
    const int item = layout == std::u16string(u"AddMain.rsu") ? 16 : layout == std::u16string(u"NameMain.rsu") ? 2 : 0;
    EXPECT_EQ(d.GetRecord(item)->images[1] - d.GetRecord(item)->images[0], 7) << "eight frames";
  }
}

// The size an interface image is drawn at: the width and height of its SVG source, the file of
// assets/ui/search whose name begins with the image id.
SIZE SearchImageSize(int id) {
  const std::filesystem::path dir = std::filesystem::path(ORVIK_SOURCE_DIR) / "assets/ui/search";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(std::to_string(id) + "-", 0) != 0) continue;
    std::ifstream in(entry.path());
    const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(svg, m, std::regex(R"re(<svg[^>]*width="(\d+)" height="(\d+)")re")))
      return SIZE{std::stoi(m[1]), std::stoi(m[2])};
  }
  ADD_FAILURE() << "no image " << id;
  return SIZE{0, 0};
}

// A button or picture draws its image 1:1 from the corner: every place the list's paging keys and
// scroll pair are put (the plain result pages, the kana table pages and the registered point list)
// is the size of their images, so that none is cut; the four keys lie one below the other without
// overlapping, above the map and back keys. The keys' images are 40 x 34 and the track 144 high, the
// sizes of the kana table pages' places.
TEST(SampleLayouts, EveryPlaceOfThePagingKeysAndTheScrollPairHoldsTheirImagesWhole) {
  TempDeviceRoot device;
  for (const char* name : {"ResultList.rsu", "FavMain.rsu"})
    device.Write(std::string("My Flash Disk/") + name, SampleFile(name));
  CScreenData list, fav;
  ASSERT_EQ(list.LoadFile(u"ResultList.rsu", -1), 1);
  ASSERT_EQ(fav.LoadFile(u"FavMain.rsu", -1), 1);
  struct Placement {
    const char* what;
    const CScreenData* layout;
    int firstKey, firstScroll, mapKey;
  } placements[] = {
      {"result pages", &list, 8, 12, 14},
      {"kana table pages", &list, 16, 20, 14},
      {"registered points", &fav, 9, 13, 15},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.what);
    const int mapTop = p.layout->GetRecord(p.mapKey)->y;
    int below = 0;
    for (int k = 0; k < 4; ++k) {
      const ScreenItem* place = p.layout->GetRecord(p.firstKey + k);
      ASSERT_NE(place, nullptr);
      for (int look : {0, 1, 3}) {  // normal, pressed, disabled
        const SIZE image = SearchImageSize(list.GetRecord(8 + k)->images[look]);
        EXPECT_EQ(place->width, image.cx) << "key " << k << " look " << look;
        EXPECT_EQ(place->height, image.cy) << "key " << k << " look " << look;
      }
      EXPECT_GE(place->y, below) << "key " << k << " overlaps the one above";
      below = place->y + place->height;
    }
    EXPECT_LE(below, mapTop) << "the lowest key runs into the map key";
    for (int s = 0; s < 2; ++s) {
      const ScreenItem* place = p.layout->GetRecord(p.firstScroll + s);
      ASSERT_NE(place, nullptr);
      const SIZE image = SearchImageSize(list.GetRecord(12 + s)->images[0]);
      EXPECT_EQ(place->width, image.cx) << (s ? "thumb" : "track");
      EXPECT_EQ(place->height, image.cy) << (s ? "thumb" : "track");
      EXPECT_LE(place->y + place->height, mapTop);
    }
  }
}

}  // namespace
