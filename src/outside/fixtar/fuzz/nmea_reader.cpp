// The sentence reader over any bytes: it may refuse them, never overrun or hang; every fix it makes
// encodes into a record whose texts read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "outside/fixtar/detail/nmea_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NmeaReader reader([](const GPS_Fix& fix, int64_t) {
    uint8_t record[GPS_RECORD_SIZE];
    GPS_EncodeRecord(fix, record);
    GPS_Fix back;
    if (!GPS_DecodeRecord(record, &back) || back.heading < 0 || back.heading > 359) std::abort();
  });
  reader.Feed(reinterpret_cast<const char*>(data), size);
  reader.Flush();
  return 0;
}
