#include "app/data_damage.h"

#include <mutex>
#include <new>
#include <vector>

#include "mapdata/kwi_startup.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "searchdb/sch_files.h"
#include "vistrel/vistrel.h"
#include "wfc/wnd.h"
#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

namespace {

std::mutex gMutex;
std::vector<std::u16string> gWaiting;
std::u16string gRouteDamage, gSearchDamage;  // the first told of each

void Keep(std::u16string* first, const WCHAR* engineText) {
  std::lock_guard<std::mutex> l(gMutex);
  if (first->empty() && engineText) *first = engineText;
}
DWORD gUiThread = 0;

void CALLBACK ShowWaiting(HWND, UINT, UINT_PTR id, DWORD) {
  if (id) KillTimer(nullptr, id);
  for (;;) {
    std::u16string text;
    {
      std::lock_guard<std::mutex> l(gMutex);
      if (gWaiting.empty()) return;
      text = gWaiting.front();
      gWaiting.erase(gWaiting.begin());
    }
    // The box runs a message loop of its own: damage found meanwhile waits its turn here.
    WFC_MessageBox(text.c_str(), u"Error", MB_ICONINFORMATION);
  }
}

// Inside the drawing or the data's start: nothing is shown from here. The box comes from the
// user-interface thread's message loop: a timer of its own, or a timer message posted to it.
void Queue(const std::u16string& text, const WCHAR* engineText) {
  try {
    LOG_Printf(LOG_CAT_ERROR, u"%s", engineText);
    bool first = false;
    {
      std::lock_guard<std::mutex> l(gMutex);
      first = gWaiting.empty();
      gWaiting.push_back(text);
    }
    if (!first) return;
    if (GetCurrentThreadId() == gUiThread) SetTimer(nullptr, 0, 0, ShowWaiting);
    else PostThreadMessageW(gUiThread, WM_TIMER, 0, reinterpret_cast<LPARAM>(&ShowWaiting));
  } catch (const std::bad_alloc&) {
    // The log line may be all that is told.
  }
}

void ToldTile(const WCHAR* engineText) {
  try {
    Queue(APP_MapDamageNotice(engineText), engineText);
  } catch (const std::bad_alloc&) {
  }
}

// The damaged file an engine's text names (it begins "<path>: "), and its name alone.
std::u16string FileOf(const std::u16string& engineText) {
  const size_t colon = engineText.find(u": ");
  return colon == std::u16string::npos ? engineText : engineText.substr(0, colon);
}

// Whether the file an engine's text names ends in tail (ASCII, lower case), whatever its case.
bool NamesFileEnding(const std::u16string& engineText, const char16_t* tail) {
  const std::u16string file = FileOf(engineText), t = tail;
  if (file.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if ((file[file.size() - t.size() + i] | 0x20) != t[i]) return false;
  return true;
}
}  // namespace

void APP_TellRouteDataDamage(const WCHAR* engineText) {
  try {
    Keep(&gRouteDamage, engineText);
    Queue(APP_RouteDataDamageNotice(engineText), engineText);
  } catch (const std::bad_alloc&) {
  }
}

void APP_TellSearchDataDamage(const WCHAR* engineText) {
  try {
    // The land-name areas are read for the map's place name: a search's empty list owes them nothing.
    if (!NamesFileEnding(engineText ? engineText : u"", u".pvp.mdf")) Keep(&gSearchDamage, engineText);
    Queue(APP_SearchDataDamageNotice(engineText), engineText);
  } catch (const std::bad_alloc&) {
  }
}

void APP_TellFileDamage(const WCHAR* engineText) {
  try {
    Queue(APP_FileDamageNotice(engineText), engineText);
  } catch (const std::bad_alloc&) {
  }
}

std::u16string APP_RouteDataDamage() {
  std::lock_guard<std::mutex> l(gMutex);
  return gRouteDamage;
}

std::u16string APP_SearchDataDamage() {
  std::lock_guard<std::mutex> l(gMutex);
  return gSearchDamage;
}

std::u16string APP_RouteSearchDamageNotice() {
  const std::u16string told = APP_RouteDataDamage();
  if (told.empty()) return told;
  return u"地図データ " + FileOf(told) + u" が壊れているため、ルート探索はできません。カードを確認してください。";
}

std::u16string APP_SearchDamageNotice() {
  // A list row holds some twenty characters: the file is named in the box.
  return APP_SearchDataDamage().empty() ? std::u16string() : std::u16string(u"検索データが壊れています。");
}

void APP_ForgetDataDamageForTest() {
  std::lock_guard<std::mutex> l(gMutex);
  gRouteDamage.clear();
  gSearchDamage.clear();
}

std::u16string APP_MapDamageNotice(const WCHAR* engineText) {
  const std::u16string text = engineText ? engineText : u"";
  // What the drawing does without the file, by the kind of file its text names.
  const char16_t* meaning = NamesFileEnding(text, u".plm") || NamesFileEnding(text, u".pli")
                                ? u"このロゴマークは表示しません"
                            : NamesFileEnding(text, u".plx") ? u"地図の色の一部は前の色のまま表示します"
                                                             : u"この範囲は地図データなしとして表示します";
  return u"地図データが壊れています (" + text + u")。" + meaning + u"。カードを確認してください。";
}

std::u16string APP_FileDamageNotice(const WCHAR* engineText) {
  const std::u16string text = engineText ? engineText : u"";
  // What the program does without the file, by the file its text names.
  const struct {
    const char16_t* tail;
    const char16_t* meaning;
    bool userFile = false;  // the device's own file, written by the program: no card to check
  } kinds[] = {{u"toll.tbl", u"料金は表示できません"},
               {u"tolllig.tbl", u"料金は表示できません"},
               {u"tollmid.tbl", u"料金は表示できません"},
               {u"ilustmap.dat", u"交差点の案内図は表示できません"},
               {u"extdata.kwi", u"案内の付加情報は表示できません"},
               {u"hwyid.tbl", u"高速道路の案内の一部は表示できません"},
               {u"road.tbl", u"道路名は表示できません"},
               {u"facil.tbl", u"施設名は表示できません"},
               {u".wav", u"この音声は再生できません"},
               {u"gdmavesp.dat", u"学習した平均速度は設定した速度からやり直します", true},
               {u"routestg.dat", u"保存したルートの設定は初期状態に戻します", true}};
  std::u16string meaning = u"このファイルは使えません";
  bool userFile = false;
  for (const auto& k : kinds)
    if (NamesFileEnding(text, k.tail)) {
      meaning = k.meaning;
      userFile = k.userFile;
      break;
    }
  // A user file's text says where its damaged bytes were kept.
  return u"データが壊れています (" + text + u")。" + meaning +
         (userFile ? u"。" : u"。カードを確認してください。");
}

std::u16string APP_RouteDataDamageNotice(const WCHAR* engineText) {
  return u"地図データが壊れています (" + std::u16string(engineText ? engineText : u"") +
         u")。ルート探索はできません。カードを確認してください。";
}

std::u16string APP_SearchDataDamageNotice(const WCHAR* engineText) {
  const std::u16string text = engineText ? engineText : u"";
  // The land-name areas serve the map's place name, not a search.
  const char16_t* meaning =
      NamesFileEnding(text, u".pvp.mdf") ? u"地図の地名は表示できません" : u"このデータでは検索できません";
  return u"検索データが壊れています (" + text + u")。" + meaning + u"。カードを確認してください。";
}

void APP_StartDamageNotices() {
  gUiThread = GetCurrentThreadId();
  fnVistrelSetDamageListener(ToldTile);
  KWI_SetDamageListener(APP_TellRouteDataDamage);
  SCH_SetDamageListener(APP_TellSearchDataDamage);
  AL_File_SetDamageListener(APP_TellFileDamage);
}
