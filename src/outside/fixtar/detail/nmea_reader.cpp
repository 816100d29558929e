#include "outside/fixtar/detail/nmea_reader.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr size_t kMaxFields = 40;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A plain decimal number: digits with at most one point, a leading '-' only when allowed.
bool Number(const std::string& text, double* value, bool negative = false) {
  if (text.empty() || text.size() > 20) return false;
  size_t i = 0, digits = 0, points = 0;
  if (negative && text[0] == '-') i = 1;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') ++points;
    else if (text[i] >= '0' && text[i] <= '9') ++digits;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value);
}

bool Integer(const std::string& text, int lo, int hi, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// hhmmss or hhmmss.sss: the second of the day and the milliseconds.
bool Time(const std::string& text, int* secondOfDay, int* millis) {
  if (text.size() < 6) return false;
  int h = 0, m = 0, s = 0;
  if (!Integer(text.substr(0, 2), 0, 23, &h) || !Integer(text.substr(2, 2), 0, 59, &m) ||
      !Integer(text.substr(4, 2), 0, 60, &s))
    return false;
  *millis = 0;
  if (text.size() > 6) {
    if (text[6] != '.' || text.size() == 7 || text.size() > 10) return false;
    int fraction = 0;
    if (!Integer(text.substr(7), 0, 999, &fraction)) return false;
    for (size_t k = text.size() - 7; k < 3; ++k) fraction *= 10;
    *millis = fraction;
  }
  *secondOfDay = h * 3600 + m * 60 + s;
  return true;
}

// ddmm.mmmm (latitude, 2 degree digits) or dddmm.mmmm (longitude, 3) and its hemisphere, to 1/256
// arc-second, rounded.
bool Angle(const std::string& text, const std::string& hemisphere, int degreeDigits, int32_t* out) {
  const char positive = degreeDigits == 2 ? 'N' : 'E', negative = degreeDigits == 2 ? 'S' : 'W';
  if (hemisphere.size() != 1 || (hemisphere[0] != positive && hemisphere[0] != negative)) return false;
  const size_t point = text.find('.');
  if ((point == std::string::npos ? text.size() : point) != static_cast<size_t>(degreeDigits) + 2) return false;
  int degrees = 0;
  double minutes = 0;
  if (!Integer(text.substr(0, degreeDigits), 0, degreeDigits == 2 ? 90 : 180, &degrees) ||
      !Number(text.substr(degreeDigits), &minutes) || minutes >= 60)
    return false;
  const double units = degrees * 921600.0 + minutes * 15360.0;
  if (units > (degreeDigits == 2 ? 90 : 180) * 921600.0) return false;
  const int32_t v = static_cast<int32_t>(std::llround(units));
  *out = hemisphere[0] == negative ? -v : v;
  return true;
}

}  // namespace

void NmeaReader::Reset() {
  line_.clear();
  inLine_ = lineBroken_ = false;
  pending_ = Pending{};
  ggaSecond_ = -1;
  gsaAfterGga_ = false;
}

void NmeaReader::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '$') {
      // A new sentence; whatever was being read without its line break was cut.
      line_.assign(1, c);
      inLine_ = true;
      lineBroken_ = false;
      continue;
    }
    if (!inLine_) continue;
    if (c == '\n') {
      if (!lineBroken_) {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        TakeLine(line_);
      }
      line_.clear();
      inLine_ = false;
      continue;
    }
    if (line_.size() + 2 >= NMEA_MAX_SENTENCE + 1) lineBroken_ = true;  // no room left for CR LF
    if (!lineBroken_) line_.push_back(c);
  }
}

bool NmeaReader::TakeLine(const std::string& line) {
  // "$" body "*" two hexadecimal digits; the body is printable ASCII without '$' and '*'.
  if (line.size() < 4 || line.size() + 2 > NMEA_MAX_SENTENCE || line[0] != '$') return false;
  const size_t star = line.size() - 3;
  if (line[star] != '*') return false;
  const int hi = Hex(line[star + 1]), lo = Hex(line[star + 2]);
  if (hi < 0 || lo < 0) return false;
  uint8_t sum = 0;
  for (size_t i = 1; i < star; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c > 0x7E || c == '$' || c == '*') return false;
    sum ^= c;
  }
  if (sum != (hi << 4 | lo)) return false;

  std::string fields[kMaxFields];
  size_t count = 0;
  size_t start = 1;
  for (size_t i = 1; i <= star; ++i) {
    if (i == star || line[i] == ',') {
      if (count == kMaxFields) return false;
      fields[count++] = line.substr(start, i - start);
      start = i + 1;
    }
  }
  const std::string& address = fields[0];
  if (address.size() != 5) return false;
  const std::string type = address.substr(2);
  if (type == "RMC") return TakeRmc(fields, count);
  if (type == "GGA") return TakeGga(fields, count);
  if (type == "GSA") return TakeGsa(fields, count);
  if (type == "GSV") return TakeGsv(fields, count);
  return false;
}

