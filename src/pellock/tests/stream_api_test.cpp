// The stream interface over plain and own-format files, the open-stream cache, parameters by key
// and containers of named entries, all through the exported calls on files of a temporary device.
#include <gtest/gtest.h>

#include "block_fixture.h"
#include "pellock/detail/stream.h"
#include "pellock/detail/stream_cache.h"
#include "pellock/pellock.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Cached streams of one test must not be found by the next one, whose device root differs.
struct FlushAfterEachTest : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { dmt_fcache_flush(); }
};
const bool g_flush_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FlushAfterEachTest);
  return true;
}();

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A two-block own-format stream of known content with its dictionary embedded.
Bytes OwnFile(Bytes* expected, uint32_t seed = 1, const Bytes& tail = {0xFF, 0x80, 0x7F}) {
  std::mt19937 rng(seed);
  const uint32_t S = 500;
  pw::Geometry g = GeometryFor(S);
  pw::Gen2Block b = RandomBlock(&rng, S, 2);
  Bytes d1 = pw::AssembleGen2(g, b);
  *expected = pw::Decoded(b.tokens);
  expected->insert(expected->end(), tail.begin(), tail.end());
  return StreamOf({{pw::EntryOf(d1), d1}, {pw::EntryOf(tail, true), pw::StoredData(tail)}},
                  static_cast<uint32_t>(expected->size()), S);
}

TEST(PellockStreamApi, ReadSeekTellEofOnPlainAndOwnFiles) {
  TempDeviceRoot dev;
  Bytes own_bytes;
  dev.Write("own.mdf", Str(OwnFile(&own_bytes)));
  Bytes plain_bytes(503);
  for (size_t i = 0; i < plain_bytes.size(); ++i) plain_bytes[i] = uint8_t(i * 7);
  plain_bytes[500] = 0xFF;
  dev.Write("plain.dat", Str(plain_bytes));
  struct Row {
    const char16_t* path;
    const Bytes* bytes;
    int32_t kind;
  };
  for (const Row& row : {Row{u"\\plain.dat", &plain_bytes, 0}, Row{u"\\own.mdf", &own_bytes, 1}}) {
    SCOPED_TRACE(row.kind);
    dmt_file* f = dmt_fopen(1, row.path, u"rb");
    ASSERT_NE(f, nullptr);
    const uint32_t size = static_cast<uint32_t>(row.bytes->size());
    EXPECT_EQ(dmt_fget_file_type(f), row.kind);
    EXPECT_EQ(dmt_fget_file_size(f), static_cast<int32_t>(size));
    EXPECT_EQ(dmt_setvbuf(f, nullptr, 2, 0), 0);
    uint8_t buf[16];
    EXPECT_EQ(dmt_fread(buf, 0, 3, f), 0u);
    EXPECT_EQ(dmt_fread(buf, 4, 0, f), 0u);
    EXPECT_EQ(dmt_ftell(f), 0);
    // Ten bytes before the end: two whole items of four, the position moves by ten. The own
    // format counts origin 2 backwards; a plain file keeps the runtime's sign.
    ASSERT_EQ(dmt_fseek(f, row.kind == 0 ? -10 : 10, 2), 0);
    EXPECT_EQ(dmt_ftell(f), static_cast<int32_t>(size - 10));
    EXPECT_EQ(dmt_fread(buf, 4, 3, f), 2u);
    EXPECT_TRUE(std::equal(buf, buf + 10, row.bytes->end() - 10));
    EXPECT_EQ(dmt_ftell(f), static_cast<int32_t>(size));
    // Relative and absolute seeks; 0xFF reads as -1 through fgetc.
    ASSERT_EQ(dmt_fseek(f, 500, 0), 0);
    EXPECT_EQ(dmt_fgetc(f), -1);
    ASSERT_EQ(dmt_fseek(f, -2, 1), 0);
    EXPECT_EQ(dmt_ftell(f), 499);
    EXPECT_EQ(dmt_fgetc(f), static_cast<int8_t>((*row.bytes)[499]));
    EXPECT_EQ(dmt_fputc('x', f), 0);
    EXPECT_EQ(dmt_feof(f), 0);
    EXPECT_EQ(dmt_rewind(f), 0);
    EXPECT_EQ(dmt_ftell(f), 0);
    dmt_fclose_x(f, 1);
  }
  // The own format accepts positions beyond the end; a read there fails with -22 once.
  dmt_file* f = dmt_fopen(1, u"\\own.mdf", u"rb");
  ASSERT_EQ(dmt_fseek(f, 0, 2), 0);
  EXPECT_EQ(dmt_feof(f), 1);
  ASSERT_EQ(dmt_fseek(f, 100, 1), 0);
  EXPECT_EQ(dmt_ftell(f), 603);
  uint8_t b = 0;
  EXPECT_EQ(dmt_fread(&b, 1, 1, f), 0u);
  EXPECT_EQ(dmt_ferror(f), DMT_E_BEYOND_END);
  EXPECT_EQ(dmt_ferror(f), 0);
  // A 32-bit position: an offset of -1 from 0 wraps to the top, not to a negative long.
  ASSERT_EQ(dmt_fseek(f, -1, 0), 0);
  EXPECT_EQ(static_cast<uint32_t>(dmt_ftell(f)), 0xFFFFFFFFu);
  EXPECT_EQ(dmt_fclose(f), 0);
  EXPECT_EQ(dmt_fclose(nullptr), 0);
}

