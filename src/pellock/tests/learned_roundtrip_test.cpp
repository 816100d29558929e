// Learned dictionaries compress: samples of the kinds the device's files hold are learned
// through the working parts (learning runs into statistics, the merge by rank, the split into
// two sections), the dictionary file is written, the sample encoded with it through dmt_fencode
// and read back through dmt_fread.
#include <random>
#include <string>

#include "learn_fixture.h"
#include "pellock/pellock.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Hiragana words from a small vocabulary, as UTF-16LE or as CP 932.
Bytes KanaText(uint32_t n, bool cp932) {
  static const char16_t* words[] = {u"とうきょう", u"おおさか", u"えき", u"みなみぐち",
                                    u"こうさてん", u"ちゅうしゃじょう", u"ぎんこう", u"びょういん",
                                    u"がっこう", u"こうえん", u"ほてる", u"の", u"ちかく"};
  std::mt19937 rng(3);
  Bytes b;
  while (b.size() < n) {
    for (const char16_t* w = words[rng() % 13]; *w; ++w) {
      if (cp932) {
        b.push_back(0x82);
        b.push_back(static_cast<uint8_t>(0x9F + (*w - 0x3041)));
      } else {
        b.push_back(static_cast<uint8_t>(*w & 0xFF));
        b.push_back(static_cast<uint8_t>(*w >> 8));
      }
    }
  }
  b.resize(n);
  return b;
}

// 16-byte little-endian records: a running number, a coordinate near the last one, a genre and
// the absent marker 0xFFFFFFFF.
Bytes Records(uint32_t n) {
  std::mt19937 rng(8);
  Bytes b;
  uint32_t x = 0x01A2B3C4;
  for (uint32_t id = 0; b.size() < n; ++id) {
    x += rng() % 64;
    const uint32_t fields[4] = {id, x, static_cast<uint32_t>(0x6000u + rng() % 4), 0xFFFFFFFFu};
    for (uint32_t f : fields)
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(f >> (8 * k)));
  }
  b.resize(n);
  return b;
}

Bytes Random(uint32_t n) {
  std::mt19937 rng(17);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

struct Learned {
  Bytes statistics, merged, dictionary;
};

// Kind 1: learning runs of substring counts; kind 2: merge rounds of the pair-merging learner.
Learned Learn(const Bytes& sample, uint8_t kind) {
  Learned out;
  LearnSetup setup;
  setup.seed = 1;
  setup.run_limit = 16 * 1024;
  setup.kind = kind;
  if (kind == 2) {
    setup.largest = 8;
    setup.symbols = 3000;
  }
  MemLearning seed(sample, setup);
  EXPECT_EQ(kind == 1 ? seed.Seed() : seed.SeedLearner(), DMT_OK);
  out.statistics = seed.stats.bytes;
  MemBuild merge(out.statistics, 0, DMT_LF_APPEND);
  EXPECT_EQ(merge.Run(), DMT_OK);
  out.merged = merge.out.bytes;
  MemBuild split(out.merged, 4);
  EXPECT_EQ(split.Run(), DMT_OK);
  out.dictionary = split.out.bytes;
  return out;
}

Bytes EncodeAndReadBack(const TempDeviceRoot& dev, const Bytes& sample, size_t* encoded) {
  dev.Write("in.dat", Str(sample));
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  EXPECT_NE(s, nullptr);
  if (!s) return {};
  dmt_file* d = dmt_fopen(0, u"\\0x0000.msd", u"rb");
  EXPECT_EQ(dmt_fload_dict(s, d), DMT_OK);
  if (d) dmt_fclose(d);
  EXPECT_EQ(dmt_fencode(s, u"\\out.mdf"), static_cast<int32_t>(sample.size()));
  dmt_fclose_x(s, 1);
  *encoded = dev.Read("out.mdf").size();
  dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
  EXPECT_NE(r, nullptr);
  if (!r) return {};
  Bytes back(sample.size() + 1);
  back.resize(dmt_fread(back.data(), 1, static_cast<uint32_t>(back.size()), r));
  dmt_fclose_x(r, 1);
  return back;
}

}  // namespace

TEST(PellockLearnedDictionary, SamplesLearnedByEitherKindRoundTripSmaller) {
  Bytes ff(60000, 0xFF);
  struct Row {
    const char* what;
    Bytes sample;
    bool shrinks;
  } rows[] = {
      {"kana in UTF-16", KanaText(60000, false), true},
      {"kana in CP 932", KanaText(60000, true), true},
      {"little-endian records", Records(60000), true},
      {"a run of 0xFF", ff, true},
      {"random bytes", Random(30000), false},
  };
  TempDeviceRoot dev;
  for (uint8_t kind : {1, 2})
  for (const Row& r : rows) {
    SCOPED_TRACE(kind == 1 ? "substring counts" : "pair merging");
    const Learned a = Learn(r.sample, kind);
    const Learned b = Learn(r.sample, kind);
    EXPECT_EQ(a.statistics, b.statistics) << r.what;
    EXPECT_EQ(a.merged, b.merged) << r.what;
    EXPECT_EQ(a.dictionary, b.dictionary) << r.what;
    ReadBack dict(a.dictionary, DMT_DICT_FILE_HEADER, false);
    ASSERT_EQ(dict.rc, DMT_OK) << r.what;
    if (r.shrinks) {
      EXPECT_GT(dict.d->sections[0]->count + dict.d->sections[1]->count, 0u) << r.what;
    }
    dev.Write("0x0000.msd", Str(a.dictionary));
    size_t encoded = 0;
    EXPECT_EQ(EncodeAndReadBack(dev, r.sample, &encoded), r.sample) << r.what;
    if (r.shrinks) {
      EXPECT_LT(encoded, r.sample.size() * 3 / 4) << r.what;
    } else {
      EXPECT_LT(encoded, r.sample.size() + r.sample.size() / 20 + 512) << r.what;
    }
  }
}
