// The built program run as a process on the sample's device folder: its trace switch, its
// screenshot folder, the input replay that waits for the screen it addresses, and the map-code
// search end to end with the program folder's map-code library.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvikmap/tests/support/process_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class EntryProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new fs::path(fs::temp_directory_path() / ("orvik-entry-" + std::to_string(getpid())));
    written_ = proctest::WriteProgramDevice(*device_ / "device");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*device_, ec);
    delete device_;
  }
  void SetUp() override {
    ASSERT_TRUE(written_);
    top_ = *device_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(top_ / "runtime");
  }

  // Runs the program headless with the script and the environment's extra settings; its exit
  // status (-1 when it had to be killed) and its stderr in err_.
  int Run(const std::string& script, const std::vector<std::string>& settings) {
    std::ofstream(top_ / "script") << script;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("ORVIK_", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0)
        env.push_back(v);
    }
    env.push_back("ORVIK_DEVICE_ROOT=" + (*device_ / "device").string());
    env.push_back("ORVIK_DISPLAY=headless");
    env.push_back("ORVIK_GPS=none");
    env.push_back("XDG_RUNTIME_DIR=" + (top_ / "runtime").string());
    env.push_back("ORVIK_INPUT=" + (top_ / "script").string());
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = std::string(ORVIK_BIN_DIR) + "/orvik";
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, (top_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    const int status = proctest::WaitForExit(pid, 120);
    err_ = ReadFile(top_ / "stderr");
    return status;
  }

  static inline fs::path* device_ = nullptr;
  static inline bool written_ = false;
  fs::path top_;
  std::string err_;
};

// A touch given at once after the start used to reach the opening picture, which takes none; the
// screenshot folder named is made.
TEST_F(EntryProcessTest, ATouchAtOnceAfterTheStartAgreesToTheCautionAndTheShotFolderIsMade) {
  for (int run = 0; run < 3; ++run) {
    const fs::path shots = top_ / ("run" + std::to_string(run)) / "shots";
    ASSERT_EQ(Run("touch 70 236\nscreen 1\nshot map\nquit\n", {"ORVIK_SCREENSHOT_DIR=" + shots.string()}), 0) << err_;
    EXPECT_TRUE(fs::exists(shots / "map.png")) << run << err_;
    EXPECT_TRUE(fs::exists(shots / "003_screen1.png")) << run << err_;
    // Nothing of the script was dropped or refused (the tests' device lacks the map folders, which
    // the start-up check reports apart).
    EXPECT_EQ(err_.find("orvik: input script"), std::string::npos) << run << err_;
  }
}

TEST_F(EntryProcessTest, AScreenThatDoesNotComeDropsItsInputAndSaysSo) {
  ASSERT_EQ(Run("screen 99 1\ntouch 70 236\nshot caution\nquit\n", {"ORVIK_SCREENSHOT_DIR=" + top_.string()}), 0);
  EXPECT_NE(err_.find("orvik: input script: screen 99 not shown within 1 s (screen 4 is)"), std::string::npos) << err_;
  EXPECT_NE(err_.find("orvik: input script: dropped \"touch 70 236\": its screen was not shown"), std::string::npos)
      << err_;
  EXPECT_FALSE(fs::exists(top_ / "003_screen1.png")) << "the dropped touch did not agree";

  // A screenshot folder that cannot be made is said so.
  std::ofstream(top_ / "file") << "x";
  ASSERT_EQ(Run("quit\n", {"ORVIK_SCREENSHOT_DIR=" + (top_ / "file" / "shots").string()}), 0);
  EXPECT_NE(err_.find("is no folder and cannot be made"), std::string::npos) << err_;
}

TEST_F(EntryProcessTest, TraceOneSendsTheLogLinesToStderrAndAnUnknownWordIsSaid) {
  ASSERT_EQ(Run("touch 70 236\nscreen 1\nquit\n", {"ORVIK_TRACE=1,bogus"}), 0);
  EXPECT_NE(err_.find("[UI    : map screen started (480 x 272)"), std::string::npos) << err_;
  EXPECT_NE(err_.find("[UI    : map screen ends"), std::string::npos) << err_;
  EXPECT_NE(err_.find("orvik: ORVIK_TRACE: BOGUS names no category"), std::string::npos) << err_;
  ASSERT_EQ(Run("quit\n", {}), 0);
  EXPECT_EQ(err_.find("[UI    :"), std::string::npos) << "silent without the switch: " << err_;
}

