/*
 * Searches the route described by the route setting file and shows it in a preview with fee,
 * distance and time. Init puts up the searching animation, then either reuses a route that still
 * holds or fills the engine's request and starts a worker thread. The thread posts its result to
 * the window, where SearchFinished draws the route into the overlay, fits the view and shows the
 * screen; failures lead to screen 18 instead. FitView stores the centre and scale that each paint
 * sets again. The thread reads this object, so it is joined before the object goes.
 */
#include "routesetupscreen/route_confirmation.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "app/screen_data.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "orvikmap/map_inducement.h"
#include "outside/fixtar/gps_record.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "routesetupscreen/route_facade_calls.h"
#include "routesetupscreen/route_point.h"
#include "wfc/messages.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

constexpr const WCHAR* kTelvix = u"Telvix.dll";
// Arrives as a WM_COMMAND like the buttons, so OnConfirmationCommand must test for it before
// passing the command on.
constexpr WPARAM kSearchFinished = 17;
constexpr LRESULT kNoMemoryDc = static_cast<LRESULT>(0x80004005);
constexpr int kViaMarkItem = 16, kStartMarkItem = 14, kDestMarkItem = 15, kPreviewItem = 12, kCentreItem = 13;

// Only a bare line break counts as empty; a line of spaces does not and would go to the parser.
bool EmptyLine(const std::u16string& line) { return line.empty() || line == u"\n" || line == u"\r\n"; }

// A text field of the position record, read within its bytes up to its terminator.
std::string RecordText(const uint8_t* record, size_t offset, size_t bytes) {
  size_t n = 0;
  while (n < bytes && record[offset + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(record + offset), n);
}

// Init takes the flag with an exchange, so one request makes just one thread creation fail.
std::atomic<bool> gFailNextThread{false};

struct PointLine {
  int32_t longitude, latitude, kind;
};

}  // namespace

void RSS_FailNextSearchThreadForTest() { gFailNextThread = true; }