TEST(PellockStreamApi, CacheReusesReleasedStreamsAndEvictsTheOldest) {
  TempDeviceRoot dev;
  Bytes expected;
  const Bytes own = OwnFile(&expected);
  for (char c = '1'; c <= '6'; ++c) dev.Write(std::string("f") + c + ".mdf", Str(own));
  const char16_t* paths[] = {u"\\f1.mdf", u"\\f2.mdf", u"\\f3.mdf", u"\\f4.mdf", u"\\f5.mdf",
                             u"\\f6.mdf"};
  dmt_fcache_flush();  // nothing cached: does nothing
  dmt_fcache_flush();
  dmt_file* a = dmt_fopen(1, paths[0], u"rb");
  ASSERT_NE(a, nullptr);
  uint8_t buf[8];
  dmt_fseek(a, 100, 0);
  ASSERT_EQ(dmt_fread(buf, 1, 8, a), 8u);
  EXPECT_EQ(dmt_fclose(a), 0);
  Host_ResetFileStats();
  // Same path and mode: the same object, at position 0, without opening the file again.
  dmt_file* again = dmt_fopen(1, paths[0], u"rb");
  EXPECT_EQ(again, a);
  EXPECT_EQ(dmt_ftell(again), 0);
  EXPECT_EQ(Host_GetFileStats().opens, 0u);
  // Another mode string is another stream.
  dmt_file* other = dmt_fopen(1, paths[0], u"r");
  EXPECT_NE(other, a);
  dmt_fclose(other);
  dmt_fclose(again);
  // Four more files in turn: the first is the oldest and is closed for good by the fifth.
  for (int i = 1; i <= 4; ++i) dmt_fclose(dmt_fopen(1, paths[i], u"rb"));
  Host_ResetFileStats();
  dmt_file* reread = dmt_fopen(1, paths[0], u"rb");
  ASSERT_NE(reread, nullptr);
  EXPECT_GT(Host_GetFileStats().opens, 0u);  // its header is read from the file again
  ASSERT_EQ(dmt_fread(buf, 1, 8, reread), 8u);
  EXPECT_TRUE(std::equal(buf, buf + 8, expected.begin()));
  // Force closes a cached stream for good.
  EXPECT_EQ(dmt_fclose_x(reread, 1), 0);
  Host_ResetFileStats();
  dmt_fclose(dmt_fopen(1, paths[0], u"rb"));
  EXPECT_GT(Host_GetFileStats().opens, 0u);
}

