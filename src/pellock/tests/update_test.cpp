// Writing into stream files in place ("r+"): random sequences of writes, seeks, size changes and
// flushes mirrored on a byte vector and read back through a second "rb" stream after every flush
// and after a reopen; and the layout cases: untouched blocks keep their file bytes, writes past the
// end make zero blocks, a grown block continues in a piece that a later growth reuses.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "block_fixture.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/stream.h"
#include "pellock/pellock.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes DictionaryFile() {
  Bytes f = pw::DictFileHeader(1);
  const Bytes d = pw::EncodePlainDictionary(TestSections());
  f.insert(f.end(), d.begin(), d.end());
  return f;
}

Bytes PhraseText(std::mt19937* rng, uint32_t n) {
  auto secs = TestSections();
  Bytes b;
  while (b.size() < n) {
    const Bytes& p = secs[(*rng)() % 2].phrases[(*rng)() % 5];
    b.insert(b.end(), p.begin(), p.end());
    if ((*rng)() % 3 == 0) b.push_back(uint8_t((*rng)()));
  }
  b.resize(n);
  return b;
}

// Writes out.mdf from input through dmt_fencode; with_dict false stores every block.
void Encode(const TempDeviceRoot& dev, const Bytes& input, uint32_t block_size, uint8_t exp,
            bool with_dict, bool embed = false) {
  dev.Write("in.dat", Str(input));
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dmt_fset(s, 7, static_cast<int32_t>(block_size)), DMT_OK);
  ASSERT_EQ(dmt_fset(s, 16, exp), DMT_OK);
  dmt_file* d = with_dict ? dmt_fopen(0, u"\\0x0000.msd", u"rb") : nullptr;
  ASSERT_EQ(dmt_fload_dict(s, d), DMT_OK);
  if (d) dmt_fclose(d);
  if (!with_dict || embed) {
    ASSERT_EQ(dmt_fset_flag(s, 0x4002, 1), DMT_OK);
  }
  ASSERT_EQ(dmt_fencode(s, u"\\out.mdf"), static_cast<int32_t>(input.size()));
  dmt_fclose_x(s, 1);
}

// The file read through a fresh "rb" stream, whole and at random offsets, against expected.
void ExpectReads(const Bytes& expected, uint32_t seed, const char16_t* path = u"\\out.mdf") {
  dmt_file* r = dmt_fopen(1, path, u"rb");
  ASSERT_NE(r, nullptr);
  const uint32_t size = static_cast<uint32_t>(expected.size());
  EXPECT_EQ(dmt_fget_file_size(r), static_cast<int32_t>(size));
  std::mt19937 rng(seed);
  for (int i = 0; size > 0 && i < 60; ++i) {
    const uint32_t pos = rng() % size;
    const uint32_t n = std::min<uint32_t>(1 + rng() % 200, size - pos);
    Bytes buf(n);
    EXPECT_EQ(dmt_fseek(r, static_cast<int32_t>(pos), 0), 0);
    ASSERT_EQ(dmt_fread(buf.data(), 1, n, r), n) << pos;
    ASSERT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + pos)) << pos;
  }
  dmt_fseek(r, 0, 0);
  Bytes got(size + 1);
  got.resize(dmt_fread(got.data(), 1, size + 1, r));
  EXPECT_TRUE(got == expected);
  dmt_fclose_x(r, 1);
}

void Put(Bytes* mirror, uint32_t pos, const Bytes& data) {
  if (mirror->size() < pos + data.size()) mirror->resize(pos + data.size(), 0);
  std::copy(data.begin(), data.end(), mirror->begin() + pos);
}

struct Kind {
  const char* what;
  uint32_t size, block_size;
  uint8_t exp;
  bool dict;
};
// Files of coded blocks (with and without checkpoints) and of stored blocks in the full form, and
// short and tiny files whose header the writes widen.
const Kind kKinds[] = {
    {"short", 9000, 4000, 0, true},
    {"tiny", 900, 65528, 0, true},
    {"coded", 40000, 4000, 0, true},
    {"coded, checkpoints", 40000, 4000, 4, true},
    {"stored", 36000, 4000, 0, false},
    {"coded, blocks of 700", 33000, 700, 0, true},
};

}  // namespace

