// The overlay graphics library as the program sees it: an overlay is a listener of the drawing
// engine that paints its polylines and icons over the map each time the engine repaints, every point
// placed with the engine's own projection. Coordinates are 1/256 arc-second.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/overlan/overlan_export.h"
#include "vistrel/vistrel.h"

// A polyline with its colour (low 24 bits: red, green, blue from the lowest byte) and pen width.
class OVERLAN_API CPathSpot {
 public:
  // Null when it cannot be made.
  static CPathSpot* New();
  static void Free(CPathSpot* path);

  void AddPoint(long longitude, long latitude);
  void ClearPoint();
  int GetCount() const;
  long GetLongitude(int index) const;  // 0 outside the points
  long GetLatitude(int index) const;
  void SetColor(COLORREF color);
  COLORREF GetColor() const;
  void SetWidth(int width);
  int GetWidth() const;

 private:
  CPathSpot() = default;
  std::vector<POINT> points_;  // x longitude, y latitude
  COLORREF color_ = 0;
  int width_ = 1;
};

// An icon at a position: a handle the caller keeps (SetIcon), or a built-in icon by index.
class OVERLAN_API CIconSpot {
 public:
  CIconSpot() = default;
  virtual ~CIconSpot();
  // Null when it cannot be made.
  static CIconSpot* New();
  static void Free(CIconSpot* icon);

  void SetLongitude(long longitude);
  void SetLatitude(long latitude);
  long GetLongitude() const { return longitude_; }
  long GetLatitude() const { return latitude_; }
  // The built-in icons; 16 is the trace-point mark.
  void SetIconIndex(int index);
  int GetIconIndex() const { return index_; }
  // An icon handle drawn instead of the built-in one; value is kept beside it.
  void SetIcon(HICON icon, int32_t value);
  HICON GetIcon() const { return icon_; }

 private:
  long longitude_ = 0, latitude_ = 0;
  int index_ = 0;
  HICON icon_ = nullptr;
  int32_t value_ = 0;
};

constexpr int OVERLAN_TRACE_POINT_ICON = 16;

class OVERLAN_API COverlan : public CMapEvent {
 public:
  COverlan();
  ~COverlan() override;
  COverlan(const COverlan&) = delete;
  COverlan& operator=(const COverlan&) = delete;

  long Init();
  // At most maxIcons icons (one more frees the oldest), drawn only while the map scale lies within
  // minScale..maxScale.
  long InitIconSpot(long maxIcons, long minScale, long maxScale);

  // The overlay takes the polyline or the icon and frees it with itself.
  long AddPathSpot(CPathSpot* path);
  virtual int GetPathCount() const;
  CPathSpot* GetPathSpot(int index) const;
  long AddIconSpot(CIconSpot* icon);
  int GetIconCount() const;
  CIconSpot* GetIconSpot(int index) const;
  // Frees every polyline and icon.
  void ClearSpots();

  // Paints onto the engine's source surface: the polylines in insertion order, then the icons.
  long OnRepaint(void* sender) override;

 private:
  std::vector<CPathSpot*> paths_;
  std::vector<CIconSpot*> icons_;
  long maxIcons_ = 0x7FFFFFFF;
  long minScale_ = 0, maxScale_ = 0x7FFFFFFF;
};
