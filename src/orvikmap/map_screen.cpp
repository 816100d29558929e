#include "orvikmap/map_screen.h"

#include "app/data_file_check.h"
#include "app/sys_services.h"
#include "orvikstart/start_screens.h"
#include "platform/settings.h"
#include "wfc/messages.h"

namespace {

constexpr int kPathChars = 260;

// The logo kinds the display settings show or hide, by their settings key.
const struct {
  const char* key;
  unsigned short kind;
} kLogoKeys[] = {{"IconStation", 96}, {"IconFastFood", 49}, {"IconFamilyRest", 50},
                 {"IconStore", 74},   {"IconBank", 75},     {"IconPublic", 81},
                 {"IconHospital", 83}, {"IconEducation", 80}, {"IconGasStation", 34}};

std::u16string Setting(const char* section, const char* key, const char* defaultText, const WCHAR* file = nullptr) {
  WCHAR value[kPathChars] = {};
  SETTING_GetString(section, key, defaultText, value, kPathChars, file);
  return value;
}

}  // namespace

CMapScreen::CMapScreen() { START_RegisterScreens(&m_ScreenManager); }

CMapScreen::~CMapScreen() {
  DeleteSurfaces();
  Destroy();
}

int CMapScreen::Init(HWND window, int screenWidth, int screenHeight) {
  m_nWidth = screenWidth;
  m_nHeight = screenHeight;
  EnableWindow(window, FALSE);
  SYS_SetExtendMemory();
  SIP_RegisterKeyboard();

  m_Context.m_hMainWnd = window;
  m_Context.m_nNextScreenId = 3;
  m_Context.m_hScreenWnd = nullptr;
  m_Context.m_hUnderWnd = window;
  m_ScreenManager.SetContext(&m_Context);

  // The user files; a file restored from its backup is told to the user after the caution screen.
  const struct {
    const char* key;
    const char* defaultPath;
    int isIni;
  } files[] = {{"RouteSettingFile", "\\My Flash Disk\\RouteSetting.dat", 0},
               {"RegistPointFile", "\\My Flash Disk\\RegistPoint.dat", 0},
               {"SearchHistoryFile", "\\My Flash Disk\\SearchHistory.dat", 0},
               {"MaintainFile", "\\My Flash Disk\\Maintain.ini", 1},
               {"CoordinatesFile", "\\My Flash Disk\\Coordinates.ini", 1}};
  for (size_t i = 0; i < 5; ++i) {
    const std::u16string path = Setting("Setting", files[i].key, files[i].defaultPath);
    m_Context.m_bRestored[i] = CheckDataFile(path.c_str(), files[i].isIni) == 1 ? 1 : 0;
  }

  // The opening screen first: it shows while the engines start.
  SendMessageW(window, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
  // Painted now: the message loop, which would paint it, runs only after the start-up.
  if (m_Context.m_hTransientWnd)
    RedrawWindow(m_Context.m_hTransientWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  HDC dc = ::GetDC(window);
  m_Context.m_MapEngine.Create(dc, screenWidth, screenHeight);
  m_hMemDC = CreateCompatibleDC(dc);
  m_hMemDC2 = CreateCompatibleDC(dc);
  if (m_hMemDC && (m_hMemBitmap = CreateCompatibleBitmap(dc, screenWidth, screenHeight)))
    SelectObject(m_hMemDC, m_hMemBitmap);
  if (m_hMemDC2 && (m_hMemBitmap2 = CreateCompatibleBitmap(dc, screenWidth, screenHeight)))
    SelectObject(m_hMemDC2, m_hMemBitmap2);
  ::ReleaseDC(window, dc);

  ReadDrawingSettings();

  // The car starts where the last run ended; until the car mark exists the map's centre stands for
  // its position.
  CVistrel& map = m_Context.m_MapEngine;
  const std::u16string coordinates = Setting("Setting", "CoordinatesFile", "\\My Flash Disk\\Coordinates.ini");
  const long longitude = SETTING_GetInt("Map", "LastLongitude", 0, coordinates.c_str());
  const long latitude = SETTING_GetInt("Map", "LastLatitude", 0, coordinates.c_str());
  if (longitude != 0 && latitude != 0) map.SetCenter(longitude, latitude);
  m_Context.m_CarLongitude = static_cast<LONG>(map.GetLongitude());
  m_Context.m_CarLatitude = static_cast<LONG>(map.GetLatitude());

  map.Refresh();
  m_nScale = static_cast<int>(map.GetRealScale());
  m_Context.m_nSavedScale = m_nScale;
  map.SetAngle(0);

  EnableWindow(window, TRUE);
  SetWindowPos(window, HWND_TOP, 0, 0, screenWidth, screenHeight, SWP_NOACTIVATE);
  PostMessageW(m_Context.m_hTransientWnd, WFC_Messages().startWarning, reinterpret_cast<WPARAM>(&m_Context), 0);
  return 0;
}

void CMapScreen::ReadDrawingSettings() {
  CVistrel& map = m_Context.m_MapEngine;
  map.SetMapFolder(Setting("Map", "MapFolder", "\\My Flash Disk\\MAP").c_str());
  map.SetLogoFolder(Setting("Map", "LogoFolder", "\\My Flash Disk\\LOGOICON").c_str());
  map.SetLogoMarkFolder(Setting("Map", "LogoMarkFolder", "\\My Flash Disk\\LOGOMARK").c_str());

  const std::u16string maintain = Setting("Setting", "MaintainFile", "\\My Flash Disk\\Maintain.ini");
  const int colour = SETTING_GetInt("NaviSetScreenValues", "DispColor", 0, maintain.c_str());
  const std::u16string palette =
      colour == 0   ? Setting("Map", "NormalPaletteFile", "\\My Flash Disk\\NORMAL.plx")
      : colour == 1 ? Setting("Map", "NightPaletteFile", "\\My Flash Disk\\NIGHT.plx")
                    : Setting("Map", "OutdoorPaletteFile", "\\My Flash Disk\\OUTDOOR.plx");
  map.ImportPalette(palette.c_str());

  for (const auto& logo : kLogoKeys)
    map.SetLogoVisibility(logo.kind, SETTING_GetInt("NaviSetScreenValues", logo.key, 0, maintain.c_str()) == 1);
  map.SetExtMark(SETTING_GetInt("NaviSetScreenValues", "IconSignal", 0, maintain.c_str()) == 1);
}

LRESULT CMapScreen::OnPaint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // Before the map is shown (opening and caution screens) the engine may not be ready: nothing of
  // the map is drawn.
  if (dc && m_Context.m_bMapShown) {
    RECT rect{0, 0, m_nWidth, m_nHeight};
    m_Context.m_MapEngine.Blt(dc, &rect);
  }
  EndPaint(hwnd_, &ps);
  return 0;
}

LRESULT CMapScreen::OnChangeScreen(WPARAM wParam, LPARAM) {
  CAppContext* context = reinterpret_cast<CAppContext*>(wParam);
  const int next = context ? context->m_nNextScreenId : -1;
  m_ScreenManager.ChangeScreen(context, 0, hwnd_, nullptr);
  if (next == 1) EnableWindow(hwnd_, TRUE);
  return 0;
}

LRESULT CMapScreen::OnClose(WPARAM, LPARAM) {
  if (m_bEnded) return 0;
  m_Context.m_nNextScreenId = 0;
  SendMessageW(hwnd_, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&m_Context), 0);
  return 0;
}

