// The host layer allocates beneath some of its calls (path mapping, handle tables, threads). No
// exception may leave the library, and one thrown in the middle of an open would lose what the
// open holds so far: such a call is made through this guard, and running out of memory in it
// counts as the call failing, with the failure value it answers anyway.
#pragma once

#include <new>
#include <utility>

template <class Result, class Call>
Result dmt_host_guard(Result failed, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const std::bad_alloc&) {
    return failed;
  }
}
