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
  int zoneMinutes = 9 * 60;  // ORVIK_GPS_ZONE
};

// Null or empty: gpsd on its usual port. False with a reason for a malformed value.
bool GPS_ParseSource(const char* setting, GPS_SourceConfig* out, std::string* error);

// The device's time zone, which the records' date and time are given in (ORVIK_GPS_ZONE): "UTC", or
// an offset east of UTC "+HH:MM" / "-HH:MM" (also "+HH"), at most 14 hours. Null or empty: Japan
// Standard Time, +09:00, the zone the device is sold in. False with a reason for a malformed value.
bool GPS_ParseZone(const char* setting, int* minutesEast, std::string* error);
