#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "chorvel/chorvel.h"
#include "chorvel/tests/chorvel_testing.h"
#include "wincompat/mmsystem.h"

namespace {

struct WavInfo {
  bool ok = false;
  unsigned format = 0, channels = 0, rate = 0, bits = 0;
  double seconds = 0;
};

uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

WavInfo ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavInfo w;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  bool fmt = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    uint32_t len = Le(b, pos + 4, 4);
    if (len > b.size() - pos - 8) return w;
    if (b.compare(pos, 4, "fmt ") == 0 && len >= 16) {
      w.format = Le(b, pos + 8, 2);
      w.channels = Le(b, pos + 10, 2);
      w.rate = Le(b, pos + 12, 4);
      w.bits = Le(b, pos + 22, 2);
      fmt = true;
    } else if (b.compare(pos, 4, "data") == 0 && fmt && w.rate && w.channels && w.bits) {
      w.seconds = static_cast<double>(len) / (w.rate * w.channels * (w.bits / 8));
      w.ok = true;
      return w;
    }
    pos += 8 + len + (len & 1);
  }
  return w;
}

std::string VoiceFile(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.wav", i);
  return name;
}

TEST(VoiceSet, ThirtyFourPcmFilesOfTheDeviceFormatAndAPlausibleLength) {
  for (int i = 1; i <= 34; ++i) {
    std::string path = std::string(ORVIK_VOICE_DIR) + "/" + VoiceFile(i);
    WavInfo w = ReadWav(path);
    ASSERT_TRUE(w.ok) << path << " is missing or not a WAV (the build makes it with tools/voice/make-voices)";
    EXPECT_EQ(w.format, 1u) << path;
    EXPECT_EQ(w.channels, 1u) << path;
    EXPECT_EQ(w.rate, 22050u) << path;
    EXPECT_EQ(w.bits, 16u) << path;
    EXPECT_GE(w.seconds, 0.2) << path;
    EXPECT_LE(w.seconds, 4.0) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(std::string(ORVIK_VOICE_DIR) + "/035.wav"));
}

// Plays every event of the event table, and every file of the set, through the engine on the real
// voice set. A helper keeps stopping the sound, as the engine's own stop does, so that each file
// is accepted and logged without its full length being waited for.
TEST(VoiceSet, EveryEventPlaysThroughTheEngineOnTheRealFiles) {
  TempDeviceRoot device;
  for (int i = 1; i <= 34; ++i) {
    std::filesystem::create_directories(device.HostPath(kVoiceFolderRel));
    std::filesystem::copy_file(std::string(ORVIK_VOICE_DIR) + "/" + VoiceFile(i),
                               device.HostPath(std::string(kVoiceFolderRel) + "/" + VoiceFile(i)));
  }
  ProgramDir program(ORVIK_BIN_DIR);
  std::atomic<bool> done{false};
  std::thread skipper([&] {
    while (!done.load()) {
      PlaySoundW(nullptr, nullptr, SND_FILENAME | SND_NODEFAULT);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  CChorvel engine;
  engine.SetVoiceFolder(kVoiceFolder);

  int spoken = 0, silent = 0;
  std::set<std::string> heard;
  for (LONG event = 0; event <= 154; ++event) {
    // Plain directions, then the two variants: one of them gives every event with a voice a word.
    int result = CHORVEL_BUSY;
    for (LONG direction : {2, 4, 5}) {
      SoundLog_Clear();
      result = engine.GuideSound(event, 350, direction);
      if (result != CHORVEL_BUSY) break;
    }
    ASSERT_TRUE(WaitIdle(engine));
    if (result == CHORVEL_NO_VOICE) {
      ++silent;
      EXPECT_TRUE(PlayedNames().empty()) << "event " << event;
      continue;
    }
    ASSERT_EQ(result, CHORVEL_STARTED) << "event " << event << " found no word";
    ++spoken;
    std::vector<std::string> names = PlayedNames();
    ASSERT_GE(names.size(), 2u) << "event " << event;
    EXPECT_EQ(names[0], "030.wav") << "event " << event;
    for (const SoundLogEntry& s : SoundLog_Entries()) {
      EXPECT_EQ(s.sampleRate, 22050u);
      EXPECT_EQ(s.bitsPerSample, 16u);
      EXPECT_EQ(s.channels, 1u);
    }
    heard.insert(names.begin(), names.end());
  }
  EXPECT_EQ(spoken, 86);
  EXPECT_EQ(silent, 155 - 86);

  // Every file once, through the direct call.
  SoundLog_Clear();
  for (LONG i = 1; i <= 34; ++i) {
    engine.GuideDirect(i, 0);
    ASSERT_TRUE(WaitIdle(engine));
  }
  std::set<std::string> all;
  for (const std::string& n : PlayedNames()) all.insert(n);
  EXPECT_EQ(all.size(), 34u);
  EXPECT_EQ(PlayedNames().size(), 2u * 34u);  // the chime, then the file (for 030, the chime again)
  done = true;
  skipper.join();
  EXPECT_EQ(TelvixNotices(device).size(), 2u * (86u + 34u));
  // The event table reaches the distance and direction words it was made for.
  for (const char* n : {"004.wav", "008.wav", "028.wav", "019.wav", "016.wav", "020.wav", "031.wav", "033.wav"}) {
    EXPECT_TRUE(heard.count(n)) << n;
  }
}

}  // namespace
