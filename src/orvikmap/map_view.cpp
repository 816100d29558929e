/*
 * Turns numbers and view state into what the map screen shows. The scale functions look up one
 * shared table by exact value, and the scale bar's length is computed on the ellipsoid in the
 * coordinate unit of 1/256 arc-second. The text functions write into the caller's buffers and cut
 * to the size given. The two view functions map a state to an angle, a front-wide percentage and
 * button flags without touching the engine. The one piece of changeable state is the place-name
 * query pointer, which falls back to the search database when null.
 */
#include "orvikmap/map_view.h"

#include <cmath>
#include <cstdlib>

#include "searchdb/sch_landname.h"
#include "wincompat/wstring.h"

namespace {

const struct {
  long scale;
  int metres;
  const WCHAR* label;
} kScales[] = {{781, 5, u"5m"},          {1562, 10, u"10m"},          {3125, 25, u"25m"},
               {6250, 50, u"50m"},       {12500, 100, u"100m"},       {25000, 200, u"200m"},
               {50000, 500, u"500m"},    {100000, 1000, u"1km"},      {200000, 2000, u"2km"},
               {400000, 5000, u"5km"},   {800000, 10000, u"10km"},    {1600000, 20000, u"20km"},
               {3200000, 50000, u"50km"}, {6400000, 100000, u"100km"}, {12800000, 200000, u"200km"},
               {25600000, 500000, u"500km"}};

MAP_PlaceNameQuery gPlaceNameQuery = nullptr;

}  // namespace

int MAP_ScaleMetres(long scale) {
  for (const auto& s : kScales)
    if (s.scale == scale) return s.metres;
  return -1;
}

const WCHAR* MAP_ScaleLabel(long scale) {
  for (const auto& s : kScales)
    if (s.scale == scale) return s.label;
  return u"";
}

double MAP_ScaleBarLongitudeSpan(int metres, long latitude) {
  constexpr double a = 6377397.155;
  constexpr double e2 = 0.006674372227347433;
  constexpr double oneMinusE2 = 0.9933256277726525;
  // The device's own conversions: 1/256 second to radians with pi as 3.1415926, and back with the
  // exact seconds per radian.
  const double phi = static_cast<double>(latitude) * 0.00390625 * 3.1415926 * 1.54320987654321e-6;
  const double s = std::sin(phi);
  // The meridian radius at phi turns the bar length into a latitude step, so the parallel is
  // measured one bar length further north. At 35 degrees 1000 metres come to about 10,100 units;
  // near a pole the cosine below goes to zero and the span grows without bound.
  const double m = a * oneMinusE2 / std::pow(1.0 - e2 * s * s, 1.5);
  const double phi2 = phi + metres / m;
  const double s2 = std::sin(phi2);
  const double n2 = a / std::sqrt(1.0 - e2 * s2 * s2);
  const double dLambda = metres / (n2 * std::cos(phi2));
  return dLambda * 206264.8097655947 * 256.0;
}

void MAP_CoordinateText(LONG value, WCHAR positive, WCHAR negative, WCHAR* out, size_t chars) {
  if (!out || chars == 0) return;
  // In 64 bits: the absolute value of the most negative coordinate exists.
  const int64_t v = std::llabs(static_cast<int64_t>(value));
  // One degree is 3600 * 256 = 921600 units and one minute 15360. The tenths are cut, not rounded:
  // a rest of 25 units gives 250 / 256 = 0.
  const int64_t degrees = v / 921600, minutes = (v / 15360) % 60, seconds = (v / 256) % 60;
  const int64_t tenths = ((v % 256) * 10) / 256;
  swprintf(out, chars, u"%c%d.%d.%d.%d", value < 0 ? negative : positive, static_cast<int>(degrees),
           static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(tenths));
}

void MAP_CoordinatesText(LONG longitude, LONG latitude, WCHAR* out, size_t chars) {
  WCHAR lon[32], lat[32];
  MAP_CoordinateText(longitude, u'E', u'W', lon, 32);
  MAP_CoordinateText(latitude, u'N', u'S', lat, 32);
  if (out && chars) swprintf(out, chars, u"%s %s", lon, lat);
}

void MAP_JoinPlaceName(const WCHAR* first, const WCHAR* second, WCHAR* out, size_t chars) {
  if (!out || chars == 0) return;
  size_t n = 0;
  for (const WCHAR* part : {first, second})
    for (const WCHAR* p = part; p && *p && n + 1 < chars; ++p) out[n++] = *p;
  out[n] = 0;
}

MAP_View MAP_PaintView(const MAP_ViewState& state, long savedAngle) {
  MAP_View view;
  if (state.northUp) {
    view.angle = 0;
    view.frontWide = 0;
  } else if (state.mapMode == 1 || (state.mapMode == 3 && !state.followCar)) {
    view.frontWide = 0;
  } else {
    view.angle = savedAngle;
    view.frontWide = 30;
  }
  return view;
}

MAP_ButtonSet MAP_VisibleButtons(const MAP_ViewState& state) {
  MAP_ButtonSet set;
  bool* v = set.visible;
  const auto carView = [&] {
    v[3] = v[4] = false;
    if (state.northUp) {
      set.angle = 0;
      set.frontWide = 0;
    } else {
      set.frontWide = 30;
    }
  };
  if (state.mapMode == 0) {
    carView();
  } else if (state.mapMode == 1) {
    set.frontWide = 0;
  } else if (state.mapMode == 3 && state.followCar) {
    carView();
    // This must follow carView, which has already hidden button 4. The shown panel leaves button 6
    // alone and sets 30 even where north-up has just set 0.
    if (state.highwayMode && !state.highwayPanelHidden) {
      v[0] = v[1] = v[2] = v[3] = v[5] = v[7] = false;
      v[6] = true;
      set.frontWide = 30;
    } else if (state.highwayMode) {
      v[3] = true;
    }
    // Comes last so that it brings button 3 back even beside the highway panel.
    if (state.rerouteLater) v[3] = true;
  }
  return set;
}

void MAP_SetPlaceNameQuery(MAP_PlaceNameQuery query) { gPlaceNameQuery = query; }

LONG MAP_QueryPlaceName(const WCHAR* folder, LONG longitude, LONG latitude, WCHAR* prefecture, WCHAR* area) {
  return (gPlaceNameQuery ? gPlaceNameQuery : SCH_GetAddressOfPoint)(folder, longitude, latitude, prefecture, area);
}
