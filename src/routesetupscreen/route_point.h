// What the point's route setup dialogs share: the two road queries of the route facade (the
// program's by default, a test's double in their place), the road choice rule for the chosen point
// and the car's road rule, the chosen point's position and name, the write of the point into the
// route setting file, and the check of the Maintain and route setting files before a dialog shows.
#pragma once

#include <cstdint>

#include "app/app_context.h"
#include "wincompat/wintypes.h"

class CButton;
class CScreenData;
struct ScreenItem;

struct RSS_RoadCalls {
  // true and the metres to the nearest road of end-point kind 2 (the first) or kind 1 (the second).
  bool (*distanceToRoad)(uint32_t* metres, LONG longitude, LONG latitude);
  bool (*distanceToRoad2)(uint32_t* metres, LONG longitude, LONG latitude);
};
const RSS_RoadCalls& RSS_RoadFacade();
// null: the program's route facade again.
void RSS_SetRoadFacadeForTest(const RSS_RoadCalls* calls);

// Both queries' answers for one point.
struct RSS_RoadAnswer {
  bool found1 = false, found2 = false;
  uint32_t metres1 = 0, metres2 = 0;
};
RSS_RoadAnswer RSS_AskRoads(LONG longitude, LONG latitude);
// A road of the first query was found and the point lies within 100 m of it, or the second query
// found none, or the second road is farther than 100 m and farther than the first.
bool RSS_NeedsRoadChoice(const RSS_RoadAnswer& a);
// The first query finds a road within 100 m of the car (its distance below 101 m).
bool RSS_CarNearRoad(const CAppContext& c);

// The chosen point: the first entry of m_ChosenPoint's point list; a record without points stands
// at its own position.
APP_GeoPoint RSS_ChosenPosition(const CAppContext& c);
// Its name in the route setting file: the address for a point of the address search (origin 21),
// else the name; an empty text for none.
const WCHAR* RSS_ChosenName(const CAppContext& c);

// The chosen point written with the car as the start: as a via point (purpose 2), else as the
// destination of the file there, else (purpose 1) into a new file. 1 when written; 0 when nothing was
// written (the file could not be written, or no case applies), with one report.
int RSS_WriteChosenPoint(const CAppContext& c, int startKind, int pointKind);
// One report of a route setting write that failed (the dialog stays as it was).
void RSS_ReportFailedWrite(const char* screen);

// The Maintain and route setting files checked against their backups; the restored flags set.
// True when either was restored.
bool RSS_CheckRouteFiles(CAppContext& c);
// The file-restored notice over this dialog (dialog: its window), asked for with the dialog kept.
void RSS_AskRestoredNotice(CAppContext& c, HWND dialog);

// A radio button of a layout item: its caption, rectangle and control id, the given style and the
// item's font. False without the item or when the button cannot be made.
bool RSS_CreateRadio(CButton& button, HWND parent, const CScreenData& layout, int index, DWORD style);

// The offscreen surface of a screen: a memory device context for window with a bitmap of the
// screen's size selected into it. False without a memory device context (nothing made).
bool RSS_MakeOffscreen(HWND window, HDC* dc, HBITMAP* bitmap, HGDIOBJ* old);
void RSS_FreeOffscreen(HDC* dc, HBITMAP* bitmap, HGDIOBJ* old);

// The chosen point's map preview on dc: the engine at 1:12500, north up, centred on the point, its
// picture's middle copied into the preview item's rectangle, and the centre mark icon centred on
// the mark item at that item's size. A missing item leaves its part out.
constexpr long RSS_POINT_PREVIEW_SCALE = 12500;
void RSS_DrawPointPreview(CAppContext& c, HDC dc, const ScreenItem* preview, const ScreenItem* mark, HICON icon);

// A colour setting ("0xRRGGBB" as a hexadecimal text of up to 15 characters) by its low 24 bits.
COLORREF RSS_SettingColour(const char* key, const char* fallback);

// The shared defaults of the user files.
extern const char RSS_MAINTAIN_DEFAULT[];
extern const char RSS_ROUTE_SETTING_DEFAULT[];
