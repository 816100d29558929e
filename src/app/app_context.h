// The shared application context through which the screens talk to each other and to the map
// screen: here with the members the screen-change protocol, the opening and caution screens and
// the program's start and end use (the map screen's own members come with it). Exactly one exists,
// a member of the map screen; every screen gets a pointer to it.
#pragma once

#include <cstdint>

#include "searchdb/sch_records.h"
#include "vistrel/vistrel.h"
#include "wincompat/winuser.h"

// The positioning connection and the route overlay of the outside libraries, as far as the shell
// relies on them: the connection is deleted at the program's end, the overlay counts its paths.
class CGpsConnection {
 public:
  virtual ~CGpsConnection() = default;
};
// An overlay engine listens to the drawing engine for its redraws.
class CMapOverlay : public CMapEvent {
 public:
  ~CMapOverlay() override = default;
  virtual int GetPathCount() const = 0;
};

struct APP_GeoPoint {
  LONG longitude = 0;
  LONG latitude = 0;
};

struct APP_WindowSlot {
  HWND window = nullptr;
  int state = 0;
};

constexpr int APP_WINDOW_SLOTS = 50;

class CAppContext {
 public:
  CAppContext() = default;
  virtual ~CAppContext();
  // Only one context exists; it is never copied, so the objects it holds have one owner.
  CAppContext(const CAppContext&) = delete;
  CAppContext& operator=(const CAppContext&) = delete;

  HWND m_hScreenWnd = nullptr;  // the requesting screen's window: closed at the change
  int m_nNextScreenId = 0;
  HWND m_hMainWnd = nullptr;
  int m_nReturnScreenId = -1;
  int m_nPrevReturnScreenId = -1;
  int m_bReuseScreen = 0;  // the requested screen is still open under the requester
  CVistrel m_MapEngine;    // the map window's drawing engine
  CMapOverlay* m_pRouteOverlay = nullptr;     // not owned
  CGpsConnection* m_pGpsConnection = nullptr;  // deleted at the program's end
  LONG m_CarLongitude = 0;  // the car position (the car mark's), 1/256 arc-second
  LONG m_CarLatitude = 0;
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
  // The route request the route setup screens fill and the map screen executes.
  APP_GeoPoint m_ptRouteStart;
  int m_nStartKind = 0;
  APP_GeoPoint m_aViaPoints[5];
  int m_aViaKinds[5] = {0, 0, 0, 0, 0};
  uint16_t m_wViaCount = 0;
  APP_GeoPoint m_ptDestination;
  int m_nDestKind = 0;
  uint16_t m_wPointPurpose = 0;
  int m_nMapMode = 0;    // 0 follows the car, 1 scrolled, 3 guidance
  int m_bFollowCar = 1;  // in guidance
  HWND m_hTransientWnd = nullptr;  // opening screen, searching animation, decision menu
  int m_nSavedScale = 0;
  int m_bMapShown = 0;
  int* m_pRerouteDialogState = nullptr;  // the map screen's
  uint8_t* m_pRerouteDeferred = nullptr;
  int m_bMinimized = 0;
  // Restored at start-up: Maintain.ini, RouteSetting.dat, RegistPoint.dat, SearchHistory.dat,
  // Coordinates.ini.
  uint8_t m_bRestored[5] = {0, 0, 0, 0, 0};
};

// Empties the search lists and the chosen facility record, frees the search text and zeroes the
// values kept with them.
void AppContext_ClearSearchData(CAppContext* context);
