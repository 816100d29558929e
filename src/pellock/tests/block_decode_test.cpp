// Block decoding against blocks assembled token by token from the block layout, and one block
// written bit by bit by hand.
#include "block_fixture.h"

namespace {

// Block size 16: code end 8 bits, token count 4, literal count 5, header 21 bits. Tokens: the
// literal 'A' and the chunk "BC" (chunk code 1). Code end 21 is odd, so bit 21 is skipped;
// selectors 3, 2 at bits 22-25; the chunk count 1 at bits 26-29; chunks from byte 4, then the
// literal.
const Bytes kHandBlock = {0x0A, 0x90, 0x4B, 0x84, 'B', 'C', 'A', 0};

TEST(PellockBlock, HandWrittenBlockMatchesAssemblerAndDecodes) {
  pw::Geometry g = GeometryFor(16);
  pw::Gen2Block b;
  b.chunk_code = 1;
  b.tokens = {{pw::Token::kLiteral, 0, 0, {'A'}}, {pw::Token::kChunk, 0, 0, {'B', 'C'}}};
  EXPECT_EQ(pw::AssembleGen2(g, b), kHandBlock);
  CodecOver c(StreamOf({{pw::EntryOf(kHandBlock), kHandBlock}}, 3, 16));
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out;
  EXPECT_EQ(Range(c.codec, 0, 3, &out), 0);
  EXPECT_EQ(out, (Bytes{'A', 'B', 'C'}));
  EXPECT_EQ(Range(c.codec, 3, 1, &out), DMT_E_BEYOND_END);  // one-block stream, position = size
}

// Every kind of block, each decoded whole and in slices across its neighbours.
TEST(PellockBlock, AssembledStreamsDecodeWholeAndInSlices) {
  std::mt19937 rng(7);
  const uint32_t S = 1000;
  pw::DictSection local;
  local.phrases = {{'L', '1'}, {'L', '2'}, {'l', 'o', 'n', 'g', '!'}};
  pw::DictSection empty_local;
  struct Row {
    const char* what;
    uint8_t exp;
  };
  for (Row row : {Row{"no checkpoints", 0}, Row{"checkpoint tables", 3}}) {
    SCOPED_TRACE(row.what);
    pw::Geometry g = GeometryFor(S, row.exp);
    std::vector<pw::Block> blocks;
    Bytes expected;
    for (uint8_t cc = 1; cc <= 7; ++cc) {  // chunks of every length
      pw::Gen2Block b = RandomBlock(&rng, S, cc);
      Bytes data = pw::AssembleGen2(g, b);
      blocks.push_back({pw::EntryOf(data), data});
      Bytes d = pw::Decoded(b.tokens);
      expected.insert(expected.end(), d.begin(), d.end());
    }
    for (const pw::DictSection* l : {&local, &empty_local}) {  // local dictionaries, G > 0 and 0
      pw::Gen2Block b = RandomBlock(&rng, S, 0, l);
      Bytes data = pw::AssembleGen2(g, b);
      blocks.push_back({pw::EntryOf(data), data});
      Bytes d = pw::Decoded(b.tokens);
      expected.insert(expected.end(), d.begin(), d.end());
    }
    // A stored block, a block of zeros, and a short last block stored with 999 % 4 != 0 bytes.
    Bytes raw(S);
    for (auto& x : raw) x = uint8_t(rng());
    blocks.push_back({pw::EntryOf(raw, true), raw});
    expected.insert(expected.end(), raw.begin(), raw.end());
    blocks.push_back({DMT_BE_ZEROS, Bytes(4, 0)});
    expected.insert(expected.end(), S, 0);
    Bytes tail(999, 7);
    blocks.push_back({pw::EntryOf(tail, true), pw::StoredData(tail)});
    expected.insert(expected.end(), tail.begin(), tail.end());

    CodecOver c(StreamOf(blocks, static_cast<uint32_t>(expected.size()), S, 2, row.exp));
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    ASSERT_EQ(Range(c.codec, 0, static_cast<uint32_t>(expected.size()), &out), 0);
    EXPECT_EQ(out, expected);
    for (uint32_t pos : {0u, 1u, 999u, 1500u, 6999u, 8990u, 9001u, 10500u, 11990u}) {
      for (uint32_t n : {1u, 17u, 1100u}) {
        int32_t r = Range(c.codec, pos, n, &out);
        uint32_t want = std::min<uint32_t>(n, static_cast<uint32_t>(expected.size()) - pos);
        ASSERT_EQ(r, static_cast<int32_t>(n - want)) << pos << " " << n;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + pos)) << pos << " " << n;
      }
    }
    EXPECT_EQ(Range(c.codec, static_cast<uint32_t>(expected.size()), 1, &out), DMT_E_BEYOND_END);
  }
}

