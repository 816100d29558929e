// Walks through coded blocks: random ranged reads over every block kind equal slices of one full
// forward decode, and the walk each edge case takes, seen through the walk observer.
#include <map>

#include "block_fixture.h"
#include "pellock/detail/walk.h"

namespace {

struct WalkLog {
  std::vector<std::pair<int, int32_t>> calls;
  static void Note(void* user, int mode, int32_t checkpoint) {
    static_cast<WalkLog*>(user)->calls.push_back({mode, checkpoint});
  }
  WalkLog() { dmt_set_walk_observer(Note, this); }
  ~WalkLog() { dmt_set_walk_observer(nullptr, nullptr); }
  std::pair<int, int32_t> Last() const { return calls.empty() ? std::make_pair(-1, -1) : calls.back(); }
};

// A codec context over the file whose dictionary was loaded in the given variant: in memory
// with lengths (0), without the code-to-length table (0x100), one group (0x40) or one phrase
// (0x80) kept from the file. The budget is squeezed only while the dictionary loads.
struct Variant {
  Bytes copy;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = nullptr;
  dmt_codec* codec = nullptr;
  Variant(const Bytes& file, uint32_t want) {
    // The test dictionary's largest group is nearly all of its phrase data, so a budget that
    // keeps exactly one group is out of reach: the phrase buffers are grown to a group instead.
    const bool group = want == DMT_MF_PHRASES_GROUP;
    if (group) want = DMT_MF_PHRASES_ONE;
    for (uint32_t budget = 6000; budget > 16; budget -= 16) {
      Release();
      copy = file;
      ms = dmt_memstream_create(copy.data(), static_cast<uint32_t>(copy.size()), &io, nullptr,
                                nullptr, nullptr);
      const uint32_t roomy = io->budget;
      io->budget = io->in_use + budget;
      int32_t err = 0;
      codec = dmt_codec_create(1, DMT_AK_READ, io, &err);
      io->budget = roomy;
      if (!codec) continue;
      const uint32_t f = codec->model->dict->flags &
                         (DMT_MF_NO_LENGTHS | DMT_MF_PHRASES_GROUP | DMT_MF_PHRASES_ONE);
      if (want == 0 ? f == 0 : (f & want) != 0) {
        if (group) GrowToGroups();
        return;
      }
    }
    Release();
  }
  void GrowToGroups() {
    dmt_dict* d = codec->model->dict;
    for (dmt_section* s : {d->sections[0], d->sections[1]}) {
      if (!s || s->data || !s->load) continue;
      uint32_t most = 0;
      for (uint32_t g = 0; g < s->groups; ++g)
        most = std::max(most, s->group_pos[g + 1] - s->group_pos[g]);
      s->load = static_cast<uint8_t*>(dmt_pool_resize(io, s->load, most));
      ASSERT_NE(s->load, nullptr);
      s->load_size = most;
      s->loaded_group = 0;
      d->flags = (d->flags & ~DMT_MF_PHRASES_ONE) | DMT_MF_PHRASES_GROUP;
    }
  }
  void Release() {
    if (codec) dmt_codec_destroy(codec);
    if (ms) dmt_memstream_release(ms);
    codec = nullptr;
    ms = nullptr;
  }
  ~Variant() { Release(); }
};

TEST(PellockWalk, RandomRangedReadsEqualSlicesOfOneForwardDecode) {
  struct Row {
    uint8_t version;
    uint8_t exp;
    uint32_t variant;
  };
  const Row rows[] = {{2, 0, 0},   {2, 4, 0},   {2, 4, DMT_MF_NO_LENGTHS},
                      {2, 4, DMT_MF_PHRASES_GROUP}, {2, 4, DMT_MF_PHRASES_ONE},
                      {2, 0, DMT_MF_PHRASES_ONE},   {1, 0, 0},   {1, 0, DMT_MF_NO_LENGTHS},
                      {1, 0, DMT_MF_PHRASES_ONE}};
  std::map<int, int> modes;
  int restored = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "version " << int(row.version) << " e " << int(row.exp)
                                    << " variant " << row.variant);
    const uint32_t S = 4000;
    Built b = AllKinds(row.version, S, row.exp, 11 + row.exp + row.variant);
    Variant v(b.file, row.variant);
    ASSERT_NE(v.codec, nullptr);
    const uint32_t size = static_cast<uint32_t>(b.expected.size());
    // The reference: one forward decode of the whole stream.
    Bytes whole;
    ASSERT_EQ(Range(v.codec, 0, size, &whole), 0);
    ASSERT_EQ(whole, b.expected);
    WalkLog log;
    std::mt19937 rng(row.version * 100 + row.exp + row.variant);
    Bytes out;
    for (int i = 0; i < 400; ++i) {
      uint32_t pos = rng() % size;
      // Mostly short reads near each other, sometimes long ones across blocks.
      uint32_t n = rng() % 16 == 0 ? 1 + rng() % (2 * S) : 1 + rng() % 200;
      if (rng() % 3 == 0 && i > 0) pos = (pos % S) < 300 ? pos : pos - pos % S + rng() % 300;
      n = std::min(n, size - pos);
      ASSERT_EQ(Range(v.codec, pos, n, &out), 0) << pos << " " << n;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin() + pos))
          << "read " << i << " at " << pos << " of " << n;
    }
    for (auto [mode, cp] : log.calls) {
      ++modes[mode];
      if (cp >= 0) ++restored;
    }
  }
  // Every walk and the checkpoints were exercised.
  for (int m = 0; m <= 4; ++m) EXPECT_GT(modes[m], 0) << "mode " << m;
  EXPECT_GT(restored, 0);
}

