/*
 * Runs the main map window from start-up to teardown. Init builds everything in dependency order
 * around one shared context: log, pens and user files first, then the opening screen, the map
 * engine, the parts drawn from the layout, the settings, and last the listeners and the
 * positioning connection. Afterwards the message map routes window messages to the handlers, and
 * screen changes pass through OnChangeScreen to the screen manager. OnDestroy takes the same
 * objects down, users before the things they use, and the destructor covers a window that never
 * got that far. Other modules reach the route engine through the table of calls registered here.
 */
#include "orvikmap/map_screen.h"

#include "orvikmap/map_guide_event.h"

#include <ctime>
#include <new>
#include <string>

#include "app/data_damage.h"
#include "app/data_file_check.h"
#include "app/route_setting.h"
#include "app/screen_data.h"
#include "app/sys_services.h"
#include "chorvel/chorvel.h"
#include "navcontrol/nc_route_facade.h"
#include "orvikstart/start_screens.h"
#include "platform/log.h"
#include "platform/module_call.h"
#include "platform/settings.h"
#include "snaptor/matching_io.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

namespace {

// Counts the terminator, so a path holds at most 259 characters.
constexpr int kPathChars = 260;
constexpr const WCHAR* kTelvix = u"Telvix.dll";
// The map's timers: drag, zoom in, zoom out, demo drive.
constexpr UINT_PTR kMapTimers[] = {400, 401, 402, 301};

// The logo kinds the display settings show or hide, by their settings key.
const struct {
  const char* key;
  unsigned short kind;
} kLogoKeys[] = {{"IconStation", 96}, {"IconFastFood", 49}, {"IconFamilyRest", 50},
                 {"IconStore", 74},   {"IconBank", 75},     {"IconPublic", 81},
                 {"IconHospital", 83}, {"IconEducation", 80}, {"IconGasStation", 34}};

// The buffer has a fixed size of kPathChars, so chars may be smaller but must never be larger. The
// result is a string of its own; callers that pass c_str() straight on rely on it lasting only to
// the end of that statement.
std::u16string Setting(const char* section, const char* key, const char* defaultText, const WCHAR* file = nullptr,
                       int chars = kPathChars) {
  WCHAR value[kPathChars] = {};
  SETTING_GetString(section, key, defaultText, value, chars, file);
  return value;
}

// The log file's lines: the facility's line behind the local time, as UTF-8.
void WriteLogLine(void* context, const WCHAR* line) {
  // The context is the handle OpenLogFile gave to LOG_SetSink, so the sink must be taken off
  // before that handle is closed.
  HANDLE file = static_cast<HANDLE>(context);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char stamp[64];
  // The stamp takes 20 characters with four-digit years, such as "2000/01/02 03:04:05 " with its
  // trailing space, well within the buffer.
  std::snprintf(stamp, sizeof stamp, "%04u/%02u/%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::string text = stamp;
  for (const WCHAR* p = line; *p; ++p) {
    // Each 16-bit unit is encoded by itself: below 0x80 one byte, below 0x800 two, otherwise
    // three. U+00E9 gives C3 A9 (0xE9 >> 6 is 3, the low six bits are 0x29), and U+3042 gives E3
    // 81 82.
    const char32_t c = *p;
    if (c < 0x80) text.push_back(static_cast<char>(c));
    else if (c < 0x800) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))};
  }
  // A line that brings its own newline keeps it; any other gets CR LF. The text is complete before
  // the single write, so stamp, line and ending go out together.
  if (text.empty() || text.back() != '\n') text += "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Whether the layout holds the items first..last a part draws from; each missing one is reported
// once, naming the file and the item, and the caller leaves the part out.
bool HasItems(const CScreenData* layout, int first, int last, const WCHAR* part) {
  // The loop goes on after the first gap, so the log names all the missing items of the range at
  // once. Both ends are included, and the layout must not be null. An item counts as missing when
  // there is no record or its valid flag is off.
  bool all = true;
  for (int i = first; i <= last; ++i)
    if (!layout->GetRecord(i) || !layout->GetRecord(i)->valid) {
      LOG_Printf(LOG_CAT_UI, u"Map.rsu: item %d is missing: the %s is left out", i, part);
      all = false;
    }
  return all;
}

}  // namespace

