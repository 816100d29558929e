#include "tilewriter/pmm_writer.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "maptext/shape_geometry.h"
#include "cp932text/cp932_text.h"
#include "tilewriter/byte_out.h"
#include "wincompat/winnls.h"

namespace {

constexpr int kCellCount = 5467;
constexpr int kCellStride[14] = {0, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0};
constexpr int kCellFirst[14] = {0, 0, 4096, 5120, 5376, 5440, 5456, 5460, 5461, 5462, 5463, 5464, 5465, 5466};
// What the reader's scratch areas hold.
constexpr size_t kRecordBudget = 5120 - 28;
constexpr size_t kShapeBudget = 102400;

bool IsByte(int v) { return v >= 0 && v <= 255; }
bool FitsNibble(int v) { return v >= -8 && v <= 7; }
uint8_t Nib(int hi, int lo) { return static_cast<uint8_t>(((hi & 15) << 4) | (lo & 15)); }

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool EncodingHolds(int enc, const std::vector<PmmSourcePoint>& pts) {
  const size_t more = pts.size() - 1;
  const size_t n = more - 1;
  if ((enc < 4 && n > 15) || n > 4095) return false;
  switch (enc & 3) {
    case 1:
      for (size_t i = 1; i < pts.size(); ++i)
        if (!FitsNibble(pts[i].x - pts[i - 1].x) || !FitsNibble(pts[i].y - pts[i - 1].y)) return false;
      return true;
    case 2:
      for (size_t i = 1; i < pts.size(); ++i)
        if (!FitsNibble(pts[i].y - pts[i - 1].y)) return false;
      return true;
    case 3:
      for (size_t i = 1; i < pts.size(); ++i)
        if (!FitsNibble(pts[i].x - pts[i - 1].x)) return false;
      return true;
    default:
      return true;
  }
}

size_t EncodedBytes(int enc, size_t points) {
  const size_t more = points - 1, n = more - 1;
  size_t b = 1 + (enc >= 4 ? 1 : 0) + 2;
  switch (enc & 3) {
    case 0: return b + 2 * more;
    case 1: return b + more;
    default: return b + more + (n + 2) / 2;
  }
}

bool WriteLabel(const PmmSourceLabel& l, int sk, bool last, std::vector<uint8_t>* o, std::string* error) {
  const uint8_t lastBit = last ? 0x80 : 0;
  if (sk == 7) {
    if (l.sort == PmmSourceLabel::kText) return Fail(error, "a text in a mark or plate run");
    if (!IsByte(l.x) || !IsByte(l.y) || (l.x & 1) || (l.y & 1))
      return Fail(error, "mark and plate positions are even bytes");
    o->push_back(static_cast<uint8_t>(lastBit | (l.x / 2)));
    if (l.sort == PmmSourceLabel::kPlate) {
      if (l.roadNumber > 0x3FFF || l.plateVariant > 3) return Fail(error, "a plate number above 14 bits");
      o->push_back(static_cast<uint8_t>(0x80 | (l.y / 2)));
      o->push_back(static_cast<uint8_t>((l.plateVariant << 6) | (l.roadNumber >> 8)));
      o->push_back(static_cast<uint8_t>(l.roadNumber));
    } else {
      o->push_back(static_cast<uint8_t>(l.y / 2));
      o->push_back(l.markIndex);
    }
    return true;
  }
  if (l.sort != PmmSourceLabel::kText) return Fail(error, "a mark or plate in a text run");
  const size_t len = l.sjis.size();
  if (len < 1 || len > 256) return Fail(error, "a text of 1 to 256 bytes");
  const int v = l.variant ? 1 : 0;
  if (len <= 16 && !l.longHead) {
    o->push_back(static_cast<uint8_t>(lastBit | 0x20 | (v << 4) | (len - 1)));
  } else {
    o->push_back(static_cast<uint8_t>(lastBit | ((len - 1) >> 4)));
    o->push_back(static_cast<uint8_t>((v << 4) | ((len - 1) & 15)));
  }
  auto text = [&] { o->insert(o->end(), l.sjis.begin(), l.sjis.end()); };
  auto bytes = [&](std::initializer_list<int> bs) {
    for (int b : bs) {
      if (!IsByte(b)) return false;
      o->push_back(static_cast<uint8_t>(b));
    }
    return true;
  };
  auto point12 = [&](const PmmSourcePoint& p) {
    if (p.x < 0 || p.x > 4095 || p.y < 0 || p.y > 4095) return false;
    o->push_back(static_cast<uint8_t>(p.x >> 4));
    o->push_back(static_cast<uint8_t>(((p.x & 15) << 4) | (p.y >> 8)));
    o->push_back(static_cast<uint8_t>(p.y));
    return true;
  };
  switch (sk) {
    case 0:
    case 1:
      if (!bytes({l.x, l.y})) return Fail(error, "a text anchor outside the tile");
      text();
      return true;
    case 2:
    case 3:
      if (!IsByte(l.x) || !IsByte(l.y) || (l.y & 1)) return Fail(error, "an offset text's y is an even byte");
      o->push_back(static_cast<uint8_t>((l.flagged ? 0x80 : 0) | (l.y / 2)));
      o->push_back(static_cast<uint8_t>(l.x));
      if (!l.variant) {
        if (!FitsNibble(l.step1) || !FitsNibble(l.step2)) return Fail(error, "an offset above 4 bits");
        o->push_back(Nib(l.step1, l.step2));
      } else {
        if (l.step1 < -128 || l.step1 > 127 || l.step2 < -128 || l.step2 > 127)
          return Fail(error, "an offset above a signed byte");
        o->push_back(static_cast<uint8_t>(l.step1));
        o->push_back(static_cast<uint8_t>(l.step2));
      }
      o->push_back(l.extra);
      text();
      return true;
    case 4:
      if (!l.variant) {
        if (!bytes({l.x, l.y})) return Fail(error, "a text anchor outside the tile");
        o->push_back(l.angle);
      } else {
        o->insert(o->end(), l.raw, l.raw + 4);
      }
      text();
      return true;
    case 5: {
      if (l.path.size() != len / 2 || l.path.empty())
        return Fail(error, "a path text has one point per two text bytes");
      text();
      if (!bytes({l.path[0].x, l.path[0].y})) return Fail(error, "a path point outside a byte");
      for (size_t i = 1; i < l.path.size(); ++i) {
        if (!l.variant) {
          const int dx = l.path[i].x - l.path[i - 1].x, dy = l.path[i].y - l.path[i - 1].y;
          if (!FitsNibble(dx) || !FitsNibble(dy)) return Fail(error, "a path step above 4 bits");
          o->push_back(Nib(dx, dy));
        } else if (!bytes({l.path[i].x, l.path[i].y})) {
          return Fail(error, "a path point outside a byte");
        }
      }
      return true;
    }
    case 6:
      if (!l.variant) {
        if (l.path.size() != 2 || !point12(l.path[0]) || !point12(l.path[1]))
          return Fail(error, "a rotated 12-bit text has two points of 0..4095");
        text();
      } else {
        if (l.path.size() != len / 2 || l.path.empty()) return Fail(error, "a path text has one point per two text bytes");
        text();
        for (const auto& p : l.path)
          if (!point12(p)) return Fail(error, "a 12-bit point outside 0..4095");
      }
      return true;
  }
  return Fail(error, "an unknown text sort");
}

bool WriteTable(const PmmSourceTable& t, std::vector<uint8_t>* o, std::string* error) {
  if (t.classes.size() > 24) return Fail(error, "more than 24 classes");
  o->push_back(static_cast<uint8_t>(t.classes.size()));
  for (const auto& c : t.classes) {
    if (c.size() > 255) return Fail(error, "more than 255 runs in a class");
    o->push_back(static_cast<uint8_t>(c.size()));
  }
  for (const auto& c : t.classes)
    for (const auto& r : c) o->push_back(r.type);
  for (const auto& c : t.classes) {
    for (const auto& r : c) {
      if (r.type & 0x80) {
        if (r.labels.empty() || !r.shapes.empty()) return Fail(error, "a label run needs labels only");
        const int sk = (r.type >> 4) & 7;
        for (size_t i = 0; i < r.labels.size(); ++i)
          if (!WriteLabel(r.labels[i], sk, i + 1 == r.labels.size(), o, error)) return false;
      } else {
        if (r.shapes.empty() || !r.labels.empty()) return Fail(error, "a shape run needs shapes only");
        for (size_t i = 0; i < r.shapes.size(); ++i)
          if (!WritePmmShape(r.shapes[i], i + 1 == r.shapes.size(), o, error)) return false;
      }
    }
  }
  return true;
}

void MarkItems(const std::vector<PmmSourceMarkItem>& items, std::vector<uint8_t>* o, bool* ok) {
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    if (!IsByte(it.x) || !IsByte(it.y) || (it.y & 1)) *ok = false;
    o->push_back(static_cast<uint8_t>((i + 1 == items.size() ? 0x80 : 0) | ((it.y / 2) & 0x7F)));
    o->push_back(static_cast<uint8_t>(it.x));
  }
}