// The map-code button of the main menu (shown because the program folder holds the map-code
// library), the code of the sample's middle worked out by hand in src/outside/codrant/README.md typed
// on the keys, and the point confirmation of that position, which writes it to the search history.
// Letters and digits of the script's key command are typed: on the facility name screen (main
// menu button 3) they fill the box, and a search for them is refused as not kana (message 44, where
// an empty box would give 42 and one character 43).
TEST_F(EntryProcessTest, KeyLettersAndDigitsTypeIntoTheFacilityNameBox) {
  const fs::path shots = top_ / "shots";
  const std::string script =
      "touch 70 236\nscreen 1\ntouch 440 250\nscreen 5\ntouch 298 76\nscreen 25\nshot empty\n"
      "key T\nkey o\nkey 7\nshot typed\ntouch 432 70\nscreen 44 5\nshot refused\nquit\n";
  ASSERT_EQ(Run(script, {"ORVIK_SCREENSHOT_DIR=" + shots.string()}), 0) << err_;
  EXPECT_EQ(err_.find("orvik: input script"), std::string::npos) << err_;
  ASSERT_TRUE(fs::exists(shots / "typed.png"));
  proctest::CopyArtefact(shots / "typed.png", "entry_key_letters_typed.png");
  proctest::CopyArtefact(shots / "refused.png", "entry_key_letters_refused.png");
  // The box (8,50 376x40) shows what was typed.
  const proctest::Png empty(shots / "empty.png"), typed(shots / "typed.png");
  ASSERT_EQ(typed.width, 480);
  int differing = 0;
  for (int y = 52; y < 88; ++y)
    for (int x = 10; x < 382; ++x) differing += empty.At(x, y) != typed.At(x, y);
  EXPECT_GT(differing, 40);
}

TEST_F(EntryProcessTest, AMapCodeTypedOnItsScreenLeadsToThePointConfirmationOfItsPosition) {
  const struct {
    char digit;
    int x, y;
  } keys[] = {{'1', 346, 66},  {'2', 400, 66},  {'3', 454, 66},  {'4', 346, 112}, {'5', 400, 112},
              {'6', 454, 112}, {'7', 346, 158}, {'8', 400, 158}, {'9', 454, 158}, {'0', 400, 204}};
  const std::string code = "5339268866002";
  std::string script = "touch 70 236\nscreen 1\ntouch 440 250\nscreen 5\ntouch 414 228\nscreen 50\n";
  for (char d : code)
    for (const auto& k : keys)
      if (k.digit == d) script += "touch " + std::to_string(k.x) + " " + std::to_string(k.y) + "\n";
  script += "shot typed\ntouch 158 200\nscreen 6\nshot confirmation\nquit\n";
  const fs::path shots = top_ / "shots";
  ASSERT_EQ(Run(script, {"ORVIK_SCREENSHOT_DIR=" + shots.string()}), 0) << err_;
  EXPECT_EQ(err_.find("orvik: input script"), std::string::npos) << err_;
  EXPECT_TRUE(fs::exists(shots / "typed.png"));
  ASSERT_TRUE(fs::exists(shots / "confirmation.png"));
  proctest::CopyArtefact(shots / "typed.png", "entry_mapcode_typed.png");
  proctest::CopyArtefact(shots / "confirmation.png", "entry_mapcode_confirmation.png");

  // The history's newest line: name, note, class, longitude, latitude, address, telephone, search
  // kind (screen id - 21), access point.
  const std::string history = ReadFile(*device_ / "device" / "My Flash Disk" / "SearchHistory.dat");
  std::vector<std::string> fields;
  std::istringstream line(history.substr(0, history.find('\n')));
  for (std::string f; std::getline(line, f, ',');) fields.push_back(f);
  ASSERT_GE(fields.size(), 10u) << history;
  EXPECT_EQ(fields[0], code) << "no land-name data in this device: the code names the point";
  EXPECT_NE(fields[1].find(code), std::string::npos);
  EXPECT_EQ(fields[3], "128736048");
  EXPECT_EQ(fields[4], "32832048");
  EXPECT_EQ(fields[7], "29");
}

}  // namespace
