/*
 * Turns map roads into indexed files of cell polylines. WritePrmFolder converts the map's roads
 * and hands them to BuildPrmFiles, which cuts each road at the cell edges, moves the pieces into
 * cell units and collects them per file and index entry. Only when all roads are collected are the
 * blocks encoded and joined behind their index, since one cell can receive pieces of many roads.
 * Errors stop the work with false and a message, and nothing reaches the disk until every file has
 * been built in memory.
 */
#include "prmwriter/prm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gridsquare/gridsquare.h"

namespace {

constexpr int32_t kCellW = 14400;
constexpr int32_t kCellH = 9600;
constexpr int32_t kUnits = 2048;
constexpr int kIndexEntries = 4096;
constexpr int kEntrySize = 6;
constexpr size_t kMaxBlock = 15000;

// Plain division truncates toward zero, which would merge the cells on either side of 0. Here -1
// over 14400 gives -1, not 0. The divisor must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Little-endian, written over bytes that must already exist; the vector is not grown.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<uint8_t>(v);
  (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A road cut at the cell edges: one piece per stretch inside one cell.
struct Piece {
  int32_t cornerLon = 0, cornerLat = 0;
  std::vector<MapPoint> points;
};

// Treats each segment as a parameter t from 0 to 1, cuts it at every cell edge it crosses and adds
// the stretches to the current piece until the cell changes. Fewer than two points yield no piece.
void CutAtCells(const std::vector<MapPoint>& pts, std::vector<Piece>* pieces) {
  Piece cur;
  bool open = false;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const MapPoint a = pts[i], b = pts[i + 1];
    std::vector<double> ts = {0.0, 1.0};
    const int64_t dx = int64_t{b.lon} - a.lon, dy = int64_t{b.lat} - a.lat;
    if (dx != 0) {
      int64_t lo = std::min(a.lon, b.lon), hi = std::max(a.lon, b.lon);
      // Only edges strictly between the ends count, so an end lying on an edge makes no cut. From
      // longitude 14000 to 29000 the edges 14400 and 28800 give t = 400/15000 and 14800/15000.
      for (int64_t k = FloorDiv(lo, kCellW) + 1; k * kCellW < hi; ++k)
        ts.push_back(static_cast<double>(k * kCellW - a.lon) / static_cast<double>(dx));
    }
    if (dy != 0) {
      int64_t lo = std::min(a.lat, b.lat), hi = std::max(a.lat, b.lat);
      for (int64_t k = FloorDiv(lo, kCellH) + 1; k * kCellH < hi; ++k)
        ts.push_back(static_cast<double>(k * kCellH - a.lat) / static_cast<double>(dy));
    }
    std::sort(ts.begin(), ts.end());
    for (size_t j = 0; j + 1 < ts.size(); ++j) {
      const double t0 = ts[j], t1 = ts[j + 1];
      // Crossing a cell corner yields the same t from both axes; the empty stretch between them is
      // dropped.
      if (t1 <= t0) continue;
      auto at = [&](double t) {
        return MapPoint{static_cast<int32_t>(llround(a.lon + t * static_cast<double>(dx))),
                        static_cast<int32_t>(llround(a.lat + t * static_cast<double>(dy)))};
      };
      // The middle of the stretch decides its cell, because its ends may lie on an edge shared by
      // two cells.
      const double tm = (t0 + t1) / 2;
      const double mx = a.lon + tm * static_cast<double>(dx), my = a.lat + tm * static_cast<double>(dy);
      const int32_t cl = static_cast<int32_t>(FloorDiv(static_cast<int64_t>(std::floor(mx)), kCellW) * kCellW);
      const int32_t ct = static_cast<int32_t>(FloorDiv(static_cast<int64_t>(std::floor(my)), kCellH) * kCellH);
      // The new piece starts with the point that ended the old one, so the road stays joined
      // across the edge. The open flag is needed because an untouched cur already carries corner
      // 0, 0, which is a real cell.
      if (!open || cl != cur.cornerLon || ct != cur.cornerLat) {
        if (open) pieces->push_back(cur);
        cur = Piece{cl, ct, {at(t0)}};
        open = true;
      }
      cur.points.push_back(at(t1));
    }
  }
  if (open) pieces->push_back(cur);
}

}  // namespace

