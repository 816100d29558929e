// Shared by the search screens' tests: a device folder with the screens' layouts, images and
// settings, a map window that hands every screen change to the real screen manager, and test
// screens for the ids the searches hand over to (6 point confirmation, 5 the main menu, 49 the
// file-restored notice) that record what they were handed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "reswriter/res_writer.h"
#include "searchscreen/result_list.h"
#include "searchscreen/search_screens.h"
#include "searchscreen/search_worker.h"
#include "wfc/messages.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace scrtest {

inline std::string U8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) {
    const char32_t c = *s;
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

// Image colours (0xRRGGBB) of the layouts below, by image id.
constexpr uint32_t kListBack = 0x102030, kInputBack = 0x203040, kResultBack = 0x304050, kSearchBack = 0x405060,
                   kHistoryBack = 0x506070, kRow = 0x00A000, kRowDisabled = 0x606060, kTrack = 0x0000C0,
                   kThumb = 0xC0C000, kKey = 0xA00000, kFrame = 0xE0E0E0,
                   kSelMark = 0xFFFF00, kEmptyMark = 0x00FFFF, kRowSelected = 0xF08000;
// The registered point icons 621-631 (629 has none): 0x0000E0 + the code's offset.
constexpr uint32_t kIconBase = 0x0000E0;

// The map window as far as the protocol goes: every change request goes to the manager.
class MapWindow : public CWnd {
 public:
  ~MapWindow() override { Destroy(); }
  LRESULT OnChangeScreen(WPARAM wParam, LPARAM lParam) {
    ++changes;
    return manager->ChangeScreen(reinterpret_cast<CAppContext*>(wParam), lParam != 0, hwnd_, nullptr);
  }
  const WFC_MSGMAP* GetMessageMap() const override {
    static const WFC_MSGMAP_ENTRY entries[] = {WFC_ON_MESSAGE(WFC_Messages().changeScreen, MapWindow, OnChangeScreen),
                                               WFC_END_OF_MAP};
    static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
    return &map;
  }
  CScreenManager* manager = nullptr;
  int changes = 0;
};

// What the test screens were handed.
struct Handed {
  int created = 0;
  int argument = -1;
  std::string name, address, note;
  LONG longitude = 0, latitude = 0;
  int points = 0;
  int returnId = 0;
  LONG tag = 0;
};
inline std::map<int, Handed>& HandedTo() {
  static std::map<int, Handed> handed;
  return handed;
}

class RecordingScreen : public CWnd {
 public:
  ~RecordingScreen() override { Destroy(); }
};

template <int Id>
void RegisterRecorder(CScreenManager* manager) {
  manager->RegisterScreen(Id, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new RecordingScreen; },
                                              [](CWnd*, CAppContext* c, int argument) {
                                                Handed& h = HandedTo()[Id];
                                                ++h.created;
                                                h.argument = argument;
                                                h.name = U8(c->m_ChosenPoint.GetName());
                                                h.address = U8(c->m_ChosenPoint.GetAddress());
                                                h.note = U8(c->m_ChosenPoint.GetNote());
                                                h.longitude = c->m_ChosenPoint.GetLongitude();
                                                h.latitude = c->m_ChosenPoint.GetLatitude();
                                                const SCH_PoiPointList* p = c->m_ChosenPoint.PeekPointList();
                                                h.points = p ? static_cast<int>(p->GetCount()) : 0;
                                                h.returnId = c->m_nReturnScreenId;
                                                h.tag = c->m_ChosenPoint.GetTag();
                                              }});
}

inline RSW_Image Solid(int32_t w, int32_t h, uint32_t rgb) {
  RSW_Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h, rgb);
  return image;
}

