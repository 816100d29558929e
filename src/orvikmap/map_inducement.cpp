#include "orvikmap/map_inducement.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "app/route_setting.h"
#include "app/screen_data.h"
#include "wincompat/wstdio.h"
#include "orvikmap/map_errors.h"
#include "outside/overlan/overlan.h"
#include "platform/settings.h"
#include "wfc/animate_ctrl.h"
#include "wfc/res_image.h"
#include "wincompat/wstring.h"

const MAP_PanelImageRow MAP_PANEL_IMAGES[MAP_IMG_SET_COUNT] = {
    {MAP_IMG_NORMAL_BG, 13, 1, 1, "IDB_R_NML01_17"},
    {MAP_IMG_SMALL_FACILITY, 14, 8, 1, "IDB_R_NML01_RALLY_01"},
    {MAP_IMG_LARGE_FACILITY, 15, 8, 1, "IDB_R_NML02_RALLY_01"},
    {MAP_IMG_FLAG_START, 16, 1, 1, "IDB_R_NML01_FLAG_S"},
    {MAP_IMG_FLAG_GOAL, 17, 1, 1, "IDB_R_NML01_FLAG_G"},
    {MAP_IMG_FLAG_POINT, 18, 1, 1, "IDB_R_NML01_FLAG_P"},
    {MAP_IMG_FLAG_POINT2, 54, 1, 1, "IDB_NML01_RALLY_G"},
    {MAP_IMG_ROUTE_START, 19, 1, 1, "IDB_R_SET01_ROOT_START"},
    {MAP_IMG_ROUTE_GOAL, 20, 1, 1, "IDB_R_SET01_ROOT_GOAL"},
    {MAP_IMG_ROUTE_VIA, 21, 5, 1, "IDB_R_SET01_ROOT"},
    {MAP_IMG_LANE_ARROW, 22, 29, 1, "IDB_LANE_ARROW"},
    {MAP_IMG_LANE_ROUTE_ARROW, 24, 28, 1, "IDB_LANE_ROUTE_ARROW"},
    {MAP_IMG_LANE_LINE_1, 25, 1, 1, "IDB_LANE_LINE_01"},
    {MAP_IMG_LANE_LINE_2, 26, 1, 1, "IDB_LANE_LINE_02"},
    {MAP_IMG_LANE_LINE_3, 27, 1, 1, "IDB_LANE_LINE_03"},
    {MAP_IMG_LANE_LINE_4, 69, 1, 1, "IDB_LANE_LINE_04"},
    {MAP_IMG_LANE_ADD_NONE, 28, 1, 1, "IDB_LANE_ADD_00"},
    {MAP_IMG_LANE_ADD_LEFT, 29, 1, 1, "IDB_LANE_ADD_L"},
    {MAP_IMG_LANE_ADD_RIGHT, 30, 1, 1, "IDB_LANE_ADD_R"},
    {MAP_IMG_SIGN_PATTERN, 31, 7, 1, "IDB_SIGN_PAT"},
    {MAP_IMG_SIGN_ARROW, 32, 9, 1, "IDB_SIGN_ROUTE"},
    {MAP_IMG_SIGN_BOARD, 33, 1, 1, "IDB_HWY01_BOARD_01"},
    {MAP_IMG_HWY_BG, 34, 1, 1, "IDB_R_HWY01_BG"},
    {MAP_IMG_HWY_BG_B, 35, 1, 1, "IDB_R_HWY01_08_B"},
    {MAP_IMG_HWY_ROWS, 37, 3, -1, "IDB_R_HWY01_B"},
    {MAP_IMG_HWY_ROW_ARROWS, 40, 9, 1, "IDB_R_HWY01_ARR"},
    {MAP_IMG_HWY_ANIMATION, 43, 1, 1, "IDB_R_HWY01_ANIME_01"},
    {MAP_IMG_HWY_JUNCTION_ARROWS, 45, 3, 1, "IDB_R_HWY01_ARR"},
    {MAP_IMG_HWY_JUNCTION_BOARD, 46, 1, 1, "IDB_HWY01_BOARD_02"},
    {MAP_IMG_CROSS_NAME_BOX, 47, 1, 1, "IDB_R_NML01_18"},
    {MAP_IMG_SERVICE_ICONS, 51, 13, 1, "IDB_SIGN_ROUTE"},
};

