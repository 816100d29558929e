// The map screen: the program's main window. Its start-up shows the opening screen, checks the user
// files, creates the drawing engine on the window and centres the map on the last saved position,
// then lets the opening screen go on to the caution screen. Every screen change of the program
// passes through its WM_OR_CHANGESCREEN handler to the screen manager; its end saves nothing itself
// (the manager's exit path has written the position) and ends the message loop.
//
// What this window shows of the map is the drawing engine's map, blitted whole; buttons, the car
// mark and the map's own input come with the rest of the map screen.
#pragma once

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "app/win_app.h"

class CMapScreen : public CMapScreenBase {
 public:
  CMapScreen();
  ~CMapScreen() override;

  // 0 always; the steps that cannot be done (no drawing surface, no palette) are skipped.
  int Init(HWND window, int screenWidth, int screenHeight) override;

  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // wParam: the context; lParam: the requesting screen object or 0.
  LRESULT OnChangeScreen(WPARAM wParam, LPARAM lParam);
  // Closing the window (or SIGINT/SIGTERM, which the host turns into WM_CLOSE) ends the program as
  // the device's quit does: screen id 0 through the protocol.
  LRESULT OnClose(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CAppContext& GetContext() { return m_Context; }
  CScreenManager& GetScreenManager() { return m_ScreenManager; }
  int GetScale() const { return m_nScale; }

 private:
  void ReadDrawingSettings();
  void DeleteSurfaces();

  CAppContext m_Context;
  CScreenManager m_ScreenManager;
  int m_nScale = 0;
  int m_nWidth = 0, m_nHeight = 0;
  HDC m_hMemDC = nullptr, m_hMemDC2 = nullptr;
  HBITMAP m_hMemBitmap = nullptr, m_hMemBitmap2 = nullptr;
  bool m_bEnded = false;
};
