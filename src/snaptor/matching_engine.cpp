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
#include <string>
#include <vector>

#include "snaptor/match_polyline.h"
#include "snaptor/matching_io.h"
#include "snaptor/road_file.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

using Line = std::shared_ptr<const MatchPolyline>;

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

struct HistoryPoint {
  int32_t lon = 0;
  int32_t lat = 0;
  bool empty() const { return lon == 0 && lat == 0; }
};

struct Candidate {
  int32_t lon = 0, lat = 0;
  int32_t cls = 0;
  int32_t heading = 0;
  Line line;
};

struct RoadEntry {
  CellKey cell;
  Line line;
};

struct EngineState {
  std::mutex mu;
  std::shared_ptr<MatchPolyline> pendingRoute;
  // The route list holds the handed-over pending polyline itself; shared ownership releases it once,
  // whichever of the two lets go last.
  std::vector<std::shared_ptr<MatchPolyline>> routes;
  int32_t lastLon = 0, lastLat = 0, lastHeading = 0, lastClass = 0, lastKind = 0;
  Line lastPolyline;
  double best = 0.0;
  Candidate cand;
  std::shared_ptr<MatchPolyline> scratch;
  HistoryPoint h0, h1, h2;
  int32_t estimate = -1;
  // The road cache.
  std::vector<RoadEntry> roads;
  std::vector<CellKey> loaded;
  uint64_t generation = 0;  // raised whenever the cache is emptied