// Two openers of one file never share a stream, and an eviction never frees a stream in use.
TEST(PellockStreamApi, SecondOpenerKeepsAValidStreamThroughEviction) {
  TempDeviceRoot dev;
  Bytes expected;
  const Bytes own = OwnFile(&expected);
  for (char c = '1'; c <= '6'; ++c) dev.Write(std::string("f") + c + ".mdf", Str(own));
  const char16_t* paths[] = {u"\\f1.mdf", u"\\f2.mdf", u"\\f3.mdf", u"\\f4.mdf", u"\\f5.mdf",
                             u"\\f6.mdf"};
  dmt_file* a = dmt_fopen(1, paths[0], u"rb");
  dmt_file* b = dmt_fopen(1, paths[0], u"rb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  dmt_fseek(b, 200, 0);
  EXPECT_EQ(dmt_fclose(a), 0);  // released, stays cached
  for (int i = 1; i <= 5; ++i) dmt_fclose(dmt_fopen(1, paths[i], u"rb"));  // evicts a
  uint8_t buf[16];
  EXPECT_EQ(dmt_ftell(b), 200);
  ASSERT_EQ(dmt_fread(buf, 1, 16, b), 16u);
  EXPECT_TRUE(std::equal(buf, buf + 16, expected.begin() + 200));
  EXPECT_EQ(dmt_fclose(b), 0);
  // A stream still in use when its slot is taken leaves the cache but stays usable.
  dmt_file* held = dmt_fopen(1, paths[0], u"rb");
  for (int i = 1; i <= 5; ++i) dmt_fclose(dmt_fopen(1, paths[i], u"rb"));
  EXPECT_FALSE(dmt_cache_contains(held));
  dmt_fcache_flush();
  ASSERT_EQ(dmt_fread(buf, 1, 16, held), 16u);
  EXPECT_TRUE(std::equal(buf, buf + 16, expected.begin()));
  EXPECT_EQ(dmt_fclose(held), 0);
}

TEST(PellockStreamApi, ParametersByKey) {
  TempDeviceRoot dev;
  Bytes expected;
  dev.Write("own.mdf", Str(OwnFile(&expected)));
  dev.Write("plain.dat", "0123456789");
  dmt_file* f = dmt_fopen(1, u"\\own.mdf", u"rb");
  ASSERT_NE(f, nullptr);
  // The block size of a file read from its header stays: the index and buffers depend on it.
  uint8_t first[8];
  ASSERT_EQ(dmt_fread(first, 1, 8, f), 8u);
  EXPECT_EQ(dmt_fset(f, 7, 65528), DMT_E_ARGUMENT);
  EXPECT_EQ(dmt_fget(f, 7), 500);
  Bytes all(expected.size());
  ASSERT_EQ(dmt_fseek(f, 0, 0), 0);
  ASSERT_EQ(dmt_fread(all.data(), 1, static_cast<uint32_t>(all.size()), f), all.size());
  EXPECT_EQ(all, expected);
  struct Row {
    uint16_t key;
    int32_t set, stored;
  };
  for (Row r : {Row{18, 40, 32}, Row{18, 48, 64}, Row{18, 0, 2}, Row{19, 1, 2},
                Row{19, 40000, 32767}, Row{19, 3, 3}, Row{2, 300, 255}, Row{16, 4, 4},
                Row{15, 0x1234, 0x1234}}) {
    EXPECT_EQ(dmt_fset(f, r.key, r.set), 0) << r.key;
    EXPECT_EQ(dmt_fget(f, r.key), r.stored) << r.key << " " << r.set;
  }
  EXPECT_EQ(dmt_fset(f, 18, 43691), DMT_E_ARGUMENT);  // would not fit the 16-bit granule size
  EXPECT_EQ(dmt_fget(f, 0x8007), 2);
  EXPECT_EQ(dmt_fget(f, 0x800F), 2);
  EXPECT_EQ(dmt_fget(f, 0x8017), 676 + 7);
  EXPECT_EQ(dmt_fget(f, 0x7777), 0);  // an unknown integer key reads as 0
  EXPECT_EQ(dmt_fget_64(f, 0x1003), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(dmt_fget_flag(f, 0xC002), 1);
  EXPECT_EQ(dmt_fget_flag(f, 0xC003), 0);
  EXPECT_EQ(dmt_fset_flag(f, 0x4006, 1), DMT_E_ARGUMENT);
  EXPECT_EQ(dmt_fget_flag(f, 0x4006), DMT_E_ARGUMENT);
  EXPECT_EQ(dmt_fset_flag(f, 0x4010, 1), DMT_E_ARGUMENT);  // learner only, a phrase-count model
  EXPECT_EQ(dmt_fset(f, 8, 10), DMT_E_ARGUMENT);
  char16_t* v = dmt_fget_string(f, 0xB002);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::u16string(v), u"3.0.3.0 Release");
  std::free(v);  // the default release function is the runtime's
  EXPECT_EQ(dmt_fget_string(nullptr, 0xB002), nullptr);
  EXPECT_EQ(dmt_fset_string(f, 0x3001, u"names.msd"), 0);
  EXPECT_EQ(dmt_fget_flag(f, 0x4007), 1);
  v = dmt_fget_string(f, 0x3001);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::u16string(v), u"names.msd");
  std::free(v);
  EXPECT_EQ(dmt_fset_string(f, 0x3002, u"x"), DMT_E_ARGUMENT);
  // A learner model: key 8 is stored plus 256.
  dmt_model* learner = dmt_model_make(f->io, 2);
  ASSERT_EQ(dmt_fset_ptr(f, 0x200B, learner), 0);
  dmt_model_release(learner);  // the stream holds its own reference
  EXPECT_EQ(dmt_fget_ptr(f, 0x200B), learner);
  EXPECT_EQ(dmt_fset(f, 8, 10), 0);
  EXPECT_EQ(learner->learning.pair_limit, 266u);
  EXPECT_EQ(dmt_fget(f, 8), 10);
  EXPECT_EQ(dmt_fset_flag(f, 0x4010, 1), 0);
  EXPECT_EQ(dmt_fget_flag(f, 0x4010), 1);
  EXPECT_EQ(dmt_fset(f, 3, 10), DMT_E_ARGUMENT);  // a phrase-count key
  dmt_fclose_x(f, 1);
  // A plain stream answers its size and sets nothing.
  dmt_file* p = dmt_fopen(1, u"\\plain.dat", u"rb");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dmt_fget_64(p, 0x1003), 10);
  EXPECT_EQ(dmt_fget_64(p, 0x9001), 10);
  EXPECT_EQ(dmt_fget_64(p, 0x9002), 0);
  EXPECT_EQ(dmt_fset(p, 19, 5), 0);
  EXPECT_EQ(dmt_fget(p, 19), 0);
  dmt_fclose(p);
}