TEST(PellockUpdate, RandomWritesMatchAMirror) {
  TempDeviceRoot dev;
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    std::mt19937 rng(k.size + k.exp + k.block_size);
    Bytes mirror = PhraseText(&rng, k.size);
    Encode(dev, mirror, k.block_size, k.exp, k.dict);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
      ASSERT_NE(w, nullptr);
      for (int step = 0; step < 40; ++step) {
        const uint32_t size = static_cast<uint32_t>(mirror.size());
        const uint32_t op = rng() % 10;
        if (op < 6) {
          // Start, middle, end and past the end, across block boundaries.
          uint32_t pos = 0;
          switch (rng() % 4) {
            case 0: pos = rng() % 64; break;
            case 1: pos = size ? rng() % size : 0; break;
            case 2: pos = size > 50 ? size - rng() % 50 : 0; break;
            default: pos = size + rng() % (3 * k.block_size); break;
          }
          const Bytes data = rng() % 2 ? PhraseText(&rng, 1 + rng() % (2 * k.block_size))
                                       : Bytes(1 + rng() % 300, uint8_t(rng()));
          ASSERT_EQ(dmt_fseek(w, static_cast<int32_t>(pos), 0), 0);
          ASSERT_EQ(dmt_fwrite(data.data(), 1, static_cast<uint32_t>(data.size()), w),
                    data.size()) << dmt_ferror(w);
          Put(&mirror, pos, data);
          EXPECT_EQ(dmt_ftell(w), static_cast<int32_t>(pos + data.size()));
        } else if (op == 6) {
          const uint32_t s = rng() % 2 ? (size ? rng() % size + 1 : 1) : size + rng() % 5000;
          ASSERT_EQ(dmt_fset_file_size(w, s), DMT_OK);
          mirror.resize(s, 0);
        } else if (op == 7) {
          // The writer reads its own writes.
          const uint32_t pos = size ? rng() % size : 0;
          const uint32_t n = std::min<uint32_t>(100, size - pos);
          Bytes buf(n);
          dmt_fseek(w, static_cast<int32_t>(pos), 0);
          ASSERT_EQ(dmt_fread(buf.data(), 1, n, w), n);
          ASSERT_TRUE(std::equal(buf.begin(), buf.end(), mirror.begin() + pos));
        } else {
          ASSERT_EQ(dmt_fflush(w), DMT_OK);
          ExpectReads(mirror, step);
        }
        EXPECT_EQ(dmt_fget_file_size(w), static_cast<int32_t>(mirror.size()));
      }
      ASSERT_EQ(dmt_fflush(w), DMT_OK);
      EXPECT_EQ(dmt_fclose_x(w, 1), 0);
      ExpectReads(mirror, 100 + round);
    }
  }
}

