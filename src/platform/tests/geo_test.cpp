/*
 * Checks the geographic point type and the distance and bearing functions on fixed-point
 * positions, 256 units to the arc-second. Positions are mostly built in degrees by Deg, run
 * through the fast or the exact function, and compared with pinned numbers or with the independent
 * ellipsoid calculation in Vincenty. Bearings are compared through BearingGap where a tolerance
 * applies, so that the wrap at a full circle does not count as an error. The exact function keeps
 * a latitude cache that outlives a single test, so tests that depend on its contents first move it
 * with GEO_RefreshLatitudeCache.
 */
#include "platform/geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Taken before any test runs: the exact computation's cache as the process starts.
const GEO_LatitudeCache kStartCache = GEO_GetLatitudeCache();

const double kPi = 3.14159265358979323846;

// Longitude comes first, as in GEO_Pair. Rounding to the nearest unit matters because a decimal
// degree seldom has an exact double: a plain cast could put 35.01 degrees one unit below
// 32,265,216.
GEO_Pair Deg(double lonDeg, double latDeg) {
  return GEO_Pair{static_cast<int32_t>(std::lround(lonDeg * GEO_UNITS_PER_DEGREE)),
                  static_cast<int32_t>(std::lround(latDeg * GEO_UNITS_PER_DEGREE))};
}

// Independent reference: Vincenty's inverse formula on WGS 84. Distance in metres and the bearing
// as this system measures it (counter-clockwise from east, 65,536 per circle), from the initial
// azimuth (clockwise from north).
struct Reference {
  double metres;
  double bearing;
};

