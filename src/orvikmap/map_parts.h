// The compass with the positioning-state icon, drawn over the map from "Map.rsu" items 7 to 10.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "wincompat/winuser.h"

class CMapDisplayFlags;
class CResImage;
class CScreenData;

// The compass image: north-up 0; heading-up the first k with 15k <= angle < 15k + 16; -1 (nothing
// drawn) outside 0..359.
int MAP_CompassImageIndex(int angle, bool northUp);

class CCompass {
 public:
  CCompass();
  virtual ~CCompass();
  CCompass(const CCompass&) = delete;
  CCompass& operator=(const CCompass&) = delete;

  // The state icons of items 7, 8 and 9 and the 24 compass images of item 10; 0 at the first image
  // that cannot be loaded.
  int Init(HWND window, CMapDisplayFlags* flags, CScreenData* layout);
  // With a record, the positioning mode from it; with an angle of 0 or more, the compass angle.
  int SetState(const uint8_t* record, int angle);
  // The state icon by mode (2 and 3 their own, any other the first), then the compass; 0 after a
  // failed blit.
  int Draw(HDC dc, CScreenData* layout);
  int GetMode() const { return m_nMode; }
  int GetAngle() const { return m_nAngle; }

 private:
  HWND m_hWnd = nullptr;
  CMapDisplayFlags* m_pDisplayFlags = nullptr;
  int m_nMode = 0;
  int m_nAngle = 0;
  std::array<std::unique_ptr<CResImage>, 3> m_StateIcons;
  std::array<std::unique_ptr<CResImage>, 24> m_Images;
};

// "LabelMaxWord" held to 1..1024 (default 192): the label capacity is that plus one.
int MAP_LabelMaxWord();

// A button drawn over the map: a normal and a pressed image in its rectangle; its label is drawn by
// the map screen.
class CMapButton {
 public:
  CMapButton();
  virtual ~CMapButton();
  CMapButton(const CMapButton&) = delete;
  CMapButton& operator=(const CMapButton&) = delete;

  // Releases both images, loads the normal one (0 when it fails) and the pressed one unless 0.
  int LoadImages(int normalId, int pressedId);
  // 0 when the label buffer cannot be made; the text is cut to the capacity.
  int Create(int left, int top, int right, int bottom, const WCHAR* text, int controlId, HWND parent);
  // State 0 the normal image, 1 the pressed one, others nothing; without a DC into the parent.
  int Draw(HDC dc);

  void SetState(int state) { m_nState = state; }
  int GetState() const { return m_nState; }
  const RECT& GetRect() const { return m_rc; }
  const WCHAR* GetText() const { return m_pszText; }
  int GetCapacity() const { return m_nCapacity; }
  int GetId() const { return m_nId; }
  int m_bVisible = 1;

 private:
  std::unique_ptr<CResImage> m_Pressed, m_Normal;
  RECT m_rc{0, 0, 0, 0};
  int m_nState = 0;
  WCHAR* m_pszText = nullptr;
  int m_nCapacity = 0;
  HWND m_hParent = nullptr;
  int m_nId = 0;
};
