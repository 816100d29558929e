/*
 * Turns a position into a prefecture name and an area name by finding the first stored polygon
 * that holds it. SCH_GetAddressOfPoint finds the second-level square, scales the position to the
 * square's local coordinates, loads the square's data and walks its items. ReadGroup decodes an
 * item group by group through a Cursor and tests each polygon as soon as its outline is joined
 * from the group's arcs. Group data has no index, so it has to be read strictly in order, and
 * damage met on the way ends the search with SCH_FAIL.
 */
#include "searchdb/sch_landname.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "gridsquare/tile_item.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

// In order of prefecture code, one slot lower: code 13 reads slot 12, 東京都.
const char16_t* const kPrefectures[47] = {
    u"北海道", u"青森県", u"岩手県", u"宮城県", u"秋田県", u"山形県", u"福島県", u"茨城県", u"栃木県", u"群馬県",
    u"埼玉県", u"千葉県", u"東京都", u"神奈川県", u"新潟県", u"富山県", u"石川県", u"福井県", u"山梨県", u"長野県",
    u"岐阜県", u"静岡県", u"愛知県", u"三重県", u"滋賀県", u"京都府", u"大阪府", u"兵庫県", u"奈良県", u"和歌山県",
    u"鳥取県", u"島根県", u"岡山県", u"広島県", u"山口県", u"徳島県", u"香川県", u"愛媛県", u"高知県", u"福岡県",
    u"佐賀県", u"長崎県", u"熊本県", u"大分県", u"宮崎県", u"鹿児島県", u"沖縄県",
};

constexpr uint32_t kIndexEntryBytes = 6;
constexpr uint32_t kMaxNameBytes = 128;

// A cursor over one item's bytes; every take fails rather than leave the item.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  bool Take(size_t n, const uint8_t** out) {
    // Compares with the bytes left rather than forming p + n, which could already point outside
    // the buffer.
    if (size_t(end - p) < n) return false;
    *out = p;
    p += n;
    return true;
  }
  bool Byte(uint8_t* b) {
    const uint8_t* q;
    if (!Take(1, &q)) return false;
    *b = *q;
    return true;
  }
};

struct Polygon {
  int prefecture = -1;
  std::u16string name;
  std::vector<SCH_AreaPoint> outline;
};

// The mode sets how tightly a point is packed. In mode 1 the bytes 0x12 0x34 0x56 give x = 0x123 =
// 291 and y = 0x456 = 1110. A mode outside 0-2 takes no bytes and yields (0, 0).
bool ReadPoint(Cursor& c, int mode, SCH_AreaPoint* pt) {
  const uint8_t* b;
  switch (mode) {
    case 0:
      if (!c.Take(2, &b)) return false;
      *pt = {b[0] * 16, b[1] * 16};
      return true;
    case 1:
      if (!c.Take(3, &b)) return false;
      *pt = {(b[0] << 4) | (b[1] >> 4), ((b[1] & 15) << 8) | b[2]};
      return true;
    case 2:
      if (!c.Take(4, &b)) return false;
      *pt = {SCH_Be16(b), SCH_Be16(b + 2)};
      return true;
    default:
      *pt = {};
      return true;
  }
}