LRESULT CMapScreen::OnDestroy(WPARAM, LPARAM) {
  if (m_bEnded) return 0;
  m_bEnded = true;
  for (int id = 1; id <= 50; ++id) {
    if (CWnd* screen = m_ScreenManager.GetScreen(id)) {
      if (screen->GetSafeHwnd()) DestroyWindow(screen->GetSafeHwnd());
      m_ScreenManager.DestroyScreen(id);
    }
  }
  DeleteSurfaces();
  m_Context.m_MapEngine.Destroy();
  SYS_SetDefaultMemory();
  PostQuitMessage(0);
  return 0;
}

void CMapScreen::DeleteSurfaces() {
  if (m_hMemDC) DeleteDC(m_hMemDC);
  if (m_hMemDC2) DeleteDC(m_hMemDC2);
  if (m_hMemBitmap) DeleteObject(m_hMemBitmap);
  if (m_hMemBitmap2) DeleteObject(m_hMemBitmap2);
  m_hMemDC = m_hMemDC2 = nullptr;
  m_hMemBitmap = m_hMemBitmap2 = nullptr;
}

const WFC_MSGMAP* CMapScreen::GetMessageMap() const {
  static const WFC_MSGMAP_ENTRY entries[] = {
      WFC_ON_MESSAGE(WM_PAINT, CMapScreen, OnPaint),
      WFC_ON_MESSAGE(WM_DESTROY, CMapScreen, OnDestroy),
      WFC_ON_MESSAGE(WM_CLOSE, CMapScreen, OnClose),
      WFC_ON_MESSAGE(WFC_Messages().changeScreen, CMapScreen, OnChangeScreen),
      WFC_END_OF_MAP,
  };
  static const WFC_MSGMAP map{CWnd::ClassMessageMap(), entries};
  return &map;
}
