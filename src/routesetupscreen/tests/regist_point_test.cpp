// The registered point screens: the edit screen's starting texts and icon, its preview, the icon
// chosen with the up-down control, text entry with and without the keyboard kit, a stopped start,
// the confirmation's write and its failure, and the current position question.
#include <filesystem>
#include <fstream>

#include "app/user_places.h"
#include "outside/fixtar/gps_record.h"
#include "platform/log.h"
#include "routesetupscreen/tests/support/regist_point_support.h"
#include "wincompat/screen.h"

namespace {

using rsstest::ChosenPoint;

// Digits and the minus sign are ASCII, so widening each char to one UTF-16 unit keeps the text
// exact.
std::u16string Number(long v) {
  const std::string text = std::to_string(v);
  return std::u16string(text.begin(), text.end());
}

// The codes have a gap: indexes 1 to 8 are 621 to 628, but 9 and 10 are 630 and 631. An index
// outside 1 to 10 falls back to 621, while an unknown code such as 629 gives index 0, which tells
// it apart from the first icon.
TEST(RegistPointTexts, IconCodesByIndex) {
  const struct {
    int index;
    SHORT code;
  } icons[] = {{1, 621}, {8, 628}, {9, 630}, {10, 631}, {0, 621}, {11, 621}};
  for (const auto& i : icons) EXPECT_EQ(RSS_RegistIconCode(i.index), i.code) << i.index;
  const struct {
    SHORT code;
    int index;
  } codes[] = {{621, 1}, {628, 8}, {630, 9}, {631, 10}, {629, 0}, {-1, 0}};
  for (const auto& c : codes) EXPECT_EQ(RSS_RegistIconIndex(c.code), c.index) << c.code;
}

TEST(RegistPointTexts, InitialTextsByOrigin) {
  // The name is 5 units over its limit of 40. The comment text becomes 154 units with 13 units of
  // headings and a one-unit address, 4 over the limit of 150.
  const std::u16string name45(45, u'名'), long140(140, u'a');
  // Under its 13 units of headings, cut at 150 so that the last unit is the space before "b".
  const std::u16string note = std::u16string(150 - 13 - 1, u'c') + u" b";
  // The emoji takes two UTF-16 units, which makes 41. A plain cut at 40 would keep half of it, so
  // 39 units are expected.
  const std::u16string pair = std::u16string(39, u'a') + u"\U0001F600";
  const struct {
    const char* what;
    const char16_t* name;
    const char16_t* address;
    const char16_t* comment;
    // The return screen can outweigh the origin: 24 with 6 puts headings around address and note,
    // but 24 with 23, a point being edited, shows the note alone.
    int origin, returnScreen;
    std::u16string wantName, wantComment;
  } rows[] = {
      {"genre", u"店", u"町", u"朝", 24, 6, u"店", u"住所：\r\n町\r\nコメント\r\n朝"},
      {"genre, no address or comment", u"店", nullptr, nullptr, 24, 6, u"店", u"住所：\r\n\r\nコメント\r\n"},
      {"address search", u"店", u"町", u"朝", 21, 6, u"町", u""},
      {"map", u"店", u"町", u"朝", 2, 2, u"店", u""},
      {"telephone", u"店", u"町", u"朝", 27, 6, u"店", u""},
      {"registered point", u"店", u"町", u"朝", 23, 6, u"店", u"朝"},
      {"map code", u"店", u"町", u"朝", 50, 6, u"店", u"朝"},
      {"editing", u"店", u"町", u"朝", 24, 23, u"店", u"朝"},
      {"name of 45 cut to 40", name45.c_str(), u"", u"", 2, 2, name45.substr(0, 40), u""},
      {"a cut never splits a pair", pair.c_str(), u"", u"", 2, 2, pair.substr(0, 39), u""},
      {"no name", nullptr, u"町", u"", 2, 2, u"", u""},
      {"comment cut to 150", u"", u"町", long140.c_str(), 22, 6, u"",
       (u"住所：\r\n町\r\nコメント\r\n" + long140).substr(0, 150)},
      {"a cut ending in white space loses it", u"", u"", note.c_str(), 22, 6, u"",
       (u"住所：\r\n\r\nコメント\r\n" + note).substr(0, 149)},
  };
  for (const auto& r : rows) {
    // A new record for each row, so no text of the row before can stay behind where a row sets
    // null.
    SCH_PoiRecord record;
    record.SetName(r.name);
    record.SetAddress(r.address);
    record.SetNote(r.comment);
    EXPECT_EQ(RSS_RegistInitialName(record, r.origin), r.wantName) << r.what;
    EXPECT_EQ(RSS_RegistInitialComment(record, r.origin, r.returnScreen), r.wantComment) << r.what;
  }
}

// Opens the screens the way the program does: the helpers fill the context as the asking screen
// would, then request the screen by its number. Settings and files that a screen reads while
// opening must be changed before the helper is called.
class RegistPointTest : public rsstest::RouteSetupFixture {
 public:
  void SetUp() override {
    // The base comes first, because the layouts are written to the device it prepares.
    RouteSetupFixture::SetUp();
    rsstest::WriteRegistLayouts(device_);
  }
  // The edit screen for the point, asked for as the screen returnScreen asks for it.
  CRegistPointEdit* OpenEdit(const ChosenPoint& p, int origin, int returnScreen) {
    // The map is started once per test, so several edit screens can be opened in turn on the same
    // context.
    if (!context_) StartMap({6, 8});
    // An edit screen already open is named as the one to close, in m_hScreenWnd and in the
    // message, just as LeaveReplace does. The test then gets a newly built screen, not the old
    // one.
    if (CWnd* old = Open(13)) {
      context_->m_hScreenWnd = old->GetSafeHwnd();
      rsstest::Choose(*context_, p, origin, returnScreen);
      Ask(13, reinterpret_cast<LPARAM>(old));
    } else {
      rsstest::Choose(*context_, p, origin, returnScreen);
      Ask(13);
    }
    return static_cast<CRegistPointEdit*>(Open(13));
  }
  // A dialog (12 or 14) over the screen of id under.
  CRouteSetupScreen* OpenOver(int under, int id) {
    // Asking for the lower screen may change the return screen that the test has chosen, so it is
    // put back afterwards.
    const int keepReturn = context_->m_nReturnScreenId;
    if (!Open(under)) Ask(under);
    context_->m_nReturnScreenId = keepReturn;
    // The same fields that LeaveToDialog sets, with the id given by the test.
    context_->m_hScreenWnd = nullptr;
    context_->m_hDialogWnd = nullptr;
    context_->m_hUnderWnd = Open(under)->GetSafeHwnd();
    context_->m_nDialogScreenId = under;
    Ask(id);
    return static_cast<CRouteSetupScreen*>(Open(id));
  }
  // The register button of the open edit screen: the confirmation over it.
  CRouteSetupScreen* RegisterFromEdit() {
    // SendMessageW returns after the button handler has run, but the screen change is only posted;
    // it has to be handled before Open(14) can find the dialog.
    SendMessageW(Open(13)->GetSafeHwnd(), WM_COMMAND, 1305, 0);
    Settle();
    return static_cast<CRouteSetupScreen*>(Open(14));
  }
  // Looks for a waiting change request without taking it from the queue. It has to be called
  // before the messages are pumped, since pumping would remove the request.
  bool ChangeAsked() {
    MSG msg{};
    return PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                        PM_NOREMOVE);
  }
  std::u16string BoxText(HWND box) {
    // Large enough for the longest box, 150 units of comment and the terminator.
    WCHAR text[200] = {};
    GetWindowTextW(box, text, 200);
    return text;
  }
  std::pair<DWORD, DWORD> Selection(HWND box) {
    DWORD a = 0, b = 0;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  // The keyboard kit's calls as text; no file yet means no call yet.
  std::string RovoLog() const { return device_.Exists("Rovo.log") ? device_.Read("Rovo.log") : ""; }
  void Tap(int x, int y) {
    Screen_InjectTouch(x, y);
    wintest::Pump();
  }
  void SetSetting(const std::string& lines) {
    std::string ini = device_.Read("My Flash Disk/Orvik.ini");
    // Relies on "[Setting]" being the first line of the file. The inserted lines need their own
    // line ends, or the setting that follows would be joined to them.
    ini.insert(std::string("[Setting]\r\n").size(), lines);
    device_.Write("My Flash Disk/Orvik.ini", ini);
  }
};

// Checks the opening state first, then records one repaint and looks for the icon, the map copy,
// the centre mark and the labels among the drawing calls.
TEST_F(RegistPointTest, OpensWithThePointsTextsIconAndPreview) {
  const ChosenPoint p;
  CRegistPointEdit* edit = OpenEdit(p, 24, 6);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->MissingItems().empty());
  EXPECT_EQ(BoxText(edit->NameBox()), p.name);
  EXPECT_EQ(BoxText(edit->CommentBox()), std::u16string(u"住所：\r\n") + p.address + u"\r\nコメント\r\n" + p.note);
  EXPECT_EQ(SendMessageW(edit->NameBox(), EM_GETLIMITTEXT, 0, 0), 40);
  EXPECT_EQ(SendMessageW(edit->CommentBox(), EM_GETLIMITTEXT, 0, 0), 150);
  EXPECT_EQ(edit->IconIndex(), 1);
  EXPECT_NE(edit->UpDown(), nullptr);
  EXPECT_TRUE(edit->KeyboardLoaded());
  EXPECT_EQ(std::u16string(context_->m_EditPoint.GetName()), p.name) << "the working copy";

