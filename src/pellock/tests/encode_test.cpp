// dmt_fencode through the stream interface: files the library writes itself read back through
// dmt_fopen and dmt_fread, in every header form, with the dictionary numbered beside the file,
// embedded, or absent (every block stored).
#include <cstring>
#include <string>

#include "block_fixture.h"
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

struct Encoded {
  int32_t result = 0;
  int32_t form = -1;
  int32_t local = 0, chunks = 0, stored = 0;  // blocks of each kind, as the parameters count them
  int64_t literals = 0, table_bits = 0;
};

// Encodes in.dat into out.mdf with the given block size, exponent and dictionary use.
Encoded Encode(const TempDeviceRoot& dev, const Bytes& input, uint32_t block_size, uint8_t exp,
               bool with_dict, bool embed, bool named = false) {
  dev.Write("in.dat", Str(input));
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  EXPECT_NE(s, nullptr);
  if (!s) return {};
  EXPECT_EQ(dmt_fset(s, 7, static_cast<int32_t>(block_size)), DMT_OK);
  EXPECT_EQ(dmt_fset(s, 16, exp), DMT_OK);
  dmt_file* d = with_dict ? dmt_fopen(0, named ? u"\\Named.msd" : u"\\0x0000.msd", u"rb") : nullptr;
  EXPECT_EQ(dmt_fload_dict(s, d), DMT_OK);
  if (d) dmt_fclose(d);
  if (embed) {
    EXPECT_EQ(dmt_fset_flag(s, 0x4002, 1), DMT_OK);
  }
  if (named) {
    // The header names the dictionary; the reader looks for it beside the file only.
    EXPECT_EQ(dmt_fset_string(s, 0x3001, u"Named.msd"), DMT_OK);
    EXPECT_EQ(dmt_fset_flag(s, 0x4007, 1), DMT_OK);
  }
  Encoded e;
  e.result = dmt_fencode(s, u"\\out.mdf");
  e.form = s->codec->form;
  e.local = dmt_fget(s, 0x801B);
  e.chunks = dmt_fget(s, 0x801C);
  e.stored = dmt_fget(s, 0x801D);
  e.literals = dmt_fget_64(s, 0x9011);
  e.table_bits = dmt_fget_64(s, 0x9015);
  dmt_fclose_x(s, 1);
  return e;
}

// The whole file through dmt_fread, after random reads through dmt_fseek and dmt_fread that are
// checked against expected.
Bytes ReadBack(const Bytes& expected) {
  const uint32_t size = static_cast<uint32_t>(expected.size());
  dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
  EXPECT_NE(r, nullptr);
  if (!r) return {};
  std::mt19937 rng(size);
  for (int i = 0; size > 0 && i < 200; ++i) {
    const uint32_t pos = rng() % size;
    const uint32_t n = std::min<uint32_t>(1 + rng() % 90, size - pos);
    uint8_t buf[96];
    EXPECT_EQ(dmt_fseek(r, static_cast<int32_t>(pos), 0), 0);
    EXPECT_EQ(dmt_fread(buf, 1, n, r), n);
    EXPECT_TRUE(std::equal(buf, buf + n, expected.begin() + pos)) << pos;
  }
  dmt_fseek(r, 0, 0);
  Bytes got(size + 1);
  const uint32_t n = dmt_fread(got.data(), 1, size + 1, r);
  got.resize(n);
  dmt_fclose_x(r, 1);
  return got;
}

}  // namespace

