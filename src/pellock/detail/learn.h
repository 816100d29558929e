// Learning from sample data, phrase-count side: the substring counting of a learning run, the
// writing of the run as a counted dictionary (a learned run), the recount of how often the
// longest-match parse uses each phrase, and the statistics header every statistics file opens
// with. The counts of every length live in one fixed-key tree per length, charged at the node
// size the format gives, so a run reaches its memory limit at the same sample byte on any host.
#pragma once

#include <cstdint>
#include <cstring>

#include "pellock/detail/codec.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/phrase_tree.h"

// Learning flags of the model (kept in its learning block's flags word).
enum : uint32_t {
  DMT_LF_STORAGE_GAIN = 0x8,       // selection modes 1 and 3 count the phrases' storage
  DMT_LF_RUN_INDEX = 0x2,          // a written run enters its strings into the match index
  DMT_LF_APPEND = 0x200,           // append to existing statistics
  DMT_LF_CLASS_PUNCT = 0x400,      // learner: a punctuation symbol follows only punctuation
  DMT_LF_CLASS_AGREE = 0x800,      // learner: joined symbols agree in their first byte's class
  DMT_LF_USE_RATIO = 0x1000,       // learner: scores from use counts, not probabilities
  DMT_LF_EXISTING = 0x2000,        // existing statistics present / learner table full
  DMT_LF_MERGE_RUNS = 0x40000,     // merge learned runs without selection
  DMT_LF_USE_COUNTS = 0x80000,     // counts are the parse's use counts, a count for every entry
  DMT_LF_REWOUND = 0x100000,       // the sample can be read again
  DMT_LF_FINALIZE = 0x800000,
  DMT_LF_COLLECTING = 0x1000000,   // statistics being collected
};

enum { DMT_STATISTICS_HEADER = 46, DMT_DICT_FILE_HEADER = 9 };

// Output through a buffer, with a running CRC-16 over what passes through Put; the first failure
// stays in rc and later writes do nothing.
struct dmt_crc_writer {
  dmt_write_fn write;
  void* handle;
  uint8_t buf[1024];
  uint32_t fill = 0;
  uint16_t crc = 0xFFFF;
  int32_t rc = 0;
  void Flush() {
    if (rc == 0 && fill) {
      const int32_t w = write(handle, buf, fill);
      if (w < 0 || static_cast<uint32_t>(w) != fill) rc = -11;
    }
    fill = 0;
  }
  void Put(const void* p, uint32_t n) {
    crc = dmt_crc16(p, n, crc);
    if (fill + n > sizeof buf) Flush();
    std::memcpy(buf + fill, p, n);
    fill += n;
  }
  // Bytes outside the CRC.
  void Raw(const void* p, uint32_t n) {
    Flush();
    if (rc == 0 && n) {
      const int32_t w = write(handle, p, n);
      if (w < 0 || static_cast<uint32_t>(w) != n) rc = -11;
    }
  }
};

// The counting state of a phrase-count model between and during learning runs.
struct dmt_counting {
  dmt_ktree trees[256];     // by length; made for the seed length + 1 .. the largest length
  uint8_t made[256];
  uint32_t distinct[256];   // strings of each length in its tree
  uint8_t* sample;          // one piece
  uint32_t sample_cap;
  uint16_t* seed_table;     // seeds of 1 or 2 bytes, kept through a run
  uint32_t seed_entries;
  dmt_ktree seed_tree;      // seeds of 3 bytes and more, made for each piece
  uint8_t seed_tree_made;
  uint32_t run_start;       // input offset of the current run
  uint32_t run_size;        // sample bytes it counted
  uint32_t* uses;           // the recount: uses of every string of the run, by code
  uint32_t use_entries;
  struct dmt_construction_report* report;  // what the last construction decided
};

// The model's counting state, made on first use; null when memory is short.
dmt_counting* dmt_model_counting(dmt_model* m);
// Frees the trees, the tables and the state.
void dmt_counting_free(dmt_model* m);

// The trees of the lengths seed length + 1 .. largest length that are not made yet; payload bytes
// behind each key (4: a 32-bit count). -13 for lengths outside 1 <= m < M <= 255, -3.
int32_t dmt_create_length_trees(dmt_model* m, uint32_t payload);
// Counts the repeats of one piece of n bytes (n < 65,536 - m) into the length trees, with the
// variant for the seed length (a direct table below 3 bytes, a tree from 3) and the number of
// earlier positions kept per seed. -3 when the memory limit is reached (the trees keep what was
// counted).
int32_t dmt_count_piece(dmt_model* m, const uint8_t* piece, uint32_t n);
// The same with the seed index chosen: the tree (any seed length) or the table (below 3 bytes).
int32_t dmt_count_piece_as(dmt_model* m, const uint8_t* piece, uint32_t n, bool tree);

// One learning run over the codec context's input from its current position: the bytes counted,
// 0 when the input had none left, -1 when the progress callback stopped it, or an error of writing
// the run to the output.
int32_t dmt_learn_run(dmt_codec* c);
// Writes the counted strings as a learned run at the output's position, freeing the trees unless
// they are kept.
int32_t dmt_write_learned_run(dmt_model* m, bool keep_trees);
// The parse's use count of every string of the run, with the run's strings in the match index:
// the run's sample read again in pieces of the block size. 0, -1 when stopped, -7, -3.
int32_t dmt_count_phrase_uses(dmt_model* m);
// Reads up to n bytes, until the handle has no more: the bytes read, or -7.
int32_t dmt_read_full(dmt_iocontext* io, void* handle, uint8_t* out, uint32_t n);
// The parse of bytes of the input from offset from, in pieces of block bytes through buf, each
// piece's phrase uses counted; the progress callback after each piece. 0, -1, -7.
int32_t dmt_parse_uses(dmt_model* m, uint32_t from, uint32_t bytes, uint8_t* buf, uint32_t block);
// The longest-match parse of one piece, adding 1 to the use count of every phrase it chooses.
void dmt_count_uses_in_piece(dmt_model* m, const uint8_t* piece, uint32_t n);

// The 46-byte statistics header of the model's learning block at the handle's position.
int32_t dmt_write_statistics_header(dmt_model* m, dmt_write_fn write, void* handle);
// Reads and checks one (-6 magic, -7 short, -25 version, -28 CRC-8) into the model: its length
// range, run count, learned bytes, the learning fields it stores, and flag 0x80000 from bytes 6-7.
int32_t dmt_read_statistics_header(dmt_model* m, dmt_read_fn read, void* handle);
// The 9-byte header of a dictionary file.
int32_t dmt_write_dict_file_header(dmt_write_fn write, void* handle, uint8_t version);

// The system tick count in milliseconds: what the seed pass times itself with.
uint32_t dmt_elapsed_ticks();
