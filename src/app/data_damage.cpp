#include "app/data_damage.h"

#include <mutex>
#include <new>
#include <vector>

#include "platform/log.h"
#include "vistrel/vistrel.h"
#include "wfc/wnd.h"
#include "wincompat/winuser.h"

namespace {

std::mutex gMutex;
std::vector<std::u16string> gWaiting;

void CALLBACK ShowWaiting(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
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

// Inside the drawing: nothing is shown from here.
void Told(const WCHAR* engineText) {
  try {
    const std::u16string text = APP_MapDamageNotice(engineText);
    LOG_Printf(LOG_CAT_ERROR, u"%s", engineText);
    bool first = false;
    {
      std::lock_guard<std::mutex> l(gMutex);
      first = gWaiting.empty();
      gWaiting.push_back(text);
    }
    if (first) SetTimer(nullptr, 0, 0, ShowWaiting);
  } catch (const std::bad_alloc&) {
    // The log line may be all that is told.
  }
}

}  // namespace

std::u16string APP_MapDamageNotice(const WCHAR* engineText) {
  return u"地図データが壊れています (" + std::u16string(engineText ? engineText : u"") +
         u")。この範囲は地図データなしとして表示します。カードを確認してください。";
}

void APP_StartDamageNotices() { fnVistrelSetDamageListener(Told); }
