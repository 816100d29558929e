// The dictionary the Pellock benchmarks compress with (every two-letter prefix in phrases of two
// to four bytes, 2,028 phrases, enough to give the decoder real codes to resolve), and the stream
// files they read: random phrase and literal tokens in blocks assembled over that dictionary.
#pragma once

#include <random>

#include "pellockwriter/pellock_dict_writer.h"

inline pellock_writer::DictSection BenchDictionary() {
  pellock_writer::DictSection s0;
  for (int a = 'a'; a <= 'z'; ++a)
    for (int b = 'a'; b <= 'z'; ++b)
      for (int len = 2; len <= 4; ++len) {
        pellock_writer::Bytes p = {uint8_t(a), uint8_t(b), uint8_t('0' + len), uint8_t(' ')};
        p.resize(len);
        s0.phrases.push_back(p);
      }
  pellock_writer::SortPhrases(&s0);
  return s0;
}

struct BenchStream {
  pellock_writer::Bytes file;     // the stream file, dictionary embedded
  pellock_writer::Bytes decoded;  // what it decodes to
};

// A version 2 stream of about size decoded bytes in blocks of block_size, checkpoint exponent exp.
inline BenchStream MakeBenchStream(uint32_t size, uint32_t block_size, uint8_t exp) {
  namespace pw = pellock_writer;
  const pw::DictSection s0 = BenchDictionary();
  pw::Geometry g;
  g.block_size = block_size;
  g.checkpoint_exp = exp;
  g.largest_phrase = pw::ModelLargest({s0});
  g.code_width[0] = pw::CodeWidth(static_cast<uint32_t>(s0.phrases.size()));
  std::mt19937 rng(1);
  pw::Stream st;
  st.header.block_size = block_size;
  st.header.checkpoint_exp = exp;
  st.header.flags = pw::kEmbedded;
  st.dictionary = pw::EncodePlainDictionary({s0, pw::DictSection{}});
  BenchStream out;
  while (out.decoded.size() < size) {
    const uint32_t n = std::min<uint32_t>(block_size, size - static_cast<uint32_t>(out.decoded.size()));
    pw::Gen2Block b;
    b.chunk_code = 3;
    uint32_t at = 0;
    while (at < n) {
      pw::Token t;
      const uint32_t code = rng() % s0.phrases.size();
      if (rng() % 5 && s0.phrases[code].size() <= n - at) t = {pw::Token::kPhrase, 0, code, s0.phrases[code]};
      else t = {pw::Token::kLiteral, 0, 0, {uint8_t(rng())}};
      at += static_cast<uint32_t>(t.bytes.size());
      b.tokens.push_back(t);
    }
    const pw::Bytes data = pw::AssembleGen2(g, b);
    st.blocks.push_back({pw::EntryOf(data), data});
    const pw::Bytes d = pw::Decoded(b.tokens);
    out.decoded.insert(out.decoded.end(), d.begin(), d.end());
  }
  st.header.decoded_size = static_cast<uint32_t>(out.decoded.size());
  out.file = pw::BuildStream(st);
  return out;
}
