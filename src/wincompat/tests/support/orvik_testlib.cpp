// A library for the host layer's module tests, loaded by name from the program folder. It exports
// one function by name, one by ordinal, and a counter whose state shows when the library was
// really unloaded and loaded afresh.
namespace {
int g_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int orvik_testlib_answer() { return 42; }

extern "C" __attribute__((visibility("default"))) int orvik_ordinal_14(int value) { return value * 2; }

extern "C" __attribute__((visibility("default"))) int orvik_testlib_count() { return ++g_calls; }
