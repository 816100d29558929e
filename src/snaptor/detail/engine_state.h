// The matching engine's process-wide state and its loader core, shared by the engine and by its
// testing library (the hooks of snaptor_hooks.h), which the delivered library does not carry.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "snaptor/match_kind.h"
#include "snaptor/match_polyline.h"
#include "snaptor/road_file.h"
#include "wincompat/wintypes.h"

class MatchingIO;

using MatchLine = std::shared_ptr<const MatchPolyline>;

struct MatchHistoryPoint {
  int32_t lon = 0;
  int32_t lat = 0;
  bool empty() const { return lon == 0 && lat == 0; }
};

struct MatchCandidate {
  int32_t lon = 0, lat = 0;
  int32_t roadClass = 0;
  int32_t heading = 0;
  MatchLine line;
};

struct MatchRoadEntry {
  CellKey cell;
  MatchLine line;
};

struct EngineState {
  std::mutex mu;
  std::shared_ptr<MatchPolyline> pendingRoute;
  // The route list holds the handed-over pending polyline itself; shared ownership releases it once,
  // whichever of the two lets go last.
  std::vector<std::shared_ptr<MatchPolyline>> routes;
  int32_t lastLon = 0, lastLat = 0, lastHeading = 0, lastClass = 0;
  int32_t lastKind = kMatchNone;  // a SnaptorMatchKind
  MatchLine lastPolyline;
  double best = 0.0;
  MatchCandidate cand;
  std::shared_ptr<MatchPolyline> scratch;
  MatchHistoryPoint h0, h1, h2;
  int32_t estimate = -1;
  // The road cache.
  std::vector<MatchRoadEntry> roads;
  std::vector<CellKey> loaded;
  uint64_t generation = 0;  // raised whenever the cache is emptied
  // Whether a new engine core starts its loader thread (process-wide; the tests run passes by hand).
  std::atomic<bool> loaderThreadEnabled{true};

  // May throw std::bad_alloc; the exported calls catch it.
  void Reset();
  void EmptyCache();
  bool IsLoaded(const CellKey& k) const;
  void DropCell(const CellKey& k);
};

// The one engine state of the process: a second MatchingIO shares it. Never destroyed, so that a
// MatchingIO deleted by a static destructor still finds it.
EngineState& Snaptor_EngineState();
// The engine's heading of a segment and difference of two headings, for the testing hooks.
int32_t Snaptor_EngineSegmentHeading(int64_t dx, int64_t dy);
int32_t Snaptor_EngineHeadingDifference(int32_t a, int32_t b);

class MatchShapeStore {
 public:
  virtual ~MatchShapeStore() = default;
  // Guarded by the engine lock: the loader thread copies it at the start of every pass.
  std::u16string folder;
  bool hasFolder = false;
};

// The engine core of one MatchingIO: it resets the engine state and runs the loader thread.
class MatchCore {
 public:
  explicit MatchCore(MatchShapeStore* store);
  virtual ~MatchCore();
  MatchCore(const MatchCore&) = delete;
  MatchCore& operator=(const MatchCore&) = delete;

  // One loader pass: loads the window's cells around the last position (or around the given one:
  // the replay's loader, which keeps the window of the coming fix loaded) and drops those that left
  // it.
  void RunPass(const int32_t* aroundLon = nullptr, const int32_t* aroundLat = nullptr);

 private:
  static DWORD WINAPI ThreadMain(LPVOID param);

  MatchShapeStore* store_;
  HANDLE thread_ = nullptr;
  HANDLE wake_ = nullptr;
  std::atomic<bool> run_{false};
};

struct MatchingIOAccess {
  static MatchCore* Core(MatchingIO* io);
};