bool WriteSection(const PmmSourceSection& s, std::vector<uint8_t>* o, std::string* error) {
  if (s.kind <= 0 || s.kind > 127) return Fail(error, "a section kind of 1..127");
  std::vector<uint8_t> p;
  bool ok = true;
  switch (s.kind) {
    case 1:
      if (s.roadClass < 0 || s.roadClass > 127) return Fail(error, "a road class of 0..127");
      p.push_back(static_cast<uint8_t>((s.value2 ? 0x80 : 0) | s.roadClass));
      p.insert(p.end(), s.flags.begin(), s.flags.end());
      break;
    case 2:
      if (s.groups.empty()) return Fail(error, "a mark section needs a group");
      for (size_t g = 0; g < s.groups.size(); ++g) {
        const auto& gr = s.groups[g];
        if (gr.markType < 0 || gr.markType > 3 || gr.direction < 0 || gr.direction > 31 || gr.items.empty())
          return Fail(error, "a mark group of type 0..3, direction 0..31 and items");
        p.push_back(static_cast<uint8_t>((g + 1 == s.groups.size() ? 0x80 : 0) | (gr.markType << 5) |
                                         ((8 - gr.direction) & 31)));
      }
      for (const auto& gr : s.groups) MarkItems(gr.items, &p, &ok);
      break;
    case 3:
      if (s.runs.empty()) return Fail(error, "a mark run section needs a run");
      for (size_t r = 0; r < s.runs.size(); ++r) {
        if (s.runs[r].empty()) return Fail(error, "a mark run needs items");
        p.push_back(r + 1 == s.runs.size() ? 0x80 : 0);
        MarkItems(s.runs[r], &p, &ok);
      }
      break;
    case 99:
      p.push_back(0);
      if (!WriteTable(s.table, &p, error)) return false;
      break;
    default:
      p = s.payload;
  }
  if (!ok) return Fail(error, "mark positions are bytes with an even y");
  if (!s.longLength && p.size() + 2 <= 255) {
    o->push_back(static_cast<uint8_t>(s.kind));
    o->push_back(static_cast<uint8_t>(p.size() + 2));
  } else {
    if (p.size() + 3 > 0xFFFF) return Fail(error, "a section above 65,535 bytes");
    o->push_back(static_cast<uint8_t>(0x80 | s.kind));
    o->push_back(static_cast<uint8_t>((p.size() + 3) >> 8));
    o->push_back(static_cast<uint8_t>(p.size() + 3));
  }
  o->insert(o->end(), p.begin(), p.end());
  return true;
}

}  // namespace

int PmmBestEncoding(const std::vector<PmmSourcePoint>& points) {
  if (points.size() < 2) return 0;
  int best = -1;
  size_t bestBytes = 0;
  for (int enc : {1, 2, 3, 0, 5, 6, 7, 4}) {
    if (!EncodingHolds(enc, points)) continue;
    const size_t b = EncodedBytes(enc, points.size());
    if (best < 0 || b < bestBytes) {
      best = enc;
      bestBytes = b;
    }
  }
  return best;
}

