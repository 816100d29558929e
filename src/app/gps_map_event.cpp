/*
 * Passes position records between threads through one slot that each new record overwrites, with a
 * posted message only as the signal to fetch it.
 */
#include "app/gps_map_event.h"

#include <cstring>

#include "wfc/messages.h"
#include "wincompat/winuser.h"

CGpsMapEvent::~CGpsMapEvent() = default;

long CGpsMapEvent::OnData(const uint8_t* record) {
  if (!record) return 0;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(record_, record, GPS_RECORD_SIZE);
    post = !pending_;
    pending_ = true;
  }
  if (!post) return 1;  // the queued message will take this newer record
  HWND window = window_.load();
  const BOOL posted = window && IsWindow(window) ? PostMessageW(window, WFC_Messages().gpsData, 0, 0) : FALSE;
  // No message is on its way to clear the mark; left set, it would make later OnData calls return
  // 1 without posting.
  if (!posted) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
  }
  return posted;
}

long CGpsMapEvent::OnStatus(uint8_t state) {
  HWND window = window_.load();
  return window && IsWindow(window) ? PostMessageW(window, WFC_Messages().gpsChangeSt, state, 0) : 0;
}

bool CGpsMapEvent::TakeRecord(uint8_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied even when nothing is pending: out then holds the previous record again, or zeros before
  // the first.
  std::memcpy(out, record_, GPS_RECORD_SIZE);
  const bool was = pending_;
  pending_ = false;
  return was;
}
