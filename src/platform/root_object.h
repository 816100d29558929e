// The base of the engine's long-lived service objects: a virtual destructor and a life-state word.
#pragma once

#include <cstdint>

constexpr uint32_t ROOT_STATE_CONSTRUCTED = 0;
constexpr uint32_t ROOT_STATE_DESTROYED = 4;

class RootObject {
 public:
  virtual ~RootObject();
  uint32_t GetState() const { return state_; }

 protected:
  // Only derived classes are made; each declares its own operations after the destructor.
  RootObject() = default;
  RootObject(const RootObject&) = default;
  RootObject& operator=(const RootObject&) = default;

  uint32_t state_ = ROOT_STATE_CONSTRUCTED;
};
