// PlaySoundW over the chosen sound backend: ORVIK_DISPLAY=sdl plays through SDL2 audio,
// ORVIK_DISPLAY=headless keeps the timing without a device; unset, SDL is used when a display is
// there (DISPLAY) and headless otherwise. SDL falling to open also gives headless.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "wincompat/detail/sound_backend.h"
#include "wincompat/host.h"
#include "wincompat/mmsystem.h"
#include "wincompat/sound_log.h"
#include "wincompat/winerror.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

struct SoundState {
  std::mutex mu;
  std::unique_ptr<SoundBackend> backend;
  std::vector<SoundLogEntry> log;
  std::FILE* file = nullptr;  // ORVIK_SOUND_LOG, opened at the first line
  std::string fileName;
};

SoundState& State() {
  static SoundState* s = new SoundState;  // outlives static destructors of callers
  return *s;
}

SoundBackend& Backend() {
  SoundState& s = State();
  if (!s.backend) {
    const char* choice = std::getenv("ORVIK_DISPLAY");
    bool sdl = choice ? std::strcmp(choice, "sdl") == 0 : (std::getenv("DISPLAY") != nullptr);
    if (sdl) s.backend = Sound_MakeSdl();
    if (!s.backend) s.backend = Sound_MakeHeadless();
  }
  return *s.backend;
}

// ORVIK_SOUND_LOG names a host file that gets one line for each sound played and each stop, so that
// a headless drive can be followed by ear on paper: "TICK_MS<TAB>play<TAB>PATH<TAB>DURATION_MS<TAB>MODE"
// or "TICK_MS<TAB>stop". Each line is flushed at once: the program may be killed at any moment.
// Called with the state's lock held.
void WriteFileLine(SoundState& s, const std::string& line) {
  const char* name = std::getenv("ORVIK_SOUND_LOG");
  if (!name || !*name) {
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    return;
  }
  if (!s.file || s.fileName != name) {
    if (s.file) std::fclose(s.file);
    s.fileName = name;
    s.file = std::fopen(name, "a");
    if (!s.file) return;
  }
  std::fprintf(s.file, "%lu\t%s\n", static_cast<unsigned long>(GetTickCount()), line.c_str());
  std::fflush(s.file);
}

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool Wav_Parse(const std::vector<unsigned char>& f, WavSound* out) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    return false;
  bool haveFmt = false;
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    const unsigned char* c = f.data() + pos;
    uint32_t len = Le32(c + 4);
    size_t body = pos + 8;
    if (len > f.size() - body) return false;  // a chunk cut short: the file is truncated
    if (std::memcmp(c, "fmt ", 4) == 0) {
      if (len < 16) return false;
      const unsigned char* b = f.data() + body;
      if (Le16(b) != 1) return false;  // PCM only
      out->channels = Le16(b + 2);
      out->sampleRate = Le32(b + 4);
      out->blockAlign = Le16(b + 12);
      out->bitsPerSample = Le16(b + 14);
      if (out->channels < 1 || out->channels > 2 || (out->bitsPerSample != 8 && out->bitsPerSample != 16) ||
          out->sampleRate < 1000 || out->sampleRate > 192000 ||
          out->blockAlign != out->channels * out->bitsPerSample / 8)
        return false;
      haveFmt = true;
    } else if (std::memcmp(c, "data", 4) == 0) {
      if (!haveFmt) return false;
      out->data.assign(f.begin() + static_cast<long>(body), f.begin() + static_cast<long>(body + len));
      return true;
    }
    pos = body + len + (len & 1);
  }
  return false;
}

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  SoundState& s = State();
  if (!sound || (flags & SND_PURGE)) {
    std::lock_guard<std::mutex> lock(s.mu);
    Backend().Stop();
    WriteFileLine(s, "stop");
    return TRUE;
  }
  if (flags & (SND_MEMORY | SND_ALIAS)) {
    // Neither sounds in memory nor system sound names are used by the system.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::string host;
  if (!Host_MapPath(sound, &host)) return FALSE;
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Voice files are small; a bound keeps a wrong path from reading a huge file into memory.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > (64 << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    SetLastError(ERROR_CANTREAD);
    return FALSE;
  }
  auto wav = std::make_shared<WavSound>();
  if (!Wav_Parse(bytes, wav.get())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool async = flags & SND_ASYNC;
  // A looping sound never ends by itself, so it is always played without waiting.
  bool loop = async && (flags & SND_LOOP);
  SoundBackend* backend;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    backend = &Backend();
    if ((flags & SND_NOSTOP) && backend->Playing()) return FALSE;
    size_t n = 0;
    while (sound[n]) ++n;
    SoundLogEntry e;
    e.path.assign(sound, n);
    e.flags = flags;
    e.sampleRate = wav->sampleRate;
    e.channels = wav->channels;
    e.bitsPerSample = wav->bitsPerSample;
    e.durationMs = wav->DurationMs();
    s.log.push_back(e);
    WriteFileLine(s, "play\t" + WStr_ToUtf8(e.path) + "\t" + std::to_string(e.durationMs) + "\t" +
                         (loop ? "loop" : async ? "async" : "sync"));
  }
  return backend->Play(wav, !async, loop) ? TRUE : FALSE;
}

std::vector<SoundLogEntry> SoundLog_Entries() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().log;
}

void SoundLog_Clear() {
  std::lock_guard<std::mutex> lock(State().mu);
  State().log.clear();
}

std::string Sound_BackendName() {
  std::lock_guard<std::mutex> lock(State().mu);
  return Backend().Name();
}