bool WritePmmShape(const PmmSourceShape& shape, bool last, std::vector<uint8_t>* o, std::string* error) {
  const auto& pts = shape.points;
  if (pts.size() < 2) return Fail(error, "a shape of fewer than two points");
  for (const auto& p : pts)
    if (!IsByte(p.x) || !IsByte(p.y)) return Fail(error, "a shape point outside the tile's bytes");
  const int enc = shape.enc == kPmmEncAuto ? PmmBestEncoding(pts) : shape.enc;
  if (enc < 0 || enc > 7 || !EncodingHolds(enc, pts)) return Fail(error, "the shape does not fit its encoding");
  const size_t more = pts.size() - 1, n = more - 1;
  const uint8_t lastBit = last ? 0x80 : 0;
  if (enc < 4) {
    o->push_back(static_cast<uint8_t>(lastBit | (enc << 4) | n));
  } else {
    o->push_back(static_cast<uint8_t>(lastBit | (enc << 4) | (n >> 8)));
    o->push_back(static_cast<uint8_t>(n));
  }
  o->push_back(static_cast<uint8_t>(pts[0].x));
  o->push_back(static_cast<uint8_t>(pts[0].y));
  switch (enc & 3) {
    case 0:
      for (size_t i = 1; i < pts.size(); ++i) {
        o->push_back(static_cast<uint8_t>(pts[i].x));
        o->push_back(static_cast<uint8_t>(pts[i].y));
      }
      break;
    case 1:
      for (size_t i = 1; i < pts.size(); ++i) o->push_back(Nib(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
      break;
    case 2:
    case 3: {
      const bool ySteps = (enc & 3) == 2;
      for (size_t i = 1; i < pts.size(); ++i) o->push_back(static_cast<uint8_t>(ySteps ? pts[i].x : pts[i].y));
      std::vector<int> steps;
      for (size_t i = 1; i < pts.size(); ++i)
        steps.push_back(ySteps ? pts[i].y - pts[i - 1].y : pts[i].x - pts[i - 1].x);
      for (size_t i = 0; i < (n + 2) / 2; ++i) {
        const int hi = steps[2 * i], lo = 2 * i + 1 < steps.size() ? steps[2 * i + 1] : 0;
        o->push_back(Nib(hi, lo));
      }
      break;
    }
  }
  return true;
}

bool WritePmmBlock(const PmmSourceTile& t, std::vector<uint8_t>* out, std::string* error) {
  if (t.level < 1 || t.level > 13) return Fail(error, "a tile level of 1..13");
  std::vector<uint8_t> rest;
  const uint32_t w1 = (static_cast<uint32_t>(t.level) << 28) |
                      static_cast<uint32_t>(int64_t{t.y} * kGridUnitY + kTilePositionLatBias);
  const uint32_t w2 = static_cast<uint32_t>(int64_t{t.x} * kGridUnitX + kTilePositionLonBias);
  Put32Be(&rest, w1);
  Put32Be(&rest, w2);
  if (t.year < 2000 || t.year > 2127 || t.month < 0 || t.month > 15 || t.day < 0 || t.day > 31)
    return Fail(error, "a date the header cannot hold");
  const uint8_t d0 = static_cast<uint8_t>(((t.year - 2000) << 1) | (t.month >> 3));
  const uint8_t d1 = static_cast<uint8_t>(((t.month & 7) << 5) | t.day);
  rest.push_back(d0);
  rest.push_back(d1);
  const bool tagD = t.tag == 'D';
  if (tagD) {
    if (!t.sections.empty()) return Fail(error, "'D' blocks carry no sections");
    rest.insert(rest.end(), t.dBytes, t.dBytes + 4);
  } else {
    rest.push_back(t.sections.empty() ? 0 : 0x80);
    rest.push_back(0);
  }
  if (!WriteTable(t.table, &rest, error)) return false;
  for (const auto& s : t.sections)
    if (!WriteSection(s, &rest, error)) return false;
  if (!t.sections.empty() && t.endSections) rest.push_back(0);
  std::vector<uint8_t> block;
  if (!WriteBlockHead(t.head, t.tag, rest.size(), &block, error)) return false;
  block.insert(block.end(), rest.begin(), rest.end());
  if (block.size() >= 0xFFFF) return Fail(error, "a block above 65,534 bytes");
  *out = std::move(block);
  return true;
}

int32_t PmmFirstLevelCodeOf(const PmmSourceTile& t) {
  int32_t mesh = 0;
  if (!GridToMesh(t.x, t.y, t.level, &mesh, nullptr, nullptr)) return 0;
  return mesh / 100;
}

bool WritePmmFile(int32_t firstLevelCode, const std::vector<PmmSourceTile>& tiles,
                  std::vector<uint8_t>* out, std::string* error) {
  // (section, cell) -> block
  std::map<int, std::map<int, std::vector<uint8_t>>> sections;
  for (const auto& t : tiles) {
    int32_t mesh = 0, subX = 0, subY = 0;
    if (!GridToMesh(t.x, t.y, t.level, &mesh, &subX, &subY) || mesh / 100 != firstLevelCode)
      return Fail(error, "a tile outside the file's square");
    if (t.level < 1 || t.level > 13) return Fail(error, "a tile level of 1..13");
    const int cell = kCellFirst[t.level] + kCellStride[t.level] * subY + subX;
    const int section = ((mesh % 100) / 10) * 8 + mesh % 10;
    std::vector<uint8_t> block;
    if (!WritePmmBlock(t, &block, error)) return false;
    if (!sections[section].emplace(cell, std::move(block)).second) return Fail(error, "two tiles of one cell");
  }
  std::vector<uint8_t> f;
  for (int i = 0; i < 64; ++i) Put32Le(&f, 0xFFFFFFFFu);
  for (auto& [section, cells] : sections) {
    const uint32_t base = static_cast<uint32_t>(f.size());
    for (int k = 0; k < 4; ++k) f[4 * section + k] = static_cast<uint8_t>(base >> (8 * k));
    const size_t index = f.size();
    f.resize(f.size() + 6 * kCellCount, 0xFF);
    for (auto& [cell, block] : cells) {
      const uint32_t rel = static_cast<uint32_t>(f.size() - base);
      std::vector<uint8_t> e;
      Put32Le(&e, rel);
      Put16Le(&e, static_cast<uint32_t>(block.size()));
      std::copy(e.begin(), e.end(), f.begin() + static_cast<long>(index + 6 * cell));
      f.insert(f.end(), block.begin(), block.end());
    }
  }
  *out = std::move(f);
  return true;
}

std::string PmmFileName(int32_t firstLevelCode) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04d.pmm", static_cast<int>(firstLevelCode));
  return buf;
}

bool PmmToShiftJis(const std::string& utf8, std::string* sjis) {
  sjis->clear();
  if (utf8.empty()) return true;
  std::u16string wide(utf8.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  // The code page has no accented Latin letters: a name is labelled "Avenue President Kennedy"
  // rather than not at all.
  return Cp932_FromUtf16(Cp932_FoldLatin(wide), sjis);
}

// ---- The map front end ----

const int kPmmSampleLevels[9] = {1, 2, 4, 6, 8, 10, 11, 12, 13};
// Road styles: colour 8 + i % 8, width 1 + i / 16, dashed for 8..15.
const uint8_t kPmmRoadStyles[8] = {16, 17, 18, 19, 20, 5, 6, 15};

namespace {

constexpr uint8_t kTextStyle = 0;
constexpr uint8_t kSignalMark = 147;  // the mark the extra-marks switch shows and hides

// Classes in drawing order: what covers the ground, then buildings, lines, the roads, the labels.
constexpr int kGroundClass = 0;
constexpr int kBuildingClass = 1;
constexpr int kLineClass = 2;
constexpr int kFirstRoadClass = 3;
constexpr int kLabelClass = kFirstRoadClass + 8;

// How an area or line kind is drawn: the levels it is shown at and its style index in the normal
// and in the detailed tables (levels 0..2). The colours are the default palette's: the sea and
// water blue, parks and woods green, sand tan, buildings grey; land is the map's own background,
// drawn over the sea where an island lies.
struct DrawnStyle {
  int maxLevel;
  uint8_t normal, detailed;
};
constexpr DrawnStyle kAreaStyles[kMapAreaKindCount] = {
    {13, 8, 6},   // sea
    {13, 0, 40},  // land
    {8, 25, 1},   // water
    {8, 25, 18},  // river
    {6, 12, 2},   // park
    {8, 10, 7},   // forest
    {4, 17, 16},  // grass
    {4, 14, 17},  // sports
    {4, 22, 11},  // cemetery
    {6, 20, 4},   // beach
    {2, 23, 19},  // building
};
// The ground's kinds in drawing order: water over the green, islands over the sea.
constexpr MapAreaKind kGroundOrder[] = {
    MapAreaKind::Sea,    MapAreaKind::Land,     MapAreaKind::Forest, MapAreaKind::Grass,
    MapAreaKind::Park,   MapAreaKind::Cemetery, MapAreaKind::Sports, MapAreaKind::Beach,
    MapAreaKind::Water,  MapAreaKind::River,
};
// Plain lines: rivers blue (2 pixels, streams 1), railways dashed dark of a fixed width.
constexpr DrawnStyle kLineStyles[kMapLineKindCount] = {
    {8, 21, 22},  // river
    {4, 5, 6},    // stream
    {8, 24, 24},  // railway
    {4, 9, 9},    // tram
};
constexpr uint8_t kAreaType = 0x40;
constexpr uint8_t kPlainLineType = 0x20;
// An area of more points is not drawn by the engine; the closing point is added by the reader.
constexpr size_t kAreaPointLimit = 2999;

struct Frame {
  int64_t lon0, lat0;  // map units of the tile's south-west corner
  double w, h;         // map units per tile side
  double FX(int32_t lon) const { return (lon - lon0) * 255.0 / w; }
  double FY(int32_t lat) const { return (lat - lat0) * 255.0 / h; }
};

// Liang-Barsky clip of a segment to the tile's byte box.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0, 255 - x0, y0, 255 - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      const double r = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
  }
  if (t0 > t1) return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  x0 = ax, y0 = ay, x1 = bx, y1 = by;
  return true;
}

int Byte(double v) { return std::clamp(static_cast<int>(lround(v)), 0, 255); }

// The map-unit box of a road's shape. A road whose box lies off a tile has no piece in it (the byte
// conversions only grow with the position), so the clipping is not run for it: on the sample's
// smallest tiles almost every road is such a road.
struct RoadBox {
  int32_t minLon = INT32_MAX, maxLon = INT32_MIN, minLat = INT32_MAX, maxLat = INT32_MIN;
  explicit RoadBox(const MapRoad& road) {
    for (const MapShapePoint& p : road.shape) {
      minLon = std::min(minLon, p.pos.lon);
      maxLon = std::max(maxLon, p.pos.lon);
      minLat = std::min(minLat, p.pos.lat);
      maxLat = std::max(maxLat, p.pos.lat);
    }
  }
  bool Meets(const Frame& f) const {
    return !(f.FX(maxLon) < 0 || f.FX(minLon) > 255 || f.FY(maxLat) < 0 || f.FY(minLat) > 255);
  }
};

// The pieces of a line (count points, the i-th at at(i)) inside the tile, in bytes, without repeated
// points.
template <class PointAt>
std::vector<std::vector<PmmSourcePoint>> LinePieces(size_t count, PointAt at, const Frame& f) {
  std::vector<std::vector<PmmSourcePoint>> out;
  std::vector<PmmSourcePoint> cur;
  auto flush = [&] {
    if (cur.size() >= 2) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 1; i < count; ++i) {
    const MapPoint p0 = at(i - 1), p1 = at(i);
    double x0 = f.FX(p0.lon), y0 = f.FY(p0.lat);
    double x1 = f.FX(p1.lon), y1 = f.FY(p1.lat);
    const bool startInside = x0 >= 0 && x0 <= 255 && y0 >= 0 && y0 <= 255;
    if (!ClipSegment(x0, y0, x1, y1)) {
      flush();
      continue;
    }
    if (!startInside) flush();
    const PmmSourcePoint a{Byte(x0), Byte(y0)}, b{Byte(x1), Byte(y1)};
    if (cur.empty() || cur.back().x != a.x || cur.back().y != a.y) {
      if (!cur.empty()) flush();
      cur.push_back(a);
    }
    if (cur.back().x != b.x || cur.back().y != b.y) cur.push_back(b);
    if (cur.size() >= 4000) {
      const PmmSourcePoint last = cur.back();
      flush();
      cur.push_back(last);
    }
  }
  flush();
  return out;
}

std::vector<std::vector<PmmSourcePoint>> Pieces(const MapRoad& road, const Frame& f) {
  return LinePieces(road.shape.size(), [&](size_t i) { return road.shape[i].pos; }, f);
}

// The box of a point list, as RoadBox for roads.
struct PointsBox {
  int32_t minLon = INT32_MAX, maxLon = INT32_MIN, minLat = INT32_MAX, maxLat = INT32_MIN;
  explicit PointsBox(const std::vector<MapPoint>& pts) {
    for (const MapPoint& p : pts) {
      minLon = std::min(minLon, p.lon);
      maxLon = std::max(maxLon, p.lon);
      minLat = std::min(minLat, p.lat);
      maxLat = std::max(maxLat, p.lat);
    }
  }
  bool Meets(const Frame& f) const {
    return !(f.FX(maxLon) < 0 || f.FX(minLon) > 255 || f.FY(maxLat) < 0 || f.FY(minLat) > 255);
  }
};

// Simplified over byte points: what lies within tolerance of the simplified ring goes. The ends stay.
std::vector<PmmSourcePoint> SimplifyBytes(const std::vector<PmmSourcePoint>& pts, double tolerance) {
  std::vector<ShapeXY> xy;
  for (const PmmSourcePoint& p : pts) xy.push_back(ShapeXY{double(p.x), double(p.y)});
  const std::vector<char> keep = ShapeSimplifyKeep(xy, tolerance);
  std::vector<PmmSourcePoint> out;
  for (size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

// The part of an area inside the tile in bytes (Sutherland-Hodgman against the byte box), open: the
// reader closes it. Pieces along the tile's edge stay in the ring; the engine does not outline them.
// Empty when nothing of it is left that encloses a pixel.
std::vector<PmmSourcePoint> AreaPiece(const MapArea& area, const Frame& f) {
  std::vector<ShapeXY> open;
  for (size_t i = 0; i + 1 < area.ring.size(); ++i) open.push_back(ShapeXY{f.FX(area.ring[i].lon), f.FY(area.ring[i].lat)});
  const std::vector<ShapeXY> cur = ShapeClipRing(open, 0, 0, 255, 255);
  std::vector<PmmSourcePoint> ring;
  for (const ShapeXY& p : cur) {
    const PmmSourcePoint b{Byte(p.x), Byte(p.y)};
    if (ring.empty() || ring.back().x != b.x || ring.back().y != b.y) ring.push_back(b);
  }
  while (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y) ring.pop_back();
  // Too many points for the engine: coarser until it is drawn at all.
  for (double tolerance = 0.5; ring.size() > kAreaPointLimit && tolerance < 64; tolerance *= 2) {
    ring.push_back(ring.front());
    ring = SimplifyBytes(ring, tolerance);
    ring.pop_back();
  }
  if (ring.size() < 3 || ring.size() > kAreaPointLimit) return {};
  int minX = 255, maxX = 0, minY = 255, maxY = 0;
  for (const PmmSourcePoint& p : ring) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  if (minX == maxX || minY == maxY) return {};
  return ring;
}

struct TileBuild {
  PmmSourceTile tile;
  size_t recordBytes = 0, shapeBytes = 0;
};

// The areas and plain lines of a tile into their classes; buildings only when asked.
void BuildDrawn(const MapText& map, const std::vector<const MapArea*>& areas,
                const std::vector<std::vector<size_t>>& areasByKind, const std::vector<PointsBox>& areaBoxes,
                const std::vector<PointsBox>& lineBoxes, const Frame& f, int level, bool buildings,
                TileBuild* b) {
  PmmSourceTable& table = b->tile.table;
  const bool detailed = level < 3;
  auto addRun = [&](int cls, uint8_t type, std::vector<PmmSourceShape>&& shapes) {
    if (shapes.empty()) return;
    auto& runs = table.classes[cls];
    // Kinds drawn alike share a run: the reader would join them into one block anyway.
    if (runs.empty() || runs.back().type != type) {
      runs.push_back(PmmSourceRun{type, {}, {}});
      b->recordBytes += 8;
    }
    for (auto& s : shapes) {
      b->recordBytes += 4;
      b->shapeBytes += 16 + 4 * (s.points.size() + 1);
      runs.back().shapes.push_back(std::move(s));
    }
  };
  auto areasOf = [&](MapAreaKind kind) {
    std::vector<PmmSourceShape> shapes;
    for (size_t i : areasByKind[static_cast<size_t>(kind)]) {
      if (!areaBoxes[i].Meets(f)) continue;
      std::vector<PmmSourcePoint> ring = AreaPiece(*areas[i], f);
      if (!ring.empty()) shapes.push_back(PmmSourceShape{std::move(ring), kPmmEncAuto});
    }
    return shapes;
  };
  auto styleOf = [&](const DrawnStyle& s) { return detailed ? s.detailed : s.normal; };
  for (MapAreaKind kind : kGroundOrder) {
    const DrawnStyle& st = kAreaStyles[static_cast<int>(kind)];
    if (level > st.maxLevel) continue;
    addRun(kGroundClass, static_cast<uint8_t>(kAreaType | styleOf(st)), areasOf(kind));
  }
  const DrawnStyle& house = kAreaStyles[static_cast<int>(MapAreaKind::Building)];
  if (buildings && level <= house.maxLevel)
    addRun(kBuildingClass, static_cast<uint8_t>(kAreaType | styleOf(house)), areasOf(MapAreaKind::Building));
  for (int k = 0; k < kMapLineKindCount; ++k) {
    const DrawnStyle& st = kLineStyles[k];
    if (level > st.maxLevel) continue;
    std::vector<PmmSourceShape> shapes;
    for (size_t i = 0; i < map.lines.size(); ++i) {
      const MapLine& line = map.lines[i];
      if (static_cast<int>(line.kind) != k || !lineBoxes[i].Meets(f)) continue;
      for (auto& piece : LinePieces(line.points.size(), [&](size_t j) { return line.points[j]; }, f))
        shapes.push_back(PmmSourceShape{std::move(piece), kPmmEncAuto});
    }
    addRun(kLineClass, static_cast<uint8_t>(kPlainLineType | styleOf(st)), std::move(shapes));
  }
}

// Tiles written around the data at every level: a turned view centred anywhere on the data reaches
// about 300 pixels from its centre (the corner of the 480 x 272 screen with the centre moved down for
// heading-up), which is under three tiles drawn at half size. Beyond the written tiles the engine
// draws its no-data look.
constexpr int32_t kMarginTiles = 3;

// The sea of an extract ends where the extract was cut: in straight runs along the data's edge.
// Each such run is moved out by the reach, so that the tiles around the data show the sea going on
// past the cut (the coast meeting the edge runs on straight out) and not a band of bare ground.
MapArea SeaStretchedPastTheEdge(const MapArea& sea, const MapPoint& sw, const MapPoint& ne, int32_t reachLon,
                                int32_t reachLat) {
  MapArea out = sea;
  std::vector<MapPoint>& ring = out.ring;
  const size_t n = ring.size() >= 2 && ring.front() == ring.back() ? ring.size() - 1 : ring.size();
  if (n < 3) return out;
  const std::vector<MapPoint> at(sea.ring.begin(), sea.ring.begin() + static_cast<std::ptrdiff_t>(n));
  // On the edge, and so is the point before or after it: a run of the cut, not a coast that only
  // touches the edge.
  auto onRun = [&](size_t i, auto edge) {
    return edge(at[i]) && (edge(at[(i + n - 1) % n]) || edge(at[(i + 1) % n]));
  };
  for (size_t i = 0; i < n; ++i) {
    if (onRun(i, [&](const MapPoint& p) { return p.lon == sw.lon; })) ring[i].lon = sw.lon - reachLon;
    if (onRun(i, [&](const MapPoint& p) { return p.lon == ne.lon; })) ring[i].lon = ne.lon + reachLon;
    if (onRun(i, [&](const MapPoint& p) { return p.lat == sw.lat; })) ring[i].lat = sw.lat - reachLat;
    if (onRun(i, [&](const MapPoint& p) { return p.lat == ne.lat; })) ring[i].lat = ne.lat + reachLat;
  }
  if (n < ring.size()) ring.back() = ring.front();
  return out;
}

// The roads and the signal nodes that may meet each tile of a level's grid, ascending: a tile looks
// at these instead of the whole map, whose roads grow with its area as the tiles do.
class TileCandidates {
 public:
  TileCandidates(const MapText& map, int64_t west, int64_t south, int64_t tileW, int64_t tileH, int64_t cols, int64_t rows,
                 bool signals)
      : west_(west), south_(south), w_(tileW), h_(tileH), cols_(cols), rows_(rows),
        roads_(static_cast<size_t>(cols * rows)), signals_(signals ? static_cast<size_t>(cols * rows) : 0) {
    for (size_t ri = 0; ri < map.roads.size(); ++ri) {
      const std::vector<MapShapePoint>& shape = map.roads[ri].shape;
      for (size_t i = 0; i < shape.size(); ++i) {
        const MapPoint& a = shape[i].pos;
        const MapPoint& b = shape[i + 1 < shape.size() ? i + 1 : i].pos;
        Cover(std::min(a.lon, b.lon), std::min(a.lat, b.lat), std::max(a.lon, b.lon), std::max(a.lat, b.lat),
              [&](std::vector<uint32_t>& list) {
                if (list.empty() || list.back() != ri) list.push_back(static_cast<uint32_t>(ri));
              });
      }
    }
    if (!signals) return;
    for (size_t n = 0; n < map.nodes.size(); ++n) {
      if (!map.nodes[n].signal) continue;
      const MapPoint& p = map.nodes[n].pos;
      Cover(p.lon, p.lat, p.lon, p.lat, [&](std::vector<uint32_t>& list) { list.push_back(static_cast<uint32_t>(n)); },
            &signals_);
    }
  }
  const std::vector<uint32_t>& Roads(int64_t col, int64_t row) const { return roads_[static_cast<size_t>(row * cols_ + col)]; }
  const std::vector<uint32_t>& Signals(int64_t col, int64_t row) const {
    static const std::vector<uint32_t> kNone;
    return signals_.empty() ? kNone : signals_[static_cast<size_t>(row * cols_ + col)];
  }

 private:
  // Every tile the box touches, and one more each way: a tile's frame takes its edges.
  template <class Add>
  void Cover(int64_t minLon, int64_t minLat, int64_t maxLon, int64_t maxLat, Add add,
             std::vector<std::vector<uint32_t>>* lists = nullptr) {
    if (!lists) lists = &roads_;
    auto index = [](int64_t v, int64_t origin, int64_t size) {
      const int64_t d = v - origin;
      return d >= 0 ? d / size : -((-d + size - 1) / size);
    };
    const int64_t c0 = std::max<int64_t>(index(minLon, west_, w_) - 1, 0), c1 = std::min(index(maxLon, west_, w_) + 1, cols_ - 1);
    const int64_t r0 = std::max<int64_t>(index(minLat, south_, h_) - 1, 0), r1 = std::min(index(maxLat, south_, h_) + 1, rows_ - 1);
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c) add((*lists)[static_cast<size_t>(r * cols_ + c)]);
  }

  int64_t west_, south_, w_, h_, cols_, rows_;
  std::vector<std::vector<uint32_t>> roads_, signals_;
};

// How the road shapes of a tile are written: the pieces as clipped, or joined into chains where
// roads of one kind and the same attributes meet end to end (each shape costs the reader a record
// entry, and the sample's streets are short links between crossings), and then, when even that does
// not fit, generalised within a fraction of a tile byte (the byte grid already moves each point by
// up to half a byte).
struct RoadForm {
  bool joined = false;
  double tolerance = 0;  // in tile bytes; 0 keeps every point
};
constexpr RoadForm kRoadForms[] = {{false, 0}, {true, 0}, {true, 0.5}, {true, 1.0}};

// A road piece in a tile and the attributes its shape carries into the road-attribute sections.
struct RoadPiece {
  std::vector<PmmSourcePoint> points;
  bool toll = false, oneway = false;
};

uint32_t PointKey(const PmmSourcePoint& p) { return static_cast<uint32_t>(p.x) << 8 | static_cast<uint32_t>(p.y); }

// Pieces of one kind joined end to end: only pieces of equal attributes, and one-way pieces only
// head to tail in their direction of travel (they come in oriented that way), so that every joined
// shape still says truly what each of its parts is. A chain stops short of the longest shape an
// encoding holds. Joined or not, every point of every piece is kept.
std::vector<RoadPiece> JoinedPieces(std::vector<RoadPiece> pieces) {
  constexpr size_t kMaxChainPoints = 4000;
  std::map<std::tuple<bool, bool, uint32_t>, std::vector<size_t>> starts, ends;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const RoadPiece& p = pieces[i];
    starts[{p.toll, p.oneway, PointKey(p.points.front())}].push_back(i);
    ends[{p.toll, p.oneway, PointKey(p.points.back())}].push_back(i);
  }
  std::vector<char> used(pieces.size(), 0);
  auto take = [&](std::map<std::tuple<bool, bool, uint32_t>, std::vector<size_t>>& index, const RoadPiece& chain,
                  const PmmSourcePoint& at) -> long {
    auto it = index.find({chain.toll, chain.oneway, PointKey(at)});
    if (it == index.end()) return -1;
    for (size_t j : it->second)
      if (!used[j] && chain.points.size() + pieces[j].points.size() <= kMaxChainPoints) return static_cast<long>(j);
    return -1;
  };
  std::vector<RoadPiece> out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    RoadPiece chain = std::move(pieces[i]);
    // On at the end: a piece that starts there, or (both ways open) one that ends there, turned.
    for (;;) {
      long j = take(starts, chain, chain.points.back());
      bool turn = false;
      if (j < 0 && !chain.oneway) {
        j = take(ends, chain, chain.points.back());
        turn = true;
      }
      if (j < 0) break;
      used[static_cast<size_t>(j)] = 1;
      std::vector<PmmSourcePoint>& next = pieces[static_cast<size_t>(j)].points;
      if (turn) std::reverse(next.begin(), next.end());
      chain.points.insert(chain.points.end(), next.begin() + 1, next.end());
    }
    // Back at the start: a piece that ends there, or one that starts there, turned.
    for (;;) {
      long j = take(ends, chain, chain.points.front());
      bool turn = false;
      if (j < 0 && !chain.oneway) {
        j = take(starts, chain, chain.points.front());
        turn = true;
      }
      if (j < 0) break;
      used[static_cast<size_t>(j)] = 1;
      std::vector<PmmSourcePoint> before = std::move(pieces[static_cast<size_t>(j)].points);
      if (turn) std::reverse(before.begin(), before.end());
      before.insert(before.end(), chain.points.begin() + 1, chain.points.end());
      chain.points = std::move(before);
    }
    out.push_back(std::move(chain));
  }
  return out;
}

