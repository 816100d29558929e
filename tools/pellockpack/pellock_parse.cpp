// pellock-parse DICT.msd FILES...
//
// What the block encoder's longest-match parse costs against the cheapest parse over the same
// dictionary. Each file is cut into blocks of the encoder's default size; every block is parsed
// twice over the dictionary's phrases, under one token cost model: a phrase costs its 2-bit
// selector and its section's code width, a byte no phrase covers costs its selector and 8 bits. The
// first parse takes the longest phrase at each position, as the encoder does; the second is the
// cheapest under the same costs (shortest path over the block's positions, every phrase that
// begins at a position an edge). Block headers, checkpoints and the encoder's coding of literal
// runs (local dictionary or chunks) are left out of both, so the difference is the parse alone.
//
// Prints per file the input bytes, the two parses' bits and the share the cheapest parse saves,
// and the totals. Run by hand (bench/pellock_compare runs it); not part of the tests.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pellock/detail/block_encoder.h"
#include "pellock/detail/codec.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/stream.h"
#include "pellock/pellock.h"
#include "wincompat/host.h"

namespace {

constexpr uint32_t kBlock = 65528;
constexpr uint64_t kLiteralBits = 2 + 8;

std::u16string DevicePath(const std::string& host) {
  const std::string abs = std::filesystem::absolute(host).lexically_normal().string();
  std::u16string out;
  for (unsigned char ch : abs) {
    if (ch >= 0x80) return {};
    out.push_back(ch == '/' ? u'\\' : static_cast<char16_t>(ch));
  }
  return out;
}

struct Costs {
  uint64_t greedy = 0;
  uint64_t cheapest = 0;
};

// Both parses of one block.
Costs ParseBlock(dmt_model* model, const uint8_t* in, uint32_t m) {
  const dmt_dict* d = model->dict;
  const uint32_t M = d->largest ? d->largest : 1;
  const uint64_t width[2] = {2u + d->sections[0]->code_width, 2u + d->sections[1]->code_width};
  Costs c;
  for (uint32_t at = 0; at < m;) {
    const uint32_t limit = m - at < M ? m - at : M;
    uint32_t len = 0, section = 0;
    if (dmt_longest_phrase(model, in + at, limit, &len, &section) >= 0) {
      c.greedy += width[section];
      at += len;
    } else {
      c.greedy += kLiteralBits;
      ++at;
    }
  }
  // best[i]: the cheapest cost of the bytes from i to the end. Every phrase at a position is found
  // by asking for the longest one shorter than the last found.
  std::vector<uint64_t> best(m + 1, 0);
  for (uint32_t at = m; at-- > 0;) {
    uint64_t b = kLiteralBits + best[at + 1];
    uint32_t limit = m - at < M ? m - at : M;
    while (limit >= 2) {
      uint32_t len = 0, section = 0;
      if (dmt_longest_phrase(model, in + at, limit, &len, &section) < 0) break;
      const uint64_t v = width[section] + best[at + len];
      if (v < b) b = v;
      limit = len - 1;
    }
    best[at] = b;
  }
  c.cheapest = best[0];
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pellock-parse DICT.msd FILES...\n");
    return 2;
  }
  Host_SetDeviceRoot("/");
  // A stream to encode with: it holds the model that the encoder would parse with.
  const std::string first = argv[2];
  const std::u16string in = DevicePath(first), dict = DevicePath(argv[1]);
  int32_t err = 0;
  dmt_file* s = in.empty() ? nullptr : dmt_fopen_x(1, in.c_str(), u"e", &err);
  dmt_file* df = dict.empty() ? nullptr : dmt_fopen(0, dict.c_str(), u"rb");
  if (!s || !df) {
    std::fprintf(stderr, "pellock-parse: cannot open %s or %s\n", argv[1], argv[2]);
    if (s) dmt_fclose_x(s, 1);
    if (df) dmt_fclose(df);
    return 1;
  }
  int32_t rc = dmt_fload_dict(s, df);
  dmt_fclose(df);
  dmt_model* model = rc == 0 && s->codec ? s->codec->model : nullptr;
  if (!model || !model->dict || !model->dict->sections[0] || !model->dict->sections[1]) {
    std::fprintf(stderr, "pellock-parse: %s holds no phrase dictionary (%d)\n", argv[1], rc);
    dmt_fclose_x(s, 1);
    return 1;
  }
  if (!model->match_index && dmt_build_match_index(model, 2, 255) != 0) {
    std::fprintf(stderr, "pellock-parse: no memory for the match index\n");
    dmt_fclose_x(s, 1);
    return 1;
  }
  std::printf("%-26s %10s %12s %12s %7s\n", "input", "bytes", "greedy bits", "cheapest", "saved");
  uint64_t total = 0;
  Costs all;
  for (int i = 2; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    if (!f.good() && !f.eof()) {
      std::fprintf(stderr, "pellock-parse: cannot read %s\n", argv[i]);
      dmt_fclose_x(s, 1);
      return 1;
    }
    Costs file;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
      const uint32_t m = static_cast<uint32_t>(bytes.size() - at < kBlock ? bytes.size() - at : kBlock);
      const Costs b = ParseBlock(model, bytes.data() + at, m);
      file.greedy += b.greedy;
      file.cheapest += b.cheapest;
    }
    std::printf("%-26s %10zu %12llu %12llu %6.2f%%\n",
                std::filesystem::path(argv[i]).filename().string().c_str(), bytes.size(),
                static_cast<unsigned long long>(file.greedy),
                static_cast<unsigned long long>(file.cheapest),
                file.greedy ? 100.0 * double(file.greedy - file.cheapest) / double(file.greedy) : 0.0);
    total += bytes.size();
    all.greedy += file.greedy;
    all.cheapest += file.cheapest;
  }
  std::printf("%-26s %10llu %12llu %12llu %6.2f%%\n", "total", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(all.greedy), static_cast<unsigned long long>(all.cheapest),
              all.greedy ? 100.0 * double(all.greedy - all.cheapest) / double(all.greedy) : 0.0);
  dmt_fclose_x(s, 1);
  return 0;
}