CRouteConfirmation::CRouteConfirmation()
    : CRouteSetupScreen(u"RouteConfirmation.rsu", false, {1, 2, 3, 4, 5}, {}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {}

// Destroying the window normally joins the thread already; the second join covers an object whose
// destroy handler did not run.
CRouteConfirmation::~CRouteConfirmation() {
  Destroy();
  JoinSearch();
}

// Waits without a time limit, so the caller blocks until the search returns. The cleared handle
// makes a repeated call do nothing, which lets SearchFinished, the destroy handler and the
// destructor all call it.
void CRouteConfirmation::JoinSearch() {
  if (!m_hSearchThread) return;
  WaitForSingleObject(m_hSearchThread, INFINITE);
  CloseHandle(m_hSearchThread);
  m_hSearchThread = nullptr;
  m_dwSearchThreadId = 0;
}

// The message is sent, not posted, so the animation's window has handled it when this returns.
// Without such a window nothing happens.
void CRouteConfirmation::CloseAnimation() {
  CAppContext& c = *m_pAppContext;
  if (c.m_hTransientWnd)
    SendMessageW(c.m_hTransientWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(m_pAppContext), 0);
}

// Returns 0 both while the search is still running and after a failure that was handed to screen
// 18; only a missing memory device context or via mark gives another value. The window stays
// disabled until SearchFinished enables it.
int CRouteConfirmation::Init(CAppContext* context) {
  EnableWindow(hwnd_, FALSE);
  m_pAppContext = context;
  CAppContext& c = *context;

  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini", path, MAX_PATH, nullptr);
  // The Maintain file's check is told by the file-restored notice at the first paint; the route
  // setting file's has no notice here, so its box tells it.
  c.m_bRestored[APP_RESTORED_MAINTAIN] = CheckDataFileQuietly(path, 1, nullptr) == 1 ? 1 : 0;
  path[0] = 0;
  SETTING_GetString("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", path, MAX_PATH, nullptr);
  CheckDataFile(path, 0);

  // The searching animation over this screen: when the send returns it exists.
  c.m_nNextScreenId = 17;
  c.m_hScreenWnd = nullptr;
  // Both ids are kept because the change to the animation needs the return screen set to 16.
  // SearchFinished puts both back, and ShowSearchError the return screen.
  m_nSavedReturnScreenId = c.m_nReturnScreenId;
  m_nSavedCurrentScreenId = c.m_nCurrentScreenId;
  c.m_nReturnScreenId = 16;
  SendMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context), 0);

  if (!RouteSetting_Exists()) {
    CloseAnimation();
    ShowSearchError();
    return 0;
  }

  if (!RSS_MakeOffscreen(hwnd_, &m_hMemDC, &m_hMemBitmap, &oldBitmap_)) {
    CloseAnimation();
    ShowSearchError();
    return static_cast<int>(kNoMemoryDc);
  }

  CreateButtons();
  if (HasItem(kStartMarkItem)) m_StartMark.Load(Item(kStartMarkItem)->images[0]);
  if (HasItem(kDestMarkItem)) m_DestMark.Load(Item(kDestMarkItem)->images[0]);
  // The five via marks have consecutive image ids: with a first id of 200, the third via point
  // uses 202. A missing item leaves 0 and fails on the first pass.
  const int firstVia = HasItem(kViaMarkItem) ? Item(kViaMarkItem)->images[0] : 0;
  for (int i = 0; i < 5; ++i)
    if (!firstVia || !m_ViaMarks[i].Load(firstVia + i)) {
      WFC_TRACE("RouteConfirmation: a via mark does not load.\n");
      CloseAnimation();
      ShowSearchError();
      return -1;
    }
  m_hIcon = LoadIconW(GetAppInstance(), MAKEINTRESOURCEW(99));

  // Result 0 skips DrawRoute, because the overlay still holds the paths of the earlier search;
  // drawing again would add them twice.
  if (c.m_pRouteOverlay && RSS_RouteFacade().getRouteCount() > 0 && !NeedsSearch()) {
    // The route found before still holds: shown as it is.
    SearchFinished(0);
    return 0;
  }

  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  if (RouteSetting_DropPassedViaPoints(car.longitude, car.latitude, 0) == 1) {
    // Cancelling empties the request, so it has to come before SetRouteRequest fills it anew.
    CancelRoute(context, 0);
    SendMessageW(c.m_hMainWnd, WFC_Messages().mapDataWork, 6, 0);
    if (SetRouteRequest()) {
      MODULE_CallExport(kTelvix, u"SendStartRouting");
      // Set before the thread is created, since the thread reads it without a lock.
      searchWindow_ = hwnd_;
      m_hSearchThread = gFailNextThread.exchange(false)
                            ? nullptr
                            : CreateThread(nullptr, 0, &CRouteConfirmation::SearchThread, this, 0, &m_dwSearchThreadId);
      // The animation stays up on this path; SearchFinished closes it when the thread has
      // reported.
      if (m_hSearchThread) return 0;
      LOG_Printf(LOG_CAT_UI, u"RouteConfirmation: the search thread cannot be made");
      // Balances the start call above, as no thread will report and SearchFinished will not run.
      MODULE_CallExport(kTelvix, u"SendStopRouting");
    }
  }
  CloseAnimation();
  ShowSearchError();
  return 0;
}

// Decides whether the found route can be shown again. With a route at hand, a via node whose
// notPassed is 0 or a car position differing by a single unit from the route's start asks for a
// new search. The last two tests apply even without a route.
bool CRouteConfirmation::NeedsSearch() const {
  const CAppContext& c = *m_pAppContext;
  const RSS_RouteCalls& route = RSS_RouteFacade();
  if (route.getRouteCount() > 0) {
    for (const CViaPointNode* v = c.m_pRouteWork ? c.m_pRouteWork->next : nullptr; v; v = v->next)
      if (v->notPassed == 0) return true;
    const APP_GeoPoint car = c.m_CarMark.GetPosition();
    if (c.m_ptRouteStart.longitude != car.longitude || c.m_ptRouteStart.latitude != car.latitude) return true;
  }
  // Compared with the flag SetRouteRequest read back after filling the request, so a request
  // changed since then is noticed.
  if (route.getFirstPointFlag() != c.m_wRouteCheckFlag) return true;
  int kind = 0;
  // A start kind other than 0 in the file forces a search even when nothing else has changed.
  return RouteSetting_GetStartKind(&kind, 0) == 1 && kind != 0;
}

