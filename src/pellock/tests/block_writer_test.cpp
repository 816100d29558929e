// The authoring side's first tools: the bit packer, the match index and its builder, the sorted
// phrase search, and the generation 1 block writer, whose blocks the reading side decodes.
#include <map>
#include <set>

#include "block_fixture.h"
#include "pellock/detail/bit_packer.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/block_writer.h"
#include "pellock/detail/match_index.h"

namespace {

Bytes Words(const dmt_packer& p, const uint8_t* start) { return Bytes(start, static_cast<const uint8_t*>(p.out)); }

TEST(PellockPacker, FieldsFillBigEndianWordsMostSignificantFirst) {
  uint8_t buf[32] = {};
  dmt_packer p{0, 0, buf};
  ASSERT_EQ(dmt_bits_put(&p, 0x5, 3), DMT_OK);           // 101
  ASSERT_EQ(dmt_bits_put(&p, 0x1FFFFFFF, 29), DMT_OK);   // fills word 0 exactly
  EXPECT_EQ(Words(p, buf), Bytes{});                     // stored only when the next field comes
  ASSERT_EQ(dmt_bits_put(&p, 0xABCDE, 20), DMT_OK);      // word 0 stored, 20 bits used
  EXPECT_EQ(Words(p, buf), (Bytes{0xBF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(dmt_bits_put(&p, 0x3FFF, 14), DMT_OK);       // straddles into word 2
  EXPECT_EQ(Words(p, buf), (Bytes{0xBF, 0xFF, 0xFF, 0xFF, 0xAB, 0xCD, 0xEF, 0xFF}));
  EXPECT_EQ(p.used, 2u);
  EXPECT_EQ(p.word, 0xC0000000u);
  // A value with a bit at or above its width writes nothing.
  const dmt_packer before = p;
  EXPECT_EQ(dmt_bits_put(&p, 8, 3), DMT_E_FIELD_WIDE);
  EXPECT_EQ(p.used, before.used);
  EXPECT_EQ(p.word, before.word);
  EXPECT_EQ(p.out, before.out);

  // Appending words: at an empty word whole words go straight out, at a full word it is stored
  // first, anywhere else the words are merged.
  const uint32_t src[2] = {0x12345678u, 0x9A000000u};
  struct Row {
    uint32_t used_before;
    uint32_t count;
    Bytes bytes;  // after a flush
  };
  const Row rows[] = {
      {0, 40, {0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0}},
      {0, 32, {0x12, 0x34, 0x56, 0x78}},
      {32, 36, {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 0}},
      {4, 36, {0xF1, 0x23, 0x45, 0x67, 0x89, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.used_before);
    uint8_t out[32] = {};
    dmt_packer q{0, 0, out};
    if (r.used_before == 32) {
      dmt_bits_put(&q, 0xFFFFFFFFu, 32);
    } else if (r.used_before) {
      dmt_bits_put(&q, (1u << r.used_before) - 1, r.used_before);
    }
    dmt_bits_append(&q, src, r.count);
    dmt_bits_flush(&q);
    EXPECT_EQ(Words(q, out), r.bytes);
  }
}

// A model over a stream file whose embedded dictionary is sections (only the model is used).
struct Model {
  CodecOver c;
  explicit Model(const std::vector<pw::DictSection>& sections, bool byte_count = false)
      : c(File(sections, byte_count)) {}
  static Bytes File(const std::vector<pw::DictSection>& sections, bool byte_count) {
    pw::Stream s;
    s.header.version = byte_count ? 1 : 2;
    s.header.block_size = 4096;
    s.header.decoded_size = 4;
    s.header.flags = pw::kEmbedded;
    s.dictionary = byte_count ? pw::EncodeByteCountDictionary(sections[0])
                              : pw::EncodePlainDictionary(sections);
    s.blocks = {{pw::EntryOf(Bytes(4, 0), true), Bytes(4, 0)}};
    return pw::BuildStream(s);
  }
  dmt_model* model() { return c.codec->model; }
};

pw::DictSection Phrases(std::vector<std::string> texts) {
  pw::DictSection s;
  for (const std::string& t : texts) s.phrases.push_back(Bytes(t.begin(), t.end()));
  pw::SortPhrases(&s);
  return s;
}

int32_t Lookup(dmt_model* m, const std::string& in, uint32_t* length, uint32_t* section = nullptr) {
  uint32_t sec = 9;
  *length = static_cast<uint32_t>(in.size());
  const int32_t code = dmt_match_index_lookup(m->match_index,
                                              reinterpret_cast<const uint8_t*>(in.data()), length, &sec);
  if (section) *section = sec;
  return code;
}

TEST(PellockMatchIndex, LongestPhraseTailsSplitAndChildSearch) {
  const pw::DictSection s0 = Phrases({"ab", "abcd", "xy"});
  const pw::DictSection s1 = Phrases({"abc", "zz"});
  Model mo({s0, s1});
  ASSERT_EQ(mo.c.error, DMT_OK);
  dmt_model* m = mo.model();
  ASSERT_EQ(dmt_build_match_index(m, 2, 255), DMT_OK);
  EXPECT_TRUE(m->dict->flags & DMT_MF_MATCH_INDEX);
  struct Row {
    std::string input;
    int32_t code;
    uint32_t length;
    uint32_t section;
  };
  // Codes in code order (by length, then bytes): s0 "ab" 0, "xy" 1, "abcd" 2; s1 "zz" 0, "abc" 1.
  const Row rows[] = {
      {"abcdef", 2, 4, 0},  // the longer phrase wins
      {"abcx", 1, 3, 1},    // stops inside "abcd": the longest that ends is "abc"
      {"abx", 0, 2, 0},     // "ab" of section 0
      {"ab", 0, 2, 0},
      {"zzz", 0, 2, 1},
      {"a", -1, 0, 9},      // one byte never matches
      {"q", -1, 0, 9},
      {"xq", -1, 0, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    uint32_t len = 0, sec = 9;
    EXPECT_EQ(Lookup(m, r.input, &len, &sec), r.code);
    EXPECT_EQ(len, r.length);
    if (r.code >= 0) {
      EXPECT_EQ(sec, r.section);
    }
  }

  // Bytes 1, 2, 3, 4 and then 1, 2, 3, 5: the first's tail splits, both are found.
  ASSERT_EQ(dmt_match_index_create_or_reset(m, 0, 0), DMT_OK);
  const uint8_t a[] = {1, 2, 3, 4}, b[] = {1, 2, 3, 5};
  ASSERT_EQ(dmt_match_index_insert(m, 0, a, 4), DMT_OK);
  ASSERT_EQ(dmt_match_index_insert(m, 0, b, 4), DMT_OK);
  for (const auto& [key, code] : {std::pair{a, 0}, std::pair{b, 1}}) {
    uint32_t len = 4, sec = 9;
    EXPECT_EQ(dmt_match_index_lookup(m->match_index, key, &len, &sec), code);
    EXPECT_EQ(len, 4u);
  }
  uint32_t one = 1, sec = 0;
  EXPECT_EQ(dmt_match_index_lookup(m->match_index, a, &one, &sec), -1);
  EXPECT_EQ(one, 0u);

  // Eight children are scanned, nine searched: every child is found either way.
  for (uint32_t children : {8u, 9u}) {
    ASSERT_EQ(dmt_match_index_create_or_reset(m, 0, 0), DMT_OK);
    for (uint32_t i = 0; i < children; ++i) {
      const uint8_t k[] = {'k', static_cast<uint8_t>('a' + 3 * i)};
      ASSERT_EQ(dmt_match_index_insert(m, 0, k, 2), DMT_OK);
    }
    for (uint32_t i = 0; i < children; ++i) {
      const uint8_t k[] = {'k', static_cast<uint8_t>('a' + 3 * i), '!'};
      uint32_t len = 3;
      EXPECT_EQ(dmt_match_index_lookup(m->match_index, k, &len, &sec), static_cast<int32_t>(i));
      EXPECT_EQ(len, 2u);
      const uint8_t miss[] = {'k', static_cast<uint8_t>('b' + 3 * i)};
      len = 2;
      EXPECT_EQ(dmt_match_index_lookup(m->match_index, miss, &len, &sec), -1);
    }
  }
  // What the index is charged: 5 x M + 4,459 at creation, with M the model's largest length.
  dmt_match_index_free(m);
  EXPECT_EQ(m->index_bytes, 0u);
  ASSERT_EQ(dmt_match_index_create_or_reset(m, 0, 0), DMT_OK);
  EXPECT_EQ(m->index_bytes, 5u * m->dict->largest + 4459);
}

// Random phrases, inserted in random order; one insert fails at every allocation it makes, and
// every lookup answers as before it.
TEST(PellockMatchIndex, AFailedInsertLeavesEveryLookupUnchanged) {
  std::mt19937 rng(6);
  std::vector<Bytes> keys;
  for (int i = 0; i < 200; ++i) {
    Bytes k(2 + rng() % 11);
    for (auto& b : k) b = uint8_t('a' + rng() % 3);
    keys.push_back(k);
  }
  CountingAllocator alloc;
  CodecOver c(Model::File({Phrases({"ab"})}, false), DMT_AK_READ, 1, &alloc);
  ASSERT_EQ(c.error, DMT_OK);
  dmt_model* m = c.codec->model;
  ASSERT_EQ(dmt_match_index_create_or_reset(m, 0, 0), DMT_OK);
  auto answers = [&] {
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const Bytes& k : keys) {
      Bytes probe = k;
      probe.push_back('c');
      uint32_t len = static_cast<uint32_t>(probe.size()), sec = 0;
      out.push_back({dmt_match_index_lookup(m->match_index, probe.data(), &len, &sec), len});
    }
    return out;
  };
  int failures = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto before = answers();
    // First with no budget left for anything the insert charges, then failing each allocation.
    const uint32_t roomy = c.io->budget;
    c.io->budget = c.io->in_use + 1;
    const int32_t squeezed =
        dmt_match_index_insert(m, 0, keys[i].data(), static_cast<uint32_t>(keys[i].size()));
    c.io->budget = roomy;
    if (squeezed != DMT_OK) {
      ASSERT_EQ(squeezed, DMT_E_NO_MEMORY);
      ++failures;
      ASSERT_EQ(answers(), before) << "key " << i << " without budget";
    } else {
      continue;  // nothing to charge: the key is in
    }
    for (int at = 0;; ++at) {
      alloc.fail_at = alloc.calls + at;
      const int32_t rc = dmt_match_index_insert(m, 0, keys[i].data(), static_cast<uint32_t>(keys[i].size()));
      alloc.fail_at = -1;
      if (rc == DMT_OK) break;
      ASSERT_EQ(rc, DMT_E_NO_MEMORY);
      ++failures;
      ASSERT_EQ(answers(), before) << "key " << i << " failing at allocation " << at;
    }
  }
  EXPECT_GT(failures, 10);
  // Every key is found with the code of its last insertion.
  std::map<Bytes, int32_t> last;
  for (size_t i = 0; i < keys.size(); ++i) last[keys[i]] = static_cast<int32_t>(i);
  for (const auto& [k, code] : last) {
    uint32_t len = static_cast<uint32_t>(k.size()), sec = 0;
    EXPECT_EQ(dmt_match_index_lookup(m->match_index, k.data(), &len, &sec), code);
    EXPECT_EQ(len, k.size());
  }
}

// A dictionary of many phrases under budgets from roomy to tiny: where the index runs out, the
// model switches to the sorted search for the rest, and both answer every input alike.
TEST(PellockMatchIndex, BuilderFallsBackToTheSortedSearchWhereMemoryEnds) {
  pw::DictSection s0;
  std::mt19937 rng(2);
  std::set<Bytes> seen;
  while (s0.phrases.size() < 1500) {
    Bytes p(2 + rng() % 10);
    for (auto& b : p) b = uint8_t('a' + rng() % 6);
    if (seen.insert(p).second) s0.phrases.push_back(p);
  }
  pw::SortPhrases(&s0);
  Model reference({s0});
  ASSERT_EQ(reference.c.error, DMT_OK);
  dmt_model* full = reference.model();
  ASSERT_EQ(dmt_build_match_index(full, 2, 255), DMT_OK);
  ASSERT_TRUE(full->dict->flags & DMT_MF_MATCH_INDEX);
  std::vector<Bytes> inputs;
  for (int i = 0; i < 400; ++i) {
    Bytes in(14);
    for (auto& b : in) b = uint8_t('a' + rng() % 6);
    inputs.push_back(in);
  }
  bool fell_back = false;
  for (uint32_t room : {200000u, 40000u, 12000u, 6000u, 3000u}) {
    SCOPED_TRACE(room);
    Model mo({s0});
    dmt_model* m = mo.model();
    dmt_iocontext* io = mo.c.io;
    const uint32_t roomy = io->budget;
    io->budget = io->in_use + room;
    ASSERT_EQ(dmt_build_match_index(m, 2, 255), DMT_OK);
    io->budget = roomy;
    const uint32_t flags = m->dict->flags & (DMT_MF_MATCH_INDEX | DMT_MF_SORTED_SEARCH);
    EXPECT_NE(flags, 0u);
    if (flags & DMT_MF_SORTED_SEARCH) {
      fell_back = true;
      EXPECT_GE(m->fallback_limit, 2u);
    }
    for (const Bytes& in : inputs) {
      uint32_t want_len = 14, sec = 0;
      const int32_t want = dmt_match_index_lookup(full->match_index, in.data(), &want_len, &sec);
      // The encoder's search: the index first, then the sorted search up to the fallback limit.
      uint32_t len = 14;
      int32_t got = -1;
      if (m->match_index && (m->dict->flags & DMT_MF_MATCH_INDEX)) {
        got = dmt_match_index_lookup(m->match_index, in.data(), &len, &sec);
      }
      if (got < 0 && (m->dict->flags & DMT_MF_SORTED_SEARCH)) {
        len = std::min<uint32_t>(14, m->fallback_limit);
        got = dmt_sorted_phrase_search(m, in.data(), &len);
        if (got < 0) len = 0;
      }
      ASSERT_EQ(got, want);
      ASSERT_EQ(len, want_len);
    }
  }
  EXPECT_TRUE(fell_back);
}

// The generation 1 writer: random inputs over random dictionaries decode to themselves through
// the reading side, in both the byte-count form (versions 0, 1) and with the sorted search alone.
TEST(PellockBlockWriter, GenerationOneBlocksDecodeToTheirInput) {
  std::mt19937 rng(12);
  int coded = 0, stored = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    pw::DictSection s0;
    std::set<Bytes> seen;
    const uint32_t alphabet = 2 + rng() % 6;
    while (s0.phrases.size() < 40 + rng() % 200) {
      Bytes p(2 + rng() % 8);
      for (auto& b : p) b = uint8_t('a' + rng() % alphabet);
      if (seen.insert(p).second) s0.phrases.push_back(p);
    }
    pw::SortPhrases(&s0);
    const uint32_t S = round % 3 == 0 ? 16 : 1000 + rng() % 3000;
    const uint32_t n = round % 4 == 0 ? S : 1 + rng() % S;
    Bytes input(n);
    for (auto& b : input) b = round % 5 == 4 ? uint8_t(rng()) : uint8_t('a' + rng() % alphabet);
    Model mo({s0}, true);
    ASSERT_EQ(mo.c.error, DMT_OK);
    dmt_model* m = mo.model();
    if (round % 2) {
      ASSERT_EQ(dmt_build_match_index(m, 2, 255), DMT_OK);
    } else {
      m->dict->flags |= DMT_MF_SORTED_SEARCH;  // no index: the sorted search alone
      m->fallback_limit = 255;
    }
    Bytes out(n + 8, 0xEE);
    const int32_t entry = dmt_write_block_gen1(mo.c.codec, input.data(), n, out.data());
    ASSERT_GT(entry, 0);
    const uint32_t words = (entry & DMT_BE_LENGTH) - 1;
    out.resize(4 * words);
    if (entry & DMT_BE_STORED) {
      ++stored;
    } else {
      ++coded;
      EXPECT_LT(out.size(), n);
      // Word 0: code end in the top 19 bits, the token count's top 13; its low 3 bits top word 1.
      const uint32_t w0 = dmt_be32(out.data());
      const uint32_t tokens = ((w0 & 0x1FFF) << 3) | (out[4] >> 5);
      EXPECT_GE(w0 >> 13, 37u);
      EXPECT_LE(tokens, n);
    }
    for (uint8_t version : {uint8_t(1), uint8_t(0)}) {
      pw::Stream s;
      s.header.version = version;
      s.header.block_size = S;
      s.header.decoded_size = n;
      s.header.flags = pw::kEmbedded;
      s.dictionary = pw::EncodeByteCountDictionary(s0);
      s.blocks = {{static_cast<uint16_t>(entry), out}};
      CodecOver r(pw::BuildStream(s));
      ASSERT_EQ(r.error, DMT_OK);
      Bytes got;
      ASSERT_EQ(Range(r.codec, 0, n, &got), 0);
      ASSERT_EQ(got, input) << "version " << int(version);
    }
  }
  EXPECT_GT(coded, 5);
  EXPECT_GT(stored, 2);
}

TEST(PellockBlockWriter, WhatDoesNotShrinkIsStored) {
  Model mo({Phrases({"ab", "cd"})}, true);
  ASSERT_EQ(dmt_build_match_index(mo.model(), 2, 255), DMT_OK);
  struct Row {
    const char* what;
    std::string input;
    bool stored;
  };
  const Row rows[] = {
      {"no byte matches a phrase", "qrstuvwxyz", true},
      {"one byte", "a", true},
      {"phrases all the way", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string in = r.input;
    if (!r.stored) {
      in.clear();
      for (int i = 0; i < 100; ++i) in += i % 2 ? "cd" : "ab";
    }
    Bytes out(in.size() + 8);
    const int32_t entry = dmt_write_block_gen1(mo.c.codec, reinterpret_cast<const uint8_t*>(in.data()),
                                               static_cast<uint32_t>(in.size()), out.data());
    EXPECT_EQ((entry & DMT_BE_STORED) != 0, r.stored) << entry;
    if (r.stored) {
      EXPECT_EQ(entry, static_cast<int32_t>(((in.size() + 3) / 4 + 1) | DMT_BE_STORED));
      EXPECT_EQ(Bytes(out.begin(), out.begin() + in.size()), Bytes(in.begin(), in.end()));
    }
  }
}

}  // namespace
