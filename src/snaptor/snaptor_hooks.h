// Hooks into the matching engine for its tests, the replay command and the benchmark: they run the
// loader by hand instead of on its thread, and look into or seed the road cache. The program never
// calls them: they are in the testing library snaptor_testing (the engine's code with the hooks), not
// in the delivered library.
#pragma once

#include <stdint.h>

#include <vector>

#include "snaptor/match_kind.h"
#include "snaptor/road_file.h"

class MatchingIO;

// With false, MatchingIO objects created afterwards start no loader thread; the caller then runs the
// loader's passes itself with Snaptor_RunLoaderPass. The setting is process-wide (default true).
void Snaptor_SetLoaderThreadEnabled(bool enabled);
// One pass of the loader on the caller's thread: loads the window's cells around the last position
// and drops the cells that left it.
void Snaptor_RunLoaderPass(MatchingIO* io);
// The same pass around a given position instead of the last one, as a loader that has kept up with
// the vehicle would have run it by the time that fix comes.
void Snaptor_RunLoaderPassAround(MatchingIO* io, int32_t lon, int32_t lat);
// The loaded cells, in the order they were loaded.
std::vector<CellKey> Snaptor_LoadedCells();
// Puts a road polyline into the road cache as if a cell had held it (the cell joins the loaded ones).
void Snaptor_AddRoad(const CellKey& cell, const MatchPolyline& line);
// The kind of the last committed match (a SnaptorMatchKind: 0 none; 1-3 route, 4-7 roads) and the
// heading estimate.
int32_t Snaptor_LastKind();
int32_t Snaptor_HeadingEstimate();
// The engine's own heading of a segment (dx, dy) and difference of two headings, in whole degrees, so
// that a report can tell which fixes the heading test turned away.
int32_t Snaptor_SegmentHeading(int64_t dx, int64_t dy);
int32_t Snaptor_HeadingDifference(int32_t a, int32_t b);
