// The matching engine: the process-wide matching state, the two match stages, the heading estimate and
// the cell loader thread.
//
// Sharing between the loader thread and Match: one mutex guards the whole engine state (route, last
// match, heading history, road cache). Match holds it for its whole run and never reads a file; the
// loader reads and parses a cell's file without it and takes it only to put the finished polylines
// in or to drop a cell. Road polylines are held by shared ownership, so the remembered last match
// stays valid after its cell was dropped, and a cell read from a folder that was replaced meanwhile is
// thrown away (the cache generation tells).
#include <math.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "snaptor/detail/engine_state.h"
#include "snaptor/match_polyline.h"
#include "snaptor/matching_io.h"
#include "snaptor/road_file.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

using Line = MatchLine;

// Positions the engine commits: 122 to 154 degrees east, 11 degrees 20 minutes to 64 degrees 40
// minutes north.
constexpr int32_t kCommitMinLon = 112435200;
constexpr int32_t kCommitMaxLon = 141926400;
constexpr int32_t kCommitMinLat = 10444800;
constexpr int32_t kCommitMaxLat = 59596800;
constexpr int32_t kSearchHalf = 300;  // the stage-2 search box is 600 units wide and high
constexpr double kMaxDistance = 20.0;
constexpr double kStageBest = 30.0;
constexpr int32_t kHeadingTolerance = 30;
constexpr DWORD kLoaderPeriodMs = 1000;

EngineState& State() { return Snaptor_EngineState(); }

}  // namespace

void EngineState::Reset() {
  // Both allocations first: a failure leaves the state as it was.
  std::shared_ptr<MatchPolyline> route = std::make_shared<MatchPolyline>();
  std::shared_ptr<MatchPolyline> work = std::make_shared<MatchPolyline>();
  pendingRoute = std::move(route);
  routes.clear();
  lastLon = lastLat = lastHeading = lastClass = 0;
  lastKind = kMatchNone;
  lastPolyline.reset();
  best = 0.0;
  cand = MatchCandidate();
  scratch = std::move(work);
  h0 = h1 = h2 = MatchHistoryPoint();
  estimate = -1;
  EmptyCache();
}

void EngineState::EmptyCache() {
  roads.clear();
  loaded.clear();
  ++generation;
}

bool EngineState::IsLoaded(const CellKey& k) const {
  for (const CellKey& c : loaded)
    if (c == k) return true;
  return false;
}

