#include "routeplan/rt_parcel_cross.h"

#include <memory>
#include <new>

#include "mapdata/kwi_accessors.h"
#include "platform/log.h"
#include "routeplan/rt_link_item.h"

namespace {
constexpr const WCHAR* kSource = u"rtGetConnectLink";
constexpr uint32_t kLocateFailLine = 2136;
constexpr uint32_t kDivisionFailLine = 2152;

// Steps of a move across an edge or corner and the point it lands on.
struct Move {
  bool cross;  // into the neighbouring parcel; else into another sub-parcel of this one
  int32_t dc, dr;
  int32_t x, y;
};

// The move of side code s from (x, y); X and Y are x and y with 4096 taken as 4095.
Move MoveOf(uint32_t s, int32_t x, int32_t y, int32_t X, int32_t Y) {
  switch (s) {
    case 0:
      return y >= 4096 ? Move{true, 0, 1, X & 0xFFF, 0} : Move{false, 0, 1, X, Y + 1};
    case 1:
      if (x < 4096) return y >= 4096 ? Move{true, 0, 1, X + 1, 0} : Move{false, 1, 1, X + 1, Y + 1};
      return y < 4096 ? Move{true, 1, 0, 0, Y + 1} : Move{true, 1, 1, 0, 0};
    case 2:
      return x >= 4096 ? Move{true, 1, 0, 0, Y & 0xFFF} : Move{false, 1, 0, X + 1, Y};
    case 3:
      if (x >= 4096) return y == 0 ? Move{true, 1, -1, 0, 4095} : Move{true, 1, 0, 0, Y - 1};
      return y == 0 ? Move{true, 0, -1, X + 1, 4095} : Move{false, 1, -1, X + 1, Y - 1};
    case 4:
      return y == 0 ? Move{true, 0, -1, X & 0xFFF, 4095} : Move{false, 0, -1, X, Y - 1};
    case 5:
      if (x == 0) return y == 0 ? Move{true, -1, -1, 4095, 4095} : Move{true, -1, 0, 4095, Y - 1};
      return y == 0 ? Move{true, 0, -1, X - 1, 4095} : Move{false, -1, -1, X - 1, Y - 1};
    case 6:
      return x == 0 ? Move{true, -1, 0, 4095, Y & 0xFFF} : Move{false, -1, 0, X - 1, Y};
    default:
      if (x == 0) return y >= 4096 ? Move{true, -1, 1, 4095, 0} : Move{true, -1, 0, 4095, Y + 1};
      return y >= 4096 ? Move{true, 0, 1, X - 1, 0} : Move{false, -1, 1, X - 1, Y + 1};
  }
}

// The parcel offset of a coordinate: a point on the low edge belongs to the parcel it starts, one on
// the high edge to the parcel it ends, as the side code looks at it.
int32_t ParcelOffset(int32_t v, bool lowSide) {
  if (lowSide) return v / 4096;
  return v == 0 ? 0 : (v - 1) / 4096;
}

bool NonZeroMultiple(int32_t v, int32_t of) { return v != 0 && v % of == 0; }
}  // namespace

int rtCrossParcelBoundary(const RT_LinkRef& ref, RT_ConnectTarget* out) {
  uint32_t s = rtRefSide(ref.ref);
  int32_t x = KWI_XOf(ref.target.point), y = KWI_YOf(ref.target.point);
  int32_t X = x == 4096 ? 4095 : x, Y = y == 4096 ? 4095 : y;
  int32_t cx = ParcelOffset(x, s >= 5), cy = ParcelOffset(y, s >= 3 && s <= 5);
  Move m = MoveOf(s, x, y, X, Y);
  RT_ConnectTarget t = ref.target;
  uint32_t point = KWI_PackXY(static_cast<int16_t>(m.x), static_cast<int16_t>(m.y));
  if (!m.cross) {
    int32_t column = 0, row = 0;
    rtGetSubParcelSelector(t.selector, &column, &row);
    column += m.dc;
    row += m.dr;
    // A sub-parcel step out of the parcel's own grid names no sub-parcel; the selector has no
    // field for it.
    if (column < 0 || row < 0 || column > 15 || row > 15) return 0;
    t.selector = static_cast<uint16_t>(0x4000 | (row << 4) | column);
    t.point = point;
    *out = t;
    return 1;
  }
  KWI_ParcelCode next;
  if (!KWI_NeighbourParcel(cy + m.dr, cx + m.dc, 0, t.parcel.latWord, t.parcel.lonWord, &next)) return 0;
  int32_t lon, lat;
  if (!KWI_ParcelToLonLat(next.latWord, next.lonWord, point, 0, &lon, &lat)) return 0;
  uint16_t index = 0;
  int32_t division = rtGetSubParcelIndex(0, next, point, &index);
  if (division == -1) return 0;
  t.parcel = next;
  t.point = point;
  t.selector = division != 0 ? static_cast<uint16_t>(0x4000 | index) : 0;
  *out = t;
  return 1;
}