  // Each bitmap is tagged with its icon code, so the recording can tell which icon was drawn.
  for (int i = 1; i <= RSS_REGIST_ICONS; ++i) Gdi_SetBitmapTag(edit->IconBitmapForTest(i), RSS_RegistIconCode(i));
  Gdi_StartRecording(nullptr);
  RedrawWindow(edit->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const std::vector<GdiRecord> records = Gdi_Recorded();
  Gdi_StopRecording();
  bool icon = false, preview = false, mark = false;
  std::vector<std::u16string> labels;
  for (const GdiRecord& r : records) {
    if (r.op == GdiOp::TransparentImage && r.srcTag == 621) {
      icon = true;
      EXPECT_EQ(r.dst.left, 150 - 36) << "just left of the up-down control, of its size";
      // The icon's place follows the up-down control: its left edge at 150 less the icon's own
      // width of 36 gives 114. The 16 unit source is stretched to 36.
      EXPECT_EQ(r.dst.top, 174);
      EXPECT_EQ(r.dst.right - r.dst.left, 36);
      EXPECT_EQ(r.src.right - r.src.left, 16);
    }
    if (r.op == GdiOp::BitBlt && r.dst.left == 8 && r.dst.top == 8 && r.dst.right == 192 && r.dst.bottom == 164) {
      preview = true;
      // Half of the 480 x 272 screen less half of the 184 x 156 item: the copy starts at (148,
      // 58).
      EXPECT_EQ(r.src.left, 240 - 92) << "the middle of the engine's picture";
      EXPECT_EQ(r.src.top, 136 - 78);
    }
    if (r.op == GdiOp::DrawIconEx) {
      mark = true;
      // The mark's centre (100, 86) is the centre of the preview: 8 + 184 / 2 and 8 + 156 / 2.
      EXPECT_EQ(r.dst.left, 100 - 12);
      EXPECT_EQ(r.dst.top, 86 - 12);
    }
    if (r.op == GdiOp::DrawText) {
      labels.push_back(r.text);
      EXPECT_EQ(r.textColor & 0xFFFFFF, RGB(255, 255, 255));
      if (r.text == u"名称") {
        EXPECT_EQ(r.dst.right, 472) << "the label's right edge as written";
      }
    }
  }
  EXPECT_TRUE(icon);
  EXPECT_TRUE(preview);
  EXPECT_TRUE(mark);
  // The whole list is compared, so a missing label, an extra text or another order fails too.
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"名称", u"コメント"}));
  // The preview's settings stay in the context's engine after the paint, so they can be read from
  // it here.
  EXPECT_EQ(context_->m_MapEngine.GetRealScale(), 12500);
  EXPECT_EQ(context_->m_MapEngine.GetLongitude(), p.lon);
  EXPECT_EQ(context_->m_MapEngine.GetLatitude(), p.lat);
  Shot("regist_point_edit", {edit->GetSafeHwnd()});
}

