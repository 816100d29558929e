/*
 * Switches the program from one screen to the next and keeps at most one screen object for each
 * slot. ChangeScreen closes the open window and dialog, drops the current screen when asked, then
 * takes the next id from the shared context and usually builds that screen through Create. Ids 1
 * and 2 are the map, which is only redrawn in the main window, and an unknown id ends the program.
 * A class must be registered for a slot before its screen can be built.
 */
#include "app/screen_manager.h"

#include "app/data_file_check.h"
#include "platform/log.h"
#include "wfc/messages.h"
#include "platform/settings.h"
#include "wincompat/wstring.h"

namespace {

bool OneOf(int id, std::initializer_list<int> ids) {
  for (int i : ids)
    if (i == id) return true;
  return false;
}

}  // namespace

// Ids that share a slot also share one class and one object: 36 gives 33 and 45 gives 42. The
// map's ids 1 and 2 have no slot and give -1.
int CScreenManager::Slot(int id) {
  if (id < 3 || id > 50 || id == 30) return -1;
  if (id >= 33 && id <= 38) return 33;  // the reroute dialog in its modes
  if (id >= 42 && id <= 48) return 42;  // the message screen
  return id;
}

// A later registration replaces the earlier one, also when it comes under another id of the same
// slot.
void CScreenManager::RegisterScreen(int id, const APP_ScreenClass& screenClass) {
  const int slot = Slot(id);
  if (slot < 0) return;
  classes_[slot] = screenClass;
}

CWnd* CScreenManager::GetScreen(int id) const {
  const int slot = Slot(id);
  return slot < 0 ? nullptr : screens_[slot];
}

// Answers the slot number counted from 1, or -1 when there is no context or every slot is taken.
int CScreenManager::RegisterWindow(HWND window, int flag) {
  if (!context_) return -1;
  for (int i = 0; i < APP_WINDOW_SLOTS; ++i)
    if (!context_->m_aWindows[i].window) {
      context_->m_aWindows[i] = APP_WindowSlot{window, flag};
      return i + 1;
    }
  return -1;
}

void CScreenManager::UnregisterWindow(HWND window) {
  if (!context_ || !window) return;
  APP_WindowSlot* slots = context_->m_aWindows;
  int at = 0;
  while (at < APP_WINDOW_SLOTS && slots[at].window != window) ++at;
  if (at == APP_WINDOW_SLOTS) return;
  int i = at;
  // Later entries move down so that the list has no gap: A, B, C without A becomes B, C, empty.
  for (; i + 1 < APP_WINDOW_SLOTS && slots[i + 1].window; ++i) slots[i] = slots[i + 1];
  slots[i] = APP_WindowSlot{};
}

void CScreenManager::DestroyScreen(int id) {
  const int slot = Slot(id);
  if (slot < 0 || !screens_[slot]) return;
  // The handle must be read before the delete, because the list entry is found by it afterwards.
  HWND window = screens_[slot]->GetSafeHwnd();
  delete screens_[slot];
  screens_[slot] = nullptr;
  if (window) UnregisterWindow(window);
}

void CScreenManager::DisableUnder() {
  if (context_->m_hUnderWnd) EnableWindow(context_->m_hUnderWnd, FALSE);
}

int CScreenManager::Create(int id, HINSTANCE instance, HWND owner, int argument, int windowFlag,
                           bool registerFirst) {
  // The id must have a slot, as the index is not checked here. ChangeScreen ends the program or
  // answers for the map before any other id could arrive.
  const APP_ScreenClass& screenClass = classes_[Slot(id)];
  CWnd* screen = screenClass.construct ? screenClass.construct(context_) : nullptr;
  if (!screen) {
    // A screen that cannot be had, or one not built into this program.
    LOG_ReportError(u"screen_manager", __LINE__, static_cast<uint32_t>(id), 0);
    return -1;
  }
  const int slot = Slot(id);
  // This comes after the new object was made, so a failed construction leaves the old screen in
  // place.
  DestroyScreen(id);  // a screen of this id left behind goes first
  screens_[slot] = screen;
  screen->Create(0, nullptr, nullptr, WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 owner, nullptr, instance, nullptr);
  // With registerFirst the window is already listed while initialise runs; otherwise it is listed
  // only afterwards.
  if (registerFirst) RegisterWindow(screen->GetSafeHwnd(), windowFlag);
  if (screenClass.initialise) screenClass.initialise(screen, context_, argument);
  if (!registerFirst) RegisterWindow(screen->GetSafeHwnd(), windowFlag);
  return 0;
}

