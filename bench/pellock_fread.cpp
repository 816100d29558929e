// dmt_fread at random offsets through the stream interface: a 4 MB own-format file of
// assembled blocks beside a plain file of the same decoded bytes, both on a temporary device.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "pellock/pellock.h"
#include "pellock_bench_dictionary.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;
using pw::Bytes;

namespace {

struct Files {
  TempDeviceRoot dev;
  uint32_t size = 0;
  Files() {
    const uint32_t S = 65528;
    pw::DictSection s0 = BenchDictionary();
    pw::Geometry g;
    g.block_size = S;
    g.checkpoint_exp = 4;
    g.largest_phrase = 4;
    g.code_width[0] = pw::CodeWidth(static_cast<uint32_t>(s0.phrases.size()));
    std::mt19937 rng(1);
    pw::Stream st;
    st.header.block_size = S;
    st.header.checkpoint_exp = 4;
    st.header.flags = pw::kEmbedded;
    st.dictionary = pw::EncodePlainDictionary({s0, pw::DictSection{}});
    Bytes decoded;
    for (uint32_t i = 0; i < (4u << 20) / S; ++i) {
      pw::Gen2Block b;
      b.chunk_code = 3;
      uint32_t at = 0;
      while (at < S) {
        pw::Token t;
        uint32_t code = rng() % s0.phrases.size();
        if (rng() % 5 && s0.phrases[code].size() <= S - at) t = {pw::Token::kPhrase, 0, code, s0.phrases[code]};
        else t = {pw::Token::kLiteral, 0, 0, {uint8_t(rng())}};
        at += static_cast<uint32_t>(t.bytes.size());
        b.tokens.push_back(t);
      }
      Bytes data = pw::AssembleGen2(g, b);
      st.blocks.push_back({pw::EntryOf(data), data});
      Bytes dd = pw::Decoded(b.tokens);
      decoded.insert(decoded.end(), dd.begin(), dd.end());
    }
    st.header.decoded_size = static_cast<uint32_t>(decoded.size());
    size = st.header.decoded_size;
    Bytes file = pw::BuildStream(st);
    dev.Write("own.mdf", std::string(file.begin(), file.end()));
    dev.Write("plain.dat", std::string(decoded.begin(), decoded.end()));
  }
};

Files& TheFiles() {
  static Files f;
  return f;
}

void Reads(benchmark::State& state, const char16_t* path) {
  Files& f = TheFiles();
  dmt_file* s = dmt_fopen(1, path, u"rb");
  if (!s) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::mt19937 rng(2);
  uint8_t buf[256];
  for (auto _ : state) {
    dmt_fseek(s, static_cast<int32_t>(rng() % (f.size - n)), 0);
    benchmark::DoNotOptimize(dmt_fread(buf, 1, n, s));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
  dmt_fclose_x(s, 1);
}

void OwnFormat(benchmark::State& state) { Reads(state, u"\\own.mdf"); }
void PlainFile(benchmark::State& state) { Reads(state, u"\\plain.dat"); }
BENCHMARK(OwnFormat)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(PlainFile)->Arg(4)->Arg(64)->Arg(256);

}  // namespace
