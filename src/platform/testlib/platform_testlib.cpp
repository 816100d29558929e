// A library beside the program for the module-call tests: its export leaves a trace in the
// environment, which outlives the library being freed again.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void OrvikPlatformPing() {
  const char* old = std::getenv("ORVIK_PLATFORM_PINGS");
  int n = old ? std::atoi(old) : 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d", n + 1);
  setenv("ORVIK_PLATFORM_PINGS", text, 1);
}