inline COLORREF Colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The list layout: five rows of 300 x 36 from (10, 40), the paging keys at x 320, the track at x 400.
inline std::string ResultListLayout(bool withAltPair) {
  std::string s = "1,0,1,0,0,0,0,0,480,272\r\n";
  for (int r = 0; r < 5; ++r)
    s += "2," + std::to_string(2002 + r) + ",2,2,0,3," + "10," + std::to_string(40 + r * 36) + ",300,36,,0,24\r\n";
  s += "#\r\n#\r\n";
  for (int k = 0; k < 4; ++k)
    s += "2," + std::to_string(2101 + k) + ",4,4,0,3,320," + std::to_string(40 + k * 40) + ",60,36\r\n";
  s += "4,2110,5,0,0,0,400,40,20,180\r\n";  // 12 track
  s += "4,2111,6,0,0,0,400,40,20,30\r\n";   // 13 thumb
  s += "2,2120,4,4,0,3,10,230,100,36\r\n";  // 14 map key
  s += "2,2121,4,4,0,3,370,230,100,36\r\n";  // 15 back key
  for (int k = 0; k < 4; ++k)  // 16-19 alternative key positions
    s += "0,0,0,0,0,0,20," + std::to_string(100 + k * 30) + ",50,28\r\n";
  s += "0,0,0,0,0,0,440,60,20,150\r\n0,0,0,0,0,0,440,60,20,20\r\n";  // 20, 21
  if (withAltPair) s += "4,2112,5,0,0,0,440,60,20,150\r\n4,2113,6,0,0,0,440,60,20,20\r\n";
  else s += "#\r\n#\r\n";
  s += "0,0,0,0,0,0,10,5,460,30\r\n";  // 24 label
  return s;
}

// The registered point list: its own rows (with a selected look) and keys, the icons 621-631.
inline std::string FavLayout() {
  std::string s = "1,0,1,0,0,0,0,0,480,272\r\n1,0,1,0,0,0,0,0,480,272\r\n";
  for (int r = 0; r < 5; ++r)
    s += "2," + std::to_string(2002 + r) + ",2,2,14,3,10," + std::to_string(40 + r * 36) + ",300,36,,0,24\r\n";
  s += "#\r\n#\r\n";
  for (int k = 0; k < 4; ++k)
    s += "2," + std::to_string(2201 + k) + ",4,4,0,3,320," + std::to_string(40 + k * 40) + ",60,36\r\n";
  s += "0,0,0,0,0,0,400,40,20,180\r\n0,0,0,0,0,0,400,40,20,30\r\n";  // 13, 14
  for (int k = 0; k < 5; ++k)  // 15 map, 16 back, 17 edit, 18 delete, 19 go
    s += "2," + std::to_string(2210 + k) + ",4,4,0,3," + std::to_string(10 + k * 92) + ",230,88,36\r\n";
  for (int code : {621, 622, 623, 624, 625, 626, 627, 628, 630, 631})
    s += "1,0," + std::to_string(code) + ",0,0,0,0,0,16,16\r\n";
  s += "0,0,0,0,0,0,10,5,460,30\r\n";  // 30 label
  s += "0,1301\r\n";                   // 31 the confirming button of message 47
  return s;
}

