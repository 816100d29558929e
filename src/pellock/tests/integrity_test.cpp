// Reading gives the bytes a file was made from or fails: short-phrase dictionaries with
// checkpoints at several exponents, every block kind through both access paths, a flipped byte in
// every block frame, checkpoint tables off by one, and the checkpoint width at its boundary.
#include "block_fixture.h"
#include "pellock/detail/walk.h"

namespace {

struct Restores {
  int count = 0;
  static void Note(void* user, int, int32_t checkpoint) {
    if (checkpoint >= 0) ++static_cast<Restores*>(user)->count;
  }
  Restores() { dmt_set_walk_observer(Note, this); }
  ~Restores() { dmt_set_walk_observer(nullptr, nullptr); }
};

void PutBits(Bytes* b, uint32_t bit, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; ++i, ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if ((value >> (width - 1 - i)) & 1) (*b)[bit / 8] |= mask;
    else (*b)[bit / 8] &= static_cast<uint8_t>(~mask);
  }
}

uint32_t GetBits(const Bytes& b, uint32_t bit, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i, ++bit) v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// Random tokens over one section whose phrases decode to exactly n bytes.
pw::Gen2Block TokensOver(std::mt19937* rng, const pw::DictSection& s0, uint32_t n) {
  pw::Gen2Block b;
  b.chunk_code = 2;
  uint32_t at = 0;
  while (at < n) {
    pw::Token t;
    const uint32_t code = (*rng)() % s0.phrases.size();
    if ((*rng)() % 4 && s0.phrases[code].size() <= n - at) t = {pw::Token::kPhrase, 0, code, s0.phrases[code]};
    else if ((*rng)() % 2 && n - at >= 3) t = {pw::Token::kChunk, 0, 0, {uint8_t((*rng)()), 1, 2}};
    else t = {pw::Token::kLiteral, 0, 0, {uint8_t((*rng)())}};
    at += static_cast<uint32_t>(t.bytes.size());
    b.tokens.push_back(t);
  }
  return b;
}

// Every ranged read of the walk, the cache and the look-ahead against the bytes it was made from.
void ExpectRandomReadsRight(const Bytes& file, const Bytes& expected, uint32_t seed) {
  CodecOver whole(file);
  ASSERT_EQ(whole.error, DMT_OK);
  Bytes out;
  ASSERT_EQ(Range(whole.codec, 0, static_cast<uint32_t>(expected.size()), &out), 0);
  ASSERT_EQ(out, expected);
  CodecOver c(file);
  std::mt19937 rng(seed);
  const uint32_t size = static_cast<uint32_t>(expected.size());
  for (int i = 0; i < 300; ++i) {
    const uint32_t pos = rng() % size;
    const uint32_t n = std::min<uint32_t>(1 + rng() % 100, size - pos);
    out.assign(n, 0);
    ASSERT_EQ(dmt_ranged_read(c.codec, pos, n, out.data()), static_cast<int32_t>(n)) << pos;
    ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + pos)) << "at " << pos;
  }
}

}  // namespace

