// User-file rewrites survive a kill at any moment: a second process rewrites RouteSetting.dat and
// Maintain.ini and is killed with SIGKILL at each step of a rewrite and at random moments; every
// file then holds a whole rewrite (or is still absent), and the start-up check finds it sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "app/data_file_check.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

extern char** environ;

namespace {

const std::string kStart = "\x8F\x6F\x94\xAD\x92\x6E\x93\x5F";  // the start's name in code page 932

pid_t StartWriter(const std::string& root, const std::vector<std::string>& args) {
  std::vector<std::string> all{APP_USERFILE_WRITER, root};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, APP_USERFILE_WRITER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

class UserFilesKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  }
  void TearDown() override { Host_SetProgramPath(previousProgram_); }

  void Fresh() {
    for (const char* f : {"My Flash Disk/RouteSetting.dat", "My Flash Disk/RouteSetting.dat.new",
                          "My Flash Disk/Maintain.ini.new"})
      std::remove(device_.HostPath(f).c_str());
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
    device_.Write("My Flash Disk/Maintain.ini", "[S]\r\nK=0\r\n");
  }
  // Whether the files hold whole rewrites, and the check finds them sound.
  void ExpectWhole() {
    if (device_.Exists("My Flash Disk/RouteSetting.dat")) {
      const std::string route = device_.Read("My Flash Disk/RouteSetting.dat");
      const size_t comma = route.find(',');
      ASSERT_NE(comma, std::string::npos) << route;
      const std::string k = route.substr(0, comma);
      EXPECT_EQ(route, k + "," + k + ",0," + kStart + "\r\n" + k + "," + k + ",0,D\r\n\r\n\r\n\r\n\r\n\r\n\r\n0,0,0,0\r\n");
      EXPECT_EQ(CheckDataFile(u"\\My Flash Disk\\RouteSetting.dat", 0), 0);
    } else {
      EXPECT_EQ(CheckDataFile(u"\\My Flash Disk\\RouteSetting.dat", 0), -1) << "killed before its first rewrite";
    }
    const std::string maintain = device_.Read("My Flash Disk/Maintain.ini");
    ASSERT_EQ(maintain.rfind("[S]\r\nK=", 0), 0u) << maintain;
    EXPECT_EQ(maintain.substr(maintain.size() - 2), "\r\n");
    EXPECT_EQ(maintain.find("\r\n", 7), maintain.size() - 2) << maintain;
    EXPECT_EQ(CheckDataFile(u"\\My Flash Disk\\Maintain.ini", 1), 0);
    EXPECT_FALSE(device_.Exists("My Flash Disk/RouteSetting.dat.new")) << "the check removes a cut-off new file";
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
};

TEST_F(UserFilesKillTest, AKillAtAnyStepOfARewriteLeavesWholeFiles) {
  for (int rewrite : {1, 3})
    for (int step : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "rewrite " << rewrite << ", step " << step);
      Fresh();
      const pid_t pid = StartWriter(device_.root(), {"step", std::to_string(rewrite), std::to_string(step)});
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer reached the step";
      if (step < 3) {
        EXPECT_TRUE(device_.Exists("My Flash Disk/RouteSetting.dat.new")) << "killed mid-rewrite";
      }
      ExpectWhole();
    }
}

TEST_F(UserFilesKillTest, AKillAtRandomMomentsLeavesWholeFiles) {
  std::mt19937 random(62);
  std::uniform_int_distribution<int> delay(1000, 30000);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    Fresh();
    const pid_t pid = StartWriter(device_.root(), {"loop"});
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ExpectWhole();
  }
}