// Reads and checks the whole file before touching the engine or the context, so a return of 0
// leaves both as they were on entry. On success the engine's request and the context's copy of the
// points agree.
int CRouteConfirmation::SetRouteRequest() {
  WCHAR path[MAX_PATH] = {};
  if (SETTING_GetString("Setting", "RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", path, MAX_PATH, nullptr) ==
      0)
    return 0;
  std::vector<std::u16string> lines;
  LoadTextLines(path, &lines);
  // Start, destination and the condition line at least; every point line read must begin with three
  // numbers and the condition line hold four. Anything else is no request.
  if (lines.size() < 3) return 0;
  PointLine start{}, dest{};
  std::vector<PointLine> vias;
  if (!RSS_ParsePointLine(lines[0], &start.longitude, &start.latitude, &start.kind) ||
      !RSS_ParsePointLine(lines[1], &dest.longitude, &dest.latitude, &dest.kind))
    return 0;
  // The last line is always the condition. With five lines, 0 is the start, 1 the destination, 2
  // and 3 via points and 4 the condition; with three lines there are no via points.
  const size_t conditionLine = lines.size() - 1;
  // Index 6 is the fifth via point, the most the context's arrays hold. An empty line ends the
  // list early.
  for (size_t i = 2; i <= 6 && i < conditionLine && !EmptyLine(lines[i]); ++i) {
    PointLine v{};
    if (!RSS_ParsePointLine(lines[i], &v.longitude, &v.latitude, &v.kind)) return 0;
    vias.push_back(v);
  }
  uint16_t flags = 0;
  if (!RSS_ConditionFlags(lines[conditionLine], &flags)) return 0;

  const RSS_RouteCalls& route = RSS_RouteFacade();
  CAppContext& c = *m_pAppContext;
  route.resetRequest();
  c.m_ptRouteStart = APP_GeoPoint{};
  c.m_nStartKind = 0;
  // All five entries are cleared, not just those in use: the paint takes the first entry at 0, 0
  // as the end of the list.
  for (int i = 0; i < 5; ++i) {
    c.m_aViaPoints[i] = APP_GeoPoint{};
    c.m_aViaKinds[i] = 0;
  }
  c.m_wViaCount = 0;
  c.m_ptDestination = APP_GeoPoint{};
  c.m_nDestKind = 0;

  // The engine gets the points in travel order, start, via points, destination, although the file
  // keeps the destination on its second line.
  route.addPoint(start.longitude, start.latitude, static_cast<uint16_t>(start.kind));
  c.m_ptRouteStart = APP_GeoPoint{start.longitude, start.latitude};
  c.m_nStartKind = start.kind;
  for (const PointLine& v : vias) {
    route.addPoint(v.longitude, v.latitude, static_cast<uint16_t>(v.kind));
    c.m_aViaPoints[c.m_wViaCount] = APP_GeoPoint{v.longitude, v.latitude};
    c.m_aViaKinds[c.m_wViaCount] = v.kind;
    ++c.m_wViaCount;
  }
  route.addPoint(dest.longitude, dest.latitude, static_cast<uint16_t>(dest.kind));
  c.m_ptDestination = APP_GeoPoint{dest.longitude, dest.latitude};
  c.m_nDestKind = dest.kind;
  route.setSearchFlags(1);
  route.setPointFlags(flags);
  // Kept for NeedsSearch, so it is read only after the points and flags are in.
  c.m_wRouteCheckFlag = route.getFirstPointFlag();

  // An overlay still held (a request built again) leaves the engine before it goes.
  if (c.m_pRouteOverlay) {
    c.m_MapEngine.DeleteEventClass(c.m_pRouteOverlay);
    delete c.m_pRouteOverlay;
  }
  // A failed allocation is not an error here: DrawRoute then does nothing, and SearchFinished
  // shows the search error for the missing overlay.
  c.m_pRouteOverlay = new (std::nothrow) CMapOverlay;
  if (c.m_pRouteOverlay) {
    c.m_pRouteOverlay->Init();
    c.m_MapEngine.SetEventClass(c.m_pRouteOverlay);
    c.m_pRouteOverlay->InitIconSpot(2000, 6250, 400000);
  }

  const int highway = SETTING_GetInt("Route", "AveSpeedHighWay", 60, nullptr);
  const int general = SETTING_GetInt("Route", "AveSpeedGeneral", 30, nullptr);
  // The departure time comes from the receiver's record, not from the system clock.
  const uint8_t* record = c.m_GpsRecord.data();
  const std::string date = RecordText(record, GPS_OFF_DATE, GPS_DATE_BYTES);
  const std::string time = RecordText(record, GPS_OFF_TIME, GPS_TIME_BYTES);
  int16_t when[6];
  ParseDateTimeText(date.c_str(), time.c_str(), when);
  route.setAveSpeed1(static_cast<uint16_t>(highway));
  route.setAveSpeed3(static_cast<uint16_t>(general));
  route.setDepartureTime(static_cast<uint16_t>(when[0]), static_cast<uint16_t>(when[1]), static_cast<uint16_t>(when[2]),
                         static_cast<uint16_t>(when[3]), static_cast<uint16_t>(when[4]),
                         static_cast<uint16_t>(when[5]));
  return 1;
}