bool MAP_ParseIconCodeLine(const std::u16string& line, MAP_IconCode* out) {
  auto hex = [&](size_t from) {
    uint32_t value = 0, previous = 0;
    for (size_t i = from; i < line.size(); ++i) {
      const char16_t c = line[i];
      if (c == u' ' || c == u'\r' || c == u'\n' || c == 0) break;
      uint32_t digit = previous;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      previous = digit;
      value = ((value << 4) + digit) & 0xFFFF;
    }
    return static_cast<uint16_t>(value);
  };
  const size_t tab = line.find(u'\t');
  if (tab == std::u16string::npos) return false;
  const size_t blank = line.find(u' ');
  out->code = hex(tab + 1);
  out->logoKind = blank == std::u16string::npos ? 0 : hex(blank + 1);
  return true;
}

int MAP_CarImageIndex(int heading, bool northUp) {
  if (!northUp) return 0;
  const int k = (heading + 7) / 15;
  return k >= 24 || k < 0 ? 0 : k;
}

int MAP_CompassImageIndex(int angle, bool northUp) {
  if (northUp) return 0;
  if (angle < 0 || angle > 359) return -1;
  for (int k = 0; k < 24; ++k)
    if (15 * k <= angle && angle < 15 * k + 16) return k;
  return -1;
}

uint16_t MAP_RouteCount() {
  const APP_RouteFacadeCalls* route = APP_RouteFacade();
  return route && route->getRouteCount ? route->getRouteCount() : 0;
}

namespace {

template <typename Node>
void DeleteItems(Node* head) {
  if (!head) return;
  for (Node* n = head->next; n;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head->next = nullptr;
}
template <typename Node>
void DeleteList(Node** head) {
  DeleteItems(*head);
  delete *head;
  *head = nullptr;
}
template <typename Node>
void Append(Node* head, Node* item) {
  Node* last = head;
  while (last->next) last = last->next;
  last->next = item;
  item->prev = last;
}
// The text's length in UTF-16 units, looking no further than limit.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (text && n < limit && text[n]) ++n;
  return n;
}

}  // namespace

CMapInducement::CMapInducement() { MakeLists(); }

CMapInducement::~CMapInducement() {
  StopAnimation();
  DeleteLists();
  DeleteList(&m_pViaList);
}

void CMapInducement::MakeLists() {
  if (!m_pGuidePoints) m_pGuidePoints = new (std::nothrow) CGuidePointNode;
  if (!m_pLanes) m_pLanes = new (std::nothrow) CLaneNode;
  if (!m_pSignItems) m_pSignItems = new (std::nothrow) CSignItemNode;
  if (!m_pIcons) m_pIcons = new (std::nothrow) CIconNode;
  if (!m_pViaList) m_pViaList = new (std::nothrow) CViaPointNode;
}

void CMapInducement::DeleteLists() {
  DeleteList(&m_pGuidePoints);
  DeleteList(&m_pLanes);
  DeleteList(&m_pSignItems);
  DeleteList(&m_pIcons);
}

void CMapInducement::StopAnimation() {
  if (m_pAnimation && m_nAnimState != 0) m_pAnimation->Stop();
  m_nAnimState = 0;
}

int CMapInducement::Init(HWND parent, CScreenData* layout) {
  m_hParentWnd = parent;
  for (const MAP_PanelImageRow& row : MAP_PANEL_IMAGES) {
    std::vector<std::unique_ptr<CResImage>>& set = m_Images[row.set];
    set.clear();
    const ScreenItem* item = layout ? layout->GetRecord(row.item) : nullptr;
    bool ok = item != nullptr && item->valid;
    for (int k = 0; ok && k < row.count; ++k) {
      auto image = std::make_unique<CResImage>();
      ok = image->Load(item->images[0] + k * row.step) != 0;
      set.push_back(std::move(image));
    }
    if (!ok) {
      set.clear();
      MAP_ReportImageError("LoadBitmap", row.name);
      return 0;
    }
  }
  m_nFacilMaxCount = SETTING_GetInt("Setting", "FacilMaxCount", 0, nullptr);
  m_nFacilOffset = SETTING_GetInt("Setting", "FacilOffSet", 0, nullptr);
  return 1;
}

