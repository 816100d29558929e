// The map screen: the program's main window. Its start-up shows the opening screen, checks the user
// files, creates the drawing engine on the window with its surfaces, the matching, voice, overlay and
// positioning engines, reads the folders, colours and display settings, places the car where the last
// run ended, and then lets the opening screen go on to the caution screen. Every screen change of the
// program passes through its WM_OR_CHANGESCREEN handler to the screen manager. Its end takes all of
// it down again in one order and ends the message loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/app_context.h"
#include "app/screen_manager.h"
#include "app/win_app.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_parts.h"
#include "orvikmap/map_route.h"
#include "orvikmap/map_view.h"

class CChorvel;
class CScreenData;
class MatchingIO;

class CMapGuideEvent;

class CMapScreen : public CMapScreenBase {
  friend class CMapGuideEvent;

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

  // ---- drawing and composition ----
  // The picture: the engine's map copied into the composition surface, the parts over it, one blit
  // to dc at rect; the blit's result, 0 when a draw already runs.
  int Draw(HDC dc, const RECT& rect);
  int DrawMapParts(HDC dc, const RECT& rect);
  int SetScale(int scale);
  // The place-name and coordinate texts of a position; the place name is looked up again only when
  // the position differs from the last lookup's.
  void UpdateInfoTexts(LONG longitude, LONG latitude);
  const WCHAR* GetPlaceName() const { return m_szPlaceName; }
  const WCHAR* GetCoordinates() const { return m_szCoordinates; }
  const WCHAR* GetTimeText() const { return m_szTimeText; }
  int GetInfoMode() const { return m_nInfoMode; }
  HDC GetCompositionDC() const { return m_hMemDC; }

  // ---- input and commands ----
  // Init step 8: the seven map buttons (and the TV button with the companion library), the
  // press-ignore areas and the two icons. 1.
  int CreateMapButtons(HWND parent);
  // -1 without buttons or in a press-ignore area, the control id of the visible button there, else 0.
  int HitTest(POINT point) const;
  // The map buttons' commands by control id: 0, or -1 for another id or a refused zoom.
  int OnMapCommand(int controlId);
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnUnexpectedLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  LRESULT OnToMap(WPARAM wParam, LPARAM lParam);
  // Drops a press before a dialog opens: the zoom repeat or the scroll stopped; 1.
  int CancelPress(bool redraw);
  // Layout item index -> the button (null when its item is missing); index 7 the TV button.
  CMapButton* GetMapButton(int index) const;
  int GetPressedId() const { return m_nPressedId; }
  int GetZoomState(bool zoomIn) const { return zoomIn ? m_nZoomInState : m_nZoomOutState; }
  // Tests: the millisecond clock that paces a held scroll (GetTickCount unless set).
  void SetScrollClock(DWORD (*now)()) { m_pfnScrollClock = now; }
  HICON GetCentreIcon() const { return m_hCentreIcon; }
  HICON GetDragIcon() const { return m_hDragIcon; }
  uint8_t& RerouteLater() { return m_bRerouteLater; }

  // ---- the route on the map ----
  // WM_OR_MAPDATAWORK (code, sub-code): 0, or -1 for another code or a demo refused outside guidance.
  LRESULT OnMapDataWork(WPARAM code, LPARAM subCode);
  // Searches the request's route (a re-search when a route exists), draws it, hands it to the
  // matching engine and, for a demo, computes the demo path: 1, or 0 with the error screen asked for.
  // Without useViaKinds the via points keep kind 0.
  int SearchRoute(const MAP_RouteRequest& request, bool useViaKinds = true);
  // Takes over the route the route confirmation drew and starts guidance.
  int RestoreRoute(const MAP_RouteRequest& request);
  int StartDemo(bool hasRoute);
  // The demo drive's timer tick: the next point of the demo path, or the end of the drive.
  void DemoStep();
  void AskReroute();
  void ShowGuideStartNotice();
  void ShowRerouteNotice();
  // 1, or 0 when the route setting file could not be deleted (the route is cleared and the map leaves
  // guidance all the same).
  int EndRoute(int deleteSetting);
  int FailRoute();
  void SetMatchingRoute();
  // The map buttons' route acts: a postponed reroute run now; the demo drive ended from the menu.
  void RerouteNow();
  void EndDemoDrive(bool fromMenu);
  CMapGuideEvent* GetGuideEvent() const { return m_pGuideEvent.get(); }
  CMapOverlay* GetEnlargedOverlay() const { return m_pEnlargedOverlay; }
  int GetHighwaySavedScale() const { return m_nHighwaySavedScale; }
  int GetEnlargedSavedScale() const { return m_nEnlargedSavedScale; }
  int GetDemoIndex() const { return m_nDemoIndex; }
  int GetRerouteSearching() const { return m_bRerouteSearching; }
  std::atomic<int32_t>& RerouteDialogState() { return m_nRerouteDialogState; }
  std::atomic<int32_t>& RerouteTimerRunning() { return m_nRerouteTimerRunning; }
  uint8_t& RerouteDeferred() { return m_bRerouteDeferred; }

