// The map's positioning listener. On the positioning thread it keeps the newest position record and
// posts WM_OR_GPSDATA only when none is waiting, so that at most one position message is queued and
// the user-interface thread, taking the record out, always gets a whole and the newest one. The
// message's parameters carry nothing to follow. Status changes are posted (WM_OR_GPSCHANGEST with
// the state byte): a send from the positioning thread could wait forever on a user-interface thread
// that is itself waiting for the positioning thread to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "outside/fixtar/fixtar.h"
#include "vistrel/vistrel.h"
#include "wincompat/wintypes.h"

class CGpsMapEvent : public CGpsEvent, public CMapEvent {
 public:
  CGpsMapEvent() = default;
  ~CGpsMapEvent() override;
  CGpsMapEvent(const CGpsMapEvent&) = delete;
  CGpsMapEvent& operator=(const CGpsMapEvent&) = delete;

  // Positioning thread.
  long OnData(const uint8_t* record) override;
  long OnStatus(uint8_t state) override;

  // The window the messages go to; changed only while no delivery runs (before the connection is
  // registered, or while it is paused).
  void SetTargetWindow(HWND window) { window_.store(window); }
  HWND GetTargetWindow() const { return window_.load(); }
  // User-interface thread: the newest record into out (GPS_RECORD_SIZE bytes) and the pending mark
  // cleared; false when no record came since the last one was taken.
  bool TakeRecord(uint8_t* out);

 private:
  std::mutex mutex_;  // over record_ and pending_ only
  uint8_t record_[GPS_RECORD_SIZE] = {};
  bool pending_ = false;
  std::atomic<HWND> window_{nullptr};
};
