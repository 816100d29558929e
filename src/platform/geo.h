// Positions in 1/256 arc-second and the distance and bearing computations on them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t GEO_INVALID = 0x7FFFFFFF;
constexpr int32_t GEO_UNITS_PER_DEGREE = 921600;
constexpr int32_t GEO_HALF_CIRCLE = 165888000;
constexpr uint32_t GEO_FULL_CIRCLE = 331776000u;

// A position pair as the distance operations take it: longitude, then latitude.
struct GEO_Pair {
  int32_t longitude;
  int32_t latitude;
};

// The coordinate value; its stream form is 8 bytes, longitude then latitude, little-endian.
class GeoPoint {
 public:
  GeoPoint();
  explicit GeoPoint(const GEO_Pair& pair);
  virtual ~GeoPoint() = default;

  virtual uint32_t GetStreamSize() const { return 8; }
  // 1 after writing 8 bytes; 0, writing nothing, when size is below the stream size.
  virtual int Write(void* buffer, size_t size) const;
  virtual int Read(const void* buffer);

  // Normalises into [-165,888,000, 165,888,000).
  void SetLongitude(int32_t value);
  void SetLatitude(int32_t value) { latitude_ = value; }
  GeoPoint& Assign(const GeoPoint& other);

  int32_t GetLongitude() const { return longitude_; }
  int32_t GetLatitude() const { return latitude_; }

 private:
  int32_t longitude_;
  int32_t latitude_;
};

// Fast local approximation (dozens of call sites, every GPS fix): distance in metres through the
// midpoint, bearing in 1/65536 circle counter-clockwise from east. Each returns 0.
uint16_t GEO_DistanceAndBearing(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance, uint16_t* bearing);
uint16_t GEO_Distance(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance);
// On the WGS 84 ellipsoid, with the scales of the middle latitude cached process-wide.
uint16_t GEO_DistanceAndBearingExact(const GEO_Pair& a, const GEO_Pair& b, uint32_t* distance, uint16_t* bearing);

// One half of the fast computation, from p to q, with p's longitude scale.
void GEO_HalfDistanceAndBearing(const GEO_Pair& p, const GEO_Pair& q, uint32_t* distance, uint16_t* bearing);
uint32_t GEO_HalfDistance(const GEO_Pair& p, const GEO_Pair& q);
// 1.1112 x cos of the centre of the latitude's 10-degree band (the last band beyond 80 degrees).
float GEO_LonScaleForLatitude(int32_t latitude);

// The exact computation's cache: the latitude (arc-seconds) its scales were computed for.
struct GEO_LatitudeCache {
  double latitude;
  float eastWestScale;    // arc-seconds per metre
  float northSouthScale;  // arc-seconds per metre
};
GEO_LatitudeCache GEO_GetLatitudeCache();
void GEO_RefreshLatitudeCache(double middleArcSeconds);