// The entries are matched to the members of APP_RouteFacadeCalls by position, so their order here
// must follow the declaration. The lambdas capture nothing, which lets them convert to plain
// function pointers. The table is static because its address is registered and used after this
// function returns.
void MAP_RegisterRouteFacade() {
  static const APP_RouteFacadeCalls calls{
      [] { NC_RouteFacade::ClearPoints(); },
      [](const WCHAR* folder) { NC_RouteFacade::SetRouteFolder(folder); },
      [] { NC_RouteFacade::Destroy(); },
      [] { return NC_RouteFacade::GetRouteCount(); },
      [](LONG* metres, LONG longitude, LONG latitude) {
        const GEO_Pair point{longitude, latitude};
        uint32_t distance = 0;
        // The distance starts at 0 and is passed on even when no road is found, so callers must
        // test the result before using the metres. The facade counts unsigned while LONG is
        // signed: 0x80000000 would turn negative, so anything above 0x7FFFFFFF is capped there.
        const bool found = NC_RouteFacade::DistanceToRoad(&distance, &point);
        *metres = distance > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(distance);
        return found;
      },
      [](LONG longitude, LONG latitude, uint16_t kind) {
        const GEO_Pair point{longitude, latitude};
        return NC_RouteFacade::AddPoint(&point, kind);
      },
      [](uint32_t flags) { NC_RouteFacade::SetSearchFlags(flags); },
      [](int which, uint16_t speed) {
        // Only 1 to 3 name a speed; any other number is ignored without a report.
        if (which == 1) NC_RouteFacade::SetAveSpeed1(speed);
        else if (which == 2) NC_RouteFacade::SetAveSpeed2(speed);
        else if (which == 3) NC_RouteFacade::SetAveSpeed3(speed);
      },
      [](const int16_t v[6]) {
        NC_RouteFacade::SetDepartureTime(static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                                         static_cast<uint16_t>(v[2]), static_cast<uint16_t>(v[3]),
                                         static_cast<uint16_t>(v[4]), static_cast<uint16_t>(v[5]));
      },
      [] { return NC_RouteFacade::Search(); },
      [](uint16_t route) { return NC_RouteFacade::BuildRouteShape(route); },
      [](LONG* longitude, LONG* latitude, uint16_t route, uint32_t point) {
        GEO_Pair p{};
        // On failure the caller's longitude and latitude stay as they were.
        if (!NC_RouteFacade::GetShapePoint(&p, route, point)) return false;
        *longitude = p.longitude;
        *latitude = p.latitude;
        return true;
      },
      [](uint16_t route, uint32_t point) { return NC_RouteFacade::GetShapeSection(route, point); },
      [](uint16_t route, uint16_t section) { return NC_RouteFacade::GetLinkDirFlag(route, section); },
      [] { NC_RouteFacade::TakeReroutePlace(); },
  };
  APP_RegisterRouteFacade(&calls);
}

// INVALID_HANDLE_VALUE is the mark for a closed log that OpenLogFile and CloseLogFile test, so it
// has to be set before either runs; a null handle would pass for an open file. If the layout
// object can't be allocated the pointer stays null, and InitMapParts then leaves its parts out.
CMapScreen::CMapScreen() {
  START_RegisterScreens(&m_ScreenManager);
  m_Context.m_hLogFile = INVALID_HANDLE_VALUE;
  MAP_RegisterProgramIcons();
  m_pScreenData = new (std::nothrow) CScreenData;
  if (m_pScreenData) m_pScreenData->LoadFile(u"Map.rsu", -1);
  CheckLayout();
}

// After a normal OnDestroy the connection, the surfaces and the layout are already null, so these
// steps do nothing a second time. The log is closed last, and only here, so that lines from the
// teardown still reach it.
CMapScreen::~CMapScreen() {
  // A window that was never ended through its destroy handler still lets nothing run on a freed
  // listener: the connection goes before the context.
  delete m_Context.m_pGpsConnection;
  m_Context.m_pGpsConnection = nullptr;
  DeleteSurfaces();
  Destroy();
  delete m_pScreenData;
  CloseLogFile();
}

