/*
 * Drives the file layer over a temporary device folder, with the host's counters showing how many
 * opens and reads reach the platform and injected failures standing in for a bad medium.
 * AL_ReadFile objects work through one shared AL_FileAccess, whose open path and position outlive
 * a reader's Close. That shared state decides many of the results here, so the fixture releases
 * the instance around each test. The remaining tests cover the code tables, the data root, the
 * image header, resource texts and NC_ReadFile.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/al_status.h"
#include "platform/file_access.h"
#include "platform/res_string.h"
#include "platform/testing/told_damage.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winerror.h"

namespace {

// The i >> 8 term keeps the pattern from repeating every 256 bytes, so a read from an offset wrong
// by 256 shows. At the same offset, seeds 1 and 2 differ by 7 in each byte. Byte 10 with seed 1 is
// (1310 + 7) & 0xFF = 37.
std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// Gives each test a fresh shared file object, zeroed counters and its own device folder.
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AL_FileAccess::ReleaseInstance();
    Host_ResetFileStats();
  }
  // Releasing the instance here lets go of its file before dev_ is destroyed. Zero counts disarm
  // injected failures that a test did not use up, which would otherwise hit the next test.
  void TearDown() override {
    AL_FileAccess::ReleaseInstance();
    Host_FailNextOpens(0, 0);
    Host_FailNextReads(0, 0);
  }
  TempDeviceRoot dev_;
};

TEST_F(FileAccessTest, OpeningTheOpenPathAgainReusesTheHandleAndItsPosition) {
  dev_.Write("kiwi/A.KWI", Bytes(64, 1));
  AL_FileAccess* f = AL_FileAccess::GetInstance();
  ASSERT_TRUE(f->Open(u"\\kiwi\\A.KWI", u"r"));
  ASSERT_TRUE(f->Seek(10, 0));
  // "rb" counts as the same open as "r", so the count of opens stays at 1 and the position at 10.
  ASSERT_TRUE(f->Open(u"\\kiwi\\A.KWI", u"rb"));
  EXPECT_EQ(Host_GetFileStats().opens, 1u);
  uint8_t b = 0;
  uint32_t got = 0;
  ASSERT_TRUE(f->Read(&b, 1, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(b, static_cast<uint8_t>(Bytes(64, 1)[10])) << "the reopen keeps the position";
  // An empty path, a null path and a mode that does not read all fail without touching the file.
  EXPECT_FALSE(f->Open(u"", u"r"));
  EXPECT_FALSE(f->Open(static_cast<const WCHAR*>(nullptr), u"r"));
  EXPECT_FALSE(f->Open(u"\\kiwi\\A.KWI", u"w"));
  EXPECT_EQ(f->GetOpenPath(), u"\\kiwi\\A.KWI");
  // The shared object answers 0x20 even for a name that no file has, so its attributes cannot
  // serve as a test for existence.
  EXPECT_EQ(f->GetAttributes(u"anything"), 0x20u);
}

TEST_F(FileAccessTest, SizeOfClosesTheSharedHandleWhileReaderCloseKeepsItOpen) {
  dev_.Write("A.BIN", Bytes(100, 1));
  dev_.Write("B.BIN", Bytes(300, 2));
  AL_FileAccess* f = AL_FileAccess::GetInstance();
  AL_ReadFile r;
  ASSERT_TRUE(r.Open(u"\\A.BIN"));
  // Close reports success but leaves the file open in the shared object, which is why the next
  // Open adds nothing to the count.
  EXPECT_EQ(r.Close(), 1);
  EXPECT_EQ(f->GetOpenPath(), u"\\A.BIN");
  ASSERT_TRUE(r.Open(u"\\A.BIN"));
  EXPECT_EQ(Host_GetFileStats().opens, 1u);
  EXPECT_EQ(r.GetFileSize(nullptr), 100u);
  // SizeOf opens its file in the same shared object, so A.BIN is displaced and nothing is open
  // afterwards. A reader that still needs its file must open it again.
  EXPECT_EQ(f->SizeOf(u"\\B.BIN"), 300u);
  EXPECT_EQ(f->GetOpenPath(), u"");
  EXPECT_EQ(f->GetSize(), 0xFFFFFFFFu);
  EXPECT_EQ(f->SizeOf(u"\\MISSING.BIN"), 0xFFFFFFFFu);
  EXPECT_TRUE(f->IsOpen()) << "SizeOf closes after its failed open";
  ASSERT_TRUE(r.Open(u"\\A.BIN"));
  // A.BIN, B.BIN and A.BIN again; the failed open of the missing file is not counted.
  EXPECT_EQ(Host_GetFileStats().opens, 3u);
}

TEST_F(FileAccessTest, IsOpenIsFalseOnlyAfterAFailedOpen) {
  AL_FileAccess* f = AL_FileAccess::GetInstance();
  // An object that has opened nothing yet answers true, so IsOpen does not mean that a file is
  // there to read. GetSize does tell: it gives 0xFFFFFFFF without one.
  EXPECT_TRUE(f->IsOpen());
  EXPECT_FALSE(f->Open(u"\\NONE.BIN", u"r"));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_EQ(f->GetSize(), 0xFFFFFFFFu);
  // The 7 shows that a failed read sets the count to 0 rather than leaving it.
  uint32_t got = 7;
  uint8_t b;
  EXPECT_FALSE(f->Read(&b, 1, &got));
  EXPECT_EQ(got, 0u);
  // Close clears the mark of the failed open.
  f->Close();
  EXPECT_TRUE(f->IsOpen());
  dev_.Write("X.BIN", "x");
  // One injected failure, on a file that exists. The same path opens at the next try, so a failed
  // path is not taken for the open one.
  Host_FailNextOpens(1, ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(f->Open(u"\\X.BIN", u"r"));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_TRUE(f->Open(u"\\X.BIN", u"r"));
}

TEST_F(FileAccessTest, JoinKeepsTheLengthLimitDropsTheLeadingSeparatorAndTurnsSlashes) {
  AL_ReadFile r;
  EXPECT_TRUE(r.SetBaseDir(u"\\Storage Card\\kiwi\\"));
  const size_t base = std::u16string(u"\\Storage Card\\kiwi\\").size();
  struct Case {
    const char* what;
    std::u16string name;
    bool ok;
    std::u16string joined;
    AL_Status error;
  };
  // The base has 19 characters, so a name of 240 gives 259, the longest path accepted, and one of
  // 241 is refused.
  const Case cases[] = {
      {"plain", u"ALLDATA.KWI", true, u"\\Storage Card\\kiwi\\ALLDATA.KWI", 0},
      {"leading backslash dropped", u"\\00\\MAP\\HWYID.TBL", true,
       u"\\Storage Card\\kiwi\\00\\MAP\\HWYID.TBL", 0},
      {"slashes turned", u"/a/b.kwi", true, u"\\Storage Card\\kiwi\\a\\b.kwi", 0},
      {"259 together", std::u16string(259 - base, u'n'), true,
       u"\\Storage Card\\kiwi\\" + std::u16string(259 - base, u'n'), 0},
      {"260 together", std::u16string(260 - base, u'n'), false, u"", AL_FILE_ERR_PATH_TOO_LONG},
  };
  for (const Case& c : cases) {
    WCHAR out[AL_PATH_CHARS];
    EXPECT_EQ(r.JoinPath(out, c.name.c_str()), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(std::u16string(out), c.joined) << c.what;
    } else {
      EXPECT_EQ(r.GetLastError(), c.error) << c.what;
    }
  }
  WCHAR out[AL_PATH_CHARS];
  EXPECT_FALSE(r.JoinPath(out, nullptr));
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
  // 241 characters would fit on their own. The refusal shows that Open measures the name together
  // with the base folder, although it then opens the name as given.
  std::u16string n260(260 - base, u'n');
  EXPECT_FALSE(r.Open(n260.c_str()));
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_PATH_TOO_LONG);
  // The base folder holds 29 characters; a longer one is refused rather than cut.
  EXPECT_FALSE(r.SetBaseDir(u"\\a-folder-name-of-thirty-char\\"));
  EXPECT_TRUE(r.SetBaseDir(u"\\a-folder-name-of-29-charact\\"));
  // A refused folder leaves the earlier one in force.
  EXPECT_FALSE(r.SetBaseDir(nullptr));
  EXPECT_EQ(std::u16string(r.GetBaseDir()), u"\\a-folder-name-of-29-charact\\");
}

TEST_F(FileAccessTest, OpenUsesTheNameAsGivenWhileGetFileSizeUsesTheJoinedForm) {
  // Two files of one name but different sizes, so the size tells which path was used: 10 is the
  // root's file, 20 the one under the base folder.
  dev_.Write("F.BIN", Bytes(10, 1));
  dev_.Write("data/F.BIN", Bytes(20, 2));
  AL_ReadFile r;
  ASSERT_TRUE(r.SetBaseDir(u"\\data\\"));
  ASSERT_TRUE(r.Open(u"\\F.BIN"));
  EXPECT_EQ(r.GetFileSize(nullptr), 10u);
  EXPECT_EQ(r.GetFileSize(u"\\F.BIN"), 20u);
  // 0x001 is the reader's own code for the platform's 0x20; the attribute table below checks the
  // translation.
  EXPECT_EQ(r.GetAttributes(u"F.BIN"), 0x001u);
  EXPECT_EQ(r.GetAttributes(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
}

TEST_F(FileAccessTest, OpenModesZeroToTwoOpenReadOnlyThreeToSixFailSevenIsABadArgument) {
  dev_.Write("M.BIN", "mode");
  for (uint32_t mode = 0; mode <= 7; ++mode) {
    // Without this Close, the path left open by the mode before could be reused and hide what this
    // mode does.
    AL_FileAccess::GetInstance()->Close();
    AL_ReadFile r;
    int ok = r.OpenMode(u"\\M.BIN", mode);
    EXPECT_EQ(ok, mode <= 2 ? 1 : 0) << mode;
    // Modes 3 to 6 fail with the code still AL_FILE_OK, so a caller must go by the return value
    // and not by the code.
    EXPECT_EQ(r.GetLastError(), mode == 7 ? AL_FILE_ERR_BAD_ARGUMENT : AL_FILE_OK) << mode;
  }
  EXPECT_EQ(Host_GetFileStats().writes, 0u);
  AL_ReadFile r;
  EXPECT_FALSE(r.Open(nullptr));
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
  EXPECT_FALSE(r.Open(u"\\NOT-THERE.BIN"));
  EXPECT_EQ(r.GetLastError(), AL_FILE_OK) << "the file layer's code is always 0";
}

TEST_F(FileAccessTest, SegmentAndWholeFileReadsAndTheirShortReads) {
  const std::string data = Bytes(1000, 3);
  dev_.Write("S.BIN", data);
  AL_ReadFile r;
  uint8_t a[10], b[20];
  // Size, offset, target. The first segment ends exactly at the file's end (990 + 10 = 1000) and
  // the second lies before it, so each one needs its own seek.
  AL_FileSegment segs[] = {{10, 990, a}, {20, 5, b}};
  AL_FileReadDesc desc;
  // The number in the description is a count of segments for ReadSegments but a count of bytes for
  // ReadDesc.
  desc.Set(u"\\S.BIN", 0, segs);
  EXPECT_EQ(r.ReadSegments(&desc), 1) << "0 segments";
  desc.Set(u"\\S.BIN", 2, segs);
  ASSERT_EQ(r.ReadSegments(&desc), 1);
  EXPECT_EQ(std::memcmp(a, data.data() + 990, 10), 0);
  EXPECT_EQ(std::memcmp(b, data.data() + 5, 20), 0);

  // The whole-file read after a segment read starts at the start.
  std::vector<uint8_t> whole(1000);
  desc.Set(u"\\S.BIN", 1000, whole.data());
  ASSERT_EQ(r.ReadDesc(&desc), 1);
  EXPECT_EQ(std::memcmp(whole.data(), data.data(), 1000), 0);
  // All the reads so far went through one open, since the path stayed the same.
  EXPECT_EQ(Host_GetFileStats().opens, 1u);

  // 990 + 20 is 1010, ten bytes past the end. A segment cut short fails the whole call.
  AL_FileSegment past[] = {{20, 990, b}};
  desc.Set(u"\\S.BIN", 1, past);
  EXPECT_EQ(r.ReadSegments(&desc), 0);
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_SHORT_READ);

  std::vector<uint8_t> more(1200, 0xEE);
  AL_ReadFile r2;
  desc.Set(u"\\S.BIN", 1200, more.data());
  EXPECT_EQ(r2.ReadDesc(&desc), 0);
  EXPECT_EQ(r2.GetLastError(), AL_FILE_ERR_SHORT_READ);

  AL_ReadFile r3;
  ASSERT_TRUE(r3.Open(u"\\S.BIN"));
  ASSERT_TRUE(r3.Seek(900, 0));
  EXPECT_FALSE(r3.ReadItems(more.data(), 50, 3)) << "150 asked, 100 left";
  EXPECT_EQ(r3.GetLastError(), AL_FILE_OK) << "ReadItems sets no code for a short read";
  EXPECT_TRUE(r3.ReadItems(more.data(), 0, 3));
  // 0x10000 x 0x10000 is 2^32, which is 0 in 32 bits and would pass as the empty read accepted
  // just above.
  EXPECT_FALSE(r3.ReadItems(more.data(), 0x10000, 0x10000)) << "a size that overflows is refused";
  // The shared file object as well: cut to 32 bits, 65,536 x 65,537 would be a read of 65,536 bytes.
  AL_FileAccess* shared = AL_FileAccess::GetInstance();
  ASSERT_TRUE(shared->Open(u"\\S.BIN", u"r"));
  std::vector<uint8_t> big(0x10000);
  // 65,536 bytes are asked of a 1000-byte file and the call still succeeds: the shared object
  // accepts a short read here, where the reader's ReadItems fails.
  EXPECT_TRUE(shared->ReadItems(big.data(), 0x100, 0x100));
  EXPECT_FALSE(shared->ReadItems(big.data(), 0x10000, 0x10001));
  shared->Close();

  EXPECT_EQ(r3.ReadDesc(nullptr), 0);
  EXPECT_EQ(r3.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
}

TEST_F(FileAccessTest, AShortReadThatSucceedsZeroFillsTheUnreadTail) {
  dev_.Write("T.BIN", std::string(10, '\x7F'));
  AL_ReadFile r;
  ASSERT_TRUE(r.Open(u"\\T.BIN"));
  // The 0xEE filling tells bytes that were zeroed from bytes that were never touched.
  std::vector<uint8_t> buf(64, 0xEE);
  uint32_t got = 0;
  // ReadBytes succeeds on a short read where ReadDesc fails, so its caller has to look at the
  // count to learn that 54 of the 64 bytes are only filling.
  ASSERT_EQ(r.ReadBytes(buf.data(), 64, &got), 1);
  EXPECT_EQ(got, 10u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(buf[i], i < 10 ? 0x7F : 0) << i;
  // A stale count must become 0 even though no read takes place.
  got = 5;
  Host_ResetFileStats();
  EXPECT_EQ(r.ReadBytes(buf.data(), 0, &got), 1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Host_GetFileStats().reads, 0u) << "a read of 0 bytes leaves the file alone";
  EXPECT_EQ(r.ReadBytes(nullptr, 4, &got), 0);
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
}

TEST_F(FileAccessTest, LargeReadsGoInPiecesOfOneMebibyte) {
  // Two and a half pieces: two full reads and one of half a piece make the three counted below,
  // with no further read to find the end.
  const size_t size = 5 * AL_READ_PIECE / 2;
  const std::string data = Bytes(size, 5);
  dev_.Write("BIG.BIN", data);
  std::vector<uint8_t> buf(size);
  AL_FileReadDesc desc;
  desc.Set(u"\\BIG.BIN", static_cast<uint32_t>(size), buf.data());
  AL_ReadFile r;
  Host_ResetFileStats();
  ASSERT_EQ(r.ReadDesc(&desc), 1);
  EXPECT_EQ(Host_GetFileStats().reads, 3u);
  EXPECT_EQ(std::memcmp(buf.data(), data.data(), size), 0);
}

TEST_F(FileAccessTest, AFailedPlatformReadFailsTheReadWithTheFileLayersCode) {
  dev_.Write("R.BIN", Bytes(100, 1));
  AL_ReadFile r;
  std::vector<uint8_t> buf(100);
  AL_FileReadDesc desc;
  desc.Set(u"\\R.BIN", 100, buf.data());
  // Fails the next platform read once. The code stays AL_FILE_OK, not the short-read one, so again
  // only the return value tells.
  Host_FailNextReads(1, ERROR_CANTREAD);
  EXPECT_EQ(r.ReadDesc(&desc), 0);
  EXPECT_EQ(r.GetLastError(), AL_FILE_OK);
  // The second call gets all 100 bytes, so nothing of the failed read stays behind to spoil a
  // retry.
  EXPECT_EQ(r.ReadDesc(&desc), 1);
}

// Each thread has its own reader, but both work through the one shared file object. Open, seek and
// read must therefore run as one unit; if the other thread opened its file in between, the bytes
// would come from the wrong file.
TEST_F(FileAccessTest, ConcurrentReadSequencesOfTwoFilesDoNotMixTheirBytes) {
  const std::string d1 = Bytes(4096, 1), d2 = Bytes(4096, 2);
  dev_.Write("ONE.BIN", d1);
  dev_.Write("TWO.BIN", d2);
  auto worker = [](const char16_t* name, const std::string* expect, int* bad) {
    AL_ReadFile r;
    std::vector<uint8_t> buf(4096);
    for (int i = 0; i < 200; ++i) {
      // The offsets run through 0, 512 and so on to 3072, then start over. The last segment ends
      // at 3584, inside the 4096 bytes.
      AL_FileSegment seg[] = {{512, static_cast<uint32_t>((i * 512) % 3584), buf.data()}};
      AL_FileReadDesc desc;
      desc.Set(name, 1, seg);
      if (r.ReadSegments(&desc) != 1 ||
          std::memcmp(buf.data(), expect->data() + seg[0].offset, 512) != 0) {
        ++*bad;
      }
    }
  };
  // One counter per thread, read only after both joins, so they need no lock.
  int bad1 = 0, bad2 = 0;
  std::thread t1(worker, u"\\ONE.BIN", &d1, &bad1);
  std::thread t2(worker, u"\\TWO.BIN", &d2, &bad2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad1, 0);
  EXPECT_EQ(bad2, 0);
}

// A damaged user file's bytes are kept as "<path>.bad" before it is told; an empty one keeps an older
// .bad, and a copy that cannot be made is said, since the next save then writes over the bytes.
TEST_F(FileAccessTest, ADamagedUserFileIsKeptAsBadAndToldWhereItsBytesAre) {
  const struct {
    const char* name;
    const char* content;
    const char* badBefore;  // null: none; "/": a folder stands in its place
    const char* badAfter;
    const char16_t* toldTail;
  } rows[] = {
      {"bytes", "abc", nullptr, "abc", u"; its bytes are kept in \\USER.DAT.bad"},
      {"bytes over an older .bad", "abc", "old", "abc", u"; its bytes are kept in \\USER.DAT.bad"},
      {"empty: the older .bad stays", "", "old", "old", u""},
      {"the copy cannot be made", "abc", "/", nullptr, u"; its bytes could not be kept aside"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A row may leave a file or a folder at this path, and remove_all clears either, so that each
    // row starts from its own state.
    std::filesystem::remove_all(dev_.HostPath("USER.DAT.bad"));
    if (r.badBefore && std::string(r.badBefore) == "/")
      std::filesystem::create_directory(dev_.HostPath("USER.DAT.bad"));
    else if (r.badBefore)
      dev_.Write("USER.DAT.bad", r.badBefore);
    dev_.Write("USER.DAT", r.content);
    // Made anew in each row, since it makes the layer forget what was told. Otherwise the same
    // path would stay silent from the second row on.
    AL_ToldDamage told;
    AL_File_KeepAndTellDamage(u"\\USER.DAT", u"its owner is not X");
    // The path has been told already, so this call adds no text, and the list below holds just the
    // first reason.
    AL_File_KeepAndTellDamage(u"\\USER.DAT", u"told again");
    EXPECT_EQ(told.Texts(),
              std::vector<std::u16string>{u"\\USER.DAT: its owner is not X" + std::u16string(r.toldTail)});
    if (r.badAfter) {
      EXPECT_EQ(dev_.Read("USER.DAT.bad"), r.badAfter);
    }
    EXPECT_EQ(dev_.Read("USER.DAT"), r.content) << "the file itself is left to its reader";
  }
  std::remove(dev_.HostPath("USER.DAT").c_str());
  // The old text shows that a failed call empties the path it hands back.
  std::u16string bad = u"x";
  EXPECT_FALSE(AL_File_KeepAsBad(u"\\USER.DAT", &bad)) << "no file";
  EXPECT_EQ(bad, u"");
}

TEST(FileLayerTables, ErrorCodesAndAttributesTranslate) {
  // Most codes keep their low 16 bits: 0x20004100 becomes 0xF0484100. 0x20004006 becomes
  // 0xF0484005 instead, while 0x20004005 shares 0xF0484103 with 0x20004103 and with 1, a code of
  // another form.
  const struct {
    uint32_t code;
    AL_Status status;
    uint32_t severity;
  } errors[] = {
      {0, 0xF0480000u, 2},           {0x20004000u, 0xF0484000u, 0}, {0x20004002u, 0xF0484002u, 0},
      {0x20004003u, 0xF0484003u, 0}, {0x20004004u, 0xF0484004u, 0}, {0x20004006u, 0xF0484005u, 0},
      {0x20004100u, 0xF0484100u, 1}, {0x20004101u, 0xF0484101u, 0}, {0x20004102u, 0xF0484102u, 2},
      {0x20004104u, 0xF0484104u, 0}, {0x20004105u, 0xF0484105u, 0}, {0x20004106u, 0xF0484106u, 0},
      {0x20004005u, 0xF0484103u, 0}, {0x20004103u, 0xF0484103u, 0}, {1u, 0xF0484103u, 0},
  };
  for (const auto& e : errors) {
    uint32_t severity = 99;
    EXPECT_EQ(AL_ReadFile_MapError(e.code, &severity), e.status) << std::hex << e.code;
    EXPECT_EQ(severity, e.severity) << std::hex << e.code;
  }
  // Each flag is translated by itself and the results are joined: 0x21 is 0x20 and 0x01, which
  // give 0x001 and 0x040, together 0x041. 0x08 has no counterpart and is dropped.
  const uint32_t attrs[][2] = {{0x20, 0x001}, {0x800, 0x002}, {0x10, 0x004}, {0x40, 0x008},
                               {0x02, 0x010}, {0x80, 0x020},  {0x01, 0x040}, {0x04, 0x080},
                               {0x100, 0x100}, {0x21, 0x041}, {0x08, 0},     {0, 0}};
  for (const auto& a : attrs) EXPECT_EQ(AL_ReadFile_MapAttributes(a[0]), a[1]) << std::hex << a[0];
}

TEST(FileLayerTables, UnprovidedOperationsOfTheBaseSayUnsupported) {
  // Overrides nothing, so the base's own answers are what is seen: 0 from the call, with the
  // reason in the last error.
  struct Bare : AL_FileBase {};
  Bare b;
  EXPECT_EQ(b.GetLastError(), AL_FILE_OK);
  EXPECT_EQ(b.Open(u"x"), 0);
  EXPECT_EQ(b.GetLastError(), AL_FILE_ERR_UNSUPPORTED);
  AL_ReadFile r;
  // Starts with a character in it, to show that QueryNameText leaves an empty text rather than the
  // old one.
  WCHAR text[4] = {u'x'};
  EXPECT_EQ(r.QueryNameText(text, 4, u"a"), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(r.QueryName(u"a"), 0u);
  EXPECT_EQ(r.QueryName(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(r.QueryText(nullptr, 4), 0);
  EXPECT_EQ(r.GetLastError(), AL_FILE_ERR_BAD_ARGUMENT);
}

TEST(DataRoot, MakePathPutsNoSeparatorBetweenRootAndName) {
  EXPECT_EQ(DataRoot_Get(), u"\\Storage Card\\kiwi\\");
  EXPECT_EQ(DataRoot_MakePath(u"ALLDATA.KWI"), u"\\Storage Card\\kiwi\\ALLDATA.KWI");
  // Without a closing backslash the root runs into the name, so whoever sets a root must include
  // it.
  DataRoot_Set(u"\\SD\\map");
  EXPECT_EQ(DataRoot_MakePath(u"ROAD.TBL"), u"\\SD\\mapROAD.TBL");
  DataRoot_Set(nullptr);
  EXPECT_EQ(DataRoot_Get(), u"\\SD\\map");
  // The root is shared by the whole process, so it is put back for the tests that run after this
  // one.
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
}

TEST(MemImageHeader, FieldsStartEmptyAndTakeTheirValues) {
  AL_MemImageHeader h;
  EXPECT_EQ(h.GetFileName(), nullptr);
  EXPECT_EQ(std::u16string(h.GetMagic()), u"");
  EXPECT_EQ(h.GetDataSize(), 0u);
  // The magic keeps 4 characters and the version 7; longer texts are cut without a word, while the
  // file name is kept whole.
  h.SetAll(u"\\ROUTESTG.DAT", u"RSTGX", u"2.01-long-version", 4096, 4108);
  EXPECT_EQ(std::u16string(h.GetFileName()), u"\\ROUTESTG.DAT");
  EXPECT_EQ(std::u16string(h.GetMagic()), u"RSTG");
  EXPECT_EQ(std::u16string(h.GetVersion()), u"2.01-lo");
  EXPECT_EQ(h.GetDataSize(), 4096u);
  EXPECT_EQ(h.GetFileSize(), 4108u);
}

TEST(ResString, ResourceIdsLoadAndTextsAreLeftToTheCaller) {
  // "keep" tells the two outcomes apart: a refused reference leaves the string alone, while a
  // resource id replaces it, here with an empty text.
  std::u16string s = u"keep";
  EXPECT_FALSE(LoadResString(s, u"\\some\\path"));
  EXPECT_EQ(s, u"keep");
  EXPECT_FALSE(LoadResString(s, static_cast<const WCHAR*>(nullptr)));
  EXPECT_TRUE(LoadResString(s, NC_TextRef::ResourceId(101)));
  EXPECT_EQ(s, u"") << "the program's string table is empty";
  // A resource id as path loads the (empty) resource text, which no file has.
  EXPECT_FALSE(AL_FileAccess::GetInstance()->Open(NC_TextRef::ResourceId(101), u"r"));
  // This test runs without the fixture, so it drops the shared object itself, along with the mark
  // of the failed open.
  AL_FileAccess::ReleaseInstance();
}

TEST(NcReadFile, ReadsSeeksTellsAndSizes) {
  TempDeviceRoot dev;
  const std::string data = Bytes(300, 9);
  dev.Write("kiwi/EXTDATA.KWI", data);
  NC_ReadFile f;
  EXPECT_EQ(f.Size(), 0xFFFFFFFFu);
  EXPECT_EQ(f.Read(nullptr, 1), 0u);
  EXPECT_FALSE(f.Open(u"\\kiwi\\NONE.KWI"));
  ASSERT_TRUE(f.Open(u"\\kiwi\\EXTDATA.KWI"));
  EXPECT_EQ(f.Size(), 300u);
  // Seek returns the new position. Its second argument counts from the start (0), the current
  // position (1) or the end (2): 100 - 40 is 60, and 300 - 10 is 290, where a read of 50 finds 10
  // bytes.
  EXPECT_EQ(f.Seek(100, 0), 100u);
  EXPECT_EQ(f.Seek(-40, 1), 60u);
  EXPECT_EQ(f.Tell(), 60u);
  uint8_t buf[50];
  EXPECT_EQ(f.Read(buf, 50), 50u);
  EXPECT_EQ(std::memcmp(buf, data.data() + 60, 50), 0);
  EXPECT_EQ(f.Seek(-10, 2), 290u);
  EXPECT_EQ(f.Read(buf, 50), 10u);
  EXPECT_EQ(f.Close(), 1);
  EXPECT_FALSE(f.IsOpen());
  // After Close the position is 0xFFFFFFFF, the value Size gave before the first open.
  EXPECT_EQ(f.Tell(), 0xFFFFFFFFu);
}

}  // namespace