// The model's largest phrase length starts at 16, so a dictionary of short phrases gives the
// checkpoint offset width of length 16; a section header of size 0 widens it like any other.
TEST(PellockIntegrity, ShortPhraseDictionariesReadRightWithCheckpointsAtEveryExponent) {
  struct Row {
    uint32_t longest;
    uint8_t exp;
    uint8_t empty_largest;  // > 0: an empty second section whose lengths reach this far
  };
  const Row rows[] = {{4, 2, 0}, {4, 4, 0}, {8, 2, 0}, {8, 5, 0}, {8, 9, 0},
                      {4, 0, 0}, {4, 3, 24}, {8, 4, 200}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "longest " << r.longest << " e " << int(r.exp) << " empty "
                                    << int(r.empty_largest));
    pw::DictSection s0;
    for (uint32_t len = 2; len <= r.longest; ++len)
      for (char a = 'a'; a <= 'k'; ++a) s0.phrases.push_back(Bytes(len, uint8_t(a)));
    pw::SortPhrases(&s0);
    const uint32_t S = 3000;
    pw::Geometry g;
    g.block_size = S;
    g.checkpoint_exp = r.exp;
    g.largest_phrase = r.empty_largest ? r.empty_largest : pw::ModelLargest({s0});
    EXPECT_EQ(pw::ModelLargest({s0}), 16);
    g.code_width[0] = pw::CodeWidth(static_cast<uint32_t>(s0.phrases.size()));
    pw::Stream st;
    st.header.block_size = S;
    st.header.checkpoint_exp = r.exp;
    st.header.flags = pw::kEmbedded;
    if (r.empty_largest) {
      // Section 1 holds no phrases but names lengths 20 to empty_largest.
      st.dictionary = pw::EncodePlainDictionary({s0});
      st.dictionary[3] = 0x55;
      Bytes h = {0, 0, 0, 0, 20, static_cast<uint8_t>(r.empty_largest - 19), 0};
      h.push_back(pw::Crc8(h.data(), h.size()));
      st.dictionary.insert(st.dictionary.end(), h.begin(), h.end());
    } else {
      st.dictionary = pw::EncodePlainDictionary({s0, pw::DictSection{}});
    }
    std::mt19937 rng(r.longest * 100 + r.exp);
    Bytes expected;
    for (uint32_t n : {S, S, S - 700}) {
      pw::Gen2Block b = TokensOver(&rng, s0, n);
      Bytes data = pw::AssembleGen2(g, b);
      ASSERT_FALSE(data.empty());
      st.blocks.push_back({pw::EntryOf(data), data});
      Bytes d = pw::Decoded(b.tokens);
      expected.insert(expected.end(), d.begin(), d.end());
    }
    st.header.decoded_size = static_cast<uint32_t>(expected.size());
    Restores restores;
    ExpectRandomReadsRight(pw::BuildStream(st), expected, r.exp);
    // The checkpoints themselves served reads, not only the walks from the ends.
    if (r.exp > 0) {
      EXPECT_GT(restores.count, 0);
    }
  }
}

// Zero blocks, stored blocks and coded blocks of both generations give the same bytes through the
// ranged reader and the sequential reader, in the full and the tiny form.
TEST(PellockIntegrity, EveryBlockKindReadsTheSameThroughBothAccessPaths) {
  std::vector<std::pair<std::string, Built>> files;
  // Generation 1 blocks carry no checkpoint table, so they are read with exponent 0 only.
  for (uint8_t version : {uint8_t(0), uint8_t(1), uint8_t(2)})
    files.push_back({"version " + std::to_string(version), AllKinds(version, 500, 0, 7 + version)});
  files.push_back({"version 2 with checkpoints", AllKinds(2, 500, 3, 9)});
  for (bool stored : {false, true}) {
    std::mt19937 rng(5);
    pw::Geometry g = GeometryFor(4096);
    pw::Gen2Block b = RandomBlock(&rng, 1500, 3);
    Built t;
    t.expected = pw::Decoded(b.tokens);
    Bytes data = stored ? pw::StoredData(t.expected) : pw::AssembleGen2(g, b);
    pw::Stream s;
    s.header.form = pw::kTiny;
    s.header.block_size = 4096;
    s.header.decoded_size = 1500;
    s.header.flags = pw::kEmbedded | (stored ? pw::kTinyStored : 0);
    s.dictionary = pw::EncodePlainDictionary(TestSections());
    s.blocks = {{pw::EntryOf(data, stored), data}};
    t.file = pw::BuildStream(s);
    files.push_back({stored ? "tiny stored" : "tiny coded", t});
  }
  for (const auto& [what, f] : files) {
    SCOPED_TRACE(what);
    const uint32_t size = static_cast<uint32_t>(f.expected.size());
    CodecOver ranged(f.file);
    ASSERT_EQ(ranged.error, DMT_OK);
    Bytes out;
    ASSERT_EQ(Range(ranged.codec, 0, size, &out), 0);
    EXPECT_EQ(out, f.expected);
    CodecOver seq(f.file, DMT_AK_SEQUENTIAL);
    ASSERT_EQ(seq.error, DMT_OK);
    Bytes got;
    std::mt19937 rng(3);
    while (got.size() < size) {
      Bytes part(1 + rng() % 700);
      const int32_t r = dmt_sequential_read(seq.codec, static_cast<uint32_t>(part.size()), part.data());
      ASSERT_GT(r, 0) << "after " << got.size();
      got.insert(got.end(), part.begin(), part.begin() + r);
    }
    EXPECT_EQ(got, f.expected);
  }
}

