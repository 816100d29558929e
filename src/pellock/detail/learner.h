// The pair-merging learner (model kind 2): from the 256 single bytes it joins adjacent symbols of
// the sample whose score per byte reaches a threshold into longer symbols, counting how often
// each is used, and hands the symbols over as a learned run of phrase counts. Its state survives
// between samples in the learner file. Scores and probabilities are single precision with the
// powers in double precision, and bytes are classified with the C locale's classes, so the same
// sample gives the same symbols on every host.
#pragma once

#include <cstdint>

#include "pellock/detail/avl_tree.h"
#include "pellock/detail/codec.h"

enum : uint32_t {
  DMT_MAGIC_SYMBOLS = 0xAC7F4441u,
  DMT_MAGIC_LIST = 0xAC7F4941u,
};

enum : uint8_t {
  DMT_SYM_SINGLE = 0x01,
  DMT_SYM_USED = 0x02,      // used in the current parse
  DMT_SYM_PUNCT_START = 0x08,  // begins with a byte that is not a letter or digit
  DMT_SYM_PUNCT_ONLY = 0x10,   // consists of such bytes only
};

// One symbol as the learner file stores it (20 bytes).
struct dmt_symbol {
  uint32_t left;    // a single byte: the byte
  uint32_t right;
  float probability;
  uint32_t uses;
  uint16_t references;
  uint8_t length;
  uint8_t flags;
};
static_assert(sizeof(dmt_symbol) == 20, "symbols are charged and stored at 20 bytes");

// The bytes a symbol stands for, registered once in the pair index.
struct dmt_expansion {
  uint32_t references;
  uint32_t symbol;
  const uint8_t* bytes;
  uint32_t length;
};

enum : uint32_t {
  DMT_LEARNER_PIECE = 524288,
  DMT_EXCHANGE_SYMBOLS = 262144,
  DMT_SYMBOL_CAPACITY_DEFAULT = 4194304,
  DMT_SINGLE_SYMBOLS = 256,
};

struct dmt_learner {
  // the learner table: byte and byte-pair counts of the sample
  uint32_t byte_counts[256];
  uint32_t* pair_counts;      // 65,536
  uint32_t total_bytes, total_pairs;
  uint32_t processed;         // bytes of the current pass
  uint32_t pass_budget;       // parameter 13
  uint32_t* exchange;         // the sequence under merge
  uint32_t exchange_fill;
  uint32_t sample_start, resume;  // input offsets: where the sample starts, where a pass goes on
  uint8_t* piece;
  // the learner state
  uint32_t* list;
  uint32_t list_cap, list_fill, list_start;
  uint32_t capacity;          // symbols
  uint32_t symbols;
  dmt_symbol* table;
  uint32_t largest;           // longest symbol in bytes
  uint32_t pass_uses;
  float rank_single, rank_pair;
  float* pair_probability;    // 65,536
  float thresholds[8];
  int32_t settings[3];        // parameters 10, 11, 12; -1 when not set
  uint32_t learned;           // sample bytes learned by the merge passes
  // the pair index
  dmt_btree** levels;         // by expansion length - 1: 256 buckets each
  uint32_t level_count;
  dmt_expansion*** pages;     // the expansions by symbol number, 2,048 a page
  uint32_t page_count;
  uint32_t registered;
  uint8_t* join[2];           // concatenation buffers
  uint32_t join_cap[2];
  uint32_t join_length[2];
};

// The learner of a kind-2 model, made with its tables on first use; null when memory is short.
dmt_learner* dmt_model_learner(dmt_model* m);
void dmt_learner_free(dmt_model* m);

// ---- Pair index ----
int32_t dmt_pair_index_create(dmt_model* m, uint32_t capacity);
// 0 registered, 1 the expansion is already registered (nothing changed), -6 number or count at
// capacity, -3.
int32_t dmt_register_expansion(dmt_model* m, uint32_t symbol, const uint8_t* bytes,
                               uint32_t length);
int32_t dmt_find_expansion(dmt_learner* x, const uint8_t* bytes, uint32_t length);
// The joined bytes of a and b in buffer 0 or 1: 0, -6 (a or b not registered), -3.
int32_t dmt_join_expansions(dmt_model* m, uint32_t buffer, uint32_t a, uint32_t b);
// The symbol standing for a's bytes followed by b's, or -1.
int32_t dmt_find_pair(dmt_model* m, uint32_t buffer, uint32_t a, uint32_t b);
// The symbol array for the capacity and the pair index with the single bytes: 0 or -3, -13.
int32_t dmt_prepare_symbols(dmt_model* m, uint32_t capacity);

// ---- List ----
int32_t dmt_list_reset(dmt_model* m, uint32_t size);
int32_t dmt_list_append(dmt_model* m, uint32_t symbol);
// Appends the bytes of a symbol to out (room for the learner's largest length); their number.
uint32_t dmt_expand_symbol(const dmt_learner* x, uint32_t symbol, uint8_t* out);

// ---- Passes ----
// Counts the bytes and byte pairs of the sample from the input's position, and makes the
// probabilities, ranks, thresholds and single-byte symbols. -7, -3, -1.
int32_t dmt_learner_statistics_pass(dmt_model* m);
// The score of joining x and y.
float dmt_learner_score(const dmt_model* m, uint32_t x, uint32_t y);
// One merge pass from where the last one ended: 0 at the end of the sample, 1 when the table
// filled up (the unused rest of the piece is read again by the next pass), -1, -3, -7.
int32_t dmt_merge_pass(dmt_model* m);
// The merge sweep over symbols [from, fill) of the exchange buffer.
void dmt_merge_sweep(dmt_model* m, uint32_t from);
// The statistics pass, the budget of parameter 13, the single-byte symbols and the list.
int32_t dmt_begin_merging(dmt_model* m);
// A merge pass and the used symbols of the round appended to the list: its result, -63, -3.
int32_t dmt_end_merging_round(dmt_model* m);
// The round's merged symbols as a learned run at the output's position.
int32_t dmt_export_symbols(dmt_model* m, bool final_state);
// Back to the single bytes for the next round.
int32_t dmt_cut_symbols(dmt_model* m);

// ---- Learner file ----
int32_t dmt_write_learner_file(dmt_model* m);
// Reads a learner file at the model input into the model's learner. -6, -7, -8, -16, -25, -28, -3.
int32_t dmt_load_learner(dmt_model* m);