DWORD WINAPI CRouteConfirmation::SearchThread(LPVOID screen) {
  // Only the window is read: the screen's destroy handler waits for this thread, and a result
  // posted to a destroyed window is dropped.
  const HWND window = static_cast<CRouteConfirmation*>(screen)->searchWindow_;
  const bool found = RSS_RouteFacade().search();
  // Posted, not sent: SearchFinished waits for this thread to end, and a sent message would have
  // the two waiting for each other.
  PostMessageW(window, WM_COMMAND, kSearchFinished, found ? 1 : 0);
  return 0;
}

// Runs on the window's thread, after the worker's message or straight from Init for a reused
// route. It closes the animation before deciding between this screen and the error.
void CRouteConfirmation::SearchFinished(LPARAM result) {
  CAppContext& c = *m_pAppContext;
  JoinSearch();  // the thread has posted its last word: it ends at once
  if (result) DrawRoute();
  MODULE_CallExport(kTelvix, u"SendStopRouting");
  FitView();
  CloseAnimation();
  c.m_nReturnScreenId = m_nSavedReturnScreenId;
  c.m_nCurrentScreenId = m_nSavedCurrentScreenId;
  // The paths decide, not the result: a reused route comes with result 0 but has paths, while a
  // failed search leaves the new overlay empty.
  if (!c.m_pRouteOverlay || c.m_pRouteOverlay->GetPathCount() == 0) {
    ShowSearchError();
    return;
  }
  // From here on a paint may ask for the file-restored notice; one that comes earlier must not
  // open a dialog over a screen not yet shown.
  shown_ = true;
  EnableWindow(hwnd_, TRUE);
  if (!c.m_bMinimized) ShowWindow(hwnd_, SW_SHOW);
}

// Gives way to screen 18 without showing this window. Init must have saved the return screen
// first, because it is put back here in place of the 16 set for the animation.
void CRouteConfirmation::ShowSearchError() {
  CAppContext& c = *m_pAppContext;
  EnableWindow(c.m_hMainWnd, FALSE);
  c.m_hScreenWnd = hwnd_;
  c.m_bReuseScreen = 1;
  c.m_hUnderWnd = nullptr;
  c.m_nNextScreenId = 18;
  c.m_nReturnScreenId = m_nSavedReturnScreenId;
  PostChange(true);
}