// A flipped byte inside a block's frame (entry, data or CRC-16) fails every read of that block with
// -30 and leaves every other block readable; a block of zeros is never read from the file.
TEST(PellockIntegrity, AFlippedByteInABlockFrameFailsTheReadsOfThatBlock) {
  for (uint8_t version : {uint8_t(2), uint8_t(0)}) {
    SCOPED_TRACE(int(version));
    const uint32_t S = 300;
    const Built b = AllKinds(version, S, version == 2 ? 2 : 0, 21);
    CodecOver probe(b.file);
    ASSERT_EQ(probe.error, DMT_OK);
    const dmt_block_index& ix = probe.codec->index;
    const uint32_t blocks = probe.codec->block_count;
    int refused = 0;
    for (uint32_t blk = 0; blk < blocks; ++blk) {
      const uint32_t off = dmt_index_offset(ix, blk);
      const uint32_t frame = 4u * (ix.entries[blk] & DMT_BE_LENGTH);
      for (uint32_t at = off; at < off + frame; ++at)
        for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80)}) {
          Bytes flipped = b.file;
          flipped[at] ^= mask;
          CodecOver c(flipped);
          ASSERT_EQ(c.error, DMT_OK);
          for (uint32_t other = 0; other < blocks; ++other) {
            const uint32_t pos = other * S;
            const uint32_t n = std::min<uint32_t>(S, static_cast<uint32_t>(b.expected.size()) - pos);
            Bytes out;
            const int32_t r = Range(c.codec, pos, n, &out);
            if (other == blk && ix.entries[blk] != DMT_BE_ZEROS) {
              EXPECT_EQ(r, DMT_E_NO_BOUNDARY) << "block " << blk << " byte " << at - off;
              ++refused;
            } else {
              ASSERT_EQ(r, 0) << "block " << other << " after a flip in block " << blk;
              EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin() + pos));
            }
          }
          // The sequential reader meets the damaged frame on its way through.
          CodecOver seq(flipped, DMT_AK_SEQUENTIAL);
          Bytes all(b.expected.size());
          const int32_t r = dmt_sequential_read(seq.codec, static_cast<uint32_t>(all.size()), all.data());
          if (r >= 0) {
            EXPECT_EQ(all, b.expected) << "block " << blk << " byte " << at - off;
          }
          if (version != 0) {
            EXPECT_LT(r, 0) << "block " << blk << " byte " << at - off;
          }
        }
    }
    EXPECT_GT(refused, 100);
  }
}