uint8_t PrmClassOf(MapRoadKind kind) {
  switch (kind) {
    case MapRoadKind::Expressway: return kPrmClassExpressway;
    case MapRoadKind::UrbanExpressway: return kPrmClassUrbanExpressway;
    case MapRoadKind::National: return kPrmClassNational;
    case MapRoadKind::MainLocal: return kPrmClassMainLocal;
    case MapRoadKind::Prefectural: return kPrmClassPrefectural;
    case MapRoadKind::General: return kPrmClassGeneral;
    case MapRoadKind::Minor: return kPrmClassMinor;
    case MapRoadKind::Ferry: return kPrmClassFerry;
  }
  return kPrmClassGeneral;
}

uint8_t PrmAttribute(uint8_t roadClass, uint8_t directionCode) {
  // Bit 4 stays clear. Class 3 gives 0x63 with direction code 3 and 0x83 with code 4.
  return static_cast<uint8_t>((roadClass & 15) | ((directionCode & 7) << 5));
}

std::vector<PrmRoad> PrmRoadsFromMap(const MapText& map) {
  std::vector<PrmRoad> roads;
  for (size_t i = 0; i < map.roads.size(); ++i) {
    const MapRoad& r = map.roads[i];
    PrmRoad p;
    p.source = static_cast<int>(i);
    for (const MapShapePoint& s : r.shape) p.points.push_back(s.pos);
    if (r.oneway == MapOneWay::Backward) std::reverse(p.points.begin(), p.points.end());
    p.attr = PrmAttribute(PrmClassOf(r.kind), r.oneway == MapOneWay::Both ? kPrmDirBoth : kPrmDirOneWay);
    roads.push_back(std::move(p));
  }
  return roads;
}

