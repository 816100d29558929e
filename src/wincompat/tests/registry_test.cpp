// The registry store: keys and values, the size query, and what survives a reload from its file.
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/detail/registry.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winreg.h"

namespace {

// Each test gets a device root of its own, and the cache is dropped on both sides of it, so a
// store loaded for one root is not carried over to the next. gtest builds the fixture before SetUp
// and destroys it after TearDown, so device_ exists during both calls.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { HostRegistry_DropCache(); }
  void TearDown() override { HostRegistry_DropCache(); }

  TempDeviceRoot device_;
};

// The length is passed in because the data may hold zero bytes, which would end a plain C string
// early.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string TextBytes(const std::u16string& s) {
  return Bytes(s.c_str(), (s.size() + 1) * sizeof(char16_t));  // with its terminator, as callers store it
}

// The type and bytes of a value, read through the size query first.
bool Query(HKEY key, LPCWSTR name, DWORD* type, std::string* data) {
  // With a null data pointer the call reports the size alone. A value of zero bytes still works in
  // the second call, since data() of an empty string is not null and so is not taken for another
  // size query.
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  std::string buf(size, '\0');
  // The call writes the size back, so it gets a copy; comparing the two afterwards shows that the
  // query and the read agree.
  DWORD got = size;
  if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<LPBYTE>(buf.data()), &got) != ERROR_SUCCESS)
    return false;
  EXPECT_EQ(got, size);
  *data = buf;
  return true;
}

