#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "outside/fixtar/detail/gps_source.h"
#include "outside/fixtar/detail/nmea_reader.h"
#include "outside/fixtar/fixtar.h"
#include "platform/log.h"

CGpsEvent::~CGpsEvent() = default;
long CGpsEvent::OnData(const uint8_t*) { return 0; }
long CGpsEvent::OnStatus(uint8_t) { return 0; }

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetry = std::chrono::seconds(3);
// A gpsd or a receiver that is not there yet is tried again soon for the first three seconds, then
// less often: a gpsd started with its source passes on nothing of what the source sent before a
// client watched, so every second waited is fixes lost.
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr int kQuickAttempts = 12;
// A fix still waiting for its GGA or GSA goes out after this long without data.
constexpr int kIdleFlushMs = 400;

speed_t BaudConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

}  // namespace

struct __attribute__((visibility("hidden"))) CGpsConnection::Impl {
  GPS_SourceConfig config;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex wakeMutex;  // only for the waits between attempts
  std::condition_variable wake;
  // Held while a callback runs and while the listener or the pause changes: so a pause or the
  // destructor waits for the callback in progress, and none starts after them.
  std::mutex deliverMutex;
  CGpsEvent* listener = nullptr;
  bool paused = false;
  bool initialized = false;
  uint8_t state = GPS_STATE_NO_SOURCE;     // thread only
  uint8_t reported = GPS_STATE_NO_SOURCE;  // under deliverMutex
  // Replay pacing.
  int64_t lastFixMillis = -1;
  int64_t anchorMillis = 0;
  Clock::time_point anchorAt;

  void Run();
  void RunStream(int fd);
  bool RunReplay();
  int OpenGpsd();
  int OpenSerial();
  // Sleeps, or less once the connection ends; false once it ends.
  bool Wait(Clock::duration d) {
    std::unique_lock<std::mutex> l(wakeMutex);
    return !wake.wait_for(l, d, [this] { return stop.load(); });
  }
  void SetState(uint8_t s) {
    state = s;
    std::lock_guard<std::mutex> l(deliverMutex);
    ReportStateLocked();
  }
  void ReportStateLocked() {
    if (listener && !paused && reported != state) {
      reported = state;
      listener->OnStatus(state);
    }
  }
  void Deliver(const GPS_Fix& fix) {
    uint8_t record[GPS_RECORD_SIZE];
    GPS_EncodeRecord(fix, record);
    state = fix.status == 'A' ? GPS_STATE_FIX : GPS_STATE_NO_FIX;
    std::lock_guard<std::mutex> l(deliverMutex);
    if (stop || !listener || paused) return;
    ReportStateLocked();
    listener->OnData(record);
  }
};

CGpsConnection::CGpsConnection() : impl_(new Impl) {}