void BuildTile(const MapText& map, const std::vector<RoadBox>& boxes, const std::vector<uint32_t>& roads,
               const std::vector<uint32_t>& signalNodes, const Frame& f, int level, int kinds, const RoadForm& form,
               TileBuild* b) {
  PmmSourceTable& table = b->tile.table;
  table.classes.resize(kLabelClass + 1);
  std::vector<PmmSourceSection> attributes;
  PmmSourceRun texts, plates, signals;
  texts.type = static_cast<uint8_t>(0x80 | kTextStyle);
  plates.type = signals.type = 0xF0 | 1;
  size_t records = 0, shapes = 0;
  std::set<std::pair<std::string, int>> named;
  for (int k = 0; k < kinds; ++k) {
    std::vector<RoadPiece> pieces;
    for (uint32_t ri : roads) {
      const MapRoad& road = map.roads[ri];
      if (static_cast<int>(road.kind) != k || !boxes[ri].Meets(f)) continue;
      for (auto& piece : Pieces(road, f)) {
        // Labels go where the road's own piece lies, however the shapes are written.
        const PmmSourcePoint mid = piece[piece.size() / 2];
        if (!road.name.empty() && level <= 4 && (level <= 2 || k <= 2) &&
            named.emplace(road.name, k).second) {
          PmmSourceLabel l;
          if (PmmToShiftJis(road.name, &l.sjis) && !l.sjis.empty()) {
            if (l.sjis.size() > 256) l.sjis.resize(256);
            l.x = mid.x;
            l.y = mid.y;
            texts.labels.push_back(l);
            records += 4;
            shapes += 20 + 2 * l.sjis.size();
          }
        }
        if (road.number > 0 && road.number <= 0x3FFF && level >= 4 && level <= 10 &&
            named.emplace(std::string("#").append(std::to_string(road.number)), k).second) {
          PmmSourceLabel l;
          l.sort = PmmSourceLabel::kPlate;
          l.x = mid.x & ~1;
          l.y = mid.y & ~1;
          l.roadNumber = static_cast<uint16_t>(road.number);
          l.plateVariant = k <= 1 ? 2 : (k == 2 ? 0 : 1);
          plates.labels.push_back(l);
          records += 4;
          shapes += 8;
        }
        RoadPiece rp{std::move(piece), road.toll, road.oneway != MapOneWay::Both};
        if (form.joined && road.oneway == MapOneWay::Backward) std::reverse(rp.points.begin(), rp.points.end());
        pieces.push_back(std::move(rp));
      }
    }
    if (form.joined) pieces = JoinedPieces(std::move(pieces));
    PmmSourceRun run;
    run.type = kPmmRoadStyles[k];
    std::vector<uint8_t> tollFlags, onewayFlags;
    int ordinal = 0;
    for (RoadPiece& piece : pieces) {
      if (form.tolerance > 0) piece.points = SimplifyBytes(piece.points, form.tolerance);
      ++ordinal;
      records += 4;
      shapes += 16 + 4 * piece.points.size();
      auto flag = [&](std::vector<uint8_t>& flags) {
        const size_t j = static_cast<size_t>(ordinal - 1) / 8;
        if (flags.size() <= j) flags.resize(j + 1, 0);
        flags[j] |= static_cast<uint8_t>(0x80 >> ((ordinal - 1) % 8));
      };
      if (piece.toll) flag(tollFlags);
      if (piece.oneway) flag(onewayFlags);
      PmmSourceShape s;
      s.points = std::move(piece.points);
      run.shapes.push_back(std::move(s));
    }
    if (!run.shapes.empty()) {
      records += 8;
      table.classes[kFirstRoadClass + k].push_back(std::move(run));
    }
    for (int v = 0; v < 2; ++v) {
      auto& flags = v == 0 ? tollFlags : onewayFlags;
      if (flags.empty()) continue;
      PmmSourceSection s;
      s.kind = 1;
      s.roadClass = kFirstRoadClass + k;
      s.value2 = v == 1;
      s.flags = flags;
      s.longLength = flags.size() + 3 > 255;
      attributes.push_back(std::move(s));
    }
  }
  if (level <= 2) {
    for (uint32_t node : signalNodes) {
      const MapNode& n = map.nodes[node];
      if (!n.signal) continue;
      const double x = f.FX(n.pos.lon), y = f.FY(n.pos.lat);
      if (x < 0 || x > 255 || y < 0 || y > 255) continue;
      PmmSourceLabel l;
      l.sort = PmmSourceLabel::kSheetMark;
      l.x = Byte(x) & ~1;
      l.y = Byte(y) & ~1;
      l.markIndex = kSignalMark;
      signals.labels.push_back(l);
      records += 4;
      shapes += 8;
    }
  }
  for (auto* r : {&texts, &plates, &signals}) {
    if (r->labels.empty()) continue;
    records += 8;
    table.classes[kLabelClass].push_back(std::move(*r));
  }
  b->tile.sections = std::move(attributes);
  b->recordBytes += records;
  b->shapeBytes += shapes;
}

}  // namespace