// Turns the route shape into coloured paths. A path has one colour, so each change of the link
// flag starts a new one. With flags 0, 0, 1, 1 the first path gets points 0, 1 and 2 and the
// second gets 2 and 3, which leaves no gap between the colours. Returns 0 only without an overlay;
// an empty shape still gives 1.
int CRouteConfirmation::DrawRoute() {
  CAppContext& c = *m_pAppContext;
  if (!c.m_pRouteOverlay) return 0;
  const RSS_RouteCalls& route = RSS_RouteFacade();
  const uint16_t n = route.buildRouteShape(0);
  if (n == 0) return 1;
  uint8_t flag = route.getLinkDirFlag(0, 0);
  const COLORREF toll = RSS_SettingColour("TollRoadLineColor", "0xFFFF00");
  const COLORREF normal = RSS_SettingColour("NormalRoadLineColor", "0x00FF80");
  CPathSpot* path = nullptr;
  for (uint32_t j = 0; j < n; ++j) {
    const int32_t s = route.getShapeSection(0, j);
    // A negative section number falls back to link 0.
    const uint16_t link = static_cast<uint16_t>(s < 0 ? 0 : s);
    LONG lon = 0, lat = 0;
    route.getShapePoint(&lon, &lat, 0, j);
    bool start = j == 0;
    if (j > 0 && route.getLinkDirFlag(0, link) != flag) {
      // The path exists here because point 0 always starts one or ends the function.
      path->AddPoint(lon, lat);  // runs meet at the shared point
      start = true;
    }
    if (start) {
      path = CPathSpot::New();
      if (!path) return 1;
      c.m_pRouteOverlay->AddPathSpot(path);
      flag = route.getLinkDirFlag(0, link);
      path->SetColor(flag ? toll : normal);
      // Only the first point sets this, so it tells about the road at the start, not about the
      // whole route.
      if (j == 0) c.m_bStartOnTollRoad = flag ? 1 : 0;
      path->SetWidth(3);
    }
    path->AddPoint(lon, lat);
  }
  return 1;
}

// Gives the position on the full map screen, not within the preview; DrawMark takes off the crop.
// A projection_ that is set replaces the engine's own calculation.
void CRouteConfirmation::Project(long longitude, long latitude, long scale, long* x, long* y) const {
  RSS_PreviewFrame f = Frame();
  if (projection_) {
    projection_(f.screen, longitude, latitude, scale, x, y);
    return;
  }
  m_pAppContext->m_MapEngine.GetViewPoint(&f.screen, longitude, latitude, scale, x, y);
}

// Worked out anew on each call from the screen size and the item sizes, so FitView and the paint
// use the same frame while those stay the same.
RSS_PreviewFrame CRouteConfirmation::Frame() const {
  const RECT preview = ItemRect(kPreviewItem, false), start = ItemRect(kStartMarkItem, false);
  return RSS_MakePreviewFrame(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                              preview.right - preview.left, preview.bottom - preview.top, start.right - start.left,
                              start.bottom - start.top);
}

