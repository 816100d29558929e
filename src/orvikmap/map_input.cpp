// The map screen's touch input and its buttons' commands: a press on the map scrolls towards the
// finger while it is held, a press on a button fires its command when the finger lifts, the zoom
// buttons repeat while held; the TV companion's minimise, raise and close requests.
#include <cmath>
#include <new>

#include "app/screen_data.h"
#include "app/user_places.h"
#include "orvikmap/map_screen.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"

namespace {

constexpr const WCHAR* kTelvix = u"Telvix.dll";
// map_route.cpp repeats these ids in kMapTimers and in its own kDemoTimer, and StopMapTimers kills
// the timers by those copies. An id changed here has to change there too.
constexpr UINT_PTR kDragTimer = 400, kZoomInTimer = 401, kZoomOutTimer = 402, kDemoTimer = 301;
// The drag's speed does not depend on this interval, because ScrollStep scales its move by the
// time gone by. The zoom buttons do depend on it: they try one zoom step per handled tick.
constexpr UINT kRepeatMs = 10;
constexpr int kTvItem = 70;
// The device's show command that restores a minimised window.
constexpr int kShowRestore = 13;
// Scales the zoom buttons stop at.
constexpr long kFinestScale = 6250, kCoarsestScale = 6400000;

// The right and bottom edges are outside: a rectangle from 10 to 20 takes 10 to 19, so two
// adjoining buttons share no pixel and an empty rectangle takes no point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The signed macros are needed because the mouse is captured during a press: a finger dragged off
// the left or top edge gives negative coordinates, which LOWORD and HIWORD would turn into large
// positive ones.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// A button of the layout item, or null when the item is missing (told when the layout was loaded).
std::unique_ptr<CMapButton> MakeButton(CScreenData* layout, int index, HWND parent) {
  const ScreenItem* item = layout ? layout->GetRecord(index) : nullptr;
  if (!item || !item->valid) return nullptr;
  std::unique_ptr<CMapButton> button(new (std::nothrow) CMapButton);
  if (!button) return nullptr;
  button->LoadImages(item->images[0], item->images[1]);
  // The layout holds a position and a size while Create wants edges: x 10 and width 48 give a
  // right edge of 58. The id comes from the item, not from its index, which is why the handlers
  // compare against GetId(index).
  button->Create(item->x, item->y, item->x + item->width, item->y + item->height,
                 item->caption ? item->caption->c_str() : u"", item->id, parent);
  return button;
}

}  // namespace

bool CMapScreen::HasItem(int index) const {
  const ScreenItem* item = m_pScreenData ? m_pScreenData->GetRecord(index) : nullptr;
  return item && item->valid;
}

void CMapScreen::CheckLayout() {
  // The buttons (0-6) and the scale bar (12); the compass, the car and the panels (with the areas
  // of items 13 and 34) are checked at their start-up. A layout without items is told once there.
  if (!m_pScreenData || m_pScreenData->GetCount() == 0) return;
  for (int index : {0, 1, 2, 3, 4, 5, 6, 12})
    if (!HasItem(index)) LOG_Printf(LOG_CAT_UI, u"Map.rsu: item %d is missing; its part is left out", index);
}

// Indexes 0 to 6 are the layout's buttons and 7 is the TV button. The pointer stays owned by the
// screen and dies in DestroyMapButtons; null means the button was not made.
CMapButton* CMapScreen::GetMapButton(int index) const {
  if (index >= 0 && index < 7) return m_pMapButtons[static_cast<size_t>(index)].get();
  return index == 7 ? m_pTvButton.get() : nullptr;
}

