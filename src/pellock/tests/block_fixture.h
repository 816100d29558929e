// Streams of assembled blocks for the decoding tests: a small embedded dictionary and helpers
// that frame blocks into a stream file and read it back through a codec context.
#pragma once

#include <random>

#include "pellock/detail/decode.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/dictionary.h"
#include "pellock_test_util.h"
#include "pellockwriter/pellock_dict_writer.h"

namespace pw = pellock_writer;

// Section 0: every two-letter phrase "aa".."zz" (676 codes, 10 bits) and a few longer ones;
// section 1: a handful of phrases (3 bits).
inline std::vector<pw::DictSection> TestSections() {
  pw::DictSection s0, s1;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b) s0.phrases.push_back({uint8_t(a), uint8_t(b)});
  for (int n = 3; n <= 9; ++n) s0.phrases.push_back(Bytes(n, uint8_t('0' + n)));
  pw::SortPhrases(&s0);
  s1.phrases = {{'T', 'h', 'e'}, {'\r', '\n'}, {'o', 'f', ' '}, {'-', '-', '-', '-', '-'},
                {'x', 'y'}};
  pw::SortPhrases(&s1);
  return {s0, s1};
}

inline uint32_t CodeOf(const pw::DictSection& s, const Bytes& phrase) {
  for (uint32_t i = 0; i < s.phrases.size(); ++i)
    if (s.phrases[i] == phrase) return i;
  ADD_FAILURE() << "no such phrase";
  return 0;
}

inline pw::Geometry GeometryFor(uint32_t block_size, uint8_t exp = 0) {
  auto secs = TestSections();
  pw::Geometry g;
  g.block_size = block_size;
  g.checkpoint_exp = exp;
  g.largest_phrase = pw::ModelLargest(secs);
  g.code_width[0] = pw::CodeWidth(static_cast<uint32_t>(secs[0].phrases.size()));
  g.code_width[1] = pw::CodeWidth(static_cast<uint32_t>(secs[1].phrases.size()));
  return g;
}

// Random tokens of every kind decoding to exactly n bytes.
inline pw::Gen2Block RandomBlock(std::mt19937* rng, uint32_t n, uint8_t chunk_code,
                                 const pw::DictSection* local = nullptr) {
  auto secs = TestSections();
  pw::Gen2Block b;
  b.chunk_code = chunk_code;
  if (local) b.local = *local;
  uint32_t at = 0;
  while (at < n) {
    uint32_t left = n - at;
    pw::Token t;
    int kind = (*rng)() % 4;
    if (kind == 0 || kind == 1) {
      const auto& s = secs[kind];
      uint32_t code = (*rng)() % s.phrases.size();
      if (s.phrases[code].size() <= left) {
        t.kind = pw::Token::kPhrase;
        t.section = static_cast<uint8_t>(kind);
        t.code = code;
        t.bytes = s.phrases[code];
      }
    } else if (kind == 2 && chunk_code && uint32_t(chunk_code) + 1 <= left) {
      t.kind = pw::Token::kChunk;
      for (int i = 0; i <= chunk_code; ++i) t.bytes.push_back(uint8_t((*rng)()));
    } else if (kind == 2 && !chunk_code && local && !local->phrases.empty()) {
      uint32_t code = (*rng)() % local->phrases.size();
      if (local->phrases[code].size() <= left) {
        t.kind = pw::Token::kLocal;
        t.code = code;
        t.bytes = local->phrases[code];
      }
    }
    if (t.bytes.empty()) {
      t.kind = pw::Token::kLiteral;
      t.bytes = {uint8_t((*rng)())};
    }
    at += static_cast<uint32_t>(t.bytes.size());
    b.tokens.push_back(t);
  }
  return b;
}