// Every user file, ROUTESTG.DAT and GDMAVESP.DAT rewritten once, the writer ended just before each
// write, flush and rename of the host layer in turn, until a run reaches its end: each file is then
// its old or its new version, the start-up check finds every user file sound (nothing restored,
// repaired or kept aside), and the readers of the two stores take theirs without keeping any aside.
TEST_F(UserFilesKillTest, ACutBeforeAnyWriteFlushOrRenameLeavesEachFileOldOrNew) {
  const std::string old[] = {
      "[S]\r\nK=0\r\n", "[Map]\r\nLastLongitude=1\r\nLastLatitude=1\r\n",
      "a\f\f5\f118000100\f40000100\f118000100\f40000100\f20261219120000\r\n",
      "a,,5,118000100,40000100,,,2,118000100,40000100\r\n",
      "1,1,0," + kStart + "\r\n1,1,0,D\r\n\r\n\r\n\r\n\r\n\r\n\r\n0,0,0,0\r\n"};
  const char* files[] = {"My Flash Disk/Maintain.ini", "My Flash Disk/Coordinates.ini", "My Flash Disk/RegistPoint.dat",
                         "My Flash Disk/SearchHistory.dat", "My Flash Disk/RouteSetting.dat"};
  const WCHAR* paths[] = {u"\\My Flash Disk\\Maintain.ini", u"\\My Flash Disk\\Coordinates.ini",
                          u"\\My Flash Disk\\RegistPoint.dat", u"\\My Flash Disk\\SearchHistory.dat",
                          u"\\My Flash Disk\\RouteSetting.dat"};
  auto lay = [&] {
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
    for (size_t i = 0; i < std::size(files); ++i) {
      device_.Write(files[i], old[i]);
      std::remove((device_.HostPath(files[i]) + ".new").c_str());
    }
  };
  // The new version of each file, as a whole run leaves it (the registered point's time stamp aside).
  auto isNew = [&](size_t i, const std::string& now) {
    switch (i) {
      case 0: return now == "[S]\r\nK=new\r\n";
      case 1: return now == "[Map]\r\nLastLongitude=2\r\nLastLatitude=1\r\n";
      case 2: {
        const std::string head = old[2] + "new\f\f9\f118000000\f40000000\f118000000\f40000000\f";
        // Then the 14 digits of the time stored and the line's end.
        return now.rfind(head, 0) == 0 && now.size() == head.size() + 14 + 2 &&
               now.find_first_not_of("0123456789", head.size()) == now.size() - 2 && now.substr(now.size() - 2) == "\r\n";
      }
      case 3: return now == "new,,9,118000000,40000000,,,2,118000000,40000000\r\n" + old[3];
      default: return now == "7,7,0," + kStart + "\r\n7,7,0,D\r\n\r\n\r\n\r\n\r\n\r\n\r\n0,0,0,0\r\n";
    }
  };
  // The old versions of ROUTESTG.DAT and GDMAVESP.DAT are what a cut before the first step leaves,
  // their new ones what a whole run leaves.
  auto run = [&](const std::vector<std::string>& args) {
    const pid_t pid = StartWriter(device_.root(), args);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
  };
  lay();
  run({"cut", "1"});
  const std::string oldStore = device_.Read("ROUTESTG.DAT"), oldSpeeds = device_.Read("GDMAVESP.DAT");
  lay();
  run({"cut", "0"});
  const std::string newStore = device_.Read("ROUTESTG.DAT"), newSpeeds = device_.Read("GDMAVESP.DAT");
  ASSERT_EQ(oldStore.size(), 4108u);
  ASSERT_EQ(newStore.size(), 4108u);
  ASSERT_NE(oldStore, newStore);
  // Owner, version and body size, then the learnt speeds and the two options; the checksum is the
  // reader's to check.
  const std::string speedHead("GDM\0" "1.01\x0c\0\0\0", 12);
  ASSERT_EQ(oldSpeeds.size(), 28u);
  ASSERT_EQ(newSpeeds.size(), 28u);
  EXPECT_EQ(oldSpeeds.substr(0, 12), speedHead);
  EXPECT_EQ(newSpeeds.substr(0, 12), speedHead);
  EXPECT_EQ(oldSpeeds.substr(16), std::string("\x58\x02\x20\x03\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(newSpeeds.substr(16), std::string("\xbc\x02\x84\x03\x01\0\0\0\0\0\0\0", 12));
  int cuts = 0;
  for (int cut = 1;; ++cut) {
    ASSERT_LT(cut, 200) << "the rewrite never ends";
    SCOPED_TRACE(::testing::Message() << "cut before host step " << cut);
    lay();
    const pid_t pid = StartWriter(device_.root(), {"cut", std::to_string(cut)});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    for (size_t i = 0; i < std::size(files); ++i) {
      const std::string now = device_.Read(files[i]);
      EXPECT_TRUE(now == old[i] || isNew(i, now)) << files[i] << ":\n" << now;
      if (!killed) {
        EXPECT_TRUE(isNew(i, now)) << files[i] << ": a whole run leaves the new version";
      }
      APP_FileCheck check;
      EXPECT_EQ(CheckDataFileQuietly(paths[i], i < 2, &check), 0) << files[i];
      EXPECT_FALSE(device_.Exists(std::string(files[i]) + ".bad")) << files[i];
    }
    const std::string store = device_.Read("ROUTESTG.DAT"), speeds = device_.Read("GDMAVESP.DAT");
    EXPECT_TRUE(store == oldStore || store == newStore) << "ROUTESTG.DAT";
    EXPECT_TRUE(speeds == oldSpeeds || speeds == newSpeeds) << "GDMAVESP.DAT";
    const int loaded = run({"load"});
    EXPECT_TRUE(WIFEXITED(loaded) && WEXITSTATUS(loaded) == 0) << "both stores read as sound";
    for (const char* file : {"ROUTESTG.DAT.bad", "GDMAVESP.DAT.bad"}) EXPECT_FALSE(device_.Exists(file)) << file;
    if (!killed) {
      EXPECT_EQ(store, newStore);
      EXPECT_EQ(speeds, newSpeeds);
      break;
    }
    ++cuts;
  }
  // Each file's rewrite has a write, a flush and a rename at least.
  EXPECT_GE(cuts, 3 * (static_cast<int>(std::size(files)) + 2));
}

}  // namespace