// Finds the box around the start, destination, via points and each path point, then the centre and
// scale that show it. The box begins as the start point alone, so no special first value is
// needed. Its top holds the smallest latitude and its bottom the largest.
int CRouteConfirmation::FitView() {
  CAppContext& c = *m_pAppContext;
  RECT& b = m_rcRouteBounds;
  b = RECT{c.m_ptRouteStart.longitude, c.m_ptRouteStart.latitude, c.m_ptRouteStart.longitude,
           c.m_ptRouteStart.latitude};
  auto extend = [&b](LONG lon, LONG lat) {
    if (lon < b.left) b.left = lon;
    if (lon > b.right) b.right = lon;
    if (lat < b.top) b.top = lat;
    if (lat > b.bottom) b.bottom = lat;
  };
  extend(c.m_ptDestination.longitude, c.m_ptDestination.latitude);
  for (int i = 0; i < c.m_wViaCount && i < 5; ++i) extend(c.m_aViaPoints[i].longitude, c.m_aViaPoints[i].latitude);
  if (c.m_pRouteOverlay)
    for (int p = 0; p < c.m_pRouteOverlay->GetPathCount(); ++p) {
      const CPathSpot* path = c.m_pRouteOverlay->GetPathSpot(p);
      for (int k = 0; path && k < path->GetCount(); ++k)
        extend(static_cast<LONG>(path->GetLongitude(k)), static_cast<LONG>(path->GetLatitude(k)));
    }
  // Sums in 32 bits, as the device computes them.
  m_nPreviewLongitude = static_cast<int32_t>(static_cast<uint32_t>(b.left) + static_cast<uint32_t>(b.right)) / 2;
  m_nPreviewLatitude = static_cast<int32_t>(static_cast<uint32_t>(b.top) + static_cast<uint32_t>(b.bottom)) / 2;
  CVistrel& engine = c.m_MapEngine;
  // The centre and angle are set before a scale is chosen, because Project asks the engine, whose
  // answer depends on its view.
  engine.SetCenter(m_nPreviewLongitude, m_nPreviewLatitude);
  engine.Refresh();
  engine.SetAngle(0);
  engine.SetFrontWide(0);
  const long scale = RSS_ChoosePreviewScale(b, Frame(), [this](const RECT&, long lon, long lat, long s, long* x,
                                                               long* y) { Project(lon, lat, s, x, y); });
  if (scale) {
    m_nPreviewScale = scale;
    engine.SetRealScale(scale);
  } else {
    // No scale in the table fits the box: the last one is used and the view moves to the route's
    // first shape point. If the engine has no such point, the middle of the box stays the centre.
    m_nPreviewScale = RSS_PREVIEW_SCALES[RSS_PREVIEW_SCALE_COUNT - 1];
    engine.SetRealScale(m_nPreviewScale);
    LONG lon = m_nPreviewLongitude, lat = m_nPreviewLatitude;
    if (RSS_RouteFacade().getShapePoint(&lon, &lat, 0, 0)) {
      m_nPreviewLongitude = lon;
      m_nPreviewLatitude = lat;
    }
    engine.SetCenter(m_nPreviewLongitude, m_nPreviewLatitude);
  }
  engine.SetCompulsionRedraw();
  engine.Refresh();
  return 1;
}

// Draws a mark centred on its point. The point's screen position is moved by the crop into the
// preview: with px 400, crop 100, preview x 20 and a mark 32 wide, the left edge is 20 + 400 - 100
// - 16 = 304. With onlyInside, a point outside the view is not drawn.
void CRouteConfirmation::DrawMark(CResImage& mark, int item, long longitude, long latitude, bool onlyInside,
                                  const RSS_PreviewFrame& f) {
  const ScreenItem* size = Item(item);
  const ScreenItem* preview = Item(kPreviewItem);
  if (!size || !preview) return;
  long px = 0, py = 0;
  Project(longitude, latitude, m_pAppContext->m_MapEngine.GetRealScale(), &px, &py);
  if (onlyInside && !RSS_Inside(f.view, px, py)) return;
  mark.Blt(static_cast<int>(preview->x + px - f.cropX - size->width / 2),
           static_cast<int>(preview->y + py - f.cropY - size->height / 2), size->width, size->height, hwnd_, m_hMemDC,
           SRCCOPY);
}

