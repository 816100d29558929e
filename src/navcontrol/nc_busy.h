// The facades' exclusion flags: one atomic byte each, set by one exchange, 10 ms turns while another
// holder has it, cleared on every way out of the holder's scope.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

inline void NC_BusyTurn() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

inline void NC_TakeBusy(std::atomic<uint8_t>& flag) {
  while (flag.exchange(1, std::memory_order_acq_rel) == 1) NC_BusyTurn();
}
inline void NC_ClearBusy(std::atomic<uint8_t>& flag) { flag.store(0, std::memory_order_release); }

class NC_BusyHold {
 public:
  explicit NC_BusyHold(std::atomic<uint8_t>& flag) : flag_(flag) { NC_TakeBusy(flag_); }
  ~NC_BusyHold() { NC_ClearBusy(flag_); }
  NC_BusyHold(const NC_BusyHold&) = delete;
  NC_BusyHold& operator=(const NC_BusyHold&) = delete;

 private:
  std::atomic<uint8_t>& flag_;
};

inline void NC_WaitBusy(const std::atomic<uint8_t>& flag) {
  while (flag.load(std::memory_order_acquire) == 1) NC_BusyTurn();
}