struct Container {
  Bytes file;
  std::vector<Bytes> contents;
};

// Entries of the given names (strictly ascending), each of pseudo-random bytes, in stored
// blocks of 64 bytes so entries straddle blocks.
Container MakeContainer(const std::vector<std::u16string>& names, uint32_t each = 100) {
  Container k;
  pw::Stream s;
  s.header.version = 2;
  s.header.block_size = 64;
  s.header.flags = pw::kEmbedded;
  s.dictionary = pw::EncodePlainDictionary(TestSections());
  Bytes all;
  for (size_t i = 0; i < names.size(); ++i) {
    Bytes c(each + i);
    for (size_t j = 0; j < c.size(); ++j) c[j] = uint8_t(i * 31 + j);
    k.contents.push_back(c);
    all.insert(all.end(), c.begin(), c.end());
    s.entries.push_back({names[i], static_cast<uint32_t>(c.size())});
  }
  for (size_t at = 0; at < all.size(); at += 64) {
    Bytes part(all.begin() + at, all.begin() + std::min(all.size(), at + 64));
    s.blocks.push_back({pw::EntryOf(part, true), pw::StoredData(part)});
  }
  s.header.decoded_size = static_cast<uint32_t>(all.size());
  s.directory = true;
  k.file = pw::BuildStream(s);
  return k;
}

