/*
 * Computes distances in metres and bearings between points held in 1/256 arc-second, and
 * normalises and serialises such points. The quick functions split the line at its midpoint and
 * measure each side with Half, using a table of east-west factors per 10-degree band.
 * GEO_DistanceAndBearingExact uses ellipsoid scales from g_cache, which is shared between calls
 * and recomputed when the middle latitude has moved far enough. Bearings from both routes run
 * counter-clockwise from east in 65536ths of a circle: 16384 is north, 49152 south.
 */
#include "platform/geo.h"

#include <cmath>

namespace {

constexpr float kMetresPerUnit = 0.10850694f;  // at 100 km per degree
constexpr float kLatitudeFactor = 1.1112f;
// Each factor is 1.1112 times the cosine of its band's middle latitude: band 0 takes 5 degrees,
// 1.1112 * 0.99619 = 1.10697.
constexpr float kBandFactor[] = {1.1069715f, 1.0733367f, 1.0070893f, 0.9102417f, 0.7857370f,
                                 0.6373581f, 0.4696134f, 0.2875997f, 0.0968475f};

// The cache starts at 35 arc-seconds (not degrees) with scales for 35 degrees, so the first
// computation anywhere in the served area refreshes it.
GEO_LatitudeCache g_cache = {35.0, 0.039435558f, 0.032665152f};

// A bearing is a fraction of the circle: a negative angle goes through signed 32 bits and keeps its
// low 16 bits, so south-going directions land in 32,768-65,535.
uint16_t ToBearing(double angleUnits) {
  // Also catches NaN; converting a value outside the int32_t range would be undefined.
  if (!(angleUnits > -2147483648.0 && angleUnits < 2147483648.0)) return 0;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(angleUnits)));
}

// Drops the fraction, turns NaN and negatives into 0 and saturates at the top.
uint32_t ToMetres(double metres) {
  if (!(metres >= 0.0)) return 0;
  if (metres >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(metres);
}

void Half(const GEO_Pair& p, const GEO_Pair& q, uint32_t* distance, uint16_t* bearing) {
  float north = static_cast<float>(int64_t{q.latitude} - p.latitude) * kMetresPerUnit * kLatitudeFactor;
  float east = static_cast<float>(int64_t{q.longitude} - p.longitude) * kMetresPerUnit *
               GEO_LonScaleForLatitude(p.latitude);
  double n = north;
  double e = east;
  uint32_t d = ToMetres(std::sqrt(n * n + e * e));
  *distance = d;
  // Below one metre d is already 0, so the bearing is 0 as for due east: 8 units north are 0.96 m.
  if (bearing) *bearing = d == 0 ? 0 : ToBearing(std::atan2(north, east) * 10430.3783623889f);
}

GEO_Pair Midpoint(const GEO_Pair& a, const GEO_Pair& b) {
  // Arithmetic shift: the midpoint of a negative difference rounds towards minus infinity.
  int64_t dlon = int64_t{b.longitude} - a.longitude;
  // With latitudes 10 and 7 the difference -3 shifts to -2, giving 8.
  int64_t dlat = int64_t{b.latitude} - a.latitude;
  return GEO_Pair{static_cast<int32_t>(a.longitude + (dlon >> 1)), static_cast<int32_t>(a.latitude + (dlat >> 1))};
}

}  // namespace

GeoPoint::GeoPoint() : longitude_(GEO_INVALID), latitude_(GEO_INVALID) {}

GeoPoint::GeoPoint(const GEO_Pair& pair) : GeoPoint() {
  // A coordinate holding GEO_INVALID bypasses its setter, so the marker stays as it is and is not
  // reduced like a real longitude.
  if (pair.longitude != GEO_INVALID) SetLongitude(pair.longitude);
  if (pair.latitude != GEO_INVALID) SetLatitude(pair.latitude);
}

void GeoPoint::SetLongitude(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  if (value < 0) v += 12u * GEO_FULL_CIRCLE;  // unsigned sum: 12 circles lift any negative value
  v %= GEO_FULL_CIRCLE;
  int64_t result = v;
  // The upper half moves down by a circle, so +180 degrees is stored as -180.
  if (result >= GEO_HALF_CIRCLE) result -= GEO_FULL_CIRCLE;
  longitude_ = static_cast<int32_t>(result);
}

GeoPoint& GeoPoint::Assign(const GeoPoint& other) {
  if (&other != this) {
    longitude_ = other.longitude_;
    latitude_ = other.latitude_;
  }
  return *this;
}

