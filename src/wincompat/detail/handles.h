// The handle table behind HANDLE values. Files, mappings, find searches, events, mutexes and threads
// are host objects kept alive by the table while their handle is open; a handle value is an index
// tag, never a host pointer, so a stale or forged value is refused instead of dereferenced.
#pragma once

#include <memory>

#include "wincompat/wintypes.h"

class HostObject {
 public:
  enum class Kind { File, Mapping, Find, Event, Mutex, Thread, Other };
  explicit HostObject(Kind kind) : kind_(kind) {}
  virtual ~HostObject() = default;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Registers obj and returns its new handle (never null nor INVALID_HANDLE_VALUE).
HANDLE HostHandle_Open(std::shared_ptr<HostObject> obj);
// The object of an open handle, or null (last error ERROR_INVALID_HANDLE) when the handle is not open
// or names an object of another kind.
std::shared_ptr<HostObject> HostHandle_Get(HANDLE h);
std::shared_ptr<HostObject> HostHandle_Get(HANDLE h, HostObject::Kind kind);
// Forgets the handle; the object dies with its last reference. False for a handle that is not open.
bool HostHandle_Close(HANDLE h);
// Number of open handles, for the tests' leak checks.
size_t HostHandle_Count();

template <class T>
std::shared_ptr<T> HostHandle_As(HANDLE h, HostObject::Kind kind) {
  return std::static_pointer_cast<T>(HostHandle_Get(h, kind));
}
