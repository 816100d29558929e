// The NMEA 0183 sentence reader of the positioning library: bytes in, position fixes out. It takes
// RMC, GGA, GSA and GSV of any talker and skips every other sentence; a line that is cut, too long,
// carries bytes outside printable ASCII, lacks its checksum or fails it, or holds a field out of
// range is dropped whole. Bytes between lines are ignored.
//
// One fix is made per sound RMC, with the altitude and satellite count of the GGA of the same second
// and the fix type of the GSA that follows that GGA, whichever order the receiver sends them in: an
// RMC that finds its GGA (and GSA) already read is delivered at once, otherwise it waits for them,
// for the next second's RMC or GGA, or for Flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "outside/fixtar/gps_record.h"

// The longest sentence, '$' and CR LF included.
constexpr size_t NMEA_MAX_SENTENCE = 82;

class NmeaReader {
 public:
  // fix: the record's fields (date and time in the host's local time zone); utcMillis: the fix's UTC
  // time in milliseconds since 1970.
  using FixSink = std::function<void(const GPS_Fix& fix, int64_t utcMillis)>;
  explicit NmeaReader(FixSink sink) : sink_(std::move(sink)) {}

  void Feed(const char* bytes, size_t count);
  // Delivers a fix still waiting for its GGA or GSA.
  void Flush();
  // Forgets everything read (a new source); the last course is kept, as the car's heading is.
  void Reset();

  // One line without its line break, checked and taken; false when it was dropped. For the tests.
  bool TakeLine(const std::string& line);

 private:
  struct Pending {
    bool valid = false;
    GPS_Fix fix;
    int64_t utcMillis = 0;
    int secondOfDay = -1;
    bool haveGga = false;
    bool haveGsa = false;
  };
  bool TakeRmc(const std::string* fields, size_t count);
  bool TakeGga(const std::string* fields, size_t count);
  bool TakeGsa(const std::string* fields, size_t count);
  bool TakeGsv(const std::string* fields, size_t count);
  void Deliver();

  FixSink sink_;
  std::string line_;
  bool inLine_ = false;
  bool lineBroken_ = false;
  Pending pending_;
  // The latest GGA and whether a GSA followed it.
  int ggaSecond_ = -1;
  double ggaAltitude_ = 0;
  int ggaSatellites_ = 0;
  bool gsaAfterGga_ = false;
  int gsaMode_ = 0;
  int32_t lastHeading_ = 0;
};
