// The map-code library's stand-in for the tests: a few codes and their positions (1/256
// arc-second). It writes at most 255 characters and a terminator into each output text, as the
// caller's 256-character buffers require; code "999" answers success without writing a terminator
// inside them, as a faulty library could.
#include <cstdio>
#include <cstring>

typedef char16_t WCHAR;

namespace {

struct Entry {
  const char* code;
  long longitude;
  long latitude;
};

// Two points inside the test's land-name square 533946 (west edge 128793600, south edge 32870400),
// one far outside any land-name data, and the middle of the sample's map (second-level square
// 533935, in the sample's laid-over ward).
const Entry kTable[] = {
    {"5339355", 128736000, 32832000},
    {"123456789", 128793600 + 20000, 32870400 + 20000},
    {"987*654", 128793600 + 40000, 32870400 + 30000},
    {"1111", 128793600 - 500000, 32870400 + 10000},
};

void Write(WCHAR* out, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  int i = 0;
  for (; text[i] && i < 255; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[i] = 0;
}

bool Same(const WCHAR* code, const char* ascii) {
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (code[i] != static_cast<WCHAR>(ascii[i])) return false;
  return code[i] == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ConvertMapCodeHRToLonLat(const WCHAR* code, WCHAR* longitude,
                                                                                WCHAR* latitude) {
  if (!code) return 0;
  if (Same(code, "999")) {
    for (int i = 0; i < 256; ++i) longitude[i] = latitude[i] = u'7';
    return 1;
  }
  for (const Entry& e : kTable)
    if (Same(code, e.code)) {
      Write(longitude, e.longitude);
      Write(latitude, e.latitude);
      return 1;
    }
  return 0;
}
