// The open-stream cache. The table lives in process memory of its own, outside every stream's
// I/O context, so it outlives the streams it holds; its lock makes open and close safe to call
// from two threads, although a stream itself is still used by one thread at a time.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pellock/detail/stream.h"
#include "pellock/detail/stream_cache.h"
#include "pellock/pellock.h"

namespace {

struct Slot {
  char16_t* path;   // null for an empty slot
  char16_t mode[4];
  dmt_file* stream;
  uint16_t stamp;
  uint32_t uses;    // openers that have not closed it; 0 = released
};

// Plain data only: nothing here has a destructor that could run in the wrong order when the
// library is unloaded.
Slot* g_slots = nullptr;
uint16_t g_tick = 0;

// The lock is made on first use and never destroyed, so the flush at unload can still take it
// whatever order the unload runs destructors in.
std::mutex& CacheLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

struct Lock {
  std::lock_guard<std::mutex> held{CacheLock()};
};

uint32_t Len16(const char16_t* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Mode strings are compared with their terminators: "rb" and "rb+" differ.
bool SameMode(const char16_t* kept, const char16_t* mode) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (kept[i] != mode[i]) return false;
    if (mode[i] == 0) return true;
  }
  return false;
}

bool SamePath(const char16_t* kept, const char16_t* path) {
  for (uint32_t i = 0;; ++i) {
    if (kept[i] != path[i]) return false;
    if (path[i] == 0) return true;
  }
}

void FreeSlot(Slot* s) {
  std::free(s->path);
  *s = Slot{};
}

Slot* Find(const dmt_file* f) {
  if (!g_slots || !f) return nullptr;
  for (uint32_t i = 0; i < DMT_CACHE_SLOTS; ++i)
    if (g_slots[i].path && g_slots[i].stream == f) return &g_slots[i];
  return nullptr;
}

}  // namespace

DmtCacheLookup dmt_cache_lookup(const char16_t* path, const char16_t* mode, dmt_file** out) {
  Lock lock;
  *out = nullptr;
  ++g_tick;
  if (!g_slots || !path || !mode) return DMT_CACHE_MISS;
  for (uint32_t i = 0; i < DMT_CACHE_SLOTS; ++i) {
    Slot& s = g_slots[i];
    if (!s.path || !SamePath(s.path, path) || !SameMode(s.mode, mode)) continue;
    if (s.uses > 0) return DMT_CACHE_BUSY;
    s.stamp = g_tick;
    s.uses = 1;
    s.stream->last_error = 0;
    s.stream->position = 0;
    *out = s.stream;
    return DMT_CACHE_HIT;
  }
  return DMT_CACHE_MISS;
}

void dmt_cache_insert(dmt_file* f, const char16_t* path, const char16_t* mode) {
  if (!f || !path || !mode) return;
  const uint32_t mode_len = Len16(mode);
  if (mode_len > 3) return;  // only modes of up to three characters are kept
  const uint32_t n = Len16(path);
  auto* copy = static_cast<char16_t*>(std::malloc(2 * (n + 1)));
  if (!copy) return;
  std::memcpy(copy, path, 2 * (n + 1));
  dmt_file* victim = nullptr;
  {
    Lock lock;
    if (!g_slots) g_slots = static_cast<Slot*>(std::calloc(DMT_CACHE_SLOTS, sizeof(Slot)));
    if (!g_slots) {
      std::free(copy);
      return;
    }
    Slot* slot = nullptr;
    for (uint32_t i = 0; i < DMT_CACHE_SLOTS && !slot; ++i)
      if (!g_slots[i].path) slot = &g_slots[i];
    if (!slot) {
      // The oldest by age modulo 2^16; the first of equal ages.
      uint32_t oldest = 0;
      for (uint32_t i = 0; i < DMT_CACHE_SLOTS; ++i) {
        const uint16_t age = static_cast<uint16_t>(g_tick - g_slots[i].stamp);
        if (!slot || age > oldest) {
          slot = &g_slots[i];
          oldest = age;
        }
      }
      // A stream still in use only leaves the cache; its own close ends it.
      if (slot->uses == 0) victim = slot->stream;
      FreeSlot(slot);
    }
    slot->path = copy;
    std::memcpy(slot->mode, mode, 2 * (mode_len + 1));
    slot->stream = f;
    slot->stamp = g_tick;
    slot->uses = 1;
  }
  if (victim) dmt_fclose_x(victim, 1);
}

bool dmt_cache_release(dmt_file* f) {
  Lock lock;
  Slot* s = Find(f);
  if (!s) return false;
  if (s->uses > 0) --s->uses;
  return true;
}

void dmt_cache_remove(dmt_file* f) {
  Lock lock;
  if (Slot* s = Find(f)) FreeSlot(s);
}

bool dmt_cache_contains(const dmt_file* f) {
  Lock lock;
  return Find(f) != nullptr;
}

extern "C" void dmt_fcache_flush(void) {
  dmt_file* held[DMT_CACHE_SLOTS] = {};
  {
    Lock lock;
    if (!g_slots) return;
    // A stream an opener still holds only leaves the cache: closing it here would pull it from
    // under its holder, whose own close ends it.
    for (uint32_t i = 0; i < DMT_CACHE_SLOTS; ++i) {
      held[i] = g_slots[i].path && g_slots[i].uses == 0 ? g_slots[i].stream : nullptr;
      FreeSlot(&g_slots[i]);
    }
    std::free(g_slots);
    g_slots = nullptr;
  }
  for (dmt_file* f : held)
    if (f) dmt_fclose_x(f, 1);
}

// Unloading the library (or the end of the process) closes what the cache still holds.
__attribute__((destructor)) static void FlushAtUnload() { dmt_fcache_flush(); }
