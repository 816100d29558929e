// The start-up system services: memory division, the keyboard kit's registration, the log file pair.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sys_services.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winreg.h"

namespace {

// What the stand-in SetSystemMemoryDivision was called with.
std::vector<DWORD> gDivisions;
DWORD RecordDivision(DWORD pages) {
  gDivisions.push_back(pages);
  return 0;
}
std::u16string gLookedUp;
// Stores the name before testing anything, so a refused lookup leaves its trace too. The function
// comes back only for a non-null module and the exact name.
FARPROC LookupDouble(HMODULE module, LPCWSTR name) {
  gLookedUp = name;
  if (!module || std::u16string(name) != u"SetSystemMemoryDivision") return nullptr;
  return reinterpret_cast<FARPROC>(&RecordDivision);
}

class SysServicesTest : public ::testing::Test {
 protected:
  // The program path, the recording globals and the host's keyboard state outlive a test, so each
  // test starts by resetting them; the old path is kept for TearDown.
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    gDivisions.clear();
    gLookedUp.clear();
    Host_ResetSip();
  }
  void TearDown() override {
    // TearDown runs after a failed ASSERT as well, so the double does not reach the next test.
    SYS_SetProcLookupForTest(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  void Settings(const std::string& text) { device_.Write("My Flash Disk/Orvik.ini", text); }

  // The value of a key under the keyboard's class id: type and bytes.
  static bool Query(const WCHAR* subKey, const WCHAR* valueName, DWORD* type, std::vector<BYTE>* data) {
    // An empty subKey means the class key itself; any other has to bring its own leading
    // backslash, as in \InProcServer32.
    std::u16string path = std::u16string(u"CLSID\\{2E631E30-4B88-4180-AEFF-CDCFFC9D963C}") + subKey;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // The first query passes no buffer and only asks for the size in bytes; the second fills a
    // buffer of that size. The key is closed whether or not they succeed.
    LONG rc = RegQueryValueExW(key, valueName, nullptr, type, nullptr, &size);
    data->assign(size, 0);
    if (rc == ERROR_SUCCESS) rc = RegQueryValueExW(key, valueName, nullptr, type, data->data(), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
  // The registered strings are compared as whole 256-byte buffers with a zero tail, not by their
  // own length: the 23 characters of the keyboard's name take 46 bytes and 210 zeros follow. The
  // text may have at most 128 UTF-16 units.
  static std::vector<BYTE> Padded(const std::u16string& text) {
    std::vector<BYTE> bytes(256, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

TEST_F(SysServicesTest, MemoryDivisionIsSetOnlyForNonZeroSettings) {
  SYS_SetProcLookupForTest(&LookupDouble);
  struct Case {
    const char* settings;
    std::vector<DWORD> extend, restore;  // calls at start-up and at shut-down
  };
  const Case cases[] = {
      {"[System]\r\nExtendMemorySize=3000\r\nDefaultMemorySize=1200\r\n", {3000}, {1200}},
      {"[System]\r\nExtendMemorySize=0\r\n", {}, {}},
      {"[Other]\r\nX=1\r\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Settings(c.settings);
    gDivisions.clear();
    SYS_SetExtendMemory();
    EXPECT_EQ(gDivisions, c.extend);
    EXPECT_EQ(gLookedUp, u"SetSystemMemoryDivision");
    gDivisions.clear();
    SYS_SetDefaultMemory();
    EXPECT_EQ(gDivisions, c.restore);
  }
  // The host's core library has no memory division: nothing is called, nothing fails.
  SYS_SetProcLookupForTest(nullptr);
  // With the double in place 3000 led to a call, so an empty list here comes from the missing
  // function and not from the setting.
  gDivisions.clear();
  Settings("[System]\r\nExtendMemorySize=3000\r\n");
  SYS_SetExtendMemory();
  EXPECT_TRUE(gDivisions.empty());
}

TEST_F(SysServicesTest, KeyboardKitIsRegisteredFromItsFolderAndNothingIsLoaded) {
  // A real library where the registration names one: it must stay unloaded.
  const std::string library = std::string(ORVIK_BIN_DIR) + "/liborvik_testlib.so";
  ASSERT_TRUE(std::filesystem::exists(library));
  // The copies bear the registered name and its lib*.so form, so a load under either name would
  // find a real library.
  std::filesystem::create_directories(device_.HostPath("Storage Card/Rovo"));
  for (const char* name : {"DavoZavuzu.dll", "libDavoZavuzu.so"})
    std::filesystem::copy_file(library, device_.HostPath(std::string("Storage Card/Rovo/") + name));
  Settings("[SoftwareKeyboad]\r\nDllFolder=\\Storage Card\\Rovo\r\n");
  SIP_RegisterKeyboard();

  struct Value {
    const WCHAR* subKey;
    const WCHAR* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const DWORD one = 1;
  // A null name reads a key's default value, while IsSIPInputMethod carries a value whose name is
  // literally "(Default)".
  const Value values[] = {
      {u"", nullptr, REG_SZ, Padded(u"Rovo-LargeKey(Japanese)")},
      {u"\\DefaultIcon", nullptr, REG_SZ, Padded(u"\\Storage Card\\Rovo\\DavoZavuzu.dll,0")},
      {u"\\InProcServer32", nullptr, REG_SZ, Padded(u"\\Storage Card\\Rovo\\DavoZavuzu.dll")},
      {u"\\IsSIPInputMethod", u"(Default)", REG_DWORD,
       std::vector<BYTE>(reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one) + 4)},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(std::string(v.subKey, v.subKey + std::u16string(v.subKey).size()));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(Query(v.subKey, v.name, &type, &data));
    EXPECT_EQ(type, v.type);
    EXPECT_EQ(data, v.data);
  }
  EXPECT_EQ(Host_SipSetCount(), 1);
  CLSID current{};
  ASSERT_TRUE(SipGetCurrentIM(&current));
  EXPECT_EQ(std::memcmp(&current, &SIP_KEYBOARD_CLSID, sizeof current), 0);

  // Linux lists each mapped file here with its path, so a library loaded from the device would
  // show up under the device's root.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find(device_.root()), std::string::npos) << line;
}

TEST_F(SysServicesTest, AnEmptyOrOverlongFolderRegistersAndSelectsNothing) {
  // The third folder has 111 characters; with \DavoZavuzu.dll,0 behind it that makes 128, which
  // fill the 256 bytes of a stored value and leave no room for an ending zero.
  const std::string cases[] = {"[SoftwareKeyboad]\r\nDllFolder=\r\n", "[Other]\r\n",
                               "[SoftwareKeyboad]\r\nDllFolder=\\" + std::string(110, 'f') + "\r\n"};
  for (const std::string& settings : cases) {
    SCOPED_TRACE(settings);
    Settings(settings);
    SIP_RegisterKeyboard();
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_FALSE(Query(u"\\InProcServer32", nullptr, &type, &data));
    EXPECT_FALSE(Query(u"", nullptr, &type, &data));
    EXPECT_EQ(Host_SipSetCount(), 0);
  }
}

TEST_F(SysServicesTest, LogFileOpensForWritingAndClosesOnce) {
  Settings("");  // the program folder exists
  DWORD error = 99;
  HANDLE log = SYS_OpenFileForWrite(u"\\My Flash Disk\\Orvik.log", &error);
  ASSERT_NE(log, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(device_.Exists("My Flash Disk/Orvik.log"));
  EXPECT_EQ(SYS_CloseFile(log, &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(SYS_CloseFile(log, &error), 0) << "a closed handle";
  EXPECT_NE(error, 0u);
  // A stale error is planted first: closing INVALID_HANDLE_VALUE answers 0 but must report error
  // 0, not whatever an earlier call left behind.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(SYS_CloseFile(INVALID_HANDLE_VALUE, &error), 0);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(SYS_OpenFileForWrite(u"\\No Such Folder\\x.log", &error), INVALID_HANDLE_VALUE);
  EXPECT_NE(error, 0u);
}

}  // namespace
