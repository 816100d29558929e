// The map screen's picture and the position road: the paint, the composition of the engine's map
// with the parts, the scale bar and information texts, and the handling of each position fix.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "orvikmap/map_screen.h"
#include "outside/fixtar/gps_record.h"
#include "snaptor/matching_io.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

// The highway panel's width (layout item 34), 0 without the item.
int PanelWidth(const CScreenData* layout) {
  // A missing layout and a layout without the item both give width 0, so callers can subtract the
  // result unchecked.
  const ScreenItem* item = layout ? layout->GetRecord(34) : nullptr;
  return item ? item->width : 0;
}

}  // namespace

// CopyMapSurface, Draw and DrawMapParts all ask this, so that the picture's shift, the scale bar
// and the marks agree on whether the panel takes up space. Highway mode can stay on while the
// panel is hidden, as OnPaint does once the user scrolls in guidance.
bool CMapScreen::HighwayPanelShown() const {
  return m_Inducement.m_bHighwayMode && !m_Inducement.m_bHighwayPanelHidden;
}

// A snapshot, not a live view: a flag changed afterwards shows only in the next one. OnPaint
// therefore clears m_bRerouteLater before taking it, and DrawMapParts takes its own.
MAP_ViewState CMapScreen::ViewState() const {
  MAP_ViewState s;
  s.mapMode = m_Context.m_nMapMode;
  s.northUp = m_Context.m_DisplayFlags.m_bNorthUp != 0;
  s.followCar = m_Context.m_bFollowCar != 0;
  s.highwayMode = m_Inducement.m_bHighwayMode != 0;
  s.highwayPanelHidden = m_Inducement.m_bHighwayPanelHidden != 0;
  s.rerouteLater = m_bRerouteLater != 0;
  return s;
}

// Paints outside WM_PAINT, for instance for a new position. It does not check m_bMapShown;
// OnGpsData does that before calling.
void CMapScreen::Redraw() {
  if (!hwnd_ || m_bClosing) return;
  HDC dc = ::GetDC(hwnd_);
  if (!dc) return;
  Draw(dc, RECT{0, 0, m_nWidth, m_nHeight});
  ::ReleaseDC(hwnd_, dc);
}

// Keeps the engine, m_nScale and the saved scale in step. m_nScale is also what Draw returns to
// after the enlarged view. Nothing is painted here.
int CMapScreen::SetScale(int scale) {
  CVistrel& map = m_Context.m_MapEngine;
  map.SetRealScale(scale);
  map.Refresh();
  m_nScale = scale;
  m_Context.m_nSavedScale = scale;
  return 1;
}

