// The replaced allocation functions of alloc_failure.h. They allocate with malloc and release with
// free in every form, so that a sanitizer runtime sees matching pairs; the aligned forms stay the
// runtime's own, also in pairs.
#include "wincompat/testing/alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long t_countdown = -1;
thread_local bool t_failed = false;

void* Allocate(std::size_t n) {
  if (t_countdown >= 0 && t_countdown-- == 0) {
    t_failed = true;
    return nullptr;
  }
  return std::malloc(n ? n : 1);
}
}  // namespace

void TestAlloc_FailAt(long skip) {
  t_countdown = skip;
  t_failed = false;
}

bool TestAlloc_Failed() { return t_failed; }

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