TEST(PellockUpdate, LayoutOfWritesInPlace) {
  TempDeviceRoot dev;
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  std::mt19937 rng(7);
  const uint32_t bs = 4000;
  Bytes mirror = PhraseText(&rng, 40000);
  Encode(dev, mirror, bs, 0, true);
  const std::string original = dev.Read("out.mdf");
  const Bytes before(original.begin(), original.end());
  uint32_t header = 0, off4 = 0, off5 = 0, index_at = 0;
  {
    dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
    ASSERT_NE(w, nullptr);
    header = w->codec->data_start;
    off4 = dmt_index_offset(w->codec->index, 4);
    off5 = dmt_index_offset(w->codec->index, 5);
    index_at = w->codec->data_end - 2 * w->codec->main_entries - 2;
    // Ten bytes in the middle of block 4: every other block keeps its file bytes.
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    dmt_fseek(w, 4 * bs + 1234, 0);
    ASSERT_EQ(dmt_fwrite(ten.data(), 1, 10, w), 10u);
    Put(&mirror, 4 * bs + 1234, ten);
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    dmt_fclose_x(w, 1);
  }
  ExpectReads(mirror, 1);
  {
    // The header changes (flags, end offset) and the block may continue behind the data.
    const std::string raw = dev.Read("out.mdf");
    const Bytes after(raw.begin(), raw.end());
    ASSERT_GE(after.size(), index_at);
    EXPECT_TRUE(std::equal(before.begin() + header, before.begin() + off4, after.begin() + header));
    EXPECT_TRUE(std::equal(before.begin() + off5, before.begin() + index_at, after.begin() + off5));
  }
  // One byte 3 blocks past the end: zero blocks cost only their map and length entries.
  {
    const size_t file_before = dev.Read("out.mdf").size();
    dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
    ASSERT_NE(w, nullptr);
    const uint32_t pos = 13 * bs + 5;  // the file has 10 blocks
    const uint8_t one = 0x5A;
    dmt_fseek(w, pos, 0);
    ASSERT_EQ(dmt_fwrite(&one, 1, 1, w), 1u);
    Put(&mirror, pos, Bytes{one});
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    EXPECT_EQ(w->codec->map_count, 4u);
    for (uint32_t k = 0; k < 3; ++k)
      EXPECT_EQ(w->codec->appended.entries[w->codec->map[k]] & DMT_BE_LENGTH, 0u);
    dmt_fclose_x(w, 1);
    const size_t file_after = dev.Read("out.mdf").size();
    // The one real piece is a few words; tables, map and trailer are 2 x 4 + 2 + 4 x 4 + 2 + 25.
    EXPECT_LT(file_after - file_before, 80u);
    EXPECT_EQ(static_cast<uint32_t>(mirror.size()), pos + 1);
  }
  ExpectReads(mirror, 2);
  // Growing a block past its place continues it in a piece; shrinking frees the piece; growing
  // another block (one with at least as large a place) takes the freed piece, no new one.
  {
    dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
    ASSERT_NE(w, nullptr);
    uint32_t small = 0, large = 0;
    for (uint32_t b = 0; b < 9; ++b) {
      const uint32_t l = w->codec->index.entries[b] & DMT_BE_LENGTH;
      if (w->codec->index.entries[b] & DMT_BE_CONTINUED) continue;
      if (l < (w->codec->index.entries[small] & DMT_BE_LENGTH)) small = b;
      if (l >= (w->codec->index.entries[large] & DMT_BE_LENGTH)) large = b;
    }
    ASSERT_NE(small, large);
    const Bytes original(mirror.begin() + small * bs, mirror.begin() + (small + 1) * bs);
    Bytes noise(bs);
    for (auto& b : noise) b = uint8_t(rng());
    dmt_fseek(w, small * bs, 0);
    ASSERT_EQ(dmt_fwrite(noise.data(), 1, bs, w), bs);
    Put(&mirror, small * bs, noise);
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    EXPECT_TRUE(w->codec->index.entries[small] & DMT_BE_CONTINUED);
    const uint32_t pieces = w->codec->appended.count;
    const uint32_t free_before = w->codec->free_count;
    ExpectReads(mirror, 3);
    // Its first content fits the first place again.
    dmt_fseek(w, small * bs, 0);
    ASSERT_EQ(dmt_fwrite(original.data(), 1, bs, w), bs);
    Put(&mirror, small * bs, original);
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    EXPECT_FALSE(w->codec->index.entries[small] & DMT_BE_CONTINUED);
    EXPECT_EQ(w->codec->free_count, free_before + 1);
    dmt_fclose_x(w, 1);
    ExpectReads(mirror, 4);
    w = dmt_fopen(1, u"\\out.mdf", u"r+");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->codec->free_count, free_before + 1);  // known again after a reopen
    dmt_fseek(w, large * bs, 0);
    ASSERT_EQ(dmt_fwrite(noise.data(), 1, bs, w), bs);
    Put(&mirror, large * bs, noise);
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    EXPECT_TRUE(w->codec->index.entries[large] & DMT_BE_CONTINUED);
    EXPECT_EQ(w->codec->appended.count, pieces);
    EXPECT_EQ(w->codec->free_count, free_before);
    dmt_fclose_x(w, 1);
    ExpectReads(mirror, 5);
  }
  // Cutting to 0.
  {
    dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(dmt_fset_file_size(w, 0), DMT_OK);
    EXPECT_EQ(dmt_fflush(w), DMT_OK);
    dmt_fclose_x(w, 1);
    ExpectReads(Bytes(), 6);
  }
}

TEST(PellockUpdate, RefusedWritesLeaveTheFileAsItWas) {
  TempDeviceRoot dev;
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  std::mt19937 rng(9);
  const Bytes input = PhraseText(&rng, 40000);
  Encode(dev, input, 4000, 0, true);
  const std::string before = dev.Read("out.mdf");
  // A read-only stream refuses writes and size changes.
  dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dmt_fwrite("x", 1, 1, r), 0u);
  EXPECT_EQ(dmt_ferror(r), DMT_E_ACCESS);
  EXPECT_EQ(dmt_fset_file_size(r, 10), DMT_E_ACCESS);
  dmt_fclose_x(r, 1);
  EXPECT_EQ(dev.Read("out.mdf"), before);
  // An update stream that only reads writes nothing back.
  Encode(dev, input, 4000, 0, true);
  dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
  ASSERT_NE(w, nullptr);
  uint8_t buf[64];
  EXPECT_EQ(dmt_fread(buf, 1, 64, w), 64u);
  dmt_fclose_x(w, 1);
  EXPECT_EQ(dev.Read("out.mdf"), before);
}

