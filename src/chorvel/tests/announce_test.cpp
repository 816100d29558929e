/*
 * Checks what the voice engine answers, plays and tells the TV companion, by running it on a
 * temporary device folder filled with generated wave files. A call returns while its sounds still
 * play, so the tests use WaitIdle before they compare the finished list of files from the sound
 * log or the notices in Telvix.log. The length of the chime is the main tool for timing: a long
 * one holds an announcement open while a test calls again or destroys the engine. The busy flag,
 * the sound log and the program folder are shared by the whole process, so a test has to leave the
 * voice idle for the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "chorvel/chorvel.h"
#include "chorvel/tests/chorvel_testing.h"
#include "wincompat/mmsystem.h"
#include "wincompat/testing/alloc_failure.h"

namespace {

using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A device with short voice files (the chime may be longer, to hold an announcement) and the TV
// companion stand-in beside the program.
class Announce : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundLog_Clear();
    LayVoiceFiles(20);
  }
  // Lays files 001 to 034; 030, the chime that opens an announcement, gets its own length, so that
  // a test can hold the voice busy for a known time while the others stay at 20 ms.
  void LayVoiceFiles(unsigned chimeMs) {
    for (int i = 1; i <= 34; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s/%03d.wav", kVoiceFolderRel, i);
      device.Write(name, TestWav(i == 30 ? chimeMs : 20));
    }
  }
  // In tests of the voice wait the ini file must be in place before this call, as they expect an
  // engine to keep the wait it was made with.
  std::unique_ptr<CChorvel> MakeEngine() {
    auto e = std::make_unique<CChorvel>();
    e->SetVoiceFolder(kVoiceFolder);
    return e;
  }

  TempDeviceRoot device;
  ProgramDir program{ORVIK_BIN_DIR};
};

struct CallCase {
  const char* what;
  std::function<int(CChorvel&)> call;  // what the call answers; void calls answer -1
  int result;
  Names played;
};

// Gives void calls the same shape as GuideSound; -1 is none of the three CHORVEL_ answers, so the
// two cannot be confused.
int Void(std::function<void()> f) {
  f();
  return -1;
}

TEST_F(Announce, CallsPlayTheirFilesInOrder) {
  // Distances fall into bands: 350 m plays 004, 700 m 005, 1000 m 006 and 2050 m 007, while 1500 m
  // lies in none and answers busy. The event decides how a direction is read: for event 3
  // direction 4 gives 031 and direction 5 has no word. Event 97 needs neither value, so even
  // direction 99 plays 016.
  const CallCase cases[] = {
      {"distance and destination", [](CChorvel& e) { return e.GuideSound(19, 350, 7); }, CHORVEL_STARTED,
       {"030.wav", "004.wav", "028.wav"}},
      {"1500 m is in no band", [](CChorvel& e) { return e.GuideSound(1, 1500, 0); }, CHORVEL_BUSY, {}},
      {"first variant, direction 4", [](CChorvel& e) { return e.GuideSound(3, 1000, 4); }, CHORVEL_STARTED,
       {"030.wav", "006.wav", "031.wav"}},
      {"first variant knows no direction 5", [](CChorvel& e) { return e.GuideSound(3, 1000, 5); },
       CHORVEL_BUSY, {}},
      {"second variant, left", [](CChorvel& e) { return e.GuideSound(4, 2050, 21); }, CHORVEL_STARTED,
       {"030.wav", "007.wav", "034.wav"}},
      {"plain direction, left", [](CChorvel& e) { return e.GuideSound(2, 700, 18); }, CHORVEL_STARTED,
       {"030.wav", "005.wav", "009.wav"}},
      {"fixed lead and U-turn", [](CChorvel& e) { return e.GuideSound(118, 0, 23); }, CHORVEL_STARTED,
       {"030.wav", "001.wav", "015.wav"}},
      {"direction without a word", [](CChorvel& e) { return e.GuideSound(25, 0, 6); }, CHORVEL_BUSY, {}},
      {"direction outside 0..63", [](CChorvel& e) { return e.GuideSound(25, 0, 64); }, CHORVEL_BUSY, {}},
      {"one file only, any distance", [](CChorvel& e) { return e.GuideSound(97, 12345, 99); },
       CHORVEL_STARTED, {"030.wav", "016.wav"}},
      {"event 0 has no voice", [](CChorvel& e) { return e.GuideSound(0, 350, 2); }, CHORVEL_NO_VOICE, {}},
      {"an empty row has no voice", [](CChorvel& e) { return e.GuideSound(17, 350, 2); }, CHORVEL_NO_VOICE, {}},
      {"event past the table", [](CChorvel& e) { return e.GuideSound(155, 350, 2); }, CHORVEL_NO_VOICE, {}},
      {"negative event", [](CChorvel& e) { return e.GuideSound(-1, 350, 2); }, CHORVEL_NO_VOICE, {}},
      {"direct: index 35 plays nothing", [](CChorvel& e) { return Void([&] { e.GuideDirect(35, 0); }); }, -1, {}},
      {"direct: negative index", [](CChorvel& e) { return Void([&] { e.GuideDirect(3, -1); }); }, -1, {}},
      {"direct: end of guidance", [](CChorvel& e) { return Void([&] { e.GuideDirect(20, 0); }); }, -1,
       {"030.wav", "020.wav"}},
      {"direct: two files", [](CChorvel& e) { return Void([&] { e.GuideDirect(5, 34); }); }, -1,
       {"030.wav", "005.wav", "034.wav"}},
      {"direct: chime only", [](CChorvel& e) { return Void([&] { e.GuideDirect(0, 0); }); }, -1, {"030.wav"}},
      {"guidance start", [](CChorvel& e) { return Void([&] { e.GuideStartSound(); }); }, -1,
       {"030.wav", "018.wav"}},
      {"route left", [](CChorvel& e) { return Void([&] { e.GuideRouteOutSound(); }); }, -1,
       {"030.wav", "021.wav"}},
      {"route rejoined", [](CChorvel& e) { return Void([&] { e.GuideRouteReturnSound(); }); }, -1,
       {"030.wav", "022.wav"}},
      {"rerouting", [](CChorvel& e) { return Void([&] { e.GuideRerouteSound(); }); }, -1,
       {"030.wav", "023.wav"}},
  };
  auto engine = MakeEngine();
  for (const CallCase& c : cases) {
    SoundLog_Clear();
    // The answer comes while the sounds still play, so the log is read after WaitIdle; that ASSERT
    // ends the test because a voice still busy would turn away the cases that follow.
    EXPECT_EQ(c.call(*engine), c.result) << c.what;
    ASSERT_TRUE(WaitIdle(*engine)) << c.what;
    EXPECT_EQ(PlayedNames(), c.played) << c.what;
    for (const SoundLogEntry& s : SoundLog_Entries()) {
      // Exact equality also rules out SND_ASYNC: PlaySound must return only after its file has
      // ended, or the next file would cut it off.
      EXPECT_EQ(s.flags, static_cast<DWORD>(SND_FILENAME | SND_NODEFAULT)) << c.what;
      EXPECT_EQ(s.path.rfind(std::u16string(kVoiceFolder) + u"\\", 0), 0u) << c.what;
    }
  }
}

TEST_F(Announce, AMissingFileIsSilentAndTheAnnouncementGoesOn) {
  std::filesystem::remove(device.HostPath(std::string(kVoiceFolderRel) + "/004.wav"));
  auto engine = MakeEngine();
  EXPECT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "028.wav"}));
  EXPECT_EQ(TelvixNotices(device), (Names{"SendStartGuidance", "SendStopGuidance"}));
}

// A file that is there but no sound (cut inside its header, or its data cut short) is silent like a
// missing one, and told once by name; a missing file is told nothing.
TEST_F(Announce, ADamagedFileIsSilentAndToldOnceByName) {
  // Static because the listener is a plain function pointer, so the lambda cannot capture a local;
  // the clear below covers a repeated run in the same process.
  static std::vector<std::u16string> told;
  told.clear();
  // What was told is remembered for the whole run, so a file named by an earlier test would stay
  // untold here.
  Chorvel_ForgetDamageForTest();
  fnChorvelSetDamageListener([](const WCHAR* text) { told.push_back(text); });
  const std::string wav = TestWav(20);
  const std::string dir = std::string(kVoiceFolderRel) + "/";
  device.Write(dir + "004.wav", wav.substr(0, 20));
  device.Write(dir + "028.wav", wav.substr(0, wav.size() / 2));
  // The missing chime is the third silent file: without it the sound log can be empty, and its
  // name must not appear among the texts told.
  std::filesystem::remove(device.HostPath(dir + "030.wav"));
  auto engine = MakeEngine();
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
    ASSERT_TRUE(WaitIdle(*engine));
  }
  fnChorvelSetDamageListener(nullptr);
  EXPECT_EQ(PlayedNames(), Names{});
  const std::u16string folder = std::u16string(kVoiceFolder) + u"\\";
  EXPECT_EQ(told, (std::vector<std::u16string>{
                      folder + u"004.wav: the file is no sound that can be played (a cut or damaged WAVE file)",
                      folder + u"028.wav: the file is no sound that can be played (a cut or damaged WAVE file)"}));
  Chorvel_ForgetDamageForTest();
}

TEST_F(Announce, WithoutAVoiceFolderNothingStarts) {
  CChorvel engine;
  EXPECT_EQ(engine.GuideSound(19, 350, 0), CHORVEL_NO_VOICE);
  engine.GuideStartSound();
  engine.GuideDirect(20, 0);
  // A folder too long for the path buffers is no folder either: a cut path could name another file.
  engine.SetVoiceFolder((u"\\" + std::u16string(125, u'v')).c_str());
  EXPECT_EQ(engine.GuideSound(19, 350, 0), CHORVEL_NO_VOICE);
  ASSERT_TRUE(WaitIdle(engine));
  EXPECT_TRUE(PlayedNames().empty());
  EXPECT_FALSE(device.Exists("Telvix.log"));
}

TEST_F(Announce, ReplacingTheFolderWhileAnotherThreadAsksIsSafe) {
  CChorvel engine;
  // Folders too long to play from: every call reads the whole folder and none starts a sound, so
  // the two threads meet only over the folder itself.
  const std::u16string longer = u"\\" + std::u16string(140, u'v');
  const std::u16string longest = u"\\" + std::u16string(400, u'w');
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    while (!stop.load()) {
      EXPECT_EQ(engine.GuideSound(97, 0, 0), CHORVEL_NO_VOICE);
      engine.GuideDirect(20, 0);
      engine.GuideStartSound();
    }
  });
  for (int i = 0; i < 20000; ++i) engine.SetVoiceFolder((i % 2 ? longer : longest).c_str());
  // The asker holds engine and stop by reference, so it must be stopped and joined before they
  // leave scope.
  stop = true;
  asker.join();
  EXPECT_TRUE(PlayedNames().empty());
}

TEST_F(Announce, TelvixHearsStartBeforeAndStopAfterEachAnnouncement) {
  LayVoiceFiles(300);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  // While the chime plays, the companion has been told of the start and not yet of the end.
  auto start = Clock::now();
  while (PlayedNames().empty() && MsSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The chime is in the sound log but the announcement is not over: the start notice must come
  // before the first sound.
  EXPECT_EQ(TelvixNotices(device), (Names{"SendStartGuidance"}));
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "004.wav", "028.wav"}));
  EXPECT_EQ(TelvixNotices(device), (Names{"SendStartGuidance", "SendStopGuidance"}));
  engine->GuideStartSound();
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(TelvixNotices(device),
            (Names{"SendStartGuidance", "SendStopGuidance", "SendStartGuidance", "SendStopGuidance"}));
}

TEST_F(Announce, WithoutTelvixTheAnnouncementStillPlays) {
  // A program folder of the device root's own, empty of libraries.
  std::string empty = device.HostPath("program");
  std::filesystem::create_directories(empty);
  // Laid over the fixture's program folder; as a local it is undone first, so the earlier folders
  // come back in order.
  ProgramDir noTelvix(empty);
  auto engine = MakeEngine();
  EXPECT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "004.wav", "028.wav"}));
  EXPECT_FALSE(device.Exists("Telvix.log"));
}

TEST_F(Announce, CallsDuringAnAnnouncementAreDroppedAndChangeNothing) {
  LayVoiceFiles(400);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  EXPECT_EQ(engine->GuideSound(97, 0, 0), CHORVEL_BUSY);
  // Event 0 answers CHORVEL_NO_VOICE on an idle engine; busy must be tested before the event, and
  // WaitIdle depends on that order.
  EXPECT_EQ(engine->GuideSound(0, 0, 0), CHORVEL_BUSY);
  engine->GuideDirect(20, 0);
  engine->GuideStartSound();
  engine->GuideRouteOutSound();
  engine->GuideRouteReturnSound();
  engine->GuideRerouteSound();
  // A second engine shares the one voice: it is turned away as well.
  CChorvel other;
  // This engine has no voice folder, yet the answer is busy and not CHORVEL_NO_VOICE: the flag is
  // process-wide and is looked at first.
  EXPECT_EQ(other.GuideSound(97, 0, 0), CHORVEL_BUSY);
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "004.wav", "028.wav"}));
  EXPECT_EQ(TelvixNotices(device), (Names{"SendStartGuidance", "SendStopGuidance"}));
  // Once it has played, the next call is heard.
  SoundLog_Clear();
  EXPECT_EQ(engine->GuideSound(97, 0, 0), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "016.wav"}));
}

TEST_F(Announce, OfCallsRacingFromManyThreadsExactlyOneIsHeardWithItsOwnFiles) {
  // The chime holds the winner's announcement long enough that every racing call comes while it
  // plays, however late a loaded machine schedules a thread; a call after it ended would be heard.
  LayVoiceFiles(300);
  auto engine = MakeEngine();
  // Each thread asks for a different announcement; the winner's files must play, unmixed.
  const LONG events[][3] = {{19, 350, 0}, {97, 0, 0}, {3, 1000, 4}, {2, 700, 18},
                            {4, 2050, 21}, {118, 0, 23}, {1, 1050, 2}, {99, 0, 0}};
  // Entry t is what events[t] must play; no two entries are alike, so the winner's files can be
  // told from another caller's.
  const Names files[] = {{"030.wav", "004.wav", "028.wav"}, {"030.wav", "016.wav"},
                         {"030.wav", "006.wav", "031.wav"}, {"030.wav", "005.wav", "009.wav"},
                         {"030.wav", "007.wav", "034.wav"}, {"030.wav", "001.wav", "015.wav"},
                         {"030.wav", "006.wav", "008.wav"}, {"030.wav", "020.wav"}};
  for (int round = 0; round < 20; ++round) {
    SoundLog_Clear();
    // The two atomics form a starting gate: the threads spin until all eight have arrived, so that
    // their calls fall as close together as possible.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    int results[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        results[t] = engine->GuideSound(events[t][0], events[t][1], events[t][2]);
      });
    }
    while (ready.load() < 8) std::this_thread::yield();
    go = true;
    for (auto& th : threads) th.join();
    // The winner must finish before the next round, or all eight calls of that round could be
    // busy.
    ASSERT_TRUE(WaitIdle(*engine));
    int winners = 0, winner = -1;
    for (int t = 0; t < 8; ++t) {
      if (results[t] == CHORVEL_STARTED) ++winners, winner = t;
      else EXPECT_EQ(results[t], CHORVEL_BUSY) << "round " << round;
    }
    // ASSERT and not EXPECT: with no winner, files[winner] would be read at index -1.
    ASSERT_EQ(winners, 1) << "round " << round;
    EXPECT_EQ(PlayedNames(), files[winner]) << "round " << round;
  }
}

TEST_F(Announce, DestroyingTheEngineCutsAPlayingAnnouncementShort) {
  // Three seconds of chime against the limit of one second below: a destructor that let the chime
  // play out would fail.
  LayVoiceFiles(3000);
  auto engine = MakeEngine();
  ASSERT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  auto start = Clock::now();
  while (PlayedNames().empty() && MsSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(PlayedNames(), (Names{"030.wav"}));
  auto before = Clock::now();
  engine.reset();
  EXPECT_LT(MsSince(before), 1000);
  // The thread has ended: the companion was told, and the next engine may speak at once.
  EXPECT_EQ(TelvixNotices(device), (Names{"SendStartGuidance", "SendStopGuidance"}));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav"}));
  LayVoiceFiles(20);
  auto next = MakeEngine();
  EXPECT_EQ(next->GuideSound(97, 0, 0), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*next));
}

TEST_F(Announce, DestroyingTheEngineDuringTheVoiceWaitPlaysNothing) {
  // The wait of 3000 ms is three times the limit below, so the destructor must end the wait early
  // rather than sit it out.
  device.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nVoiceWait=3000\r\n");
  auto engine = MakeEngine();
  ASSERT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
  auto before = Clock::now();
  engine.reset();
  EXPECT_LT(MsSince(before), 1000);
  EXPECT_TRUE(PlayedNames().empty());
  // The companion is told when the sounds begin, not when the wait begins, so an announcement
  // ended during the wait leaves no log.
  EXPECT_FALSE(device.Exists("Telvix.log"));
}

TEST_F(Announce, VoiceWaitDelaysGuidanceAnnouncementsOnly) {
  device.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nVoiceWait=400\r\n");
  auto engine = MakeEngine();
  struct WaitCase {
    const char* what;
    std::function<void(CChorvel&)> call;
    bool waits;
  };
  const WaitCase cases[] = {
      {"guide sound", [](CChorvel& e) { e.GuideSound(19, 350, 0); }, true},
      {"direct", [](CChorvel& e) { e.GuideDirect(20, 0); }, true},
      {"guidance start", [](CChorvel& e) { e.GuideStartSound(); }, false},
      {"rerouting", [](CChorvel& e) { e.GuideRerouteSound(); }, false},
  };
  for (const WaitCase& c : cases) {
    SoundLog_Clear();
    // Taken before the call, so the measured time includes the whole wait. At least 400 ms for
    // waiting calls and under 300 ms for the others leaves a gap of 100 ms between the two.
    auto start = Clock::now();
    c.call(*engine);
    while (PlayedNames().empty() && MsSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long first = MsSince(start);
    if (c.waits) {
      EXPECT_GE(first, 400) << c.what;
    } else {
      EXPECT_LT(first, 300) << c.what;
    }
    // Without this the next call could be dropped as busy, and its loop would run to the 5000 ms
    // limit.
    ASSERT_TRUE(WaitIdle(*engine)) << c.what;
  }
}

TEST_F(Announce, VoiceWaitOfAnotherSectionOrNegativeIsNoWait) {
  // In the first text the key stands before [Setting], where FindIniValue skips it; in the second
  // GetIniInt turns -5 into 0.
  const char* const inis[] = {"[Route]\r\nVoiceWait=2000\r\n[Setting]\r\n", "[Setting]\r\nVoiceWait=-5\r\n"};
  for (const char* ini : inis) {
    device.Write("My Flash Disk/Orvik.ini", ini);
    auto engine = MakeEngine();
    SoundLog_Clear();
    auto start = Clock::now();
    ASSERT_EQ(engine->GuideSound(19, 350, 0), CHORVEL_STARTED);
    ASSERT_TRUE(WaitIdle(*engine));
    EXPECT_LT(MsSince(start), 1000) << ini;
    EXPECT_EQ(PlayedNames().size(), 3u) << ini;
  }
}

TEST_F(Announce, CopyAssignmentTakesTheSettingsButNotTheThread) {
  device.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nVoiceWait=300\r\n");
  auto waiting = MakeEngine();
  device.Write("My Flash Disk/Orvik.ini", "[Setting]\r\nVoiceWait=0\r\n");
  // Made while the file says 0 and given no folder of its own, so both the 300 ms wait and the
  // voice folder have to come from the assignment.
  CChorvel copy;
  ASSERT_EQ(waiting->GuideSound(97, 0, 0), CHORVEL_STARTED);
  copy = *waiting;
  ASSERT_TRUE(WaitIdle(*waiting));
  SoundLog_Clear();
  auto start = Clock::now();
  copy.GuideDirect(20, 0);
  while (PlayedNames().empty() && MsSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(MsSince(start), 300);
  ASSERT_TRUE(WaitIdle(copy));
  waiting.reset();  // its thread ended long ago; nothing of copy's goes with it
}

// Memory running out anywhere in a call lets no exception out: the call answers as when it cannot
// play, the busy flag is not left claimed, and the next announcement plays.
TEST_F(Announce, AnAllocationFailureAnswersLikeNoPlayAndTheEngineStaysUsable) {
  int failures = TestAlloc_EveryFailure([] { CChorvel engine; }, [](bool) {});
  EXPECT_GE(failures, 1);

  auto engine = MakeEngine();
  // Once, so that what the host layer makes once per process (its locks) is made.
  ASSERT_EQ(engine->GuideSound(19, 350, 7), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*engine));
  int result = 0;
  failures = TestAlloc_EveryFailure([&] { result = engine->GuideSound(19, 350, 7); },
                                [&](bool failed) {
                                  if (failed) {
                                    // A failed allocation may still end in a started announcement,
                                    // so both answers pass; CHORVEL_NO_VOICE does not, since the
                                    // folder is set and event 19 has a voice.
                                    EXPECT_TRUE(result == CHORVEL_BUSY || result == CHORVEL_STARTED)
                                        << result;
                                  } else {
                                    EXPECT_EQ(result, CHORVEL_STARTED);
                                  }
                                  // A flag left claimed would make WaitIdle give up after its 10
                                  // seconds, and the voice must be idle before the next attempt
                                  // anyway. ASSERT_TRUE inside a lambda leaves the lambda, not the
                                  // test.
                                  ASSERT_TRUE(WaitIdle(*engine));
                                });
  EXPECT_GE(failures, 2);  // the announcement and its hand-over at least

  failures = TestAlloc_EveryFailure([&] { engine->SetVoiceFolder(kVoiceFolder); },
                                [&](bool failed) {
                                  // A folder that could not be kept is no folder.
                                  if (failed) {
                                    // The earlier folder must not stay in use either: one was set
                                    // before this call, and still the answer is no voice.
                                    EXPECT_EQ(engine->GuideSound(19, 350, 7), CHORVEL_NO_VOICE);
                                  }
                                  ASSERT_TRUE(WaitIdle(*engine));
                                });
  // Pins SetVoiceFolder to a single allocation that can fail; a change that allocates more has to
  // change this number.
  EXPECT_EQ(failures, 1);
  SoundLog_Clear();
  EXPECT_EQ(engine->GuideSound(19, 350, 7), CHORVEL_STARTED);
  ASSERT_TRUE(WaitIdle(*engine));
  EXPECT_EQ(PlayedNames(), (Names{"030.wav", "004.wav", "028.wav"}));
}

}  // namespace