int GeoPoint::Write(void* buffer, size_t size) const {
  if (buffer == nullptr || size < GetStreamSize()) return 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t lon = static_cast<uint32_t>(longitude_);
  uint32_t lat = static_cast<uint32_t>(latitude_);
  // Low byte first, longitude before latitude, whatever the byte order of the machine.
  for (int k = 0; k < 4; ++k) {
    p[k] = static_cast<uint8_t>(lon >> (8 * k));
    p[4 + k] = static_cast<uint8_t>(lat >> (8 * k));
  }
  return 1;
}

// The caller must supply 8 readable bytes. Values are stored without normalising, so GEO_INVALID
// survives a round trip.
int GeoPoint::Read(const void* buffer) {
  if (buffer == nullptr) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t lon = 0;
  uint32_t lat = 0;
  for (int k = 0; k < 4; ++k) {
    lon |= static_cast<uint32_t>(p[k]) << (8 * k);
    lat |= static_cast<uint32_t>(p[4 + k]) << (8 * k);
  }
  longitude_ = static_cast<int32_t>(lon);
  latitude_ = static_cast<int32_t>(lat);
  return 1;
}

float GEO_LonScaleForLatitude(int32_t latitude) {
  // Widened first, because negating the smallest int32_t would overflow.
  int64_t units = latitude < 0 ? -int64_t{latitude} : int64_t{latitude};
  int64_t band = units / 256 / 3600 / 10;
  // Exactly 90 degrees gives band 9, one past the table; 48 degrees gives band 4.
  if (band > 8) band = 8;
  return kBandFactor[band];
}

void GEO_HalfDistanceAndBearing(const GEO_Pair& p, const GEO_Pair& q, uint32_t* distance, uint16_t* bearing) {
  uint32_t d = 0;
  uint16_t b = 0;
  Half(p, q, &d, &b);
  if (distance) *distance = d;
  if (bearing) *bearing = b;
}

uint32_t GEO_HalfDistance(const GEO_Pair& p, const GEO_Pair& q) {
  uint32_t d = 0;
  Half(p, q, &d, nullptr);
  return d;
}

// Both halves start at the midpoint, so they share the scale of its latitude. Each is cut to whole
// metres before the sum, which can lose almost 2 m.
uint16_t GEO_DistanceAndBearing(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance, uint16_t* bearing) {
  GEO_Pair m = Midpoint(a, b);
  uint32_t toB = 0;
  uint16_t bearingToB = 0;
  Half(m, b, &toB, &bearingToB);
  uint32_t toA = GEO_HalfDistance(m, a);
  if (distance) *distance = toA + toB;
  if (bearing) *bearing = bearingToB;
  return 0;
}

uint16_t GEO_Distance(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance) {
  GEO_Pair m = Midpoint(a, b);
  if (distance) *distance = GEO_HalfDistance(m, a) + GEO_HalfDistance(m, b);
  return 0;
}

GEO_LatitudeCache GEO_GetLatitudeCache() { return g_cache; }

// Both scales are arc-seconds per metre, so callers divide by them.
void GEO_RefreshLatitudeCache(double middleArcSeconds) {
  double phi = middleArcSeconds * 4.848136805555556e-6;
  double s = std::sin(phi);
  double w = 1.0 - s * s * 0.00669437999013;
  g_cache.eastWestScale = static_cast<float>(3600.0 / ((std::cos(phi) / std::sqrt(w)) * 111319.49066607251));
  g_cache.northSouthScale = static_cast<float>(std::sqrt(w * w * w) * 0.03255730121101553);
  g_cache.latitude = middleArcSeconds;
}

uint16_t GEO_DistanceAndBearingExact(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance, uint16_t* bearing) {
  int64_t dlat = int64_t{b.latitude} - a.latitude;
  int64_t dlon = int64_t{b.longitude} - a.longitude;
  double middle = (static_cast<double>(dlat) * 0.5 + a.latitude) / 256.0;
  // Within 60 arc-seconds the old scales stay in use, so a result can depend slightly on earlier
  // calls.
  if (std::fabs(middle - g_cache.latitude) >= 60.0) GEO_RefreshLatitudeCache(middle);
  float north = static_cast<float>(dlat) / g_cache.northSouthScale / 256.0f;
  float east = static_cast<float>(dlon) / g_cache.eastWestScale / 256.0f;
  float d = std::sqrt(north * north + east * east);
  // Tests the unrounded distance, so unlike Half it keeps a bearing below one metre.
  double angle = d == 0.0f ? 0.0 : std::atan2(north, east) * 57.29577957855229;
  if (distance) *distance = ToMetres(d);
  if (bearing) *bearing = ToBearing(angle * 182.04444444444445);
  return 0;
}