CResImage* CMapInducement::GetImage(MAP_PanelImageSet set, int index) const {
  const auto& images = m_Images[set];
  return index >= 0 && static_cast<size_t>(index) < images.size() ? images[static_cast<size_t>(index)].get() : nullptr;
}

void CMapInducement::Reset() {
  m_nRemainDistance = -1;
  m_nRemainTime = -1;
  DeleteLists();
  DeleteViaItems();
  MakeLists();
  m_bSignBoard = m_nSignPattern = 0;
  m_szRoadName[0] = m_szCrossName[0] = m_szGpsTime[0] = 0;
  m_bEnlargedView = m_bHighwayMode = m_bHighwayPanelHidden = 0;
  m_nGoalPointKind = m_nStartPointKind = 0;
  m_nZoomState = 0;
  m_ptLastTrace = APP_GeoPoint{};
  m_bDemo = 0;
  m_bZoomTrigger = 0;
  m_ptCross = APP_GeoPoint{};
  if (!m_bKeepStartNotice) m_bStartNoticeGiven = 0;
}

int CMapInducement::SetGuidePoint(uint16_t, int32_t distance, int32_t time) {
  m_nRemainDistance = distance;
  m_nRemainTime = time;
  const CGuidePointNode* first = m_pGuidePoints ? m_pGuidePoints->next : nullptr;
  if (!first) {
    m_nZoomState = 3;
  } else if (first->distance < 701) {
    if (m_bEnlargedView) {
      if (m_bZoomTrigger && m_nZoomState != 2) m_nZoomState = 1;
    } else {
      m_nZoomState = m_nZoomState == 2 || m_nZoomState == 3 ? 3 : 0;
    }
  } else if (m_nZoomState != 0) {
    m_nZoomState = 3;
  }
  return 1;
}

int CMapInducement::SetRoadMode(int32_t mode, const WCHAR* name) {
  m_nRoadMode = mode;
  if (mode == 2) {
    m_bHighwayMode = 1;
  } else {
    m_bHighwayMode = 0;
    if (m_nAnimState != 0) StopAnimation();
  }
  const size_t length = BoundedLength(name, MAP_ROAD_NAME_CHARS);
  const size_t kept = length < MAP_ROAD_NAME_CHARS ? length : MAP_ROAD_NAME_CHARS - 1;
  for (size_t i = 0; i < kept; ++i) m_szRoadName[i] = name[i];
  m_szRoadName[kept] = 0;
  return length > MAP_ROAD_NAME_CHARS - 1 ? 0 : 1;
}

void CMapInducement::ClearRoadName() { m_szRoadName[0] = 0; }

int CMapInducement::SetSignBoard(int32_t shown, int32_t pattern) {
  m_bSignBoard = shown;
  m_nSignPattern = pattern;
  return 1;
}

int CMapInducement::AddSignItem(int32_t position, int32_t type, const WCHAR* text) {
  if (!m_pSignItems) return 0;
  auto* item = new (std::nothrow) CSignItemNode;
  if (!item) return 0;
  item->position = position;
  item->type = type;
  const size_t n = BoundedLength(text, MAP_SIGN_TEXT_CHARS - 1);
  for (size_t i = 0; i < n; ++i) item->text[i] = text[i];
  item->text[n] = 0;
  Append(m_pSignItems, item);
  return 1;
}

int CMapInducement::ClearSignBoard() {
  DeleteItems(m_pSignItems);
  m_bSignBoard = m_nSignPattern = 0;
  return 1;
}