// Creates a path, creates it again in other case, and then opens its parts from different starting
// points.
TEST_F(RegistryStore, KeysAreCreatedOnceAndMatchedWithoutCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvik\\Navi", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The same path in other case must lead to the existing key; a second key differing in case
  // alone would report REG_CREATED_NEW_KEY.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\orvik\\NAVI", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The keys on the way exist on their own; other roots and unknown keys do not have them.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY sub = nullptr;
  // The path is taken relative to the open key: "software" plus "Orvik\\Navi" reaches the key made
  // above.
  EXPECT_EQ(RegOpenKeyExW(key, u"Orvik\\Navi", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A closed or forged handle is refused.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The variable still holds the old handle value after the close. Both a lookup through it and a
  // second close must report the handle as invalid.
  EXPECT_EQ(RegOpenKeyExW(key, u"Orvik", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// Writes rows of many shapes, forgets the store in memory, and compares what comes back from the
// file with the same rows.
TEST_F(RegistryStore, ValuesSurviveAReloadByteForByte) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{Orvik}\\InProcServer32", 0, nullptr, 1, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // In decimal this is 3735928559, the form looked for in the file below.
  const DWORD number = 0xDEADBEEF;
  const unsigned char blob[] = {0, 1, 0x22, 0x5C, 0x0A, 0xFF};
  // Used as a name and as data. Besides quotes, backslashes and line breaks it holds a surrogate
  // pair and a lone surrogate, which has no valid UTF-8 form. The space after \xD800 ends the
  // escape; without it the "e" of "end" would be read as another hex digit.
  const std::u16string tricky = u"a \"quoted\" \\path\\\n\ttab ナビ \U0001F697 \xD800 end";
  // Data is kept as raw bytes so that sizes which do not fit the type can be tested too. The
  // list's 10 bytes are five units: a, 0, b, 0 and the literal's own terminator, which gives the
  // double zero at its end.
  struct Row {
    std::u16string name;
    DWORD type;
    std::string data;
  } rows[] = {
      {u"", REG_SZ, TextBytes(u"\\Windows\\DavoZavuzu.dll")},  // the default value
      {u"ThreadingModel", REG_SZ, TextBytes(u"Free")},
      {u"Count", REG_DWORD, Bytes(&number, 4)},
      {u"Blob", REG_BINARY, Bytes(blob, sizeof blob)},
      {u"Empty", REG_BINARY, std::string()},
      {u"List", REG_MULTI_SZ, Bytes(u"a\0b\0", 10)},
      {u"Odd text", REG_SZ, Bytes("abc", 3)},  // not whole UTF-16 units: kept as given
      {u"Short number", REG_DWORD, Bytes("\x01\x02", 2)},
      {tricky, REG_SZ, TextBytes(tricky)},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(RegSetValueExW(key, r.name.c_str(), 0, r.type, reinterpret_cast<const BYTE*>(r.data.data()),
                             static_cast<DWORD>(r.data.size())),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);

  // From here on nothing can be answered from memory, so the checks below depend on what reached
  // the file.
  HostRegistry_DropCache();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"clsid\\{ORVIK}\\inprocserver32", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const Row& r : rows) {
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(Query(key, r.name.c_str(), &type, &data));
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(data, r.data);
  }
  DWORD type = 0;
  std::string data;
  EXPECT_TRUE(Query(key, u"threadingmodel", &type, &data));  // value names ignore case too
  // A null name means the default value, the same one that was stored under the empty name in
  // rows[0].
  EXPECT_TRUE(Query(key, nullptr, &type, &data));
  EXPECT_EQ(data, rows[0].data);
  RegCloseKey(key);

  // The file is text a person can read.
  std::string file = device_.Read(".registry");
  // The names appear as they were spelled at creation, not as in the later open with other case,
  // and every part of the path is quoted separately.
  EXPECT_NE(file.find("key \"HKEY_CLASSES_ROOT\" \"CLSID\" \"{Orvik}\" \"InProcServer32\"\n"), std::string::npos);
  EXPECT_NE(file.find("value \"ThreadingModel\" sz \"Free\"\n"), std::string::npos);
  EXPECT_NE(file.find("value \"Count\" dword 3735928559\n"), std::string::npos);
  // The 3 is the numeric value of REG_BINARY; the six bytes follow as twelve hex digits without
  // separators.
  EXPECT_NE(file.find("value \"Blob\" bin 3 0001225c0aff\n"), std::string::npos);
}

// Follows one value through the size query, a short buffer, a large enough buffer and its
// deletion.
TEST_F(RegistryStore, SizeQueryAndShortBuffers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Twelve characters and a terminator make 13 units of two bytes, hence the 26 expected below.
  std::string text = TextBytes(u"Storage Card");
  ASSERT_EQ(RegSetValueExW(key, u"Card", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size())),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Card", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 26u);
  WCHAR buf[32] = {};
  // The size goes in as the room in the buffer and comes out as the size of the value: 10 goes in,
  // 26 comes back with ERROR_MORE_DATA, so a caller can allocate and try again.
  size = 10;
  EXPECT_EQ(RegQueryValueExW(key, u"Card", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(buf[0], 0);  // nothing written into a short buffer
  // The last call overwrote size, so it is set again. It counts bytes, 64 here, not the 32
  // characters.
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(key, u"Card", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(std::u16string(buf), u"Storage Card");
  // A buffer without a size gives no way to tell how much room there is, so the call is refused.
  EXPECT_EQ(RegQueryValueExW(key, u"Card", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"CARD"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"Card", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"Card"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// A! is made as a neighbour whose name starts like A. As '!' sorts before the backslash, it would
// also fall between A and A\\B in a list ordered by path text, which a deletion by prefix or by
// range must cope with.
TEST_F(RegistryStore, DeletingAKeyTakesItsSubKeysAlong) {
  HKEY key = nullptr, kept = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A\\B\\C", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A!", 0, nullptr, 0, 0, nullptr, &kept, nullptr), ERROR_SUCCESS);
  RegCloseKey(kept);
  // This handle is opened before the deletion and kept across it, to see what a handle to a
  // vanished key answers.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\B", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"a"), ERROR_SUCCESS);
  DWORD one = 1;
  // The handle itself is still open, so the answer is ERROR_KEY_DELETED and not
  // ERROR_INVALID_HANDLE; the write must not bring the key back.
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_KEY_DELETED);
  RegCloseKey(key);
  // The deletion has to be in the file as well, or the keys would return with the reload.
  HostRegistry_DropCache();
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\B\\C", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A!", 0, 0, &kept), ERROR_SUCCESS);  // a neighbour, not a sub-key
  RegCloseKey(kept);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, DamagedLinesAreSkippedAndTheRestIsRead) {
  // The file is written before the first registry call, while no store is cached. Among the bad
  // lines are a name without its closing quote, a non-hex digit, an odd count of hex digits, a
  // number above 4294967295, an unknown escape and a UTF-8 lead byte without its continuation.
  device_.Write(".registry",
                "orvik-registry 1\n"
                "key \"HKEY_CURRENT_USER\" \"Good\"\n"
                "value \"Name\" sz \"Orvik\"\n"
                "value \"Broken \n"
                "value \"Bad hex\" bin 3 0g\n"
                "value \"Odd hex\" bin 3 012\n"
                "value \"Big\" dword 99999999999\n"
                "value \"Bad escape\" sz \"\\q\"\n"
                "value \"Bad UTF-8\" sz \"\xC3\x28\"\n"
                "garbage line\n"
                "key \"HKEY_NOWHERE\" \"Lost\"\n"
                "value \"Orphan\" dword 1\n"
                "key \"HKEY_CURRENT_USER\" \"Good\" \"Sub\"\n"
                "value \"N\" dword 7\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Good", 0, 0, &key), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  EXPECT_TRUE(Query(key, u"Name", &type, &data));
  EXPECT_EQ(data, TextBytes(u"Orvik"));
  // Orphan followed a key line with an unknown root. It must be dropped with that key and not land
  // in Good, the last key that was read properly.
  for (const char16_t* bad : {u"Broken ", u"Bad hex", u"Odd hex", u"Big", u"Bad escape", u"Bad UTF-8", u"Orphan"}) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, bad, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  }
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Good\\Sub", 0, 0, &key), ERROR_SUCCESS);
  // Reading picks up again at the next good key line after the damage.
  EXPECT_TRUE(Query(key, u"N", &type, &data));
  EXPECT_EQ(type, REG_DWORD);
  // Seven as four little-endian bytes; the explicit length keeps the three zeros.
  EXPECT_EQ(data, std::string("\x07\0\0\0", 4));
  RegCloseKey(key);
}

// Both a new key and a new value must fail, and neither may stay visible afterwards.
TEST_F(RegistryStore, AChangeThatCannotBeWrittenIsReportedAndNotKept) {
  // A folder where the file should be: the new file cannot be renamed over it.
  ASSERT_EQ(mkdir(device_.HostPath(".registry").c_str(), 0700), 0);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_CANTWRITE);
  DWORD one = 1;
  // A predefined root serves as a key handle without being opened first.
  EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_CANTWRITE);
  DWORD size = 0;
  // The cache is not dropped before these two lookups, so they also show that the refused changes
  // were undone in memory.
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

// Four threads write eight values each, 32 in all, under a common parent key that they may all try
// to create at once.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      HKEY key = nullptr;
      std::u16string sub = u"Software\\Orvik\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      // A worker just returns on failure; the missing key then makes the open after the reload
      // fail on the main thread.
      if (RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
      for (DWORD i = 0; i < 8; ++i) {
        std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
      }
      RegCloseKey(key);
    });
  }
  for (std::thread& w : writers) w.join();
  // All writers are joined by now. Reloading makes a change lost from the file show, even if
  // memory still had it.
  HostRegistry_DropCache();
  for (int t = 0; t < 4; ++t) {
    HKEY key = nullptr;
    std::u16string sub = u"Software\\Orvik\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, 0, &key), ERROR_SUCCESS);
    for (DWORD i = 0; i < 8; ++i) {
      std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      DWORD type = 0;
      std::string data;
      ASSERT_TRUE(Query(key, name.c_str(), &type, &data));
      EXPECT_EQ(data, Bytes(&i, 4));
    }
    RegCloseKey(key);
  }
}

}  // namespace

namespace {

// Key names ignore the case of every letter pair the runtime's towlower knows, also after a reload.
TEST_F(RegistryStore, KeyNamesIgnoreCaseBeyondAsciiAsTheRuntimeFoldsIt) {
  HKEY key = nullptr;
  // The pairs reach beyond one simple offset: the full-width letters have their own range, and Ÿ
  // (U+0178) lies in another block than its small form ÿ (U+00FF).
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ＯＲＶＩＫ\\Ÿ\\Ϊ", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  HostRegistry_DropCache();
  const char16_t* spellings[] = {u"software\\ｏｒｖｉｋ\\ÿ\\ϊ", u"SOFTWARE\\ＯＲＶＩＫ\\Ÿ\\Ϊ"};
  for (const char16_t* s : spellings) {
    DWORD disposition = 0;
    // Create is used in place of open because its disposition tells a match from a key newly made
    // under the other spelling.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, s, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
  }
}

}  // namespace