// One group: its arcs, numbered from 0 within the group, then its polygons, each tested at once.
// Returns -1 on damage, 1 when a polygon holds the point (in *found), 0 otherwise; *last tells
// whether the group was the item's last.
int ReadGroup(Cursor& c, int mode, LONG x, LONG y, Polygon* found, bool* last) {
  uint8_t groupByte;
  if (!c.Byte(&groupByte)) return -1;
  *last = groupByte & 0x80;
  std::vector<std::vector<SCH_AreaPoint>> arcs;
  for (bool more = true; more;) {
    uint8_t h;
    if (!c.Byte(&h)) return -1;
    // A header of 255 is not an arc: it and the two bytes after it are passed over, and the next
    // byte is tried as the header.
    while (h == 255) {
      const uint8_t* skip;
      if (!c.Take(2, &skip) || !c.Byte(&h)) return -1;
    }
    more = !(h & 0x80);
    // Stored counts are two short, so an arc has at least two points. Header 0x03 means 5 points;
    // the long form 0x41 0x10 means 256 + 16 + 2 = 274.
    uint32_t count = (h & 15) + 2;
    if (h & 0x40) {
      uint8_t low;
      if (!c.Byte(&low)) return -1;
      count = ((h & 15u) << 8) + low + 2;
    }
    std::vector<SCH_AreaPoint> arc(count);
    for (SCH_AreaPoint& pt : arc)
      if (!ReadPoint(c, mode, &pt)) return -1;
    arcs.push_back(std::move(arc));
  }
  for (bool more = true; more;) {
    uint8_t h;
    if (!c.Byte(&h)) return -1;
    more = !(h & 0x80);
    uint32_t m = h & 31;
    if (((h >> 5) & 3) == 1) {
      uint8_t extra;
      if (!c.Byte(&extra)) return -1;
      m += extra;
    }
    Polygon poly;
    uint32_t refs = m + 1;
    // References come in pairs of three bytes, and there are m + 1 of them. With m = 2 two triples
    // are read, and the unused second half of the last one is dropped by the test against refs.
    for (uint32_t k = 0; k < (m + 2) / 2; ++k) {
      const uint8_t* r;
      if (!c.Take(3, &r)) return -1;
      // Each half of a triple is a direction bit and an 11-bit arc number. The bytes 0x80 0x25
      // 0x01 give arc 2 backwards, then arc 0x501 = 1281 forwards.
      struct Ref {
        uint32_t arc;
        bool backwards;
      } two[2] = {{((r[0] & 127u) << 4) | (r[1] >> 4), (r[0] & 0x80) != 0},
                  {((r[1] & 7u) << 8) | r[2], (r[1] & 0x08) != 0}};
      for (int s = 0; s < 2 && 2 * k + s < refs; ++s) {
        if (two[s].arc >= arcs.size()) continue;  // no such arc: it adds nothing
        const std::vector<SCH_AreaPoint>& arc = arcs[two[s].arc];
        // Reversing lets one stored arc serve outlines that run along it in opposite directions.
        // If joined arcs repeat an end point, the zero-length edge adds no crossing.
        if (two[s].backwards) poly.outline.insert(poly.outline.end(), arc.rbegin(), arc.rend());
        else poly.outline.insert(poly.outline.end(), arc.begin(), arc.end());
      }
    }
    uint8_t pref, nameLength;
    const uint8_t* name;
    if (!c.Byte(&pref) || !c.Byte(&nameLength) || !c.Take((nameLength & 127u) + 1, &name)) return -1;
    poly.prefecture = pref & 63;
    // The seven length bits plus one give 1 to 128 bytes, which is what the wide buffer is sized
    // for.
    uint32_t n = std::min<uint32_t>((nameLength & 127u) + 1, kMaxNameBytes);
    WCHAR wide[kMaxNameBytes + 1];
    int w = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(name), static_cast<int>(n), wide,
                                static_cast<int>(kMaxNameBytes));
    poly.name.assign(wide, static_cast<size_t>(w > 0 ? w : 0));
    // The count is passed as a WORD, so a longer outline goes untested; the cast would cut its
    // length.
    if (poly.outline.size() <= 0xFFFF &&
        SCH_PointInPolygon(poly.outline.data(), static_cast<WORD>(poly.outline.size()), x, y)) {
      *found = std::move(poly);
      return 1;
    }
  }
  return 0;
}

}  // namespace

const WCHAR* SCH_PrefectureName(int code) { return code >= 1 && code <= 47 ? kPrefectures[code - 1] : u""; }

// Counts the edges met on the way from the point towards larger x; an odd number means inside. For
// the outline (10,10) (20,10) (20,20) (10,20) and the point (15,15), only the edge at x = 20
// counts, so the result is 1.
int SCH_PointInPolygon(const SCH_AreaPoint* p, WORD n, LONG x, LONG y) {
  if (n == 0) return 0;
  int crossings = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    const SCH_AreaPoint& a = p[i - 1];
    // The remainder makes the last edge run back to point 0, so outlines need not repeat their
    // first point.
    const SCH_AreaPoint& b = p[i % n];
    int32_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
    int32_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
    // The square's borders: an outline edge along them holds the points on it.
    if (a.x == b.x && a.x == x && minY <= y && y <= maxY && (x == 0 || x == SCH_AREA_SPAN)) return 1;
    if (a.y == b.y && a.y == y && minX <= x && x <= maxX && (y == 0 || y == SCH_AREA_SPAN)) return 1;
    if (a.y == b.y) continue;
    // The lower end is excluded and the upper one included, so a corner between an edge from y 10
    // to 15 and one from 15 to 20 counts once for y = 15.
    if (minY < y && y <= maxY && x <= maxX) {
      if (a.x == b.x) {
        ++crossings;
      } else {
        // Level edges were skipped above, so the divisor is never zero.
        double at = double(y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
        if (x <= at) ++crossings;
      }
    }
  }
  return crossings & 1;
}