// One large block of random tokens (no chunks so that the phrases are dense).
Built LargeBlock(uint8_t exp, uint32_t S = 65528) {
  std::mt19937 rng(3);
  pw::Geometry g = GeometryFor(S, exp);
  pw::Gen2Block blk = RandomBlock(&rng, S, 1);
  Bytes data = pw::AssembleGen2(g, blk);
  Built b;
  b.expected = pw::Decoded(blk.tokens);
  b.file = StreamOf({{pw::EntryOf(data), data}}, S, S, 2, exp);
  return b;
}

TEST(PellockWalk, EdgeCasesTakeTheExpectedWalk) {
  Built b = LargeBlock(0, 4000);
  CodecOver c(b.file);
  ASSERT_EQ(c.error, DMT_OK);
  WalkLog log;
  Bytes out;
  auto read = [&](uint32_t pos, uint32_t n) {
    ASSERT_EQ(Range(c.codec, pos, n, &out), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin() + pos)) << pos;
  };
  read(1000, 100);
  EXPECT_EQ(log.Last().first, DMT_WALK_START);
  read(900, 100);  // continues backward from the kept token
  EXPECT_EQ(log.Last().first, DMT_WALK_BACK);
  read(100, 100);
  read(50, 50);  // the block start is nearer than the kept token
  EXPECT_EQ(log.Last().first, DMT_WALK_START);
  read(1000, 100);
  read(1050, 100);  // starts before and ends after the kept token
  EXPECT_EQ(log.Last().first, DMT_WALK_SPLIT);
  read(3999, 1);  // the last byte: from the block end
  EXPECT_EQ(log.Last().first, DMT_WALK_END);
  read(3000, 1000);  // a range ending at the block end
  EXPECT_EQ(log.Last().first, DMT_WALK_END);
  read(3050, 10);  // behind the kept token, nearer than the end
  EXPECT_EQ(log.Last().first, DMT_WALK_ON);
  read(3900, 10);  // nearer the end than the kept token
  EXPECT_EQ(log.Last().first, DMT_WALK_END);
}

TEST(PellockWalk, CheckpointSixServesOffset30000) {
  for (uint8_t exp : {uint8_t(4), uint8_t(0)}) {
    Built b = LargeBlock(exp);
    CodecOver c(b.file);
    ASSERT_EQ(c.error, DMT_OK);
    WalkLog log;
    Bytes out;
    ASSERT_EQ(Range(c.codec, 30000, 1, &out), 0);
    EXPECT_EQ(out[0], b.expected[30000]);
    if (exp == 4) {
      EXPECT_EQ(log.Last(), std::make_pair(int(DMT_WALK_ON), int32_t{6}));
      // Only the tokens from the checkpoint's token on were decoded: the kept token lies past
      // position 28,672.
      EXPECT_GE(c.codec->decoder->tok_start + c.codec->decoder->tok_len, 28672u);
    } else {
      EXPECT_EQ(log.Last(), std::make_pair(int(DMT_WALK_START), int32_t{-1}));
    }
    // Reads around every checkpoint boundary, backward and split candidates included.
    for (uint32_t pos : {4095u, 4096u, 8190u, 12000u, 28600u, 28671u, 61439u, 65000u})
      for (uint32_t n : {1u, 2u, 100u, 3000u}) {
        n = std::min(n, 65528u - pos);
        ASSERT_EQ(Range(c.codec, pos, n, &out), 0);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin() + pos)) << pos << " " << n;
      }
  }
}

