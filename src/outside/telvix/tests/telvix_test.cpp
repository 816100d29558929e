#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winbase.h"

namespace {

const char* const kNotices[] = {"SendOrvikStart",     "SendOrvikExit",     "StartTVBrowser",
                                "ExitTVBrowser",      "SendStartRouting",  "SendStopRouting",
                                "SendStartSearching", "SendStopSearching", "SendFinishMin",
                                "SendFinishMax",      "SendStartGuidance", "SendStopGuidance"};

std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

class ProgramDir {
 public:
  explicit ProgramDir(const std::string& dir) : previous_(Host_GetProgramDir()) { Host_SetProgramDir(dir); }
  ~ProgramDir() { Host_SetProgramDir(previous_); }

 private:
  std::string previous_;
};

TEST(TelvixStandIn, EveryNoticeIsOneLogLineWithItsTimeInCallOrder) {
  TempDeviceRoot device;
  ProgramDir dir(ORVIK_BIN_DIR);
  HMODULE m = LoadLibraryW(u"Telvix.dll");
  ASSERT_NE(m, nullptr) << "libTelvix.so not in " << ORVIK_BIN_DIR;
  for (const char* n : kNotices) {
    FARPROC p = GetProcAddressW(m, Wide(n).c_str());
    ASSERT_NE(p, nullptr) << n;
    p();
  }
  // Called twice: a notice appends, it never rewrites the log.
  GetProcAddressW(m, u"SendStartGuidance")();
  EXPECT_EQ(GetProcAddressW(m, u"SendNothing"), nullptr);
  FreeLibrary(m);

  std::istringstream log(device.Read("Telvix.log"));
  std::vector<std::string> names;
  std::regex line(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (\w+)$)");
  for (std::string l; std::getline(log, l);) {
    std::smatch m2;
    ASSERT_TRUE(std::regex_match(l, m2, line)) << l;
    names.push_back(m2[1]);
  }
  std::vector<std::string> want(std::begin(kNotices), std::end(kNotices));
  want.push_back("SendStartGuidance");
  EXPECT_EQ(names, want);
}

}  // namespace