// Every token delta one too large or too small: the table no longer adds up, no checkpoint is
// restored from it, and every read still gives the right bytes from the plain walks. A back offset
// one off is found against the checkpoint after it (or the block end) before it serves a read.
TEST(PellockIntegrity, CheckpointTablesOffByOneAreRefused) {
  const uint32_t S = 8000;  // e = 4: interval 500, 15 checkpoints
  std::mt19937 rng(4);
  pw::Geometry g = GeometryFor(S, 4);
  pw::Gen2Block blk = RandomBlock(&rng, S, 1);
  const Bytes data = pw::AssembleGen2(g, blk);
  const Bytes expected = pw::Decoded(blk.tokens);
  CodecOver probe(StreamOf({{pw::EntryOf(data), data}}, S, S, 2, 4));
  Bytes out;
  ASSERT_EQ(Range(probe.codec, 0, 1, &out), 0);
  const dmt_decoder* d = probe.codec->decoder;
  ASSERT_EQ(d->checkpoints, 15u);
  const uint32_t table = d->selector_start + 2 * d->token_count;
  const uint32_t wt = d->w_cp_token, entry = wt + d->w_cp_offset;
  {
    // The table as written serves reads from its checkpoints.
    Restores restores;
    ExpectRandomReadsRight(StreamOf({{pw::EntryOf(data), data}}, S, S, 2, 4), expected, 1);
    EXPECT_GT(restores.count, 0);
  }
  for (uint32_t i = 0; i <= d->checkpoints; ++i)
    for (int step : {-1, 1}) {
      SCOPED_TRACE(testing::Message() << "delta " << i << " " << step);
      Bytes damaged = data;
      const uint32_t at = table + i * entry;
      const uint32_t delta = GetBits(damaged, at, wt);
      if (step < 0 && delta == 0) continue;
      PutBits(&damaged, at, wt, delta + step);
      Restores restores;
      ExpectRandomReadsRight(StreamOf({{pw::EntryOf(damaged), damaged}}, S, S, 2, 4), expected, i);
      EXPECT_EQ(restores.count, 0);
    }
  for (uint32_t i = 0; i < d->checkpoints; ++i)
    for (int step : {-1, 1}) {
      SCOPED_TRACE(testing::Message() << "back " << i << " " << step);
      Bytes damaged = data;
      const uint32_t at = table + i * entry + wt;
      const uint32_t back = GetBits(damaged, at, d->w_cp_offset);
      if ((step < 0 && back == 0) || (step > 0 && back == 15)) continue;
      PutBits(&damaged, at, d->w_cp_offset, back + step);
      ExpectRandomReadsRight(StreamOf({{pw::EntryOf(damaged), damaged}}, S, S, 2, 4), expected, i);
    }
}

// The checkpoint token width is bit_length(S) - e + 1: at e = bit_length(S) it is one bit, and an
// exponent beyond that leaves none, so a coded block that needs a table is refused as damage while
// stored blocks still read.
TEST(PellockIntegrity, CheckpointWidthAtItsBoundary) {
  const uint32_t S = 1000;  // bit_length 10
  // Nine-byte phrases: one token start in every nine positions, so every delta fits one bit.
  auto secs = TestSections();
  const Bytes nine(9, '9');
  pw::Gen2Block blk;
  blk.chunk_code = 1;
  for (int i = 0; i < 111; ++i) blk.tokens.push_back({pw::Token::kPhrase, 0, CodeOf(secs[0], nine), nine});
  blk.tokens.push_back({pw::Token::kLiteral, 0, 0, {'!'}});
  const Bytes decoded = pw::Decoded(blk.tokens);
  ASSERT_EQ(decoded.size(), S);
  const Bytes stored = pw::StoredData(decoded);
  {
    const Bytes data = pw::AssembleGen2(GeometryFor(S, 10), blk);
    ASSERT_FALSE(data.empty());
    Restores restores;
    ExpectRandomReadsRight(StreamOf({{pw::EntryOf(data), data}}, S, S, 2, 10), decoded, 10);
    EXPECT_GT(restores.count, 0);
  }
  for (uint8_t exp : {uint8_t(11), uint8_t(12), uint8_t(15)}) {
    SCOPED_TRACE(int(exp));
    EXPECT_TRUE(pw::AssembleGen2(GeometryFor(S, exp), blk).empty());
    const Bytes plain = pw::AssembleGen2(GeometryFor(S, 0), blk);
    CodecOver c(StreamOf({{pw::EntryOf(plain), plain}, {pw::EntryOf(stored, true), stored}}, 2 * S,
                         S, 2, exp));
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    EXPECT_EQ(Range(c.codec, 10, 5, &out), DMT_E_BLOCK_LONG);
    ASSERT_EQ(Range(c.codec, S, S, &out), 0);
    EXPECT_EQ(out, decoded);
  }
}
