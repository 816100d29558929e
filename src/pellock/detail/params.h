// The settings a model carries for learning and encoding, set and read by key. They live in the
// model object so that the authoring steps can pass them on with the model.
#pragma once

#include <cstdint>

struct dmt_learning {
  uint8_t initialised;      // the defaults below are filled in on first use
  uint8_t smallest_m1;      // key 1
  uint8_t block_smallest;   // learning block: smallest length (key 1 value + 1)
  uint8_t block_largest;    // learning block: largest length (key 2)
  uint8_t selection;        // key 17, 8 bits
  uint32_t margin;          // key 3
  uint32_t margin_step;     // key 4
  uint32_t piece;           // key 5
  uint32_t variant;         // key 6
  uint32_t field9;          // key 9
  uint32_t pair_limit;      // key 8, stored plus 256
  uint32_t learner[4];      // keys 10-13
  uint32_t memory_limit;    // 0x1001
  uint32_t sample_bytes;    // 0x1002
  uint32_t run_min, run_max;  // 0x9012, 0x9013
  uint32_t inputs;          // 0x8006
  uint32_t flags;           // model flag bits set by key
  uintptr_t selection_budget;  // 0x200C
  // The learning block beyond the keys: the lengths the learned runs covered (starting inverted,
  // 255 and 2, so that the first run sets both), the length above which construction keeps
  // nothing, the runs written and the sample bytes they learned, the seed pass's time, the block
  // size the recount parses with, and the length of the header the statistics start behind.
  uint8_t seen_smallest;
  uint8_t seen_largest;
  uint8_t third_length;
  uint32_t runs;
  uint32_t learned;
  int32_t elapsed_ms;
  uint32_t block_size;
  uint32_t header_length;
};

struct dmt_model;
// The model's learning settings, their defaults filled in on first use.
dmt_learning* dmt_model_learning(dmt_model* m);