// Lays down the optional head, 13 zero bytes, the attribute count and list, then the polylines
// group by group in the order of that list. After a false return, out may hold a partial block.
bool WritePrmBlock(const std::vector<PrmCellPolyline>& lines, const PrmBlockOptions& options,
                   std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (options.headBytes != 0) {
    if (options.headBytes < 2 || options.headBytes > 5) {
      *error = "block head must be 2 to 5 bytes";
      return false;
    }
    out->push_back(0x16);
    // The top two bits hold the number of zero bytes that follow: a head of 4 bytes is 0x16, 0x80
    // and two zeros.
    out->push_back(static_cast<uint8_t>((options.headBytes - 2) << 6));
    out->insert(out->end(), static_cast<size_t>(options.headBytes - 2), 0);
  }
  out->insert(out->end(), 13, 0);
  std::vector<uint8_t> attrs;
  for (const PrmCellPolyline& l : lines)
    if (std::find(attrs.begin(), attrs.end(), l.attr) == attrs.end()) attrs.push_back(l.attr);
  if (attrs.size() > 255) {
    *error = "more than 255 attribute groups in one cell";
    return false;
  }
  out->push_back(static_cast<uint8_t>(attrs.size()));
  out->insert(out->end(), attrs.begin(), attrs.end());
  for (uint8_t a : attrs) {
    std::vector<const PrmCellPolyline*> group;
    for (const PrmCellPolyline& l : lines)
      if (l.attr == a) group.push_back(&l);
    for (size_t gi = 0; gi < group.size(); ++gi) {
      const std::vector<PrmCellPoint>& pts = group[gi]->points;
      if (pts.size() < 2) {
        *error = "a polyline needs two points";
        return false;
      }
      for (const PrmCellPoint& p : pts)
        if (p.x < 0 || p.x >= kUnits || p.y < 0 || p.y >= kUnits) {
          *error = "point outside its cell";
          return false;
        }
      // No polyline count is stored; the top bit of a group's last start point is what closes the
      // group.
      const bool last = gi + 1 == group.size();
      // Packs the start point into three bytes, with 11 bits each for x and y. For x = 1000, y =
      // 300 they are 1F 41 2C, or 9F 41 2C on the last polyline of the group.
      out->push_back(static_cast<uint8_t>((last ? 0x80 : 0) | ((pts[0].x >> 5) & 0x3F)));
      out->push_back(static_cast<uint8_t>(((pts[0].x & 31) << 3) | ((pts[0].y >> 8) & 7)));
      out->push_back(static_cast<uint8_t>(pts[0].y & 0xFF));
      out->push_back(0);  // c = 0: the polyline ends at the first end mark
      std::vector<std::pair<int, int>> deltas;
      for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const int dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y;
        // Rounds up so that no delta exceeds 63 either way; a longest side of 200 takes 4 steps.
        // The minimum of 1 keeps a repeated point from dividing by zero.
        const int steps = std::max(1, (std::max(std::abs(dx), std::abs(dy)) + 62) / 63);
        int px = 0, py = 0;
        for (int s = 1; s <= steps; ++s) {
          // Each target is computed from the whole step, so rounding does not add up: (100, 7) in
          // 2 steps becomes (50, 3) and (50, 4).
          const int nx = dx * s / steps, ny = dy * s / steps;
          deltas.emplace_back(nx - px, ny - py);
          px = nx;
          py = ny;
        }
      }
      for (size_t i = 0; i < deltas.size(); ++i) {
        const bool end = i + 1 == deltas.size();
        // Deltas are 7-bit two's complement, which leaves the top bit free for the end mark: -50
        // is stored as 0x4E, or 0xCE when it is the last.
        out->push_back(static_cast<uint8_t>((end ? 0x80 : 0) | (deltas[i].first & 0x7F)));
        out->push_back(static_cast<uint8_t>(deltas[i].second & 0x7F));
      }
    }
  }
  if (out->size() >= kMaxBlock) {
    *error = "cell block of " + std::to_string(out->size()) + " bytes (the reader skips 15,000 and more)";
    return false;
  }
  return true;
}

bool WritePrmFile(const PrmBlocks& blocks, std::vector<uint8_t>* out, std::string* error) {
  // Entries without a block keep all bytes 0xFF. The index takes 24,576 bytes, which is also the
  // offset of the first block.
  out->assign(static_cast<size_t>(kIndexEntries) * kEntrySize, 0xFF);
  for (const auto& [entry, block] : blocks) {
    if (entry < 0 || entry >= kIndexEntries) {
      *error = "index entry out of range";
      return false;
    }
    // A length of 0xFFFF is refused as well, since that is what an unused entry shows.
    if (block.size() >= 0xFFFF) {
      *error = "block too large for its index entry";
      return false;
    }
    const size_t at = static_cast<size_t>(entry) * kEntrySize;
    // The offset is the file size so far, so it has to be stored before the block is appended.
    Put32(out, at, static_cast<uint32_t>(out->size()));
    Put16(out, at + 4, static_cast<uint16_t>(block.size()));
    out->insert(out->end(), block.begin(), block.end());
  }
  return true;
}

std::string PrmFileName(int32_t firstLevelCode) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d.prm", static_cast<int>(firstLevelCode));
  return name;
}

void PrmCellOf(const MapPoint& p, int32_t* cornerLon, int32_t* cornerLat) {
  *cornerLon = static_cast<int32_t>(FloorDiv(p.lon, kCellW) * kCellW);
  *cornerLat = static_cast<int32_t>(FloorDiv(p.lat, kCellH) * kCellH);
}

