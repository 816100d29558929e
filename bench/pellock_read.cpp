// Random 4-byte and 64-byte reads over a 10 MB stream of assembled compressed blocks, beside a
// memcpy of the same bytes from a plain buffer: the physical bound.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "pellock/detail/codec.h"
#include "pellock/detail/decode.h"
#include "pellock_bench_dictionary.h"
#include "pellockwriter/pellock_dict_writer.h"

namespace pw = pellock_writer;
using pw::Bytes;

namespace {

struct Data {
  Bytes file, expected;
};

const Data& TenMegabytes() {
  static Data d = [] {
    Data out;
    const uint32_t S = 65528;
    pw::DictSection s0 = BenchDictionary();
    pw::Geometry g;
    g.block_size = S;
    g.largest_phrase = 4;
    g.code_width[0] = pw::CodeWidth(static_cast<uint32_t>(s0.phrases.size()));
    std::mt19937 rng(1);
    pw::Stream st;
    st.header.block_size = S;
    st.header.flags = pw::kEmbedded;
    st.dictionary = pw::EncodePlainDictionary({s0, pw::DictSection{}});
    const uint32_t blocks = (10u << 20) / S;
    for (uint32_t i = 0; i < blocks; ++i) {
      pw::Gen2Block b;
      b.chunk_code = 3;
      uint32_t at = 0;
      while (at < S) {
        pw::Token t;
        uint32_t code = rng() % s0.phrases.size();
        if (rng() % 5 && s0.phrases[code].size() <= S - at) {
          t = {pw::Token::kPhrase, 0, code, s0.phrases[code]};
        } else {
          t = {pw::Token::kLiteral, 0, 0, {uint8_t(rng())}};
        }
        at += static_cast<uint32_t>(t.bytes.size());
        b.tokens.push_back(t);
      }
      Bytes data = pw::AssembleGen2(g, b);
      st.blocks.push_back({pw::EntryOf(data), data});
      Bytes dd = pw::Decoded(b.tokens);
      out.expected.insert(out.expected.end(), dd.begin(), dd.end());
    }
    st.header.decoded_size = static_cast<uint32_t>(out.expected.size());
    out.file = pw::BuildStream(st);
    return out;
  }();
  return d;
}

struct Reader {
  Bytes bytes;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = nullptr;
  dmt_codec* codec = nullptr;
  explicit Reader(const Bytes& b) : bytes(b) {
    ms = dmt_memstream_create(bytes.data(), static_cast<uint32_t>(bytes.size()), &io, nullptr,
                              nullptr, nullptr);
    io->budget = 0xFFFFFFF0u;
    int32_t err = 0;
    codec = dmt_codec_create(1, DMT_AK_READ, io, &err);
  }
  ~Reader() {
    dmt_codec_destroy(codec);
    dmt_memstream_release(ms);
  }
};

void RandomReads(benchmark::State& state) {
  const Data& d = TenMegabytes();
  Reader r(d.file);
  if (!r.codec) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t size = static_cast<uint32_t>(d.expected.size());
  std::mt19937 rng(2);
  uint8_t buf[64];
  for (auto _ : state) {
    uint32_t pos = rng() % (size - n);
    benchmark::DoNotOptimize(dmt_ranged_read(r.codec, pos, n, buf));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(RandomReads)->Arg(4)->Arg(64);

void MemcpyBound(benchmark::State& state) {
  const Data& d = TenMegabytes();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t size = static_cast<uint32_t>(d.expected.size());
  std::mt19937 rng(2);
  uint8_t buf[64];
  for (auto _ : state) {
    uint32_t pos = rng() % (size - n);
    std::memcpy(buf, d.expected.data() + pos, n);
    benchmark::DoNotOptimize(buf);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(MemcpyBound)->Arg(4)->Arg(64);

}  // namespace