int CScreenManager::EndProgram(HWND mainWindow) {
  delete context_->m_pGpsConnection;
  context_->m_pGpsConnection = nullptr;
  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "CoordinatesFile", "\\My Flash Disk\\Coordinates.ini", path, MAX_PATH, nullptr);
  CheckDataFile(path, 1);
  WCHAR value[16];
  // The car's last position is stored as decimal text, longitude and latitude under separate keys.
  swprintf(value, 16, u"%ld", context_->m_CarMark.GetPosition().longitude);
  SETTING_WriteString("Map", "LastLongitude", value, path);
  swprintf(value, 16, u"%ld", context_->m_CarMark.GetPosition().latitude);
  SETTING_WriteString("Map", "LastLatitude", value, path);
  // Posted, not sent, so this call returns before the main window handles it.
  PostMessageW(mainWindow, WM_DESTROY, 0, 0);
  return -1;
}

int CScreenManager::ChangeScreen(CAppContext* context, int destroyCurrent, HWND mainWindow, HINSTANCE instance) {
  // The main window is enabled while the old windows close; further down it is disabled again for
  // all ids but 1, 2 and 39.
  if (mainWindow) EnableWindow(mainWindow, TRUE);
  // The one context of the program: a pointer from anywhere else changes nothing.
  if (!context || context != context_) return -1;
  CAppContext& c = *context_;
  if (c.m_hScreenWnd) {
    if (c.m_hUnderWnd) EnableWindow(c.m_hUnderWnd, TRUE);
    DestroyWindow(c.m_hScreenWnd);
    c.m_hScreenWnd = nullptr;
  }
  if (c.m_hDialogWnd) {
    DestroyWindow(c.m_hDialogWnd);
    DestroyScreen(c.m_nDialogScreenId);
    c.m_hDialogWnd = nullptr;
  }
  // Must come before the current id is overwritten below, since it names the screen that is being
  // left.
  if (destroyCurrent) DestroyScreen(c.m_nCurrentScreenId);
  c.m_hMainWnd = mainWindow;
  const int id = c.m_nNextScreenId;
  c.m_nCurrentScreenId = id;
  c.m_hTransientWnd = nullptr;
  if (id != 1 && id != 2 && id != 39 && mainWindow) EnableWindow(mainWindow, FALSE);
  if (id < 1 || id > 50 || id == 30) return EndProgram(mainWindow);

  // Reading the flag also clears it, so one request keeps one screen.
  auto keep = [&c]() {
    if (!c.m_bReuseScreen) return false;
    c.m_bReuseScreen = 0;
    return true;
  };
  switch (id) {
    case 1:
    case 2:
      // The map is never rebuilt, so a request to keep the screen under the requester (the
      // searching animation closing over the map) is answered here; left set, the one-shot flag
      // would make the next request keep a screen that no longer exists.
      c.m_bReuseScreen = 0;
      c.m_bMapShown = 1;
      if (id == 1) {
        // Id 1 turns mode 1 into 0, and id 2 turns every mode but 3 into 1. Mode 3 survives both,
        // and only following the car is switched on or off.
        if (c.m_nMapMode == 1) c.m_nMapMode = 0;
        else if (c.m_nMapMode == 3) c.m_bFollowCar = 1;
      } else {
        if (c.m_nMapMode != 3) c.m_nMapMode = 1;
        else c.m_bFollowCar = 0;
      }
      // The screens shown meanwhile share the drawing engine (the point previews set their own
      // scale): the map comes back at the scale it kept.
      if (c.m_nSavedScale > 0) c.m_MapEngine.SetRealScale(c.m_nSavedScale);
      InvalidateRect(mainWindow, nullptr, FALSE);
      // Sent directly, so the map is painted before this call returns.
      SendMessageW(mainWindow, WM_PAINT, 0, 0);
      return 0;
    case 3:
    case 17: {
      if (Create(id, instance, nullptr, 0, 0, false) < 0) return -1;
      // Remembered only until the next change, which clears it before building anything.
      c.m_hTransientWnd = screens_[Slot(id)]->GetSafeHwnd();
      return 0;
    }
    case 39: {
      if (Create(id, instance, mainWindow, 0, 0, false) < 0) return -1;
      c.m_hTransientWnd = screens_[Slot(id)]->GetSafeHwnd();
      return 0;
    }
    case 4:
      UpdateWindow(mainWindow);
      DisableUnder();
      return Create(id, instance, nullptr, 0, 0, false);
    case 7:
    case 20:
      // Nothing is built when the screen is kept: the window under it is enabled again, and a
      // saved under window takes its place as the current one.
      if (c.m_bReuseScreen) {
        if (c.m_hUnderWnd) EnableWindow(c.m_hUnderWnd, TRUE);
        c.m_bReuseScreen = 0;
        if (c.m_hSavedUnderWnd) {
          c.m_hUnderWnd = c.m_hSavedUnderWnd;
          c.m_hSavedUnderWnd = nullptr;
        }
        return 0;
      }
      DisableUnder();
      return Create(id, instance, nullptr, 0, 0, false);
    case 16:
      c.m_bMapShown = 0;
      if (c.m_bReuseScreen) {
        // The screen is kept either way; the flag is cleared only when the route overlay holds at
        // least one path.
        if (c.m_pRouteOverlay && c.m_pRouteOverlay->GetPathCount() >= 1) c.m_bReuseScreen = 0;
        return 0;
      }
      return Create(id, instance, nullptr, 0, 1, true);
    case 33:
    case 34:
    case 36:
    case 37:
    case 38: {
      // While the program is minimised no dialog is built. Ids 33, 34 and 36 are noted as
      // deferred, whereas 37 and 38 drop the reuse request.
      if (c.m_bMinimized == 1) {
        if (c.m_pRerouteDialogState) *c.m_pRerouteDialogState = 0;
        if (id <= 36) {
          if (c.m_pRerouteDeferred) *c.m_pRerouteDeferred = 1;
        } else {
          c.m_bReuseScreen = 0;
          if (id == 37) EnableWindow(mainWindow, TRUE);
        }
        return 0;
      }
      DisableUnder();
      // Mode 2 is missing because id 35 builds no dialog and posts a message to the main window
      // instead.
      const int mode = id == 33 ? 0 : id == 34 ? 1 : id == 36 ? 3 : id == 37 ? 4 : 5;
      return Create(id, instance, nullptr, mode, 0, false);
    }
    case 35:
      DisableUnder();
      PostMessageW(mainWindow, WFC_Messages().mapDataWork, 0, 2);
      return 0;
    case 49: {
      // Takes the first restored file only. Its flag is cleared below, so a further file gets its
      // notice on a later request.
      int file = -1;
      for (int i = 0; i < 5 && file < 0; ++i)
        if (c.m_bRestored[i]) file = i;
      if (file < 0 || !classes_[49].construct) {
        // Nothing to tell (or no notice in this program): as if the notice had been closed at once.
        c.m_nNextScreenId = c.m_nDialogScreenId;
        // The check for 49 stops the call from repeating itself without end when the dialog's
        // screen is the notice itself.
        return c.m_nNextScreenId == 49 ? -1 : ChangeScreen(context, 0, mainWindow, instance);
      }
      c.m_bRestored[file] = 0;
      DisableUnder();
      return Create(id, instance, nullptr, file, 0, false);
    }
  }
  // keep() runs only for the listed ids, so other screens leave the flag as it is. A kept screen
  // returns before m_bMapShown changes, unlike id 16.
  if (OneOf(id, {5, 6, 13, 23, 25, 26, 28, 29}) && keep()) return 0;
  if (OneOf(id, {5, 13, 29})) c.m_bMapShown = 0;
  if (OneOf(id, {8, 9, 10, 11, 12, 14, 15, 18, 19, 40, 41, 42, 43, 44, 45, 46, 47, 48})) DisableUnder();
  if (OneOf(id, {9, 10, 11})) EnableWindow(mainWindow, FALSE);
  return Create(id, instance, nullptr, 0, 0, false);
}