// The stored code counts only when the return screen is 23: 630 gives icon 9 from there but icon 1
// from screen 6. The unknown code 629 also ends at icon 1.
TEST_F(RegistPointTest, EditingShowsTheStoredIconAndComment) {
  const struct {
    SHORT code;
    int returnScreen;
    WORD index;
  } rows[] = {{630, 23, 9}, {631, 23, 10}, {622, 23, 2}, {629, 23, 1}, {630, 6, 1}};
  for (const auto& r : rows) {
    ChosenPoint p;
    p.classCode = r.code;
    CRegistPointEdit* edit = OpenEdit(p, 23, r.returnScreen);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->IconIndex(), r.index) << r.code << " from " << r.returnScreen;
    EXPECT_EQ(BoxText(edit->CommentBox()), p.note);
  }
  // A point from the search history takes the origin its entry was made from (tag 0: the address
  // search, whose points are named by their address).
  ChosenPoint history;
  history.tag = 0;
  CRegistPointEdit* edit = OpenEdit(history, 26, 6);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(BoxText(edit->NameBox()), history.address);
  EXPECT_EQ(BoxText(edit->CommentBox()), u"");
}

TEST_F(RegistPointTest, OnlyTheScreensOwnUpDownChoosesOneOfTheTenIcons) {
  CRegistPointEdit* edit = OpenEdit(ChosenPoint{}, 24, 6);
  ASSERT_NE(edit, nullptr);
  HWND own = edit->GetSafeHwnd();
  // The arrows: the lower one steps toward 10, the upper one toward 1.
  Tap(168, 204);
  Tap(168, 204);
  // Starts at icon 1, so two steps down give 3 and one step up gives 2.
  EXPECT_EQ(edit->IconIndex(), 3);
  Tap(168, 178);
  EXPECT_EQ(edit->IconIndex(), 2);
  // The rows share one screen and run in order. The first two come from a foreign sender and must
  // leave the 2 reached by the taps; the next two are held to the range 1 to 10.
  const struct {
    const char* what;
    HWND from;
    WORD position;
    WORD index;
  } rows[] = {
      {"another window", edit->NameBox(), 5, 2},
      {"no window", nullptr, 6, 2},
      {"beyond 10", edit->UpDown(), 40, 10},
      {"below 1", edit->UpDown(), 0, 1},
      {"in range", edit->UpDown(), 9, 9},
  };
  for (const auto& r : rows) {
    // The position travels in the high word beside the scroll code, and lParam names the control
    // that sent it.
    SendMessageW(own, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, r.position), reinterpret_cast<LPARAM>(r.from));
    EXPECT_EQ(edit->IconIndex(), r.index) << r.what;
  }
  ASSERT_EQ(SendMessageW(own, WM_COMMAND, 1305, 0), 0);
  // The last row left index 9, which is code 630 because of the gap after 628.
  EXPECT_EQ(context_->m_EditPoint.GetClassCode(), 630) << "icon 9";
}