// A version-2 stream with the test dictionary embedded, from block data and entries.
inline Bytes StreamOf(const std::vector<pw::Block>& blocks, uint32_t decoded_size,
                      uint32_t block_size, uint8_t version = 2, uint8_t exp = 0) {
  pw::Stream s;
  s.header.version = version;
  s.header.block_size = block_size;
  s.header.decoded_size = decoded_size;
  s.header.checkpoint_exp = exp;
  s.header.flags = pw::kEmbedded;
  auto secs = TestSections();
  if (version == 2) {
    s.dictionary = pw::EncodePlainDictionary(secs);
  } else {
    s.dictionary = pw::EncodeByteCountDictionary(secs[0]);
  }
  s.blocks = blocks;
  return pw::BuildStream(s);
}

// Reads [pos, pos + n) through the decoder.
inline int32_t Range(dmt_codec* c, uint32_t pos, uint32_t n, Bytes* out) {
  out->assign(n, 0xEE);
  int32_t r = dmt_decode_range(c, pos, n, out->data(), false);
  if (r >= 0) out->resize(n - r);
  return r;
}

// Tokens a generation 1 block can carry: literals and section 0 phrases.
inline std::vector<pw::Token> RandomGen1(std::mt19937* rng, uint32_t n) {
  auto secs = TestSections();
  std::vector<pw::Token> tokens;
  uint32_t at = 0;
  while (at < n) {
    pw::Token t;
    uint32_t code = (*rng)() % secs[0].phrases.size();
    if ((*rng)() % 3 && secs[0].phrases[code].size() <= n - at) {
      t.kind = pw::Token::kPhrase;
      t.code = code;
      t.bytes = secs[0].phrases[code];
    } else {
      t.bytes = {uint8_t((*rng)())};
    }
    at += static_cast<uint32_t>(t.bytes.size());
    tokens.push_back(t);
  }
  return tokens;
}

struct Built {
  Bytes file;
  Bytes expected;
};

// Every block kind of the generation: chunks of each length, local dictionaries with and
// without phrases, stored, zeros and a short stored last block (gen 2); coded, stored and
// zero blocks (gen 1).
inline Built AllKinds(uint8_t version, uint32_t S, uint8_t exp, uint32_t seed) {
  std::mt19937 rng(seed);
  pw::Geometry g = GeometryFor(S, exp);
  std::vector<pw::Block> blocks;
  Built out;
  auto add = [&](const Bytes& data, const Bytes& decoded, bool stored = false) {
    blocks.push_back({pw::EntryOf(data, stored), data});
    out.expected.insert(out.expected.end(), decoded.begin(), decoded.end());
  };
  if (version == 2) {
    pw::DictSection local;
    local.phrases = {{'L', '1'}, {'L', '2'}, {'l', 'o', 'n', 'g', '!'}};
    pw::DictSection empty_local;
    for (uint8_t cc = 1; cc <= 7; ++cc) {
      pw::Gen2Block b = RandomBlock(&rng, S, cc);
      add(pw::AssembleGen2(g, b), pw::Decoded(b.tokens));
    }
    for (const pw::DictSection* l : {&local, &empty_local}) {
      pw::Gen2Block b = RandomBlock(&rng, S, 0, l);
      add(pw::AssembleGen2(g, b), pw::Decoded(b.tokens));
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      auto tokens = RandomGen1(&rng, S);
      add(pw::AssembleGen1(g, tokens), pw::Decoded(tokens));
    }
  }
  Bytes raw(S);
  for (auto& x : raw) x = uint8_t(rng());
  add(raw, raw, true);
  blocks.push_back({DMT_BE_ZEROS, Bytes(4, 0)});
  out.expected.insert(out.expected.end(), S, 0);
  if (version == 2) {
    pw::Gen2Block b = RandomBlock(&rng, S - 3, 3);  // a short coded last block
    add(pw::AssembleGen2(g, b), pw::Decoded(b.tokens));
  } else {
    auto tokens = RandomGen1(&rng, S - 3);
    add(pw::AssembleGen1(g, tokens), pw::Decoded(tokens));
  }
  out.file = StreamOf(blocks, static_cast<uint32_t>(out.expected.size()), S, version, exp);
  return out;
}
