// The hooks of snaptor_hooks.h. They are built into the testing library only (snaptor_testing), which
// the tests, the replay command and the benchmark link; the delivered library has none of them.
#include "snaptor/snaptor_hooks.h"

#include <memory>
#include <mutex>

#include "snaptor/detail/engine_state.h"

void Snaptor_SetLoaderThreadEnabled(bool enabled) {
  Snaptor_EngineState().loaderThreadEnabled.store(enabled);
}

void Snaptor_RunLoaderPass(MatchingIO* io) {
  if (MatchCore* core = MatchingIOAccess::Core(io)) core->RunPass();
}

void Snaptor_RunLoaderPassAround(MatchingIO* io, int32_t lon, int32_t lat) {
  if (MatchCore* core = MatchingIOAccess::Core(io)) core->RunPass(&lon, &lat);
}

std::vector<CellKey> Snaptor_LoadedCells() {
  EngineState& s = Snaptor_EngineState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.loaded;
}

void Snaptor_AddRoad(const CellKey& cell, const MatchPolyline& line) {
  EngineState& s = Snaptor_EngineState();
  std::lock_guard<std::mutex> lock(s.mu);
  s.roads.push_back(MatchRoadEntry{cell, std::make_shared<const MatchPolyline>(line)});
  if (!s.IsLoaded(cell)) s.loaded.push_back(cell);
}

int32_t Snaptor_LastKind() {
  EngineState& s = Snaptor_EngineState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.lastKind;
}

int32_t Snaptor_HeadingEstimate() {
  EngineState& s = Snaptor_EngineState();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.estimate;
}

int32_t Snaptor_SegmentHeading(int64_t dx, int64_t dy) { return Snaptor_EngineSegmentHeading(dx, dy); }

int32_t Snaptor_HeadingDifference(int32_t a, int32_t b) { return Snaptor_EngineHeadingDifference(a, b); }