int CMapScreen::CreateMapButtons(HWND parent) {
  CScreenData* layout = m_pScreenData;
  for (int i = 0; i < 7; ++i) m_pMapButtons[static_cast<size_t>(i)] = MakeButton(layout, i, parent);
  if (MODULE_IsPresent(kTelvix)) m_pTvButton = MakeButton(layout, kTvItem, parent);
  // The rectangles in which HitTest refuses touches. Item 7 is also the record of the compass's
  // first state icon. When an item is missing its rectangle keeps the value it had.
  for (auto [index, area] : {std::pair{7, &m_rcNoTouch}, std::pair{13, &m_rcNoTouch2}})
    if (HasItem(index)) *area = layout->GetRect(index);
  m_hCentreIcon = LoadIconW(GetAppInstance(), MAKEINTRESOURCEW(99));
  m_hDragIcon = static_cast<HICON>(LoadImageW(GetAppInstance(), MAKEINTRESOURCEW(100), IMAGE_ICON, 48, 48, 0));
  // Set last, since HitTest answers -1 until then and the touch handlers ignore a press with that
  // answer.
  m_bHasMapButtons = true;
  return 1;
}

// May be called again without harm: the buttons are reset to null and the icon handles are cleared
// once destroyed.
void CMapScreen::DestroyMapButtons() {
  for (auto& button : m_pMapButtons) button.reset();
  m_pTvButton.reset();
  m_bHasMapButtons = false;
  for (HICON* icon : {&m_hCentreIcon, &m_hDragIcon}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

// Gives -1 where touches are ignored, 0 for the open map and otherwise the button's layout id. The
// ignored areas are tested first, so a button lying under one cannot be pressed there. Button ids
// have to be positive, because 0 and negative numbers carry these other meanings and OnMapCommand
// refuses them.
int CMapScreen::HitTest(POINT point) const {
  if (!m_bHasMapButtons || Inside(m_rcNoTouch, point)) return -1;
  // The second area covers the normal-road panel, there only while it is drawn.
  if (InGuidance() && m_Context.m_bFollowCar && !m_Inducement.m_bHighwayMode && !m_bRerouteLater &&
      Inside(m_rcNoTouch2, point))
    return -1;
  // Where two visible buttons overlap, the lower index wins. Index 7, the TV button, comes last.
  for (int i = 0; i < 8; ++i) {
    const CMapButton* button = GetMapButton(i);
    if (button && button->m_bVisible && Inside(button->GetRect(), point)) return button->GetId();
  }
  return 0;
}

// Ends the press under way without firing its command. AskReroute and ShowNotice call it just
// before they post a dialog, so that no scroll or zoom repeat runs on behind it.
int CMapScreen::CancelPress(bool redraw) {
  // Mind the order: item 1 zooms in and item 0 zooms out, as in OnMapCommand.
  const int zoomIn = m_pScreenData ? m_pScreenData->GetId(1) : -1;
  const int zoomOut = m_pScreenData ? m_pScreenData->GetId(0) : -1;
  if (m_nPressedId != 0) {
    if (m_nPressedId == zoomIn) {
      KillTimer(hwnd_, kZoomInTimer);
      m_nZoomInTimer = 0;
      m_bZoomInHeld = 0;
      m_nZoomInState = 0;
    } else if (m_nPressedId == zoomOut) {
      KillTimer(hwnd_, kZoomOutTimer);
      m_nZoomOutTimer = 0;
      m_bZoomOutHeld = 0;
      m_nZoomOutState = 0;
    }
  } else {
    KillTimer(hwnd_, kDragTimer);
    m_nDragTimer = 0;
    m_bDragging = 0;
  }
  m_nPressedId = 0;
  if (redraw) Redraw();
  return 1;
}

LRESULT CMapScreen::OnLButtonDown(WPARAM, LPARAM lParam) {
  if (m_bClosing) return 0;
  // With the capture, the moves and the release reach this window even when the finger has left
  // it; otherwise a held scroll or zoom would miss its end.
  SetCapture(hwnd_);
  if (m_Context.m_bPopupShown) {
    // This press closes the decision menu when it is released.
    m_nPressedId = -2;
    return 0;
  }
  const POINT p = PointOf(lParam);
  m_nPressedId = HitTest(p);
  if (m_nPressedId == -1) return 0;
  const int zoomIn = m_pScreenData ? m_pScreenData->GetId(1) : -1;
  const int zoomOut = m_pScreenData ? m_pScreenData->GetId(0) : -1;
  if (m_nPressedId == 0) {
    // Set before the return below, so a press during a demo or with the highway panel shown still
    // passes through the release code, though it scrolls nothing.
    m_bDragging = 1;
    if (InGuidance() && (m_Inducement.m_bDemo || HighwayPanelShown())) return 0;
    m_nPressX = p.x;
    m_nPressY = p.y;
    // A non-zero field marks the timer as live for OnTimer and OnMouseMove, so it is set before
    // the first step and before SetTimer.
    m_nDragTimer = static_cast<int>(kDragTimer);
    // The first step centres the pressed point at once. It is left out when the press arrives
    // while a timer tick is being handled, so that one drawing step does not start inside another;
    // the next tick then scrolls instead.
    if (!m_bInTimer) ScrollStep(true);
    SetTimer(hwnd_, kDragTimer, kRepeatMs, nullptr);
  } else if (m_nPressedId == zoomIn) {
    // Nothing zooms here: state 1 says the button is down and waits for the first tick. A state
    // other than 0 means an earlier press still has its tick to come, and the timer is not started
    // twice.
    if (m_nZoomInState == 0) {
      m_nZoomInTimer = static_cast<int>(kZoomInTimer);
      m_bZoomInHeld = 1;
      m_nZoomInState = 1;
      SetTimer(hwnd_, kZoomInTimer, kRepeatMs, nullptr);
    }
  } else if (m_nPressedId == zoomOut) {
    if (m_nZoomOutState == 0) {
      m_nZoomOutTimer = static_cast<int>(kZoomOutTimer);
      m_bZoomOutHeld = 1;
      m_nZoomOutState = 1;
      SetTimer(hwnd_, kZoomOutTimer, kRepeatMs, nullptr);
    }
  } else {
    Redraw();  // the button drawn pressed
  }
  return 0;
}

// The second of two quick taps arrives as a double click instead of a button-down. Passing it on
// keeps fast tapping on a button from losing every other press.
LRESULT CMapScreen::OnLButtonDblClk(WPARAM wParam, LPARAM lParam) { return OnLButtonDown(wParam, lParam); }

LRESULT CMapScreen::OnMouseMove(WPARAM, LPARAM lParam) {
  if (m_bClosing || m_Context.m_bPopupShown || m_nPressedId == -1) return 0;
  if (InGuidance() && (m_Inducement.m_bDemo || HighwayPanelShown())) return 0;
  if (m_nPressedId == 0) {
    // The move just records the new target; the scrolling itself happens on the next tick, in
    // ScrollStep. Without a live timer there is nothing to steer.
    if (m_nDragTimer) {
      const POINT p = PointOf(lParam);
      m_nPressX = p.x;
      m_nPressY = p.y;
    }
  } else if (m_nPressedId > 0) {
    Redraw();
  }
  return 0;
}

LRESULT CMapScreen::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
  if (m_bClosing) return 0;
  ReleaseCapture();
  if (m_Context.m_bPopupShown) {
    // A press that did not begin on the map while the popup was open has no -2 here, so its
    // release is handed to the popup's window and the popup stays.
    if (m_nPressedId != -2) {
      if (m_Context.m_hTransientWnd) SendMessageW(m_Context.m_hTransientWnd, WM_LBUTTONUP, wParam, lParam);
      return 0;
    }
    // A press on the map while the decision menu is open closes it.
    m_Context.m_nReturnScreenId = -1;
    m_Context.m_nPrevReturnScreenId = -1;
    m_Context.m_hScreenWnd = m_Context.m_hTransientWnd;
    m_Context.m_nNextScreenId = 2;
    m_Context.m_bPopupShown = 0;
    m_nPressedId = 0;
    m_Context.m_hDialogWnd = nullptr;
    m_Context.m_hUnderWnd = nullptr;
    OnChangeScreen(reinterpret_cast<WPARAM>(&m_Context), 0);
    return 0;
  }
  const int hit = HitTest(PointOf(lParam));
  if (m_nPressedId == -1) return 0;
  const int zoomIn = m_pScreenData ? m_pScreenData->GetId(1) : -1;
  const int zoomOut = m_pScreenData ? m_pScreenData->GetId(0) : -1;

  if (m_bDragging) {
    // KillTimer does not take back a tick that is already queued. Clearing m_nDragTimer makes
    // OnTimer drop such a tick, which would otherwise scroll towards the cleared point 0, 0.
    KillTimer(hwnd_, kDragTimer);
    m_nPressX = m_nPressY = 0;
    m_nDragTimer = 0;
  }
  bool zoomInKilled = false;
  // The state runs 0 idle, 1 pressed, 2 repeating, 3 released early. A tap shorter than a tick
  // goes 1, 3, 0 and zooms once, on the tick after the release. A hold goes 1, 2 at the first
  // tick, zooms again at later ticks, and returns to 0 here.
  if (m_bZoomInHeld) {
    if (m_nZoomInState == 1) {
      m_nZoomInState = 3;  // released before the first repeat: the next tick zooms once
    } else if (m_nZoomInState == 2) {
      m_nZoomInState = 0;
      KillTimer(hwnd_, kZoomInTimer);
      m_nZoomInTimer = 0;
      zoomInKilled = true;
    }
  }
  if (m_bZoomOutHeld) {
    // The old state is kept because the lines below overwrite it before the timer test needs it.
    const int was = m_nZoomOutState;
    if (was == 1) m_nZoomOutState = 3;
    else if (was == 2) m_nZoomOutState = 0;
    // The zoom-out repeat also stops when the zoom-in repeat just did.
    if (was == 2 || zoomInKilled) {
      KillTimer(hwnd_, kZoomOutTimer);
      m_nZoomOutTimer = 0;
    }
  }

  if (m_nPressedId == 0) {
    m_bDragging = 0;
    if (InGuidance() && (m_Inducement.m_bDemo || HighwayPanelShown())) return 0;
    m_Context.m_MapEngine.Refresh();
    if (m_Context.m_nMapMode == 0) m_Context.m_nMapMode = 1;
    // After the return above, this comes down to being in guidance: letting go of the map stops it
    // following the car until the item 3 command sets m_bFollowCar again.
    if (InGuidance() && !m_Inducement.m_bDemo && !HighwayPanelShown()) m_Context.m_bFollowCar = 0;
    Redraw();
  } else if (m_nPressedId != zoomIn && m_nPressedId != zoomOut) {
    // The press is cleared and the screen redrawn before the command runs, so the button is
    // already shown released when the command changes the screen or starts a long search.
    m_nPressedId = 0;
    Redraw();
    // The command of the button under the finger now: a release beside the button fires nothing,
    // or the other button.
    OnMapCommand(hit);
  } else {
    m_nPressedId = 0;
    if (hit == zoomIn) m_bZoomInHeld = 0;
    if (hit == zoomOut) m_bZoomOutHeld = 0;
    Redraw();
  }
  return 0;
}

void CMapScreen::ScrollStep(bool first) {
  CVistrel& map = m_Context.m_MapEngine;
  RECT client{0, 0, m_nWidth, m_nHeight};
  GetClientRect(hwnd_, &client);
  // Has to be read before SetFrontWide(0) below wipes the value it depends on. With a client
  // height of 480 and a front width of 30 the offset is 240 * 30 / 100 = 72 pixels, and the
  // pressed point is taken 72 pixels higher. Later steps find 0 and use the point as it is.
  const long offset = (client.bottom / 2) * map.GetFrontWide() / 100;
  if (m_Context.m_nMapMode == 0) {
    m_Context.m_nMapMode = 1;
    map.SetFrontWide(0);
  }
  if (InGuidance() && !m_Inducement.m_bDemo) {
    if (!HighwayPanelShown()) m_Context.m_bFollowCar = 0;
    map.SetFrontWide(0);
  }
  long longitude = 0, latitude = 0;
  map.GetMapPoint(&client, m_nPressX, m_nPressY - offset, map.GetRealScale(), &longitude, &latitude);
  // The press's own step centres the pressed point (a tap lands where it was tapped). While the
  // finger stays, each step is one drawn frame (Redraw draws before it returns) and goes no further
  // than a screen width per second of time since the last one, at any scale: on the device each
  // step waited for its drawing, and a fast host would otherwise race kilometres on in a second.
  const DWORD now = m_pfnScrollClock ? m_pfnScrollClock() : GetTickCount();
  if (!first) {
    const double pixels = std::hypot(m_nPressX - client.right / 2.0, m_nPressY - offset - client.bottom / 2.0);
    // With a width of 800 and 50 ms gone by, 40 pixels are allowed; a finger 200 pixels from the
    // centre then gives a part of 0.2, and the centre moves a fifth of the way. The unsigned
    // subtraction stays right when the tick count wraps round to 0.
    const double allowed = static_cast<double>(client.right) * static_cast<DWORD>(now - m_dwScrollTime) / 1000.0;
    if (allowed <= 0) return;  // no time has passed: the frame shown stays
    if (allowed < pixels) {
      const double part = allowed / pixels;
      const long fromLon = map.GetLongitude(), fromLat = map.GetLatitude();
      longitude = fromLon + std::lround((longitude - fromLon) * part);
      latitude = fromLat + std::lround((latitude - fromLat) * part);
    }
  }
  // Noted before the drawing, so the time that Refresh and Redraw take counts towards the next
  // step's allowance.
  m_dwScrollTime = now;
  map.SetCenter(longitude, latitude);
  map.Refresh();
  Redraw();
}

LRESULT CMapScreen::OnTimer(WPARAM wParam, LPARAM) {
  // A tick that arrives while another is still being handled is dropped, not queued. Each path
  // through the switch has to reach the reset at the end, or the timers would stay dead, so a case
  // must break and not return.
  if (m_bClosing || m_bInTimer) return 0;
  m_bInTimer = 1;
  const auto repeat = [this](int& state, int& timerId, UINT_PTR timer, int item) {
    if (!timerId) return;  // a tick queued before the timer was killed
    // The single zoom of a short tap: the timer is stopped before the command runs, so no second
    // tick can follow it. The state goes back to 0 after the command, and from then on a new press
    // can start the timer again.
    if (state == 3) {
      KillTimer(hwnd_, timer);
      timerId = 0;
    }
    OnMapCommand(m_pScreenData ? m_pScreenData->GetId(item) : -1);
    if (state == 1) state = 2;
    else if (state == 3) state = 0;
  };
  switch (wParam) {
    case kDragTimer:
      if (m_nDragTimer) ScrollStep(false);
      break;
    case kZoomInTimer:
      repeat(m_nZoomInState, m_nZoomInTimer, kZoomInTimer, 1);
      break;
    case kZoomOutTimer:
      repeat(m_nZoomOutState, m_nZoomOutTimer, kZoomOutTimer, 0);
      break;
    case kDemoTimer:
      if (m_nDemoTimer) DemoStep();
      break;
    default:
      break;
  }
  m_bInTimer = 0;
  return 0;
}

// Halves or doubles the scale number. Starting from 6250 the steps are 12500, 25000 and so on up
// to 6400000, ten doublings in all. Returns -1 and leaves the scale alone when the step would pass
// the limit.
int CMapScreen::Zoom(bool zoomIn) {
  CVistrel& map = m_Context.m_MapEngine;
  m_Inducement.m_nZoomState = 0;
  m_Inducement.m_bZoomTrigger = 0;
  const long current = map.GetRealScale();
  long next = zoomIn ? current / 2 : current * 2;
  // Integer halving of 3125 gives 1562, and doubling that gives 3124; this puts the scale back on
  // the 3125 step.
  if (!zoomIn && next == 3124) next = 3125;
  // Each direction tests its own limit, so a scale already finer than 6250 can still be zoomed
  // out.
  if (zoomIn ? next < kFinestScale : next > kCoarsestScale) return -1;
  map.SetRealScale(next);
  map.Refresh();
  if (InGuidance()) {
    m_Context.m_nSavedScale = static_cast<int>(next);
    m_nEnlargedSavedScale = static_cast<int>(next);
  }
  if (HDC dc = ::GetDC(hwnd_)) {
    AnimateZoom(dc, zoomIn);
    ::ReleaseDC(hwnd_, dc);
  }
  // While guidance runs without following the car, m_nScale keeps the earlier scale. AskReroute
  // sets the map back to it before its dialog.
  if (!(InGuidance() && !m_Context.m_bFollowCar)) m_nScale = static_cast<int>(next);
  Redraw();
  return 0;
}

// Runs the command of a layout id, for released buttons and for the zoom timers alike. Gives -1
// for an id that belongs to no button, and also when Zoom is at its limit.
int CMapScreen::OnMapCommand(int controlId) {
  if (m_bClosing || controlId <= 0 || !m_pScreenData) return -1;
  CScreenData& layout = *m_pScreenData;
  CVistrel& map = m_Context.m_MapEngine;
  const auto keepView = [&] {
    m_Context.m_nSavedScale = static_cast<int>(map.GetRealScale());
    m_Context.m_nSavedLongitude = static_cast<int>(map.GetLongitude());
    m_Context.m_nSavedLatitude = static_cast<int>(map.GetLatitude());
    m_Context.m_nSavedAngle = static_cast<int>(map.GetAngle());
  };
  // The context receives the addresses of this screen's own fields, so they must not be used once
  // the screen is gone.
  const auto pointFlags = [&] {
    m_Context.m_pRerouteDeferred = &m_bRerouteDeferred;
    m_Context.m_pRerouteLater = &m_bRerouteLater;
    m_Context.m_pStartNoticeGiven = &m_Inducement.m_bStartNoticeGiven;
    m_Context.m_pKeepStartNotice = &m_Inducement.m_bKeepStartNotice;
  };
  const auto centreOnCar = [&] {
    const APP_GeoPoint car = m_Context.m_CarMark.GetPosition();
    map.SetCenter(car.longitude, car.latitude);
  };

  if (controlId == layout.GetId(0)) return Zoom(false);
  if (controlId == layout.GetId(1)) return Zoom(true);
  if (controlId == layout.GetId(2)) {
    // Input is held off until the command is done, so each way out has to enable the window again.
    // The demo branch leaves that to EndDemoDrive, which does it as its last step.
    EnableWindow(hwnd_, FALSE);
    m_Inducement.StopAnimation();
    if (m_Inducement.m_bDemo) {
      // The menu button ends a demo drive instead of opening the menu.
      EndDemoDrive(true);
      return 0;
    }
    pointFlags();
    m_Inducement.m_bKeepStartNotice = 0;
    m_Context.m_nNextScreenId = 5;
    keepView();
    m_Context.m_hUnderWnd = nullptr;
    PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (controlId == layout.GetId(3)) {
    // The button has two jobs. After a re-route was put off (OnMapDataWork 0 with 1) and while the
    // car is followed, it re-routes; otherwise it brings the map back to the car.
    if (m_bRerouteLater && InGuidance() && m_Context.m_bFollowCar) {
      RerouteNow();
      return 0;
    }
    EnableWindow(hwnd_, FALSE);
    // Undoes what ScrollStep did to the view: the front width it set to 0, the cleared
    // m_bFollowCar and map mode 1.
    if (!m_Context.m_DisplayFlags.m_bNorthUp) map.SetFrontWide(30);
    m_Context.m_bFollowCar = 1;
    if (m_Context.m_nMapMode == 1) m_Context.m_nMapMode = 0;
    if (InGuidance() && m_Inducement.m_bHighwayMode) {
      m_Inducement.m_bHighwayPanelHidden = 0;
      map.SetFrontWide(30);
    }
    centreOnCar();
    map.Refresh();
    Redraw();
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (controlId == layout.GetId(4)) {
    // From here MapOnTop is false, so a re-route question that comes up is deferred instead of
    // being shown over the next screen.
    m_Context.m_bMapShown = 0;
    EnableWindow(hwnd_, FALSE);
    m_Inducement.StopAnimation();
    AppContext_ClearSearchData(&m_Context);
    SCH_PoiRecord& point = m_Context.m_ChosenPoint;
    point.SetLongitude(static_cast<LONG>(map.GetLongitude()));
    point.SetLatitude(static_cast<LONG>(map.GetLatitude()));
    UpdateInfoTexts(point.GetLongitude(), point.GetLatitude());
    point.SetName(m_szPlaceName);
    point.SetAddress(m_szPlaceName);
    EnsurePoiPoint(&point);
    m_Context.m_nNextScreenId = 39;
    keepView();
    m_Inducement.m_bKeepStartNotice = 0;
    pointFlags();
    // Makes OnLButtonDown and OnLButtonUp treat touches as the popup's from now on, so the next
    // press on the map closes it.
    m_Context.m_bPopupShown = 1;
    PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (controlId == layout.GetId(5)) {
    EnableWindow(hwnd_, FALSE);
    // Steps through 0, 1, 2, 3 and back to 0; a value above 3 also returns to 0.
    m_nInfoMode = m_nInfoMode >= 3 ? 0 : m_nInfoMode + 1;
    map.Refresh();
    Redraw();
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (controlId == layout.GetId(6)) {
    EnableWindow(hwnd_, FALSE);
    m_Inducement.m_bHighwayPanelHidden = 1;
    if (m_Context.m_DisplayFlags.m_bNorthUp) {
      map.SetFrontWide(0);
      centreOnCar();
    }
    map.Refresh();
    Redraw();
    EnableWindow(hwnd_, TRUE);
    return 0;
  }
  if (m_pTvButton && controlId == m_pTvButton->GetId()) {
    MODULE_CallExport(kTelvix, u"StartTVBrowser");
    return 0;
  }
  return -1;
}

LRESULT CMapScreen::OnUnexpectedLButtonUp(WPARAM, LPARAM) {
  m_nPressedId = 0;
  return 0;
}

LRESULT CMapScreen::OnToMap(WPARAM wParam, LPARAM lParam) {
  if (m_bClosing) return 0;
  switch (wParam) {
    case 130: {
      MODULE_CallExport(kTelvix, u"ExitTVBrowser");
      // Ends a press still held, as if the finger had lifted, before the window is minimised.
      if (HWND captured = GetCapture()) SendMessageW(captured, WM_LBUTTONUP, 1, lParam);
      // Set ahead of ShowWindow, whose messages are handled before it returns. MapOnTop is false
      // from here on, and OnActivate knows by this flag that the windows have to be restored.
      m_Context.m_bMinimized = 1;
      ShowWindow(hwnd_, SW_MINIMIZE);
      if (InGuidance() && HighwayPanelShown()) m_Inducement.StopAnimation();
      for (APP_WindowSlot& slot : m_Context.m_aWindows) {
        // The first empty slot ends the list, so the window slots have to be filled without gaps.
        if (!slot.window) break;
        if (slot.state != 0) slot.state = 3;
        ShowWindow(slot.window, SW_MINIMIZE);
      }
      MODULE_CallExport(kTelvix, u"SendFinishMin");
      return 0;
    }
    case 131:
      SetForegroundWindow(hwnd_);
      return 0;
    case 100:
      m_Context.m_hDialogWnd = nullptr;
      m_Context.m_hScreenWnd = nullptr;
      m_Context.m_nNextScreenId = 0;
      PostMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
      return 0;
    default:
      return 0;
  }
}

LRESULT CMapScreen::OnActivate(WPARAM wParam, LPARAM lParam) {
  if (m_bClosing) return 0;
  if (wParam == 0 || !m_Context.m_bMinimized) return CWnd::OnActivate(wParam, lParam);
  // Cleared before the windows are shown: an activation caused by ShowWindow then takes the
  // ordinary path above instead of starting this loop again.
  m_Context.m_bMinimized = 0;
  for (const APP_WindowSlot& slot : m_Context.m_aWindows) {
    if (!slot.window) break;
    ShowWindow(slot.window, kShowRestore);
  }
  MODULE_CallExport(kTelvix, u"SendFinishMax");
  return 0;
}