namespace {
// The tile grid of a level over the map's drawing bounds, in grid units.
struct LevelGrid {
  int32_t step, x0, x1, y0, y1;
  LevelGrid(int level, const MapPoint& sw, const MapPoint& ne) {
    const int32_t scale = ScaleOfLevel(level);
    step = StepOfScale(scale);
    const int32_t margin = kMarginTiles * step;
    x0 = AlignGridX(scale, sw.lon) - margin;
    x1 = AlignGridX(scale, ne.lon) + margin;
    y0 = AlignGridY(scale, sw.lat) - margin;
    y1 = AlignGridY(scale, ne.lat) + margin;
  }
};

int32_t FirstLevelCodeAt(int32_t x, int32_t y, int level) {
  PmmSourceTile t;
  t.x = x;
  t.y = y;
  t.level = level;
  return PmmFirstLevelCodeOf(t);
}

}  // namespace

std::vector<int32_t> PmmFirstLevelCodesOfMap(const MapText& map, const std::vector<int>& levels) {
  MapPoint sw, ne;
  map.DrawingBounds(&sw, &ne);
  std::set<int32_t> codes;
  for (int level : levels) {
    if (level < 1 || level > 13) continue;
    const LevelGrid g(level, sw, ne);
    for (int32_t y = g.y0; y <= g.y1; y += g.step)
      for (int32_t x = g.x0; x <= g.x1; x += g.step) codes.insert(FirstLevelCodeAt(x, y, level));
  }
  return {codes.begin(), codes.end()};
}

