// The map screen: the program's main window. Its start-up shows the opening screen, checks the user
// files, creates the drawing engine on the window with its surfaces, the matching, voice, overlay and
// positioning engines, reads the folders, colours and display settings, places the car where the last
// run ended, and then lets the opening screen go on to the caution screen. Every screen change of the
// program passes through its WM_OR_CHANGESCREEN handler to the screen manager. Its end takes all of
// it down again in one order and ends the message loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "app/win_app.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_parts.h"

class CChorvel;
class MatchingIO;

class CMapScreen : public CMapScreenBase {
 public:
  CMapScreen();
  ~CMapScreen() override;

  // 0 always; a step whose object cannot be made is skipped.
  int Init(HWND window, int screenWidth, int screenHeight) override;

  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // wParam: the context; lParam: the requesting screen object or 0.
  LRESULT OnChangeScreen(WPARAM wParam, LPARAM lParam);
  // Closing the window (or SIGINT/SIGTERM, which the host turns into WM_CLOSE) ends the program as
  // the device's quit does: screen id 0 through the protocol.
  LRESULT OnClose(WPARAM wParam, LPARAM lParam);
  // A position record is waiting in the positioning listener; the parameters are not looked at.
  LRESULT OnGpsData(WPARAM wParam, LPARAM lParam);
  LRESULT OnGpsChangeSt(WPARAM wParam, LPARAM lParam);
  const WFC_MSGMAP* GetMessageMap() const override;

  CAppContext& GetContext() { return m_Context; }
  CScreenManager& GetScreenManager() { return m_ScreenManager; }
  int GetScale() const { return m_nScale; }
  MatchingIO* GetMatching() const { return m_pMatching; }
  CChorvel* GetVoice() const { return m_pVoice; }
  CPathSpot* GetDemoPath() const { return m_pDemoPath; }
  const WCHAR* GetLandNameFolder() const { return m_szLandNameFolder; }
  const WCHAR* GetNormalRoadLineColor() const { return m_szNormalRoadLineColor; }
  const WCHAR* GetTollRoadLineColor() const { return m_szTollRoadLineColor; }
  bool IsClosing() const { return m_bClosing; }
  // The travelled track: a trace point for the car position on the mark overlay, or during a demo
  // drive (with the trace display on) on the demo panel object's route overlay.
  void UpdateTrace();
  CMapInducement& GetInducement() { return m_Inducement; }
  CMapInducement& GetDemoInducement() { return m_DemoInducement; }
  CCompass& GetCompass() { return m_Compass; }
  // The layout "Map.rsu"; null after the end.
  CScreenData* GetScreenData() const { return m_pScreenData; }
  // The parts whose layout items are all there (the others are left out: nothing drawn).
  struct PartsShown {
    bool compass = false, carMark = false, panels = false;
  };
  const PartsShown& GetPartsShown() const { return m_PartsShown; }

 private:
  void OpenLogFile();
  void CloseLogFile();
  void ReadDrawingSettings();
  void DeleteSurfaces();
  void DeleteOverlay(CMapOverlay** overlay);
  void InitMapParts(HWND window);

  std::atomic<int32_t> m_nRerouteTimerRunning{0};
  std::atomic<int32_t> m_nRerouteDialogState{0};
  int m_bRerouteSearching = 0;
  uint8_t m_bRerouteLater = 0;
  uint8_t m_bRerouteDeferred = 0;
  CMapOverlay* m_pEnlargedOverlay = nullptr;
  CAppContext m_Context;
  CScreenManager m_ScreenManager;
  int m_nScale = 0;
  int m_nWidth = 0, m_nHeight = 0;
  HDC m_hMemDC = nullptr, m_hMemDC2 = nullptr;
  HBITMAP m_hMemBitmap = nullptr, m_hMemBitmap2 = nullptr;
  CCompass m_Compass;
  CMapInducement m_Inducement;      // the guidance panels
  CMapInducement m_DemoInducement;  // only its trace points, during a demo drive
  WCHAR m_szNormalRoadLineColor[16] = {};
  WCHAR m_szTollRoadLineColor[16] = {};
  CPathSpot* m_pDemoPath = nullptr;
  MatchingIO* m_pMatching = nullptr;
  WCHAR m_szLandNameFolder[260] = {};
  CChorvel* m_pVoice = nullptr;
  CScreenData* m_pScreenData = nullptr;
  PartsShown m_PartsShown;
  // Set first thing at the end: WM_DESTROY is posted, so the window lives on and every handler that
  // still runs returns at once.
  bool m_bClosing = false;
};

// Registers the program's route facade with the shell's facade seam (the map screen reaches it
// there; tests register doubles instead).
void MAP_RegisterRouteFacade();
