// The sample device's layouts of the search screens keep the items the screens rely on.
#include <gtest/gtest.h>

#include <fstream>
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
}

}  // namespace