// BeginPaint and EndPaint run even when nothing is drawn, since without them the window would stay
// invalid and WM_PAINT would keep coming.
LRESULT CMapScreen::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // Before the map is shown (opening and caution screens) and after the end nothing of the map is
  // drawn.
  if (dc && m_Context.m_bMapShown && !m_bClosing) {
    CVistrel& map = m_Context.m_MapEngine;
    // While this is 0, OnGpsData does not start a redraw of its own.
    m_bPaintDone = 0;
    if (!InGuidance()) m_bRerouteLater = 0;
    const MAP_ViewState state = ViewState();
    const MAP_View view = MAP_PaintView(state, m_Context.m_nSavedAngle);
    // A negative angle means the engine keeps the one it has.
    if (view.angle >= 0) map.SetAngle(view.angle);
    map.SetFrontWide(view.frontWide);
    const bool userScrolled = state.mapMode == 1 || (InGuidance() && !state.followCar);
    if (InGuidance() && !state.followCar) m_Inducement.m_bHighwayPanelHidden = 1;

    m_Compass.SetState(nullptr, static_cast<int>(map.GetAngle()));
    map.Refresh();
    // The engine redraws only a view that changed: a nudge of one unit west and back makes it so.
    const long longitude = map.GetLongitude(), latitude = map.GetLatitude();
    map.SetCenter(longitude - 1, latitude);
    map.SetCenter(longitude, latitude);
    // The car is centred again only while the map follows it. After a scroll, or during a demo,
    // the centre stays where it was.
    if (!userScrolled && !m_Inducement.m_bDemo) {
      const APP_GeoPoint car = m_Context.m_CarMark.GetPosition();
      map.SetCenter(car.longitude, car.latitude);
    }
    map.Refresh();

    UpdateInfoTexts(static_cast<LONG>(map.GetLongitude()), static_cast<LONG>(map.GetLatitude()));
    Draw(dc, RECT{0, 0, m_nWidth, m_nHeight});
    m_bPaintDone = 1;
    // Asked once the picture is on the screen, if the question is still open after Draw, which
    // itself asks only in guidance that follows the car.
    if (m_bRerouteDeferred) AskReroute();
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

void CMapScreen::CopyMapSurface() {
  HDC source = m_Context.m_MapEngine.GetSrcDC();
  if (!m_hMemDC || !source) return;
  if (InGuidance() && HighwayPanelShown()) {
    // The car stays centred in the part of the screen beside the panel.
    const int panel = PanelWidth(m_pScreenData);
    // With a width of 800 and a panel of 300, columns 150 to 649 of the engine's picture go to 0
    // to 499, so its centre, 400, lands at 250, the middle of the free part. DrawMapParts shifts
    // the goal by the same half panel; change both together.
    BitBlt(m_hMemDC, 0, 0, m_nWidth - panel, m_nHeight, source, panel / 2, 0, SRCCOPY);
  } else {
    BitBlt(m_hMemDC, 0, 0, m_nWidth, m_nHeight, source, 0, 0, SRCCOPY);
  }
}

// Zooming in, the new map grows over the old picture; zooming out, the old picture shrinks over
// the new map. The engine must already be refreshed at the new scale, and m_hMemDC must still hold
// the old picture, so Draw calls this before CopyMapSurface.
void CMapScreen::AnimateZoom(HDC dc, bool zoomIn) {
  HDC source = m_Context.m_MapEngine.GetSrcDC();
  if (!m_hMemDC || !m_hMemDC2 || !source || !dc) return;
  const RECT rect{0, 0, m_nWidth, m_nHeight};
  // In guidance following the car the left column (the panel's) stays out of the animation.
  const int left = InGuidance() && m_Context.m_bFollowCar ? 60 : 0;
  const int width = m_nWidth - left, height = m_nHeight;
  // m_hMemDC holds the picture last shown; the moving image goes to m_hMemDC2.
  BitBlt(m_hMemDC2, 0, 0, m_nWidth, m_nHeight, zoomIn ? source : m_hMemDC, 0, 0, SRCCOPY);
  for (int k = 4; k >= 1; --k) {
    // As k runs from 4 to 1, zooming in gives 6, 7, 8 and 9 tenths, zooming out 9, 8, 7 and 6. The
    // full-size picture is not a step here: Draw copies it afterwards.
    const int tenths = zoomIn ? 10 - k : 10 - (5 - k);
    const int w = width * tenths / 10, h = height * tenths / 10;
    // The shrinking image uncovers a border at each step, so the new map is laid down again first.
    // A growing image covers the step before it and needs no such copy.
    if (!zoomIn) BitBlt(m_hMemDC, left, 0, width, height, source, left, 0, SRCCOPY);
    StretchBlt(m_hMemDC, left + (width - w) / 2, (height - h) / 2, w, h, m_hMemDC2, left, 0, width, height,
               SRCCOPY);
    DrawMapParts(m_hMemDC, rect);
    BitBlt(dc, 0, 0, m_nWidth, m_nHeight, m_hMemDC, 0, 0, SRCCOPY);
  }
}

// m_bDrawOpen is 1 when a composition may start and 0 while one runs. The picture is built in
// m_hMemDC and reaches dc in one copy, apart from the zoom steps. The result is that of the copy,
// or 0 for a nested call.
int CMapScreen::Draw(HDC dc, const RECT& rect) {
  if (!m_bDrawOpen) {
    // Composition does not nest: the running draw repaints everything.
    m_bPaintDone = 1;
    return 0;
  }
  m_bDrawOpen = 0;
  m_bPaintDone = 0;
  CVistrel& map = m_Context.m_MapEngine;

  // The overlay is rebuilt at each composition in the enlarged view, so its icon spots match the
  // current guidance. If memory runs out, the map is drawn without a new one.
  if (m_Inducement.m_bEnlargedView && !m_Inducement.m_bHighwayMode) {
    DeleteOverlay(&m_pEnlargedOverlay);
    m_pEnlargedOverlay = new (std::nothrow) CMapOverlay;
    if (m_pEnlargedOverlay) {
      map.SetEventClass(m_pEnlargedOverlay);
      m_pEnlargedOverlay->Init();
      m_pEnlargedOverlay->InitIconSpot(50, 6250, 12500);
      m_Inducement.AddIconSpots(m_pEnlargedOverlay);
    }
  }
  // The reroute question asked again.
  if (m_bRerouteLater && m_Context.m_DisplayFlags.m_bAutoReroute && InGuidance() && m_Context.m_bFollowCar)
    AskReroute();
  else if (InGuidance() && m_Context.m_bFollowCar && m_bRerouteDeferred)
    AskReroute();
  // Zoom state 0 drops the enlarged view without animation: the map stays at whatever scale the
  // engine has now.
  if (InGuidance() && (!m_Context.m_bFollowCar || m_Inducement.m_bHighwayMode)) m_Inducement.m_nZoomState = 0;

  // State 1 zooms in to 6250, 2 holds it and 3 returns. Only state 0 copies the engine's scale
  // into m_nScale, so through the other states it still holds the scale to go back to.
  switch (m_Inducement.m_nZoomState) {
    case 0:
      m_nScale = static_cast<int>(map.GetRealScale());
      CopyMapSurface();
      break;
    case 1:
      // From 25000, half is 12500, so the zoom is animated and the state stays 1. At the next draw
      // half of 6250 is 3125, and the state moves on to 2. A start below 12500 skips the animation
      // and goes to 2 at once.
      if (map.GetRealScale() / 2 >= 6250) {
        map.SetRealScale(6250);
        map.Refresh();
        AnimateZoom(dc, true);
      } else {
        m_Inducement.m_nZoomState = 2;
        map.SetRealScale(6250);
        map.Refresh();
      }
      CopyMapSurface();
      break;
    case 2:
      map.SetRealScale(6250);
      map.Refresh();
      CopyMapSurface();
      break;
    case 3:
      // The first draw in this state restores the scale and animates; the next finds the scales
      // equal and returns to state 0.
      if (m_nScale != map.GetRealScale()) {
        map.SetRealScale(m_nScale);
        map.Refresh();
        AnimateZoom(dc, false);
      } else {
        m_Inducement.m_nZoomState = 0;
      }
      CopyMapSurface();
      break;
    default:
      break;
  }

  DrawMapParts(m_hMemDC, rect);
  if (!(InGuidance() && HighwayPanelShown())) DrawScaleBar(m_hMemDC);
  // The source starts at 0, 0 whatever rect holds, so rect must begin at the origin, as Redraw and
  // OnPaint pass it.
  const int result = BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, m_hMemDC, 0, 0,
                            SRCCOPY);
  if (InGuidance() && m_Inducement.m_bHighwayMode && !m_Context.m_bMinimized) {
    if (!m_Inducement.GetAnimation()) m_Inducement.StartAnimation(m_pScreenData);
    if (!m_Inducement.m_bHighwayPanelHidden) m_Inducement.ResumeAnimation();
  }
  // Every path past the check at the top must get here. An early return in between would leave the
  // flag at 0, and each later Draw would do nothing.
  m_bDrawOpen = 1;
  m_bPaintDone = 1;
  return result;
}