void CMapScreen::OpenLogFile() {
  // Logging is off unless LogOut is nonzero. An already open log is left alone, so a second call
  // can't leak its handle.
  if (SETTING_GetInt("Log", "LogOut", 0, nullptr) == 0 || m_Context.m_hLogFile != INVALID_HANDLE_VALUE) return;
  const std::u16string path = Setting("Log", "Output", "\\My Flash Disk\\Orvik.log", u"\\My Flash Disk\\Orvik.ini");
  if (path.empty()) return;
  DWORD error = 0;
  m_Context.m_hLogFile = SYS_OpenFileForWrite(path.c_str(), &error);
  if (m_Context.m_hLogFile == INVALID_HANDLE_VALUE) return;
  // Writing starts behind whatever the file already holds. The sink is set only after this, so the
  // first line can't land at the start.
  SetFilePointer(m_Context.m_hLogFile, 0, nullptr, FILE_END);
  LOG_SetSink(WriteLogLine, m_Context.m_hLogFile);
  LOG_ApplyTraceSetting("all");
}

void CMapScreen::CloseLogFile() {
  if (m_Context.m_hLogFile == INVALID_HANDLE_VALUE) return;
  // The sink goes before the handle, or a line logged in between would be written to a closed
  // file. Resetting the handle afterwards makes a further call do nothing.
  LOG_SetSink(nullptr, nullptr);
  DWORD error = 0;
  SYS_CloseFile(m_Context.m_hLogFile, &error);
  m_Context.m_hLogFile = INVALID_HANDLE_VALUE;
}