TEST(PellockEncode, FilesTheLibraryWritesReadBackInEveryForm) {
  TempDeviceRoot dev;
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  std::mt19937 rng(44);
  auto secs = TestSections();
  auto text = [&](uint32_t n) {
    Bytes b;
    while (b.size() < n) {
      const Bytes& p = secs[rng() % 2].phrases[rng() % 5];
      b.insert(b.end(), p.begin(), p.end());
      if (rng() % 3 == 0) b.push_back(uint8_t(rng()));
    }
    b.resize(n);
    return b;
  };
  struct Row {
    const char* what;
    uint32_t size;
    uint32_t block_size;
    uint8_t exp;
    bool dict;
    bool embed;
    int32_t form;
    bool named = false;
  };
  const Row rows[] = {
      {"empty", 0, 65528, 0, true, false, DMT_FORM_TINY},
      {"one byte", 1, 65528, 0, true, false, DMT_FORM_TINY},
      {"4,082 bytes: tiny", 4082, 65528, 0, true, false, DMT_FORM_TINY},
      {"4,083 bytes: short", 4083, 65528, 0, true, false, DMT_FORM_SHORT},
      {"block size 16", 300, 16, 0, true, false, DMT_FORM_SHORT},
      {"several blocks", 30000, 4000, 0, true, false, DMT_FORM_SHORT},
      {"32,768 bytes: full", 32768, 65528, 0, true, false, DMT_FORM_FULL},
      {"checkpoints: full", 20000, 8000, 4, true, false, DMT_FORM_FULL},
      {"embedded", 9000, 4000, 0, true, true, DMT_FORM_SHORT},
      {"embedded, tiny", 900, 65528, 0, true, true, DMT_FORM_TINY},
      {"no dictionary: stored", 9000, 4000, 0, false, false, DMT_FORM_SHORT},
      {"no dictionary, an empty one embedded", 9000, 4000, 0, false, true, DMT_FORM_SHORT},
      {"named, tiny", 2000, 65528, 0, true, false, DMT_FORM_TINY, true},
      {"named, short", 9000, 4000, 0, true, false, DMT_FORM_SHORT, true},
      {"named, full", 40000, 65528, 0, true, false, DMT_FORM_FULL, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Bytes input = text(r.size);
    // A named file must find its dictionary under that name only.
    if (r.named) {
      dev.Write("Named.msd", Str(DictionaryFile()));
      std::remove(dev.HostPath("0x0000.msd").c_str());
    }
    const Encoded e = Encode(dev, input, r.block_size, r.exp, r.dict || r.named, r.embed, r.named);
    ASSERT_EQ(e.result, static_cast<int32_t>(r.size));
    EXPECT_EQ(e.form, r.form);
    // The reader finds the numbered dictionary at the root unless it is embedded.
    EXPECT_EQ(ReadBack(input), input);
    EXPECT_EQ(dmt_file_type(u"\\out.mdf", nullptr), 1);
    // Every block is counted once by the encoder's counters.
    const uint32_t blocks = r.size == 0 ? 0 : (r.size + (e.form == DMT_FORM_TINY ? 4095 : r.block_size - 1)) /
                                                   (e.form == DMT_FORM_TINY ? 4096 : r.block_size);
    EXPECT_EQ(static_cast<uint32_t>(e.local + e.chunks + e.stored), blocks);
    if (!r.dict) {
      EXPECT_EQ(static_cast<uint32_t>(e.stored), blocks);
    } else if (r.size > 1000) {
      EXPECT_GT(e.literals, 0);
      EXPECT_GT(e.table_bits, 0);
    }
    if (r.dict && r.size > 1000 && !r.embed) {
      EXPECT_LT(dev.Read("out.mdf").size(), r.size);
    }
  }
  dev.Write("0x0000.msd", Str(DictionaryFile()));
  // Block sizes outside 16..65,528 are refused and leave no output behind.
  for (uint32_t bs : {15u, 65529u}) {
    dev.Write("in.dat", "abcdefgh");
    dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
    ASSERT_NE(s, nullptr);
    s->codec->block_size = bs;
    ASSERT_EQ(dmt_fload_dict(s, nullptr), DMT_OK);
    std::remove(dev.HostPath("out.mdf").c_str());
    EXPECT_EQ(dmt_fencode(s, u"\\out.mdf"), DMT_E_ARGUMENT);
    EXPECT_FALSE(dev.Exists("out.mdf"));
    dmt_fclose_x(s, 1);
  }
  // The progress callback is the one way to stop the pass: after the first block it ends the
  // encoding with -1, and the output is deleted.
  dev.Write("in.dat", Str(text(20000)));
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dmt_fset(s, 7, 4000), DMT_OK);
  dmt_file* d = dmt_fopen(0, u"\\0x0000.msd", u"rb");
  ASSERT_EQ(dmt_fload_dict(s, d), DMT_OK);
  dmt_fclose(d);
  struct Stop {
    int calls = 0;
    static int32_t After(void* user, int32_t, int32_t, dmt_iocontext*) {
      return ++static_cast<Stop*>(user)->calls < 2 ? 1 : 0;
    }
  } stop;
  s->io->progress = Stop::After;
  s->io->progress_value = &stop;
  EXPECT_EQ(dmt_fencode(s, u"\\stopped.mdf"), DMT_E_NOT_FOUND);
  EXPECT_EQ(stop.calls, 2);
  EXPECT_FALSE(dev.Exists("stopped.mdf"));
  dmt_fclose_x(s, 1);
}