TEST(PellockContainer, ListOpenReadAndClose) {
  TempDeviceRoot dev;
  Container k = MakeContainer({u"alpha", u"beta", u"gamma"});
  dev.Write("box.mdf", Str(k.file));
  int32_t err = 7;
  EXPECT_EQ(wfs_container_open(u"", &err), nullptr);
  EXPECT_EQ(err, 7);  // untouched for an empty path
  wfs_container* box = wfs_container_open(u"\\box.mdf", &err);
  ASSERT_NE(box, nullptr) << err;
  char16_t** list = nullptr;
  ASSERT_EQ(wfs_fdiry(box, &list), 3);
  EXPECT_EQ(std::u16string(list[0]), u"alpha");
  EXPECT_EQ(std::u16string(list[1]), u"beta");
  EXPECT_EQ(std::u16string(list[2]), u"gamma");
  EXPECT_EQ(list[3], nullptr);
  std::free(list);
  EXPECT_EQ(wfs_fdiry(box, nullptr), DMT_E_ARGUMENT);
  dmt_file* b = wfs_fopen(box, u"beta", &err);
  dmt_file* g = wfs_fopen(box, u"gamma", &err);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(dmt_fget_file_size(b), 101);
  // 100 asked for at 10 before the end of the entry: 10 delivered and counted.
  uint8_t buf[200];
  ASSERT_EQ(dmt_fseek(b, 10, 2), 0);
  EXPECT_EQ(dmt_fread(buf, 1, 100, b), 10u);
  EXPECT_TRUE(std::equal(buf, buf + 10, k.contents[1].end() - 10));
  EXPECT_EQ(dmt_fread(buf, 1, 1, b), 0u);  // at the entry's end
  ASSERT_EQ(dmt_fread(buf, 1, 102, g), 102u);
  EXPECT_TRUE(std::equal(buf, buf + 102, k.contents[2].begin()));
  EXPECT_EQ(wfs_fopen(box, u"delta", &err), nullptr);
  EXPECT_EQ(err, DMT_E_NOT_FOUND);
  EXPECT_EQ(wfs_fopen(box, u"", &err), nullptr);
  EXPECT_EQ(err, DMT_E_ARGUMENT);
  // An entry is no container: opening through it must not count on it.
  err = 0;
  EXPECT_EQ(wfs_fopen(b, u"gamma", &err), nullptr);
  EXPECT_EQ(err, DMT_E_ARGUMENT);
  // Two entries open: the container refuses to close and stays usable.
  EXPECT_EQ(wfs_container_close(box), 2);
  dmt_fseek(b, 0, 0);
  ASSERT_EQ(dmt_fread(buf, 1, 5, b), 5u);
  EXPECT_TRUE(std::equal(buf, buf + 5, k.contents[1].begin()));
  EXPECT_EQ(dmt_fclose(b), 0);
  EXPECT_EQ(wfs_container_close(box), 1);
  EXPECT_EQ(dmt_fclose(g), 0);
  EXPECT_EQ(wfs_container_close(box), 0);
  EXPECT_EQ(wfs_container_close(nullptr), DMT_E_ARGUMENT);
}

TEST(PellockContainer, LookupIsExactWithPrefixNames) {
  TempDeviceRoot dev;
  struct Row {
    std::vector<std::u16string> names;
    std::vector<std::u16string> absent;
  };
  const Row rows[] = {
      {{u"map1"}, {u"map", u"map12", u"ma"}},
      {{u"ab", u"abc"}, {u"a", u"abd", u"abcd", u"b"}},
      {{u"a", u"ab", u"abc", u"abcd", u"b"}, {u"", u"aa", u"abce", u"c"}},
      {{u"abc", u"abd"}, {u"ab", u"abe"}},
  };
  for (const Row& row : rows) {
    Container k = MakeContainer(row.names, 5);
    dev.Write("k.mdf", Str(k.file));
    int32_t err = 0;
    wfs_container* box = wfs_container_open(u"\\k.mdf", &err);
    ASSERT_NE(box, nullptr) << err;
    for (size_t i = 0; i < row.names.size(); ++i) {
      dmt_file* e = wfs_fopen(box, row.names[i].c_str(), &err);
      ASSERT_NE(e, nullptr) << std::string(row.names[i].begin(), row.names[i].end());
      EXPECT_EQ(dmt_fget_file_size(e), static_cast<int32_t>(5 + i));
      dmt_fclose(e);
    }
    for (const auto& name : row.absent) {
      EXPECT_EQ(wfs_fopen(box, name.c_str(), &err), nullptr);
      EXPECT_EQ(err, name.empty() ? DMT_E_ARGUMENT : DMT_E_NOT_FOUND);
    }
    EXPECT_EQ(wfs_container_close(box), 0);
  }
  // A stream without a directory has no entries to look up.
  Bytes expected;
  dev.Write("own.mdf", Str(OwnFile(&expected)));
  int32_t err = 0;
  wfs_container* plain = wfs_container_open(u"\\own.mdf", &err);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(wfs_fopen(plain, u"x", &err), nullptr);
  EXPECT_EQ(err, DMT_E_NO_DIR);
  EXPECT_EQ(wfs_container_close(plain), 0);
}

}  // namespace