void CMapScreen::DrawLabel(HDC dc, const CMapButton& button, const WCHAR* text) {
  RECT r = button.GetRect();
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// More than drawing: it also sets the buttons' visibility, the engine's angle and front width, and
// the car mark's screen position. AnimateZoom calls it for every step, so it must stand being
// repeated within one Draw.
int CMapScreen::DrawMapParts(HDC dc, const RECT& rect) {
  CVistrel& map = m_Context.m_MapEngine;
  CScreenData* layout = m_pScreenData;
  const MAP_ViewState state = ViewState();
  const MAP_ButtonSet set = MAP_VisibleButtons(state);
  for (int i = 0; i < 8; ++i)
    if (CMapButton* button = GetMapButton(i)) button->m_bVisible = set.visible[i];
  if (set.angle >= 0) map.SetAngle(set.angle);
  if (set.frontWide >= 0) map.SetFrontWide(set.frontWide);

  RECT view = rect;
  const APP_GeoPoint car = m_Context.m_CarMark.GetPosition();
  const long scale = map.GetRealScale();
  long carX = 0, carY = 0, goalX = 0, goalY = 0;
  // Car and goal are projected with the same view and scale. These are positions in the engine's
  // unshifted picture; the panel's shift is applied further down.
  map.GetViewPoint(&view, car.longitude, car.latitude, scale, &carX, &carY);
  m_Context.m_CarMark.SetScreenPos(static_cast<int>(carX), static_cast<int>(carY));
  map.GetViewPoint(&view, m_Inducement.m_ptGoal.longitude, m_Inducement.m_ptGoal.latitude, scale, &goalX, &goalY);

  const bool carItem = m_PartsShown.carMark;
  if (state.mapMode == 0 && carItem) m_Context.m_CarMark.Draw(dc, layout);
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  if (m_nDragTimer && m_hDragIcon) DrawIconEx(dc, cx - 24, cy - 24, m_hDragIcon, 48, 48, 0, nullptr, DI_NORMAL);
  // Marks the middle of the screen when the map is no longer tied to the car. Half the icon's size
  // is taken off: a centre of 400, 240 puts its corner at 388, 228.
  if ((state.mapMode == 1 || (InGuidance() && !state.followCar)) && m_hCentreIcon)
    DrawIconEx(dc, cx - 12, cy - 12, m_hCentreIcon, 24, 24, 0, nullptr, DI_NORMAL);

  if (InGuidance()) {
    const bool panelShown = HighwayPanelShown();
    const int panel = PanelWidth(layout);
    RECT marks = rect;
    if (panelShown) marks.right -= panel;
    m_Inducement.DrawRouteMarks(&map, dc, marks, layout);
    if (m_Context.m_hDirectionPen) {
      HGDIOBJ old = SelectObject(dc, m_Context.m_hDirectionPen);
      POINT line[2] = {{static_cast<LONG>(carX), static_cast<LONG>(carY)},
                       {static_cast<LONG>(goalX), static_cast<LONG>(goalY)}};
      // The ends follow the shifted picture. With a width of 800 and a panel of 300 the car end is
      // at 250, and a goal at 600 moves to 450.
      if (panelShown) {
        line[0].x = (m_nWidth - panel) / 2;
        line[1].x = static_cast<LONG>(goalX) - panel / 2;
      }
      Polyline(dc, line, 2);
      SelectObject(dc, old);
    }
    if (state.followCar) {
      if (panelShown) {
        m_Context.m_CarMark.SetScreenPos((m_nWidth - panel) / 2, m_Context.m_CarMark.GetScreenY());
        m_Inducement.DrawPanels(dc, layout, true);
      } else if (m_Inducement.m_bHighwayMode) {
        m_Inducement.PauseAnimation();
      } else if (!m_bRerouteLater) {
        m_Inducement.DrawPanels(dc, layout, false);
      }
      // Drawn after the route marks, the direction line and the panels, so that none of them
      // covers the car.
      if (carItem) m_Context.m_CarMark.Draw(dc, layout);
    }
  }

  for (int i = 0; i < 8; ++i) {
    CMapButton* button = GetMapButton(i);
    if (!button || !button->m_bVisible) continue;
    button->SetState(button->GetId() == m_nPressedId ? 1 : 0);
    button->Draw(dc);
  }
  const bool guidingFollowing = InGuidance() && state.followCar;
  if (CMapButton* menu = GetMapButton(2); menu && menu->m_bVisible)
    DrawLabel(dc, *menu, InGuidance() && m_Inducement.m_bDemo ? u"キャンセル" : u"メニュー");
  if (CMapButton* here = GetMapButton(3); here && here->m_bVisible)
    DrawLabel(dc, *here, m_bRerouteLater && guidingFollowing ? u"リルート" : u"現在地");
  if (CMapButton* show = GetMapButton(6); show && show->m_bVisible) DrawLabel(dc, *show, u"地図表示");

  // Redraw gets here without passing through OnPaint, so the texts are brought up to the current
  // centre here as well.
  UpdateInfoTexts(static_cast<LONG>(map.GetLongitude()), static_cast<LONG>(map.GetLatitude()));
  if (CMapButton* info = GetMapButton(5); info && info->m_bVisible) {
    const WCHAR* texts[4] = {m_szPlaceName, m_szCoordinates, m_szTimeText, m_Inducement.GetRoadName()};
    // The mask keeps the index within the four texts: a mode of 4 shows the place name again.
    DrawLabel(dc, *info, texts[m_nInfoMode & 3]);
    if (m_PartsShown.compass) m_Compass.Draw(dc, layout);
  }
  return 1;
}

void CMapScreen::DrawScaleBar(HDC dc) {
  if (!dc || !HasItem(12)) return;
  const ScreenItem* origin = m_pScreenData->GetRecord(12);
  CVistrel& map = m_Context.m_MapEngine;
  const long scale = map.GetRealScale();
  const int metres = MAP_ScaleMetres(scale);
  const int x = origin->x + 6, b = origin->y + origin->height - 6;
  const long longitude = map.GetLongitude(), latitude = map.GetLatitude();
  // A degree of longitude covers less ground away from the equator, so the span for the same
  // metres depends on the latitude.
  const double span = MAP_ScaleBarLongitudeSpan(metres, latitude);
  RECT view{0, 0, m_nWidth, m_nHeight};
  long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  map.GetViewPoint(&view, longitude, latitude, scale, &x1, &y1);
  map.GetViewPoint(&view, longitude + static_cast<long>(span), latitude, scale, &x2, &y2);
  const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
  // On a turned map the two ends differ in y as well as x, so the true distance is taken: 30
  // across and 40 down give 50 pixels.
  const int length = static_cast<int>(std::sqrt(dx * dx + dy * dy));

  const POINT white[4] = {{x, b - 1}, {x, b + 4}, {x + length, b + 4}, {x + length, b - 1}};
  const POINT black[4] = {{x, b}, {x, b + 4}, {x + length, b + 4}, {x + length, b}};
  HGDIOBJ old = SelectObject(dc, m_Context.m_hScalePenWhite);
  Polyline(dc, white, 4);
  // Black goes over white, leaving a light edge. The first SelectObject gave the original pen, and
  // that one is put back at the end.
  SelectObject(dc, m_Context.m_hScalePenBlack);
  Polyline(dc, black, 4);
  SelectObject(dc, old);

  const WCHAR* label = MAP_ScaleLabel(scale);
  if (!*label) return;
  SetBkMode(dc, TRANSPARENT);
  // DT_NOCLIP lets a label wider than a short bar run past both ends instead of being cut.
  const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;
  // A white outline around the black text keeps it readable on any map colour.
  RECT outline[4] = {{x, b - 16, x + length, b + 4},
                     {x, b - 14, x + length, b + 6},
                     {x - 1, b - 15, x - 1 + length, b + 5},
                     {x + 1, b - 15, x + 1 + length, b + 5}};
  SetTextColor(dc, RGB(255, 255, 255));
  for (RECT& r : outline) DrawTextW(dc, label, -1, &r, format);
  RECT text{x, b - 15, x + length, b + 5};
  SetTextColor(dc, RGB(0, 0, 0));
  DrawTextW(dc, label, -1, &text, format);
}

void CMapScreen::UpdateInfoTexts(LONG longitude, LONG latitude) {
  // The same position gives the same name: one lookup per position, not one per paint.
  if (!m_bPlaceLooked || longitude != m_nPlaceLongitude || latitude != m_nPlaceLatitude) {
    // Both start empty, so a query that writes nothing leaves no stray characters to join. The
    // outcome is remembered either way and not asked again for the same position.
    WCHAR prefecture[16] = {}, area[130] = {};
    MAP_QueryPlaceName(m_szLandNameFolder, longitude, latitude, prefecture, area);
    MAP_JoinPlaceName(prefecture, area, m_szPlaceName, MAP_PLACE_NAME_CHARS);
    m_bPlaceLooked = true;
    m_nPlaceLongitude = longitude;
    m_nPlaceLatitude = latitude;
  }
  MAP_CoordinatesText(longitude, latitude, m_szCoordinates, MAP_COORDINATES_CHARS);
}

// Each new record updates the time and compass. Only a usable fix moves the car, and the map with
// it when it follows; the guidance then gets the position, and the screen is redrawn last.
LRESULT CMapScreen::OnGpsData(WPARAM, LPARAM) {
  if (m_bClosing) return 0;
  // The listener's own newest record; the message's parameters are never followed.
  if (!m_Context.m_GpsEvent.TakeRecord(m_Context.m_GpsRecord.data())) return 0;
  const uint8_t* record = m_Context.m_GpsRecord.data();

  // The time text only within its field: at most eight characters.
  std::string utf8;
  WCHAR time[MAP_GPS_TIME_CHARS] = {};
  // A missing or empty field, or a failed conversion (n is 0), leaves the time empty. The array
  // starts zeroed and its last element is never written, so the text stays terminated.
  if (GPS_GetText(record, GPS_OFF_TIME, GPS_TIME_BYTES, &utf8) && !utf8.empty()) {
    WCHAR wide[GPS_TIME_BYTES + 1] = {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, GPS_TIME_BYTES);
    for (int i = 0; i < n && i < static_cast<int>(MAP_GPS_TIME_CHARS) - 1; ++i) time[i] = wide[i];
  }
  m_Inducement.SetGpsTime(time);
  // Guidance has had the full text; the info text keeps five characters, so 12:34:56 shows as
  // 12:34.
  time[5] = 0;
  swprintf(m_szTimeText, MAP_TIME_TEXT_CHARS, u"TIME %s", time);

  m_Compass.SetState(record, -1);

  CVistrel& map = m_Context.m_MapEngine;
  const LONG latitude = GPS_GetLe32(record, GPS_OFF_LATITUDE), longitude = GPS_GetLe32(record, GPS_OFF_LONGITUDE);
  // Status A is a receiver's mark for a valid fix. A coordinate of exactly 0 counts as no
  // position. During a demo, received fixes do not move the car.
  const bool usable = record[GPS_OFF_STATUS] == 'A' && latitude != 0 && longitude != 0 && !m_Inducement.m_bDemo;
  if (usable) {
    // The raw fix is the starting value, so without a matcher it is used as it came.
    int32_t lon = longitude, lat = latitude, heading = GPS_GetLe32(record, GPS_OFF_HEADING);
    if (m_pMatching) m_pMatching->Match(longitude, latitude, heading, &lon, &lat, &heading);
    // In scroll mode, or in guidance after the user scrolled, the car moves and the map does not.
    const bool mapFollows = m_Context.m_nMapMode == 0 || (InGuidance() && m_Context.m_bFollowCar);
    // With the heading up, the map turns and the mark points straight up; with north up, the map
    // stays at 0 and the mark turns.
    if (!m_Context.m_DisplayFlags.m_bNorthUp) {
      m_Context.m_CarMark.SetPosition(lon, lat, 0);
      if (mapFollows) {
        map.SetAngle(heading);
        m_Compass.SetState(nullptr, heading);
        map.SetCenter(lon, lat);
      }
    } else {
      // Heading 0 is what the matcher gives a car standing still: the mark keeps its heading.
      m_Context.m_CarMark.SetPosition(lon, lat, heading == 0 ? -1 : heading);
      if (mapFollows) {
        map.SetAngle(0);
        m_Compass.SetState(nullptr, 0);
        map.SetCenter(lon, lat);
      }
    }
    // Sent even when the map does not follow, so guidance keeps pace with the car after a scroll.
    // It must come after SetPosition, because it reads the position back from the mark.
    if (m_Context.m_bGuidanceStarted) {
      const APP_GuideFacadeCalls* guide = APP_GuideFacade();
      const APP_GeoPoint car = m_Context.m_CarMark.GetPosition();
      if (guide && guide->updatePosition) guide->updatePosition(car.longitude, car.latitude, 0, 0, 0);
    }
    // The scrolled map is left alone; the car's new place shows at the next paint. A record
    // without a usable fix does not stop here and can still redraw the time.
    if (!m_Context.m_bFollowCar) return 0;
  }
  if (m_Context.m_bMapShown && m_bPaintDone) {
    map.Refresh();
    Redraw();
  }
  return 0;
}