// Corrects the longitude difference lambda step by step until it settles on the auxiliary sphere,
// then turns the arc sigma into metres on the ellipsoid and derives the azimuth at p, so swapping
// p and q changes the bearing.
Reference Vincenty(const GEO_Pair& p, const GEO_Pair& q) {
  const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
  const double toRad = kPi / 180.0 / GEO_UNITS_PER_DEGREE;
  double L = (q.longitude - p.longitude) * toRad;
  // Reduced latitudes: the flattening is folded into the angles here, so the loop can use plain
  // spherical trigonometry.
  double U1 = std::atan((1 - f) * std::tan(p.latitude * toRad));
  double U2 = std::atan((1 - f) * std::tan(q.latitude * toRad));
  double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  double lambda = L, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  // The cap guarantees an end for nearly antipodal points, where the iteration may not converge.
  for (int k = 0; k < 200; ++k) {
    double sinL = std::sin(lambda), cosL = std::cos(lambda);
    sinSigma = std::sqrt(std::pow(cosU2 * sinL, 2) + std::pow(cosU1 * sinU2 - sinU1 * cosU2 * cosL, 2));
    // Coincident points must leave here, since sinAlpha below divides by sinSigma.
    if (sinSigma == 0) return Reference{0, 0};
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
    sigma = std::atan2(sinSigma, cosSigma);
    double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // A line along the equator has cos2Alpha 0; the guard avoids that division, and the terms
    // using cos2SigmaM vanish there anyway.
    cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
    double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    double prev = lambda;
    lambda = L + (1 - C) * f * sinAlpha *
                     (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    if (std::fabs(lambda - prev) < 1e-13) break;
  }
  double u2 = cos2Alpha * (a * a - b * b) / (b * b);
  double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  double dSigma = B * sinSigma *
                  (cos2SigmaM + B / 4 * (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                                         B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                                             (-3 + 4 * cos2SigmaM * cos2SigmaM)));
  double metres = b * A * (sigma - dSigma);
  double azimuth = std::atan2(cosU2 * std::sin(lambda), cosU1 * sinU2 - sinU1 * cosU2 * std::cos(lambda));
  // Turning clockwise-from-north into counter-clockwise-from-east is a subtraction from a quarter
  // circle: azimuth 0 (north) gives 16384, azimuth pi/2 (east) gives 0.
  double bearing = (kPi / 2 - azimuth) * 32768.0 / kPi;
  // atan2 yields -pi to pi, so the value lies between -16384 and 49152. Whole circles are added
  // first because fmod keeps the sign: due south, -16384, becomes 49152.
  bearing = std::fmod(bearing + 65536.0 * 2, 65536.0);
  return Reference{metres, bearing};
}

// Shortest way round between two bearings, both expected within one circle. For 65000 and 500 the
// plain difference is 64500, so the result is 1036.
double BearingGap(double a, double b) {
  double d = std::fabs(a - b);
  return d > 32768 ? 65536 - d : d;
}

// Results lie in the half-open range from -165888000 up to but not including 165888000, that is
// ±180 degrees. The large inputs need more than one turn: -500000000 plus twice 331776000 is
// 163552000, and INT32_MIN needs six turns.
TEST(Geo, SetLongitudeNormalises) {
  struct Case {
    int32_t in, out;
  } cases[] = {{0, 0},
               {165888000, -165888000},
               {-165888001, 165887999},
               {-165888000, -165888000},
               {331776000, 0},
               {-1, -1},
               {-331776000, 0},
               {-500000000, 163552000},
               {INT32_MIN, -156827648},
               {INT32_MAX - 1, 156827646}};
  for (const Case& c : cases) {
    GeoPoint p;
    p.SetLongitude(c.in);
    EXPECT_EQ(p.GetLongitude(), c.out) << c.in;
  }
}

// Each component is handled on its own: an invalid one is kept as it is and does not stop the
// other from being stored or, for a longitude of 165888000, normalised.
TEST(Geo, PointConstructionKeepsInvalidComponents) {
  GeoPoint unset;
  EXPECT_EQ(unset.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(unset.GetLatitude(), GEO_INVALID);
  GeoPoint p(GEO_Pair{GEO_INVALID, 5});
  EXPECT_EQ(p.GetLongitude(), GEO_INVALID);
  EXPECT_EQ(p.GetLatitude(), 5);
  GeoPoint q(GEO_Pair{165888000, GEO_INVALID});
  EXPECT_EQ(q.GetLongitude(), -165888000);
  EXPECT_EQ(q.GetLatitude(), GEO_INVALID);
  GeoPoint r;
  EXPECT_EQ(&r.Assign(q), &r);
  EXPECT_EQ(r.GetLongitude(), -165888000);
  EXPECT_EQ(&r.Assign(r), &r);
}

TEST(Geo, StreamFormIsEightBytesLittleEndian) {
  GeoPoint p(GEO_Pair{-2, 0x12345678});
  EXPECT_EQ(p.GetStreamSize(), 8u);
  uint8_t buffer[9];
  std::memset(buffer, 0xAA, sizeof buffer);
  // Seven bytes of room are one too few: Write returns 0 and must not leave a partial record
  // behind.
  EXPECT_EQ(p.Write(buffer, 7), 0);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
  EXPECT_EQ(p.Write(buffer + 1, 8), 1);  // any alignment
  const uint8_t want[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(std::memcmp(buffer + 1, want, 8), 0);
  EXPECT_EQ(buffer[0], 0xAA);
  GeoPoint back;
  EXPECT_EQ(back.Read(buffer + 1), 1);
  EXPECT_EQ(back.GetLongitude(), -2);
  EXPECT_EQ(back.GetLatitude(), 0x12345678);
}

// The outputs start at 99, so a zero afterwards proves that the function stored it rather than
// left it alone.
TEST(Geo, IdenticalAndOneUnitApartGiveNothing) {
  GEO_Pair a = Deg(139.5, 35.5);
  GEO_Pair b{a.longitude + 1, a.latitude};
  uint32_t d = 99;
  uint16_t br = 99;
  GEO_DistanceAndBearing(a, a, &d, &br);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(br, 0);
  d = 99, br = 99;
  GEO_DistanceAndBearingExact(a, a, &d, &br);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(br, 0);
  d = 99, br = 99;
  // One unit of latitude is 0.10850694 * 1.1112, about 0.12 m, which truncates to 0 whole metres.
  GEO_DistanceAndBearing(a, GEO_Pair{a.longitude, a.latitude + 1}, &d, &br);
  EXPECT_EQ(d, 0u);
  EXPECT_EQ(br, 0);  // the bearing follows the truncated distance
  EXPECT_EQ(GEO_Distance(a, b, &d), 0);
  EXPECT_EQ(d, 0u);
}

TEST(Geo, GoldenValues) {
  GEO_Pair a = Deg(139.0, 35.0);
  GEO_Pair b = Deg(139.01, 35.01);
  uint32_t d = 0;
  uint16_t br = 0;
  EXPECT_EQ(GEO_DistanceAndBearing(a, b, &d, &br), 0);
  EXPECT_EQ(d, 1436u);
  EXPECT_EQ(br, 9225);
  // The reverse bearing is pinned separately because it is not exactly half a circle on: 9225 +
  // 32768 would be 41993.
  GEO_DistanceAndBearing(b, a, &d, &br);
  EXPECT_EQ(d, 1436u);
  EXPECT_EQ(br, 41994);  // south-westward: in the lower half circle, not 0
  uint32_t only = 0;
  GEO_Distance(a, b, &only);
  EXPECT_EQ(only, 1436u);
  GEO_RefreshLatitudeCache(0.0);  // far away, so this call refreshes for its own latitude
  EXPECT_EQ(GEO_DistanceAndBearingExact(a, b, &d, &br), 0);
  EXPECT_EQ(d, 1436u);
  EXPECT_EQ(br, 9202);
}

TEST(Geo, MidpointBandDecidesTheLongitudeScale) {
  // a lies in band 3 (30-39 degrees), the midpoint in band 4: the east component takes band 4's
  // factor 0.7857370 for both halves.
  GEO_Pair a = Deg(139.0, 39.99);
  GEO_Pair b = Deg(139.1, 40.03);
  uint32_t d = 0;
  GEO_Distance(a, b, &d);
  // Distance of one half of the way, cut to whole metres. The products stay in float before
  // widening, to keep close to single-precision arithmetic.
  auto half = [](double dlatUnits, double dlonUnits, float scale) {
    double n = static_cast<float>(dlatUnits) * 0.10850694f * 1.1112f;
    double e = static_cast<float>(dlonUnits) * 0.10850694f * scale;
    return std::floor(std::sqrt(n * n + e * e));
  };
  double dlat = b.latitude - a.latitude, dlon = b.longitude - a.longitude;
  // Each half is 2222.4 m north and 3928.7 m east, so 4513 m after the cut and 9026 m in total.
  EXPECT_NEAR(d, 2 * half(dlat / 2, dlon / 2, 0.7857370f), 2.0);
  // Band 3's factor would give 10128 m, some 1100 m more, so the tolerance above cannot hide a
  // wrong band.
  EXPECT_GT(std::fabs(d - 2 * half(dlat / 2, dlon / 2, 0.9102417f)), 500.0);
  EXPECT_EQ(GEO_LonScaleForLatitude(Deg(0, 40.0).latitude), 0.7857370f);
  EXPECT_EQ(GEO_LonScaleForLatitude(Deg(0, 39.9999).latitude), 0.9102417f);
  // The band depends on the size of the latitude, not its sign, and values at or beyond the pole
  // take the last factor. INT32_MIN is the hard case because its magnitude does not fit in 32
  // bits.
  EXPECT_EQ(GEO_LonScaleForLatitude(Deg(0, -45.0).latitude), 0.7857370f);
  EXPECT_EQ(GEO_LonScaleForLatitude(Deg(0, 90.0).latitude), 0.0968475f);
  EXPECT_EQ(GEO_LonScaleForLatitude(INT32_MIN), 0.0968475f);
}

// Directions run counter-clockwise from east in steps of 8192, and a result may stray less than
// half a step, 4096, from its nominal value.
TEST(Geo, CompassDirectionsFallInTheirOctants) {
  GEO_Pair from = Deg(139.0, 35.0);
  // About 1 km north and 1 km east, as the fast computation scales units at 35 degrees.
  const int32_t north = static_cast<int32_t>(1000 / (0.10850694 * 1.1112));
  const int32_t east = static_cast<int32_t>(1000 / (0.10850694 * 0.9102417));
  const int dirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (int k = 0; k < 8; ++k) {
    GEO_Pair to{from.longitude + dirs[k][0] * east, from.latitude + dirs[k][1] * north};
    uint32_t d = 0;
    uint16_t fast = 0, exact = 0;
    GEO_DistanceAndBearing(from, to, &d, &fast);
    GEO_DistanceAndBearingExact(from, to, &d, &exact);
    double nominal = k * 8192.0;
    EXPECT_LT(BearingGap(fast, nominal), 4096) << "direction " << k << " fast " << fast;
    EXPECT_LT(BearingGap(exact, nominal), 4096) << "direction " << k << " exact " << exact;
    // Southward directions must land in the upper half of the number range; a lost sign of the
    // north component would show here.
    if (dirs[k][1] < 0) {
      EXPECT_GE(fast, 32768) << k;
      EXPECT_GE(exact, 32768) << k;
    }
  }
}

TEST(Geo, AgreesWithVincentyOverJapan) {
  // Tolerances: the exact computation within 0.5 % of the distance and 0.2 degree of bearing; the
  // fast one within 6 % (its longitude scale is the cosine of its 10-degree band's centre, up to
  // 5.7 % off at the band edges) and 4 degrees.
  struct Case {
    double lon1, lat1, lon2, lat2;
  } cases[] = {
      {139.0, 35.0, 139.01, 35.01},    {139.7, 35.68, 139.76, 35.70},  {135.5, 34.7, 135.2, 34.69},
      {141.35, 43.06, 141.0, 42.9},    {130.4, 33.6, 130.42, 33.2},    {127.68, 26.21, 127.8, 26.5},
      {139.0, 35.0, 138.999, 35.0005}, {140.0, 36.0, 140.3, 36.3},     {136.9, 35.18, 136.9, 35.05},
      {144.0, 44.0, 143.7, 44.2},      {132.45, 34.39, 132.6, 34.39},  {7.42, 43.73, 7.44, 43.75},
  };
  for (const Case& c : cases) {
    GEO_Pair a = Deg(c.lon1, c.lat1), b = Deg(c.lon2, c.lat2);
    Reference ref = Vincenty(a, b);
    uint32_t d = 0;
    uint16_t br = 0;
    GEO_DistanceAndBearingExact(a, b, &d, &br);
    // The extra metre covers the cut to whole metres, which outweighs the percentage on the
    // shortest pair, roughly 107 m long.
    EXPECT_NEAR(d, ref.metres, ref.metres * 0.005 + 1) << c.lon1 << "," << c.lat1;
    EXPECT_LT(BearingGap(br, ref.bearing), 0.2 * 65536 / 360) << c.lon1 << "," << c.lat1;
    GEO_DistanceAndBearing(a, b, &d, &br);
    EXPECT_NEAR(d, ref.metres, ref.metres * 0.06 + 1) << c.lon1 << "," << c.lat1;
    EXPECT_LT(BearingGap(br, ref.bearing), 4.0 * 65536 / 360) << c.lon1 << "," << c.lat1;
  }
}

TEST(Geo, ExactCacheRefreshesOnlyAMinuteAway) {
  EXPECT_EQ(kStartCache.latitude, 35.0);  // arc-seconds: any real first position refreshes it
  EXPECT_EQ(kStartCache.eastWestScale, 0.039435558f);
  EXPECT_EQ(kStartCache.northSouthScale, 0.032665152f);

  GEO_RefreshLatitudeCache(0.0);
  GEO_Pair a = Deg(139.0, 37.0);
  // Equal latitudes put the midpoint exactly on 37 degrees, so the cached value can be compared as
  // 133200 arc-seconds.
  GEO_Pair b{a.longitude + 5000, a.latitude};  // middle latitude exactly 37 degrees
  uint32_t d = 0;
  uint16_t br = 0;
  GEO_DistanceAndBearingExact(a, b, &d, &br);
  GEO_LatitudeCache first = GEO_GetLatitudeCache();
  EXPECT_DOUBLE_EQ(first.latitude, 37.0 * 3600);

  const int32_t minute = 60 * 256;
  // Both ends move by 15104 units, so the midpoint moves by exactly 59 seconds.
  GEO_DistanceAndBearingExact(GEO_Pair{a.longitude, a.latitude + minute - 256}, GEO_Pair{b.longitude, b.latitude + minute - 256}, &d, &br);
  EXPECT_DOUBLE_EQ(GEO_GetLatitudeCache().latitude, first.latitude);  // 59 seconds away: kept
  EXPECT_EQ(GEO_GetLatitudeCache().eastWestScale, first.eastWestScale);
  // Exactly 60 seconds from the cached latitude already refreshes, so the limit is inclusive. The
  // distance is counted from 37 degrees because the call before left the cache alone.
  GEO_DistanceAndBearingExact(GEO_Pair{a.longitude, a.latitude - minute}, GEO_Pair{b.longitude, b.latitude - minute}, &d, &br);
  EXPECT_DOUBLE_EQ(GEO_GetLatitudeCache().latitude, first.latitude - 60);  // a minute away: refreshed
  EXPECT_NE(GEO_GetLatitudeCache().eastWestScale, first.eastWestScale);
}

}  // namespace
