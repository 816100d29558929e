// The sound backends behind PlaySoundW: headless (keeps the timing, plays nothing) and SDL2 audio.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct WavSound {
  unsigned sampleRate = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
  std::vector<unsigned char> data;  // the PCM samples
  unsigned DurationMs() const {
    if (!sampleRate || !blockAlign) return 0;
    return static_cast<unsigned>((static_cast<unsigned long long>(data.size() / blockAlign) * 1000) / sampleRate);
  }
};

// Parses a RIFF WAVE file image: PCM, 1 or 2 channels, 8 or 16 bits. False for anything else,
// including a data chunk that runs past the end of the file.
bool Wav_Parse(const std::vector<unsigned char>& file, WavSound* out);

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  virtual const char* Name() const = 0;
  // Starts the sound (stopping what plays); with wait, returns when it has played or was stopped.
  virtual bool Play(std::shared_ptr<const WavSound> sound, bool wait, bool loop) = 0;
  virtual void Stop() = 0;
  virtual bool Playing() = 0;
};

std::unique_ptr<SoundBackend> Sound_MakeHeadless();
std::unique_ptr<SoundBackend> Sound_MakeSdl();  // null when SDL audio cannot be opened
