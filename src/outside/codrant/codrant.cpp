// The map-code library as the navigation program sees it: one call, a map code in, the position of
// its cell out as two decimal texts in 1/256 arc-second. The code is this stand-in's own
// (codrant_code.h, README.md).
#include <cstdio>

#include "codrant_code.h"

namespace {

// The caller's texts hold 256 characters; a position's decimal text is far shorter.
void PutDecimal(long value, char16_t* out) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%ld", value);
  for (int i = 0; i < n; ++i) out[i] = static_cast<char16_t>(text[i]);
  out[n] = 0;
}

}  // namespace

// 1 with the position's texts written; 0, with the texts untouched, when the text is no map code.
extern "C" __attribute__((visibility("default"))) int ConvertMapCodeHRToLonLat(const char16_t* code,
                                                                                char16_t* longitude,
                                                                                char16_t* latitude) {
  long lon = 0, lat = 0;
  if (!longitude || !latitude || !codrant::Decode(code, &lon, &lat)) return 0;
  PutDecimal(lon, longitude);
  PutDecimal(lat, latitude);
  return 1;
}