TEST(PellockBlock, OlderGenerationBlocks) {
  auto secs = TestSections();
  pw::Geometry g = GeometryFor(64);
  std::vector<pw::Token> tokens;
  Bytes expected;
  for (const char* w : {"ab", "zz", "999999999"})
    tokens.push_back({pw::Token::kPhrase, 0, CodeOf(secs[0], Bytes(w, w + strlen(w))),
                      Bytes(w, w + strlen(w))});
  tokens.push_back({pw::Token::kLiteral, 0, 0, {'!'}});
  tokens.push_back({pw::Token::kPhrase, 0, CodeOf(secs[0], {'q', 'r'}), {'q', 'r'}});
  expected = pw::Decoded(tokens);
  Bytes data = pw::AssembleGen1(g, tokens);
  for (uint8_t version : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(version);
    CodecOver c(StreamOf({{pw::EntryOf(data), data}}, static_cast<uint32_t>(expected.size()), 64,
                         version));
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    EXPECT_EQ(Range(c.codec, 0, static_cast<uint32_t>(expected.size()), &out), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Range(c.codec, 4, 6, &out), 0);
    EXPECT_EQ(out, Bytes(expected.begin() + 4, expected.begin() + 10));
  }
}

// Damage inside a block or its entry gives a code, never a read outside the buffer (ASan).
TEST(PellockBlock, DamagedBlocksAndEntries) {
  std::mt19937 rng(3);
  const uint32_t S = 256;
  pw::Geometry g = GeometryFor(S);
  pw::Gen2Block b = RandomBlock(&rng, S, 3);
  Bytes good = pw::AssembleGen2(g, b);
  struct Row {
    const char* what;
    uint16_t entry;
    Bytes data;
    int32_t code;
  };
  Bytes too_long = good;
  // Code end beyond everything: the header describes more than the block holds.
  too_long[0] = 0x7F;
  too_long[1] = 0xFF;
  const Row rows[] = {
      {"entry L = 0", 0, good, DMT_E_BLOCK_LONG},
      {"entry longer than a block", 0x3FFF, good, DMT_E_BLOCK_LONG},
      {"header beyond the block", pw::EntryOf(too_long), too_long, DMT_E_BLOCK_LONG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CodecOver c(StreamOf({{r.entry, r.data}}, S, S));
    ASSERT_EQ(c.error, DMT_OK);
    Bytes out;
    EXPECT_EQ(Range(c.codec, 0, S, &out), r.code);
    // The failed block is forgotten: the next read fails the same way, not from a stale buffer.
    EXPECT_EQ(Range(c.codec, 5, 3, &out), r.code);
  }
  // Every byte of the block flipped: a code or the right length of bytes, never a crash.
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= 0x5A;
    CodecOver c(StreamOf({{pw::EntryOf(bad), bad}}, S, S));
    Bytes out;
    int32_t r = Range(c.codec, 0, S, &out);
    EXPECT_TRUE(r < 0 || (r == 0 && out.size() == S)) << i;
  }
}

TEST(PellockBlock, HeaderDeclaringMoreWordsThanABlockHolds) {
  // Block size 16 holds (16 + 4) / 4 = 5 words; 24 literals need more.
  pw::Geometry g = GeometryFor(16);
  pw::Gen2Block b;
  for (int i = 0; i < 16; ++i) b.tokens.push_back({pw::Token::kLiteral, 0, 0, {uint8_t(i)}});
  Bytes data = pw::AssembleGen2(g, b);
  ASSERT_GT(data.size() / 4 + 1, 5u);
  CodecOver c(StreamOf({{static_cast<uint16_t>(pw::EntryOf(data)), data}}, 16, 16));
  Bytes out;
  EXPECT_EQ(Range(c.codec, 0, 16, &out), DMT_E_BLOCK_LONG);
}

