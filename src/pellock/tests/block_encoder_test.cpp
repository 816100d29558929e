// The generation 2 block encoder and its run table: every block it writes decodes through the
// reading side to its input, over a corpus of inputs, block sizes and checkpoint exponents; tiny
// blocks equal, byte for byte, what the independent assembler makes from the same tokens.
#include <cstring>
#include <set>

#include "block_fixture.h"
#include "pellock/detail/block_encoder.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/phrase_tree.h"

namespace {

// Runs on an I/O context that comes with a one-byte memory stream. The stream's data plays no
// part; the context is there to be charged for the nodes, so the test can compare in_use before
// and after.
TEST(PellockPhraseTree, OrderCountsBalanceAndTheHighestKey) {
  Bytes storage(1, 0);
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = dmt_memstream_create(storage.data(), 1, &io, nullptr, nullptr, nullptr);
  const uint32_t before = io->in_use;
  dmt_vtree t;
  dmt_vtree_init(&t, io);
  // Ascending keys stay balanced: depth within twice the logarithm of the count.
  std::vector<Bytes> keys;
  // The counter goes high byte first, so byte order equals insertion order, the worst case for a
  // tree that does not rebalance. For example, i = 258 gives {1, 2, 7}.
  for (uint32_t i = 0; i < 2000; ++i) keys.push_back({uint8_t(i >> 8), uint8_t(i), 7});
  for (const Bytes& k : keys) ASSERT_NE(dmt_vtree_insert(&t, k.data(), 3), nullptr);
  EXPECT_EQ(t.nodes, 2000u);
  // 2000 nodes need 11 levels at best, since 2^11 = 2048, and a red-black tree may be at most
  // about twice that deep.
  EXPECT_LE(dmt_vtree_depth(&t), 2u * 11u);
  // A key inserted again is the same node, counted twice; shorter keys sort first.
  const Bytes high(255, 0xFF), two = {0xFF, 0xFF}, shorter = {0x00};
  dmt_vnode* first = dmt_vtree_insert(&t, high.data(), 255);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(dmt_vtree_insert(&t, two.data(), 2), nullptr);
  ASSERT_NE(dmt_vtree_insert(&t, shorter.data(), 1), nullptr);
  EXPECT_EQ(dmt_vtree_insert(&t, high.data(), 255), first);
  EXPECT_EQ(first->count, 2);
  // keys[5] is {0, 5, 7}, already in from the loop, so this insert raises its count and adds no
  // node.
  EXPECT_EQ(dmt_vtree_insert(&t, keys[5].data(), 3)->count, 2);
  struct Seen {
    std::vector<Bytes> keys;
    static int32_t Visit(void* user, dmt_vnode* n) {
      static_cast<Seen*>(user)->keys.push_back(Bytes(n->key, n->key + n->length));
      return 0;
    }
  } up, down;
  ASSERT_EQ(dmt_vtree_walk_up(&t, Seen::Visit, &up), 0);
  ASSERT_EQ(dmt_vtree_walk_down(&t, Seen::Visit, &down), 0);
  // 2000 ascending keys plus high, two and shorter; the two repeated inserts must not show up as
  // further nodes.
  ASSERT_EQ(up.keys.size(), 2003u);
  EXPECT_EQ(up.keys.front(), shorter);
  EXPECT_EQ(up.keys[1], two);
  EXPECT_EQ(up.keys.back(), high);
  // The comparison is strict, so it rejects a key visited twice as well as a wrong order: length
  // decides first, bytes only between equal lengths.
  for (size_t i = 1; i < up.keys.size(); ++i) {
    const Bytes& a = up.keys[i - 1];
    const Bytes& b = up.keys[i];
    EXPECT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << i;
  }
  EXPECT_EQ(Bytes(down.keys.front()), high);
  dmt_vtree_clear(&t);
  EXPECT_EQ(t.nodes, 0u);
  EXPECT_EQ(io->in_use, before);  // 20 bytes a node were charged, and all given back
  dmt_memstream_release(ms);
}

// The fixed-key tree: a key of K bytes 0xFF inserted into the empty tree and again later is the
// same node (its count 2), also after the rotations that many other keys cause around the head.
TEST(PellockPhraseTree, FixedKeysWithTheHighestKeyFirst) {
  Bytes storage(1, 0);
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = dmt_memstream_create(storage.data(), 1, &io, nullptr, nullptr, nullptr);
  const uint32_t before = io->in_use;
  // Each length gets its own tree on the same context, so the in_use check at the end of a round
  // also guards the next round's baseline.
  for (uint32_t K : {1u, 3u, 255u}) {
    SCOPED_TRACE(K);
    dmt_ktree t;
    ASSERT_EQ(dmt_ktree_init(&t, io, K, 4), DMT_OK);
    // Uses the node's 4-byte payload as a counter and returns the new value. The payload is copied
    // in and out with memcpy, which asks nothing of its alignment.
    auto count = [&](const Bytes& key) {
      bool created = false;
      dmt_rbnode* n = dmt_ktree_insert(&t, key.data(), &created);
      EXPECT_NE(n, nullptr);
      uint32_t c = 0;
      std::memcpy(&c, dmt_knode_payload(&t, n), 4);
      // Holds only if a new node's payload starts as zero and an existing one keeps what was
      // stored, so it checks the created flag and the payload together.
      EXPECT_EQ(created, c == 0);
      ++c;
      std::memcpy(dmt_knode_payload(&t, n), &c, 4);
      return c;
    };
    const Bytes high(K, 0xFF);
    EXPECT_EQ(count(high), 1u);
    std::mt19937 rng(K);
    std::set<Bytes> keys;
    for (int i = 0; i < 1500; ++i) {
      Bytes k(K);
      // With K = 1 there are only 256 keys, so i wraps around and each key comes back several
      // times; longer keys are random.
      for (auto& b : k) b = uint8_t(K == 1 ? i : rng());
      // The highest key is left out here, or its count would no longer be exactly 2 after the
      // loop.
      if (k == high) continue;
      keys.insert(k);
      count(k);
    }
    EXPECT_EQ(count(high), 2u);
    // The set drops duplicates just as the tree must; the one extra node is the highest key, which
    // never entered the set.
    EXPECT_EQ(t.nodes, keys.size() + 1);
    EXPECT_LE(dmt_ktree_depth(&t), 2u * 11u);
    ASSERT_NE(dmt_ktree_find(&t, high.data()), nullptr);
    struct Seen {
      uint32_t K;
      std::vector<Bytes> keys;
      static int32_t Visit(void* user, dmt_rbnode* n) {
        auto* s = static_cast<Seen*>(user);
        s->keys.push_back(Bytes(dmt_knode_key(n), dmt_knode_key(n) + s->K));
        return 0;
      }
    } seen{K, {}};
    ASSERT_EQ(dmt_ktree_walk_up(&t, Seen::Visit, &seen), 0);
    // All keys have K bytes, so the set's lexicographic order is the tree's order, and the highest
    // key belongs at the very end.
    std::vector<Bytes> want(keys.begin(), keys.end());
    want.push_back(high);
    EXPECT_EQ(seen.keys, want);
    dmt_ktree_clear(&t);
    EXPECT_EQ(io->in_use, before);
  }
  dmt_ktree t;
  EXPECT_EQ(dmt_ktree_init(&t, io, 0, 4), DMT_E_ARGUMENT);
  dmt_memstream_release(ms);
}

// A model with the test sections (embedded in a one-block stream), its match index built.
struct Encoding {
  // Declared before e and so destroyed after it: the destructor body frees the encoder while the
  // codec it was created from still exists.
  CodecOver c;
  dmt_encoder* e = nullptr;
  Encoding(uint32_t block_size, uint8_t exp, const std::vector<pw::DictSection>& secs)
      : c(File(secs)) {
    // Overrides the 4096 of the carrier file. This must come before dmt_encoder_create, which
    // checks the codec's block size and refuses one out of range.
    c.codec->block_size = block_size;
    c.codec->checkpoint_exp = exp;
    EXPECT_EQ(dmt_build_match_index(c.codec->model, 2, 255), DMT_OK);
    int32_t err = 0;
    e = dmt_encoder_create(c.codec, &err);
    // A constructor cannot use the ASSERT macros, so a failure is only recorded here; tests check
    // that e is not null before they go on.
    EXPECT_EQ(err, DMT_OK);
  }
  ~Encoding() { dmt_encoder_free(e); }
  // The smallest file that gets a dictionary into a codec: one stored block of four zero bytes. It
  // is static so that tests can open the same file without creating an encoder.
  static Bytes File(const std::vector<pw::DictSection>& secs) {
    pw::Stream s;
    s.header.block_size = 4096;
    s.header.decoded_size = 4;
    s.header.flags = pw::kEmbedded;
    s.dictionary = pw::EncodePlainDictionary(secs);
    s.blocks = {{pw::EntryOf(Bytes(4, 0), true), Bytes(4, 0)}};
    return pw::BuildStream(s);
  }
  // The stream file of the encoded input, blocks framed by the test writer.
  Bytes Encode(const Bytes& input, const std::vector<pw::DictSection>& secs) {
    // Cuts the input into pieces of S bytes, the last one possibly shorter. The dictionary passed
    // in must be the one the encoder was built over, because the new file embeds it for the
    // reader.
    const uint32_t S = c.codec->block_size;
    pw::Stream s;
    s.header.block_size = S;
    s.header.checkpoint_exp = c.codec->checkpoint_exp;
    s.header.decoded_size = static_cast<uint32_t>(input.size());
    s.header.flags = pw::kEmbedded;
    s.dictionary = pw::EncodePlainDictionary(secs);
    for (size_t at = 0; at < input.size(); at += S) {
      const uint32_t m = static_cast<uint32_t>(std::min<size_t>(S, input.size() - at));
      // The 8 spare bytes leave room for padding: a stored block of 1 byte takes up 8. The 0xEE
      // fill keeps a byte the encoder failed to write from passing as a zero.
      Bytes out(m + 8, 0xEE);
      const int32_t entry = dmt_encode_block(e, input.data() + at, m, out.data());
      EXPECT_GT(entry, 0);
      // ASSERT needs a void function, so failure is reported as an empty file, which the caller
      // asserts against.
      if (entry <= 0) return {};
      // The length field holds the block's 32-bit words plus one: a field of 5 means 4 words, 16
      // bytes.
      out.resize(4 * ((entry & DMT_BE_LENGTH) - 1));
      s.blocks.push_back({static_cast<uint16_t>(entry), out});
    }
    return pw::BuildStream(s);
  }
};

// Writes each UTF-16 unit low byte first: U+3068 becomes 68 30.
Bytes Text(const std::u16string& s) {
  Bytes b;
  for (char16_t u : s) b.insert(b.end(), {uint8_t(u), uint8_t(u >> 8)});
  return b;
}

std::vector<std::pair<std::string, Bytes>> Corpus(std::mt19937* rng, uint32_t S) {
  std::vector<std::pair<std::string, Bytes>> c;
  // Three full blocks and a tail of 5 bytes; with S = 16 that is 53 bytes in four blocks.
  Bytes random(3 * S + 5);
  for (auto& b : random) b = uint8_t((*rng)());
  c.push_back({"random", random});
  c.push_back({"0xFF run", Bytes(2 * S + 1, 0xFF)});
  Bytes text;
  const std::u16string kana = u"とうきょうとちよだくまるのうち　ヒロシマ　さっぽろし";
  while (text.size() < 3 * S) {
    // Each piece is the string from character 0 to 4 through to its end, so it is never empty, and
    // long stretches repeat at shifting positions.
    Bytes t = Text(kana.substr((*rng)() % 5));
    text.insert(text.end(), t.begin(), t.end());
  }
  c.push_back({"kana UTF-16", text});
  Bytes records;
  for (uint32_t i = 0; records.size() < 3 * S; ++i) {
    // Twelve bytes a record: a counter, a value cycling through 7 and one cycling through 3.
    // Record 8 holds 8, 1001 and 0x00110002.
    const uint32_t v[3] = {i, 1000 + i % 7, 0x00110000u + (i % 3)};
    for (uint32_t x : v) records.insert(records.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
  }
  c.push_back({"little-endian records", records});
  Bytes phrases;
  auto secs = TestSections();
  while (phrases.size() < 2 * S) {
    // Section 1 has exactly five phrases, so an index below 5 is valid in both sections.
    const Bytes& p = secs[(*rng)() % 2].phrases[(*rng)() % 5];
    phrases.insert(phrases.end(), p.begin(), p.end());
    // No test phrase contains A, B or C, so these bytes have to be carried outside the two
    // dictionary sections.
    if ((*rng)() % 4 == 0) phrases.push_back(uint8_t('A' + (*rng)() % 3));
  }
  c.push_back({"dictionary phrases and repeated runs", phrases});
  c.push_back({"one byte", Bytes{42}});
  // The loop above left at least 2 * S bytes, so taking S, and S + 1 below, stays inside the
  // buffer.
  c.push_back({"exactly the block size", Bytes(phrases.begin(), phrases.begin() + S)});
  c.push_back({"block size + 1", Bytes(phrases.begin(), phrases.begin() + S + 1)});
  return c;
}

TEST(PellockBlockEncoder, EveryEncodedBlockDecodesToItsInput) {
  const auto secs = TestSections();
  std::mt19937 rng(30);
  dmt_encoder_counts total{};
  // 16 and 65528 are the smallest and largest sizes the encoder accepts; the last test shows 15
  // and 65529 refused.
  for (uint32_t S : {16u, 700u, 65528u})
    for (uint8_t exp : {uint8_t(0), uint8_t(4)}) {
      Encoding enc(S, exp, secs);
      ASSERT_NE(enc.e, nullptr);
      // For the largest block size the corpus is scaled to 20000. Its longest inputs then come to
      // a little over 60000 bytes, so each fits in one block. One encoder serves the whole corpus,
      // so state left over from an earlier input would show here.
      for (const auto& [what, input] : Corpus(&rng, S == 65528 ? 20000 : S)) {
        SCOPED_TRACE(testing::Message() << what << " S " << S << " e " << int(exp));
        const Bytes file = enc.Encode(input, secs);
        ASSERT_FALSE(file.empty());
        // The reader is opened from the file alone, so block size and checkpoint exponent must
        // come back through the header.
        CodecOver r(file);
        ASSERT_EQ(r.error, DMT_OK);
        Bytes got;
        ASSERT_EQ(Range(r.codec, 0, static_cast<uint32_t>(input.size()), &got), 0);
        ASSERT_EQ(got, input);
        // And at random offsets, checkpoints included.
        std::mt19937 pick(7);
        for (int i = 0; i < 30; ++i) {
          const uint32_t pos = pick() % input.size();
          // Lengths run from 1 to 300, cut at the end of the input, so a range may cross several
          // small blocks but never asks for bytes past the end.
          const uint32_t n = std::min<uint32_t>(1 + pick() % 300, static_cast<uint32_t>(input.size()) - pos);
          ASSERT_EQ(Range(r.codec, pos, n, &got), 0);
          ASSERT_TRUE(std::equal(got.begin(), got.end(), input.begin() + pos)) << pos;
        }
      }
      // Read once, after the whole corpus, since the counts add up over the encoder's blocks.
      const dmt_encoder_counts k = dmt_encoder_get_counts(enc.e);
      total.local_blocks += k.local_blocks;
      total.chunk_blocks += k.chunk_blocks;
      total.stored_blocks += k.stored_blocks;
    }
  // Both ways of carrying literal runs and the stored fall back were taken.
  EXPECT_GT(total.local_blocks, 0u);
  EXPECT_GT(total.chunk_blocks, 0u);
  EXPECT_GT(total.stored_blocks, 0u);
}

// Tiny inputs over a tiny dictionary: the encoder's block equals the assembler's from the tokens a
// reader of the format expects.
TEST(PellockBlockEncoder, TinyBlocksEqualTheAssemblersBytes) {
  pw::DictSection s0, s1;
  s0.phrases = {{'a', 'b'}, {'c', 'd'}, {'a', 'b', 'c'}};
  s1.phrases = {{'x', 'y', 'z', 'w'}};
  // Codes are positions in the sorted section, by length and then bytes: "ab" is 0, "cd" 1 and
  // "abc" 2. Section 1 has a single phrase and needs no sorting.
  pw::SortPhrases(&s0);
  const std::vector<pw::DictSection> secs = {s0, s1};
  const uint32_t S = 200;
  // Must describe the same block size and dictionary as the Encoding below; otherwise the
  // assembler lays out its fields differently and the byte comparison means nothing.
  pw::Geometry g;
  g.block_size = S;
  g.largest_phrase = pw::ModelLargest(secs);
  g.code_width[0] = pw::CodeWidth(3);
  g.code_width[1] = pw::CodeWidth(1);
  using T = pw::Token;
  auto phrase = [&](uint8_t sec, const std::string& p) {
    const pw::DictSection& s = secs[sec];
    Bytes b(p.begin(), p.end());
    return T{T::kPhrase, sec, CodeOf(s, b), b};
  };
  auto lit = [](char ch) { return T{T::kLiteral, 0, 0, {uint8_t(ch)}}; };
  struct Row {
    const char* what;
    std::string input;
    pw::Gen2Block expected;
  };
  // "QQQQ" four times: one run of 4 bytes seen 4 times goes into the local dictionary.
  pw::Gen2Block local;
  // Chunk code 0 selects the local dictionary; a code c above 0 means chunks of c + 1 bytes, which
  // is why the second block's code 1 gives chunks of 2.
  local.chunk_code = 0;
  local.local.phrases = {{'Q', 'Q', 'Q', 'Q'}};
  local.local_count_width = 1;
  for (int i = 0; i < 4; ++i) {
    local.tokens.push_back(phrase(0, "abc"));
    local.tokens.push_back(T{T::kLocal, 0, 0, {'Q', 'Q', 'Q', 'Q'}});
  }
  local.tokens.push_back(phrase(1, "xyzw"));
  // Distinct runs seen once: cut into chunks of 2 with a single literal left over.
  pw::Gen2Block chunks;
  chunks.chunk_code = 1;
  // The run "123" becomes the chunk "12" and the literal '3', while "45" fills one chunk exactly.
  chunks.tokens = {phrase(0, "ab"), T{T::kChunk, 0, 0, {'1', '2'}}, lit('3'), phrase(0, "cd"),
                   T{T::kChunk, 0, 0, {'4', '5'}}, phrase(1, "xyzw"), phrase(0, "abc"),
                   phrase(0, "abc"), phrase(0, "abc"), phrase(0, "abc"), phrase(0, "abc"),
                   phrase(0, "abc"), phrase(0, "abc"), phrase(0, "abc")};
  const Row rows[] = {
      {"local dictionary", "abcQQQQabcQQQQabcQQQQabcQQQQxyzw", local},
      {"chunks", "ab123cd45xyzwabcabcabcabcabcabcabcabc", chunks},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Checks the handwritten tokens against the input first, so a slip in a row is not taken for
    // an encoder error.
    ASSERT_EQ(pw::Decoded(r.expected.tokens), Bytes(r.input.begin(), r.input.end()));
    Encoding enc(S, 0, secs);
    const uint32_t m = static_cast<uint32_t>(r.input.size());
    Bytes out(m + 8);
    const int32_t entry = dmt_encode_block(enc.e, reinterpret_cast<const uint8_t*>(r.input.data()), m, out.data());
    ASSERT_GT(entry, 0);
    // A stored block carries no tokens, so comparing it with the assembler's output would say
    // nothing about the choice of tokens.
    ASSERT_FALSE(entry & DMT_BE_STORED);
    out.resize(4 * ((entry & DMT_BE_LENGTH) - 1));
    EXPECT_EQ(out, pw::AssembleGen2(g, r.expected));
  }
}

TEST(PellockBlockEncoder, BlockSizesAndTheStoredFallBack) {
  const auto secs = TestSections();
  for (uint32_t S : {15u, 65529u}) {
    // The file itself is valid with its 4096; only the codec's field is changed, so the refusal
    // comes from dmt_encoder_create and not from opening the stream.
    CodecOver c(Encoding::File(secs));
    c.codec->block_size = S;
    int32_t err = 0;
    EXPECT_EQ(dmt_encoder_create(c.codec, &err), nullptr);
    EXPECT_EQ(err, DMT_E_ARGUMENT);
  }
  Encoding enc(16, 0, secs);
  ASSERT_NE(enc.e, nullptr);
  struct Row {
    const char* what;
    Bytes input;
    int32_t entry;
  };
  // The expected entry is the word count plus one: 8 bytes are 2 words, giving 3, and 16 bytes are
  // 4 words, giving 5. Even a single byte takes two words.
  const Row rows[] = {
      {"4 bytes pad to 8", {1, 2, 3, 4}, 3 | DMT_BE_STORED},
      {"1 byte pads to 8", {9}, 3 | DMT_BE_STORED},
      {"16 random bytes", {7, 200, 13, 99, 1, 250, 31, 8, 77, 3, 140, 5, 66, 220, 0, 44}, 5 | DMT_BE_STORED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes out(r.input.size() + 8, 0xEE);
    EXPECT_EQ(dmt_encode_block(enc.e, r.input.data(), static_cast<uint32_t>(r.input.size()), out.data()), r.entry);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + r.input.size()), r.input);
    // The buffer started as 0xEE, so zeros here prove that the encoder wrote the padding. For the
    // 1-byte row this covers bytes 1 to 7; the 16-byte row has none.
    for (size_t i = r.input.size(); i < 4u * ((r.entry & DMT_BE_LENGTH) - 1); ++i) EXPECT_EQ(out[i], 0) << i;
  }
  // Without a second section there is nothing to encode against.
  CodecOver one(Encoding::File({secs[0]}));
  one.codec->block_size = 100;
  int32_t err = 0;
  dmt_encoder* e = dmt_encoder_create(one.codec, &err);
  // Creation succeeds with a single section; the error appears only once a block is encoded.
  ASSERT_NE(e, nullptr);
  Bytes out(20);
  EXPECT_EQ(dmt_encode_block(e, out.data(), 10, out.data() + 10), DMT_E_NO_SECTION);
  dmt_encoder_free(e);
}

}  // namespace