TEST(PellockWalk, GenerationTwoKeepsALiteralGenerationOneDoesNot) {
  auto secs = TestSections();
  std::vector<pw::Token> tokens = {{pw::Token::kPhrase, 0, CodeOf(secs[0], {'a', 'b'}), {'a', 'b'}},
                                   {pw::Token::kLiteral, 0, 0, {'!'}}};
  const Bytes expected = {'a', 'b', '!'};
  pw::Geometry g = GeometryFor(16);
  pw::Gen2Block b2;
  b2.tokens = tokens;
  Bytes d2 = pw::AssembleGen2(g, b2);
  Bytes d1 = pw::AssembleGen1(g, tokens);
  struct Row {
    uint8_t version;
    Bytes data;
    uint32_t kept_len;
  };
  for (const Row& row : {Row{2, d2, 1}, Row{1, d1, 0}}) {
    CodecOver c(StreamOf({{pw::EntryOf(row.data), row.data}}, 3, 16, row.version));
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    ASSERT_EQ(Range(c.codec, 0, 3, &out), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(c.codec->decoder->tok_len, row.kept_len) << int(row.version);
    EXPECT_EQ(c.codec->decoder->tok_start + c.codec->decoder->tok_len, 3u);
    // Backward to the literal at the end and then forward again: the state stays consistent.
    ASSERT_EQ(Range(c.codec, 2, 1, &out), 0);
    EXPECT_EQ(out, Bytes{'!'});
    ASSERT_EQ(Range(c.codec, 1, 2, &out), 0);
    EXPECT_EQ(out, (Bytes{'b', '!'}));
  }
}

TEST(PellockWalk, AfterABadCodeTheNextReadIsCorrect) {
  std::mt19937 rng(9);
  const uint32_t S = 2000;
  pw::Geometry g = GeometryFor(S);
  pw::Gen2Block good = RandomBlock(&rng, S, 1);
  pw::Gen2Block bad = RandomBlock(&rng, S - 2, 1);
  // Section 1 holds 5 phrases in 3 bits: code 6 is beyond it.
  bad.tokens.insert(bad.tokens.end() - 3, pw::Token{pw::Token::kPhrase, 1, 6, {'?', '?'}});
  Bytes dg = pw::AssembleGen2(g, good), db = pw::AssembleGen2(g, bad);
  Bytes expected = pw::Decoded(bad.tokens);
  Bytes e2 = pw::Decoded(good.tokens);
  expected.insert(expected.end(), e2.begin(), e2.end());
  CodecOver c(StreamOf({{pw::EntryOf(db), db}, {pw::EntryOf(dg), dg}}, 2 * S, S));
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out;
  ASSERT_EQ(Range(c.codec, 0, 1000, &out), 0);
  EXPECT_EQ(Range(c.codec, 1000, 1000, &out), DMT_E_BAD_CODE);  // forward into the bad code
  ASSERT_EQ(Range(c.codec, 500, 100, &out), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 500));
  EXPECT_EQ(Range(c.codec, 1990, 10, &out), DMT_E_BAD_CODE);  // backward from the end into it
  ASSERT_EQ(Range(c.codec, 300, 50, &out), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 300));
  ASSERT_EQ(Range(c.codec, 2500, 50, &out), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + 2500));
}

// A damaged checkpoint table is refused and the walk chosen before serves the read.
TEST(PellockWalk, DamagedCheckpointFallsBackToThePlainWalk) {
  Built b = LargeBlock(4, 8000);  // I = 500, 15 checkpoints
  CodecOver c(b.file);
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out;
  ASSERT_EQ(Range(c.codec, 0, 1, &out), 0);
  dmt_decoder* d = c.codec->decoder;
  ASSERT_GT(d->checkpoints, 0u);
  const uint32_t table = d->selector_start + 2 * d->token_count;
  // Make every token delta all ones: the sums exceed the token count.
  for (uint32_t i = 0; i <= d->checkpoints; ++i)
    for (uint32_t bit = 0; bit < d->w_cp_token; ++bit) {
      const uint32_t at = table + i * (d->w_cp_token + d->w_cp_offset) + bit;
      d->buffer[at / 8] |= uint8_t(0x80 >> (at % 8));
    }
  WalkLog log;
  ASSERT_EQ(Range(c.codec, 3100, 10, &out), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), b.expected.begin() + 3100));
  EXPECT_EQ(log.Last().second, -1);
}

}  // namespace