TEST_F(RegistPointTest, TheKeyboardFollowsTheTapsIntoAndOutsideTheBoxes) {
  CRegistPointEdit* edit = OpenEdit(ChosenPoint{}, 24, 6);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->KeyboardLoaded());
  HWND name = edit->NameBox(), comment = edit->CommentBox();
  // Only what is logged after this point is compared, so calls made while the screen opened do not
  // count.
  const size_t start = RovoLog().size();

  // First tap: the keyboard, the focus, the whole text selected.
  Tap(400, 45);
  EXPECT_EQ(RovoLog().substr(start), "Show 1\n");
  EXPECT_TRUE(edit->NameEditing());
  EXPECT_EQ(GetFocus(), name);
  // The whole name, which is five units long.
  EXPECT_EQ(Selection(name), std::make_pair(DWORD{0}, DWORD{5}));
  // Second tap: the caret at the tapped character, no keyboard call.
  const WORD at = LOWORD(SendMessageW(name, EM_CHARFROMPOS, 0, MAKELPARAM(46, 15)));
  // Strictly inside the text, so the caret expected below cannot be mistaken for one at either
  // end.
  ASSERT_GT(at, 0);
  ASSERT_LT(at, 5);
  // Taps are in screen coordinates: the box starts at (204, 30), so its inner point (46, 15) is
  // tapped at (250, 45).
  Tap(204 + 46, 30 + 15);
  EXPECT_EQ(Selection(name), std::make_pair(DWORD{at}, DWORD{at}));
  EXPECT_EQ(RovoLog().substr(start), "Show 1\n");

  // Into the comment (its top, above the keyboard): its own first tap.
  Tap(400, 110);
  EXPECT_TRUE(edit->CommentEditing());
  EXPECT_FALSE(edit->NameEditing());
  EXPECT_EQ(GetFocus(), comment);
  EXPECT_EQ(RovoLog().substr(start), "Show 1\nShow 1\n");

  // A button-up of the kept ids leaves text entry as it is.
  const int completions = Host_ImmNotifyCount();
  for (WPARAM kept : {2064, 2065}) SendMessageW(edit->GetSafeHwnd(), WM_LBUTTONUP, kept, MAKELPARAM(150, 240));
  // An unchanged count shows that no open composition was completed by these messages.
  EXPECT_EQ(Host_ImmNotifyCount(), completions);
  EXPECT_TRUE(edit->CommentEditing());

  // A tap on the background: the composition goes into the box, the keyboard away.
  SendMessageW(comment, EM_SETSEL, 0, -1);
  Screen_SetComposition(u"とうきょう");
  Tap(198, 120);  // between the map and the boxes, above the keyboard
  EXPECT_EQ(BoxText(comment), u"とうきょう");
  EXPECT_EQ(Screen_Composition(), u"");
  EXPECT_EQ(Host_ImmNotifyCount(), completions + 1);
  EXPECT_EQ(RovoLog().substr(start), "Show 1\nShow 1\nShow 0\n");
  EXPECT_FALSE(edit->CommentEditing());
  EXPECT_FALSE(edit->NameEditing());

  // The next tap shows it again; the screen's end hides it.
  Tap(400, 45);
  // After the keyboard has gone, a tap counts as a first tap again and selects the whole text.
  EXPECT_EQ(Selection(name), std::make_pair(DWORD{0}, DWORD{5}));
  // Names the edit screen as the one that closes while screen 1 is asked for; the last "Show 0"
  // comes from that closing.
  context_->m_hScreenWnd = edit->GetSafeHwnd();
  Ask(1, reinterpret_cast<LPARAM>(edit));
  EXPECT_EQ(RovoLog().substr(start), "Show 1\nShow 1\nShow 0\nShow 1\nShow 0\n");
}

