// Learning over 4 MB of search-data-like corpus (little-endian records with UTF-16 kana names):
// one learning run of substring counting (kind 1) and one merge pass of the pair-merging learner
// (kind 2, its statistics pass included; a table of 300,000 symbols, which the corpus fills
// before its end), beside one plain read of the same bytes through the
// I/O context in the pieces a learning run reads. The rates say how much sample data learning
// can afford at make-device time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pellock/detail/codec.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/learner.h"
#include "pellock/dmt_errors.h"
#include "pellock/testing/mem_file.h"

namespace {

using Bytes = std::vector<uint8_t>;


const Bytes& Corpus() {
  static const Bytes corpus = [] {
    static const char16_t* names[] = {u"とうきょうえき", u"みなみぐち", u"ちゅうしゃじょう",
                                      u"ぎんこう", u"びょういん", u"こうえん", u"ほてる",
                                      u"こうさてん", u"ゆうびんきょく", u"としょかん"};
    std::mt19937 rng(1);
    Bytes b;
    uint32_t x = 0x01A2B3C4;
    for (uint32_t id = 0; b.size() < (4u << 20); ++id) {
      x += rng() % 256;
      const uint32_t fields[4] = {id, x, static_cast<uint32_t>(0x6000 + rng() % 32), 0xFFFFFFFFu};
      for (uint32_t f : fields)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(f >> (8 * k)));
      const char16_t* name = names[rng() % 10];
      const size_t n = std::char_traits<char16_t>::length(name);
      b.push_back(static_cast<uint8_t>(2 * n));
      for (size_t k = 0; k < n; ++k) {
        b.push_back(static_cast<uint8_t>(name[k] & 0xFF));
        b.push_back(static_cast<uint8_t>(name[k] >> 8));
      }
    }
    b.resize(4u << 20);
    return b;
  }();
  return corpus;
}

struct Setup {
  MemFile sample, out;
  dmt_iocontext* io;
  dmt_codec* codec;
  dmt_model* model;
  explicit Setup(uint8_t kind) {
    sample.bytes = Corpus();
    io = dmt_io_create(&sample, &out, MemFile::Read, MemFile::Write, MemFile::Seek, MemFile::Tell,
                       nullptr, nullptr, nullptr);
    dmt_io_addref(io);
    io->budget = 32u << 20;  // the device's free memory
    int32_t error = 0;
    codec = dmt_codec_create(1, DMT_AK_LEARN_INPUT, io, &error);
    model = dmt_model_make(io, kind);
    codec->model = model;
    dmt_learning* l = dmt_model_learning(model);
    if (kind == 2) {
      model->largest_phrase = 8;
      l->pair_limit = 256 + 300000;
    }
  }
  ~Setup() {
    dmt_codec_destroy(codec);
    dmt_io_release(io);
  }
};

void LearningRun(benchmark::State& state) {
  int64_t counted = 0, runs = 0;
  for (auto _ : state) {
    Setup s(1);
    s.out.pos = DMT_STATISTICS_HEADER;
    const int32_t n = dmt_learn_run(s.codec);
    if (n <= 0) state.SkipWithError("the run failed");
    counted += n;
    ++runs;
    state.counters["statistics_bytes"] = static_cast<double>(s.out.bytes.size());
  }
  state.SetBytesProcessed(counted);
  state.counters["run_bytes"] = static_cast<double>(counted / std::max<int64_t>(1, runs));
}

void MergePass(benchmark::State& state) {
  int64_t processed = 0;
  for (auto _ : state) {
    Setup s(2);
    if (dmt_begin_merging(s.model) != DMT_OK || dmt_end_merging_round(s.model) < 0)
      state.SkipWithError("the pass failed");
    processed += s.model->learner->processed;
    state.counters["symbols"] = static_cast<double>(s.model->learner->symbols);
    state.counters["pass_bytes"] = static_cast<double>(s.model->learner->processed);
  }
  state.SetBytesProcessed(processed);
}

void PlainRead(benchmark::State& state) {
  int64_t read = 0;
  for (auto _ : state) {
    Setup s(1);
    uint8_t piece[1024];
    for (int32_t n; (n = s.io->read(s.io->input, piece, sizeof piece)) > 0;) read += n;
    benchmark::DoNotOptimize(piece);
  }
  state.SetBytesProcessed(read);
}

BENCHMARK(LearningRun)->Unit(benchmark::kMillisecond);
BENCHMARK(MergePass)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
