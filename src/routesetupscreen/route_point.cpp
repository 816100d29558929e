/*
 * Holds the steps that the dialogs about a chosen point share. Road distances are asked through a
 * table of two calls that can be swapped, and two rules turn the answers into yes or no. The
 * position and name of the chosen point are read from the context in one place each, and both go
 * into the route setting write. The other functions prepare a dialog: data files are checked and a
 * notice requested, then radio buttons, an offscreen surface and the map preview are made. The
 * table pointer is the only state kept here; everything else lives in the context or with the
 * caller.
 */
#include "routesetupscreen/route_point.h"

#include <atomic>

#include "app/data_file_check.h"
#include "app/screen_data.h"
#include "app/route_setting.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "wfc/controls.h"
#include "wfc/messages.h"
#include "wincompat/wstring.h"

const char RSS_MAINTAIN_DEFAULT[] = "\\My Flash Disk\\Maintain.ini";
const char RSS_ROUTE_SETTING_DEFAULT[] = "\\My Flash Disk\\RouteSetting.dat";

namespace {

constexpr uint32_t kNearMetres = 100;

const RSS_RoadCalls kProgramRoads{
    [](uint32_t* metres, LONG longitude, LONG latitude) {
      const GEO_Pair p{longitude, latitude};
      return NC_RouteFacade::DistanceToRoad(metres, &p);
    },
    [](uint32_t* metres, LONG longitude, LONG latitude) {
      const GEO_Pair p{longitude, latitude};
      return NC_RouteFacade::DistanceToRoad2(metres, &p);
    },
};

// Null stands for kProgramRoads, so nothing has to be set at start. Only the address is stored, so
// a replacement table must outlive its use.
std::atomic<const RSS_RoadCalls*> gRoads{nullptr};

}  // namespace

const RSS_RoadCalls& RSS_RoadFacade() {
  const RSS_RoadCalls* calls = gRoads.load();
  return calls ? *calls : kProgramRoads;
}

void RSS_SetRoadFacadeForTest(const RSS_RoadCalls* calls) { gRoads.store(calls); }

// The table is fetched once, so both answers come from the same one. A distance means something
// only when its found flag is true.
RSS_RoadAnswer RSS_AskRoads(LONG longitude, LONG latitude) {
  RSS_RoadAnswer a;
  const RSS_RoadCalls& roads = RSS_RoadFacade();
  a.found1 = roads.distanceToRoad(&a.metres1, longitude, latitude);
  a.found2 = roads.distanceToRoad2(&a.metres2, longitude, latitude);
  return a;
}

// With metres1 = 80 the answer is true whatever the second query says. With 150 and 200 it is
// true, with 150 and 90 false, and with 150 and 120 false because the second road is nearer. Equal
// distances above 100 also give false.
bool RSS_NeedsRoadChoice(const RSS_RoadAnswer& a) {
  if (!a.found1) return false;
  return a.metres1 <= kNearMetres || !a.found2 || (a.metres2 > kNearMetres && a.metres1 < a.metres2);
}

bool RSS_CarNearRoad(const CAppContext& c) {
  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  uint32_t metres = 0;
  return RSS_RoadFacade().distanceToRoad(&metres, car.longitude, car.latitude) && metres <= kNearMetres;
}

// Falls back to the record's own position both when there is no list and when the list has no
// first entry.
APP_GeoPoint RSS_ChosenPosition(const CAppContext& c) {
  const SCH_PoiRecord& point = c.m_ChosenPoint;
  const SCH_PoiPointList* list = point.PeekPointList();
  if (const SCH_PoiPoint* first = list ? list->At(0) : nullptr)
    return APP_GeoPoint{first->GetLongitude(), first->GetLatitude()};
  return APP_GeoPoint{point.GetLongitude(), point.GetLatitude()};
}

const WCHAR* RSS_ChosenName(const CAppContext& c) {
  const WCHAR* name = c.m_nPrevReturnScreenId == 21 ? c.m_ChosenPoint.GetAddress() : c.m_ChosenPoint.GetName();
  return name ? name : u"";
}

// The order of the cases matters: purpose 2 is tested before the file is looked for, and purpose 1
// creates a file only when none exists. Any other purpose without a file writes nothing and gives
// 0.
int RSS_WriteChosenPoint(const CAppContext& c, int startKind, int pointKind) {
  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  const APP_GeoPoint p = RSS_ChosenPosition(c);
  const WCHAR* name = RSS_ChosenName(c);
  if (c.m_wPointPurpose == 2)
    return RouteSetting_AddViaPoint(car.longitude, car.latitude, startKind, p.longitude, p.latitude, pointKind, name);
  if (RouteSetting_Exists())
    return RouteSetting_SetStartAndDestination(car.longitude, car.latitude, startKind, p.longitude, p.latitude,
                                               pointKind, name);
  if (c.m_wPointPurpose == 1)
    return RouteSetting_WriteNew(car.longitude, car.latitude, startKind, p.longitude, p.latitude, pointKind, name);
  return 0;
}

void RSS_ReportFailedWrite(const char* screen) {
  LOG_Printf(LOG_CAT_UI, u"%hs: the route setting file could not be written; the dialog stays", screen);
}

