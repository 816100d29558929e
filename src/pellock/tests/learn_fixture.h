// Learning over files in memory: the sample, the statistics and the output are byte vectors
// behind the I/O context's functions (outside its budget, so only the learning's own structures
// count against it), with a seed pass of kind 1 made of learning runs and a construction step
// over the statistics it wrote.
#pragma once

#include <algorithm>
#include <cstring>

#include "pellock/detail/construct.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/learner.h"
#include "pellock/dmt_errors.h"
#include "pellock/testing/mem_file.h"
#include "pellock_test_util.h"
#include "pellockwriter/pellock_dict_writer.h"

namespace pw = pellock_writer;


// Stops the pass at the given call of the progress callback.
struct StopAt {
  int calls = 0;
  int stop_at = -1;
  static int32_t Progress(void* value, int32_t, int32_t, dmt_iocontext*) {
    auto* s = static_cast<StopAt*>(value);
    return s->calls++ == s->stop_at ? 0 : 1;
  }
};

struct LearnSetup {
  uint8_t seed = 2;             // smallest length - 1
  uint8_t largest = 16;
  uint32_t piece = 1024;
  uint32_t variant = 0;
  uint32_t run_limit = 4194304;  // sample bytes per run
  uint32_t flags = 0;
  uint32_t budget = 32u << 20;
  uint8_t kind = 1;
  uint32_t symbols = 0;          // learner: merged symbols the table holds (parameter 8)
};

// One model over one I/O context whose input, output and model input are memory files.
struct MemLearning {
  MemFile sample, stats, out;
  dmt_iocontext* io = nullptr;
  dmt_codec* codec = nullptr;
  dmt_model* model = nullptr;
  StopAt stop;
  explicit MemLearning(const Bytes& s, const LearnSetup& setup = {}) {
    sample.bytes = s;
    io = dmt_io_create(&sample, &stats, MemFile::Read, MemFile::Write, MemFile::Seek,
                       MemFile::Tell, nullptr, nullptr, nullptr);
    dmt_io_addref(io);
    io->budget = setup.budget;
    io->progress = StopAt::Progress;
    io->progress_value = &stop;
    int32_t error = 0;
    codec = dmt_codec_create(1, DMT_AK_LEARN_INPUT, io, &error);
    model = dmt_model_make(io, setup.kind);
    codec->model = model;
    dmt_learning* l = dmt_model_learning(model);
    l->pair_limit = setup.symbols + 256;
    l->smallest_m1 = setup.seed;
    model->largest_phrase = setup.largest;
    l->piece = setup.piece;
    l->variant = setup.variant;
    l->memory_limit = setup.run_limit;
    l->flags |= setup.flags;
  }
  ~MemLearning() {
    dmt_codec_destroy(codec);
    dmt_io_release(io);
  }
  dmt_learning* L() { return dmt_model_learning(model); }

  // The seed pass of kind 1: runs until one counts nothing, behind the statistics header written
  // last. The sizes of the runs go to runs_out.
  int32_t Seed(std::vector<uint32_t>* runs_out = nullptr) {
    stats = MemFile{};
    stats.pos = DMT_STATISTICS_HEADER;
    sample.pos = 0;
    dmt_learning* l = L();
    l->flags |= DMT_LF_COLLECTING;
    for (;;) {
      const int32_t n = dmt_learn_run(codec);
      if (n < 0) return n;
      if (n == 0) break;
      if (runs_out) runs_out->push_back(static_cast<uint32_t>(n));
      ++l->runs;
      l->learned += static_cast<uint32_t>(n);
    }
    stats.pos = 0;
    return dmt_write_statistics_header(model, MemFile::Write, &stats);
  }

