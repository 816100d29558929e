// The guidance panels' data: the guide points ahead (sorted by distance), the lanes of the next
// intersection, the direction sign board, the intersection and road names, the remaining distance
// and time, the road mode, the via points with their passed state, the facility icons of the
// enlarged view, the zoom request for that view and the panel images. The guidance listener fills it
// one operation per guidance event; the map screen draws from it. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "wincompat/wintypes.h"

class CAnimateCtrl;
class COverlan;
class CResImage;
class CScreenData;

// The lists are doubly linked behind a head item of the same type; the head's count field holds
// the number of items where a list keeps one.
struct CGuidePointNode {
  CGuidePointNode* next = nullptr;
  CGuidePointNode* prev = nullptr;
  // The caller's name is copied: the caller owns its text only for the call, and the panels draw
  // the name on later frames.
  std::u16string name;
  int32_t facilityClass = 0;  // 0..12
  int32_t kind = 0;           // 1 destination, 2..6 via points 1..5, 7 facility
  int32_t distance = 0;
  uint16_t services = 0;
  LONG longitude = 0, latitude = 0;
};
struct CLaneNode {
  CLaneNode* next = nullptr;
  CLaneNode* prev = nullptr;
  int32_t arrow = 0;      // 0..28
  int32_t attribute = 0;  // 2 or 4: a lane of the route
  int32_t addition = 0;   // 0 none, 1 added on the right, 2 on the left
  int32_t count = 0;      // the head's: the number of lanes
};
constexpr size_t MAP_SIGN_TEXT_CHARS = 129;  // 128 characters and the terminator
struct CSignItemNode {
  CSignItemNode* next = nullptr;
  CSignItemNode* prev = nullptr;
  int32_t position = 0;  // 0 left, 1 centre, 2 right
  int32_t type = 0;      // 1: the route's direction
  WCHAR text[MAP_SIGN_TEXT_CHARS] = {};
};
class CViaPointNode {
 public:
  CViaPointNode* next = nullptr;
  CViaPointNode* prev = nullptr;
  LONG longitude = 0, latitude = 0;
  int32_t notPassed = 1;
  int32_t shown = 1;
  int32_t kind = 0;
  int32_t distance = 0;  // last distance reported for it
  int32_t index = -1;    // 0 for the first via point; -1 for the head
  int32_t count = 0;     // the head's: the number of via points
};
struct CIconNode {
  CIconNode* next = nullptr;
  CIconNode* prev = nullptr;
  LONG longitude = 0, latitude = 0;
  HICON icon = nullptr;
};

struct MAP_IconCode {
  uint16_t code = 0;
  uint16_t logoKind = 0;
};

constexpr size_t MAP_ROAD_NAME_CHARS = 129;   // 128 and the terminator
constexpr size_t MAP_CROSS_NAME_CHARS = 128;  // 127 and the terminator
constexpr size_t MAP_GPS_TIME_CHARS = 9;

// The panel image holders, each a set of images of one layout item.
enum MAP_PanelImageSet {
  MAP_IMG_NORMAL_BG,
  MAP_IMG_SMALL_FACILITY,
  MAP_IMG_LARGE_FACILITY,
  MAP_IMG_FLAG_START,
  MAP_IMG_FLAG_GOAL,
  MAP_IMG_FLAG_POINT,
  MAP_IMG_FLAG_POINT2,
  MAP_IMG_ROUTE_START,
  MAP_IMG_ROUTE_GOAL,
  MAP_IMG_ROUTE_VIA,
  MAP_IMG_LANE_ARROW,
  MAP_IMG_LANE_ROUTE_ARROW,
  MAP_IMG_LANE_LINE_1,
  MAP_IMG_LANE_LINE_2,
  MAP_IMG_LANE_LINE_3,
  MAP_IMG_LANE_LINE_4,
  MAP_IMG_LANE_ADD_NONE,
  MAP_IMG_LANE_ADD_LEFT,
  MAP_IMG_LANE_ADD_RIGHT,
  MAP_IMG_SIGN_PATTERN,
  MAP_IMG_SIGN_ARROW,
  MAP_IMG_SIGN_BOARD,
  MAP_IMG_HWY_BG,
  MAP_IMG_HWY_BG_B,
  MAP_IMG_HWY_ROWS,
  MAP_IMG_HWY_ROW_ARROWS,
  MAP_IMG_HWY_ANIMATION,
  MAP_IMG_HWY_JUNCTION_ARROWS,
  MAP_IMG_HWY_JUNCTION_BOARD,
  MAP_IMG_CROSS_NAME_BOX,
  MAP_IMG_SERVICE_ICONS,
  MAP_IMG_SET_COUNT
};
struct MAP_PanelImageRow {
  MAP_PanelImageSet set;
  int item;   // layout item of "Map.rsu"
  int count;  // images of the set
  int step;   // +1, or -1 for the set that counts down from its first id
  const char* name;
};
// In load order: a failure stops the rest.
extern const MAP_PanelImageRow MAP_PANEL_IMAGES[MAP_IMG_SET_COUNT];

// One line of the icon code file: false for a line without a tab (which ends the reading). The code
// is read after the first tab, the logo kind after the first blank, each up to the next blank as
// hexadecimal where a character that is no digit counts as the digit before it (0 at the start),
// kept to 16 bits: a rule the stored files were written for.
bool MAP_ParseIconCodeLine(const std::u16string& line, MAP_IconCode* out);
// The car image for a heading: north-up (heading + 7) / 15, 24 and beyond wrapping to 0; heading-up
// always 0 (the map turns).
int MAP_CarImageIndex(int heading, bool northUp);
// The compass image: north-up 0; heading-up the k with 15k <= angle < 15k + 16 (the first such k), -1
// (nothing drawn) outside 0..359.
int MAP_CompassImageIndex(int angle, bool northUp);

