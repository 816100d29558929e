// The shared application context through which the screens talk to each other and to the map
// screen: here with the members the screen-change protocol, the opening and caution screens and
// the program's start and end use (the map screen's own members come with it). Exactly one exists,
// a member of the map screen; every screen gets a pointer to it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "app/car_mark.h"
#include "app/gps_map_event.h"
#include "outside/fixtar/fixtar.h"
#include "outside/overlan/overlan.h"
#include "searchdb/sch_records.h"
#include "vistrel/vistrel.h"
#include "wincompat/winuser.h"

// The overlay engine of the program on the overlay library.
class CMapOverlay : public COverlan {
 public:
  ~CMapOverlay() override;
};

// Three display options the map parts read: north-up display, automatic reroute, the application
// display setting. All three are on until start-up reads them.
class CMapDisplayFlags {
 public:
  CMapDisplayFlags() = default;
  virtual ~CMapDisplayFlags() = default;
  virtual void CopyFrom(const CMapDisplayFlags& other);
  uint8_t m_bNorthUp = 1;
  uint8_t m_bAutoReroute = 1;
  uint8_t m_bAppDispFlag = 1;
};

// The head of the guidance panels' via point list, which the context borrows.
class CViaPointNode;

struct APP_WindowSlot {
  HWND window = nullptr;
  int state = 0;
};

constexpr int APP_WINDOW_SLOTS = 50;

class CAppContext {
 public:
  CAppContext() = default;
  // Frees the search text; the embedded objects go in the reverse order of their declaration (the
  // point records, the lists, the display flags, the listener, the car mark, the drawing engine).
  virtual ~CAppContext();
  // Only one context exists; it is never copied, so the objects it holds have one owner.
  CAppContext(const CAppContext&) = delete;
  CAppContext& operator=(const CAppContext&) = delete;

  HWND m_hScreenWnd = nullptr;  // the requesting screen's window: closed at the change
  int m_nNextScreenId = 0;
  HWND m_hMainWnd = nullptr;
  int m_nReturnScreenId = -1;
  int m_nPrevReturnScreenId = -1;
  int m_nMenuReturnScreenId = 0;  // kept across the guidance-setting screen
  int m_bReuseScreen = 0;  // the requested screen is still open under the requester
  CVistrel m_MapEngine;    // the map window's drawing engine
  CMapOverlay* m_pRouteOverlay = nullptr;  // the route line; not owned
  CMapOverlay* m_pMarkOverlay = nullptr;   // the trace points; not owned
  CCarMark m_CarMark;                      // its position is the car position every screen reads
  CGpsConnection* m_pGpsConnection = nullptr;  // not owned; deleted once, at the program's end
  CGpsMapEvent m_GpsEvent;
  std::array<uint8_t, GPS_RECORD_SIZE> m_GpsRecord{};  // the last record the map handled
  CMapDisplayFlags m_DisplayFlags;
  CViaPointNode* m_pRouteWork = nullptr;  // borrowed from the first guidance panel object
  int m_nCurrentScreenId = 0;
  int m_nDialogScreenId = 0;
  HWND m_hDialogWnd = nullptr;
  HWND m_hUnderWnd = nullptr;
  HWND m_hSavedUnderWnd = nullptr;
  APP_WindowSlot m_aWindows[APP_WINDOW_SLOTS];
  SCH_AddressList m_AddressList;  // the address search's path
  SCH_GenreList m_GenreList;      // the genre search's path
  SCH_PoiList m_PoiList;          // facility results
  WCHAR* m_pszSearchText = nullptr;  // entered in a search; malloc'd, freed by AppContext_ClearSearchData
  int m_nSearchSaved1 = 0;
  int m_nSearchSaved2 = 0;
  int m_anListPosition[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  SCH_PoiRecord m_ChosenPoint;
  SCH_PoiRecord m_EditPoint;  // the registered point being edited
  // The route request the route setup screens fill and the map screen executes.
  APP_GeoPoint m_ptRouteStart;
  int m_nStartKind = 0;
  APP_GeoPoint m_aViaPoints[5];
  int m_aViaKinds[5] = {0, 0, 0, 0, 0};
  uint16_t m_wViaCount = 0;
  APP_GeoPoint m_ptDestination;
  int m_nDestKind = 0;
  uint16_t m_wPointPurpose = 0;
  int m_nViaKind = 0;
  int m_nSavedScale = 0, m_nSavedLongitude = 0, m_nSavedLatitude = 0, m_nSavedAngle = 0;
  int m_nDemoBackLongitude = 0, m_nDemoBackLatitude = 0, m_nDemoBackAngle = 0, m_nDemoBackScale = 0;
  int m_bStartOnTollRoad = 0;
  int m_nRouteCheck = 0;
  HANDLE m_hLogFile = INVALID_HANDLE_VALUE;  // not owned: the map screen opens and closes it
  // The reroute dialog's display thread and its state (0 none, 1 shown, 2 answered, 3 timed out):
  // the map screen's. The state leaves 1 only by compare-and-exchange.
  std::atomic<int32_t>* m_pRerouteTimerRunning = nullptr;
  std::atomic<int32_t>* m_pRerouteDialogState = nullptr;
  int m_bGuidanceStarted = 0;
  int m_bMapShown = 0;
  uint8_t* m_pRerouteDeferred = nullptr;
  uint8_t* m_pRerouteLater = nullptr;
  uint8_t* m_pStartNoticeGiven = nullptr;
  uint8_t* m_pKeepStartNotice = nullptr;
  uint8_t m_bPopupShown = 0;
  uint16_t m_wRouteCheckFlag = 0;
  int m_nMapMode = 0;    // 0 follows the car, 1 scrolled, 3 guidance
  int m_bFollowCar = 1;  // in guidance
  HWND m_hTransientWnd = nullptr;  // opening screen, searching animation, decision menu
  // Restored at start-up, in this order: Maintain.ini, RouteSetting.dat, RegistPoint.dat,
  // SearchHistory.dat, Coordinates.ini (the screen manager takes them as one array).
  std::array<uint8_t, 5> m_bRestored{};
  int m_bMinimized = 0;
  int m_nRouteCondition = 0;  // kept while the start road is chosen
  HPEN m_hScalePenWhite = nullptr;  // the three pens: not owned, the map screen makes and frees them
  HPEN m_hScalePenBlack = nullptr;
  HPEN m_hDirectionPen = nullptr;
};

// The restored flags' positions.
enum {
  APP_RESTORED_MAINTAIN = 0,
  APP_RESTORED_ROUTE_SETTING = 1,
  APP_RESTORED_REGIST_POINT = 2,
  APP_RESTORED_SEARCH_HISTORY = 3,
  APP_RESTORED_COORDINATES = 4,
};

// Empties the search lists and the chosen facility record, frees the search text and zeroes the
// values kept with them.
void AppContext_ClearSearchData(CAppContext* context);