TEST_F(RegistPointTest, WithoutTheKeyboardLibraryEveryBoxStillTakesText) {
  // Has to be set before the edit screen opens, because the screen has settled whether the library
  // is loaded by the time it is open.
  Host_SetProgramDir(device_.root());  // a program folder without the keyboard kit
  CRegistPointEdit* edit = OpenEdit(ChosenPoint{}, 2, 2);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->KeyboardLoaded());
  Tap(400, 45);
  Screen_InjectText(u"自宅");
  Tap(400, 150);
  Screen_InjectText(u"車");
  wintest::Pump();
  // A composition still open when register is pressed is part of the comment.
  Screen_SetComposition(u"庫");
  EXPECT_EQ(BoxText(edit->NameBox()), u"自宅") << "the selected name typed over";
  // Not followed by Settle, so the context still shows the request itself: next screen 14 and the
  // working copy.
  ASSERT_EQ(SendMessageW(edit->GetSafeHwnd(), WM_COMMAND, 1305, 0), 0);
  EXPECT_EQ(context_->m_nNextScreenId, 14);
  EXPECT_EQ(std::u16string(context_->m_EditPoint.GetName()), u"自宅");
  // The first character was typed and the second was still being composed when the button was
  // pressed.
  EXPECT_EQ(std::u16string(context_->m_EditPoint.GetNote()), u"車庫");
  EXPECT_EQ(RovoLog(), "");
}

