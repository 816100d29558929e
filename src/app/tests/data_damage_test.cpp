// The notices of damaged device files: what a reader tells through the file layer comes up once, from
// the user-interface thread's loop, in the error box with the file's name and what goes without it;
// the drawing engine's texts say what the drawing does instead.
#include <gtest/gtest.h>

#include <string>

#include "app/data_damage.h"
#include "platform/file_access.h"
#include "wincompat/testing/window_harness.h"
#include "wincompat/wstring.h"

namespace {

// Waits for the notices' timer (due a moment after the damage is told) and runs it: the box.
void RunTheNoticeTimer() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    DispatchMessageW(&m);
    if (m.message == WM_TIMER) break;
  }
}

TEST(DataDamage, AFileTheReadersTellComesUpOnceInTheBoxWithWhatGoesWithoutIt) {
  wintest::UseHeadlessScreen();
  APP_StartDamageNotices();
  AL_File_ForgetDamageForTest();
  const struct {
    const char16_t* path;
    const char* meaning;
    bool userFile = false;  // the program's own file: its text says where its bytes were kept
  } cases[] = {
      {u"\\Storage Card\\kiwi\\TOLL.TBL", "料金は表示できません"},
      {u"\\Storage Card\\kiwi\\tolllig.tbl", "料金は表示できません"},
      {u"\\00\\MAP\\ILUSTMAP.DAT", "交差点の案内図は表示できません"},
      {u"\\Storage Card\\kiwi\\EXTDATA.KWI", "案内の付加情報は表示できません"},
      {u"\\00\\MAP\\HWYID.TBL", "高速道路の案内の一部は表示できません"},
      {u"\\Storage Card\\kiwi\\ROAD.TBL", "道路名は表示できません"},
      {u"\\Storage Card\\kiwi\\FACIL.TBL", "施設名は表示できません"},
      {u"\\00\\MAP\\JCT01.DAT", "このファイルは使えません"},
      {u"\\GDMAVESP.DAT", "学習した平均速度は設定した速度からやり直します", true},
      {u"\\ROUTESTG.DAT", "保存したルートの設定は初期状態に戻します", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WStr_ToUtf8(c.path));
    testing::internal::CaptureStderr();
    AL_File_TellDamage(c.path, u"a read at 10 (2 bytes) lies beyond the file's end (the file has 11 bytes)");
    AL_File_TellDamage(c.path, u"told again");
    RunTheNoticeTimer();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvik: message box: Error: データが壊れています (" + WStr_ToUtf8(c.path) +
                  ": a read at 10 (2 bytes) lies beyond the file's end (the file has 11 bytes))。" +
                  c.meaning + (c.userFile ? "。\n" : "。カードを確認してください。\n"));
  }
  // The voice engine's listener, as its owner sets it.
  testing::internal::CaptureStderr();
  APP_TellFileDamage(u"\\My Flash Disk\\VOICE\\004.wav: the file is no sound that can be played");
  RunTheNoticeTimer();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VOICE\\004.wav: the file is no sound that can be played)。"
                                                        "この音声は再生できません。カードを確認してください。"),
            std::string::npos);
  AL_File_SetDamageListener(nullptr);
  AL_File_ForgetDamageForTest();
}

TEST(DataDamage, TheDrawingsNoticeSaysWhatIsDrawnInstead) {
  const struct {
    const char16_t* text;
    const char* meaning;
  } cases[] = {
      {u"\\My Flash Disk\\MAP\\5339.pmm: the block", "この範囲は地図データなしとして表示します"},
      {u"\\My Flash Disk\\LOGOMARK\\5339.PLM: the block", "このロゴマークは表示しません"},
      {u"\\My Flash Disk\\LOGOICON\\12.pli: the pixels", "このロゴマークは表示しません"},
      {u"\\My Flash Disk\\NORMAL.plx: no colour", "地図の色の一部は前の色のまま表示します"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WStr_ToUtf8(APP_MapDamageNotice(c.text)),
              "地図データが壊れています (" + WStr_ToUtf8(c.text) + ")。" + c.meaning + "。カードを確認してください。");
}

TEST(DataDamage, ADamagedLandNameFileLeavesTheSearchesEmptyListAsItWas) {
  wintest::UseHeadlessScreen();
  APP_StartDamageNotices();
  APP_ForgetDataDamageForTest();
  testing::internal::CaptureStderr();
  APP_TellSearchDataDamage(u"\\My Flash Disk\\LANDNAME\\5339.pvp.mdf: a read beyond the file's end");
  RunTheNoticeTimer();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("5339.pvp.mdf"), std::string::npos) << "told all the same";
  EXPECT_EQ(APP_SearchDamageNotice(), u"");
  testing::internal::CaptureStderr();
  APP_TellSearchDataDamage(u"\\My Flash Disk\\SEARCH\\Genre01.psi.mdf: a read beyond the file's end");
  RunTheNoticeTimer();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(APP_SearchDamageNotice(), u"検索データが壊れています。");
  APP_ForgetDataDamageForTest();
}

TEST(DataDamage, TheSearchDataNoticeSaysWhatGoesWithoutTheFile) {
  EXPECT_EQ(WStr_ToUtf8(APP_SearchDataDamageNotice(u"\\My Flash Disk\\LANDNAME\\5339.PVP.MDF: a read")),
            "検索データが壊れています (\\My Flash Disk\\LANDNAME\\5339.PVP.MDF: a read)。地図の地名は表示できません。"
            "カードを確認してください。");
  EXPECT_EQ(WStr_ToUtf8(APP_SearchDataDamageNotice(u"\\My Flash Disk\\SEARCH\\Genre01.psi.mdf: a read")),
            "検索データが壊れています (\\My Flash Disk\\SEARCH\\Genre01.psi.mdf: a read)。このデータでは検索できません。"
            "カードを確認してください。");
}

}  // namespace