  void Reset() {
    pendingRoute = std::make_shared<MatchPolyline>();
    routes.clear();
    lastLon = lastLat = lastHeading = lastClass = lastKind = 0;
    lastPolyline.reset();
    best = 0.0;
    cand = Candidate();
    scratch = std::make_shared<MatchPolyline>();
    h0 = h1 = h2 = HistoryPoint();
    estimate = -1;
    EmptyCache();
  }
  void EmptyCache() {
    roads.clear();
    loaded.clear();
    ++generation;
  }
  bool IsLoaded(const CellKey& k) const {
    for (const CellKey& c : loaded)
      if (c == k) return true;
    return false;
  }
  void DropCell(const CellKey& k) {
    std::vector<RoadEntry> kept;
    kept.reserve(roads.size());
    for (RoadEntry& r : roads)
      if (!(r.cell == k)) kept.push_back(std::move(r));
    roads.swap(kept);
    for (size_t i = 0; i < loaded.size(); ++i)
      if (loaded[i] == k) {
        loaded.erase(loaded.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
  }
};

// The one engine state of the process: a second MatchingIO shares it. Never destroyed, so that a
// MatchingIO deleted by a static destructor still finds it.
EngineState& State() {
  static EngineState* s = [] {
    auto* st = new EngineState;
    st->Reset();
    return st;
  }();
  return *s;
}

std::atomic<bool> g_loaderThreadEnabled{true};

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
class Matcher {
 public:
  Matcher(EngineState& s, int32_t* outLon, int32_t* outLat, int32_t* outHeading)
      : s_(s), outLon_(outLon), outLat_(outLat), outHeading_(outHeading) {}

  bool TestSegment(const Line& p, int32_t i, int32_t a, int32_t b, int32_t c, bool r, bool f) {
    const MatchPolyline& P = *p;
    // The products of two coordinate differences overflow 32 bits beyond about 46,000 units (under
    // a minute of arc): 64 bits keep far segments far.
    const int64_t dx = int64_t{P.x[i + 1]} - P.x[i];
    const int64_t dy = int64_t{P.y[i + 1]} - P.y[i];
    const int64_t den = dx * dx + dy * dy;
    if (den == 0) return false;
    const int64_t num = (int64_t{a} - P.x[i]) * dx + (int64_t{b} - P.y[i]) * dy;
    const double t = static_cast<double>(num) / static_cast<double>(den);
    if (!(t >= 0.0 && t <= 1.0)) return false;
    const double px = P.x[i] + t * static_cast<double>(dx);
    const double py = P.y[i] + t * static_cast<double>(dy);
    const double ex = a - px, ey = b - py;
    const int64_t units = static_cast<int64_t>(sqrt(ex * ex + ey * ey));
    const double d = static_cast<double>(units / 10);
    const int32_t s = HeadingOf(dx, dy);
    if (f && HeadingDifference(c, s) > kHeadingTolerance) {
      const int32_t code = (P.attr[i] >> kMatchDirectionShift) & 7;
      const bool reverseOk = r && code >= 1 && code <= 3 && HeadingDifference(c, s + 180) <= kHeadingTolerance;
      if (!reverseOk) return false;
    }
    if (!(d <= kMaxDistance) || !(d < s_.best)) return false;
    s_.cand.lon = static_cast<int32_t>(px);
    s_.cand.lat = static_cast<int32_t>(py);
    s_.cand.cls = P.attr[i] & kMatchClassMask;
    s_.cand.heading = s;
    s_.cand.line = p;
    s_.best = d;
    return true;
  }

  bool TestAllSegments(const Line& p, int32_t a, int32_t b, int32_t c, bool r, bool f) {
    bool any = false;
    for (int32_t i = 0; i + 1 < p->count(); ++i)
      if (TestSegment(p, i, a, b, c, r, f)) any = true;
    return any;
  }

  bool TestMidpoints(const Line& p, int32_t a, int32_t b, int32_t c, bool r, bool f) {
    MatchPolyline& scratch = *s_.scratch;
    const int32_t n = p->count();
    scratch.Clear();
    if (n < 3) return false;
    for (int32_t j = 0; j + 1 < n; ++j)
      scratch.Append(Half(p->x[j], p->x[j + 1]), Half(p->y[j], p->y[j + 1]), 0);
    const Line scratchLine = s_.scratch;
    s_.best = kStageBest;
    bool first = false;
    for (int32_t j = 0; j + 1 < scratch.count(); ++j)
      if (TestSegment(scratchLine, j, a, b, c, r, f)) first = true;
    bool result = false;
    if (first) {
      s_.best = kStageBest;
      // Each acceptance moves the test position onto the newest projection.
      for (int32_t i = 0; i + 1 < n; ++i)
        if (TestSegment(p, i, s_.cand.lon, s_.cand.lat, c, r, f)) result = true;
    }
    scratch.Clear();
    return result;
  }

  bool TestEndPoint(const Line& p, int32_t a, int32_t b) {
    const int32_t last = p->count() - 1;
    const double ex = static_cast<double>(int64_t{p->x[last]} - a);
    const double ey = static_cast<double>(int64_t{p->y[last]} - b);
    const double d = sqrt(ex * ex + ey * ey) * 0.1;
    if (!(d <= kMaxDistance) || !(d < s_.best)) return false;
    s_.cand.lon = p->x[last];
    s_.cand.lat = p->y[last];
    s_.cand.cls = p->attr[last] & kMatchClassMask;
    s_.cand.line = p;  // the heading stays that of the last accepted segment
    s_.best = d;
    return true;
  }

  void Commit(int32_t kind) {
    if (!InCommitRange(s_.cand.lon, s_.cand.lat)) return;
    s_.lastLon = s_.cand.lon;
    s_.lastLat = s_.cand.lat;
    s_.lastHeading = s_.cand.heading;
    s_.lastClass = s_.cand.cls;
    s_.lastPolyline = s_.cand.line;
    s_.lastKind = kind;
    *outLon_ = s_.cand.lon;
    *outLat_ = s_.cand.lat;
    *outHeading_ = s_.cand.heading;
  }

  void ResetScratch() { s_.scratch = std::make_shared<MatchPolyline>(); }

  bool Stage1(int32_t a, int32_t b, int32_t c, bool f) {
    for (const std::shared_ptr<MatchPolyline>& route : s_.routes) {
      if (!route || route->count() == 0) continue;
      const Line p = route;
      bool any = false;
      for (int32_t i = 0; i + 1 < p->count(); ++i)
        if (TestSegment(p, i, a, b, c, false, f)) {
          Commit(1);
          any = true;
        }
      if (any) return true;
      if (TestMidpoints(p, a, b, c, false, f)) {
        Commit(2);
        ResetScratch();
        return true;
      }
      if (TestEndPoint(p, a, b)) {
        Commit(3);
        return true;
      }
    }
    return false;
  }

  bool Stage2(int32_t a, int32_t b, int32_t c, bool f) {
    const int64_t minX = int64_t{s_.lastLon} - kSearchHalf, maxX = int64_t{s_.lastLon} + kSearchHalf;
    const int64_t minY = int64_t{s_.lastLat} - kSearchHalf, maxY = int64_t{s_.lastLat} + kSearchHalf;
    if (s_.lastPolyline && s_.lastPolyline->count() > 0) {
      const Line last = s_.lastPolyline;
      if (Overlaps(*last, minX, minY, maxX, maxY) && last->count() >= 2) {
        s_.best = kStageBest;
        if (TestAllSegments(last, a, b, c, true, f)) {
          Commit(4);
          return true;
        }
      }
      if (TestMidpoints(last, a, b, c, true, f)) {
        Commit(5);
        ResetScratch();
        return true;
      }
    }
    std::vector<Line> candidates;
    for (const RoadEntry& r : s_.roads) {
      if (r.line->count() == 0 || !Overlaps(*r.line, minX, minY, maxX, maxY)) continue;
      s_.best = kStageBest;
      if (TestAllSegments(r.line, a, b, c, true, f)) candidates.push_back(r.line);
    }
    if (candidates.empty()) return false;
    s_.best = kStageBest;
    if (s_.lastClass != 0) {
      bool any = false;
      for (const Line& p : candidates)
        if ((p->attr[0] & kMatchClassMask) == s_.lastClass && TestAllSegments(p, a, b, c, true, f)) any = true;
      if (any) {
        Commit(6);
        return true;
      }
    }
    s_.best = kStageBest;
    bool any = false;
    for (const Line& p : candidates)
      if (TestAllSegments(p, a, b, c, true, f)) any = true;
    if (any) {
      Commit(7);
      return true;
    }
    return false;
  }

  void UpdateHeading(int32_t a, int32_t b) {
    if (s_.h0.empty()) {
      s_.h0 = HistoryPoint{a, b};
      s_.estimate = s_.lastHeading;
      return;
    }
    const double ex = static_cast<double>(int64_t{a} - s_.h0.lon);
    const double ey = static_cast<double>(int64_t{b} - s_.h0.lat);
    const double m = sqrt(ex * ex + ey * ey) * 0.1;
    if (m < 10.0) {
      *outHeading_ = s_.estimate;
      return;
    }
    if (m > 1000.0) {
      s_.h0 = s_.h1 = s_.h2 = HistoryPoint();
      return;
    }
    s_.h2 = s_.h1;
    s_.h1 = s_.h0;
    s_.h0 = HistoryPoint{a, b};
    if (s_.h2.lon < 1 || s_.h2.lat < 1) return;
    const int32_t m1x = Half(s_.h2.lon, s_.h1.lon), m1y = Half(s_.h2.lat, s_.h1.lat);
    const int32_t m2x = Half(s_.h1.lon, s_.h0.lon), m2y = Half(s_.h1.lat, s_.h0.lat);
    s_.estimate = HeadingOf(int64_t{m2x} - m1x, int64_t{m2y} - m1y);
    *outHeading_ = s_.estimate;
  }

 private:
  EngineState& s_;
  int32_t* outLon_;
  int32_t* outLat_;
  int32_t* outHeading_;
};

}  // namespace

// ---- The folder holder and the core with its loader thread ----

class MatchShapeStore {
 public:
  virtual ~MatchShapeStore() = default;
  // Guarded by the engine lock: the loader thread copies it at the start of every pass.
  std::u16string folder;
  bool hasFolder = false;
};

class MatchCore {
 public:
  explicit MatchCore(MatchShapeStore* store) : store_(store) {
    {
      std::lock_guard<std::mutex> lock(State().mu);
      State().Reset();
    }
    if (!g_loaderThreadEnabled.load()) return;
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    run_.store(true);
    thread_ = CreateThread(nullptr, 0, &MatchCore::ThreadMain, this, 0, nullptr);
    if (thread_) SetThreadPriority(thread_, THREAD_PRIORITY_NORMAL);
  }

