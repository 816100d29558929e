#include "wincompat/detail/handles.h"

#include <mutex>
#include <unordered_map>

#include "wincompat/winbase.h"
#include "wincompat/winerror.h"

namespace {

// Handle values start high and step by 4, as the device's do, so that small integers and
// INVALID_HANDLE_VALUE never collide with an open handle.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<HostObject>> objects;
  uintptr_t next = kFirstHandle;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor that closes handles
  return *table;
}

}  // namespace

HANDLE HostHandle_Open(std::shared_ptr<HostObject> obj) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Wraps long before reaching the sentinel values, also while it steps over handles still open.
  uintptr_t value;
  do {
    value = t.next;
    t.next += kHandleStep;
    if (t.next >= 0x7FFFFFF0u) t.next = kFirstHandle;
  } while (t.objects.count(value));
  t.objects.emplace(value, std::move(obj));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HostObject> HostHandle_Get(HANDLE h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<HostObject> HostHandle_Get(HANDLE h, HostObject::Kind kind) {
  std::shared_ptr<HostObject> obj = HostHandle_Get(h);
  if (obj && obj->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return obj;
}

bool HostHandle_Close(HANDLE h) {
  std::shared_ptr<HostObject> victim;  // destroyed outside the lock: a closing thread may need it
  HandleTable& t = Table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    victim = std::move(it->second);
    t.objects.erase(it);
  }
  return true;
}

size_t HostHandle_Count() {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.objects.size();
}

BOOL CloseHandle(HANDLE h) { return HostHandle_Close(h) ? TRUE : FALSE; }
