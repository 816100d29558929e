/*
 * Loads the built Telvix library, calls its notices by name and reads back the log they leave in a
 * temporary device root. kNotices gives both the calls and the expected lines, so its order
 * matters. NoticeName checks each line's time stamp by shape only and hands back the name, and
 * ProgramDir points the library search at the build folder for the length of the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Widens byte by byte, which is right only for ASCII such as the notice names.
std::u16string Wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// A log line "YYYY-MM-DD hh:mm:ss.mmm Name": the notice's name, or false. (A pattern by hand: the
// regular-expression library cost this one file most of its build time.)
bool NoticeName(const std::string& line, std::string* name) {
  const std::string stamp = "0000-00-00 00:00:00.000 ";  // 0: any digit
  // The stamp with its closing space has 24 characters, so a line of 24 or fewer has no name.
  if (line.size() <= stamp.size()) return false;
  for (size_t i = 0; i < stamp.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (stamp[i] == '0' ? !std::isdigit(c) : line[i] != stamp[i]) return false;
  }
  *name = line.substr(stamp.size());
  return std::all_of(name->begin(), name->end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

class ProgramDir {
 public:
  // previous_ is initialised before the body runs, so it holds the old folder and not dir.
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
  // A name the library does not export gives null.
  EXPECT_EQ(GetProcAddressW(m, u"SendNothing"), nullptr);
  FreeLibrary(m);

  std::istringstream log(device.Read("Telvix.log"));
  std::vector<std::string> names;
  for (std::string l, name; std::getline(log, l);) {
    ASSERT_TRUE(NoticeName(l, &name)) << l;
    names.push_back(name);
  }
  // The second SendStartGuidance call adds a thirteenth line at the end.
  std::vector<std::string> want(std::begin(kNotices), std::end(kNotices));
  want.push_back("SendStartGuidance");
  EXPECT_EQ(names, want);
}

}  // namespace