void EngineState::DropCell(const CellKey& k) {
  std::vector<MatchRoadEntry> kept;
  kept.reserve(roads.size());
  for (MatchRoadEntry& r : roads)
    if (!(r.cell == k)) kept.push_back(std::move(r));
  roads.swap(kept);
  for (size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i] == k) {
      loaded.erase(loaded.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
}

EngineState& Snaptor_EngineState() {
  // The first Reset happens when the first engine core is made, inside an exported call that
  // catches an allocation failure.
  static EngineState* s = new EngineState;
  return *s;
}

namespace {

// ---- Geometry ----

int32_t HeadingDifference(int32_t a, int32_t b) {
  a %= 360;
  b %= 360;
  if (b - 180 > a) a += 360;
  if (b + 180 < a) a -= 360;
  const int32_t d = b - a;
  return d < 0 ? -d : d;
}

// Degrees counter-clockwise from north of the direction (dx, dy).
int32_t HeadingOf(int64_t dx, int64_t dy) {
  int32_t s = static_cast<int32_t>(atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.295780490442965);
  if (s < 0) s += 360;
  return (s + 270) % 360;
}

int32_t Half(int32_t a, int32_t b) { return static_cast<int32_t>(a + (int64_t{b} - a) / 2); }

bool InCommitRange(int32_t lon, int32_t lat) {
  return lon >= kCommitMinLon && lon <= kCommitMaxLon && lat >= kCommitMinLat && lat <= kCommitMaxLat;
}

bool Overlaps(const MatchPolyline& p, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  return p.minX < maxX && p.maxX > minX && p.minY < maxY && p.maxY > minY;
}

// One match run; the engine lock is held by the caller.
//
// Every test takes the fix (fixLon, fixLat) and the heading to compare with; checkHeading is false
// until the engine has an estimate, and allowReverse lets a two-way road be driven against its
// stored direction (never a route).
class Matcher {
 public:
  Matcher(EngineState& s, int32_t* outLon, int32_t* outLat, int32_t* outHeading)
      : s_(s), outLon_(outLon), outLat_(outLat), outHeading_(outHeading) {}

  // Projects the fix onto segment `segment` of `line` (from its point segment to segment + 1); a
  // projection inside the segment, near enough, closer than the best so far and in a direction that
  // agrees with the heading becomes the candidate.
  bool TestSegment(const Line& line, int32_t segment, int32_t fixLon, int32_t fixLat, int32_t heading,
                   bool allowReverse, bool checkHeading) {
    const MatchPolyline& shape = *line;
    const int32_t startLon = shape.x[segment], startLat = shape.y[segment];
    // The products of two coordinate differences overflow 32 bits beyond about 46,000 units (under
    // a minute of arc), and even 64 bits between the extremes a route point can be clamped to; in
    // double they are exact for every segment shorter than 2^26 units and finite for all.
    const int64_t dx = int64_t{shape.x[segment + 1]} - startLon;
    const int64_t dy = int64_t{shape.y[segment + 1]} - startLat;
    const double lengthSquared = static_cast<double>(dx) * static_cast<double>(dx) +
                                 static_cast<double>(dy) * static_cast<double>(dy);
    if (lengthSquared == 0) return false;
    const double dot = static_cast<double>(int64_t{fixLon} - startLon) * static_cast<double>(dx) +
                       static_cast<double>(int64_t{fixLat} - startLat) * static_cast<double>(dy);
    const double along = dot / lengthSquared;
    if (!(along >= 0.0 && along <= 1.0)) return false;
    const double footLon = startLon + along * static_cast<double>(dx);
    const double footLat = startLat + along * static_cast<double>(dy);
    const double offLon = fixLon - footLon, offLat = fixLat - footLat;
    const int64_t units = static_cast<int64_t>(sqrt(offLon * offLon + offLat * offLat));
    const double distance = static_cast<double>(units / 10);
    const int32_t segmentHeading = HeadingOf(dx, dy);
    if (checkHeading && HeadingDifference(heading, segmentHeading) > kHeadingTolerance) {
      const int32_t direction = (shape.attr[segment] >> kMatchDirectionShift) & 7;
      const bool reverseOk = allowReverse && direction >= 1 && direction <= 3 &&
                             HeadingDifference(heading, segmentHeading + 180) <= kHeadingTolerance;
      if (!reverseOk) return false;
    }
    if (!(distance <= kMaxDistance) || !(distance < s_.best)) return false;
    s_.cand.lon = static_cast<int32_t>(footLon);
    s_.cand.lat = static_cast<int32_t>(footLat);
    s_.cand.roadClass = shape.attr[segment] & kMatchClassMask;
    s_.cand.heading = segmentHeading;
    s_.cand.line = line;
    s_.best = distance;
    return true;
  }

  bool TestAllSegments(const Line& line, int32_t fixLon, int32_t fixLat, int32_t heading, bool allowReverse,
                       bool checkHeading) {
    bool any = false;
    for (int32_t i = 0; i + 1 < line->count(); ++i)
      if (TestSegment(line, i, fixLon, fixLat, heading, allowReverse, checkHeading)) any = true;
    return any;
  }

  bool TestMidpoints(const Line& line, int32_t fixLon, int32_t fixLat, int32_t heading, bool allowReverse,
                     bool checkHeading) {
    MatchPolyline& scratch = *s_.scratch;
    const int32_t n = line->count();
    scratch.Clear();
    if (n < 3) return false;
    for (int32_t j = 0; j + 1 < n; ++j)
      scratch.Append(Half(line->x[j], line->x[j + 1]), Half(line->y[j], line->y[j + 1]), 0);
    const Line scratchLine = s_.scratch;
    s_.best = kStageBest;
    bool first = false;
    for (int32_t j = 0; j + 1 < scratch.count(); ++j)
      if (TestSegment(scratchLine, j, fixLon, fixLat, heading, allowReverse, checkHeading)) first = true;
    bool result = false;
    if (first) {
      s_.best = kStageBest;
      // Each acceptance moves the test position onto the newest projection.
      for (int32_t i = 0; i + 1 < n; ++i)
        if (TestSegment(line, i, s_.cand.lon, s_.cand.lat, heading, allowReverse, checkHeading))
          result = true;
    }
    scratch.Clear();
    return result;
  }

  bool TestEndPoint(const Line& line, int32_t fixLon, int32_t fixLat) {
    const int32_t last = line->count() - 1;
    const double offLon = static_cast<double>(int64_t{line->x[last]} - fixLon);
    const double offLat = static_cast<double>(int64_t{line->y[last]} - fixLat);
    const double distance = sqrt(offLon * offLon + offLat * offLat) * 0.1;
    if (!(distance <= kMaxDistance) || !(distance < s_.best)) return false;
    s_.cand.lon = line->x[last];
    s_.cand.lat = line->y[last];
    s_.cand.roadClass = line->attr[last] & kMatchClassMask;
    s_.cand.line = line;  // the heading stays that of the last accepted segment
    s_.best = distance;
    return true;
  }

  void Commit(SnaptorMatchKind kind) {
    if (!InCommitRange(s_.cand.lon, s_.cand.lat)) return;
    s_.lastLon = s_.cand.lon;
    s_.lastLat = s_.cand.lat;
    s_.lastHeading = s_.cand.heading;
    s_.lastClass = s_.cand.roadClass;
    s_.lastPolyline = s_.cand.line;
    s_.lastKind = kind;
    *outLon_ = s_.cand.lon;
    *outLat_ = s_.cand.lat;
    *outHeading_ = s_.cand.heading;
  }

  void ResetScratch() { s_.scratch = std::make_shared<MatchPolyline>(); }

  // The route: its segments, then the chord of their midpoints, then its last point.
  bool Stage1(int32_t fixLon, int32_t fixLat, int32_t heading, bool checkHeading) {
    for (const std::shared_ptr<MatchPolyline>& route : s_.routes) {
      if (!route || route->count() == 0) continue;
      const Line line = route;
      bool any = false;
      for (int32_t i = 0; i + 1 < line->count(); ++i)
        if (TestSegment(line, i, fixLon, fixLat, heading, false, checkHeading)) {
          Commit(kMatchRouteSegment);
          any = true;
        }
      if (any) return true;
      if (TestMidpoints(line, fixLon, fixLat, heading, false, checkHeading)) {
        Commit(kMatchRouteMidpoints);
        ResetScratch();
        return true;
      }
      if (TestEndPoint(line, fixLon, fixLat)) {
        Commit(kMatchRouteEnd);
        return true;
      }
    }
    return false;
  }

  // The roads around the last position: the road matched last, then a road of its class, then any.
  bool Stage2(int32_t fixLon, int32_t fixLat, int32_t heading, bool checkHeading) {
    const int64_t minX = int64_t{s_.lastLon} - kSearchHalf, maxX = int64_t{s_.lastLon} + kSearchHalf;
    const int64_t minY = int64_t{s_.lastLat} - kSearchHalf, maxY = int64_t{s_.lastLat} + kSearchHalf;
    if (s_.lastPolyline && s_.lastPolyline->count() > 0) {
      const Line last = s_.lastPolyline;
      if (Overlaps(*last, minX, minY, maxX, maxY) && last->count() >= 2) {
        s_.best = kStageBest;
        if (TestAllSegments(last, fixLon, fixLat, heading, true, checkHeading)) {
          Commit(kMatchLastRoad);
          return true;
        }
      }
      if (TestMidpoints(last, fixLon, fixLat, heading, true, checkHeading)) {
        Commit(kMatchLastRoadMidpoints);
        ResetScratch();
        return true;
      }
    }
    std::vector<Line> candidates;
    for (const MatchRoadEntry& r : s_.roads) {
      if (r.line->count() == 0 || !Overlaps(*r.line, minX, minY, maxX, maxY)) continue;
      s_.best = kStageBest;
      if (TestAllSegments(r.line, fixLon, fixLat, heading, true, checkHeading)) candidates.push_back(r.line);
    }
    if (candidates.empty()) return false;
    s_.best = kStageBest;
    if (s_.lastClass != 0) {
      bool any = false;
      for (const Line& line : candidates)
        if ((line->attr[0] & kMatchClassMask) == s_.lastClass &&
            TestAllSegments(line, fixLon, fixLat, heading, true, checkHeading))
          any = true;
      if (any) {
        Commit(kMatchSameClassRoad);
        return true;
      }
    }
    s_.best = kStageBest;
    bool any = false;
    for (const Line& line : candidates)
      if (TestAllSegments(line, fixLon, fixLat, heading, true, checkHeading)) any = true;
    if (any) {
      Commit(kMatchAnyRoad);
      return true;
    }
    return false;
  }

  // The heading estimate from the matched positions: the direction between the midpoints of the last
  // three moves of at least 10 units (a move of more than 1,000 restarts the history).
  void UpdateHeading(int32_t lon, int32_t lat) {
    if (s_.h0.empty()) {
      s_.h0 = MatchHistoryPoint{lon, lat};
      s_.estimate = s_.lastHeading;
      return;
    }
    const double moveLon = static_cast<double>(int64_t{lon} - s_.h0.lon);
    const double moveLat = static_cast<double>(int64_t{lat} - s_.h0.lat);
    const double move = sqrt(moveLon * moveLon + moveLat * moveLat) * 0.1;
    if (move < 10.0) {
      *outHeading_ = s_.estimate;
      return;
    }
    if (move > 1000.0) {
      s_.h0 = s_.h1 = s_.h2 = MatchHistoryPoint();
      return;
    }
    s_.h2 = s_.h1;
    s_.h1 = s_.h0;
    s_.h0 = MatchHistoryPoint{lon, lat};
    if (s_.h2.lon < 1 || s_.h2.lat < 1) return;
    const int32_t olderLon = Half(s_.h2.lon, s_.h1.lon), olderLat = Half(s_.h2.lat, s_.h1.lat);
    const int32_t newerLon = Half(s_.h1.lon, s_.h0.lon), newerLat = Half(s_.h1.lat, s_.h0.lat);
    s_.estimate = HeadingOf(int64_t{newerLon} - olderLon, int64_t{newerLat} - olderLat);
    *outHeading_ = s_.estimate;
  }

 private:
  EngineState& s_;
  int32_t* outLon_;
  int32_t* outLat_;
  int32_t* outHeading_;
};

}  // namespace

// ---- The core and its loader thread ----

MatchCore::MatchCore(MatchShapeStore* store) : store_(store) {
  {
    std::lock_guard<std::mutex> lock(State().mu);
    State().Reset();
  }
  if (!State().loaderThreadEnabled.load()) return;
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  run_.store(true);
  thread_ = CreateThread(nullptr, 0, &MatchCore::ThreadMain, this, 0, nullptr);
  if (thread_) SetThreadPriority(thread_, THREAD_PRIORITY_NORMAL);
}

MatchCore::~MatchCore() {
  if (thread_) {
    // The thread waits on the wake event between passes, so it sees the cleared run flag at once;
    // only a pass that is reading a file makes the owner wait, for that one read.
    run_.store(false);
    SetEvent(wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (wake_) CloseHandle(wake_);
  std::lock_guard<std::mutex> lock(State().mu);
  EngineState& s = State();
  s.EmptyCache();
  s.routes.clear();
  s.pendingRoute.reset();
  s.scratch.reset();
  s.lastPolyline.reset();
  s.cand.line.reset();
}

void MatchCore::RunPass(const int32_t* aroundLon, const int32_t* aroundLat) {
  // A pass that runs out of memory changes nothing half-way: each cell goes into the cache whole or
  // not at all, and the next pass tries again.
  try {
    EngineState& s = State();
    int32_t lon = 0, lat = 0;
    std::u16string folder;
    bool hasFolder = false;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      lon = aroundLon && aroundLat ? *aroundLon : s.lastLon;
      lat = aroundLon && aroundLat ? *aroundLat : s.lastLat;
      folder = store_->folder;
      hasFolder = store_->hasFolder;
      generation = s.generation;
    }
    // Without a position the loader keeps what it has and waits for the next Match.
    if (lon <= 0 || lat <= 0) return;
    const std::vector<CellKey> window = Snaptor_CellWindow(lon, lat);
    for (const CellKey& cell : window) {
      {
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.IsLoaded(cell)) continue;
      }
      if (!hasFolder) continue;
      std::vector<MatchPolyline> lines;
      if (Snaptor_LoadCell(folder, kCellLevel, cell.lon, cell.lat, &lines) != 0) continue;
      std::vector<MatchRoadEntry> entries;
      entries.reserve(lines.size());
      for (MatchPolyline& l : lines)
        entries.push_back(MatchRoadEntry{cell, std::make_shared<const MatchPolyline>(std::move(l))});
      std::lock_guard<std::mutex> lock(s.mu);
      if (s.generation != generation || s.IsLoaded(cell)) continue;
      s.roads.reserve(s.roads.size() + entries.size());
      s.loaded.reserve(s.loaded.size() + 1);
      for (MatchRoadEntry& e : entries) s.roads.push_back(std::move(e));
      s.loaded.push_back(cell);
    }
    std::lock_guard<std::mutex> lock(s.mu);
    std::vector<CellKey> gone;
    for (const CellKey& k : s.loaded) {
      bool inWindow = false;
      for (const CellKey& w : window)
        if (w == k) inWindow = true;
      if (!inWindow) gone.push_back(k);
    }
    for (const CellKey& k : gone) s.DropCell(k);
  } catch (const std::bad_alloc&) {
  }
}

DWORD WINAPI MatchCore::ThreadMain(LPVOID param) {
  auto* core = static_cast<MatchCore*>(param);
  while (core->run_.load()) {
    core->RunPass();
    if (!core->run_.load()) break;
    WaitForSingleObject(core->wake_, kLoaderPeriodMs);
  }
  return 0;
}

MatchCore* MatchingIOAccess::Core(MatchingIO* io) { return io ? io->core_ : nullptr; }

// ---- The exported class ----
//
// No exception leaves an exported call: an allocation failure answers the call's own failure (no
// engine, no match, no route, no folder) and leaves the engine state whole.

MatchingIO::MatchingIO() {
  try {
    store_ = new MatchShapeStore;
    core_ = new MatchCore(store_);
  } catch (const std::bad_alloc&) {
    delete store_;
    store_ = nullptr;
    core_ = nullptr;
  }
}

MatchingIO::~MatchingIO() {
  delete core_;  // stops the loader thread before the folder it reads goes
  delete store_;
}

int32_t MatchingIO::Match(int32_t lon, int32_t lat, int32_t, int32_t* outLon, int32_t* outLat,
                          int32_t* outHeading) {
  if (!core_ || !outLon || !outLat || !outHeading) return 0;
  if (lon <= 0 || lat <= 0) return 0;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.lastLon = lon;
  s.lastLat = lat;
  s.lastHeading = 0;
  *outLon = lon;
  *outLat = lat;
  *outHeading = 0;
  s.best = kMaxDistance;
  int32_t heading = 0;
  bool checkHeading = false;
  if (s.estimate != -1) {
    *outHeading = s.estimate;
    heading = s.estimate;
    checkHeading = true;
  }
  Matcher m(s, outLon, outLat, outHeading);
  try {
    if (!s.routes.empty() && m.Stage1(lon, lat, heading, checkHeading)) {
      m.UpdateHeading(*outLon, *outLat);
      return 1;
    }
    if (m.Stage2(lon, lat, heading, checkHeading)) {
      m.UpdateHeading(*outLon, *outLat);
      return 2;
    }
  } catch (const std::bad_alloc&) {
    // No match: the fix itself is answered, as for a fix far from every shape.
    *outLon = lon;
    *outLat = lat;
    *outHeading = checkHeading ? heading : 0;
    s.lastLon = lon;
    s.lastLat = lat;
    s.lastHeading = 0;
  }
  m.UpdateHeading(lon, lat);
  s.lastPolyline.reset();
  s.lastClass = 0;
  s.lastKind = kMatchNone;
  return 0;
}

void MatchingIO::clearRouteData() {
  if (!core_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (IsRouteMatch(s.lastKind)) {
    s.lastClass = 0;
    s.lastPolyline.reset();
    s.lastKind = kMatchNone;
    s.lastLon = s.lastLat = s.lastHeading = 0;
  }
  s.routes.clear();
  s.pendingRoute.reset();
  try {
    s.pendingRoute = std::make_shared<MatchPolyline>();
  } catch (const std::bad_alloc&) {
    // Without a pending polyline the points that follow are refused and no route is set.
  }
}

void MatchingIO::addRoutePoint(double lon, double lat) {
  if (!core_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.pendingRoute) return;
  // Values beyond 32 bits are no coordinates; clamp before the conversion, which would be undefined.
  auto toUnits = [](double v) -> int32_t {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
  };
  try {
    s.pendingRoute->Append(toUnits(lon), toUnits(lat), 0);
  } catch (const std::bad_alloc&) {
    // A route without one of its points would snap the car onto a road it does not take: the whole
    // pending route goes, and setRouteData sets none.
    s.pendingRoute.reset();
  }
}

void MatchingIO::setRouteData() {
  if (!core_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.routes.clear();
  try {
    if (s.pendingRoute) s.routes.push_back(s.pendingRoute);
  } catch (const std::bad_alloc&) {
    // No route.
  }
}

void MatchingIO::SetMatchingFolder(const WCHAR* folder) {
  if (!core_ || !store_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.EmptyCache();
  store_->hasFolder = false;
  store_->folder.clear();
  if (!folder || !folder[0]) return;
  try {
    store_->folder = folder;
    store_->hasFolder = true;
  } catch (const std::bad_alloc&) {
    // No folder: the loader reads nothing until the next call.
  }
}

const WCHAR* MatchingIO::GetMatchingFolder() {
  if (!store_) return nullptr;
  std::lock_guard<std::mutex> lock(State().mu);
  return store_->hasFolder ? store_->folder.c_str() : nullptr;
}

int32_t Snaptor_EngineSegmentHeading(int64_t dx, int64_t dy) { return HeadingOf(dx, dy); }

int32_t Snaptor_EngineHeadingDifference(int32_t a, int32_t b) { return HeadingDifference(a, b); }