  // The seed pass of kind 2: the statistics pass, then merge rounds, each exported as a learned
  // run, the table cut back to the single bytes whenever it filled up.
  int32_t SeedLearner(std::vector<uint32_t>* rounds = nullptr) {
    stats = MemFile{};
    stats.pos = DMT_STATISTICS_HEADER;
    sample.pos = 0;
    dmt_learning* l = L();
    int32_t rc = dmt_begin_merging(model);
    for (; rc == DMT_OK;) {
      const int32_t round = dmt_end_merging_round(model);
      if (round < 0) return round;
      rc = dmt_export_symbols(model, false);
      if (rc != DMT_OK) return rc;
      ++l->runs;
      l->learned += model->learner->processed;
      if (rounds) rounds->push_back(model->learner->processed);
      if (round == 0) break;
      rc = dmt_cut_symbols(model);
    }
    if (rc != DMT_OK) return rc;
    stats.pos = 0;
    return dmt_write_statistics_header(model, MemFile::Write, &stats);
  }
};

// Construction over a statistics file: a fresh model reads its header and builds the output.
struct MemBuild {
  MemFile stats, out, sample;  // the sample, for a recount
  dmt_iocontext* io = nullptr;
  dmt_model* model = nullptr;
  StopAt stop;
  MemBuild(const Bytes& statistics, uint8_t mode, uint32_t flags = 0, uint32_t budget = 32u << 20) {
    stats.bytes = statistics;
    io = dmt_io_create(&sample, &out, MemFile::Read, MemFile::Write, MemFile::Seek, MemFile::Tell,
                       nullptr, nullptr, nullptr);
    dmt_io_addref(io);
    io->budget = budget;
    io->model_input = &stats;
    io->model_read = MemFile::Read;
    io->progress = StopAt::Progress;
    io->progress_value = &stop;
    model = dmt_model_make(io, 1);
    EXPECT_EQ(dmt_read_statistics_header(model, MemFile::Read, &stats), DMT_OK);
    dmt_learning* l = dmt_model_learning(model);
    l->selection = mode;
    l->flags |= flags;
  }
  ~MemBuild() {
    dmt_model_release(model);
    dmt_io_release(io);
  }
  dmt_learning* L() { return dmt_model_learning(model); }
  // Builds; statistics output gets its statistics header, a dictionary its file header (version 0
  // for the byte-count form).
  int32_t Run(bool byte_count = false) {
    int32_t rc = dmt_build_dictionary(model, byte_count);
    if (rc != DMT_OK) return rc;
    out.pos = 0;
    if (L()->header_length == DMT_STATISTICS_HEADER)
      return dmt_write_statistics_header(model, MemFile::Write, &out);
    return dmt_write_dict_file_header(MemFile::Write, &out, byte_count ? 0 : 1);
  }
  const dmt_construction_report& Report() const { return *dmt_last_construction(model); }
};

// The phrases and counts of a counted or plain dictionary behind a header of header bytes.
struct ReadBack {
  MemFile f;
  dmt_iocontext* io = nullptr;
  dmt_dict* d = nullptr;
  int32_t rc = 0;
  ReadBack(const Bytes& bytes, uint32_t header, bool statistics) {
    f.bytes = bytes;
    f.pos = header;
    io = dmt_io_create(&f, nullptr, MemFile::Read, MemFile::Write, MemFile::Seek, MemFile::Tell,
                       nullptr, nullptr, nullptr);
    dmt_io_addref(io);
    io->budget = 64u << 20;
    d = dmt_dict_create(io);
    if (statistics) d->flags |= DMT_MF_STATISTICS;
    rc = dmt_read_dictionary(io, d, {MemFile::Read, MemFile::Seek, &f}, header, DMT_DP_LOAD);
  }
  ~ReadBack() {
    dmt_dict_free(io, d);
    dmt_io_release(io);
  }
  // Every phrase of section s with its count (0 without entry counts).
  std::vector<std::pair<std::string, uint32_t>> Entries(int s = 0) const {
    std::vector<std::pair<std::string, uint32_t>> v;
    const dmt_section* sec = d->sections[s];
    if (!sec) return v;
    for (uint32_t c = 0; c < sec->count; ++c) {
      const uint8_t L = dmt_section_length(sec, c);
      const uint32_t g = L - sec->m1 - 1u;
      const uint8_t* p = sec->data + sec->group_pos[g] + (c - sec->first_codes[g]) * L;
      v.push_back({std::string(p, p + L), sec->entry_counts ? sec->entry_counts[c] : 0});
    }
    return v;
  }
};

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