TEST(PellockUpdate, ATinyFileGrowsAFullHeaderAndAnIndex) {
  TempDeviceRoot dev;
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  std::mt19937 rng(5);
  Bytes mirror = PhraseText(&rng, 900);
  Encode(dev, mirror, 65528, 0, true);
  const size_t tiny = dev.Read("out.mdf").size();
  dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"r+");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->codec->form, DMT_FORM_TINY);
  // The first write moves the block behind a full header (20 bytes more) and adds its index (4).
  const Bytes original = mirror;
  const Bytes abc = {'a', 'b', 'c'};
  dmt_fseek(w, 10, 0);
  ASSERT_EQ(dmt_fwrite(abc.data(), 1, 3, w), 3u);
  Put(&mirror, 10, abc);
  EXPECT_EQ(w->codec->form, DMT_FORM_FULL);
  EXPECT_EQ(dev.Read("out.mdf").size(), tiny + 24);
  ExpectReads(original, 1);  // nothing written back yet: the moved file reads as before
  ASSERT_EQ(dmt_fflush(w), DMT_OK);
  ExpectReads(mirror, 2);
  // A second block behind the first: a piece, its length table, the map and the trailer.
  const size_t full = dev.Read("out.mdf").size();
  dmt_fseek(w, 5000, 0);
  ASSERT_EQ(dmt_fwrite(abc.data(), 1, 3, w), 3u);
  Put(&mirror, 5000, abc);
  ASSERT_EQ(dmt_fflush(w), DMT_OK);
  const dmt_codec* c = w->codec;
  uint32_t pieces = 0;
  for (uint32_t j = 0; j < c->appended.count; ++j) pieces += 4 * (c->appended.entries[j] & DMT_BE_LENGTH);
  EXPECT_EQ(c->map_count, 1u);
  EXPECT_EQ(c->size_behind, pieces + 2 * c->appended.count + 2 + 4 * c->map_count + 2 + 25);
  EXPECT_GE(dev.Read("out.mdf").size(), full + 35);
  dmt_fclose_x(w, 1);
  ExpectReads(mirror, 3);
}

TEST(PellockDefrag, CopiesEveryBlockInOrderAndDropsTheUpdateMaterial) {
  for (const Kind& k : kKinds) {
    TempDeviceRoot dev;
    dev.Write("0x0000.msd", Str(DictionaryFile()));
    std::mt19937 rng(k.size);
    Bytes mirror = PhraseText(&rng, k.size);
    Encode(dev, mirror, k.block_size, k.exp, k.dict);
    const std::string encoded = dev.Read("out.mdf");
    // A file as the encoder wrote it comes out byte for byte.
    dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
    ASSERT_NE(r, nullptr) << k.what;
    ASSERT_EQ(dmt_fdefrag(r, u"\\again.mdf"), DMT_OK) << k.what;
    dmt_fclose_x(r, 1);
    EXPECT_TRUE(dev.Read("again.mdf") == encoded) << k.what;
    // Written in place: grown blocks, blocks past the old end, a zero block between.
    dmt_file* w = dmt_fopen(1, u"\\out.mdf", u"a");
    ASSERT_NE(w, nullptr) << k.what;
    const uint32_t size = k.size;
    const uint32_t spots[] = {0, size / 2, size + k.block_size + 10};
    for (uint32_t pos : spots) {
      const Bytes data = PhraseText(&rng, 300 + rng() % 700);
      Bytes noisy = data;
      for (auto& b : noisy) b = static_cast<uint8_t>(b ^ rng());
      ASSERT_EQ(dmt_fseek(w, static_cast<int32_t>(pos), 0), 0);
      ASSERT_EQ(dmt_fwrite(noisy.data(), 1, static_cast<uint32_t>(noisy.size()), w), noisy.size());
      Put(&mirror, pos, noisy);
    }
    ASSERT_EQ(dmt_fflush(w), DMT_OK);
    dmt_fclose_x(w, 1);
    dmt_fcache_flush();
    const size_t updated = dev.Read("out.mdf").size();
    r = dmt_fopen(1, u"\\out.mdf", u"rb");
    ASSERT_NE(r, nullptr) << k.what;
    EXPECT_EQ(dmt_fget_flag(r, 0xC001), 1) << k.what;
    ASSERT_EQ(dmt_fdefrag(r, u"\\again.mdf"), DMT_OK) << k.what;
    dmt_fclose_x(r, 1);
    dmt_fcache_flush();
    dev.Write("out.mdf", dev.Read("again.mdf"));
    EXPECT_LE(dev.Read("out.mdf").size(), updated) << k.what;
    r = dmt_fopen(1, u"\\out.mdf", u"rb");
    ASSERT_NE(r, nullptr) << k.what;
    EXPECT_EQ(dmt_fget_flag(r, 0xC001), 0) << k.what;
    dmt_fclose_x(r, 1);
    dmt_fcache_flush();
    ExpectReads(mirror, 3);
  }
  EXPECT_EQ(dmt_fdefrag(nullptr, u"\\x.mdf"), DMT_E_ARGUMENT);
}

