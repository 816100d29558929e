// Synthetic drives replayed through the matching engine, with the fixes that were not matched onto
// the road driven sorted by cause: for the replay command's report and the tests that keep matching
// without noise explained by the engine's own rules.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "prmwriter/trace_synth.h"

// Why a fix was not matched onto the road driven. The engine's own rules come first; the others
// would be faults of the road files, the loader schedule or the synthetic drive.
enum class MissCause {
  kDistanceCap,     // the road driven lies beyond the engine's 20 (units / 10)
  kHeadingAtStart,  // the heading test turned the road away while the estimate still holds the
                    // first match's heading (the three-point estimate is not yet made)
  kHeadingAtTurn,   // the heading test turned the road away after a turn (the estimate lags)
  kNoProjection,    // the fix projects onto no stored segment of the road: it lies past a segment's
                    // end at a bend whose points the cell grid rounded, or in the sliver at a cell's
                    // east or north edge that cell units (0..2047 of 2048) do not reach
  kLastRoadKept,    // another road matched because it was the last one matched (kinds 4, 5)
  kSameClassKept,   // another road of the last match's class was preferred (kind 6)
  kOtherRoadFirst,  // another road as near as the road driven (or, with noise, nearer) was found
                    // first (kind 7)
  kOffItsRoad,      // ours: the point a synthetic fix was taken at does not lie on its road
  kNotInRoadFiles,  // ours: the road files lack the road driven near the fix
  kCellNotLoaded,   // ours: the cell of the road driven was not loaded when the fix came
  kUnexplained,
  kCount,
};
constexpr int kMissCauseCount = static_cast<int>(MissCause::kCount);
const char* MissCause_Name(MissCause cause);
// True for the causes that are rules of the engine (or of its file format).
bool MissCause_IsEngineRule(MissCause cause);

struct DriveOptions {
  int routes = 20;
  double length = 3000, spacing = 14;  // 50 km/h at one fix a second
  double sigma = 0;
  uint32_t seed = 1;
  bool classify = false;
};

struct DriveTally {
  long fixes = 0, matched = 0, right = 0;
  long firstFixes = 0, firstRight = 0;          // the first five fixes of each drive
  long misses[2][kMissCauseCount] = {};         // [first five, later][cause], when classified
};

// One fix as matched: its index in its drive, the fix, the result and the matched position.
using DriveFixObserver =
    std::function<void(size_t index, const TraceFix& fix, int32_t result, int32_t lon, int32_t lat, int32_t heading)>;

// Drives the routes over the map on the road files of folder (a device path of the current device
// root, written from the same map) and counts the fixes matched onto the road driven. The loader runs
// one pass around every fix before it is matched, as a loader thread that has kept up with the
// vehicle has by then.
void ReplaySyntheticDrives(const MapText& map, const std::u16string& folder, const DriveOptions& options,
                           DriveTally* tally, const DriveFixObserver& observe = nullptr);
