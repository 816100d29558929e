/*
 * Draws the compass with its positioning-state icon, and holds the map's buttons with their images
 * and labels. CCompass::Init loads the images, SetState stores the mode and angle, and Draw picks
 * the images from them. A CMapButton takes LoadImages and Create before it can be drawn.
 */
#include "orvikmap/map_parts.h"

#include <new>

#include "app/app_context.h"
#include "app/image_errors.h"
#include "app/screen_data.h"
#include "outside/fixtar/gps_record.h"
#include "platform/settings.h"
#include "wfc/wnd.h"
#include "wfc/res_image.h"

int MAP_CompassImageIndex(int angle, bool northUp) {
  if (northUp) return 0;
  if (angle < 0 || angle > 359) return -1;
  // Neighbouring ranges share one angle and the lower index takes it: 15 gives 0 and 16 gives 1,
  // 345 gives 22 and 346 gives 23.
  for (int k = 0; k < 24; ++k)
    if (15 * k <= angle && angle < 15 * k + 16) return k;
  return -1;
}

namespace {
const char* const kStateNames[3] = {"IDB_R_NML01_14_0", "IDB_R_NML01_14_1", "IDB_R_NML01_14_2"};
}

CCompass::CCompass() = default;
CCompass::~CCompass() = default;

int CCompass::Init(HWND window, CMapDisplayFlags* flags, CScreenData* layout) {
  m_hWnd = window;
  for (int i = 0; i < 3; ++i) {
    const ScreenItem* item = layout ? layout->GetRecord(7 + i) : nullptr;
    m_StateIcons[static_cast<size_t>(i)] = std::make_unique<CResImage>();
    if (!item || !m_StateIcons[static_cast<size_t>(i)]->Load(item->images[0])) {
      APP_ReportImageError("LoadBitmap", kStateNames[i]);
      return 0;
    }
  }
  const ScreenItem* compass = layout ? layout->GetRecord(10) : nullptr;
  for (int k = 0; k < 24; ++k) {
    m_Images[static_cast<size_t>(k)] = std::make_unique<CResImage>();
    // The images are found by counting up from the item's first id, so the 24 resource ids have to
    // be consecutive and in order of angle.
    if (!compass || !m_Images[static_cast<size_t>(k)]->Load(compass->images[0] + k)) {
      APP_ReportImageError("LoadBitmap", "IDB_CAMPASS");
      return 0;
    }
  }
  // Reached after a full load; without the flags Draw falls back to the north-up image.
  m_pDisplayFlags = flags;
  return 1;
}

int CCompass::SetState(const uint8_t* record, int angle) {
  // A null record keeps the mode and a negative angle keeps the angle, so each can be updated
  // alone. The demo drive passes no record and changes just the angle.
  if (record) m_nMode = GPS_GetLe32(record, GPS_OFF_MODE);
  if (angle >= 0) m_nAngle = angle;
  return 1;
}

int CCompass::Draw(HDC dc, CScreenData* layout) {
  if (!layout) return 0;
  const int state = m_nMode == 2 ? 1 : m_nMode == 3 ? 2 : 0;
  const ScreenItem* item = layout->GetRecord(7 + state);
  CResImage* icon = m_StateIcons[static_cast<size_t>(state)].get();
  if (!item || !icon || !icon->Blt(item->x, item->y, item->width, item->height, m_hWnd, dc, 0)) {
    APP_ReportImageError("DrawBitmap", kStateNames[state]);
    return 0;
  }
  const int k = MAP_CompassImageIndex(m_nAngle, !m_pDisplayFlags || m_pDisplayFlags->m_bNorthUp);
  // An angle outside 0 to 359 leaves the compass out and still counts as success.
  if (k < 0) return 1;
  const ScreenItem* compass = layout->GetRecord(10);
  CResImage* image = m_Images[static_cast<size_t>(k)].get();
  if (!compass || !image || !image->Blt(compass->x, compass->y, compass->width, compass->height, m_hWnd, dc, 0)) {
    APP_ReportImageError("DrawBitmap", "IDB_CAMPASS");
    return 0;
  }
  return 1;
}

int MAP_LabelMaxWord() {
  const int value = SETTING_GetInt("Setting", "LabelMaxWord", 192, nullptr);
  return value < 1 ? 1 : value > 1024 ? 1024 : value;
}

CMapButton::CMapButton() : m_nCapacity(MAP_LabelMaxWord() + 1) {}

CMapButton::~CMapButton() { delete[] m_pszText; }

int CMapButton::LoadImages(int normalId, int pressedId) {
  m_Normal = std::make_unique<CResImage>();
  m_Pressed = std::make_unique<CResImage>();
  if (!m_Normal->Load(normalId)) {
    WFC_TRACE("Failed to load bitmap for normal image.\n");
    return 0;
  }
  // A missing pressed image is traced but not treated as failure; the normal image alone decides
  // the result.
  if (pressedId != 0 && !m_Pressed->Load(pressedId)) WFC_TRACE("Failed to load bitmap for selected image.\n");
  return 1;
}

int CMapButton::Create(int left, int top, int right, int bottom, const WCHAR* text, int controlId, HWND parent) {
  m_rc = RECT{left, top, right, bottom};
  m_nId = controlId;
  m_hParent = parent;
  // Create may run again on the same button, so the old label is released first.
  delete[] m_pszText;
  // The buffer starts zeroed and the loop stops one short of the capacity, which keeps the text
  // terminated. With a capacity of 193 a label holds up to 192 characters.
  m_pszText = new (std::nothrow) WCHAR[static_cast<size_t>(m_nCapacity)]();
  if (!m_pszText) return 0;
  for (int i = 0; text && i < m_nCapacity - 1 && text[i]; ++i) m_pszText[i] = text[i];
  return 1;
}

int CMapButton::Draw(HDC dc) {
  CResImage* image = m_nState == 0 ? m_Normal.get() : m_nState == 1 ? m_Pressed.get() : nullptr;
  // A state other than 0 and 1 draws nothing and succeeds; 0 here means the images were not
  // loaded.
  if (!image) return m_nState == 0 || m_nState == 1 ? 0 : 1;
  if (dc && !image->GetBitmap()) return 0;
  return image->Blt(m_rc.left, m_rc.top, m_rc.right - m_rc.left, m_rc.bottom - m_rc.top, m_hParent, dc, 0) ? 1 : 0;
}
