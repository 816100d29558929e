// dmt_fencode of 4 MB of phrase text with a dictionary of 2,028 phrases, beside a memcpy of the
// same bytes, with the compressed size; and random 64-byte reads of the encoder's file beside the
// same reads of a file of assembled blocks with the same content. Bytes are checked after the
// timed loops.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "pellock/pellock.h"
#include "pellock_bench_dictionary.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;

namespace {

// The assembled stream decodes to 4,194,304 bytes: 64 full blocks of 65,528 and a last one of 512.
// Its decoded bytes become the encoder's input, so both compressed files hold the same content.
struct Files {
  TempDeviceRoot dev;
  BenchStream assembled = MakeBenchStream(4u << 20, 65528, 4);
  Files() {
    // The same two sections MakeBenchStream embeds, the second one empty, so the encoder works
    // with the phrases the assembled file was built from.
    pw::Bytes dict = pw::DictFileHeader(1);
    const pw::Bytes sections = pw::EncodePlainDictionary({BenchDictionary(), pw::DictSection{}});
    dict.insert(dict.end(), sections.begin(), sections.end());
    dev.Write("0x0000.msd", std::string(dict.begin(), dict.end()));
    dev.Write("in.dat", std::string(assembled.decoded.begin(), assembled.decoded.end()));
    dev.Write("assembled.mdf", std::string(assembled.file.begin(), assembled.file.end()));
  }
};

// Built on the first call and shared by the benchmarks; each calls it ahead of its timed loop,
// which keeps the set-up out of the figures.
Files& TheFiles() {
  static Files f;
  return f;
}

// Returns -1 if the input does not open, otherwise the result of the dictionary load or, when that
// is 0, of the encoding. The dictionary's handle is closed before encoding starts.
int32_t EncodeOnce(const char16_t* out) {
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  if (!s) return -1;
  dmt_fset(s, 16, 4);
  dmt_file* d = dmt_fopen(0, u"\\0x0000.msd", u"rb");
  int32_t rc = dmt_fload_dict(s, d);
  if (d) dmt_fclose(d);
  if (rc == 0) rc = dmt_fencode(s, out);
  dmt_fclose_x(s, 1);
  return rc;
}

void Encode(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeOnce(u"\\encoded.mdf"));
  const uint64_t n = f.assembled.decoded.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  const std::string out = f.dev.Read("encoded.mdf");
  state.counters["input_bytes"] = static_cast<double>(n);
  state.counters["encoded_bytes"] = static_cast<double>(out.size());
  state.counters["assembled_bytes"] = static_cast<double>(f.assembled.file.size());
  dmt_file* r = dmt_fopen(1, u"\\encoded.mdf", u"rb");
  std::string back(n, '\0');
  // The order matters: the bytes are compared only after a full read of n.
  if (!r || dmt_fread(back.data(), 1, static_cast<uint32_t>(n), r) != n ||
      std::memcmp(back.data(), f.assembled.decoded.data(), n) != 0)
    state.SkipWithError("the encoded file does not read back");
  if (r) dmt_fclose_x(r, 1);
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

void MemcpyBound(benchmark::State& state) {
  const Files& f = TheFiles();
  // Allocated and zero-filled before the loop, so only the copy is timed.
  std::string to(f.assembled.decoded.size(), '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), f.assembled.decoded.data(), to.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * to.size()));
}
BENCHMARK(MemcpyBound)->Unit(benchmark::kMillisecond);

void RandomReads(benchmark::State& state, const char16_t* path) {
  Files& f = TheFiles();
  // Index 1 is the letter after the backslash: 'e' for encoded.mdf, which is made here, untimed,
  // so that this benchmark also runs without Encode before it.
  if (path[1] == u'e' && EncodeOnce(u"\\encoded.mdf") < 0) {
    state.SkipWithError("encoding failed");
    return;
  }
  dmt_file* s = dmt_fopen(1, path, u"rb");
  if (!s) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t size = static_cast<uint32_t>(f.assembled.decoded.size());
  // A fixed seed gives both files the same sequence of offsets.
  std::mt19937 rng(2);
  uint8_t buf[64];
  for (auto _ : state) {
    // The highest offset is size - 65, so 64 bytes always remain to be read.
    dmt_fseek(s, static_cast<int32_t>(rng() % (size - 64)), 0);
    benchmark::DoNotOptimize(dmt_fread(buf, 1, 64, s));
  }
  state.SetItemsProcessed(state.iterations());
  // Checks 1,000 further offsets from the same generator, outside the timing.
  for (int i = 0; i < 1000; ++i) {
    const uint32_t pos = rng() % (size - 64);
    dmt_fseek(s, static_cast<int32_t>(pos), 0);
    if (dmt_fread(buf, 1, 64, s) != 64 || std::memcmp(buf, f.assembled.decoded.data() + pos, 64) != 0) {
      state.SkipWithError("wrong bytes");
      break;
    }
  }
  dmt_fclose_x(s, 1);
}
void RandomReadsEncoded(benchmark::State& state) { RandomReads(state, u"\\encoded.mdf"); }
void RandomReadsAssembled(benchmark::State& state) { RandomReads(state, u"\\assembled.mdf"); }
BENCHMARK(RandomReadsEncoded);
BENCHMARK(RandomReadsAssembled);

}  // namespace