// Conversions between the versions: 2 to 0 and 1 (generation 1 blocks with a byte-count dictionary), 0
// to 1 copied as encoded, 0 and 1 back to 2; every file read back whole and at random offsets.
TEST(PellockConvert, VersionsZeroAndOneAndBackKeepTheDecodedBytes) {
  auto secs = TestSections();
  Bytes plain = pw::DictFileHeader(0);
  const Bytes one = pw::EncodeByteCountDictionary(secs[0]);
  plain.insert(plain.end(), one.begin(), one.end());
  // A phrase in both sections is kept once.
  std::set<Bytes> distinct;
  for (const auto& sec : secs) distinct.insert(sec.phrases.begin(), sec.phrases.end());
  const size_t phrases = distinct.size();
  // Each kind with its dictionary in a file of its own and embedded (merged and split then).
  for (const auto& [k, embed] : [] {
         std::vector<std::pair<Kind, bool>> cases;
         for (const Kind& k : kKinds) {
           cases.push_back({k, !k.dict});
           if (k.dict) cases.push_back({k, true});
         }
         return cases;
       }()) {
    SCOPED_TRACE(std::string(k.what) + (embed ? ", embedded" : ""));
    TempDeviceRoot dev;
    dev.Write("0x0000.msd", Str(DictionaryFile()));
    dev.Write("two.msd", Str(DictionaryFile()));
    dev.Write("plain.msd", Str(plain));
    std::mt19937 rng(k.size + k.exp);
    const Bytes mirror = PhraseText(&rng, k.size);
    Encode(dev, mirror, k.block_size, k.exp, k.dict, embed);
    dmt_file* plain_dict = dmt_fopen(0, u"\\plain.msd", u"rb");
    dmt_file* two_dict = dmt_fopen(0, u"\\two.msd", u"rb");
    ASSERT_TRUE(plain_dict && two_dict);
    dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
    ASSERT_NE(r, nullptr);
    // Re-encoding needs a target dictionary of the target's coding unless the source embeds
    // one; a failure leaves no output.
    if (!embed) {
      EXPECT_EQ(dmt_fconvert(r, u"\\v0.mdf", 0), DMT_E_NO_TARGET);
      ASSERT_EQ(dmt_fset_ptr(r, 0x200E, two_dict), DMT_OK);
      EXPECT_EQ(dmt_fconvert(r, u"\\v0.mdf", 0), DMT_E_TARGET_VERSION);
      EXPECT_FALSE(dev.Exists("v0.mdf"));
    }
    ASSERT_EQ(dmt_fset_ptr(r, 0x200E, plain_dict), DMT_OK);
    ASSERT_EQ(dmt_fconvert(r, u"\\v0.mdf", 0), DMT_OK);
    ASSERT_EQ(dmt_fconvert(r, u"\\v1.mdf", 1), DMT_OK);
    dmt_fclose_x(r, 1);
    // The converted files name the source's dictionary: it is now the plain one.
    dev.Write("0x0000.msd", Str(plain));
    dmt_fcache_flush();
    const std::string v0 = dev.Read("v0.mdf"), v1 = dev.Read("v1.mdf");
    if (k.dict && !embed) {
      EXPECT_LT(v1.size(), mirror.size());
    }
    // Version 0 keeps each entry, exclusive-or the previous one, behind the block's data.
    dmt_file* z = dmt_fopen(1, u"\\v0.mdf", u"rb");
    ASSERT_NE(z, nullptr);
    const dmt_codec* c = z->codec;
    EXPECT_EQ(c->version, 0);
    EXPECT_EQ(c->checkpoint_exp, 0);
    // The embedded sections merged into one: every phrase of both.
    if (embed && k.dict) {
      ASSERT_EQ(dmt_fread(std::vector<uint8_t>(1).data(), 1, 1, z), 1u);
      EXPECT_EQ(c->model->dict->sections[0]->count, phrases);
    }
    uint32_t at = c->data_start;
    uint16_t previous = 0;
    for (uint32_t b = 0; b < c->index.count; ++b) {
      const uint16_t e = c->index.entries[b];
      at += 4 * (e & DMT_BE_LENGTH);
      ASSERT_LE(at, v0.size());
      EXPECT_EQ(dmt_be16(reinterpret_cast<const uint8_t*>(v0.data()) + at - 4), e ^ previous) << b;
      previous = e;
    }
    // Version 0 to 1 copies the blocks: the file equals the one converted from version 2.
    ASSERT_EQ(dmt_fconvert(z, u"\\copy1.mdf", 1), DMT_OK);
    ASSERT_EQ(dmt_fset_ptr(z, 0x200E, two_dict), DMT_OK);
    ASSERT_EQ(dmt_fconvert(z, u"\\back0.mdf", 2), DMT_OK);
    dmt_fclose_x(z, 1);
    EXPECT_TRUE(dev.Read("copy1.mdf") == v1);
    ExpectReads(mirror, 4, u"\\v0.mdf");
    ExpectReads(mirror, 5, u"\\v1.mdf");
    dmt_file* o = dmt_fopen(1, u"\\v1.mdf", u"rb");
    ASSERT_NE(o, nullptr);
    // This time the target is a model object of another stream (0x200F), not a file.
    dmt_file* holder = dmt_fopen(1, u"\\in.dat", u"e");
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(dmt_rewind(two_dict), 0);
    ASSERT_EQ(dmt_fload_dict(holder, two_dict), DMT_OK);
    ASSERT_EQ(dmt_fset_ptr(o, 0x200F, dmt_fget_ptr(holder, 0x200B)), DMT_OK);
    EXPECT_EQ(dmt_fget_ptr(o, 0x200F), dmt_fget_ptr(holder, 0x200B));
    dmt_fclose_x(holder, 1);
    // Stopped through the progress callback: -1 and no output.
    ASSERT_EQ(dmt_fset_ptr(o, 0x2006, reinterpret_cast<void*>(+[](void*, int32_t, int32_t,
                                                                   dmt_iocontext*) { return 0; })),
              DMT_OK);
    EXPECT_EQ(dmt_fconvert(o, u"\\back1.mdf", 2), DMT_E_NOT_FOUND);
    EXPECT_FALSE(dev.Exists("back1.mdf"));
    ASSERT_EQ(dmt_fset_ptr(o, 0x2006, nullptr), DMT_OK);
    ASSERT_EQ(dmt_fconvert(o, u"\\back1.mdf", 2), DMT_OK);
    dmt_fclose_x(o, 1);
    dmt_fclose(plain_dict);
    dmt_fclose(two_dict);
    dev.Write("0x0000.msd", Str(DictionaryFile()));
    dmt_fcache_flush();
    if (embed && k.dict) {
      // Split again by position: the first half of the phrases, then the rest.
      dmt_file* b = dmt_fopen(1, u"\\back0.mdf", u"rb");
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(dmt_fread(std::vector<uint8_t>(1).data(), 1, 1, b), 1u);
      EXPECT_EQ(b->codec->model->dict->sections[0]->count, (phrases + 1) / 2);
      EXPECT_EQ(b->codec->model->dict->sections[1]->count, phrases / 2);
      dmt_fclose_x(b, 1);
    }
    ExpectReads(mirror, 6, u"\\back0.mdf");
    ExpectReads(mirror, 7, u"\\back1.mdf");
  }
  EXPECT_EQ(dmt_fconvert(nullptr, u"\\x.mdf", 0), DMT_E_ARGUMENT);
}
