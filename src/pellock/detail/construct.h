// Dictionary construction: the learned runs of a statistics file merged one phrase length at a
// time, each length's candidates ordered by count (in memory, or by an external sort in the
// statistics file's scratch space behind its end when they do not fit the work area), and the
// phrases kept by the selection mode written as merged statistics (counted form) or as a plain
// dictionary of one or two sections.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

// Reads the runs of the statistics at the model input (positioned behind its header; the model's
// learning block holds the run count, read from the statistics header) and writes the result at
// the output's position behind the header length it sets (46 for statistics, 9 for a dictionary).
// The statistics must be open for reading and writing. 0, -1 (stopped), -3, -7, -11, -13, -77.
int32_t dmt_build_dictionary(dmt_model* m, bool byte_count_output);

// What construction decided, for the tests: the number of phrases of each length in sections 0
// and 1, and the candidates of each length after merging.
struct dmt_construction_report {
  uint32_t section0[256];
  uint32_t section1[256];
  uint32_t candidates[256];
  uint32_t external_sorts;  // lengths sorted through the scratch space
  uint32_t mode4_splits[16];  // the split sizes mode 4 compared, in order
  uint32_t mode4_compared;
};
const dmt_construction_report* dmt_last_construction(const dmt_model* m);
