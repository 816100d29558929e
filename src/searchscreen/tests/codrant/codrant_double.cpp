// A double of the map-code library for the answers the program folder's stand-in never gives: a
// code with the asterisk, and a success without a terminator inside the caller's 256-character
// texts (code "999"), as a faulty library could.
#include <cstdio>
#include <cstring>

typedef char16_t WCHAR;

namespace {

struct Entry {
  const char* code;
  long longitude;
  long latitude;
};

// A point inside the test's land-name square 533946 (west edge 128793600, south edge 32870400).
const Entry kTable[] = {
    {"987*654", 128793600 + 40000, 32870400 + 30000},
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