bool RSS_CheckRouteFiles(CAppContext& c) {
  // Quietly: both callers raise the file-restored notice for what the checks did.
  WCHAR path[MAX_PATH] = {};
  SETTING_GetString("Setting", "MaintainFile", RSS_MAINTAIN_DEFAULT, path, MAX_PATH, nullptr);
  // Only the result 1 counts as restored. The flag is written on every call, so an earlier restore
  // does not linger.
  c.m_bRestored[APP_RESTORED_MAINTAIN] = CheckDataFileQuietly(path, 1, nullptr) == 1 ? 1 : 0;
  // Emptied so that the Maintain path cannot be checked a second time should the next read leave
  // the buffer alone.
  path[0] = 0;
  SETTING_GetString("Setting", "RouteSettingFile", RSS_ROUTE_SETTING_DEFAULT, path, MAX_PATH, nullptr);
  c.m_bRestored[APP_RESTORED_ROUTE_SETTING] = CheckDataFileQuietly(path, 0, nullptr) == 1 ? 1 : 0;
  return c.m_bRestored[APP_RESTORED_MAINTAIN] || c.m_bRestored[APP_RESTORED_ROUTE_SETTING];
}

void RSS_AskRestoredNotice(CAppContext& c, HWND dialog) {
  c.m_bReuseScreen = 1;
  // The old under-window has to be saved before the dialog takes its place in the next line.
  c.m_hSavedUnderWnd = c.m_hUnderWnd;
  c.m_hUnderWnd = dialog;
  c.m_nDialogScreenId = c.m_nCurrentScreenId;
  c.m_nNextScreenId = 49;
  PostMessageW(c.m_hMainWnd, WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
}

COLORREF RSS_SettingColour(const char* key, const char* fallback) {
  WCHAR text[15] = {};
  SETTING_GetString("Setting", key, fallback, text, 15, nullptr);
  // Base 16 accepts the text with or without "0x"; a text without hexadecimal digits gives 0,
  // which is black. The mask drops anything above 24 bits, so 0x12FFFFFF becomes 0xFFFFFF.
  return static_cast<COLORREF>(wcstoul(text, nullptr, 16) & 0xFFFFFFu);
}

bool RSS_CreateRadio(CButton& button, HWND parent, const CScreenData& layout, int index, DWORD style) {
  const ScreenItem* item = layout.GetRecord(index);
  if (!item || !item->valid) return false;
  if (!button.Create(item->caption ? item->caption->c_str() : u"", style, item->x, item->y, item->width, item->height,
                     parent, item->id))
    return false;
  LOGFONTW font{};
  // A missing font is no failure: the button then keeps the font it was created with.
  if (layout.GetFont(index, &font)) button.SetFont(&font);
  return true;
}

bool RSS_MakeOffscreen(HWND window, HDC* dc, HBITMAP* bitmap, HGDIOBJ* old) {
  HDC windowDc = GetDC(window);
  *dc = windowDc ? CreateCompatibleDC(windowDc) : nullptr;
  if (!*dc) {
    if (windowDc) ReleaseDC(window, windowDc);
    return false;
  }
  *bitmap = CreateCompatibleBitmap(windowDc, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // Without a bitmap the function still returns true and leaves *old unwritten, so callers start
  // with *old null, which RSS_FreeOffscreen tests.
  if (*bitmap) *old = SelectObject(*dc, *bitmap);
  ReleaseDC(window, windowDc);
  return true;
}

void RSS_FreeOffscreen(HDC* dc, HBITMAP* bitmap, HGDIOBJ* old) {
  if (*dc) {
    // The first bitmap goes back in before anything is deleted, because GDI does not delete a
    // bitmap still selected into a device context.
    if (*old) SelectObject(*dc, *old);
    DeleteDC(*dc);
  }
  if (*bitmap) DeleteObject(*bitmap);
  *dc = nullptr;
  *bitmap = nullptr;
  *old = nullptr;
}

void RSS_DrawPointPreview(CAppContext& c, HDC dc, const ScreenItem* preview, const ScreenItem* mark, HICON icon) {
  CVistrel& engine = c.m_MapEngine;
  // The engine belongs to the context and keeps these settings after the preview. They must all be
  // set before Refresh, and the centre is the record's own position, not the first entry of its
  // point list.
  engine.SetRealScale(RSS_POINT_PREVIEW_SCALE);
  engine.SetAngle(0);
  engine.SetFrontWide(0);
  engine.SetCenter(c.m_ChosenPoint.GetLongitude(), c.m_ChosenPoint.GetLatitude());
  engine.Refresh();
  if (preview && preview->valid && engine.GetSrcDC()) {
    const int w = preview->width, h = preview->height;
    // The source rectangle is the middle of a screen-sized picture. On a 480 x 272 screen a 184 x
    // 156 item copies from (240 - 92, 136 - 78) = (148, 58).
    BitBlt(dc, preview->x, preview->y, w, h, engine.GetSrcDC(), GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2,
           GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2, SRCCOPY);
  }
  // The mark item's x and y are its centre, not its corner: at x 100 with width 24 the icon starts
  // at 88.
  if (mark && mark->valid && icon)
    DrawIconEx(dc, mark->x - mark->width / 2, mark->y - mark->height / 2, icon, mark->width, mark->height, 0, nullptr,
               DI_NORMAL);
}
