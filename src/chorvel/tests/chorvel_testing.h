// Helpers of the voice engine's tests: voice files of a chosen length, the program folder the TV
// companion stand-in is loaded from, and what was played and notified.
#pragma once

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chorvel/chorvel.h"
#include "wincompat/host.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/wav.h"

class ProgramDir {
 public:
  explicit ProgramDir(const std::string& dir) : previous_(Host_GetProgramDir()) { Host_SetProgramDir(dir); }
  ~ProgramDir() { Host_SetProgramDir(previous_); }
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

 private:
  std::string previous_;
};

const char16_t kVoiceFolder[] = u"\\My Flash Disk\\VOICE";
const char kVoiceFolderRel[] = "My Flash Disk/VOICE";

// Event 0 has no voice, so the call answers "busy" exactly while an announcement plays.
inline bool WaitIdle(CChorvel& engine, int timeoutMs = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (engine.GuideSound(0, 0, 0) == CHORVEL_BUSY) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The file names of what was played ("030.wav", ...), in order.
inline std::vector<std::string> PlayedNames() {
  std::vector<std::string> out;
  for (const SoundLogEntry& e : SoundLog_Entries()) {
    size_t slash = e.path.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? e.path : e.path.substr(slash + 1);
    out.emplace_back(name.begin(), name.end());
  }
  return out;
}

// The notice names of the stand-in's log, in order.
inline std::vector<std::string> TelvixNotices(const TempDeviceRoot& device) {
  std::vector<std::string> out;
  std::istringstream in(device.Read("Telvix.log"));
  for (std::string line; std::getline(in, line);) {
    size_t sp = line.find_last_of(' ');
    out.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
  }
  return out;
}