LONG SCH_GetAddressOfPoint(const WCHAR* folder, LONG lon, LONG lat, WCHAR* prefecture, WCHAR* area) {
  SCH_QueryLock lock;
  prefecture[0] = 0;
  area[0] = 0;
  int32_t mesh = 0, gx = 0, gy = 0;
  // Negative values are refused before dividing, because -1 / 900 rounds to 0 and would pass as
  // the first cell.
  if (lon < 0 || lat < 0 || !GridToMesh(lon / 900, lat / 600, 7, &mesh, nullptr, nullptr) ||
      !MeshToGrid(mesh, 7, 0, 0, &gx, &gy)) {
    return SCH_FAIL;
  }
  int64_t west = int64_t(gx) * 900, south = int64_t(gy) * 600;
  // A square is 115200 units wide and 76800 high. A point 57600 units east of its west edge gets x
  // = 57600 * 4079 / 115200 = 2039, rounded down.
  LONG x = static_cast<LONG>((lon - west) * SCH_AREA_SPAN / 115200);
  LONG y = static_cast<LONG>((lat - south) * SCH_AREA_SPAN / 76800);
  WCHAR path[MAX_PATH];
  SCH_File f;
  if (swprintf(path, MAX_PATH, u"%s\\%04ld.pvp.mdf", folder, LONG(mesh / 100)) < 0 || !f.Open(path)) return SCH_FAIL;
  // The last two digits pick the index entry. Mesh 533945 opens 5339.pvp.mdf and reads entry 5 + 4
  // * 8 = 37, at byte 222.
  int lat2 = (mesh / 10) % 10, lon2 = mesh % 10;
  uint8_t entry[kIndexEntryBytes];
  if (!f.Read(kIndexEntryBytes * uint64_t(lon2 + lat2 * 8), entry, kIndexEntryBytes)) return SCH_FAIL;
  uint32_t offset = SCH_Le32(entry);
  uint32_t size = SCH_Le16(entry + 4);
  if (offset == SCH_ABSENT || size == 0xFFFF) return SCH_FAIL;
  std::vector<uint8_t> data(size);
  if (!f.Read(offset, data.data(), size)) return SCH_FAIL;
  f.Close();
  const uint8_t* cur = data.data();
  int32_t remaining = static_cast<int32_t>(size);
  while (remaining > 0) {
    const uint8_t* head = cur;
    int kind = ReadBlockHead(&cur, &remaining, kZeroTagEnds);
    if (kind == 0) break;
    if (kind < 1 || kind > 254) return SCH_FAIL;
    // The length counts the whole item from its kind byte.
    uint32_t further = head[1] >> 6;
    uint64_t length = head[1] & 63u;
    // The second head byte holds the top six bits of the length and, in its upper two bits, the
    // number of bytes that follow. 0x41 0x20 gives one further byte and a length of 0x120 = 288.
    for (uint32_t k = 0; k < further; ++k) length = (length << 8) | head[2 + k];
    uint64_t headBytes = uint64_t(cur - head);
    // A length below the head's own size would wrap in the subtraction, and one beyond the
    // remaining bytes would carry the cursor out of the data.
    if (length < headBytes || length - headBytes > uint64_t(remaining)) return SCH_FAIL;
    Cursor c{cur, cur + (length - headBytes)};
    // Moved to the item's end before decoding, so the next item starts in the right place however
    // many bytes the groups use.
    cur = c.end;
    remaining -= static_cast<int32_t>(length - headBytes);
    const uint8_t* fixed;
    uint8_t modeByte;
    // The twelve bytes are only stepped over; the mode from the byte behind them applies to every
    // group of the item.
    if (!c.Take(12, &fixed) || !c.Byte(&modeByte)) return SCH_FAIL;
    int mode = (modeByte >> 4) & 3;
    for (bool last = false; !last;) {
      Polygon found;
      int r = ReadGroup(c, mode, x, y, &found, &last);
      if (r < 0) return SCH_FAIL;
      if (r > 0) {
        wcsncpy(prefecture, SCH_PrefectureName(found.prefecture), 9);
        prefecture[9] = 0;
        size_t n = std::min<size_t>(found.name.size(), kMaxNameBytes);
        std::memcpy(area, found.name.data(), n * sizeof(WCHAR));
        area[n] = 0;
        return SCH_OK;
      }
    }
  }
  return SCH_FAIL;
}
