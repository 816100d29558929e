// Linked into every executable of the sanitizer build, so that a test run by hand behaves as under
// the test command.
extern "C" {

// Allocation stacks are taken by the frame-pointer unwinder: the slow one, run on every allocation,
// made the instrumented test runs several times slower (a test on the synthetic country 54 s with
// it against 375 s without). Its stacks end where an outside library built without frame pointers
// is entered, so an outside library's own leak is named by its library, not its function.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks of outside libraries that our code cannot free. fontconfig loses a few bytes of its own
// configuration while parsing its XML files, once per process (deep inside FcInitLoadConfigAndFonts,
// which the fast unwinder does not reach); nothing of ours holds or can free them. The patterns our
// text drawing asks fontconfig for are destroyed where they are made (wincompat's gdi_text.cpp).
const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
}