int32_t rtGetSubParcelIndex(int16_t level, const KWI_ParcelCode& parcel, uint32_t point, uint16_t* index) {
  *index = 0;
  std::unique_ptr<KWI_ParcelLocator> locator(new (std::nothrow) KWI_ParcelLocator());
  if (!locator) return -1;
  if (!locator->Locate(level, parcel.latWord, parcel.lonWord)) {
    LOG_ReportError(kSource, kLocateFailLine, locator->GetStatus(), AL_NO_OPTION);
    return -1;
  }
  int32_t layout[4];
  if (!locator->GetParcelLayout(0, layout)) {
    LOG_ReportError(kSource, kDivisionFailLine, locator->GetStatus(), AL_NO_OPTION);
    return -1;
  }
  if (layout[0] == 0 || layout[0] == 2) return 0;
  if (layout[0] != 1) return -1;
  int32_t columns = layout[2], rows = layout[3];
  if (columns < 1 || rows < 1 || columns > 16 || rows > 16) return -1;
  // The cell of v among n cells of 4096 / n units each; a point beyond the last cell is in the last.
  auto cell = [](int32_t v, int32_t n) {
    int32_t width = 4096 / n;
    for (int32_t i = 1; i <= n; ++i)
      if (v <= width * i - 1) return i - 1;
    return n - 1;
  };
  int32_t column = cell(KWI_XOf(point), columns), row = cell(KWI_YOf(point), rows);
  *index = static_cast<uint16_t>((row << 4) | column);
  return ((rows - 1) << 8) | (columns - 1);
}

int rtMatchesBoundaryPoint(const RT_LinkItemHead& current, uint32_t startPoint, uint32_t endPoint,
                           const RT_LinkItem& next) {
  const RT_PointEntry& entry = current.direction == 1 ? current.start : current.end;
  uint32_t b = current.direction == 1 ? startPoint : endPoint;
  int32_t bx = KWI_XOf(b), by = KWI_YOf(b);
  int32_t px = next.head.direction == 0 ? next.shape[1] : next.shape[10];
  int32_t py = next.head.direction == 0 ? next.shape[2] : next.shape[11];
  switch (rtRefSide(entry.ref)) {
    case 0:
      return px == bx && py == 0;
    case 2:
      return px == 0 && py == by;
    case 4:
      return px == bx && NonZeroMultiple(py, 4096);
    case 6:
      return NonZeroMultiple(px, 4096) && py == by;
    default:
      return 0;
  }
}

int rtRetryCornerPoint(RT_LinkRef* ref) {
  int32_t x = KWI_XOf(ref->target.point), y = KWI_YOf(ref->target.point);
  bool moved = true;
  switch (rtRefSide(ref->ref)) {
    case 0:
      if (NonZeroMultiple(y, 4096) && NonZeroMultiple(x, 2048))
        --x;
      else
        moved = false;
      break;
    case 2:
      if (NonZeroMultiple(y, 2048) && NonZeroMultiple(x, 4096))
        --y;
      else
        moved = false;
      break;
    case 4:
      if (y == 0 && NonZeroMultiple(x, 2048))
        --x;
      else
        moved = false;
      break;
    case 6:
      if (x == 0 && NonZeroMultiple(y, 2048))
        --y;
      else
        moved = false;
      break;
    default:
      moved = false;
  }
  if (!moved) return 0;
  ref->target.point = KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y));
  return 1;
}