void CMapInducement::DropPassedViaLines() {
  // Each rewrite drops the via lines at the top of the file's via block; the lines dropped before
  // are gone already, so only the via points passed since then are dropped now.
  int passed = 0;
  for (const CViaPointNode* v = m_pViaList->next; v; v = v->next) passed += v->notPassed == 0;
  if (MAP_RouteCount() > 0 && m_pViaList->next) {
    const int fresh = passed - m_nDroppedVia;
    if (fresh > 0 && RouteSetting_DropPassedViaPoints(m_ptStart.longitude, m_ptStart.latitude, fresh) == 1)
      m_nDroppedVia = passed;
  } else {
    RouteSetting_DropPassedViaPoints(m_ptStart.longitude, m_ptStart.latitude, 0);
  }
}

int CMapInducement::AddGuidePointItem(const WCHAR* name, int32_t facilityClass, int32_t kind, int32_t distance,
                                      uint16_t services, LONG longitude, LONG latitude) {
  if (!m_pViaList) return 0;
  CViaPointNode* lastMarked = nullptr;
  int looked = 0;
  for (CViaPointNode* v = m_pViaList->next; v && looked < 5; v = v->next, ++looked) {
    if (kind != v->index + 2) continue;
    v->distance = distance;
    if (distance <= 300 && v->notPassed) {
      v->notPassed = 0;
      lastMarked = v;
    }
  }
  if (lastMarked) {
    // Passing a via point passes every one before it.
    for (CViaPointNode* v = lastMarked; v && v != m_pViaList; v = v->prev) v->notPassed = 0;
    DropPassedViaLines();
  }
  if (facilityClass == 0 && kind == 7 && BoundedLength(name, 1) == 0) return 1;
  if (!m_pGuidePoints) return 0;
  auto* item = new (std::nothrow) CGuidePointNode;
  if (!item) return 0;
  if (name) item->name.assign(name, BoundedLength(name, 4096));
  item->facilityClass = facilityClass;
  item->kind = kind;
  item->distance = distance;
  item->services = services;
  item->longitude = longitude;
  item->latitude = latitude;
  CGuidePointNode* at = nullptr;
  if (distance > 0)
    for (CGuidePointNode* n = m_pGuidePoints->next; n; n = n->next)
      if (n->distance >= distance && (n->prev == m_pGuidePoints || n->prev->distance < distance)) {
        at = n;
        break;
      }
  if (at) {
    item->prev = at->prev;
    item->next = at;
    at->prev->next = item;
    at->prev = item;
  } else {
    Append(m_pGuidePoints, item);
  }
  return 1;
}

int CMapInducement::ClearGuidePointList() {
  DeleteItems(m_pGuidePoints);
  return 1;
}

int CMapInducement::AddLaneItem(int32_t arrow, int32_t attribute, int32_t addition) {
  if (!m_pLanes) return 0;
  auto* lane = new (std::nothrow) CLaneNode;
  if (!lane) return 0;
  lane->arrow = arrow;
  lane->attribute = attribute;
  lane->addition = addition;
  Append(m_pLanes, lane);
  ++m_pLanes->count;
  return 1;
}

int CMapInducement::ClearLaneList() {
  DeleteItems(m_pLanes);
  if (m_pLanes) m_pLanes->count = 0;
  return 1;
}

int CMapInducement::SetCrossName(const WCHAR* text) {
  const size_t n = BoundedLength(text, MAP_CROSS_NAME_CHARS);
  if (n >= MAP_CROSS_NAME_CHARS) return 0;
  for (size_t i = 0; i < n; ++i) m_szCrossName[i] = text[i];
  m_szCrossName[n] = 0;
  return 1;
}

int CMapInducement::ClearCrossName() {
  m_szCrossName[0] = 0;
  return 1;
}

int CMapInducement::AddIcon(LONG longitude, LONG latitude, HICON icon) {
  if (!m_pIcons) return 0;
  auto* item = new (std::nothrow) CIconNode;
  if (!item) return 0;
  item->longitude = longitude;
  item->latitude = latitude;
  item->icon = icon;
  Append(m_pIcons, item);
  return 1;
}

int CMapInducement::ClearIconList() {
  DeleteItems(m_pIcons);
  return 1;
}

