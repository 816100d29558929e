// Linked into every executable of the sanitizer build, so that a test run by hand behaves as under
// the test command.
extern "C" {

// The slow unwinder on allocation walks through outside libraries built without frame pointers, so a
// leak suppression can name the outside function a leak belongs to instead of a whole library.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks of outside libraries that our code cannot free, each named as narrowly as the library allows.
// fontconfig loses a few bytes of its own configuration while parsing its XML files, once per
// process; nothing of ours holds or can free them.
const char* __lsan_default_suppressions() { return "leak:FcInitLoadConfigAndFonts\n"; }
}