CGpsConnection::~CGpsConnection() {
  {
    std::lock_guard<std::mutex> l(impl_->wakeMutex);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  delete impl_;
}

bool CGpsConnection::Initialize() {
  if (impl_->initialized) return false;
  const char* setting = std::getenv("ORVIK_GPS");
  std::string error;
  if (!GPS_ParseSource(setting, &impl_->config, &error)) {
    std::u16string text = u"fixtar: ORVIK_GPS ";
    for (char c : error) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    LOG_Printf(LOG_CAT_LOC, u"%s", text.c_str());
    return false;
  }
  if (!GPS_ParseZone(std::getenv("ORVIK_GPS_ZONE"), &impl_->config.zoneMinutes, &error)) {
    std::u16string text = u"fixtar: ORVIK_GPS_ZONE ";
    for (char c : error) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    LOG_Printf(LOG_CAT_LOC, u"%s", text.c_str());
    return false;
  }
  impl_->initialized = true;
  if (impl_->config.kind != GPS_SourceConfig::None) impl_->thread = std::thread([this] { impl_->Run(); });
  return true;
}

bool CGpsConnection::SetEventClass(CGpsEvent* listener) {
  std::lock_guard<std::mutex> l(impl_->deliverMutex);
  impl_->listener = listener;
  return true;
}

bool CGpsConnection::PauseEvent(bool pause) {
  std::lock_guard<std::mutex> l(impl_->deliverMutex);
  impl_->paused = pause;
  return true;
}

void CGpsConnection::Impl::Run() {
  int attempts = 0;
  while (!stop) {
    if (config.kind == GPS_SourceConfig::Replay) {
      if (!RunReplay()) continue;  // not there yet: tried again
      if (stop) break;
      // A log that ended without "loop" has nothing more to give.
      SetState(GPS_STATE_NO_SOURCE);
      if (!config.loop) {
        Wait(std::chrono::hours(24 * 365));
        break;
      }
      continue;
    }
    const int fd = config.kind == GPS_SourceConfig::Gpsd ? OpenGpsd() : OpenSerial();
    if (fd < 0) {
      SetState(GPS_STATE_NO_SOURCE);
      Wait(attempts++ < kQuickAttempts ? kFirstRetry : kRetry);
      continue;
    }
    attempts = 0;
    RunStream(fd);
    close(fd);
    SetState(GPS_STATE_NO_SOURCE);
    if (!stop) Wait(kRetry);
  }
}

int CGpsConnection::Impl::OpenGpsd() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(config.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // The receiver's own sentences, as they come.
  static const char kWatch[] = "?WATCH={\"enable\":true,\"raw\":1};\n";
  if (send(fd, kWatch, sizeof kWatch - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kWatch - 1)) {
    close(fd);
    return -1;
  }
  return fd;
}

int CGpsConnection::Impl::OpenSerial() {
  const int fd = open(config.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    cfsetispeed(&tio, BaudConstant(config.baud));
    cfsetospeed(&tio, BaudConstant(config.baud));
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

void CGpsConnection::Impl::RunStream(int fd) {
  SetState(GPS_STATE_NO_FIX);
  NmeaReader reader([this](const GPS_Fix& fix, int64_t) { Deliver(fix); });
  reader.SetZone(config.zoneMinutes);
  int idleMs = 0;
  char buffer[512];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) {
      if ((idleMs += 100) >= kIdleFlushMs) reader.Flush();
      continue;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      reader.Flush();  // the source is gone: its last epoch is whole as far as it went
      return;
    }
    idleMs = 0;
    reader.Feed(buffer, static_cast<size_t>(n));
  }
}

bool CGpsConnection::Impl::RunReplay() {
  FILE* file = std::fopen(config.path.c_str(), "rb");
  if (!file) {
    SetState(GPS_STATE_NO_SOURCE);
    Wait(kRetry);
    return false;
  }
  SetState(GPS_STATE_NO_FIX);
  lastFixMillis = -1;
  NmeaReader reader([this](const GPS_Fix& fix, int64_t utcMillis) {
    // The fixes keep their distances in time, divided by the speed, on one schedule from the first
    // fix (so that waiting late does not add up over a long log); a gap that runs backwards or beyond
    // a minute (a log put together from pieces) starts the schedule again without waiting.
    const int64_t gap = lastFixMillis >= 0 ? utcMillis - lastFixMillis : -1;
    if (gap <= 0 || gap > 60000) {
      anchorMillis = utcMillis;
      anchorAt = Clock::now();
    } else {
      const auto due = anchorAt + std::chrono::microseconds(
                                      static_cast<int64_t>(static_cast<double>(utcMillis - anchorMillis) * 1000 / config.speed));
      if (!Wait(due - Clock::now())) return;
    }
    lastFixMillis = utcMillis;
    Deliver(fix);
  });
  reader.SetZone(config.zoneMinutes);
  char buffer[512];
  size_t n = 0;
  while (!stop && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) reader.Feed(buffer, n);
  if (!stop) reader.Flush();
  std::fclose(file);
  return true;
}
