/*
 * Calls an export of a helper library by name and checks that only a plain file name in the
 * program folder is accepted. Whether the export really ran is seen from a counter in an
 * environment variable, read before and after the call.
 */
#include "platform/module_call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "wincompat/host.h"

namespace {

// An unset variable counts as 0, which is the case until the first call.
int Pings() {
  const char* v = std::getenv("ORVIK_PLATFORM_PINGS");
  return v ? std::atoi(v) : 0;
}

class ModuleCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder and path are settings of the whole process, so they are saved here and
    // put back in TearDown for tests that run later.
    previousDir_ = Host_GetProgramDir();
    previousPath_ = Host_GetProgramPath();
    Host_SetProgramDir(ORVIK_BIN_DIR);
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  }
  void TearDown() override {
    Host_SetProgramDir(previousDir_);
    Host_SetProgramPath(previousPath_);
  }
  std::string previousDir_;
  std::u16string previousPath_;
};

TEST_F(ModuleCallTest, CallsAPresentExportOnce) {
  int before = Pings();
  EXPECT_EQ(MODULE_CallExport(u"orvik_platform_testlib.dll", u"OrvikPlatformPing"), 1);
  EXPECT_EQ(Pings(), before + 1);
  EXPECT_EQ(MODULE_IsPresent(u"orvik_platform_testlib.dll"), 1);
}

TEST_F(ModuleCallTest, MissingExportOrLibraryDoesNothing) {
  int before = Pings();
  struct Case {
    const char16_t* module;
    const char16_t* name;
  } cases[] = {
      {u"orvik_platform_testlib.dll", u"NoSuchExport"},
      {u"Telvix_absent.dll", u"SendOrvikStart"},
      {u"orvik_platform_testlib.dll", u""},
      {nullptr, u"OrvikPlatformPing"},
      // Only a plain name beside the program is loaded: no folder, no climbing out.
      {u"..\\bin\\orvik_platform_testlib.dll", u"OrvikPlatformPing"},
      {u"\\Windows\\orvik_platform_testlib.dll", u"OrvikPlatformPing"},
  };
  // The return value alone could hide a call that was made anyway, so the counter is compared
  // after the loop.
  for (const Case& c : cases) EXPECT_EQ(MODULE_CallExport(c.module, c.name), 0);
  EXPECT_EQ(Pings(), before);
  EXPECT_EQ(MODULE_IsPresent(u"Telvix_absent.dll"), 0);
  EXPECT_EQ(MODULE_IsPresent(u"a/orvik_platform_testlib.dll"), 0);
  EXPECT_EQ(MODULE_IsPresent(nullptr), 0);
}

TEST_F(ModuleCallTest, LibrariesComeFromTheProgramFolderOnly) {
  Host_SetProgramDir("/nonexistent-orvik-folder");
  EXPECT_EQ(MODULE_IsPresent(u"orvik_platform_testlib.dll"), 0);
}

}  // namespace
