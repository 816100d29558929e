/*
 * Drives the Win32 file calls against a temporary device tree on the host disk and checks both the
 * answers and what really happened to the files. The fixture fills the tree with a known byte
 * pattern, the tests name files by device path, and the results are read back through the host
 * side. The last error, the file counters, the injected failures and the program path live outside
 * the fixture, so tests clear or restore them around their use. Teardown ends the injections and
 * compares the number of open handles with the count taken at the start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wincompat/detail/handles.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Lets a real host path be offered as a device path, which the refusal test needs.
std::u16string U(const std::string& s) { return WStr_FromUtf8(s); }

// Byte i is (i * 7 + 3) mod 256, so the data starts 3, 10, 17. As 7 is odd, 256 bytes pass before
// the pattern repeats, and a read from a slightly wrong offset shows up as different data. The
// value does not depend on n, so Bytes(10) is also the start of Bytes(100).
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// Gives each test a fresh device tree holding two files of 10000 and 100 bytes, plus a folder
// outside that tree for links to point at. The sizes are relied on throughout the tests.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test opens anything; teardown expects exactly this count again, so each
    // test has to close what it opens.
    handlesBefore_ = HostHandle_Count();
    dev_.Write("Storage Card/kiwi/ALLDATA.KWI", Bytes(10000));
    dev_.Write("00/MAP/HWYID.TBL", Bytes(100));
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char templ[] = "/tmp/orvik-outside-XXXXXX";
    outside_ = mkdtemp(templ);
    std::ofstream(outside_ + "/secret.txt") << "secret";
  }
  void TearDown() override {
    // The error_code form reports a failed removal without throwing, so the clean-up below still
    // runs.
    std::error_code ec;
    std::filesystem::remove_all(outside_, ec);
    // The injections are not part of the fixture object. A test that stops halfway would otherwise
    // leave failures pending for the next one.
    Host_FailNextOpens(0, 0);
    Host_FailNextReads(0, 0);
    EXPECT_EQ(HostHandle_Count(), handlesBefore_) << "a handle was left open";
  }

  // Shares nothing and passes no attributes; the defaults open an existing file for reading.
  HANDLE Open(const std::u16string& path, DWORD access = GENERIC_READ, DWORD creation = OPEN_EXISTING) {
    return CreateFileW(path.c_str(), access, 0, nullptr, creation, 0, nullptr);
  }

  // The target is stored as given, so a relative one is resolved from the folder that holds the
  // link, not from the root. A failed assertion leaves only this helper, not the calling test.
  void Symlink(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), dev_.HostPath(rel).c_str()), 0);
  }

  TempDeviceRoot dev_;
  std::string outside_;
  size_t handlesBefore_ = 0;
};

TEST_F(FilesTest, MapsDevicePathsCaseInsensitivelyInsideTheRoot) {
  // Two folders that differ only in case need a case-sensitive host file system. An exact match
  // wins; "Abc" matches neither exactly and must still give one fixed answer, ABC.
  std::filesystem::create_directories(dev_.HostPath("twins/abc"));
  std::filesystem::create_directories(dev_.HostPath("twins/ABC"));
  // This link stays inside the root, so it is allowed, and the mapped path keeps the link's own
  // name instead of its target's.
  Symlink("kiwi", "Storage Card/alias");
  // Existing components take the case found on disk, while missing ones keep the case given, as in
  // NewDir/Sub/x.txt. Both slash directions, a missing leading slash, doubled slashes and dot
  // components lead to the same file.
  struct Case {
    const char16_t* device;
    const char* host;  // relative to the root
  } cases[] = {
      {u"\\STORAGE CARD\\Kiwi\\alldata.kwi", "Storage Card/kiwi/ALLDATA.KWI"},
      {u"/storage card/KIWI/AllData.Kwi", "Storage Card/kiwi/ALLDATA.KWI"},
      {u"Storage Card\\kiwi\\ALLDATA.KWI", "Storage Card/kiwi/ALLDATA.KWI"},
      {u"\\00\\MAP\\HWYID.TBL", "00/MAP/HWYID.TBL"},
      {u"\\00\\map\\hwyid.tbl", "00/MAP/HWYID.TBL"},
      {u"\\Storage Card\\.\\kiwi\\..\\KIWI\\\\alldata.kwi", "Storage Card/kiwi/ALLDATA.KWI"},
      {u"\\storage card\\kiwi\\NewFile.Dat", "Storage Card/kiwi/NewFile.Dat"},
      {u"\\storage card\\NewDir\\Sub\\x.txt", "Storage Card/NewDir/Sub/x.txt"},
      {u"\\Storage Card\\ALIAS\\alldata.kwi", "Storage Card/alias/ALLDATA.KWI"},
      {u"\\twins\\abc", "twins/abc"},
      {u"\\twins\\ABC", "twins/ABC"},
      {u"\\twins\\Abc", "twins/ABC"},
      {u"\\", ""},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(Host_MapPath(c.device, &host)) << WStr_ToUtf8(c.device);
    // An empty expectation stands for the root itself.
    std::string want = *c.host ? dev_.HostPath(c.host) : dev_.root();
    EXPECT_EQ(host, want) << WStr_ToUtf8(c.device);
  }
}

TEST_F(FilesTest, RefusesEveryWayOutOfTheRoot) {
  Symlink(outside_, "Storage Card/out");
  Symlink(outside_ + "/secret.txt", "Storage Card/kiwi/secret.lnk");
  // The target does not exist, so an open that creates files and follows the link would make
  // new.txt outside the root; the check after the loop looks for it.
  Symlink(outside_ + "/new.txt", "Storage Card/kiwi/dangling.lnk");
  // Seen from Storage Card/kiwi, the first step up is Storage Card, the second the root, and the
  // third the folder above the root.
  Symlink("../../..", "Storage Card/kiwi/up");
  std::u16string withNul = u"\\Storage Card\\kiwi\\ALLDATA.KWI";
  // "\Storage Card" has 13 characters, so the NUL lands right behind it. Read as a C string the
  // path would name that existing folder; the full string has to be refused instead.
  withNul.insert(13, 1, u'\0');
  std::vector<std::u16string> cases = {
      u"..\\..\\etc\\passwd",
      u"\\Storage Card\\..\\..\\x",
      u"\\Storage Card\\kiwi\\..\\..\\..\\etc",
      u"C:\\Windows\\x",
      u"c:x",
      u"\\Storage Card\\kiwi\\d:\\x",
      u"\\\\server\\share\\x",
      u"//etc/passwd",
      u"/etc/passwd",
      U(dev_.HostPath("Storage Card/kiwi/ALLDATA.KWI")),
      withNul,
      u"\\Storage Card\\OUT\\secret.txt",
      u"\\Storage Card\\out",
      u"\\Storage Card\\kiwi\\secret.lnk",
      u"\\Storage Card\\kiwi\\dangling.lnk",
      u"\\Storage Card\\kiwi\\UP\\x",
  };
  for (const std::u16string& c : cases) {
    SetLastError(0);
    // A refused path must leave the output as it was, so a caller never sees a half-built host
    // path.
    std::string host = "untouched";
    EXPECT_FALSE(Host_MapPath(c, &host)) << WStr_ToUtf8(c) << " -> " << host;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << WStr_ToUtf8(c);
    EXPECT_EQ(host, "untouched");
    // The file calls answer the same, and nothing is created where a link points.
    if (c.find(u'\0') != std::u16string::npos) continue;
    // The path with the NUL is skipped above because c_str() would end at the NUL and name a valid
    // folder. OPEN_ALWAYS with write access is used because it would create a missing target.
    EXPECT_EQ(Open(c, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE) << WStr_ToUtf8(c);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(c.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_FALSE(std::filesystem::exists(outside_ + "/new.txt"));
  EXPECT_FALSE(DeleteFileW(u"\\Storage Card\\out\\secret.txt"));
  EXPECT_TRUE(std::filesystem::exists(outside_ + "/secret.txt"));
  // The source is valid here, so the refusal can only come from the target.
  EXPECT_FALSE(CopyFileW(u"\\Storage Card\\kiwi\\ALLDATA.KWI", u"\\Storage Card\\out\\copy", FALSE));
  EXPECT_FALSE(std::filesystem::exists(outside_ + "/copy"));
  WIN32_FIND_DATAW fd;
  EXPECT_EQ(FindFirstFileW(u"\\Storage Card\\out\\*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The cast gives the null a string pointer type; a null path is refused even with no output to
  // fill.
  EXPECT_FALSE(Host_MapPath(static_cast<LPCWSTR>(nullptr), nullptr));
}

// Follows one handle through relative seeks, short reads and 64-bit positions, so each step
// depends on the position the one before it left.
TEST_F(FilesTest, OpensSeeksReadsAndSizesAFile) {
  const std::string content = Bytes(100);
  HANDLE h = Open(u"\\00\\map\\hwyid.tbl");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // A junk value, so the check for 0 proves that the high half is written even for a small file.
  DWORD high = 77;
  EXPECT_EQ(GetFileSize(h, &high), 100u);
  EXPECT_EQ(high, 0u);

  char buf[32];
  DWORD got = 0;
  EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
  ASSERT_TRUE(ReadFile(h, buf, 5, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), content.substr(10, 5));
  // The read of 5 bytes from 10 left the position at 15, and 15 - 3 = 12.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_CURRENT), 12u);
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_END), 90u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));  // a short count at the end, no error
  EXPECT_EQ(std::string(buf, got), content.substr(90));
  // At the end of the file a read still succeeds and reports 0 bytes; that count, not a failure,
  // is how a caller sees the end.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);

  // A seek before the start fails and leaves the position where it was.
  EXPECT_EQ(SetFilePointer(h, -101, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // Moving by 0 from the current position is how the position is asked for. The failed seek aimed
  // at 100 - 101 = -1, so the position is still 100, where the last read ended.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 100u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The 64-bit form: a valid position whose low half is 0xFFFFFFFF is told apart by the last error.
  LONG hi = 0;
  // With a high half given, the low half counts as unsigned: -1 and 0 together mean position
  // 4294967295, not one byte before the start.
  EXPECT_EQ(SetFilePointer(h, -1, &hi, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(hi, 0);
  hi = 1;
  // The high half goes in and comes out: 1 and 4 make position 4294967300, far past the end of
  // this 100-byte file, which a seek allows.
  EXPECT_EQ(SetFilePointer(h, 4, &hi, FILE_BEGIN), 4u);
  EXPECT_EQ(hi, 1);
  // Zero in both halves moves nothing, so the 1 that comes back is the high half of the current
  // position.
  hi = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_CURRENT), 4u);
  EXPECT_EQ(hi, 1);
  // The 32-bit form cannot report a position past 4 GiB.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A high half of -1 with a low half of 0 is -4294967296, which lies before the start.
  hi = -1;
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_TRUE(CloseHandle(h));

  // Closed handles and handles of another kind are refused, not followed.
  EXPECT_FALSE(ReadFile(h, buf, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Each row pairs an open with the one error it must give. A missing last component is a missing
// file, while a missing folder, or a file used as a folder, is a missing path.
TEST_F(FilesTest, FailedOpensGiveTheDeviceErrors) {
  dev_.Write("Storage Card/kiwi/locked.dat", "x");
  chmod(dev_.HostPath("Storage Card/kiwi/locked.dat").c_str(), 0444);
  // A plain open of a FIFO for reading waits until a writer appears, so this row must be refused
  // and not hang the test.
  mkfifo(dev_.HostPath("Storage Card/kiwi/pipe").c_str(), 0666);
  struct Case {
    const char16_t* path;
    DWORD access;
    DWORD creation;
    DWORD error;
  } cases[] = {
      {u"\\Storage Card\\kiwi\\missing.kwi", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {u"\\Storage Card\\nofolder\\missing.kwi", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\Storage Card\\kiwi\\ALLDATA.KWI\\x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"\\Storage Card\\nofolder\\new.kwi", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"\\Storage Card\\kiwi\\missing.kwi", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {u"\\storage card\\kiwi\\alldata.kwi", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {u"\\Storage Card\\kiwi", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Storage Card\\kiwi", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"\\Storage Card\\kiwi\\pipe", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Storage Card\\kiwi\\locked.dat", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Storage Card\\kiwi\\locked.dat", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {u"..\\..\\etc\\passwd", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Storage Card\\kiwi\\ALLDATA.KWI", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {u"\\Storage Card\\kiwi\\ALLDATA.KWI", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
  };
  // The counts checked after the loop must come from these rows alone.
  Host_ResetFileStats();
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, c.creation), INVALID_HANDLE_VALUE) << WStr_ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.error) << WStr_ToUtf8(c.path);
  }
  // Each row counts as one failed open, including those refused for their arguments or for leaving
  // the root.
  EXPECT_EQ(Host_GetFileStats().openFails, std::size(cases));
  EXPECT_EQ(Host_GetFileStats().opens, 0u);
  // Refused opens must not have emptied anything: CREATE_ALWAYS was tried on the locked file, and
  // TRUNCATE_EXISTING without write access on the large one.
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/locked.dat"), "x");
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/ALLDATA.KWI"), Bytes(10000));
}

// Takes one file through the creation modes in turn; each step relies on the content the previous
// one left.
TEST_F(FilesTest, CreationModesCreateKeepOrTruncate) {
  const std::u16string path = u"\\Storage Card\\kiwi\\NewFile.Dat";
  DWORD n = 0;
  HANDLE h = Open(path, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful open also sets the last error: NO_ERROR for a file just made,
  // ERROR_ALREADY_EXISTS when the same call found one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  // A write-only handle cannot read, nor a read-only one write.
  char c;
  EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/NewFile.Dat"), "hello");  // created under the given case

  // The path differs from the file's name in case only, so it must find the existing file and not
  // make a second one beside it.
  h = Open(u"\\STORAGE CARD\\KIWI\\NEWFILE.DAT", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 5u);
  ASSERT_TRUE(WriteFile(h, " world", 6, &n, nullptr));
  // The file now holds 11 bytes; setting its end at position 5 cuts " world" off again.
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/NewFile.Dat"), "hello");

  h = Open(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);

  h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // CREATE_ALWAYS has emptied the file, although the last error reports that it existed.
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  // A sparse file past 4 GiB shows its size in both halves.
  LONG hi = 1;
  // A high half of 1 and a low half of 10 give 4294967306. Setting the end there extends the file
  // without writing any data.
  EXPECT_EQ(SetFilePointer(h, 10, &hi, FILE_BEGIN), 10u);
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 10u);
  EXPECT_EQ(sizeHigh, 1u);
  CloseHandle(h);

  h = Open(path, GENERIC_WRITE, TRUNCATE_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // OPEN_ALWAYS creates a missing file even when only read access is asked for.
  h = Open(u"\\Storage Card\\kiwi\\Other.dat", GENERIC_READ, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  CloseHandle(h);
  EXPECT_TRUE(dev_.Exists("Storage Card/kiwi/Other.dat"));
}

// Returns the names in the order the search gives them, unsorted, so callers also check that
// order. The error is the one that ended the search: from FindNextFileW after the last match, or
// from FindFirstFileW when nothing matched and the list is empty.
std::vector<std::string> FindAll(const std::u16string& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  // The first match comes with FindFirstFileW itself, so it is stored before the next one is asked
  // for. The error is read before FindClose, which could change it.
  do {
    names.push_back(WStr_ToUtf8(data.cFileName));
  } while (FindNextFileW(h, &data));
  *error = GetLastError();
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST_F(FilesTest, WildcardSearchMatchesTheLastComponentCaseInsensitively) {
  // The names mix upper and lower case, so the expected lists show that matching ignores case
  // while the order goes by byte value: PD1.KWI comes before pd002.kwi.
  for (const char* name : {"PD001.KWI", "pd002.kwi", "PD1.KWI", "PD0.TXT", "readme", "Main.rsu", "sub.RSU"})
    dev_.Write(std::string("Storage Card/kiwi/") + name, "12345");
  std::filesystem::create_directories(dev_.HostPath("Storage Card/kiwi/Layouts"));
  using Names = std::vector<std::string>;
  // Two stars in a row act as one, and *.* also takes names without a dot, such as readme. A
  // wildcard is accepted only in the last component; in a folder name it is an invalid name. An
  // empty last component finds nothing.
  struct Case {
    const char16_t* pattern;
    Names names;
    DWORD error;
  } cases[] = {
      {u"\\Storage Card\\kiwi\\PD0**.KWI", {"PD001.KWI", "pd002.kwi"}, ERROR_NO_MORE_FILES},
      {u"/storage card/KIWI/*.rsu", {"Main.rsu", "sub.RSU"}, ERROR_NO_MORE_FILES},
      {u"\\Storage Card\\kiwi\\?D1.kwi", {"PD1.KWI"}, ERROR_NO_MORE_FILES},
      {u"\\Storage Card\\kiwi\\pd0*", {"PD0.TXT", "PD001.KWI", "pd002.kwi"}, ERROR_NO_MORE_FILES},
      {u"\\Storage Card\\kiwi\\*.*",
       {"ALLDATA.KWI", "Layouts", "Main.rsu", "PD0.TXT", "PD001.KWI", "PD1.KWI", "pd002.kwi", "readme",
        "sub.RSU"},
       ERROR_NO_MORE_FILES},
      {u"\\Storage Card\\kiwi\\alldata.kwi", {"ALLDATA.KWI"}, ERROR_NO_MORE_FILES},
      {u"\\storage card\\*", {"kiwi"}, ERROR_NO_MORE_FILES},
      {u"\\Storage Card\\kiwi\\*.xyz", {}, ERROR_FILE_NOT_FOUND},
      {u"\\Storage Card\\kiwi\\gone.kwi", {}, ERROR_FILE_NOT_FOUND},
      {u"\\Storage Card\\nofolder\\*.kwi", {}, ERROR_PATH_NOT_FOUND},
      {u"\\Storage Card\\kiwi\\", {}, ERROR_FILE_NOT_FOUND},
      {u"\\Storage Card\\k*\\*.kwi", {}, ERROR_INVALID_NAME},
      {u"..\\*", {}, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(FindAll(c.pattern, &error), c.names) << WStr_ToUtf8(c.pattern);
    EXPECT_EQ(error, c.error) << WStr_ToUtf8(c.pattern);
  }

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\Storage Card\\kiwi\\ALL*", &data);
  // Only ALLDATA.KWI fits this pattern, so the first call fills the data and the next one must
  // report the end.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 10000u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  // The time counts steps of 100 ns from 1601, and its high half grows by one about every 429
  // seconds, so a file written now cannot have 0 there.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  // The first close ended the search, so the same handle is refused the second time.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  h = FindFirstFileW(u"\\Storage Card\\kiwi\\lay*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FindClose(h));
}

TEST_F(FilesTest, CopiesMovesDeletesAndKeepsFolders) {
  const char16_t* a = u"\\Storage Card\\kiwi\\ALLDATA.KWI";
  const char16_t* b = u"\\Storage Card\\kiwi\\Copy.kwi";
  // The last argument TRUE means fail if the target exists; FALSE lets the copy replace it.
  ASSERT_TRUE(CopyFileW(a, b, TRUE));
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/Copy.kwi"), Bytes(10000));
  EXPECT_FALSE(CopyFileW(a, u"\\storage card\\kiwi\\copy.KWI", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  dev_.Write("Storage Card/kiwi/small", "abc");
  ASSERT_TRUE(CopyFileW(u"\\Storage Card\\kiwi\\small", b, FALSE));
  // Three bytes replace 10000, so anything left of the longer content would show here.
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/Copy.kwi"), "abc");
  // A copy onto itself must not destroy the file.
  EXPECT_FALSE(CopyFileW(a, u"\\storage card\\kiwi\\alldata.kwi", FALSE));
  // Emptying the target before reading would lose the data, as source and target are one file
  // under two spellings.
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/ALLDATA.KWI"), Bytes(10000));
  EXPECT_FALSE(CopyFileW(u"\\Storage Card\\kiwi\\none", b, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A move never replaces its target.
  EXPECT_FALSE(MoveFileW(b, a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(dev_.Read("Storage Card/kiwi/ALLDATA.KWI"), Bytes(10000));
  ASSERT_TRUE(MoveFileW(b, u"\\Storage Card\\Moved.kwi"));
  EXPECT_FALSE(dev_.Exists("Storage Card/kiwi/Copy.kwi"));
  EXPECT_EQ(dev_.Read("Storage Card/Moved.kwi"), "abc");
  // Ignoring case, the target name already exists, but it is the source itself, so the rule
  // against replacing must let this through.
  ASSERT_TRUE(MoveFileW(u"\\Storage Card\\Moved.kwi", u"\\Storage Card\\MOVED.KWI"));  // a change of case
  EXPECT_EQ(dev_.Read("Storage Card/MOVED.KWI"), "abc");
  EXPECT_FALSE(MoveFileW(u"\\Storage Card\\none", u"\\Storage Card\\x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(DeleteFileW(u"\\storage card\\moved.kwi"));
  EXPECT_FALSE(dev_.Exists("Storage Card/MOVED.KWI"));
  EXPECT_FALSE(DeleteFileW(u"\\storage card\\moved.kwi"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"\\Storage Card\\kiwi"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\Routes", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"\\storage card\\ROUTES", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"\\Storage Card\\none\\sub", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder with something in it cannot be removed; the file has to go first, and it too is found
  // whatever the case.
  dev_.Write("Storage Card/Routes/r1", "r");
  EXPECT_FALSE(RemoveDirectoryW(u"\\Storage Card\\routes"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  ASSERT_TRUE(DeleteFileW(u"\\Storage Card\\routes\\R1"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\Storage Card\\routes"));
  EXPECT_FALSE(dev_.Exists("Storage Card/Routes"));
  // The root of the device tree itself cannot be removed.
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));

  EXPECT_EQ(GetFileAttributesW(u"\\STORAGE CARD\\KIWI"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(a), FILE_ATTRIBUTE_ARCHIVE);
  // Without write permission the file shows as read-only. POSIX lets a file be unlinked whatever
  // its own mode, so the refusal to delete below has to come from a check of that attribute.
  chmod(dev_.HostPath("Storage Card/kiwi/small").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\kiwi\\small"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileW(u"\\Storage Card\\kiwi\\small"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\kiwi\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Here the parent folder is missing as well, which gives a different error from a missing name
  // in an existing folder.
  EXPECT_EQ(GetFileAttributesW(u"\\none\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, ReplacingMovePutsAFileInPlaceOfAnotherInOneStep) {
  dev_.Write("My Flash Disk/RouteSetting.dat", "old\r\n");
  dev_.Write("My Flash Disk/RouteSetting.dat.new", "new\r\n");
  const WCHAR* fresh = u"\\My Flash Disk\\RouteSetting.dat.new";
  EXPECT_FALSE(MoveFileExW(fresh, u"\\My Flash Disk\\routesetting.dat", 0)) << "without the flag as MoveFileW";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The target is spelled in lower case, yet the content must arrive under the name already on
  // disk and not in a second file.
  ASSERT_TRUE(MoveFileExW(fresh, u"\\My Flash Disk\\routesetting.dat", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(dev_.Read("My Flash Disk/RouteSetting.dat"), "new\r\n") << "the existing name, whatever its case";
  EXPECT_FALSE(dev_.Exists("My Flash Disk/RouteSetting.dat.new"));
  // Onto a missing name it is a plain move; folders are never replaced or put in place.
  dev_.Write("My Flash Disk/a.new", "a");
  ASSERT_TRUE(MoveFileExW(u"\\My Flash Disk\\a.new", u"\\My Flash Disk\\a.dat", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(dev_.Read("My Flash Disk/a.dat"), "a");
  ASSERT_TRUE(CreateDirectoryW(u"\\My Flash Disk\\Folder", nullptr));
  // Both directions are tried, a file onto a folder and a folder onto a file, and a.dat must come
  // through unchanged.
  EXPECT_FALSE(MoveFileExW(u"\\My Flash Disk\\a.dat", u"\\My Flash Disk\\Folder", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileExW(u"\\My Flash Disk\\Folder", u"\\My Flash Disk\\a.dat", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(dev_.Read("My Flash Disk/a.dat"), "a");
  EXPECT_FALSE(MoveFileExW(u"\\My Flash Disk\\none", u"\\My Flash Disk\\a.dat", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, MapsAFileReadOnly) {
  const std::string content = Bytes(10000);
  HANDLE file = Open(u"\\Storage Card\\kiwi\\alldata.kwi");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A maximum size of 0 in both halves takes the whole file.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // Write access is refused, and so is a size of 10001, one byte more than the file holds.
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 10001, nullptr), nullptr);
  CloseHandle(file);  // the mapping keeps the file

  auto* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  // 5001 is no multiple of a page, while mmap itself takes only page-aligned offsets. The pointer
  // returned must nevertheless be at the byte asked for.
  auto* part = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 5001, 100));
  ASSERT_NE(part, nullptr);
  // 9990 + 11 = 10001, one byte past the end. A length of 0 means up to the end, so from offset
  // 10000 nothing would be left to map.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 9990, 11), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 10000, 0), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  CloseHandle(mapping);  // and the views outlive the mapping handle
  // Read only now, after both handles are closed, to show that the views keep the data by
  // themselves.
  EXPECT_EQ(std::string(whole, 10000), content);
  EXPECT_EQ(std::string(part, 100), content.substr(5001, 100));
  EXPECT_TRUE(UnmapViewOfFile(part));
  EXPECT_TRUE(UnmapViewOfFile(whole));
  // The view is already gone, so its old address is refused.
  EXPECT_FALSE(UnmapViewOfFile(whole));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The first bytes only.
  file = Open(u"\\00\\MAP\\HWYID.TBL");
  // The mapping covers 10 of the file's 100 bytes, and its own size is the limit for views: 11
  // bytes are refused, and a length of 0 gives the 10.
  mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 10, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 11), nullptr);
  auto* head = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(std::string(head, 10), Bytes(10));
  EXPECT_TRUE(UnmapViewOfFile(head));
  CloseHandle(mapping);
  CloseHandle(file);

  // An empty file has nothing to map, so a size of 0 cannot stand for the whole file here.
  dev_.Write("Storage Card/empty.dat", "");
  file = Open(u"\\Storage Card\\empty.dat");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  CloseHandle(file);
  // In Win32 this handle value asks for memory with no file behind it; this layer refuses it.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 16, nullptr), nullptr);
}

TEST(ModuleFileName, GivesTheProgramPathAndTruncatesAsThePlatform) {
  // The program path is shared by the whole process, so it is saved here and put back at the end.
  std::u16string previous = Host_GetProgramPath();
  Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");  // 24 characters
  WCHAR buf[64];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 64), 24u);
  EXPECT_EQ(std::u16string(buf), u"\\My Flash Disk\\Orvik.exe");
  // 25 is the exact fit, 24 characters and the terminator.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 25), 24u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  // A buffer too small returns its own size, so 24 looks just like the full length and only the
  // last error tells them apart. The text kept is size - 1 characters and a terminator: size 5
  // leaves the 4 characters "\My ", and size 1 an empty string.
  for (DWORD size : {24u, 5u, 1u}) {
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, size), size);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(buf), std::u16string(u"\\My Flash Disk\\Orvik.exe").substr(0, size - 1));
    // The filler right behind the given size must survive, which shows that nothing was written
    // past it.
    EXPECT_EQ(buf[size], u'#');
  }
  std::fill(std::begin(buf), std::end(buf), u'#');
  // With size 0 there is no room even for a terminator, so the buffer stays untouched.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 0), 0u);
  EXPECT_EQ(buf[0], u'#');
  Host_SetProgramPath(previous);
}

// The totals checked later depend on each call made here, so adding or dropping an open, read or
// write changes the expected counts.
TEST_F(FilesTest, CountsOpensAndReadsAndInjectsFailures) {
  Host_ResetFileStats();
  char buf[64];
  DWORD got = 0;
  HANDLE h = Open(u"\\00\\MAP\\HWYID.TBL");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ReadFile(h, buf, 60, &got, nullptr));
  // Only 100 - 60 = 40 bytes are left for the second read.
  ASSERT_TRUE(ReadFile(h, buf, 60, &got, nullptr));
  EXPECT_EQ(got, 40u);

  // The next two reads fail with the given error, and the third works again.
  Host_FailNextReads(2, ERROR_CANTREAD);
  EXPECT_FALSE(ReadFile(h, buf, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANTREAD));
  // A failed read sets the count to 0, so the 40 from the read before does not linger.
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(ReadFile(h, buf, 1, &got, nullptr));
  // The earlier reads ended at the end of the file; without this seek the next read would return 0
  // bytes.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_TRUE(ReadFile(h, buf, 1, &got, nullptr));
  EXPECT_EQ(got, 1u);
  CloseHandle(h);

  Host_FailNextOpens(1, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open(u"\\00\\MAP\\HWYID.TBL"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  h = Open(u"\\00\\MAP\\HWYID.TBL");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  Host_FailNextOpens(5, ERROR_TOO_MANY_OPEN_FILES);
  Host_FailNextOpens(0, 0);  // ends the injection
  // Five failures were still pending when the injection was ended, so this open succeeds. The
  // write replaces the first byte and leaves the size at 100, which the threads below rely on.
  h = Open(u"\\00\\MAP\\HWYID.TBL", GENERIC_WRITE);
  EXPECT_TRUE(WriteFile(h, "x", 1, &got, nullptr));
  CloseHandle(h);

  HostFileStats s = Host_GetFileStats();
  EXPECT_EQ(s.opens, 3u);
  EXPECT_EQ(s.openFails, 1u);
  // Failed reads count too: two good ones, two injected failures and the last one make 5. The
  // bytes are 60 + 40 + 1 = 101.
  EXPECT_EQ(s.reads, 5u);
  EXPECT_EQ(s.bytesRead, 101u);
  EXPECT_EQ(s.writes, 1u);

  // Counters and the injection hold up under threads reading at once.
  Host_ResetFileStats();
  Host_FailNextOpens(10, ERROR_TOO_MANY_OPEN_FILES);
  std::vector<std::thread> threads;
  // Several threads add to this at once, so it has to be atomic.
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        HANDLE f = Open(u"\\00\\map\\hwyid.tbl");
        if (f == INVALID_HANDLE_VALUE) {
          ++failed;
          continue;
        }
        char b[100];
        DWORD n = 0;
        ReadFile(f, b, sizeof b, &n, nullptr);
        CloseHandle(f);
      }
    });
  }
  // The counters are read only after every thread has finished.
  for (std::thread& t : threads) t.join();
  s = Host_GetFileStats();
  // 4 threads with 25 opens each make 100. Exactly 10 fail whichever threads they hit, and the
  // other 90 read 100 bytes each, 9000 in all.
  EXPECT_EQ(failed.load(), 10);
  EXPECT_EQ(s.openFails, 10u);
  EXPECT_EQ(s.opens, 90u);
  EXPECT_EQ(s.reads, 90u);
  EXPECT_EQ(s.bytesRead, 9000u);
}

}  // namespace
