// The name search's input page: the validation of the typed text (messages 42-45), the coordinate
// text, and the keyboard kit's stand-in shown, hidden and freed with the windows.
#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "searchscreen/name_main.h"
#include "wincompat/screen.h"

using namespace scrtest;

namespace {

class NameMainTest : public ScreenTest {
 protected:
  CNameMain* Name() const { return static_cast<CNameMain*>(manager_.GetScreen(25)); }
  void Type(const char16_t* text) {
    Screen_InjectText(text);
    wintest::Pump();
  }
  std::string RovoLog() const { return device_.Read("Rovo.log"); }
  // The message screen shown over the search now, 0 when none.
  int OpenMessage() const {
    const int id = context_.m_nCurrentScreenId;
    return id >= 42 && id <= 48 && manager_.GetScreen(id) ? id : 0;
  }
};

TEST_F(NameMainTest, TheTypedTextIsValidatedBeforeTheAreas) {
  const struct {
    const char16_t* typed;
    int message;        // 0: valid, the area list follows
    const char* field;  // what the field holds afterwards
  } cases[] = {
      {u"あ", 43, "あ"},
      {u"とうア", 44, "とうア"},
      {u"とうa", 44, "とうa"},
      {u"とうきょうー", 0, "とうきょうー"},
      // A 21st character cannot be typed: 20 are searched.
      {u"あいうえおかきくけこさしすせそたちつてとな", 0, "あいうえおかきくけこさしすせそたちつてと"},
  };
  for (const auto& c : cases) {
    Open(25);
    ASSERT_NE(Name(), nullptr);
    ASSERT_EQ(Name()->GetStage(), CNameMain::kInput);
    EXPECT_EQ(GetFocus(), Name()->GetNameEdit().GetSafeHwnd());
    Type(c.typed);
    TapId(Name()->GetSafeHwnd(), 1601);
    EXPECT_EQ(TextOf(Name()->GetNameEdit()), c.field) << c.field;
    if (c.message) {
      EXPECT_EQ(OpenMessage(), c.message) << c.field;
      EXPECT_EQ(Name()->GetStage(), CNameMain::kInput);
      EXPECT_FALSE(Name()->KeyboardShown());
      // The message's button hands the field its focus back with the caret at the end.
      TapId(manager_.GetScreen(c.message)->GetSafeHwnd(), 1400);
      EXPECT_EQ(GetFocus(), Name()->GetNameEdit().GetSafeHwnd());
      DWORD from = 0, to = 0;
      SendMessageW(Name()->GetNameEdit().GetSafeHwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                   reinterpret_cast<LPARAM>(&to));
      EXPECT_EQ(to, std::u16string(c.typed).size());
    } else {
      EXPECT_EQ(OpenMessage(), 0) << c.field;
      EXPECT_EQ(Name()->GetStage(), CNameMain::kAreas);
      EXPECT_EQ(U8(Name()->GetLabel()), "検索するエリアを選んでください。");
    }
    for (int id = 42; id <= 48; ++id) manager_.DestroyScreen(id);
    Leave(25, 1);
  }
}

TEST(NameCoordinates, TheTextIsReadFromItsEndIntoEightNumbers) {
  const struct {
    const char16_t* text;
    bool valid;
    LONG lon, lat;
  } cases[] = {
      {u"139-45-30-0-35-40-0-128", true, ((139 * 60 + 45) * 60 + 30) * 256, ((35 * 60 + 40) * 60 + 0) * 256 + 128},
      {u"0-0-0-0-0-0-0-0", true, 0, 0},
      {u"180-0-0-0-90-0-0-0", true, 180 * 3600 * 256, 90 * 3600 * 256},
      {u"139-60-30-0-35-40-0-128", false, 0, 0},   // minutes 60
      {u"139-45-60-0-35-40-0-128", false, 0, 0},   // seconds 60
      {u"139-45-30-256-35-40-0-128", false, 0, 0},  // 1/256 seconds past 255
      {u"180-0-0-1-35-40-0-0", false, 0, 0},       // east of 180 degrees
      {u"139-0-0-0-90-0-1-0", false, 0, 0},        // north of 90 degrees
      {u"9999-0-0-0-35-0-0-0", false, 0, 0},       // would not fit 32 bits
      {u"139-45-30-0-35-40-0-", false, 0, 0},      // ends in "-"
      {u"139-45-30-0-35-40-0", false, 0, 0},       // seven numbers
      {u"1-139-45-30-0-35-40-0-128", false, 0, 0},  // nine
      {u"139-45--0-35-40-0-128", false, 0, 0},     // an empty number
      {u"139-45-30-0-35-40-0-12a", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const auto& c : cases) {
    LONG lon = -1, lat = -1;
    EXPECT_EQ(CNameMain::ParseCoordinates(c.text, &lon, &lat), c.valid) << U8(c.text);
    if (c.valid) {
      EXPECT_EQ(lon, c.lon) << U8(c.text);
      EXPECT_EQ(lat, c.lat) << U8(c.text);
    }
  }
}

TEST_F(NameMainTest, ACoordinateTextCentresTheMapOrOpensMessage45) {
  WriteSettings("InputLonLat=1\r\n");
  Open(25);
  ASSERT_EQ(Name()->GetNameMax(), 30);
  Type(u"139-60-30-0-35-40-0-128");
  TapId(Name()->GetSafeHwnd(), 1601);
  EXPECT_EQ(OpenMessage(), 45);
  EXPECT_EQ(U8(Name()->GetName()), "");
  manager_.DestroyScreen(45);
  Leave(25, 1);

  Open(25);
  Type(u"あ");
  TapId(Name()->GetSafeHwnd(), 1601);
  EXPECT_EQ(OpenMessage(), 43) << "one character is too short in either form";
  manager_.DestroyScreen(43);
  Leave(25, 1);

  Open(25);
  const int before = Host_ImmNotifyCount();
  Type(u"139-45-30-0-35-40-0-128");
  TapId(Name()->GetSafeHwnd(), 1601);
  // Completed before the jump, and again as the screen closes with the keyboard loaded.
  EXPECT_EQ(Host_ImmNotifyCount(), before + 2);
  EXPECT_EQ(context_.m_nCurrentScreenId, 2);
  EXPECT_EQ(context_.m_MapEngine.GetLongitude(), ((139 * 60 + 45) * 60 + 30) * 256);
  EXPECT_EQ(context_.m_MapEngine.GetLatitude(), ((35 * 60 + 40) * 60 + 0) * 256 + 128);
  EXPECT_EQ(context_.m_nReturnScreenId, 25);
}

TEST_F(NameMainTest, TheKeyboardFollowsThePageAndTheWindowsMinimised) {
  Open(25);
  ASSERT_TRUE(Name()->KeyboardLoaded());
  EXPECT_TRUE(Name()->KeyboardShown());
  EXPECT_NE(RovoLog().find("Show 1"), std::string::npos);
  EXPECT_TRUE(Screen_TextInputOn());
  const size_t before = RovoLog().size();

  context_.m_bMinimized = 1;
  SendMessageW(Name()->GetSafeHwnd(), WM_WINDOWPOSCHANGED, 0, 0);
  EXPECT_FALSE(Name()->KeyboardLoaded()) << "minimising frees the library";
  EXPECT_FALSE(Name()->KeyboardShown());
  EXPECT_FALSE(Screen_TextInputOn());
  EXPECT_EQ(RovoLog().substr(before), "Show 0\n");

  context_.m_bMinimized = 0;
  SendMessageW(Name()->GetSafeHwnd(), WM_WINDOWPOSCHANGED, 0, 0);
  EXPECT_TRUE(Name()->KeyboardLoaded()) << "restoring loads it again";
  EXPECT_TRUE(Name()->KeyboardShown());
  EXPECT_TRUE(Screen_TextInputOn());
  EXPECT_EQ(RovoLog().substr(before), "Show 0\nShow 1\n");

  // A tap on the screen hides it; the field's focus shows it again.
  const size_t tapped = RovoLog().size();
  Screen_InjectTouch(470, 110);  // above the keyboard
  wintest::Pump();
  EXPECT_FALSE(Name()->KeyboardShown());
  Leave(25, 1);
  EXPECT_EQ(RovoLog().substr(tapped), "Show 0\nShow 0\n") << "tap, then the screen's end";
}

TEST_F(NameMainTest, TheDrawnKeyboardTypesKanaMarksAlphanumericsAndPutsItselfAway) {
  Open(25);
  ASSERT_TRUE(Name()->KeyboardShown());
  const CWnd& field = Name()->GetNameEdit();
  ASSERT_EQ(GetFocus(), field.GetSafeHwnd());
  TypeOnKeyboard(u"ぎゃらりーぱ");
  EXPECT_EQ(TextOf(field), "ぎゃらりーぱ");
  // A mark twice gives the plain kana back; on a kana it does not fit, nothing.
  TapMark("semi");
  EXPECT_EQ(TextOf(field), "ぎゃらりーは");
  TapMark("small");
  EXPECT_EQ(TextOf(field), "ぎゃらりーは");
  TapMark("delete");
  EXPECT_EQ(TextOf(field), "ぎゃらりー");
  Artefact("searchscreen_name_keyboard_kana");

  // The alphanumerics, and back to kana.
  TapMark("mode");
  TapKey(0, 1);  // A
  TapKey(0, 0);  // 1
  TapKey(6, 3);  // -
  Artefact("searchscreen_name_keyboard_alnum");
  EXPECT_EQ(TextOf(field), "ぎゃらりーA1-");
  for (int i = 0; i < 3; ++i) TapMark("delete");
  TapMark("mode");
  TypeOnKeyboard(u"ん");
  EXPECT_EQ(TextOf(field), "ぎゃらりーん");
  EXPECT_EQ(Screen_Composition(), u"");

  // Done puts the keyboard away: the screen's keys under it take taps again.
  TapMark("done");
  HWND keyboard = FindWindowW(u"RovoKeyboard", nullptr);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_FALSE(IsWindowVisible(keyboard));
  TapId(Name()->GetSafeHwnd(), 1601);
  EXPECT_EQ(Name()->GetStage(), CNameMain::kAreas);
  Leave(25, 1);
}

TEST_F(NameMainTest, WithoutTheKeyboardLibraryTheScreenStillSearches) {
  Host_SetProgramDir(SEARCHSCREEN_CODRANT_DIR);  // a program folder without the keyboard kit
  Open(25);
  EXPECT_FALSE(Name()->KeyboardLoaded());
  Type(u"とうきょう");
  TapId(Name()->GetSafeHwnd(), 1601);
  EXPECT_EQ(Name()->GetStage(), CNameMain::kAreas);
  EXPECT_EQ(device_.Read("Rovo.log"), "");
}

}  // namespace