bool PmmWriteMapTiles(const MapText& map, const std::vector<int>& levels, const std::string& folder,
                      std::vector<std::string>* written, size_t* count, std::string* error) {
  *count = 0;
  for (int32_t code : PmmFirstLevelCodesOfMap(map, levels)) {
    if (code <= 0) return Fail(error, "a tile west or south of the grid");
    std::vector<PmmSourceTile> tiles;
    if (!PmmTilesFromMap(map, levels, &tiles, error, code) || !WritePmmFolder(tiles, folder, written, error)) return false;
    *count += tiles.size();
  }
  return true;
}

// The kinds shown at a level before the scratch budget is applied.
int PmmRoadKindsOfLevel(int level) {
  if (level <= 4) return 8;
  if (level <= 6) return 7;  // all but ferries
  if (level <= 8) return 5;  // down to prefectural roads
  return 3;                  // expressways and national roads
}

bool PmmTilesFromMap(const MapText& map, const std::vector<int>& levels, std::vector<PmmSourceTile>* tiles,
                     std::string* error, int32_t onlyFirstLevelCode) {
  MapPoint sw, ne;
  map.DrawingBounds(&sw, &ne);
  if (map.roads.empty()) return Fail(error, "the map has no roads");
  std::vector<RoadBox> boxes;
  boxes.reserve(map.roads.size());
  for (const MapRoad& road : map.roads) boxes.emplace_back(road);
  std::vector<PointsBox> areaBoxes, lineBoxes;
  // Each kind is gathered on its own for every tile: the sample holds some 23,000 buildings.
  std::vector<std::vector<size_t>> areasByKind(kMapAreaKindCount);
  for (size_t i = 0; i < map.areas.size(); ++i) {
    areaBoxes.emplace_back(map.areas[i].ring);
    areasByKind[static_cast<size_t>(map.areas[i].kind)].push_back(i);
  }
  for (const MapLine& l : map.lines) lineBoxes.emplace_back(l.points);
  for (int level : levels) {
    if (level < 1 || level > 13) return Fail(error, "tile levels are 1..13");
    const LevelGrid grid(level, sw, ne);
    const int32_t step = grid.step, x0 = grid.x0, x1 = grid.x1, y0 = grid.y0, y1 = grid.y1;
    const TileCandidates candidates(map, int64_t{x0} * kGridUnitX, int64_t{y0} * kGridUnitY, int64_t{step} * kGridUnitX,
                                    int64_t{step} * kGridUnitY, (int64_t{x1} - x0) / step + 1, (int64_t{y1} - y0) / step + 1,
                                    level <= 2);
    // The sea past the cut reaches beyond the last tile written at this level.
    std::vector<MapArea> stretched;
    stretched.reserve(areasByKind[static_cast<size_t>(MapAreaKind::Sea)].size());
    std::vector<const MapArea*> areas(map.areas.size());
    std::vector<PointsBox> levelBoxes = areaBoxes;
    for (size_t i = 0; i < map.areas.size(); ++i) areas[i] = &map.areas[i];
    for (size_t i : areasByKind[static_cast<size_t>(MapAreaKind::Sea)]) {
      stretched.push_back(SeaStretchedPastTheEdge(map.areas[i], sw, ne,
                                                  (kMarginTiles + 1) * step * kGridUnitX,
                                                  (kMarginTiles + 1) * step * kGridUnitY));
      areas[i] = &stretched.back();
      levelBoxes[i] = PointsBox(stretched.back().ring);
    }
    for (int32_t y = y0; y <= y1; y += step) {
      for (int32_t x = x0; x <= x1; x += step) {
        if (onlyFirstLevelCode != 0 && FirstLevelCodeAt(x, y, level) != onlyFirstLevelCode) continue;
        const int64_t col = (int64_t{x} - x0) / step, row = (int64_t{y} - y0) / step;
        Frame f{int64_t{x} * kGridUnitX, int64_t{y} * kGridUnitY, double(step) * kGridUnitX,
                double(step) * kGridUnitY};
        // What does not fit the reader's scratch areas goes, least important first, after the roads
        // were written more compactly: their pieces joined, then generalised within a byte; then
        // the buildings; only then the road kinds from the narrowest streets up.
        TileBuild b;
        bool fits = false;
        const RoadForm& finest = std::end(kRoadForms)[-1];
        for (int buildings = 1; buildings >= 0 && !fits; --buildings) {
          TileBuild drawn;
          drawn.tile.table.classes.assign(kLabelClass + 1, {});
          BuildDrawn(map, areas, areasByKind, levelBoxes, lineBoxes, f, level, buildings == 1, &drawn);
          for (int kinds = PmmRoadKindsOfLevel(level); kinds >= 0 && !fits; --kinds) {
            if (buildings && kinds < PmmRoadKindsOfLevel(level)) break;
            for (const RoadForm& form : kRoadForms) {
              // With fewer kinds only the most compact form is tried.
              if (kinds < PmmRoadKindsOfLevel(level) && &form != &finest) continue;
              b = drawn;
              BuildTile(map, boxes, candidates.Roads(col, row), candidates.Signals(col, row), f, level, kinds, form, &b);
              fits = b.recordBytes <= kRecordBudget && b.shapeBytes <= kShapeBudget;
              if (fits) break;
            }
          }
        }
        b.tile.x = x;
        b.tile.y = y;
        b.tile.level = level;
        std::vector<uint8_t> block;
        if (!WritePmmBlock(b.tile, &block, error)) return false;
        tiles->push_back(std::move(b.tile));
      }
    }
  }
  return true;
}

bool WritePmmFolder(const std::vector<PmmSourceTile>& tiles, const std::string& folder,
                    std::vector<std::string>* written, std::string* error) {
  std::map<int32_t, std::vector<PmmSourceTile>> files;
  for (const auto& t : tiles) files[PmmFirstLevelCodeOf(t)].push_back(t);
  for (const auto& [code, list] : files) {
    if (code <= 0) return Fail(error, "a tile west or south of the grid");
    std::vector<uint8_t> bytes;
    if (!WritePmmFile(code, list, &bytes, error)) return false;
    const std::string name = PmmFileName(code);
    if (!WriteFileBytes(folder + "/" + name, bytes, error)) return false;
    if (written) written->push_back(name);
  }
  return true;
}