// The route facade's route count, through the shell's seam (0 without a facade).
uint16_t MAP_RouteCount();

class CMapInducement {
 public:
  CMapInducement();
  virtual ~CMapInducement();
  CMapInducement(const CMapInducement&) = delete;
  CMapInducement& operator=(const CMapInducement&) = delete;

  // 1, or 0 at the first image set that does not load (the later ones stay unloaded and the settings
  // unread).
  int Init(HWND parent, CScreenData* layout);
  void Reset();

  int SetGuidePoint(uint16_t value, int32_t distance, int32_t time);
  // 0 (with 128 characters kept) for a name longer than 128 characters.
  int SetRoadMode(int32_t mode, const WCHAR* name);
  void ClearRoadName();
  int SetSignBoard(int32_t shown, int32_t pattern);
  int AddSignItem(int32_t position, int32_t type, const WCHAR* text);
  int ClearSignBoard();
  int AddGuidePointItem(const WCHAR* name, int32_t facilityClass, int32_t kind, int32_t distance, uint16_t services,
                        LONG longitude, LONG latitude);
  int ClearGuidePointList();
  int AddLaneItem(int32_t arrow, int32_t attribute, int32_t addition);
  int ClearLaneList();
  // 0, the name unchanged, for 128 characters or more.
  int SetCrossName(const WCHAR* text);
  int ClearCrossName();
  int AddIcon(LONG longitude, LONG latitude, HICON icon);
  int ClearIconList();
  int ResetIconList();
  int AddViaPoint(LONG longitude, LONG latitude, int32_t kind);
  int ClearViaList();
  int DropNextViaPoint();
  int AddIconSpots(COverlan* overlay);
  void SetGpsTime(const WCHAR* text);
  // The icon codes of "Setting" "LandFile" (default "\My Flash Disk\land2.init"); 0 for a missing
  // file or a line without a tab (the records before it stay), 1 otherwise.
  int LoadIconCodeTable();

  // A trace point (an icon of index 16 on the overlay) once the car is 500 units or more from the
  // last one; 1 when one was added. The distance is taken in 64 bits: after a reset the last point
  // is (0, 0), whose squared distance does not fit 32 bits.
  int AddTracePoint(COverlan* overlay, LONG longitude, LONG latitude);
  // The trace points the map screen keeps.
  std::vector<APP_GeoPoint>& TracePoints() { return m_TracePoints; }
  void ClearTracePoints() { m_TracePoints.clear(); }
  void FreeTracePoints() { ClearTracePoints(); }

  CViaPointNode* GetViaList() const { return m_pViaList; }
  CGuidePointNode* GetGuidePoints() const { return m_pGuidePoints; }
  CLaneNode* GetLanes() const { return m_pLanes; }
  CSignItemNode* GetSignItems() const { return m_pSignItems; }
  CIconNode* GetIcons() const { return m_pIcons; }
  CResImage* GetImage(MAP_PanelImageSet set, int index) const;
  const WCHAR* GetRoadName() const { return m_szRoadName; }
  const WCHAR* GetCrossName() const { return m_szCrossName; }
  const WCHAR* GetGpsTime() const { return m_szGpsTime; }
  // The via lines already dropped from the route setting file in this guidance.
  int GetDroppedViaCount() const { return m_nDroppedVia; }

  int32_t m_bEnlargedView = 0;
  int32_t m_bHighwayMode = 0;
  int32_t m_bHighwayPanelHidden = 0;
  int32_t m_nZoomState = 0;
  uint8_t m_bStartNoticeGiven = 0;
  uint8_t m_bKeepStartNotice = 0;
  APP_GeoPoint m_ptLastTrace;
  APP_GeoPoint m_ptGoal, m_ptStart;
  int32_t m_nGoalPointKind = 0, m_nStartPointKind = 0;
  int32_t m_bDemo = 0;
  std::vector<MAP_IconCode> m_IconCodes;
  int32_t m_nFacilMaxCount = 0, m_nFacilOffset = 0;
  int32_t m_bZoomTrigger = 0;
  APP_GeoPoint m_ptCross;
  int32_t m_nAnimState = 0;  // 0 none, 1 hidden, 2 playing
  HWND m_hParentWnd = nullptr;
  CAnimateCtrl* m_pAnimation = nullptr;  // the map screen's
  int32_t m_bSignBoard = 0, m_nSignPattern = 0;
  int32_t m_nRemainDistance = -1;
  int32_t m_nRemainTime = -1;
  int32_t m_nRoadMode = 0;

 private:
  void DeleteLists();
  void MakeLists();
  void DeleteViaItems();
  // Rewrites the route setting file without the via points passed since the last rewrite.
  void DropPassedViaLines();
  void StopAnimation();

  std::vector<APP_GeoPoint> m_TracePoints;
  CViaPointNode* m_pViaList = nullptr;
  CGuidePointNode* m_pGuidePoints = nullptr;
  CLaneNode* m_pLanes = nullptr;
  CSignItemNode* m_pSignItems = nullptr;
  CIconNode* m_pIcons = nullptr;
  WCHAR m_szGpsTime[MAP_GPS_TIME_CHARS] = {};
  WCHAR m_szRoadName[MAP_ROAD_NAME_CHARS] = {};
  WCHAR m_szCrossName[MAP_CROSS_NAME_CHARS] = {};
  std::vector<std::unique_ptr<CResImage>> m_Images[MAP_IMG_SET_COUNT];
  int m_nDroppedVia = 0;
};
