#include "prmwriter/replay_report.h"

#include <cmath>
#include <memory>
#include <utility>

#include "prmwriter/prm_writer.h"
#include "snaptor/matching_io.h"
#include "snaptor/road_file.h"
#include "snaptor/snaptor_hooks.h"

namespace {

const char* const kMissCauseNames[] = {
    "engine: distance cap (20)",
    "engine: heading test, estimate not yet made at the start",
    "engine: heading test, estimate lagging at a turn",
    "engine: no segment under the fix (ends, bends, cell edges)",
    "engine: the last matched road kept",
    "engine: a road of the last match's class preferred",
    "engine: another road as near or nearer found first",
    "ours: synthetic fix off its road",
    "ours: road driven not in the road files",
    "ours: cell not loaded when the fix came",
    "unexplained",
};
static_assert(sizeof kMissCauseNames / sizeof kMissCauseNames[0] == static_cast<size_t>(kMissCauseCount));

// The stored shape of each map road as the road files hold it, and the cells a loaded position sees.
struct MissClassifier {
  const MapText& map;
  std::vector<PrmRoad> stored;  // by map road
  std::u16string folder;

  mutable std::vector<std::pair<CellKey, std::vector<MatchPolyline>>> cells;  // read once each

  const std::vector<MatchPolyline>& CellLines(const CellKey& c) const {
    for (const auto& [key, lines] : cells)
      if (key == c) return lines;
    std::vector<MatchPolyline> lines;
    if (Snaptor_LoadCell(folder, kCellLevel, c.lon, c.lat, &lines) != 0) lines.clear();
    cells.emplace_back(c, std::move(lines));
    return cells.back().second;
  }

  MissClassifier(const MapText& m, const std::u16string& f) : map(m), folder(f) {
    stored.resize(map.roads.size());
    for (PrmRoad& r : PrmRoadsFromMap(map))
      if (r.source >= 0) stored[static_cast<size_t>(r.source)] = std::move(r);
  }

  // The nearest projection of a position onto a polyline in engine units: distance (units / 10,
  // truncated as the engine does), the point and the segment's heading.
  struct Nearest {
    double units = 1e18;
    int32_t lon = 0, lat = 0;
    int32_t heading = 0;
  };
  static Nearest NearestOn(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys, int32_t a, int32_t b) {
    Nearest n;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      const int64_t dx = int64_t{xs[i + 1]} - xs[i], dy = int64_t{ys[i + 1]} - ys[i];
      const int64_t den = dx * dx + dy * dy;
      if (den == 0) continue;
      const double t = static_cast<double>((int64_t{a} - xs[i]) * dx + (int64_t{b} - ys[i]) * dy) / den;
      if (t < 0 || t > 1) continue;
      const double px = xs[i] + t * dx, py = ys[i] + t * dy;
      const double d = std::hypot(a - px, b - py);
      if (d < n.units) {
        n.units = d;
        n.lon = static_cast<int32_t>(px);
        n.lat = static_cast<int32_t>(py);
        n.heading = Snaptor_SegmentHeading(dx, dy);
      }
    }
    return n;
  }

  // Units from a position to the nearest point of a polyline, its ends and corners included.
  static double ClampedDistance(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys, int32_t a, int32_t b) {
    double best = 1e18;
    for (size_t i = 0; i < xs.size(); ++i) {
      best = std::min(best, std::hypot(double(xs[i]) - a, double(ys[i]) - b));
      if (i + 1 == xs.size()) break;
      const double dx = double(xs[i + 1]) - xs[i], dy = double(ys[i + 1]) - ys[i], den = dx * dx + dy * dy;
      if (den == 0) continue;
      const double t = ((double(a) - xs[i]) * dx + (double(b) - ys[i]) * dy) / den;
      if (t > 0 && t < 1) best = std::min(best, std::hypot(xs[i] + t * dx - a, ys[i] + t * dy - b));
    }
    return best;
  }