// A short last block that codes into a single word would carry the entry 2, which the index
// reserves for a block of zeros: it must be written so that it reads back as its own bytes.
TEST(PellockEncode, ShortLastBlocksCodedIntoOneWordReadBack) {
  TempDeviceRoot dev;
  // Narrow codes (3 bits for section 0, 1 bit for section 1), so that two phrases and the header
  // of a 16-byte block size fit 32 bits.
  pw::DictSection s0, s1;
  for (const char* p : {"ab", "abc", "the", "tokyo"}) s0.phrases.push_back(Bytes(p, p + std::strlen(p)));
  s0.phrases.push_back(Bytes(4, 0));
  for (const char* p : {"xy", "zzz"}) s1.phrases.push_back(Bytes(p, p + std::strlen(p)));
  pw::SortPhrases(&s0);
  pw::SortPhrases(&s1);
  Bytes dict = pw::DictFileHeader(1);
  const Bytes plain = pw::EncodePlainDictionary({s0, s1});
  dict.insert(dict.end(), plain.begin(), plain.end());
  dev.Write("0x0000.msd", Str(dict));
  const std::string head = "0123456789ABCDEF";  // one full block of literals before the tail
  const std::string fuzzed("\x00\x00\x00\x00\x00\xCA\x00\x00\x00\x00\x00\x00\x00\x00\x02\x23"
                           "\x52\x7A\x10\x00\x00\xFD\x00\x00\x00\x00zzzzzzzzzzzz", 38);
  struct Row {
    const char* what;
    std::string input;
  };
  const Row rows[] = {
      {"two section 1 phrases", head + "zzzzzz"},
      {"two section 1 phrases of two lengths", head + "xyzzz"},
      {"the same, the other order", head + "zzzxy"},
      {"one section 0 phrase", head + "tokyo"},
      {"one phrase, stored", head + "zzz"},
      {"three phrases", head + "zzzzzzzzz"},
      {"section 0 and 1 mixed", head + "abzzz"},
      {"the fuzzer's input", fuzzed},
      {"one short block alone", "zzzzzz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Bytes input(r.input.begin(), r.input.end());
    ASSERT_EQ(Encode(dev, input, 16, 0, true, false).result, static_cast<int32_t>(input.size()));
    EXPECT_EQ(ReadBack(input), input);
    // No block of the file claims to be zeros: none of the inputs holds a zero block.
    dmt_file* f = dmt_fopen(1, u"\\out.mdf", u"rb");
    ASSERT_NE(f, nullptr);
    const dmt_block_index& index = f->codec->index;
    for (uint32_t b = 0; b < index.count; ++b) EXPECT_NE(index.entries[b], DMT_BE_ZEROS) << b;
    dmt_fclose_x(f, 1);
  }
}