bool NmeaReader::TakeRmc(const std::string* f, size_t count) {
  if (count < 10) return false;
  int second = 0, millis = 0;
  if (!Time(f[1], &second, &millis)) return false;
  if (f[2] != "A" && f[2] != "V") return false;
  int day = 0, month = 0, year = 0;
  if (f[9].size() != 6 || !Integer(f[9].substr(0, 2), 1, 31, &day) || !Integer(f[9].substr(2, 2), 1, 12, &month) ||
      !Integer(f[9].substr(4, 2), 0, 99, &year))
    return false;
  GPS_Fix fix;
  fix.status = f[2][0];
  if (!f[3].empty() || !f[4].empty() || !f[5].empty() || !f[6].empty()) {
    if (!Angle(f[3], f[4], 2, &fix.latitude) || !Angle(f[5], f[6], 3, &fix.longitude)) return false;
  } else if (fix.status == 'A') {
    return false;  // a valid fix without a position
  }
  double knots = 0;
  if (!f[7].empty() && !Number(f[7], &knots)) return false;
  if (knots > 10000) return false;
  int32_t heading = lastHeading_;
  if (!f[8].empty()) {
    double course = 0;
    if (!Number(f[8], &course) || course > 360) return false;
    heading = static_cast<int32_t>(std::lround(course)) % 360;
  }
  // The calendar check: 31 February is refused.
  struct tm utc {};
  utc.tm_year = (year < 80 ? 2000 + year : 1900 + year) - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = second / 3600;
  utc.tm_min = second / 60 % 60;
  utc.tm_sec = second % 60;
  const time_t when = timegm(&utc);
  struct tm check {};
  gmtime_r(&when, &check);
  if (check.tm_mday != day && utc.tm_sec != 60) return false;
  struct tm local {};
  localtime_r(&when, &local);
  char date[48], time[40];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  fix.date = date;
  fix.time = time;
  fix.speed = knots * 1.852;
  fix.heading = heading;
  lastHeading_ = heading;
  fix.mode = 1;

  if (pending_.valid) Deliver();
  pending_.valid = true;
  pending_.fix = fix;
  pending_.utcMillis = static_cast<int64_t>(when) * 1000 + millis;
  pending_.secondOfDay = second;
  pending_.haveGga = false;
  if (ggaSecond_ == second) {
    pending_.haveGga = true;
    pending_.fix.altitude = ggaAltitude_;
    pending_.fix.satellites = ggaSatellites_;
    if (gsaAfterGga_) {
      pending_.fix.mode = gsaMode_;
      pending_.haveGsa = true;
      Deliver();
    }
  }
  return true;
}

bool NmeaReader::TakeGga(const std::string* f, size_t count) {
  if (count < 11) return false;
  int second = 0, millis = 0, quality = 0, satellites = 0;
  if (!Time(f[1], &second, &millis)) return false;
  if (!f[2].empty() || !f[4].empty()) {
    int32_t lat = 0, lon = 0;
    if (!Angle(f[2], f[3], 2, &lat) || !Angle(f[4], f[5], 3, &lon)) return false;
  }
  if (!Integer(f[6], 0, 9, &quality)) return false;
  if (!f[7].empty() && !Integer(f[7], 0, 99, &satellites)) return false;
  double altitude = 0;
  if (!f[9].empty() && (!Number(f[9], &altitude, true) || std::fabs(altitude) > 100000)) return false;
  if (pending_.valid && pending_.secondOfDay != second) Deliver();
  ggaSecond_ = second;
  ggaAltitude_ = altitude;
  ggaSatellites_ = satellites;
  gsaAfterGga_ = false;
  if (pending_.valid) {
    pending_.haveGga = true;
    pending_.fix.altitude = altitude;
    pending_.fix.satellites = satellites;
  }
  return true;
}

bool NmeaReader::TakeGsa(const std::string* f, size_t count) {
  if (count < 18) return false;
  if (f[1] != "A" && f[1] != "M") return false;
  int mode = 0;
  if (!Integer(f[2], 1, 3, &mode)) return false;
  for (size_t i = 3; i < 15; ++i) {
    int prn = 0;
    if (!f[i].empty() && !Integer(f[i], 1, 400, &prn)) return false;
  }
  for (size_t i = 15; i < 18; ++i) {
    double dop = 0;
    if (!f[i].empty() && !Number(f[i], &dop)) return false;
  }
  gsaMode_ = mode;
  if (ggaSecond_ >= 0) gsaAfterGga_ = true;
  if (pending_.valid && pending_.haveGga) {
    pending_.fix.mode = mode;
    pending_.haveGsa = true;
    Deliver();
  }
  return true;
}

bool NmeaReader::TakeGsv(const std::string* f, size_t count) {
  // Total messages, this message's number, satellites in view, then up to four (PRN, elevation,
  // azimuth, SNR) groups; an optional signal id may follow.
  if (count < 4) return false;
  int total = 0, number = 0, inView = 0;
  if (!Integer(f[1], 1, 9, &total) || !Integer(f[2], 1, total, &number) || !Integer(f[3], 0, 99, &inView))
    return false;
  const size_t groups = (count - 4) / 4;
  if (groups > 4) return false;
  for (size_t g = 0; g < groups; ++g) {
    int prn = 0, elevation = 0, azimuth = 0, snr = 0;
    const std::string* s = f + 4 + g * 4;
    if ((!s[0].empty() && !Integer(s[0], 1, 400, &prn)) || (!s[1].empty() && !Integer(s[1], 0, 90, &elevation)) ||
        (!s[2].empty() && !Integer(s[2], 0, 359, &azimuth)) || (!s[3].empty() && !Integer(s[3], 0, 99, &snr)))
      return false;
  }
  return true;
}

void NmeaReader::Flush() {
  if (pending_.valid) Deliver();
}

void NmeaReader::Deliver() {
  Pending p = pending_;
  pending_ = Pending{};
  // Without a fix type from a GSA the kind of the fix is told by what came with it.
  if (p.fix.status != 'A') p.fix.mode = 1;
  else if (!p.haveGsa) p.fix.mode = p.haveGga ? 3 : 2;
  if (sink_) sink_(p.fix, p.utcMillis);
}