  virtual ~MatchCore() {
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

  void RunPass() {
    EngineState& s = State();
    int32_t lon = 0, lat = 0;
    std::u16string folder;
    bool hasFolder = false;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      lon = s.lastLon;
      lat = s.lastLat;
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
      std::lock_guard<std::mutex> lock(s.mu);
      if (s.generation != generation || s.IsLoaded(cell)) continue;
      for (MatchPolyline& l : lines)
        s.roads.push_back(RoadEntry{cell, std::make_shared<const MatchPolyline>(std::move(l))});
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
  }

 private:
  static DWORD WINAPI ThreadMain(LPVOID param) {
    auto* core = static_cast<MatchCore*>(param);
    while (core->run_.load()) {
      core->RunPass();
      if (!core->run_.load()) break;
      WaitForSingleObject(core->wake_, kLoaderPeriodMs);
    }
    return 0;
  }

  MatchShapeStore* store_;
  HANDLE thread_ = nullptr;
  HANDLE wake_ = nullptr;
  std::atomic<bool> run_{false};
};

struct MatchingIOAccess {
  static MatchCore* Core(MatchingIO* io) { return io ? io->core_ : nullptr; }
};

// ---- The exported class ----

MatchingIO::MatchingIO() {
  store_ = new (std::nothrow) MatchShapeStore;
  if (store_) core_ = new (std::nothrow) MatchCore(store_);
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
  int32_t c = 0;
  bool f = false;
  if (s.estimate != -1) {
    *outHeading = s.estimate;
    c = s.estimate;
    f = true;
  }
  Matcher m(s, outLon, outLat, outHeading);
  if (!s.routes.empty() && m.Stage1(lon, lat, c, f)) {
    m.UpdateHeading(*outLon, *outLat);
    return 1;
  }
  if (m.Stage2(lon, lat, c, f)) {
    m.UpdateHeading(*outLon, *outLat);
    return 2;
  }
  m.UpdateHeading(lon, lat);
  s.lastPolyline.reset();
  s.lastClass = 0;
  s.lastKind = 0;
  return 0;
}

void MatchingIO::clearRouteData() {
  if (!core_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.lastKind >= 1 && s.lastKind <= 3) {
    s.lastClass = 0;
    s.lastPolyline.reset();
    s.lastKind = 0;
    s.lastLon = s.lastLat = s.lastHeading = 0;
  }
  s.routes.clear();
  s.pendingRoute = std::make_shared<MatchPolyline>();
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
  s.pendingRoute->Append(toUnits(lon), toUnits(lat), 0);
}

void MatchingIO::setRouteData() {
  if (!core_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.routes.clear();
  if (s.pendingRoute) s.routes.push_back(s.pendingRoute);
}

void MatchingIO::SetMatchingFolder(const WCHAR* folder) {
  if (!core_ || !store_) return;
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.EmptyCache();
  store_->hasFolder = folder && folder[0];
  store_->folder = store_->hasFolder ? std::u16string(folder) : std::u16string();
}

const WCHAR* MatchingIO::GetMatchingFolder() {
  if (!store_) return nullptr;
  std::lock_guard<std::mutex> lock(State().mu);
  return store_->hasFolder ? store_->folder.c_str() : nullptr;
}

// ---- Hooks ----

void Snaptor_SetLoaderThreadEnabled(bool enabled) { g_loaderThreadEnabled.store(enabled); }

void Snaptor_RunLoaderPass(MatchingIO* io) {
  if (MatchCore* core = MatchingIOAccess::Core(io)) core->RunPass();
}

std::vector<CellKey> Snaptor_LoadedCells() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().loaded;
}

void Snaptor_AddRoad(const CellKey& cell, const MatchPolyline& line) {
  EngineState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.roads.push_back(RoadEntry{cell, std::make_shared<const MatchPolyline>(line)});
  if (!s.IsLoaded(cell)) s.loaded.push_back(cell);
}

int32_t Snaptor_LastKind() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().lastKind;
}

int32_t Snaptor_HeadingEstimate() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().estimate;
}