  // estimate: the engine's heading estimate before the fix (-1 none); loaded: the cells loaded then;
  // kind: the match kind afterwards (0 none).
  MissCause Classify(const TraceFix& fix, size_t index, int32_t estimate, const std::vector<CellKey>& loaded,
                     int32_t kind) const {
    // The point the fix was taken at (before any noise) lies on its road, or the drive is at fault.
    if (TraceDistanceToRoad(map, fix.road, fix.truth) > 0.5) return MissCause::kOffItsRoad;
    const PrmRoad& road = stored[static_cast<size_t>(fix.road)];
    std::vector<int32_t> xs, ys;
    for (const MapPoint& p : road.points) {
      xs.push_back(p.lon);
      ys.push_back(p.lat);
    }
    Nearest onRoad = NearestOn(xs, ys, fix.pos.lon, fix.pos.lat);
    // A fix at a node of the road may project onto no segment (the ends' t just out of [0, 1]).
    for (size_t i = 0; i < xs.size(); ++i) {
      const double d = std::hypot(double(xs[i]) - fix.pos.lon, double(ys[i]) - fix.pos.lat);
      if (d < onRoad.units) {
        onRoad.units = d;
        onRoad.lon = xs[i];
        onRoad.lat = ys[i];
      }
    }
    if (onRoad.units >= 1e17) return MissCause::kNotInRoadFiles;
    int32_t cellLon = 0, cellLat = 0;
    PrmCellOf(MapPoint{onRoad.lon, onRoad.lat}, &cellLon, &cellLat);
    bool cellLoaded = false;
    for (const CellKey& c : loaded) cellLoaded = cellLoaded || (c.lon == cellLon && c.lat == cellLat);
    if (!cellLoaded) return MissCause::kCellNotLoaded;
    // What the files hold there: the stored piece of the road driven is the polyline of its class
    // through the point of the road nearest to the fix, in whichever loaded cell it lies.
    double storedUnits = 1e18;
    int32_t storedHeading = onRoad.heading;
    bool stored = false;  // a stored polyline of the road's class passes within two cell units of it
    for (const CellKey& c : loaded) {
      for (const MatchPolyline& l : CellLines(c)) {
        if ((l.attr[0] & kMatchClassMask) != (road.attr & kMatchClassMask)) continue;
        if (ClampedDistance(l.x, l.y, onRoad.lon, onRoad.lat) > 15) continue;
        stored = true;
        const Nearest n = NearestOn(l.x, l.y, fix.pos.lon, fix.pos.lat);
        if (n.units < storedUnits) {
          storedUnits = n.units;
          storedHeading = n.heading;
        }
      }
    }
    if (static_cast<int64_t>(onRoad.units) / 10 <= 20 && static_cast<int64_t>(storedUnits) / 10 > 20)
      return stored ? MissCause::kNoProjection : MissCause::kNotInRoadFiles;
    if (static_cast<int64_t>(onRoad.units) / 10 > 20) return MissCause::kDistanceCap;
    if (estimate >= 0 && Snaptor_HeadingDifference(estimate, storedHeading) > 30) {
      const bool twoWay = ((road.attr >> kMatchDirectionShift) & 7) == kPrmDirBoth;
      if (!twoWay || Snaptor_HeadingDifference(estimate, storedHeading + 180) > 30)
        return index <= 2 ? MissCause::kHeadingAtStart : MissCause::kHeadingAtTurn;
    }
    if (kind == 4 || kind == 5) return MissCause::kLastRoadKept;
    if (kind == 6) return MissCause::kSameClassKept;
    if (kind == 7) return MissCause::kOtherRoadFirst;
    return MissCause::kUnexplained;
  }
};

}  // namespace

const char* MissCause_Name(MissCause cause) {
  const int c = static_cast<int>(cause);
  return c >= 0 && c < kMissCauseCount ? kMissCauseNames[c] : "unexplained";
}

bool MissCause_IsEngineRule(MissCause cause) { return cause <= MissCause::kOtherRoadFirst; }

void ReplaySyntheticDrives(const MapText& map, const std::u16string& folder, const DriveOptions& options,
                           DriveTally* tally, const DriveFixObserver& observe) {
  DriveTally& t = *tally;
  std::unique_ptr<MissClassifier> classifier;
  if (options.classify) classifier = std::make_unique<MissClassifier>(map, folder);
  for (int k = 0; k < options.routes && !map.roads.empty(); ++k) {
    const uint32_t seed = options.seed * 7919u + static_cast<uint32_t>(k);
    const int start = static_cast<int>(seed * 2654435761u % map.roads.size());
    const std::vector<TraceLeg> route = TraceRoute(map, start, options.length, seed);
    const std::vector<TraceFix> trace = TraceFixes(map, route, options.spacing, options.sigma, seed + 17);
    auto io = std::make_unique<MatchingIO>();
    io->SetMatchingFolder(folder.c_str());
    for (size_t i = 0; i < trace.size(); ++i) {
      // The loader's window around the fix itself: on the device the loader has run while the car
      // stood and kept up with it since, so no fix comes before its cell (the drive's first one
      // included, which a pass around the last position would leave without roads).
      Snaptor_RunLoaderPassAround(io.get(), trace[i].pos.lon, trace[i].pos.lat);
      const int32_t estimate = classifier ? Snaptor_HeadingEstimate() : -1;
      const std::vector<CellKey> loaded = classifier ? Snaptor_LoadedCells() : std::vector<CellKey>();
      int32_t lon = 0, lat = 0, heading = 0;
      const int32_t r = io->Match(trace[i].pos.lon, trace[i].pos.lat, 0, &lon, &lat, &heading);
      ++t.fixes;
      // Right road: the matched point lies on the driven road, within the writer's rounding and the
      // shared end points of its neighbours.
      const bool ok = r != 0 && TraceDistanceToRoad(map, trace[i].road, MapPoint{lon, lat}) <= 3.0;
      if (r != 0) ++t.matched;
      if (ok) ++t.right;
      if (i < 5) {
        ++t.firstFixes;
        t.firstRight += ok;
      }
      if (classifier && !ok) {
        const MissCause cause = classifier->Classify(trace[i], i, estimate, loaded, r ? Snaptor_LastKind() : 0);
        ++t.misses[i < 5 ? 0 : 1][static_cast<int>(cause)];
      }
      if (observe) observe(i, trace[i], r, lon, lat, heading);
    }
  }
}
