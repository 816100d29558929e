// The guidance panels' data: the guide points ahead (sorted by distance), the lanes of the next
// intersection, the direction sign board, the intersection and road names, the remaining distance
// and time, the road mode, the via points with their passed state, the facility icons of the
// enlarged view, the zoom request for that view and the panel images. The guidance listener fills it
// one operation per guidance event; the map screen draws from it. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "wincompat/wintypes.h"

class CAnimateCtrl;
class CVistrel;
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

// The panel's texts: a distance below 1,001 m in whole tens ("990m", "1000m"), else kilometres with
// the hundreds digit ("1.9km"); the remaining distance -1 as "**.*km"; the arrival time from the
// GPS time text's hours and minutes plus the remaining minutes ("00:25"), "**:**" for -1 or without
// a time, "計算中" for -2.
std::u16string MAP_DistanceText(int32_t metres);
std::u16string MAP_RemainDistanceText(int32_t metres);
std::u16string MAP_ArrivalText(const WCHAR* gpsTime, int32_t remainMinutes);
// The sign board's pattern image (patterns 1..7), -1 for any other; the sign arrow for a text's
// position under a pattern.
int MAP_SignPatternImage(int32_t pattern);
int MAP_SignArrowImage(int32_t position, int32_t pattern);

// The highway panel's choices and texts: the row arrow kind by facility class, the service icons of
// a mask in their order (at most maxCount, at least one when any bit is shown), the junction arrow
// by a sign item's position, "約 900m" / "約12.3km", "まで 5.3km" / "まで**.*km", "00:25着".
int MAP_HighwayArrowKind(int32_t facilityClass);
std::vector<int> MAP_ServiceIcons(uint16_t services, int32_t maxCount);
int MAP_JunctionArrow(int32_t position);
std::u16string MAP_HighwayDistanceText(int32_t metres);
std::u16string MAP_HighwayRemainText(int32_t metres);
std::u16string MAP_HighwayArrivalText(const WCHAR* gpsTime, int32_t remainMinutes);

// The facility icon for a class (classes 0..12); -1 for class 12, which draws nothing.
int MAP_FacilityIconIndex(int32_t facilityClass);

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

  // The normal-road panel: background, up to four guide points on the distance bar, the nearest
  // one's distance, the arrival time, the remaining distance and the intersection name box. 1, or 0
  // after a failed image.
  int DrawNormalPanel(HDC dc, CScreenData* layout);
  // Where a guide point's mark goes on the bar: mode 2 and 1 the two far places, 0 none.
  int GuidePointY(const CGuidePointNode* point, int mode, CScreenData* layout) const;
  int DrawGuidePointIcon(const CGuidePointNode* point, HDC dc, int large, int y, CScreenData* layout);

  // The route marks over the map in guidance: start, the shown via points, the facilities on the
  // guide point list, the goal; each only when its point lies on the screen (18 pixels of grace
  // left and top). Returns 1.
  int DrawRouteMarks(CVistrel* engine, HDC dc, const RECT& rect, CScreenData* layout);

  // The highway panel's animation: made at item 43's rectangle as a child of the parent window with
  // the frames of item 43's first image id and the two after it ("Setting" "AnimDelayTime", 100 ms);
  // paused (the frame in progress finished, the window hidden) whenever another screen comes up.
  int StartAnimation(CScreenData* layout);
  int ResumeAnimation();
  int PauseAnimation();
  int StopAnimation();
  CAnimateCtrl* GetAnimation() const { return m_pAnimation; }

  // The lane strip and the direction sign board of the next intersection. 1 when the sign part is
  // done or not needed, 0 without a sign item of type 1 or after a failed image.
  int DrawLaneAndSign(HDC dc, CScreenData* layout);
  // The lane strip alone: 1 when drawn, 0 when there is nothing to draw or an image fails.
  int DrawLanes(HDC dc, CScreenData* layout);
  int DrawLane(const CLaneNode* lane, int x, int y, HDC dc, bool separator, CScreenData* layout);
  // The highway panel: background, the animation's still image, three facility rows, remaining
  // distance, arrival time, the lane strip and the junction board. 1 when the board was drawn, 0
  // without a sign item of type 1 or after a failed image.
  int DrawHighwayPanel(HDC dc, CScreenData* layout);
  int DrawHighwayFacility(const CGuidePointNode* point, HDC dc, int row, CScreenData* layout);
  int DrawSignItem(int32_t position, int32_t type, const WCHAR* text, const RECT& area, HDC dc, CScreenData* layout);
  // The panels of a frame that follows the car: the highway panel (highway true), else the normal
  // panel with its lane strip and sign board. They are drawn into the panels' own layer only when
  // something they show changed, and each frame lays the layer over the map: the same pixels as
  // drawing them there (the sign board, drawn SRCAND over the map, keeps what it lets through).
  void DrawPanels(HDC dc, CScreenData* layout, bool highway);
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
  // A failed panel image or list, reported unless the panels are drawn a second time into the layer.
  void ReportDrawError(const char* function, const char* name);
  void ReportDrawFailure(const char* text);
  // Which panel: 0 the highway panel, 1 the normal panel, 2 the lane strip and sign board.
  void DrawPanelOnly(HDC dc, CScreenData* layout, int panel);
  void DrawPanelLayer(HDC dc, CScreenData* layout, int panel);
  // Everything a panel's pixels depend on, as bytes.
  std::string PanelKey(HDC dc, CScreenData* layout, int panel) const;
  struct PanelLayer;
  std::unique_ptr<PanelLayer> m_pPanelLayers[3];
  bool m_bQuietDraw = false;
  int m_nDrawFaults = 0;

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
  HDC m_hLargeIconDC = nullptr;  // made on first use, kept
  CAnimateCtrl* m_pAnimation = nullptr;
};