int CMapInducement::ResetIconList() {
  DeleteList(&m_pIcons);
  m_pIcons = new (std::nothrow) CIconNode;
  return m_pIcons ? 1 : 0;
}

int CMapInducement::AddViaPoint(LONG longitude, LONG latitude, int32_t kind) {
  if (!m_pViaList) return 0;
  auto* via = new (std::nothrow) CViaPointNode;
  if (!via) return 0;
  via->longitude = longitude;
  via->latitude = latitude;
  via->kind = kind;
  CViaPointNode* last = m_pViaList;
  while (last->next) last = last->next;
  via->index = last->index + 1;
  Append(m_pViaList, via);
  ++m_pViaList->count;
  return 1;
}

void CMapInducement::DeleteViaItems() {
  DeleteItems(m_pViaList);
  if (m_pViaList) m_pViaList->count = 0;
  m_nDroppedVia = 0;
}

int CMapInducement::ClearViaList() {
  DeleteViaItems();
  return 1;
}

int CMapInducement::DropNextViaPoint() {
  if (!m_pViaList) return 0;
  for (CViaPointNode* v = m_pViaList->next; v; v = v->next)
    if (v->notPassed) {
      v->notPassed = 0;
      DropPassedViaLines();
      break;
    }
  return 1;
}

namespace {
// The icon spot the panels hand to an overlay.
class CInducementIconSpot : public CIconSpot {};
}  // namespace

int CMapInducement::AddIconSpots(COverlan* overlay) {
  if (!m_pIcons) return 0;
  for (const CIconNode* n = m_pIcons->next; n; n = n->next) {
    auto* spot = new (std::nothrow) CInducementIconSpot;
    if (!spot) return 0;
    spot->SetIcon(n->icon, 16);
    spot->SetLatitude(n->latitude);
    spot->SetLongitude(n->longitude);
    if (overlay) overlay->AddIconSpot(spot);
    else delete spot;
  }
  return 1;
}

int CMapInducement::LoadIconCodeTable() {
  WCHAR path[260] = {};
  SETTING_GetString("Setting", "LandFile", "\\My Flash Disk\\land2.init", path, 260, nullptr);
  FILE* file = path[0] ? _wfopen(path, u"r") : nullptr;
  if (!file) return 0;
  int result = 1;
  WCHAR buffer[256];
  while (fgetws(buffer, 256, file)) {
    std::u16string line(buffer);
    // The rest of a line longer than the buffer is skipped, not read as a line of its own.
    if (line.empty() || line.back() != u'\n')
      for (int c = Host_fgetwc(file); c != -1 && c != u'\n'; c = Host_fgetwc(file)) {
      }
    if (!line.empty() && line[0] == u'#') continue;
    MAP_IconCode record;
    if (!MAP_ParseIconCodeLine(line, &record)) {
      result = 0;
      break;
    }
    m_IconCodes.push_back(record);
  }
  std::fclose(file);
  return result;
}

int CMapInducement::AddTracePoint(COverlan* overlay, LONG longitude, LONG latitude) {
  const int64_t dx = std::llabs(static_cast<int64_t>(longitude) - m_ptLastTrace.longitude);
  const int64_t dy = std::llabs(static_cast<int64_t>(latitude) - m_ptLastTrace.latitude);
  const int64_t d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  if (d / 10 < 50) return 0;
  CIconSpot* spot = CIconSpot::New();
  if (!spot) return 0;
  m_ptLastTrace = APP_GeoPoint{longitude, latitude};
  spot->SetLongitude(longitude);
  spot->SetLatitude(latitude);
  spot->SetIconIndex(OVERLAN_TRACE_POINT_ICON);
  if (overlay) overlay->AddIconSpot(spot);
  else CIconSpot::Free(spot);
  m_TracePoints.push_back(APP_GeoPoint{longitude, latitude});
  return 1;
}

void CMapInducement::SetGpsTime(const WCHAR* text) {
  const size_t n = BoundedLength(text, MAP_GPS_TIME_CHARS - 1);
  for (size_t i = 0; i < n; ++i) m_szGpsTime[i] = text[i];
  m_szGpsTime[n] = 0;
}