// A readable folder setting leads to the same loaded library, so its value is not what picks the
// folder. A value of 300 characters cannot be read, and the screen then opens without the
// keyboard.
TEST_F(RegistPointTest, TheKeyboardFolderSettingNeverChoosesTheLibrary) {
  const struct {
    const char* what;
    std::string value;
    bool loaded;
  } rows[] = {
      {"another folder", "\\Storage Card", true},
      {"a value too long to read", std::string(300, 'd'), false},
  };
  const std::string ini = device_.Read("My Flash Disk/Orvik.ini");
  for (const auto& r : rows) {
    // Built from the original text each time, so the rows do not pile up sections in the file.
    device_.Write("My Flash Disk/Orvik.ini", ini + "[SoftwareKeyboad]\r\nDllFolder=" + r.value + "\r\n");
    CRegistPointEdit* edit = OpenEdit(ChosenPoint{}, 24, 6);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->KeyboardLoaded(), r.loaded) << r.what;
  }
}

TEST_F(RegistPointTest, AStoppedStartReturnsToTheScreenItCameFrom) {
  // The resource file without icon 3 (623): its index entry points beyond the file.
  const std::string resources = device_.HostPath("My Flash Disk/OrvikResource.dat");
  {
    // Opening for both input and output keeps the contents; output alone would empty the file.
    std::fstream f(resources, std::ios::in | std::ios::out | std::ios::binary);
    // Works out to byte 4982. The four bytes are overwritten in place, so the file keeps its
    // length and the other icons stay readable.
    f.seekp(8 * 623 - 6 + 4);
    f.write("\xFF\xFF\xFF\xFF", 4);
  }
  // The screen falls back to the return screen, and to screen 1 when there is none (-1).
  const struct {
    int returnScreen, next;
  } rows[] = {{6, 6}, {2, 2}, {-1, 1}};
  for (const auto& r : rows) {
    if (!context_) StartMap({6, 8});
    rsstest::Choose(*context_, ChosenPoint{}, 24, r.returnScreen);
    Ask(13);
    // The failed screen must not stay behind as a window, besides the id going back.
    EXPECT_EQ(Open(13), nullptr) << "from " << r.returnScreen;
    EXPECT_EQ(context_->m_nCurrentScreenId, r.next) << "from " << r.returnScreen;
  }
}

// A failed write must report once, ask for no screen change, keep both screens and the search
// data, and create no file at the default place.
TEST_F(RegistPointTest, AFailedWriteKeepsTheConfirmationWithNothingChanged) {
  const struct {
    const char* what;
    int returnScreen;
    const char* registFile;  // null: the default
  } rows[] = {
      {"a new point into a folder that is not there", 6, "\\No Such Folder\\RegistPoint.dat"},
      {"an edited point of a file that is not there", 23, nullptr},
  };
  const std::string ini = device_.Read("My Flash Disk/Orvik.ini");
  for (const auto& r : rows) {
    // Restores the settings, so the folder set for the first row does not reach the second, which
    // needs the default path.
    device_.Write("My Flash Disk/Orvik.ini", ini);
    if (r.registFile) SetSetting(std::string("RegistPointFile=") + r.registFile + "\r\n");
    ChosenPoint p;
    p.tag = 0;
    ASSERT_NE(OpenEdit(p, 24, r.returnScreen), nullptr);
    CRouteSetupScreen* confirm = RegisterFromEdit();
    ASSERT_NE(confirm, nullptr) << r.what;
    struct Capture {
      int reports = 0;
      // Static, because the sink is a plain function pointer; the counter reaches it through ctx.
      // The comparison adds 1 for a line that holds the text and 0 for any other.
      static void Sink(void* ctx, const WCHAR* line) {
        static_cast<Capture*>(ctx)->reports += std::u16string(line).find(u"RegistPoint:") != std::u16string::npos;
      }
    } log;
    LOG_SetSink(&Capture::Sink, &log);
    LOG_SetCategoryOn(LOG_CAT_UI, true);
    Press(confirm, 1);
    // Taken out before the counter goes out of scope at the end of the row.
    LOG_SetSink(nullptr, nullptr);
    EXPECT_EQ(log.reports, 1) << r.what;
    // Asked before the pump below, which would take a waiting request out of the queue and hide
    // it.
    EXPECT_FALSE(ChangeAsked()) << r.what;
    wintest::Pump();
    EXPECT_NE(Open(14), nullptr) << r.what;
    EXPECT_NE(Open(13), nullptr) << r.what;
    EXPECT_NE(context_->m_ChosenPoint.GetName(), nullptr) << "the search data kept: " << r.what;
    // In the first row this shows that the write does not fall back to the default path, in the
    // second that editing does not create the absent file.
    EXPECT_FALSE(device_.Exists("My Flash Disk/RegistPoint.dat")) << r.what;
    // Back to the edit screen for the next row.
    Press(confirm, 2);
    Settle();
  }
}