inline std::string KeypadLayout(bool asterisk) {
  std::string s = "3,1100,0,0,0,0,10,5,200,30,,0,50800000\r\n";
  for (int k = 1; k <= 10; ++k) {
    const int id = k == 10 ? 1168 : 1168 + k;
    const int slot = k % 10;  // the key 0 after 9
    s += "2," + std::to_string(id) + ",4,4,0,3," + std::to_string(10 + (slot % 5) * 50) + "," +
         std::to_string(60 + (slot / 5) * 50) + ",44,44\r\n";
  }
  s += "2,1180,4,4,0,3,270,60,60,44\r\n";   // 11 backspace
  s += "2,1181,4,4,0,3,270,110,60,44\r\n";  // 12 search
  s += "1,0,7,0,0,0,0,0,480,272\r\n";       // 13 input background
  s += "1,0,8,0,0,0,0,0,480,272\r\n";       // 14 result background
  s += "0,0,0,0,0,0,10,170,460,30\r\n";     // 15 input label
  s += "0,0,0,0,0,0,10,5,460,30\r\n";       // 16 result label
  s += "0,1190,20,27,0,0,340,60,80,80\r\n";  // 17 animation, frames 20-27
  s += "1,0,9,0,0,0,0,0,480,272\r\n";       // 18 searching background
  if (asterisk) s += "2,1182,4,4,0,3,270,160,60,44\r\n";  // 19
  return s;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    previousDir_ = Host_GetProgramDir();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    Host_SetProgramDir(ORVIK_BIN_DIR);  // the TV companion's stand-in
    HandedTo().clear();
    SCR_ResetFolderCopiesForTest();
    WriteSettings("");
    device_.Write("My Flash Disk/ResultList.rsu", ResultListLayout(true));
    device_.Write("My Flash Disk/TelMain.rsu", KeypadLayout(false));
    device_.Write("My Flash Disk/MapCodeMain.rsu", KeypadLayout(true));
    device_.Write("My Flash Disk/FavMain.rsu", FavLayout());
    // The name search: field, search key, animation, input background, the messages' button id.
    device_.Write("My Flash Disk/NameMain.rsu",
                  "3,1600,0,0,0,0,10,5,300,30,,0,50800000\r\n2,1601,4,4,0,3,320,5,100,36\r\n"
                  "0,1602,20,27,0,0,340,60,80,80\r\n1,0,7,0,0,0,0,0,480,272\r\n0,1400\r\n");
    device_.Write("My Flash Disk/GenreMain.rsu", "0,1700,20,27,0,0,340,60,80,80\r\n1,0,9,0,0,0,0,0,480,272\r\n");
    device_.Write("My Flash Disk/AroundMain.rsu", "0,1800,20,27,0,0,340,60,80,80\r\n1,0,9,0,0,0,0,0,480,272\r\n");
    {
      // The address search: the line, ten row keys, the area map key, four breadcrumbs, the
      // animation and the backgrounds of levels 1-2, 3 and 4-6.
      std::string add = "4,1900,0,0,0,0,10,5,300,30\r\n";
      for (int r = 0; r < 10; ++r)
        add += "2," + std::to_string(1152 + r) + ",4,4,0,3," + std::to_string(10 + (r % 5) * 62) + "," +
               std::to_string(60 + (r / 5) * 50) + ",58,44\r\n";
      add += "2,1950,4,4,0,3,330,5,140,30\r\n";
      int x = 115;  // between the map and the back key
      for (int id : {1149, 1163, 1164, 1165}) {
        add += "2," + std::to_string(id) + ",4,4,0,3," + std::to_string(x) + ",232,58,30\r\n";
        x += 62;
      }
      add += "0,1960,20,27,0,0,340,60,80,80\r\n1,0,1,0,0,0,0,0,480,272\r\n1,0,9,0,0,0,0,0,480,272\r\n"
             "1,0,8,0,0,0,0,0,480,272\r\n";
      device_.Write("My Flash Disk/AddMain.rsu", add);
    }
    device_.Write("My Flash Disk/RecordMain.rsu",
                  "1,0,10,0,0,0,0,0,480,272\r\n2,1300,4,4,0,3,370,5,100,30\r\n1,0,11,0,0,0,0,0,16,16\r\n0,1301\r\n");
    std::string box;
    // Screen positions, made relative to the frame (at 90, 60) when the message loads.
    box += "2,1400,4,4,0,3,190,160,100,36\r\n";  // 0 the one button
    box += "2,1301,4,4,0,3,110,160,100,36\r\n";  // 1 confirming
    box += "2,1302,4,4,0,3,270,160,100,36\r\n";  // 2 the other
    box += "0,0,0,0,0,0,100,70,280,80\r\n";      // 3 text rectangle
    box += "0,0,0,0,0,0,100,100,280,50\r\n";     // 4 text rectangle of 48
    for (int item = 5; item <= 12; ++item) {
      const bool twoButtons = item == 10 || item == 11;
      box += "1,0,12,0,0,0,90,60,300,150,Message " + std::to_string(item) + ",0," + (twoButtons ? "1" : "0") + "\r\n";
    }
    device_.Write("My Flash Disk/MessageBox.rsu", box);
    std::map<uint32_t, std::string> bitmaps;
    std::map<uint32_t, RSW_Image> images = {
        {1, Solid(480, 272, kListBack)}, {2, Solid(300, 36, kRow)},         {3, Solid(300, 36, kRowDisabled)},
        {4, Solid(100, 44, kKey)},        {5, Solid(20, 180, kTrack)},      {6, Solid(20, 30, kThumb)},
        {7, Solid(480, 272, kInputBack)}, {8, Solid(480, 272, kResultBack)}, {9, Solid(480, 272, kSearchBack)},
        {10, Solid(480, 272, kHistoryBack)}, {11, Solid(16, 16, 0xFF00FF)}, {12, Solid(300, 150, kFrame)},
        {14, Solid(300, 36, kRowSelected)}};
    for (uint32_t code = 621; code <= 631; ++code)
      if (code != 629) images[code] = Solid(16, 16, kIconBase + (code - 621));
    for (uint32_t f = 20; f <= 27; ++f) images[f] = Solid(80, 80, 0x101010 * (f - 19));
    for (uint32_t m = 132; m <= 151; ++m) images[m] = Solid(30, 36, m % 2 ? kSelMark : kEmptyMark);
    // The kana strip over the first row slot, its ten columns 30 wide; second position two slots high.
    std::string kana = "2,1500,4,4,0,3,10,40,300,36\r\n";
    for (int r = 0; r < 10; ++r) kana += "4,0,0,0,0,0," + std::to_string(10 + 30 * r) + ",40,30,36\r\n";
    for (int r = 0; r < 10; ++r) kana += "4,0,0,0,0,0," + std::to_string(10 + 30 * r) + ",40,30,36\r\n";
    kana += "0,0,0,0,0,0,10,40,300,72\r\n";
    for (int r = 0; r < 10; ++r) kana += "0,0,0,0,0,0," + std::to_string(10 + 30 * r) + ",40,30,72\r\n";
    device_.Write("My Flash Disk/SyllabaryList.rsu", kana);
    for (const auto& [id, image] : images) {
      std::string error;
      ASSERT_TRUE(RSW_Bitmap(image, &bitmaps[id], &error)) << error;
    }
    std::string file, error;
    ASSERT_TRUE(RSW_ResourceFile(bitmaps, &file, &error)) << error;
    device_.Write("My Flash Disk/OrvikResource.dat", file);
    static const bool registered = CBmpBtn::RegisterWindowClass() == 1 && CPicture::RegisterWindowClass() == 1;
    ASSERT_TRUE(registered);

    SEARCH_RegisterScreens(&manager_);
    RegisterRecorder<5>(&manager_);
    RegisterRecorder<6>(&manager_);
    RegisterRecorder<13>(&manager_);
    RegisterRecorder<49>(&manager_);
    manager_.SetContext(&context_);
    map_.manager = &manager_;
    ASSERT_EQ(map_.Create(0, nullptr, u"map", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    context_.m_hMainWnd = map_.GetSafeHwnd();
  }
  void TearDown() override {
    for (int id : {5, 6, 13, 21, 22, 23, 24, 25, 26, 27, 42, 43, 44, 45, 46, 47, 48, 49, 50})
      manager_.DestroyScreen(id);
    map_.Destroy();
    wintest::Pump();
    Host_SetProgramDir(previousDir_);
    Host_SetProgramPath(previousProgram_);
  }

  void WriteSettings(const std::string& extraSearch) {
    device_.Write("My Flash Disk/Orvik.ini", "[Search]\r\nStandardListNum=5\r\nLabelMaxWord=20\r\n" + extraSearch +
                                                 "[Setting]\r\nAnimDelayTime=20\r\n");
  }

  // Asks the manager for screen id as a screen of the map would, and pumps.
  void Open(int id) {
    context_.m_nNextScreenId = id;
    context_.m_hScreenWnd = nullptr;
    ASSERT_EQ(manager_.ChangeScreen(&context_, 0, map_.GetSafeHwnd(), nullptr), 0);
    wintest::Pump();
  }
  // The screen shown now asks for id (it is closed).
  void Leave(int fromId, int id) {
    CWnd* from = manager_.GetScreen(fromId);
    context_.m_nNextScreenId = id;
    context_.m_hScreenWnd = from ? from->GetSafeHwnd() : nullptr;
    ASSERT_EQ(manager_.ChangeScreen(&context_, 0, map_.GetSafeHwnd(), nullptr), 0);
    wintest::Pump();
  }
  // A tap at the centre of a control.
  static void Tap(const CWnd& control) {
    RECT r{};
    GetWindowRect(control.GetSafeHwnd(), &r);
    Screen_InjectTouch((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wintest::Pump();
  }
  // A tap at the centre of the child control id of parent.
  static void TapId(HWND parent, int id) {
    HWND key = GetDlgItem(parent, id);
    ASSERT_NE(key, nullptr) << id;
    RECT r{};
    GetWindowRect(key, &r);
    Screen_InjectTouch((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    wintest::Pump();
  }
  // Taps on the drawn software keyboard, as a driver reads it: along the bottom of the 480 x 272
  // screen, five rows of 27 pixels; ten 40-pixel columns of the 50-sound table from the left (あかさ
  // たなはまやらわ, あいうえお downwards; わ を ん ー in the last) or of the alphanumerics by rows
  // (1-0, A-J, K-T, U-Z - . , /); then ゛ ゜ / 小 空白 / 英数 / 削除 / 確定.
  static void TapKey(int column, int row) {
    Screen_InjectTouch(column * 40 + 20, 272 - 5 * 27 + row * 27 + 13);
    wintest::Pump();
  }
  static void TapMark(const char* mark) {
    static const std::map<std::string, std::pair<int, int>> marks = {
        {"voiced", {10, 0}}, {"semi", {11, 0}}, {"small", {10, 1}}, {"space", {11, 1}},
        {"mode", {10, 2}},   {"delete", {10, 3}}, {"done", {10, 4}}};
    TapKey(marks.at(mark).first, marks.at(mark).second);
  }
  // Types hiragana (and ー) on the keyboard in its kana table: a voiced, semi-voiced or small kana
  // as its plain one followed by its mark.
  static void TypeOnKeyboard(const std::u16string& text) {
    static const std::u16string columns[10] = {u"あいうえお", u"かきくけこ", u"さしすせそ", u"たちつてと",
                                               u"なにぬねの", u"はひふへほ", u"まみむめも", u"や_ゆ_よ",
                                               u"らりるれろ", u"わをんー"};
    for (char16_t ch : text) {
      const char* mark = nullptr;
      char16_t plain = ch;
      // Voiced kana follow their plain one in the code table, semi-voiced two after; small kana
      // come just before their large one.
      const std::u16string semi = u"ぱぴぷぺぽ", small = u"ぁぃぅぇぉっゃゅょゎ",
                           voiced = u"がぎぐげござじずぜぞだぢづでどばびぶべぼ";
      if (semi.find(ch) != std::u16string::npos) {
        plain = static_cast<char16_t>(ch - 2);
        mark = "semi";
      } else if (voiced.find(ch) != std::u16string::npos) {
        plain = static_cast<char16_t>(ch - 1);
        mark = "voiced";
      } else if (small.find(ch) != std::u16string::npos) {
        plain = static_cast<char16_t>(ch + 1);
        mark = "small";
      }
      bool found = false;
      for (int c = 0; c < 10 && !found; ++c) {
        const size_t row = columns[c].find(plain);
        if (row == std::u16string::npos) continue;
        TapKey(c, static_cast<int>(row));
        found = true;
      }
      ASSERT_TRUE(found) << static_cast<int>(ch);
      if (mark) TapMark(mark);
    }
  }
  static std::string TextOf(const CWnd& control) {
    WCHAR text[256] = {};
    GetWindowTextW(control.GetSafeHwnd(), text, 256);
    return U8(text);
  }
  static bool Visible(const CWnd& control) { return IsWindowVisible(control.GetSafeHwnd()) != 0; }
  static void Artefact(const std::string& name) { EXPECT_TRUE(wintest::SaveArtefact(name)); }
  // Pumps until done() or five seconds passed.
  template <class Done>
  static bool PumpUntil(Done done) {
    for (int i = 0; i < 1000; ++i) {
      wintest::Pump();
      if (done()) return true;
      Sleep(5);
    }
    return false;
  }
  std::string TelvixLog() const { return device_.Read("Telvix.log"); }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  std::string previousDir_;
  CAppContext context_;
  CScreenManager manager_;
  MapWindow map_;
};

}  // namespace scrtest
