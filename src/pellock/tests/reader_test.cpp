// Decoded reading: look-ahead, granule cache and its eviction order, ends of the stream, the
// sequential reader and the read-ahead thread.
#include "block_fixture.h"

namespace {

struct Fixture {
  Bytes expected;
  Bytes file;
};

Fixture Blocks(uint32_t S, int count, uint32_t seed = 1, uint8_t version = 2) {
  std::mt19937 rng(seed);
  pw::Geometry g = GeometryFor(S);
  auto secs = TestSections();
  std::vector<pw::Block> blocks;
  Fixture f;
  for (int i = 0; i < count; ++i) {
    Bytes data, dd;
    if (version == 2) {
      pw::Gen2Block b = RandomBlock(&rng, S, 1 + i % 7);
      data = pw::AssembleGen2(g, b);
      dd = pw::Decoded(b.tokens);
    } else {
      std::vector<pw::Token> t;
      uint32_t at = 0;
      while (at < S) {
        uint32_t code = rng() % secs[0].phrases.size();
        if (rng() % 3 && secs[0].phrases[code].size() <= S - at) {
          t.push_back({pw::Token::kPhrase, 0, code, secs[0].phrases[code]});
        } else {
          t.push_back({pw::Token::kLiteral, 0, 0, {uint8_t(rng())}});
        }
        at += static_cast<uint32_t>(t.back().bytes.size());
      }
      data = pw::AssembleGen1(g, t);
      dd = pw::Decoded(t);
    }
    blocks.push_back({pw::EntryOf(data), data});
    f.expected.insert(f.expected.end(), dd.begin(), dd.end());
  }
  f.file = StreamOf(blocks, static_cast<uint32_t>(f.expected.size()), S, version);
  return f;
}

int32_t Read(dmt_codec* c, uint32_t pos, uint32_t n, Bytes* out) {
  out->assign(n, 0);
  int32_t r = dmt_ranged_read(c, pos, n, out->data());
  if (r >= 0) out->resize(r);
  return r;
}

TEST(PellockReader, LookAheadAndCacheDecodeOnlyWhatTheyMust) {
  Fixture f = Blocks(1000, 3);
  CodecOver c(f.file);
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out;
  ASSERT_EQ(Read(c.codec, 0, 4, &out), 4);
  EXPECT_EQ(dmt_get_decoder_stats(c.codec).decoded, 128u);
  for (uint32_t p = 4; p < 16; p += 4) {
    ASSERT_EQ(Read(c.codec, p, 4, &out), 4);
    EXPECT_EQ(out, Bytes(f.expected.begin() + p, f.expected.begin() + p + 4));
  }
  EXPECT_EQ(dmt_get_decoder_stats(c.codec).decoded, 128u);
  // 40 bytes bypass the cache.
  const uint32_t used = dmt_get_decoder_stats(c.codec).cache_used;
  ASSERT_EQ(Read(c.codec, 500, 40, &out), 40);
  EXPECT_EQ(out, Bytes(f.expected.begin() + 500, f.expected.begin() + 540));
  EXPECT_EQ(dmt_get_decoder_stats(c.codec).decoded, 168u);
  EXPECT_EQ(dmt_get_decoder_stats(c.codec).cache_used, used);
}

TEST(PellockReader, LeastRecentlyUsedGranuleGoesFirstAlsoAfterTheClockWraps) {
  Fixture f = Blocks(1000, 1);
  CodecOver c(f.file);
  c.codec->cache_granules = 2;
  Bytes out;
  auto decoded = [&] { return dmt_get_decoder_stats(c.codec).decoded; };
  auto read = [&](uint32_t p) {
    ASSERT_EQ(Read(c.codec, p, 4, &out), 4);
    ASSERT_EQ(out, Bytes(f.expected.begin() + p, f.expected.begin() + p + 4));
  };
  read(100);  // granule 96
  read(200);  // granule 192
  read(300);  // granule 288 evicts 96
  uint64_t before = decoded();
  read(300);
  EXPECT_EQ(decoded(), before);
  read(100);  // decoded again, evicting 192
  EXPECT_EQ(decoded(), before + 32);
  // 70,000 hits wrap the 16-bit clock; 288 is touched last but one, so 100's granule stays.
  for (int i = 0; i < 35000; ++i) {
    read(300);
    read(101);
  }
  read(301);
  before = decoded();
  read(700);  // evicts the least recently used: 96
  read(302);
  EXPECT_EQ(decoded(), before + 32);
  read(102);
  EXPECT_EQ(decoded(), before + 64);
}

// Coming back to bytes decoded before, in a block that is no longer the current one, reads neither
// the file nor the decoder; bytes not decoded yet still are.
TEST(PellockReader, KeptBytesServeAReturnWithoutAFetch) {
  Fixture f = Blocks(1000, 3);
  CodecOver c(f.file);
  Bytes out;
  auto fetches = [&] { return dmt_get_decoder_stats(c.codec).fetches; };
  ASSERT_EQ(Read(c.codec, 300, 100, &out), 100);  // block 0, from its start to 400
  ASSERT_EQ(Read(c.codec, 1500, 100, &out), 100);  // block 1
  const uint64_t before = fetches();
  ASSERT_EQ(Read(c.codec, 120, 200, &out), 200);
  EXPECT_EQ(out, Bytes(f.expected.begin() + 120, f.expected.begin() + 320));
  EXPECT_EQ(fetches(), before);
  ASSERT_EQ(Read(c.codec, 700, 100, &out), 100);  // never decoded: block 0 is fetched again
  EXPECT_EQ(out, Bytes(f.expected.begin() + 700, f.expected.begin() + 800));
  EXPECT_EQ(fetches(), before + 1);
}

// Reads that jump between the blocks of a file: a block fetched again for bytes not decoded before
// is decoded whole, so that every later read of it is a copy, wherever it falls; a file of more
// blocks than 32 too (the 4 MB ones). A file with more blocks than a stream keeps slots for (1,024 at
// most) goes on decoding only what each read touches: whole blocks would evict one another.
TEST(PellockReader, ABlockFetchedAgainIsKeptWhole) {
  struct Case {
    int blocks;
    bool whole;
  };
  for (const Case& k : {Case{3, true}, Case{40, true}, Case{1100, false}}) {
    SCOPED_TRACE(k.blocks);
    Fixture f = Blocks(1000, k.blocks, 7);
    CodecOver c(f.file);
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    auto fetches = [&] { return dmt_get_decoder_stats(c.codec).fetches; };
    auto expect = [&](uint32_t pos, uint32_t n) {
      ASSERT_EQ(Read(c.codec, pos, n, &out), static_cast<int32_t>(n));
      EXPECT_EQ(out, Bytes(f.expected.begin() + pos, f.expected.begin() + pos + n)) << pos;
    };
    // Each of the first three blocks read at its start, then again near its end: a return.
    for (uint32_t pos : {300u, 1300u, 2300u, 700u, 1700u, 2700u}) expect(pos, 40);
    const uint64_t before = fetches();
    // Between those bytes, in turn: nothing decoded there yet.
    for (uint32_t pos : {450u, 2450u, 1450u, 520u, 2520u, 1520u}) expect(pos, 40);
    if (k.whole) {
      EXPECT_EQ(fetches(), before);
    } else {
      EXPECT_GT(fetches(), before);
    }
  }
}

TEST(PellockReader, EndsOfTheStream) {
  Fixture f = Blocks(1000, 2);
  CodecOver c(f.file);
  Bytes out;
  EXPECT_EQ(Read(c.codec, 2000, 4, &out), DMT_E_BEYOND_END);
  EXPECT_EQ(Read(c.codec, 2500, 4, &out), DMT_E_BEYOND_END);
  ASSERT_EQ(Read(c.codec, 1990, 100, &out), 10);
  EXPECT_EQ(out, Bytes(f.expected.end() - 10, f.expected.end()));
  ASSERT_EQ(Read(c.codec, 1998, 8, &out), 2);

  CodecOver empty(StreamOf({}, 0, 1000));
  ASSERT_EQ(empty.error, DMT_OK);
  EXPECT_EQ(Read(empty.codec, 0, 4, &out), 0);
}

TEST(PellockReader, ProgressCallbackStopsARead) {
  Fixture f = Blocks(100, 3);
  CodecOver c(f.file);
  c.io->progress = [](void*, int32_t, int32_t, dmt_iocontext*) -> int32_t { return 0; };
  Bytes out;
  EXPECT_EQ(Read(c.codec, 0, 300, &out), DMT_E_NOT_FOUND);
  c.io->progress = nullptr;
  ASSERT_EQ(Read(c.codec, 0, 300, &out), 300);  // the failed read left nothing stale behind
  EXPECT_EQ(out, f.expected);
}

TEST(PellockReader, SequentialReaderOnBothGenerations) {
  for (uint8_t version : {uint8_t(2), uint8_t(0)}) {
    SCOPED_TRACE(version);
    Fixture f = Blocks(500, 4, 9, version);
    CodecOver c(f.file, DMT_AK_SEQUENTIAL);
    ASSERT_EQ(c.error, DMT_OK);
    Bytes got;
    std::mt19937 rng(2);
    while (got.size() < f.expected.size()) {
      Bytes part(1 + rng() % 300);
      int32_t r = dmt_sequential_read(c.codec, static_cast<uint32_t>(part.size()), part.data());
      ASSERT_GT(r, 0);
      got.insert(got.end(), part.begin(), part.begin() + r);
    }
    EXPECT_EQ(got, f.expected);
    Bytes more(10);
    EXPECT_EQ(dmt_sequential_read(c.codec, 10, more.data()), 0);
  }
  // Version 0 with a damaged block: no boundary is found.
  Fixture f = Blocks(500, 2, 9, 0);
  Bytes bad = f.file;
  bad[bad.size() - 60] ^= 0xFF;  // inside the second block
  CodecOver c(bad, DMT_AK_SEQUENTIAL);
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out(1000);
  int32_t r = dmt_sequential_read(c.codec, 1000, out.data());
  EXPECT_EQ(r, DMT_E_NO_BOUNDARY);
}

TEST(PellockReader, ReadAheadGivesTheSameBytes) {
  Fixture f = Blocks(700, 12, 4);
  const uint32_t size = static_cast<uint32_t>(f.expected.size());
  for (int pattern = 0; pattern < 3; ++pattern) {
    SCOPED_TRACE(pattern);
    CodecOver plain(f.file), ahead(f.file);
    ahead.codec->flags |= DMT_CF_READ_AHEAD;
    std::mt19937 rng(pattern);
    uint32_t pos = 0;
    for (int i = 0; i < 400; ++i) {
      if (pattern == 1 || rng() % 4 == 0) pos = rng() % size;
      uint32_t n = 1 + rng() % (pattern == 2 ? 900 : 70);
      Bytes a, b;
      int32_t ra = Read(plain.codec, pos, n, &a);
      int32_t rb = Read(ahead.codec, pos, n, &b);
      ASSERT_EQ(ra, rb);
      ASSERT_EQ(a, b);
      ASSERT_TRUE(std::equal(a.begin(), a.end(), f.expected.begin() + pos));
      pos = ra > 0 && pos + ra < size ? pos + ra : 0;
    }
    EXPECT_TRUE(ahead.codec->decoder->ra_on);
  }
  // Closing with read-ahead on before any read does not wait for a thread that never started.
  CodecOver idle(f.file);
  idle.codec->flags |= DMT_CF_READ_AHEAD;
}

}  // namespace
