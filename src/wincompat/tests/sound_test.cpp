/*
 * Plays short generated WAV files through PlaySoundW on the headless backend and checks the
 * timing, the result and what was logged. The fixture puts a 500 ms sound into a temporary device
 * root and clears the sound log, which the tests share as state of the process. A call may block
 * for the sound's length, return at once, or stop what is playing when the path is null. The log
 * in memory holds accepted sounds, while the optional log file also gets a line for a stop.
 */
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/mmsystem.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/wav.h"
#include "wincompat/winerror.h"

namespace {

// The tests' sounds are short 8 kHz files.
std::string Wav(unsigned ms) { return TestWav(ms, 8000); }

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVIK_DISPLAY", "headless", 1);
    SoundLog_Clear();
    dev_.Write("Voice/030.wav", Wav(500));
  }
  // Measures the call itself, not the sound: a synchronous call lasts as long as the sound, an
  // asynchronous one hardly any time.
  static double Seconds(DWORD flags, const char16_t* path, BOOL* result) {
    auto t0 = std::chrono::steady_clock::now();
    *result = PlaySoundW(path, nullptr, flags);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  TempDeviceRoot dev_;
};

TEST_F(SoundTest, SyncWaitsTheSoundsLengthAndAsyncReturnsAtOnce) {
  ASSERT_EQ(Sound_BackendName(), "headless");
  BOOL ok = FALSE;
  double sync = Seconds(SND_FILENAME | SND_NODEFAULT, u"\\Voice\\030.wav", &ok);
  EXPECT_TRUE(ok);
  // The sound lasts 0.5 s; the lower bound leaves a little for timer slack and the upper one more
  // for a busy machine.
  EXPECT_GE(sync, 0.48);
  EXPECT_LT(sync, 0.9);
  double async = Seconds(SND_FILENAME | SND_ASYNC, u"\\Voice\\030.wav", &ok);
  EXPECT_TRUE(ok);
  EXPECT_LT(async, 0.1);
  // A stop ends the sound that plays; the next synchronous one waits its own length only.
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_NODEFAULT));
  auto log = SoundLog_Entries();
  // Two plays and one stop give two entries, as the stop is not an entry here.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, u"\\Voice\\030.wav");
  EXPECT_EQ(log[0].durationMs, 500u);
  EXPECT_EQ(log[0].sampleRate, 8000u);
  EXPECT_EQ(log[1].flags, static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
}

TEST_F(SoundTest, TheSoundLogFileFollowsWhatWasPlayedAndStopped) {
  std::string file = dev_.HostPath("sounds.log");
  // Set within the test and removed again before the last play, so the variable is seen to be
  // consulted while the process runs.
  setenv("ORVIK_SOUND_LOG", file.c_str(), 1);
  dev_.Write("Voice/016.wav", Wav(40));
  EXPECT_TRUE(PlaySoundW(u"\\Voice\\016.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_FALSE(PlaySoundW(u"\\Voice\\missing.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_TRUE(PlaySoundW(u"\\Voice\\030.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_NODEFAULT));
  unsetenv("ORVIK_SOUND_LOG");
  EXPECT_TRUE(PlaySoundW(u"\\Voice\\016.wav", nullptr, SND_FILENAME | SND_NODEFAULT));  // not written

  std::FILE* f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> lines;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
  std::fclose(f);
  // Of the five calls, the missing file and the play after unsetenv leave no line; two plays and
  // the stop remain.
  ASSERT_EQ(lines.size(), 3u);
  unsigned long t[3];
  char rest[3][200];
  // A line is a time in milliseconds, a tab and the rest. The width of 199 leaves room for the
  // terminator in rest.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lu\t%199[^\n]", &t[i], rest[i]), 2) << lines[i];
  EXPECT_STREQ(rest[0], "play\t\\Voice\\016.wav\t40\tsync");
  EXPECT_STREQ(rest[1], "play\t\\Voice\\030.wav\t500\tasync");
  EXPECT_STREQ(rest[2], "stop");
  // The synchronous sound was waited for before the next one started.
  EXPECT_GE(t[1], t[0] + 40);
  EXPECT_LE(t[1], t[2]);
}

TEST_F(SoundTest, BadFilesAreRefusedAndNotLogged) {
  std::string good = Wav(100);
  // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so the cut falls
  // just before the data chunk.
  std::string noData = good.substr(0, 36);
  std::string badFormat = good;
  // Offset 20 is the low byte of the format tag, where PCM is 1.
  badFormat[20] = 3;  // not PCM
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated data chunk", good.substr(0, good.size() - 10)},
      {"no data chunk", noData},
      {"not a RIFF file", std::string("hello world, not a wave file")},
      {"not PCM", badFormat},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    dev_.Write("Voice/bad.wav", c.bytes);
    EXPECT_FALSE(PlaySoundW(u"\\Voice\\bad.wav", nullptr, SND_FILENAME | SND_NODEFAULT)) << c.what;
  }
  EXPECT_FALSE(PlaySoundW(u"\\Voice\\missing.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
  // The path climbs above the device root, which must be refused like a missing file.
  EXPECT_FALSE(PlaySoundW(u"\\..\\..\\etc\\passwd", nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_TRUE(SoundLog_Entries().empty());
}

TEST_F(SoundTest, FilesOverSixtyFourMebibytesAreRefused) {
  // Sparse files of one data chunk filling the file: sound in every other way, so the size is the
  // only difference between the last file taken and the first refused.
  auto writeSized = [&](uint64_t total) {
    // A sound of no length is a bare header whose last four bytes are the data size. They are
    // overwritten, lowest byte first, with the bytes that follow the header.
    std::string header = Wav(0);
    const uint32_t data = static_cast<uint32_t>(total - header.size());
    for (int i = 0; i < 4; ++i) header[header.size() - 4 + i] = static_cast<char>((data >> (8 * i)) & 0xFF);
    dev_.Write("Voice/big.wav", header);
    // Growing the file adds zeros up to the total without writing them out.
    std::filesystem::resize_file(dev_.HostPath("Voice/big.wav"), total);
  };
  writeSized(64u << 20);
  // Played asynchronously, since a synchronous call would wait out the whole very long sound.
  EXPECT_TRUE(PlaySoundW(u"\\Voice\\big.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_NODEFAULT));
  writeSized((64u << 20) + 2);
  EXPECT_FALSE(PlaySoundW(u"\\Voice\\big.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Nothing is playing now, and a stop still succeeds.
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_EQ(SoundLog_Entries().size(), 1u);
}

}  // namespace
