// Dragging the map with the pen and the conversions between view points and map positions. While the
// pen moves, the source DC shows the last drawn map shifted by the drag and the centre follows the
// pen; a release away from the start asks for a full redraw, and a tap centres the map on its point.
#pragma once

#include <stdint.h>

#include "vistrel/canvas.h"

// The map position under the view point (x, y) of a view rect at the given scale, with the canvas's
// centre and angle. 0.
uint32_t Vistrel_ScreenToMap(const CMapCanvas& canvas, const RECT& rect, long x, long y, long scale,
                             long* longitude, long* latitude);
// The view point of a map position; the inverse of the above. 0.
uint32_t Vistrel_MapToScreen(const CMapCanvas& canvas, const RECT& rect, long longitude, long latitude,
                             long scale, long* x, long* y);

class CMapDrag {
 public:
  // 1.
  int OnMouseDown(CMapCanvas& canvas, const RECT& rect, POINT point);
  // 0 when the centre moved, else 1.
  int OnMouseMove(CMapCanvas& canvas, const RECT& rect, POINT point);
  // 0 after a tap or after a drag that ended away from its start point, else 1.
  int OnMouseUp(CMapCanvas& canvas, const RECT& rect, POINT point);

  int dragState = 0;
  int dragMoved = 0;
  int dragStartX = 0, dragStartY = 0;
  int32_t dragStartLongitude = 0, dragStartLatitude = 0;
};
