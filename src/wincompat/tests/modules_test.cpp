// Libraries loaded by name from the program folder, their exports, and the core library.
#include <string>

#include <gtest/gtest.h>

#include "wincompat/host.h"
#include "wincompat/winbase.h"

namespace {

class LibraryLoading : public ::testing::Test {
 protected:
  // The program folder outlives a single test, so the old value is kept here and put back in
  // TearDown, which runs even after a failed assertion.
  void SetUp() override {
    previous_ = Host_GetProgramDir();
    Host_SetProgramDir(ORVIK_BIN_DIR);
  }
  void TearDown() override { Host_SetProgramDir(previous_); }

 private:
  std::string previous_;
};

typedef int (*IntFn)();
typedef int (*IntIntFn)(int);

// An export as the function type it really has.
template <class F>
F As(FARPROC p) {
  // The cast goes through void (*)(), which compilers accept as a generic function pointer, so no
  // mismatch warning arises. A null pointer stays null, so callers can check the result after the
  // cast. F must match the export's real signature, or calling it is undefined.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

TEST_F(LibraryLoading, DeviceNamesMapToTheLibraryInTheProgramFolder) {
  // A device path contributes only its last component; the folder's case does not matter.
  for (const char16_t* name : {u"orvik_testlib.dll", u"\\Windows\\orvik_testlib.dll", u"ORVIK_TESTLIB.DLL",
                               u"orvik_testlib", u"/usr/lib/orvik_testlib.dll"}) {
    // Copying each char16_t into a char keeps the text only because these names are all ASCII.
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)).c_str());
    HMODULE h = LoadLibraryW(name);
    ASSERT_NE(h, nullptr);
    IntFn answer = As<IntFn>(GetProcAddressW(h, u"orvik_testlib_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // An ordinal travels in the name parameter as a small integer made into a pointer, not as a
    // string. Ordinal 14 takes an int, and 21 must give 42.
    IntIntFn byOrdinal = As<IntIntFn>(GetProcAddressW(h, MAKEINTRESOURCEW(14)));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal(21), 42);
    EXPECT_TRUE(FreeLibrary(h));
  }
}

TEST_F(LibraryLoading, MissingAndRefusedNamesAnswerNull) {
  struct Case {
    const char16_t* name;
    DWORD error;
  } cases[] = {
      {u"OrvikNoSuchLibrary.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Windows\\OrvikNoSuchLibrary", ERROR_MOD_NOT_FOUND},
      {u"..\\orvik_testlib.dll", ERROR_INVALID_NAME},
      {u"\\Windows\\..\\orvik_testlib.dll", ERROR_INVALID_NAME},
      {u"", ERROR_INVALID_NAME},
      {u".dll", ERROR_INVALID_NAME},
      {u"\\Windows\\", ERROR_INVALID_NAME},
      {u"orvik\ntestlib.dll", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    // Cleared on each pass so that an error left by the previous name cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(LibraryLoading, MissingExportsAnswerNull) {
  HMODULE h = LoadLibraryW(u"orvik_testlib.dll");
  ASSERT_NE(h, nullptr);
  // "malloc" is found through the library's dependencies, but it is not the library's export.
  for (LPCWSTR name : {static_cast<LPCWSTR>(u"orvik_no_such_export"), static_cast<LPCWSTR>(u"malloc"),
                       static_cast<LPCWSTR>(u"orvik_testlib_answer\u00e9"), static_cast<LPCWSTR>(MAKEINTRESOURCEW(15)),
                       static_cast<LPCWSTR>(MAKEINTRESOURCEW(0))}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(h, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  EXPECT_TRUE(FreeLibrary(h));
}

TEST_F(LibraryLoading, LoadsAreCountedAndAFreedHandleIsRefused) {
  HMODULE a = LoadLibraryW(u"orvik_testlib.dll");
  HMODULE b = LoadLibraryW(u"\\Windows\\ORVIK_TESTLIB.dll");
  ASSERT_NE(a, nullptr);
  // Two spellings of one library must share a handle, and each load adds a reference that needs
  // its own FreeLibrary.
  EXPECT_EQ(a, b);
  IntFn count = As<IntFn>(GetProcAddressW(a, u"orvik_testlib_count"));
  ASSERT_NE(count, nullptr);
  // The counter lives in the library and grows with each call, which makes it a probe for whether
  // the library stayed loaded: 1 now, 2 after the first free.
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(count(), 2);  // still loaded once
  EXPECT_TRUE(FreeLibrary(b));
  SetLastError(0);
  // b's release was the last one, so a is now only a stale value and must be refused, not looked
  // up.
  EXPECT_EQ(GetProcAddressW(a, u"orvik_testlib_count"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(a));
  // Loaded afresh: the library's state starts over, so it really was unloaded.
  HMODULE c = LoadLibraryW(u"orvik_testlib.dll");
  // The export is looked up again because the earlier pointer belonged to the unloaded copy.
  count = As<IntFn>(GetProcAddressW(c, u"orvik_testlib_count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(FreeLibrary(c));
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x4321))));
}

TEST_F(LibraryLoading, CoreLibraryIsTheHostLayerWithoutMemoryDivision) {
  HMODULE core = LoadLibraryW(u"CoreDll.DLL");
  ASSERT_NE(core, nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddressW(core, u"SetSystemMemoryDivision"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  typedef DWORD (*TickFn)();
  TickFn tick = As<TickFn>(GetProcAddressW(core, u"GetTickCount"));
  ASSERT_NE(tick, nullptr);
  // Read before the direct GetTickCount call below, since the comparison expects the later reading
  // to be no smaller.
  DWORD t = tick();
  EXPECT_LE(t, GetTickCount());
  EXPECT_TRUE(FreeLibrary(core));
  // Freeing the core library does not change its handle: a later load, here by device path, gives
  // the same one.
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\coredll.dll"), core);
}

TEST(StringTable, TheStringTableIsEmpty) {
  // Filled beforehand so the test can see whether a missing string writes an empty result into the
  // buffer.
  WCHAR buffer[8] = {u'x', u'y', 0};
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = u'x';
  // With a size of 0 there is no room even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 0), 0);
  EXPECT_EQ(buffer[0], u'x');
}

}  // namespace