 private:
  bool InGuidance() const { return m_Context.m_nMapMode == 3; }
  // Whether "Map.rsu" holds the item; every missing item the screen uses is told once, at load.
  bool HasItem(int index) const;
  void CheckLayout();
  bool HighwayPanelShown() const;
  MAP_ViewState ViewState() const;
  void Redraw();
  // Copies the engine's surface into the composition surface, narrowed beside the highway panel.
  void CopyMapSurface();
  // The zoom animation's four frames into dc: the new map grows over the old picture (zoom in) or
  // the old picture shrinks over the new map.
  void AnimateZoom(HDC dc, bool zoomIn);
  void DrawScaleBar(HDC dc);
  void DrawLabel(HDC dc, const CMapButton& button, const WCHAR* text);
  int Zoom(bool zoomIn);
  // One step of the held scroll towards the pressed point; first: the press's own step.
  void ScrollStep(bool first);
  void DestroyMapButtons();

  void OpenLogFile();
  void CloseLogFile();
  void ReadDrawingSettings();
  void DeleteSurfaces();
  void DeleteOverlay(CMapOverlay** overlay);
  void InitMapParts(HWND window);

  void StopMapTimers();
  void RecreateRouteOverlay();
  void RecreateMarkOverlay();
  void MoveToEnd(CMapOverlay* overlay);
  void MoveMarkOverlayToEnd();
  void ForceRedraw();
  void StartGuidanceWithListener();
  bool RouteExists() const;
  bool HasRouteForGuidance() const;
  bool HasUnpassedVia() const;
  bool MapOnTop() const;
  void ShowNotice(int screenId);
  void ClearRoute(bool stopGuidance);
  // A re-search from the car to the panels' destination with the via points not yet passed.
  void ReSearch(bool useViaKinds);
  int StartDemoDrive();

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

  // Drawing, position and input.
  uint8_t m_bPaintDone = 1;
  uint8_t m_bDrawOpen = 1;
  std::array<std::unique_ptr<CMapButton>, 7> m_pMapButtons;
  std::unique_ptr<CMapButton> m_pTvButton;
  RECT m_rcNoTouch{0, 0, 0, 0}, m_rcNoTouch2{0, 0, 0, 0};
  bool m_bHasMapButtons = false;
  WCHAR m_szPlaceName[MAP_PLACE_NAME_CHARS] = {};
  WCHAR m_szCoordinates[MAP_COORDINATES_CHARS] = {};
  WCHAR m_szTimeText[MAP_TIME_TEXT_CHARS] = {};
  bool m_bPlaceLooked = false;
  LONG m_nPlaceLongitude = 0, m_nPlaceLatitude = 0;
  int m_nInfoMode = 0;
  int m_nDragTimer = 0, m_nZoomInTimer = 0, m_nZoomOutTimer = 0, m_nDemoTimer = 0;
  HICON m_hCentreIcon = nullptr, m_hDragIcon = nullptr;
  int m_bDragging = 0, m_bZoomInHeld = 0, m_bZoomOutHeld = 0;
  int m_nPressedId = 0;
  int m_nPressX = 0, m_nPressY = 0;
  DWORD (*m_pfnScrollClock)() = nullptr;
  DWORD m_dwScrollTime = 0;  // when the held scroll last stepped
  int m_nEnlargedSavedScale = 0;
  int m_nHighwaySavedScale = 0;
  int m_nDemoIndex = 0;
  // The guidance has ended on the demo drive (its arrival said), so the demo may end.
  uint8_t m_bDemoGuideEnded = 0;
  std::unique_ptr<CMapGuideEvent> m_pGuideEvent;
  int m_bInTimer = 0;
  int m_nZoomInState = 0, m_nZoomOutState = 0;
  // Set first thing at the end: WM_DESTROY is posted, so the window lives on and every handler that
  // still runs returns at once.
  bool m_bClosing = false;
};

// The program's compiled-in icons (99 the scroll-mode centre mark, 100 the drag mark) registered
// with the host's icon resources.
void MAP_RegisterProgramIcons();

// Registers the program's route facade with the shell's facade seam (the map screen reaches it
// there; tests register doubles instead).
void MAP_RegisterRouteFacade();
