// Dictionary files: hand-written golden bytes, round trips, the error table, the length search,
// and loading under budgets that force the phrases out of memory.
#include "block_fixture.h"

namespace {

// Holds one dictionary file in memory together with the stream and I/O context over it. The stream
// is opened on this object's own copy of the bytes, so a Mem must outlive whatever reads through
// Source() or allocates from io, and must not be copied: its destructor releases ms.
struct Mem {
  Bytes bytes;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms = nullptr;
  explicit Mem(const Bytes& b) : bytes(b) {
    // An empty vector may have a null data(). The pad byte gives the stream a real address, while
    // the size passed below is still b.size(), so an empty input stays a file of 0 bytes.
    if (bytes.empty()) bytes.push_back(0);
    ms = dmt_memstream_create(bytes.data(), static_cast<uint32_t>(b.size()), &io, nullptr, nullptr,
                              nullptr);
  }
  ~Mem() { dmt_memstream_release(ms); }
  dmt_dict_source Source() { return {dmt_memstream_read, dmt_memstream_seek, ms}; }
};

// Both results belong to the caller, and both are set before the read starts, so they have to be
// freed after a failed load too. Loaded does this.
int32_t Load(const Bytes& b, dmt_dict** out, Mem** mem, int purpose = DMT_DP_LOAD,
             bool byte_count = false) {
  *mem = new Mem(b);
  *out = dmt_dict_create((*mem)->io);
  return byte_count ? dmt_read_byte_count_dictionary((*mem)->io, *out, (*mem)->Source(), 0, purpose)
                    : dmt_read_dictionary((*mem)->io, *out, (*mem)->Source(), 0, purpose);
}

struct Loaded {
  Mem* mem = nullptr;
  dmt_dict* d = nullptr;
  int32_t rc = 0;
  Loaded(const Bytes& b, int purpose = DMT_DP_LOAD, bool byte_count = false) {
    rc = Load(b, &d, &mem, purpose, byte_count);
  }
  ~Loaded() {
    // The dictionary goes back to the context it was created with, so it has to be freed while mem
    // still exists.
    dmt_dict_free(mem->io, d);
    delete mem;
  }
};

// Serializes d into a byte vector for comparison with the file it came from. With byte_count set,
// counted has no effect.
Bytes Written(const dmt_dict* d, bool counted = false, bool byte_count = false) {
  Bytes out;
  // The lambda captures nothing, so it can be passed as a plain callback; the vector arrives
  // through h. It reports all n bytes as written.
  auto w = [](void* h, const void* p, uint32_t n) -> int32_t {
    auto* o = static_cast<Bytes*>(h);
    o->insert(o->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return static_cast<int32_t>(n);
  };
  int32_t rc = byte_count ? dmt_write_byte_count_dictionary(d, w, &out)
                          : dmt_write_dictionary(d, w, &out, counted);
  EXPECT_EQ(rc, DMT_OK);
  return out;
}

// "ab", "cd", "xyz": smallest length 2, two lengths, counts 2 and 1 at width 2.
Bytes GoldenPlain() {
  Bytes b = {0xAC, 0x7F, 0x44, 0x54, 0, 0, 0, 9, 2, 2, 2};
  // The CRC-8 covers the seven bytes after the magic and lands at offset 11. The phrases follow at
  // 12 to 18, their CRC-16 at 19 and 20, high byte first, and the count table at 21 and 22.
  // DamageGivesItsCode relies on these offsets.
  b.push_back(pw::Crc8(b.data() + 4, 7));
  const Bytes data = {'a', 'b', 'c', 'd', 'x', 'y', 'z'};
  b.insert(b.end(), data.begin(), data.end());
  uint16_t crc = pw::Crc16(data.data(), data.size());
  b.push_back(uint8_t(crc >> 8));
  b.push_back(uint8_t(crc));
  // counts 10 01 -> 1001 0000, then the CRC-8 in the second of (2 x 2 + 15) / 8 bytes
  Bytes table = {0x90};
  table.push_back(pw::Crc8(table.data(), 1));
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

// The phrases of GoldenPlain in (length, bytes) order, so their codes are 0, 1 and 2. There are no
// entry counts; tests of the counted form add them.
pw::DictSection Abc() {
  pw::DictSection s;
  s.phrases = {{'a', 'b'}, {'c', 'd'}, {'x', 'y', 'z'}};
  return s;
}

TEST(PellockDictionary, GoldenFormsLoadIntoTheirGroups) {
  EXPECT_EQ(pw::EncodePlainDictionary({Abc()}), GoldenPlain());
  Bytes file = pw::DictFileHeader(1);
  // The ninth byte is compared with itself here, so this line fixes only the first eight. The next
  // one checks the ninth: a CRC-8 run over data and its own checksum gives 0.
  EXPECT_EQ(file, (Bytes{0xAC, 0x7F, 0x44, 0x51, 1, 0, 0, 0, file[8]}));
  EXPECT_EQ(pw::Crc8(file.data(), 9), 0);

  Loaded l(GoldenPlain());
  ASSERT_EQ(l.rc, DMT_OK);
  const dmt_section* s = l.d->sections[0];
  EXPECT_EQ(s->count, 3u);
  EXPECT_EQ(s->groups, 2);
  EXPECT_EQ(s->code_width, 2);
  // Codes 0 and 1 have length 2 and code 2 has length 3, so the groups start at codes 0 and 2 and
  // end at 3. Their data starts at 0 and 2 x 2 = 4 and ends at 4 + 3 = 7.
  EXPECT_EQ(s->first_codes[1], 2u);
  EXPECT_EQ(s->first_codes[2], 3u);
  EXPECT_EQ(s->group_pos[1], 4u);
  EXPECT_EQ(s->group_pos[2], 7u);
  EXPECT_EQ(l.d->bytes, GoldenPlain().size());

  // Byte-count form by hand: magic, code width + 1 = 3, smallest 2, 2 lengths, 4-byte counts.
  Bytes bc = {0xAC, 0x7F, 0x44, 0x53, 3, 2, 2, 4, 0, 0, 0, 2, 0, 0, 0, 1,
              'a', 'b', 'c', 'd', 'x', 'y', 'z'};
  uint16_t crc = pw::Crc16(bc.data(), bc.size());
  bc.push_back(uint8_t(crc >> 8));
  bc.push_back(uint8_t(crc));
  EXPECT_EQ(pw::EncodeByteCountDictionary(Abc()), bc);
  Loaded b(bc, DMT_DP_LOAD, true);
  ASSERT_EQ(b.rc, DMT_OK);
  EXPECT_EQ(b.d->sections[0]->first_codes[1], 2u);
  EXPECT_EQ(b.d->sections[0]->code_width, 2);
}

TEST(PellockDictionary, WriteReadWriteIsByteIdentical) {
  auto secs = TestSections();
  pw::DictSection counted = Abc();
  counted.counts = {7, 8, 9};
  counted.learned_bytes = 1234;
  struct Row {
    const char* what;
    Bytes bytes;
    bool counted;
    bool byte_count;
  };
  const Row rows[] = {
      {"one section", pw::EncodePlainDictionary({secs[0]}), false, false},
      {"two sections", pw::EncodePlainDictionary(secs), false, false},
      {"empty second section", pw::EncodePlainDictionary({secs[0], pw::DictSection{}}), false, false},
      {"counted", pw::EncodeCountedDictionary(counted), true, false},
      {"byte counts", pw::EncodeByteCountDictionary(secs[0]), false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Loaded l(r.bytes, DMT_DP_LOAD, r.byte_count);
    ASSERT_EQ(l.rc, DMT_OK);
    EXPECT_EQ(Written(l.d, r.counted, r.byte_count), r.bytes);
  }
  // Two sections change the last magic byte from 0x54 to 0x55. The check takes the row by
  // position, so "two sections" must stay at index 1.
  EXPECT_EQ(Bytes(rows[1].bytes.begin(), rows[1].bytes.begin() + 4),
            (Bytes{0xAC, 0x7F, 0x44, 0x55}));
}

TEST(PellockDictionary, DamageGivesItsCode) {
  pw::DictSection counted = Abc();
  counted.counts = {1, 2, 3};
  const Bytes plain = GoldenPlain();
  const Bytes cnt = pw::EncodeCountedDictionary(counted);
  auto flip = [](Bytes b, size_t i) {
    b[i] ^= 0x01;
    return b;
  };
  pw::DictSection one;
  one.phrases = {{'a'}, {'b', 'c'}};
  struct Row {
    const char* what;
    Bytes bytes;
    bool byte_count;
    int32_t code;
  };
  // In the 23 bytes of plain, a cut at 14 leaves two of the seven phrase bytes, and the flip at 13
  // turns 'b' into 'c'. The flip at size - 2 hits the table byte, not its checksum: 0x90 becomes
  // 0x91, which leaves the counts 10 01 intact, so the CRC-8 has to catch it.
  const Row rows[] = {
      {"unknown magic", flip(plain, 0), false, DMT_E_DICT_MAGIC},
      {"truncated data", Bytes(plain.begin(), plain.begin() + 14), false, DMT_E_SHORT_READ},
      {"section header CRC-8", flip(plain, 11), false, DMT_E_SECTION_CRC},
      {"count table CRC-8", flip(plain, plain.size() - 2), false, DMT_E_COUNT_CRC},
      {"phrase data CRC-16", flip(plain, 13), false, DMT_E_PHRASE_CRC},
      {"entry counts CRC-16", flip(cnt, cnt.size() - 5), false, DMT_E_RUN_CRC},
      {"byte counts, smallest length 1", pw::EncodeByteCountDictionary(one), true, DMT_E_DICT_MAGIC},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Loaded l(r.bytes, DMT_DP_LOAD, r.byte_count);
    EXPECT_EQ(l.rc, r.code);
  }
  {
    // Decoding never uses the entry counts: loaded for a stream, damage there is stepped over and
    // every phrase is still found.
    Loaded l(flip(cnt, cnt.size() - 5), DMT_DP_LOAD_OR_DEMAND);
    ASSERT_EQ(l.rc, DMT_OK);
    EXPECT_EQ(l.d->bytes, cnt.size());
    const uint8_t* p = nullptr;
    uint8_t n = 0;
    ASSERT_EQ(dmt_section_phrase(l.d->sections[0], l.d->source, 2, &p, &n), DMT_OK);
    EXPECT_EQ(Bytes(p, p + n), Abc().phrases[2]);
  }
  // Every truncation and every flipped byte: a code or a valid load, never a crash (ASan).
  for (const Bytes& good : {plain, cnt, pw::EncodePlainDictionary(TestSections())}) {
    // Each proper prefix must fail, from the empty file to the one lacking just its last byte.
    for (size_t n = 0; n < good.size(); ++n) {
      Loaded l(Bytes(good.begin(), good.begin() + n));
      EXPECT_LT(l.rc, 0) << n;
    }
    for (size_t i = 0; i < good.size(); ++i) {
      Loaded l(flip(good, i));
      (void)l.rc;
    }
  }
}

TEST(PellockDictionary, SearchAgreesWithTableAndCodeCIsRefused) {
  pw::DictSection s;
  // Lengths divisible by 5 get no phrase, which leaves gaps the search must step over. Lengths 2,
  // 3 and 4 take 2 + 3 + 4 = 9 codes, so code 9 is the first of length 6. In all there are 79
  // phrases.
  for (int len = 2; len <= 40; ++len)
    for (int k = 0; k < len % 5; ++k) s.phrases.push_back(Bytes(len, uint8_t('a' + k)));
  pw::SortPhrases(&s);
  Loaded l(pw::EncodePlainDictionary({s}));
  ASSERT_EQ(l.rc, DMT_OK);
  dmt_section* sec = l.d->sections[0];
  ASSERT_GE(sec->groups, 20);
  for (uint32_t c = 0; c < sec->count; ++c) {
    ASSERT_EQ(dmt_section_length_search(sec, c), sec->lengths[c]) << c;
    const uint8_t* p = nullptr;
    uint8_t n = 0;
    ASSERT_EQ(dmt_section_phrase(sec, l.d->source, c, &p, &n), DMT_OK);
    EXPECT_EQ(Bytes(p, p + n), s.phrases[c]);
  }
  const uint8_t* p = nullptr;
  uint8_t n = 0;
  // The codes run from 0 to count - 1, so count itself is the first one refused.
  EXPECT_EQ(dmt_section_phrase(sec, l.d->source, sec->count, &p, &n), DMT_E_BAD_CODE);
}

// Budgets from generous to tiny: the loader gives up the length table (0x100), then keeps one
// length group (0x40), then one phrase (0x80); every code still yields its phrase.
TEST(PellockDictionary, ShortMemoryKeepsPhrasesInTheFile) {
  // Many groups of like size, so that one group fits where the whole data does not.
  std::vector<pw::DictSection> secs(2);
  // The phrases are generated in code order and need no sorting. Section 0 holds 190 phrases in
  // 2,090 bytes, but its largest group takes just 200.
  for (int len = 2; len <= 20; ++len)
    for (int k = 0; k < 10; ++k) {
      secs[0].phrases.push_back(Bytes(len, uint8_t('a' + k)));
      if (k < 3) secs[1].phrases.push_back(Bytes(len, uint8_t('A' + k)));
    }
  const Bytes dict = pw::EncodePlainDictionary(secs);
  uint32_t seen = 0;
  for (uint32_t budget = 8000; budget > 0; budget -= 16) {
    Mem m(dict);
    dmt_dict* d = dmt_dict_create(m.io);
    // The limit is set on top of what is already in use, so budget measures what loading and
    // lookups may add.
    m.io->budget = m.io->in_use + budget;
    int32_t rc = dmt_read_dictionary(m.io, d, m.Source(), 0, DMT_DP_LOAD_OR_DEMAND);
    if (rc == DMT_OK) {
      // No single budget shows every fallback, so the flags of all successful loads are gathered
      // and checked after the loop.
      seen |= d->flags;
      // Alternate lengths so a kept group must be reloaded.
      for (int i = 0; i < 2; ++i)
        for (uint32_t c = 0; c < d->sections[i]->count; c += 37) {
          // A step of 37 exceeds the group size, so each lookup lands in another group: codes 0,
          // 37, 74, 111, 148 and 185 of section 0 have lengths 2, 5, 9, 13, 16 and 20.
          const uint8_t* p = nullptr;
          uint8_t n = 0;
          ASSERT_EQ(dmt_section_phrase(d->sections[i], d->source, c, &p, &n), DMT_OK);
          ASSERT_EQ(Bytes(p, p + n), secs[i].phrases[c]) << budget << " " << c;
        }
    } else {
      EXPECT_EQ(rc, DMT_E_NO_MEMORY);
    }
    dmt_dict_free(m.io, d);
  }
  EXPECT_TRUE(seen & DMT_MF_NO_LENGTHS);
  EXPECT_TRUE(seen & DMT_MF_PHRASES_GROUP);
  EXPECT_TRUE(seen & DMT_MF_PHRASES_ONE);
}

// The same with the dictionary embedded in a stream: phrases come from the stream's own file,
// and the block reads around them still find their data.
TEST(PellockDictionary, EmbeddedDictionaryOnDemandDecodesTheSameBytes) {
  std::mt19937 rng(5);
  const uint32_t S = 600;
  pw::Geometry g = GeometryFor(S);
  std::vector<pw::Block> blocks;
  Bytes expected;
  for (int i = 0; i < 3; ++i) {
    pw::Gen2Block b = RandomBlock(&rng, S, 2);
    Bytes data = pw::AssembleGen2(g, b);
    blocks.push_back({pw::EntryOf(data), data});
    // The expected bytes come from the tokens through the test's own decoder, not from the library
    // under test.
    Bytes dd = pw::Decoded(b.tokens);
    expected.insert(expected.end(), dd.begin(), dd.end());
  }
  const Bytes file = StreamOf(blocks, 3 * S, S);
  uint32_t seen = 0;
  for (uint32_t budget = 20000; budget > 16; budget -= 16) {
    DeviceMemory dev;
    Bytes copy = file;
    dmt_iocontext* io = nullptr;
    dmt_memstream* ms = dmt_memstream_create(copy.data(), static_cast<uint32_t>(copy.size()), &io,
                                             nullptr, nullptr, nullptr);
    io->budget = io->in_use + budget;
    int32_t err = 0;
    dmt_codec* c = dmt_codec_create(1, DMT_AK_READ, io, &err);
    if (c) {
      // Flags are taken as soon as the codec opens, even if the decode below then runs out of
      // memory. That outcome is allowed; wrong bytes are not.
      seen |= c->model->dict->flags;
      Bytes out(3 * S);
      int32_t r = dmt_decode_range(c, 0, 3 * S, out.data(), false);
      if (r == 0) EXPECT_EQ(out, expected) << budget;
      else EXPECT_EQ(r, DMT_E_NO_MEMORY);
      // The codec works on the stream's context, so it is destroyed before the stream is released.
      dmt_codec_destroy(c);
    }
    dmt_memstream_release(ms);
  }
  EXPECT_TRUE(seen & (DMT_MF_PHRASES_GROUP | DMT_MF_PHRASES_ONE));
}

TEST(PellockDictionary, VersionTextAndAvailableMemory) {
  Mem m(Bytes{1});
  char16_t* t = dmt_version_text(m.io);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t), u"3.0.3.0 Release");
  // The caller owns the version text and returns it to the pool of the same context.
  dmt_pool_free(m.io, t);
  DeviceMemory dev;
  EXPECT_EQ(dmt_available_memory(), (32u << 20) - 512);
}

}  // namespace