TEST_F(RegistPointTest, ANewRecordTakesTheFirstPointOrTheRecordsOwnPosition) {
  const struct {
    const char* what;
    std::vector<std::pair<LONG, LONG>> points;
    LONG pointLon, pointLat;
  } rows[] = {
      {"a point list", {{5000, 6000}, {7000, 8000}}, 5000, 6000},
      {"an empty point list", {}, 128812032 + 3000, 32810240 + 1500},
  };
  for (const auto& r : rows) {
    // Each row starts without the file, so exactly one line is expected after the write.
    std::filesystem::remove(device_.HostPath("My Flash Disk/RegistPoint.dat"));
    ChosenPoint p;
    p.points = r.points;
    ASSERT_NE(OpenEdit(p, 24, 6), nullptr);
    CRouteSetupScreen* confirm = RegisterFromEdit();
    ASSERT_NE(confirm, nullptr);
    Press(confirm, 1);
    Settle();
    const auto lines = rsstest::RegistLines();
    ASSERT_EQ(lines.size(), 1u) << r.what;
    const auto f = rsstest::Fields(lines[0]);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[0], p.name);
    EXPECT_EQ(f[2], u"621");
    // Fields 3 and 4 hold the record's own position, fields 5 and 6 the point's. This longitude,
    // 128812032 + 3000, is the same in both rows; only the point's fields depend on the list.
    EXPECT_EQ(f[3], u"128815032");
    EXPECT_EQ(f[5], Number(r.pointLon)) << r.what;
    EXPECT_EQ(f[6], Number(r.pointLat)) << r.what;
  }
}

// A fix counts only with status 'A' and both coordinates other than zero. In the other cases the
// car is moved to the chosen point, and in every case the screen goes to 1.
TEST_F(RegistPointTest, TheCurrentPositionMovesTheCarOnlyWithoutAValidFix) {
  const ChosenPoint p;
  const struct {
    const char* what;
    char status;
    int32_t lon, lat;
    bool moved;
  } rows[] = {
      {"a valid fix", 'A', 128800000, 32800000, false},
      {"no fix", 'V', 128800000, 32800000, true},
      {"a fix without a longitude", 'A', 0, 32800000, true},
      {"a fix without a latitude", 'A', 128800000, 0, true},
  };
  StartMap({6, 8});
  rsstest::WriteRegistLayouts(device_);
  for (const auto& r : rows) {
    constexpr LONG kCarLon = 128700000, kCarLat = 32700000;
    // Put back for each row, since a row that moves the car would otherwise change the start of
    // the next.
    PutCar(kCarLon, kCarLat);
    GPS_Fix fix;
    fix.status = r.status;
    fix.longitude = r.lon;
    fix.latitude = r.lat;
    // Written straight into the context's record, so the position question finds this fix there
    // when it is answered.
    GPS_EncodeRecord(fix, context_->m_GpsRecord.data());
    rsstest::Choose(*context_, p, 24, 6);
    CRouteSetupScreen* question = OpenOver(6, 12);
    ASSERT_NE(question, nullptr);
    Press(question, 1);
    Settle();
    EXPECT_EQ(context_->m_nCurrentScreenId, 1) << r.what;
    const APP_GeoPoint car = context_->m_CarMark.GetPosition();
    EXPECT_EQ(car.longitude, r.moved ? p.lon : kCarLon) << r.what;
    EXPECT_EQ(car.latitude, r.moved ? p.lat : kCarLat) << r.what;
  }
}

}  // namespace
