// The car mark's position: the car position every screen reads as the current one (1/256
// arc-second) with its heading and its place on the screen. The context embeds it, so it lives
// beside the context; the map screen draws it.
#pragma once

#include "wincompat/winuser.h"

struct APP_GeoPoint {
  LONG longitude = 0;
  LONG latitude = 0;
};

class CMapDisplayFlags;

class CCarMark {
 public:
  CCarMark() = default;
  virtual ~CCarMark() = default;

  // A negative heading keeps the one the car had. Returns 1.
  int SetPosition(LONG longitude, LONG latitude, int heading);
  APP_GeoPoint GetPosition() const { return APP_GeoPoint{m_nLongitude, m_nLatitude}; }
  void SetScreenPos(int x, int y);
  int GetScreenX() const { return m_nScreenX; }
  int GetScreenY() const { return m_nScreenY; }
  int GetHeading() const { return m_nHeading; }

 protected:
  HWND m_hParent = nullptr;
  int m_nScreenX = 0, m_nScreenY = 0;
  int m_nHeading = 0;
  LONG m_nLongitude = 0, m_nLatitude = 0;
  CMapDisplayFlags* m_pDisplayFlags = nullptr;
};
