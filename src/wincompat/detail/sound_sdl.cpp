// The SDL2 sound backend: the samples are queued on an audio device opened in the sound's own
// format; a synchronous call waits until the queue has drained (or the sound was stopped).
#include <SDL.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "wincompat/detail/sound_backend.h"

namespace {

// Plays a WavSound by pushing its whole sample block into SDL's audio queue, reopening the device
// only when the format changes. One mutex guards the device, its format, the generation counter
// and the loop sound. A successful Play and every Stop raise the generation, which is how a
// synchronous Play learns that it was superseded. Open has to succeed before Play, because it
// starts the audio subsystem.
class SdlSound : public SoundBackend {
 public:
  ~SdlSound() override {
    if (dev_) SDL_CloseAudioDevice(dev_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  const char* Name() const override { return "sdl"; }

  bool Open() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

  bool Play(std::shared_ptr<const WavSound> sound, bool wait, bool loop) override {
    unsigned long my;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!OpenFor(*sound)) return false;
      SDL_ClearQueuedAudio(dev_);
      if (SDL_QueueAudio(dev_, sound->data.data(), static_cast<Uint32>(sound->data.size())) != 0) return false;
      SDL_PauseAudioDevice(dev_, 0);
      my = ++generation_;
      loopSound_ = loop ? sound : nullptr;
    }
    if (!wait) return true;
    while (true) {
      {
        // Locked afresh for each poll and released before the sleep, so that Stop or another Play
        // can get in between.
        std::lock_guard<std::mutex> lock(mu_);
        if (generation_ != my || SDL_GetQueuedAudioSize(dev_) == 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++generation_;
    loopSound_ = nullptr;
    if (dev_) SDL_ClearQueuedAudio(dev_);
  }

  // Also keeps a loop going: the refill happens only here, so the caller has to keep asking. A
  // 40000-byte loop is queued again once fewer than 20000 bytes remain.
  bool Playing() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!dev_) return false;
    // A looping sound is queued again whenever the queue runs low.
    if (loopSound_ && SDL_GetQueuedAudioSize(dev_) < loopSound_->data.size() / 2)
      SDL_QueueAudio(dev_, loopSound_->data.data(), static_cast<Uint32>(loopSound_->data.size()));
    return SDL_GetQueuedAudioSize(dev_) > 0;
  }

 private:
  bool OpenFor(const WavSound& s) {
    if (dev_ && s.sampleRate == rate_ && s.channels == channels_ && s.bitsPerSample == bits_) return true;
    if (dev_) SDL_CloseAudioDevice(dev_);
    // Cleared first, so that after a failed open the old format fields cannot match a closed
    // device.
    dev_ = 0;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(s.sampleRate);
    want.format = s.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(s.channels);
    want.samples = 1024;
    // With no format changes allowed, SDL converts for the hardware itself. The device starts
    // paused, hence the unpause in Play.
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!dev_) return false;
    rate_ = s.sampleRate;
    channels_ = s.channels;
    bits_ = s.bitsPerSample;
    return true;
  }

  std::mutex mu_;
  SDL_AudioDeviceID dev_ = 0;
  unsigned rate_ = 0, channels_ = 0, bits_ = 0;
  unsigned long generation_ = 0;
  std::shared_ptr<const WavSound> loopSound_;
};

}  // namespace

std::unique_ptr<SoundBackend> Sound_MakeSdl() {
  auto s = std::make_unique<SdlSound>();
  if (!s->Open()) return nullptr;
  return s;
}