// Builds the picture in the memory bitmap and copies it to the window in one step, which avoids
// flicker. Returns -1 when painting cannot begin.
LRESULT CRouteConfirmation::OnConfirmationPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  RECT client;
  HDC dc = BeginOffscreenPaint(m_hMemDC, ps, client);
  if (!dc) return -1;
  CAppContext& c = *m_pAppContext;

  CVistrel& engine = c.m_MapEngine;
  // The engine belongs to the context and is shared, so each paint sets the whole preview view
  // again rather than rely on the last one.
  engine.SetAngle(0);
  engine.SetFrontWide(0);
  engine.SetCenter(m_nPreviewLongitude, m_nPreviewLatitude);
  engine.SetRealScale(m_nPreviewScale);
  engine.Refresh();
  const RSS_PreviewFrame f = Frame();
  if (const ScreenItem* preview = Item(kPreviewItem); preview && engine.GetSrcDC())
    BitBlt(m_hMemDC, preview->x, preview->y, preview->width, preview->height, engine.GetSrcDC(),
           static_cast<int>(f.cropX), static_cast<int>(f.cropY), SRCCOPY);
  if (const ScreenItem* centre = Item(kCentreItem); centre && m_hIcon)
    DrawIconEx(m_hMemDC, centre->x - centre->width / 2, centre->y - centre->height / 2, m_hIcon, centre->width,
               centre->height, 0, nullptr, DI_NORMAL);

  // The start mark is drawn even when its point lies outside the view; the others are left out
  // there. The destination comes last and so covers marks at the same place.
  DrawMark(m_StartMark, kStartMarkItem, c.m_ptRouteStart.longitude, c.m_ptRouteStart.latitude, false, f);
  for (int i = 0; i < 5; ++i) {
    const APP_GeoPoint& v = c.m_aViaPoints[i];
    if (v.longitude == 0 && v.latitude == 0) break;
    DrawMark(m_ViaMarks[i], kViaMarkItem, v.longitude, v.latitude, true, f);
  }
  DrawMark(m_DestMark, kDestMarkItem, c.m_ptDestination.longitude, c.m_ptDestination.latitude, true, f);

  const RSS_RouteCalls& route = RSS_RouteFacade();
  WCHAR fee[64], distance[64], minutes[64];
  RSS_FeeText(route.getRouteToll(0), fee, 64);
  RSS_DistanceText(route.getRouteDistance(0), distance, 64);
  RSS_TimeText(route.getRouteTimes(0), minutes, 64);
  SetBkMode(m_hMemDC, TRANSPARENT);
  SetTextColor(m_hMemDC, RGB(255, 255, 255));
  // Items 6, 8 and 10 get no text from here; 7, 9 and 11 get the values formatted above.
  const struct {
    int item;
    const WCHAR* text;
  } texts[] = {{6, nullptr}, {7, fee}, {8, nullptr}, {9, distance}, {10, nullptr}, {11, minutes}};
  for (const auto& t : texts) DrawItemText(m_hMemDC, t.item, t.text, true);
  BitBlt(dc, 0, 0, client.right, client.bottom, m_hMemDC, 0, 0, SRCCOPY);
  EndPaint(hwnd_, &ps);

  // Asked once per screen, and only after EndPaint, when the paint is complete.
  if (shown_ && c.m_bRestored[APP_RESTORED_MAINTAIN] && !restoredNoticeAsked_) {
    restoredNoticeAsked_ = true;
    c.m_bReuseScreen = 1;
    c.m_hUnderWnd = hwnd_;
    c.m_nDialogScreenId = c.m_nCurrentScreenId;
    c.m_nNextScreenId = 49;
    PostChange(false);
  }
  return 0;
}

// The context holds only pointers to these flags, and either may be null.
void CRouteConfirmation::ClearRerouteFlags() {
  CAppContext& c = *m_pAppContext;
  if (c.m_pRerouteDeferred) *c.m_pRerouteDeferred = 0;
  if (c.m_pRerouteLater) *c.m_pRerouteLater = 0;
}

void CRouteConfirmation::KeepStartNotice() {
  CAppContext& c = *m_pAppContext;
  if (c.m_pStartNoticeGiven) *c.m_pStartNoticeGiven = 1;
  if (c.m_pKeepStartNotice) *c.m_pKeepStartNotice = 1;
}