int CMapScreen::Init(HWND window, int screenWidth, int screenHeight) {
  m_nWidth = screenWidth;
  m_nHeight = screenHeight;
  // Input stays off until the end of Init, because the handlers would otherwise meet an engine and
  // parts that are not built yet.
  EnableWindow(window, FALSE);
  SYS_SetExtendMemory();
  SIP_RegisterKeyboard();
  OpenLogFile();

  m_Context.m_hMainWnd = window;
  // Must be set before the changeScreen message below, which opens the screen whose id stands
  // here.
  m_Context.m_nNextScreenId = 3;
  m_Context.m_hScreenWnd = nullptr;
  m_Context.m_hUnderWnd = window;
  // Borrowed: the first panel object owns its via list.
  m_Context.m_pRouteWork = m_Inducement.GetViaList();
  // The context gets addresses, not copies: screens that hold it and this window work on the same
  // flags. They point into this object and its first panel, so they are good only while this
  // screen lives.
  m_Context.m_pStartNoticeGiven = &m_Inducement.m_bStartNoticeGiven;
  m_Context.m_pKeepStartNotice = &m_Inducement.m_bKeepStartNotice;
  m_Context.m_pRerouteTimerRunning = &m_nRerouteTimerRunning;
  m_Context.m_pRerouteDialogState = &m_nRerouteDialogState;
  m_Context.m_pRerouteDeferred = &m_bRerouteDeferred;
  m_Context.m_pRerouteLater = &m_bRerouteLater;
  m_ScreenManager.SetContext(&m_Context);

  m_Context.m_hScalePenWhite = CreatePen(PS_SOLID, 4, RGB(255, 255, 255));
  m_Context.m_hScalePenBlack = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  // A COLORREF keeps red in its low byte, so 255 is pure red. OnDestroy deletes the three pens.
  m_Context.m_hDirectionPen = CreatePen(PS_SOLID, 1, 255);

  // The user files; what the check did to one is told to the user after the caution screen, by the
  // file-restored notice alone.
  const struct {
    const char* key;
    const char* defaultPath;
    int isIni;
    int flag;
  } files[] = {{"RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", 0, APP_RESTORED_ROUTE_SETTING},
               {"RegistPointFile", "\\My Flash Disk\\RegistPoint.dat", 0, APP_RESTORED_REGIST_POINT},
               {"SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat", 0, APP_RESTORED_SEARCH_HISTORY},
               {"MaintainFile", "\\My Flash Disk\\Maintain.ini", 1, APP_RESTORED_MAINTAIN},
               {"CoordinatesFile", "\\My Flash Disk\\Coordinates.ini", 1, APP_RESTORED_COORDINATES}};
  for (const auto& f : files) {
    const std::u16string path = Setting("Setting", f.key, f.defaultPath);
    // The flag is the index into m_bRestored, and only a result of 1 counts as restored. The check
    // has to come before the Coordinates and Maintain files are read further down.
    m_Context.m_bRestored[static_cast<size_t>(f.flag)] = CheckDataFileQuietly(path.c_str(), f.isIni, nullptr) == 1 ? 1 : 0;
  }

  // The opening screen first: it shows while the engines start.
  SendMessageW(window, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
  // Painted now: the message loop, which would paint it, runs only after the start-up.
  if (m_Context.m_hTransientWnd)
    RedrawWindow(m_Context.m_hTransientWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  // The window's DC is held only for creating the engine and the two off-screen surfaces.
  HDC dc = ::GetDC(window);
  m_Context.m_MapEngine.Create(dc, screenWidth, screenHeight);
  m_hMemDC = CreateCompatibleDC(dc);
  m_hMemDC2 = CreateCompatibleDC(dc);
  // The bitmap is made from the window's DC, not the memory DC: a new memory DC holds a 1 x 1
  // monochrome bitmap, and a bitmap compatible with it would be monochrome too. Where a creation
  // fails the handle stays null, and DeleteSurfaces skips it.
  if (m_hMemDC && (m_hMemBitmap = CreateCompatibleBitmap(dc, screenWidth, screenHeight)))
    SelectObject(m_hMemDC, m_hMemBitmap);
  if (m_hMemDC2 && (m_hMemBitmap2 = CreateCompatibleBitmap(dc, screenWidth, screenHeight)))
    SelectObject(m_hMemDC2, m_hMemBitmap2);
  ::ReleaseDC(window, dc);

  CreateMapButtons(window);

  m_nRerouteTimerRunning = 0;
  InitMapParts(window);

  // Created before ReadDrawingSettings, which gives it its folder and passes over a null pointer.
  m_pMatching = new (std::nothrow) MatchingIO;
  {
    std::u16string route = Setting("Route", "RouteFolder", "\\My Flash Disk\\ROUTE");
    // The folder is handed on with a closing backslash: "\My Flash Disk\ROUTE" becomes "\My Flash
    // Disk\ROUTE\", and an empty setting becomes a single backslash.
    if (route.empty() || route.back() != u'\\') route += u'\\';
    if (const APP_RouteFacadeCalls* facade = APP_RouteFacade(); facade && facade->setRouteFolder)
      facade->setRouteFolder(route.c_str());
  }
  ReadDrawingSettings();

  // The car starts where the last run ended, or at the engine's centre.
  CVistrel& map = m_Context.m_MapEngine;
  const std::u16string coordinates = Setting("Setting", "CoordinatesFile", "\\My Flash Disk\\Coordinates.ini");
  // A missing key reads as 0, so a zero in either value counts as no stored position and the
  // engine's own centre is taken.
  const long longitude = SETTING_GetInt("Map", "LastLongitude", 0, coordinates.c_str());
  const long latitude = SETTING_GetInt("Map", "LastLatitude", 0, coordinates.c_str());
  if (longitude != 0 && latitude != 0) {
    m_Context.m_CarMark.SetPosition(static_cast<LONG>(longitude), static_cast<LONG>(latitude), 0);
    // The first paint centres the map on the car.
    map.SetCenter(longitude, latitude);
  } else {
    m_Context.m_CarMark.SetPosition(static_cast<LONG>(map.GetLongitude()), static_cast<LONG>(map.GetLatitude()), 0);
  }
  m_Context.m_CarMark.SetScreenPos(screenWidth / 2, screenHeight / 2);

  map.Refresh();
  // Read back from the engine after its refresh. The context saves this scale together with angle
  // 0, matching the angle set on the engine.
  m_nScale = static_cast<int>(map.GetRealScale());
  m_Context.m_nSavedScale = m_nScale;
  m_Context.m_nSavedAngle = 0;
  map.SetAngle(0);

  // The display flags of the Maintain file.
  const std::u16string maintain = Setting("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini");
  CMapDisplayFlags& flags = m_Context.m_DisplayFlags;
  // The three tests don't have the same sense. With no keys in the file all values are 0, which
  // gives north up off, automatic rerouting on and m_bAppDispFlag on.
  flags.m_bNorthUp = SETTING_GetInt("NaviSetScreenValues", "DispDirection", 0, maintain.c_str()) != 0;
  flags.m_bAutoReroute = SETTING_GetInt("NaviSetScreenValues", "DispReroute", 0, maintain.c_str()) == 0;
  flags.m_bAppDispFlag = SETTING_GetInt("NaviSetScreenValues", "AppDispSet", 0, maintain.c_str()) == 0;

  // The positioning listener hears the engine first.
  map.SetEventClass(&m_Context.m_GpsEvent);

  // Both overlays are registered with the engine only when a route or trace points are drawn.
  for (CMapOverlay** overlay : {&m_Context.m_pRouteOverlay, &m_Context.m_pMarkOverlay}) {
    *overlay = new (std::nothrow) CMapOverlay;
    if (*overlay) {
      (*overlay)->Init();
      (*overlay)->InitIconSpot(2000, 6250, 400000);
    }
  }

  m_Context.m_GpsEvent.SetTargetWindow(window);

  // The voice engine comes before the guidance listener, whose constructor takes its pointer.
  // Failed allocation leaves it null, and the start-up goes on.
  m_pVoice = new (std::nothrow) CChorvel;
  fnChorvelSetDamageListener(APP_TellFileDamage);
  if (m_pVoice) m_pVoice->SetVoiceFolder(Setting("Route", "VoiceFolder", "\\My Flash Disk\\VOICE").c_str());
  // The guidance listener with the panels, this screen and the voice engine; the facade gets it at
  // every start of guidance.
  m_pGuideEvent.reset(new (std::nothrow) CMapGuideEvent(&m_Inducement, this, m_pVoice, &m_Context.m_GpsEvent));

  m_pDemoPath = CPathSpot::New();
  if (m_pDemoPath) {
    m_pDemoPath->SetColor(0xAFAF00);
    m_pDemoPath->SetWidth(3);
  }

  // Comes after the listener has its target window and the car mark its position. The listener is
  // attached before the context gets the pointer.
  CGpsConnection* connection = new (std::nothrow) CGpsConnection;
  if (connection) {
    connection->Initialize();
    connection->SetEventClass(&m_Context.m_GpsEvent);
  }
  m_Context.m_pGpsConnection = connection;

  m_bRerouteSearching = 0;
  m_Context.m_bPopupShown = 0;

  EnableWindow(window, TRUE);
  SetWindowPos(window, HWND_TOP, 0, 0, screenWidth, screenHeight, SWP_NOACTIVATE);
  // Posted, not sent: it waits in the queue until the message loop runs after Init has returned.
  // The context is a member of this screen, so its address is still good then.
  PostMessageW(m_Context.m_hTransientWnd, WFC_Messages().startWarning, reinterpret_cast<WPARAM>(&m_Context), 0);
  MODULE_CallExport(kTelvix, u"SendOrvikStart");
  LOG_Printf(LOG_CAT_UI, u"map screen started (%d x %d)", screenWidth, screenHeight);
  return 0;
}

// Each part is checked and set up on its own, so a gap in one range leaves out only that part, and
// m_PartsShown records which ones exist.
void CMapScreen::InitMapParts(HWND window) {
  CScreenData* layout = m_pScreenData;
  // HasItems reads through the layout without a null check, so null has to be caught here. An
  // empty layout is caught too: it gets one log line instead of one for each of the 62 items asked
  // for below.
  if (!layout || layout->GetCount() == 0) {
    LOG_Printf(LOG_CAT_UI, u"Map.rsu has no items: the compass, the car mark and the panels are left out");
  } else {
    m_PartsShown.compass = HasItems(layout, 7, 10, u"compass");
    if (m_PartsShown.compass) m_Compass.Init(window, &m_Context.m_DisplayFlags, layout);
    m_PartsShown.carMark = HasItems(layout, 11, 11, u"car mark");
    if (m_PartsShown.carMark) m_Context.m_CarMark.Init(window, &m_Context.m_DisplayFlags, layout);
    m_PartsShown.panels = HasItems(layout, 13, 69, u"guidance panel");
    // Both panels draw from the same items, so one check decides for the real and the demo panel
    // together.
    if (m_PartsShown.panels) {
      m_Inducement.Init(window, layout);
      m_DemoInducement.Init(window, layout);
      m_Inducement.LoadIconCodeTable();
    }
  }
  // Reset whether or not a layout was found.
  m_Context.m_GpsRecord.fill(0);
  m_Context.m_nMapMode = 0;
}

// Needs the engine created first, as every setting but the matching, land name and line colour
// ones goes straight into it.
void CMapScreen::ReadDrawingSettings() {
  CVistrel& map = m_Context.m_MapEngine;
  map.SetMapFolder(Setting("Map", "MapFolder", "\\My Flash Disk\\MAP").c_str());
  map.SetLogoFolder(Setting("Map", "LogoFolder", "\\My Flash Disk\\LOGOICON").c_str());
  map.SetLogoMarkFolder(Setting("Map", "LogoMarkFolder", "\\My Flash Disk\\LOGOMARK").c_str());

  const std::u16string maintain = Setting("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini");
  const int colour = SETTING_GetInt("NaviSetScreenValues", "DispColor", 0, maintain.c_str());
  // 0 picks the normal palette, 1 the night one, and any other value, negative ones included, the
  // outdoor one.
  const std::u16string palette =
      colour == 0   ? Setting("Map", "NormalPaletteFile", "\\My Flash Disk\\NORMAL.plx")
      : colour == 1 ? Setting("Map", "NightPaletteFile", "\\My Flash Disk\\NIGHT.plx")
                    : Setting("Map", "OutdoorPaletteFile", "\\My Flash Disk\\OUTDOOR.plx");
  map.ImportPalette(palette.c_str());

  if (m_pMatching) m_pMatching->SetMatchingFolder(Setting("Map", "MatchingFolder", "\\My Flash Disk\\ROAD").c_str());
  const std::u16string land = Setting("Search", "LandNameFolder", "\\My Flash Disk\\LANDNAME");
  wcsncpy(m_szLandNameFolder, land.c_str(), kPathChars - 1);
  // wcsncpy writes no terminator when the source fills the count, so the last place is set by
  // hand.
  m_szLandNameFolder[kPathChars - 1] = 0;
  // Colour texts fit 15 characters and their terminator.
  const std::u16string normal = Setting("Setting", "NormalRoadLineColor", "0x00FF80", nullptr, 16);
  const std::u16string toll = Setting("Setting", "TollRoadLineColor", "0xFFFF00", nullptr, 16);
  wcsncpy(m_szNormalRoadLineColor, normal.c_str(), 15);
  wcsncpy(m_szTollRoadLineColor, toll.c_str(), 15);

  // Only the value 1 shows a logo kind. A missing key reads as 0 and hides it.
  for (const auto& logo : kLogoKeys)
    map.SetLogoVisibility(logo.kind, SETTING_GetInt("NaviSetScreenValues", logo.key, 0, maintain.c_str()) == 1);
  map.SetExtMark(SETTING_GetInt("NaviSetScreenValues", "IconSignal", 0, maintain.c_str()) == 1);
}

LRESULT CMapScreen::OnChangeScreen(WPARAM wParam, LPARAM lParam) {
  // Once OnDestroy has begun it takes the screens down itself, so a change asked for by one of
  // them on its way out must not open another.
  if (m_bClosing) return 0;
  CAppContext* context = reinterpret_cast<CAppContext*>(wParam);
  // Only the one context is followed (the manager refuses any other).
  const int next = context == &m_Context ? m_Context.m_nNextScreenId : -1;
  // The id 0 is the exit request OnClose makes. The id was copied before the manager runs, so the
  // test after the call still sees the one asked for even if the context's field changes
  // meanwhile.
  if (next == 0) m_Inducement.FreeTracePoints();
  m_Inducement.PauseAnimation();
  // A sender that names itself gives up the screen it was: the manager deletes the current id's
  // object, so it does not linger until the next screen of that id.
  m_ScreenManager.ChangeScreen(context, lParam != 0 ? 1 : 0, hwnd_, nullptr);
  // The map window may have been disabled before, and screen 1 needs its input back.
  if (next == 1) EnableWindow(hwnd_, TRUE);
  return 0;
}

// The window is not destroyed here. The exit goes through OnChangeScreen as a change to screen 0,
// which runs before SendMessageW returns; returning 0 keeps the default handling of WM_CLOSE from
// destroying the window.
LRESULT CMapScreen::OnClose(WPARAM, LPARAM) {
  if (m_bClosing) return 0;
  m_Context.m_nNextScreenId = 0;
  SendMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
  return 0;
}

LRESULT CMapScreen::OnGpsChangeSt(WPARAM, LPARAM) { return 0; }

// A real drive leaves its trace on the mark overlay through the first panel. A demo drive uses the
// demo panel and the route overlay, and adds nothing while m_bAppDispFlag is off.
void CMapScreen::UpdateTrace() {
  const APP_GeoPoint car = m_Context.m_CarMark.GetPosition();
  if (!m_Inducement.m_bDemo)
    m_Inducement.AddTracePoint(m_Context.m_pMarkOverlay, car.longitude, car.latitude);
  else if (m_Context.m_DisplayFlags.m_bAppDispFlag)
    m_DemoInducement.AddTracePoint(m_Context.m_pRouteOverlay, car.longitude, car.latitude);
}

// Takes the address of the owner's pointer so that it can clear it. Null is accepted, so an
// overlay that was never made or is already gone needs no test by the caller.
void CMapScreen::DeleteOverlay(CMapOverlay** overlay) {
  if (!*overlay) return;
  // The engine must not call a deleted listener at its next redraw.
  m_Context.m_MapEngine.DeleteEventClass(*overlay);
  delete *overlay;
  *overlay = nullptr;
}

LRESULT CMapScreen::OnDestroy(WPARAM, LPARAM) {
  if (m_bClosing) return 0;
  // Set before any window is destroyed, so that a close or change message arriving during the
  // teardown returns at once.
  m_bClosing = true;
  // The screens still open go first: their destroy handlers run while the engines they use exist.
  for (APP_WindowSlot& slot : m_Context.m_aWindows) {
    // A recorded window may already be gone, for example destroyed along with its parent, so the
    // handle is tested first. The slot is cleared either way.
    if (slot.window && IsWindow(slot.window)) DestroyWindow(slot.window);
    slot = APP_WindowSlot{};
  }
  // Screen objects still held by the manager after their windows have gone are removed by id, from
  // 1 to 50.
  for (int id = 1; id <= 50; ++id)
    if (m_ScreenManager.GetScreen(id)) m_ScreenManager.DestroyScreen(id);

  LOG_Printf(LOG_CAT_UI, u"map screen ends");
  // Ending the route comes next, while the panels, the facades and the engine all still exist.
  MODULE_CallExport(kTelvix, u"ExitTVBrowser");
  // A route being guided ends; its setting file stays for the next start.
  if (InGuidance()) EndRoute(0);
  m_Inducement.FreeTracePoints();
  m_DemoInducement.FreeTracePoints();
  CPathSpot::Free(m_pDemoPath);
  m_pDemoPath = nullptr;
  // Done while the window handle is valid. Killing a timer that isn't running does no harm.
  for (UINT_PTR timer : kMapTimers) KillTimer(hwnd_, timer);
  // The guidance facade holds the listener m_pGuideEvent from its last start, so it has to go
  // before that object is reset below. Either table may be unregistered or lack the call.
  if (const APP_GuideFacadeCalls* guide = APP_GuideFacade(); guide && guide->destroy) guide->destroy();
  if (const APP_RouteFacadeCalls* route = APP_RouteFacade(); route && route->destroy) route->destroy();
  // The connection may already have gone on the screen manager's exit path, which clears it.
  if (m_Context.m_pGpsConnection) {
    delete m_Context.m_pGpsConnection;
    m_Context.m_pGpsConnection = nullptr;
  }
  // The route-point work area belongs to the guidance panels, which free it themselves.
  DeleteOverlay(&m_Context.m_pRouteOverlay);
  DeleteOverlay(&m_Context.m_pMarkOverlay);
  DeleteOverlay(&m_pEnlargedOverlay);
  delete m_pMatching;
  m_pMatching = nullptr;
  delete m_pVoice;
  m_pVoice = nullptr;
  m_pGuideEvent.reset();
  DestroyMapButtons();
  delete m_pScreenData;
  m_pScreenData = nullptr;
  DeleteSurfaces();
  for (HPEN* pen : {&m_Context.m_hScalePenWhite, &m_Context.m_hScalePenBlack, &m_Context.m_hDirectionPen}) {
    if (*pen) DeleteObject(*pen);
    *pen = nullptr;
  }
  // The listener is taken off before the engine goes, and both after the overlays, whose removal
  // still calls the engine.
  m_Context.m_MapEngine.DeleteEventClass(&m_Context.m_GpsEvent);
  m_Context.m_MapEngine.Destroy();
  SYS_SetDefaultMemory();
  // Ends the message loop, so it comes once everything is released. The log stays open for the
  // destructor.
  PostQuitMessage(0);
  return 0;
}

// The DCs go first, because a bitmap can't be deleted while it is selected into one. Clearing the
// handles lets both OnDestroy and the destructor call this.
void CMapScreen::DeleteSurfaces() {
  if (m_hMemDC) DeleteDC(m_hMemDC);
  if (m_hMemDC2) DeleteDC(m_hMemDC2);
  if (m_hMemBitmap) DeleteObject(m_hMemBitmap);
  if (m_hMemBitmap2) DeleteObject(m_hMemBitmap2);
  m_hMemDC = m_hMemDC2 = nullptr;
  m_hMemBitmap = m_hMemBitmap2 = nullptr;
}

// The tables are static and filled at the first call, so the numbers in WFC_Messages() must have
// their values by then. WFC_END_OF_MAP has to stay the last entry, and new handlers go above it.
const WFC_MSGMAP* CMapScreen::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CMapScreen, OnPaint),
      WFC_ON_MESSAGE(WFC_Messages().gpsChangeSt, CMapScreen, OnGpsChangeSt),
      WFC_ON_MESSAGE(WFC_Messages().gpsData, CMapScreen, OnGpsData),
      WFC_ON_MESSAGE(WM_DESTROY, CMapScreen, OnDestroy),
      WFC_ON_MESSAGE(WM_CLOSE, CMapScreen, OnClose),
      WFC_ON_MESSAGE(WFC_Messages().changeScreen, CMapScreen, OnChangeScreen),
      // Drawing, input and commands.
      WFC_ON_MESSAGE(WM_MOUSEMOVE, CMapScreen, OnMouseMove),
      WFC_ON_MESSAGE(WM_LBUTTONDOWN, CMapScreen, OnLButtonDown),
      WFC_ON_MESSAGE(WM_LBUTTONUP, CMapScreen, OnLButtonUp),
      WFC_ON_MESSAGE(WM_LBUTTONDBLCLK, CMapScreen, OnLButtonDblClk),
      WFC_ON_MESSAGE(WM_TIMER, CMapScreen, OnTimer),
      WFC_ON_MESSAGE(WFC_Messages().unexpectedLButtonUp, CMapScreen, OnUnexpectedLButtonUp),
      WFC_ON_MESSAGE(WM_ACTIVATE, CMapScreen, OnActivate),
      WFC_ON_MESSAGE(WFC_Messages().toMap, CMapScreen, OnToMap),
      WFC_ON_MESSAGE(WFC_Messages().mapDataWork, CMapScreen, OnMapDataWork),
      WFC_END_OF_MAP,
  };
  // The base class's map is linked in for messages that have no entry here.
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
