/*
 * Turns two text settings into values: a colon-separated GPS source and a time zone offset. Both
 * parsers store the defaults first and accept null or empty text as those defaults. Other text is
 * checked piece by piece, and the first misfit returns false with a reason in *error. By then the
 * output may be partly filled, so it is meaningful only after true.
 */
#include "outside/fixtar/detail/gps_source.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Empty pieces are kept, so "a::b" gives three and empty text gives one; p[0] therefore exists for
// every input.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ':') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

bool Whole(const std::string& text, long lo, long hi, int* out) {
  // Nine digits at most fit a 32-bit long, and the digit test refuses the signs and spaces strtol
  // would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool GPS_ParseSource(const char* setting, GPS_SourceConfig* out, std::string* error) {
  *out = GPS_SourceConfig{};
  const std::string value = setting ? setting : "";
  if (value.empty()) return true;
  const std::vector<std::string> p = Split(value);
  if (p[0] == "none" && p.size() == 1) {
    out->kind = GPS_SourceConfig::None;
    return true;
  }
  if (p[0] == "gpsd" && p.size() <= 2) {
    if (p.size() == 2 && !Whole(p[1], 1, 65535, &out->port)) return *error = "bad port", false;
    return true;
  }
  if (p[0] == "serial" && p.size() >= 2 && p.size() <= 3 && !p[1].empty()) {
    out->kind = GPS_SourceConfig::Serial;
    out->path = p[1];
    if (p.size() == 3) {
      static const int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
      bool known = false;
      // Whole stores the number before the table is consulted, so 9601 is left in baud although
      // the call fails.
      if (Whole(p[2], 1, 115200, &out->baud))
        for (int r : kRates) known = known || r == out->baud;
      if (!known) return *error = "bad baud rate", false;
    }
    return true;
  }
  if (p[0] == "replay" && p.size() >= 2 && p.size() <= 4 && !p[1].empty()) {
    out->kind = GPS_SourceConfig::Replay;
    out->path = p[1];
    size_t next = 2;
    // The speed may be left out: "replay:f:loop" skips this block and keeps speed 1.
    if (next < p.size() && p[next] != "loop") {
      char* end = nullptr;
      const double speed = std::strtod(p[next].c_str(), &end);
      // An empty piece also leaves *end at zero, hence its own test.
      if (p[next].empty() || *end || !std::isfinite(speed) || speed <= 0 || speed > 10000)
        return *error = "bad replay speed", false;
      out->speed = speed;
      ++next;
    }
    if (next < p.size()) {
      if (p[next] != "loop") return *error = "bad replay option", false;
      out->loop = true;
      ++next;
    }
    // Catches leftovers, as in "replay:f:loop:2".
    if (next != p.size()) return *error = "bad replay option", false;
    return true;
  }
  *error = "is not gpsd[:PORT], serial:DEVICE[:BAUD], replay:FILE[:SPEED][:loop] or none";
  return false;
}

bool GPS_ParseZone(const char* setting, int* minutesEast, std::string* error) {
  const std::string value = setting ? setting : "";
  *minutesEast = 9 * 60;
  if (value.empty()) return true;
  if (value == "UTC") {
    *minutesEast = 0;
    return true;
  }
  int hours = 0, minutes = 0;
  const bool sign = value[0] == '+' || value[0] == '-';
  const bool shape = sign && (value.size() == 3 || (value.size() == 6 && value[3] == ':'));
  // The total is checked too: "+14:30" passes both ranges but makes 870 minutes, over 840.
  if (!shape || !Whole(value.substr(1, 2), 0, 14, &hours) ||
      (value.size() == 6 && !Whole(value.substr(4, 2), 0, 59, &minutes)) || hours * 60 + minutes > 14 * 60)
    return *error = "is not UTC, +HH:MM or -HH:MM (at most 14 hours)", false;
  *minutesEast = (value[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}