// Sets the context for the next screen before asking for the change. Returns -1 for a number
// without a button here.
int CRouteConfirmation::OnButton(int n) {
  CAppContext& c = *m_pAppContext;
  const UINT work = WFC_Messages().mapDataWork;
  // The return screen -1 and the cleared windows leave the map with no screen to go back to.
  auto toMap = [&c]() {
    AppContext_ClearSearchData(&c);
    c.m_nNextScreenId = 1;
    c.m_nReturnScreenId = -1;
    c.m_hDialogWnd = nullptr;
    c.m_hUnderWnd = nullptr;
  };
  switch (n) {
    case 1:  // start guidance
      toMap();
      c.m_hScreenWnd = hwnd_;
      c.m_nMapMode = 3;
      ClearRerouteFlags();
      // Work 7 is sent and so is handled before the screen change is asked for, while work 1 is
      // posted and waits in the queue.
      SendMessageW(c.m_hMainWnd, work, 7, 0);
      PostChange(true);
      PostMessageW(c.m_hMainWnd, work, 1, 0);
      return 0;
    case 2:  // route condition
      c.m_nNextScreenId = 20;
      LeaveToDialog();
      return 0;
    case 3:  // map
      toMap();
      c.m_hScreenWnd = hwnd_;
      // Mode 3 is the one the start button sets: when already in it, the map goes on with
      // guidance; otherwise only the screen changes.
      if (c.m_nMapMode == 3) {
        c.m_bGuidanceStarted = 1;
        ClearRerouteFlags();
        KeepStartNotice();
        PostChange(true);
        PostMessageW(c.m_hMainWnd, work, 1, 0);
      } else {
        PostChange(true);
      }
      return 0;
    case 4:  // delete route
      c.m_nNextScreenId = 19;
      ClearRerouteFlags();
      c.m_bFollowCar = 1;
      LeaveToDialog();
      return 0;
    case 5: {  // back
      // A return screen of 20 would lead back into the condition dialog, so the menu's return
      // screen takes its place when it is 2, 5 or 6. It is then cleared so that it is used only
      // once.
      if (c.m_nReturnScreenId == 20) {
        if (c.m_nMenuReturnScreenId == 2 || c.m_nMenuReturnScreenId == 5 || c.m_nMenuReturnScreenId == 6)
          c.m_nReturnScreenId = c.m_nMenuReturnScreenId;
        c.m_nMenuReturnScreenId = 0;
      }
      // Copied because the return screen itself is overwritten with the previous one below.
      const int back = c.m_nReturnScreenId;
      // Going back to 6 or 2 gives the route up. Mode 1 then makes the test below post work 6
      // instead of 1.
      if (back == 6 || back == 2) {
        CancelRoute(&c, 1);
        c.m_nMapMode = 1;
        if (back == 2) AppContext_ClearSearchData(&c);
      }
      c.m_nNextScreenId = back;
      c.m_nReturnScreenId = c.m_nPrevReturnScreenId;
      c.m_hScreenWnd = hwnd_;
      c.m_hDialogWnd = nullptr;
      c.m_hUnderWnd = nullptr;
      // FitView and the paints moved the shared engine to the preview, so the saved centre is put
      // back for the map.
      c.m_MapEngine.SetCenter(c.m_nSavedLongitude, c.m_nSavedLatitude);
      c.m_MapEngine.Refresh();
      if (c.m_nMapMode != 3) {
        PostMessageW(c.m_hMainWnd, work, 6, 0);
      } else {
        KeepStartNotice();
        ClearRerouteFlags();
        PostMessageW(c.m_hMainWnd, work, 1, 0);
      }
      PostChange(true);
      return 0;
    }
  }
  return -1;
}

LRESULT CRouteConfirmation::OnConfirmationCommand(WPARAM wParam, LPARAM lParam) {
  // Commands can arrive before Init has set the context, which the handlers below need.
  if (!m_pAppContext) return 0;
  if (wParam == kSearchFinished) {
    SearchFinished(lParam);
    return 0;
  }
  OnCommand(wParam, lParam);
  return 0;
}

// The join comes first because the worker reads this object; destruction therefore lasts until a
// running search returns. The bitmap and icon go before the base class handles the message.
LRESULT CRouteConfirmation::OnConfirmationDestroy(WPARAM wParam, LPARAM lParam) {
  JoinSearch();
  RSS_FreeOffscreen(&m_hMemDC, &m_hMemBitmap, &oldBitmap_);
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  return OnDestroy(wParam, lParam);
}

const WFC_MSGMAP* CRouteConfirmation::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_COMMAND, CRouteConfirmation, OnConfirmationCommand),
      WFC_ON_MESSAGE(WM_DESTROY, CRouteConfirmation, OnConfirmationDestroy),
      WFC_ON_MESSAGE(WM_PAINT, CRouteConfirmation, OnConfirmationPaint),
      WFC_END_OF_MAP,
  };
  // Chained to the base class map, so messages not listed here still find the handlers of
  // CRouteSetupScreen.
  static const WFC_MSGMAP map{CRouteSetupScreen::ClassMessageMap(), entries};
  return &map;
}
