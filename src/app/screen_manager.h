// The screen manager: the program shows the map window and over it at most one screen at a time
// (plus, for some, a dialog screen over a screen that stays open). Screens never create each other:
// a screen names the next one by its id in the context and posts WM_OR_CHANGESCREEN to the main
// window, whose handler calls ChangeScreen. An id outside 1-50, and id 30, ends the program after
// saving the car position to Coordinates.ini.
//
// The screens of the other modules plug in through RegisterScreen: per id, how to construct the
// object bound to the context and how to initialise it once its window exists. An id whose screen
// is not registered is handled like a failed allocation (-1, nothing created, one LOG_ report).
#pragma once

#include "app/app_context.h"
#include "wfc/wnd.h"

struct APP_ScreenClass {
  // A new screen object bound to the context; null when it cannot be had.
  CWnd* (*construct)(CAppContext* context);
  // Its initialisation after the window was created; argument: the file index for the
  // file-restored notice (id 49), the mode for the reroute dialog (ids 33-38), else 0.
  void (*initialise)(CWnd* screen, CAppContext* context, int argument);
};

class CScreenManager {
 public:
  CScreenManager() = default;
  // Screens are not deleted here: the map screen's end has destroyed their windows.
  virtual ~CScreenManager() = default;
  CScreenManager(const CScreenManager&) = delete;
  CScreenManager& operator=(const CScreenManager&) = delete;

  void SetContext(CAppContext* context) { context_ = context; }
  void RegisterScreen(int id, const APP_ScreenClass& screenClass);

  // 0 after a change; -1 for a context other than the manager's own (nothing changes), when a
  // screen cannot be made, or when the program ends.
  int ChangeScreen(CAppContext* context, int destroyCurrent, HWND mainWindow, HINSTANCE instance);
  void DestroyScreen(int screenId);
  // The slot number + 1 of {window, flag}, or -1 when the 50 slots are taken.
  int RegisterWindow(HWND window, int flag);
  void UnregisterWindow(HWND window);
  // The window of the last transient screen (opening screen, searching, decision menu).
  HWND GetMapWindow() const { return context_ ? context_->m_hTransientWnd : nullptr; }
  CWnd* GetScreen(int screenId) const;

 private:
  static int Slot(int screenId);
  // Constructs, creates (full screen, per-instance class) and initialises the screen of id; the
  // window goes into the table with windowFlag, before the initialisation when registerFirst.
  int Create(int id, HINSTANCE instance, HWND owner, int argument, int windowFlag, bool registerFirst);
  int EndProgram(HWND mainWindow);
  void DisableUnder();

  CWnd* screens_[51] = {};
  APP_ScreenClass classes_[51] = {};
  CAppContext* context_ = nullptr;
};