TEST(PellockBlock, ProgressStopsAfterTheFirstBlockAndFileOutputWritesEachBlock) {
  Bytes a(100, 'a'), b(100, 'b');
  CodecOver c(StreamOf({{pw::EntryOf(a, true), a}, {pw::EntryOf(b, true), b}}, 200, 100));
  ASSERT_EQ(c.error, DMT_OK);
  int calls = 0;
  c.io->progress_value = &calls;
  c.io->progress = [](void* v, int32_t, int32_t, dmt_iocontext*) -> int32_t {
    return ++*static_cast<int*>(v) < 1 ? 1 : 0;
  };
  Bytes out(200, 0);
  EXPECT_EQ(dmt_decode_range(c.codec, 0, 200, out.data(), false), DMT_E_NOT_FOUND);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), a);  // the first block was delivered
  EXPECT_EQ(out[100], 0);

  c.io->progress = nullptr;
  struct Sink {
    Bytes got;
    std::vector<size_t> writes;
  } sink;
  c.io->output = &sink;
  c.io->write = [](void* h, const void* p, uint32_t n) -> int32_t {
    auto* s = static_cast<Sink*>(h);
    s->got.insert(s->got.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    s->writes.push_back(n);
    return static_cast<int32_t>(n);
  };
  Bytes scratch(100, 0);
  EXPECT_EQ(dmt_decode_range(c.codec, 50, 150, scratch.data(), true), 0);
  EXPECT_EQ(sink.writes, (std::vector<size_t>{50, 100}));
  Bytes want(a.begin() + 50, a.end());
  want.insert(want.end(), b.begin(), b.end());
  EXPECT_EQ(sink.got, want);
}

TEST(PellockBlock, ContinuedBlockReadsItsAppendedPiece) {
  std::mt19937 rng(11);
  const uint32_t S = 400;
  Bytes raw(S);
  for (auto& x : raw) x = uint8_t(rng());
  // The main block keeps the first 200 bytes and a link word to appended block 0.
  Bytes head(raw.begin(), raw.begin() + 200);
  head.insert(head.end(), {0, 0, 0, 0});
  Bytes rest(raw.begin() + 200, raw.end());
  pw::Stream s;
  s.header.block_size = S;
  s.header.decoded_size = S;
  s.header.flags = pw::kEmbedded;
  s.dictionary = pw::EncodePlainDictionary(TestSections());
  uint16_t entry = static_cast<uint16_t>(pw::EntryOf(head) | DMT_BE_STORED | DMT_BE_CONTINUED);
  s.blocks = {{entry, head}};
  s.updated = true;
  s.update.main_entries = 1;
  s.update.appended = {{pw::EntryOf(rest), rest}};
  const Bytes file = pw::BuildStream(s);
  CodecOver c(file);
  ASSERT_EQ(c.error, DMT_OK);
  Bytes out;
  EXPECT_EQ(Range(c.codec, 0, S, &out), 0);
  EXPECT_EQ(out, raw);
  // Both frames are checked by their CRC-16: a flipped byte in either refuses the block.
  const int64_t piece = dmt_appended_block_offset(c.codec, 0);
  ASSERT_GT(piece, 0);
  const uint32_t main_at = dmt_index_offset(c.codec->index, 0);
  for (uint32_t at = main_at; at < piece + 4 * (pw::EntryOf(rest) & DMT_BE_LENGTH); ++at) {
    if (at == main_at + 4 * (entry & DMT_BE_LENGTH)) at = static_cast<uint32_t>(piece);
    Bytes flipped = file;
    flipped[at] ^= 0x10;
    CodecOver f(flipped);
    ASSERT_EQ(f.error, DMT_OK);
    EXPECT_EQ(Range(f.codec, 0, S, &out), DMT_E_NO_BOUNDARY) << at;
  }
}

}  // namespace
