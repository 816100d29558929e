// The car mark's position: the car position every screen reads as the current one (1/256
// arc-second) with its heading and its place on the screen. The context embeds it, so it lives
// beside the context; the map screen draws it.
#pragma once

#include <array>
#include <memory>

#include "wincompat/winuser.h"

class CResImage;
class CScreenData;

struct APP_GeoPoint {
  LONG longitude = 0;
  LONG latitude = 0;
};

class CMapDisplayFlags;

// The car image for a heading: north-up (heading + 7) / 15, 24 and beyond wrapping to 0; heading-up
// always 0 (the map turns under the car).
int APP_CarImageIndex(int heading, bool northUp);

class CCarMark {
 public:
  CCarMark();
  virtual ~CCarMark();
  CCarMark(const CCarMark&) = delete;
  CCarMark& operator=(const CCarMark&) = delete;

  // The screen centre, heading 0, position 0; image 0 from layout item 11's first image id, image k
  // (1..23) from that id + 24 - k. 0 when an image cannot be loaded.
  int Init(HWND parent, CMapDisplayFlags* flags, CScreenData* layout);
  // Centred on the screen position with magenta left out; 0 when it cannot be drawn.
  int Draw(HDC dc, CScreenData* layout);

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
  std::array<std::unique_ptr<CResImage>, 24> m_Images;
};
