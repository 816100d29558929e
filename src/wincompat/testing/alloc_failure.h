// Allocation failures on demand, for the tests of what a library answers when memory runs out. A test
// binary that links the library orvik_alloc_failure gets an operator new that, once armed, fails one
// chosen allocation of the arming thread with std::bad_alloc (new(std::nothrow) then answers null);
// every other allocation and every other thread are served as usual.
//
// To reach every allocation of a call: arm 0, 1, 2, ... until a run in which nothing failed.
#pragma once

// The calling thread's allocation number `skip` from now (0 is the next one) fails; -1 disarms.
void TestAlloc_FailAt(long skip);
// Whether the armed failure has happened since the last TestAlloc_FailAt.
bool TestAlloc_Failed();

// Runs `call` once for each of its allocations with that allocation failing, then once more with
// none failing; `check(failed)` runs after each call. Answers the number of allocations that were
// made to fail (stopping at `limit`).
template <class Call, class Check>
int TestAlloc_EveryFailure(Call call, Check check, int limit = 10000) {
  int failures = 0;
  for (long skip = 0; failures < limit; ++skip) {
    TestAlloc_FailAt(skip);
    call();
    const bool failed = TestAlloc_Failed();
    TestAlloc_FailAt(-1);
    check(failed);
    if (!failed) break;
    ++failures;
  }
  return failures;
}
