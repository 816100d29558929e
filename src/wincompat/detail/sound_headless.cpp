// The headless sound backend: no audio device, the same timing. A sound "plays" for its length; a
// synchronous call waits that long, and a stop ends the wait at once.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "wincompat/detail/sound_backend.h"

namespace {

class HeadlessSound : public SoundBackend {
 public:
  const char* Name() const override { return "headless"; }

  bool Play(std::shared_ptr<const WavSound> sound, bool wait, bool loop) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++generation_;
    unsigned long my = generation_;
    loop_ = loop;
    end_ = Clock::now() + std::chrono::milliseconds(sound->DurationMs());
    cv_.notify_all();
    if (!wait) return true;
    cv_.wait_until(lock, end_, [&] { return generation_ != my; });
    return true;
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++generation_;
    loop_ = false;
    end_ = Clock::now();
    cv_.notify_all();
  }

  bool Playing() override {
    std::lock_guard<std::mutex> lock(mu_);
    return loop_ || Clock::now() < end_;
  }

 private:
  typedef std::chrono::steady_clock Clock;
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned long generation_ = 0;
  bool loop_ = false;
  Clock::time_point end_ = Clock::now();
};

}  // namespace

std::unique_ptr<SoundBackend> Sound_MakeHeadless() { return std::make_unique<HeadlessSound>(); }
