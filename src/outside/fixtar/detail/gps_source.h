// The value of ORVIK_GPS, read.
#pragma once

#include <string>

struct GPS_SourceConfig {
  enum Kind { Gpsd, Serial, Replay, None } kind = Gpsd;
  std::string path;  // serial device or replay file (host paths)
  int port = 2947;
  int baud = 4800;
  double speed = 1;
  bool loop = false;
};

// Null or empty: gpsd on its usual port. False with a reason for a malformed value.
bool GPS_ParseSource(const char* setting, GPS_SourceConfig* out, std::string* error);
