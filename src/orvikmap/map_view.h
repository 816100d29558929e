// The map screen's view rules and texts as small functions: the scale table and the scale bar's
// geodesy, the coordinate and place-name texts, the view (angle and front-wide offset) by map mode,
// and which map buttons a state shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wincompat/wintypes.h"

constexpr size_t MAP_PLACE_NAME_CHARS = 128;
constexpr size_t MAP_COORDINATES_CHARS = 64;
constexpr size_t MAP_TIME_TEXT_CHARS = 16;

// The bar length in metres of a scale of the table, -1 for any other scale.
int MAP_ScaleMetres(long scale);
// Its label ("50m", "1km"), an empty text for a scale outside the table.
const WCHAR* MAP_ScaleLabel(long scale);
// The longitude difference (1/256 arc-second) that spans metres eastwards at a latitude (1/256
// arc-second) on the Bessel ellipsoid.
double MAP_ScaleBarLongitudeSpan(int metres, long latitude);

// "N35.37.26.3 ..." text of one coordinate: degrees, minutes, seconds, tenths of its absolute value;
// positive/negative letters given (N/S, E/W). Bounded to chars.
void MAP_CoordinateText(LONG value, WCHAR positive, WCHAR negative, WCHAR* out, size_t chars);
// Longitude text and latitude text joined by one space.
void MAP_CoordinatesText(LONG longitude, LONG latitude, WCHAR* out, size_t chars);
// The two name parts joined, cut to chars including the terminator.
void MAP_JoinPlaceName(const WCHAR* first, const WCHAR* second, WCHAR* out, size_t chars);

// What the view rules and the button visibility depend on.
struct MAP_ViewState {
  int mapMode = 0;  // 0 car position, 1 scrolled, 3 guidance
  bool northUp = false;
  bool followCar = true;
  bool highwayMode = false;
  bool highwayPanelHidden = false;
  bool rerouteLater = false;
};

// The angle (-1: unchanged) and front-wide percentage a paint sets.
struct MAP_View {
  long angle = -1;
  long frontWide = 0;
};
MAP_View MAP_PaintView(const MAP_ViewState& state, long savedAngle);

// Buttons 0..6 and the TV button (index 7) and the front-wide percentage the parts' drawing sets
// (-1: unchanged); angle -1 unchanged.
struct MAP_ButtonSet {
  bool visible[8] = {true, true, true, true, true, true, false, true};
  long frontWide = -1;
  long angle = -1;
};
MAP_ButtonSet MAP_VisibleButtons(const MAP_ViewState& state);

// The place-name query the information text uses (the search database's by default); tests count
// its calls through a double. Returns 0 on success.
typedef LONG (*MAP_PlaceNameQuery)(const WCHAR* folder, LONG longitude, LONG latitude, WCHAR* prefecture,
                                   WCHAR* area);
void MAP_SetPlaceNameQuery(MAP_PlaceNameQuery query);  // null: the search database's
// Through the query set above.
LONG MAP_QueryPlaceName(const WCHAR* folder, LONG longitude, LONG latitude, WCHAR* prefecture, WCHAR* area);