bool PrmCellAddress(int32_t cornerLon, int32_t cornerLat, int32_t* firstLevelCode, int32_t* entry) {
  const int32_t scale = ScaleOfLevel(4);
  int32_t mesh = 0, subX = 0, subY = 0;
  if (!GridToMesh(AlignGridX(scale, cornerLon), AlignGridY(scale, cornerLat), 4, &mesh, &subX, &subY))
    return false;
  // The last two decimal digits of mesh are row and column, the rest is the file code. Mesh 533946
  // with subX 3 and subY 5 gives code 5339 and entry ((4 * 8 + 6) * 8 + 5) * 8 + 3 = 2475.
  const int32_t row = (mesh / 10) % 10, col = mesh % 10;
  *firstLevelCode = mesh / 100;
  *entry = ((row * 8 + col) * 8 + subY) * 8 + subX;
  return true;
}

PrmCellPoint PrmToCell(int32_t cornerLon, int32_t cornerLat, const MapPoint& p) {
  // The reader maps x to corner + x * 14,400 / 2,048 truncated; rounding here keeps the stored point
  // within one cell unit of the source.
  auto conv = [](int64_t d, int64_t size) {
    // Half the cell size is added to round to nearest. A cut point on the far edge, offset 14400,
    // comes to 2048 and is clamped to 2047, while the neighbouring cell stores the same point as
    // 0.
    int64_t v = (d * kUnits + size / 2) / size;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kUnits - 1));
  };
  return PrmCellPoint{conv(int64_t{p.lon} - cornerLon, kCellW), conv(int64_t{p.lat} - cornerLat, kCellH)};
}

bool BuildPrmFiles(const std::vector<PrmRoad>& roads, std::map<int32_t, std::vector<uint8_t>>* files,
                   std::string* error) {
  // first-level code -> entry -> polylines
  std::map<int32_t, std::map<int32_t, std::vector<PrmCellPolyline>>> cells;
  for (const PrmRoad& road : roads) {
    std::vector<Piece> pieces;
    CutAtCells(road.points, &pieces);
    for (const Piece& piece : pieces) {
      int32_t code = 0, entry = 0;
      if (!PrmCellAddress(piece.cornerLon, piece.cornerLat, &code, &entry)) {
        *error = "road " + std::to_string(road.source) + " lies outside the grid";
        return false;
      }
      PrmCellPolyline line;
      line.attr = road.attr;
      for (const MapPoint& p : piece.points) {
        const PrmCellPoint c = PrmToCell(piece.cornerLon, piece.cornerLat, p);
        // Points that fall on the same cell unit as the one before are dropped.
        if (line.points.empty() || line.points.back().x != c.x || line.points.back().y != c.y)
          line.points.push_back(c);
      }
      // A piece that shrank to a single point is left out here; WritePrmBlock would reject it and
      // fail the whole build.
      if (line.points.size() >= 2) cells[code][entry].push_back(std::move(line));
    }
  }
  files->clear();
  for (const auto& [code, entries] : cells) {
    PrmBlocks blocks;
    for (const auto& [entry, lines] : entries) {
      std::string why;
      if (!WritePrmBlock(lines, PrmBlockOptions{}, &blocks[entry], &why)) {
        *error = PrmFileName(code) + " cell " + std::to_string(entry) + ": " + why;
        return false;
      }
    }
    if (!WritePrmFile(blocks, &(*files)[code], error)) return false;
  }
  return true;
}

bool WritePrmFolder(const MapText& map, const std::string& hostFolder, std::vector<std::string>* written,
                    std::string* error) {
  std::map<int32_t, std::vector<uint8_t>> files;
  if (!BuildPrmFiles(PrmRoadsFromMap(map), &files, error)) return false;
  std::error_code ec;
  // A failure is not reported here; the file then cannot be opened, and the check after the write
  // returns the error.
  std::filesystem::create_directories(hostFolder, ec);
  for (const auto& [code, bytes] : files) {
    const std::string path = hostFolder + "/" + PrmFileName(code);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      *error = "cannot write " + path;
      return false;
    }
    // The list is optional and grows file by file, so after an error it names the files already
    // written, which stay on disk.
    if (written) written->push_back(path);
  }
  return true;
}
