/*
 * Keeps the car's position, heading and screen place, and draws the mark from 24 images in
 * 15-degree steps. Init has to come first, since it loads the images and stores the flags by which
 * Draw picks one. The setters only store values; the next Draw shows a new heading or screen
 * place.
 */
#include "app/car_mark.h"

#include "app/app_context.h"
#include "app/image_errors.h"
#include "app/screen_data.h"
#include "wfc/res_image.h"

// The transparent colour of the map parts; only its low 24 bits count.
constexpr COLORREF kTransparent = 0xFFFF00FF & 0xFFFFFF;

int APP_CarImageIndex(int heading, bool northUp) {
  if (!northUp) return 0;
  // Heading 8 gives 15 / 15 = 1, 352 gives 359 / 15 = 23, and 353 gives 24, which becomes 0.
  const int k = (heading + 7) / 15;
  return k >= 24 || k < 0 ? 0 : k;
}

CCarMark::CCarMark() = default;
CCarMark::~CCarMark() = default;

int CCarMark::Init(HWND parent, CMapDisplayFlags* flags, CScreenData* layout) {
  m_hParent = parent;
  m_pDisplayFlags = flags;
  RECT client{0, 0, 0, 0};
  if (parent) GetClientRect(parent, &client);
  m_nScreenX = client.right / 2;
  m_nScreenY = client.bottom / 2;
  m_nHeading = 0;
  m_nLongitude = m_nLatitude = 0;
  const ScreenItem* item = layout ? layout->GetRecord(11) : nullptr;
  for (int k = 0; k < 24; ++k) {
    m_Images[static_cast<size_t>(k)] = std::make_unique<CResImage>();
    // The ids run backwards: from a first id of 100, image 1 is 123 and image 23 is 101.
    const int id = item ? (k == 0 ? item->images[0] : item->images[0] + 24 - k) : 0;
    if (!item || !m_Images[static_cast<size_t>(k)]->Load(id)) {
      APP_ReportImageError("LoadBitmap", "IDB_CAR");
      return 0;
    }
  }
  return 1;
}

int CCarMark::Draw(HDC dc, CScreenData* layout) {
  const ScreenItem* item = layout ? layout->GetRecord(11) : nullptr;
  const bool northUp = !m_pDisplayFlags || m_pDisplayFlags->m_bNorthUp;
  CResImage* image = m_Images[static_cast<size_t>(APP_CarImageIndex(m_nHeading, northUp))].get();
  // An Init that stopped early leaves the later images null.
  if (!item || !image ||
      !image->TransparentBlt(m_nScreenX - item->width / 2, m_nScreenY - item->height / 2, item->width, item->height,
                             kTransparent, m_hParent, dc)) {
    APP_ReportImageError("TransportBitmap", "IDB_CAR");
    return 0;
  }
  return 1;
}

int CCarMark::SetPosition(LONG longitude, LONG latitude, int heading) {
  m_nLongitude = longitude;
  m_nLatitude = latitude;
  if (heading >= 0) m_nHeading = heading;
  return 1;
}

void CCarMark::SetScreenPos(int x, int y) {
  m_nScreenX = x;
  m_nScreenY = y;
}
