#include "outside/fixtar/detail/nmea_reader.h"

#include <cmath>
#include <cstdio>
#include <limits>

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
    if (text[i] == '.')
      ++points;
    else if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else
      return false;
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
  if ((point == std::string::npos ? text.size() : point) != static_cast<size_t>(degreeDigits) + 2)
    return false;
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

// Days since 1970 of a calendar date (proleptic Gregorian); false for a day the month lacks.
bool DaysFromCivil(int year, int month, int day, int64_t* days) {
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kLength[month - 1] + (month == 2 && leap)) return false;
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  *days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return true;
}

// The calendar date of a count of days since 1970 (the inverse of DaysFromCivil).
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int doe = static_cast<int>(days - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(yoe + era * 400) + (*month <= 2);
}

// A fix from the sky or reckoned on from it; a manual or simulated position is no fix.
bool GgaQualityIsFix(int quality) { return quality >= 1 && quality <= 6; }
bool ModeLetterIsFix(char c) { return c == 'A' || c == 'D' || c == 'P' || c == 'R' || c == 'F' || c == 'E'; }
// An optional mode indicator: empty or one capital letter.
bool ModeField(const std::string& f) { return f.empty() || (f.size() == 1 && f[0] >= 'A' && f[0] <= 'Z'); }

}  // namespace

void NmeaReader::Reset() {
  line_.clear();
  inLine_ = lineBroken_ = false;
  epoch_ = Epoch{};
  lastDay_ = 0;
  lastMillisOfDay_ = -1;
  sendsRmc_ = sendsGga_ = false;
  epochs_ = 0;
  ggaTalkersSeenCount_ = 0;
  kindsAfterVtg_ = 0;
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
  if (type == "GGA") return TakeGga(address.substr(0, 2), fields, count);
  if (type == "GLL") return TakeGll(fields, count);
  if (type == "GNS") return TakeGns(fields, count);
  if (type == "ZDA") return TakeZda(fields, count);
  if (type == "GSA") return TakeGsa(address.substr(0, 2), fields, count);
  if (type == "GSV") return TakeGsv(address.substr(0, 2), fields, count);
  if (type == "VTG") return TakeVtg(fields, count);
  return false;
}

void NmeaReader::Timed(int millisOfDay, bool positional, Kind kind) {
  if (!epoch_.open || epoch_.millisOfDay != millisOfDay) {
    if (epoch_.open) Deliver();
    epoch_ = Epoch{};
    epoch_.open = true;
    epoch_.millisOfDay = millisOfDay;
  }
  epoch_.positional = epoch_.positional || positional;
  // A kind read after the epoch's own VTG: this receiver sends it after its VTG.
  if (epoch_.haveVtg) kindsAfterVtg_ |= kind & ~epoch_.kindsBeforeVtg;
  epoch_.kinds |= kind;
}

void NmeaReader::TakePosition(Source source, int32_t latitude, int32_t longitude) {
  if (source <= epoch_.position) return;
  epoch_.position = source;
  epoch_.latitude = latitude;
  epoch_.longitude = longitude;
}

namespace {

// A latitude and longitude pair of fields and their hemispheres: both empty (*given false) or both
// sound.
bool Position(const std::string* f, bool* given, int32_t* latitude, int32_t* longitude) {
  *given = !f[0].empty() || !f[1].empty() || !f[2].empty() || !f[3].empty();
  if (!*given) return true;
  return Angle(f[0], f[1], 2, latitude) && Angle(f[2], f[3], 3, longitude);
}

bool TimeField(const std::string& text, int* millisOfDay) {
  int second = 0, millis = 0;
  if (!Time(text, &second, &millis)) return false;
  *millisOfDay = second * 1000 + millis;
  return true;
}

// The fields GGA and GNS share after their time: a position that must be there, satellites in use
// (field 7, may be empty) and, when asked, the altitude (field 9).
bool FixFields(const std::string* f, int32_t* latitude, int32_t* longitude, int* satellites, double* altitude) {
  bool given = false;
  return Position(f + 2, &given, latitude, longitude) && given &&
         (f[7].empty() || Integer(f[7], 0, 99, satellites)) &&
         (!altitude || (Number(f[9], altitude, true) && std::fabs(*altitude) <= 100000));
}

// A course or speed field: empty gives -1.
bool OptionalNumber(const std::string& text, double limit, double* value) {
  *value = -1;
  if (text.empty()) return true;
  return Number(text, value) && *value <= limit;
}

}  // namespace

bool NmeaReader::TakeRmc(const std::string* f, size_t count) {
  // time, status, latitude, N/S, longitude, E/W, knots, course, ddmmyy, variation, E/W[, mode].
  if (count < 10) return false;
  int millisOfDay = 0;
  if (!TimeField(f[1], &millisOfDay)) return false;
  if (f[2] != "A" && f[2] != "V") return false;
  // The date as the receiver sent it, a wrong century or year after a week rollover included; one
  // that is no date at all (a receiver after the rollover sends "2208-1") is unknown, the fix stays.
  int day = 0, month = 0, year = 0;
  int64_t days = 0;
  const bool dated = f[9].size() == 6 && Integer(f[9].substr(0, 2), 1, 31, &day) &&
                     Integer(f[9].substr(2, 2), 1, 12, &month) && Integer(f[9].substr(4, 2), 0, 99, &year) &&
                     DaysFromCivil(year += year < 80 ? 2000 : 1900, month, day, &days);
  if (count >= 13 && !ModeField(f[12])) return false;
  const bool modeSaysFix = count < 13 || f[12].empty() || ModeLetterIsFix(f[12][0]);
  const bool fix = f[2] == "A" && modeSaysFix;
  // Without a fix the rest is whatever the receiver had at hand (often a made-up position): not read.
  bool given = false;
  int32_t lat = 0, lon = 0;
  double knots = 0, course = 0;
  if (fix && (!Position(f + 3, &given, &lat, &lon) || !given || !OptionalNumber(f[7], 10000, &knots) ||
              !OptionalNumber(f[8], 360, &course)))
    return false;
  Timed(millisOfDay, true, kKindRmc);
  epoch_.haveRmc = sendsRmc_ = true;
  if (dated && !epoch_.dateFromZda) epoch_.year = year, epoch_.month = month, epoch_.day = day;
  if (!fix) return true;
  TakePosition(kRmc, lat, lon);
  if (knots >= 0) epoch_.knots = knots;
  if (course >= 0) epoch_.course = course;
  return true;
}

bool NmeaReader::TakeGga(const std::string& talker, const std::string* f, size_t count) {
  // time, latitude, N/S, longitude, E/W, quality, satellites, HDOP, altitude, M, separation, M, ...
  if (count < 11) return false;
  int millisOfDay = 0, quality = 0, satellites = -1;
  if (!TimeField(f[1], &millisOfDay)) return false;
  // An empty quality says no more than 0 does.
  if (!f[6].empty() && !Integer(f[6], 0, 9, &quality)) return false;
  const bool fix = GgaQualityIsFix(quality);
  int32_t lat = 0, lon = 0;
  double altitude = 0;
  const bool high = !f[9].empty();
  if (fix && !FixFields(f, &lat, &lon, &satellites, high ? &altitude : nullptr)) return false;
  Timed(millisOfDay, true, kKindGga);
  epoch_.haveGga = sendsGga_ = true;
  // A quality that claims a fix from no satellite at all contradicts itself.
  if (!fix || satellites == 0) return true;
  TakePosition(kGga, lat, lon);
  epoch_.ggaFix = true;
  if (satellites >= 0) {
    bool seen = false;
    for (int k = 0; k < epoch_.ggaTalkerCount; ++k)
      seen = seen || (epoch_.ggaTalkers[k][0] == talker[0] && epoch_.ggaTalkers[k][1] == talker[1]);
    if (!seen && epoch_.ggaTalkerCount < 4) {
      epoch_.ggaTalkers[epoch_.ggaTalkerCount][0] = talker[0];
      epoch_.ggaTalkers[epoch_.ggaTalkerCount][1] = talker[1];
      ++epoch_.ggaTalkerCount;
      // A combined (GN) count is the whole; one system's adds to the others'.
      if (talker == "GN" || epoch_.usedFromFix < 0)
        epoch_.usedFromFix = satellites;
      else
        epoch_.usedFromFix += satellites;
    }
  }
  if (high) epoch_.haveAltitude = true, epoch_.altitude = altitude, epoch_.ggaAltitude = true;
  return true;
}

bool NmeaReader::TakeGll(const std::string* f, size_t count) {
  // latitude, N/S, longitude, E/W, time, status[, mode].
  if (count < 7) return false;
  int millisOfDay = 0;
  if (!TimeField(f[5], &millisOfDay)) return false;
  // Some receivers put other letters than V here; only A is a fix.
  if (f[6].size() != 1 || f[6][0] < 'A' || f[6][0] > 'Z') return false;
  if (count >= 8 && !ModeField(f[7])) return false;
  const bool modeSaysFix = count < 8 || f[7].empty() || ModeLetterIsFix(f[7][0]);
  const bool fix = f[6] == "A" && modeSaysFix;
  bool given = false;
  int32_t lat = 0, lon = 0;
  if (fix && (!Position(f + 1, &given, &lat, &lon) || !given)) return false;
  Timed(millisOfDay, true, kKindGll);
  if (fix) TakePosition(kGll, lat, lon);
  return true;
}

bool NmeaReader::TakeGns(const std::string* f, size_t count) {
  // time, latitude, N/S, longitude, E/W, one mode letter per system, satellites, HDOP, altitude, ...
  if (count < 10) return false;
  int millisOfDay = 0, satellites = -1;
  if (!TimeField(f[1], &millisOfDay)) return false;
  if (f[6].empty() || f[6].size() > 8) return false;
  bool fix = false;
  for (char c : f[6]) {
    if (!ModeLetterIsFix(c) && c != 'N' && c != 'M' && c != 'S') return false;
    fix = fix || ModeLetterIsFix(c);
  }
  int32_t lat = 0, lon = 0;
  double altitude = 0;
  const bool high = !f[9].empty();
  if (fix && !FixFields(f, &lat, &lon, &satellites, high ? &altitude : nullptr)) return false;
  Timed(millisOfDay, true, kKindGns);
  if (!fix) return true;
  TakePosition(kGns, lat, lon);
  if (satellites >= 0) epoch_.gnsCount = true;
  if (satellites >= 0 && epoch_.usedFromFix < 0) epoch_.usedFromFix = satellites;
  if (high && !epoch_.ggaAltitude) epoch_.haveAltitude = true, epoch_.altitude = altitude;
  return true;
}

bool NmeaReader::TakeZda(const std::string* f, size_t count) {
  // time, day, month, year, zone hours, zone minutes.
  if (count < 5) return false;
  int millisOfDay = 0, day = 0, month = 0, year = 0;
  if (!TimeField(f[1], &millisOfDay)) return false;
  const bool dated = !f[2].empty() || !f[3].empty() || !f[4].empty();
  int64_t days = 0;
  if (dated && (!Integer(f[2], 1, 31, &day) || !Integer(f[3], 1, 12, &month) || f[4].size() != 4 ||
                !Integer(f[4], 1980, 2999, &year) || !DaysFromCivil(year, month, day, &days)))
    return false;
  Timed(millisOfDay, false, kKindZda);
  // The four-digit year is the receiver's own: it wins over the RMC's two digits.
  if (dated) epoch_.year = year, epoch_.month = month, epoch_.day = day, epoch_.dateFromZda = true;
  return true;
}

bool NmeaReader::TakeGsa(const std::string& talker, const std::string* f, size_t count) {
  // A/M, mode, twelve satellites, PDOP, HDOP, VDOP[, system id].
  if (count < 18) return false;
  if (f[1] != "A" && f[1] != "M") return false;
  int mode = 0, system = 0;
  if (!Integer(f[2], 1, 3, &mode)) return false;
  int prns[12];
  int listed = 0;
  for (size_t i = 3; i < 15; ++i) {
    if (f[i].empty()) continue;
    if (!Integer(f[i], 1, 400, &prns[listed])) return false;
    ++listed;
  }
  for (size_t i = 15; i < 18; ++i) {
    double dop = 0;
    if (!f[i].empty() && !Number(f[i], &dop)) return false;
  }
  if (count > 18 && !f[18].empty() && !Integer(f[18], 0, 15, &system)) return false;
  if (!epoch_.open) return true;  // before the first timed sentence: no epoch to belong to
  // One GSA for each satellite system: their satellites add up, the best mode is the fix's.
  if (mode > epoch_.gsaMode) epoch_.gsaMode = mode;
  if (mode < 2) return true;
  ++epoch_.gsaSentences;
  const int systemKey = system != 0 ? system : (talker[0] << 8 | talker[1]);
  for (int k = 0; k < listed; ++k) {
    const int key = systemKey * 1000 + prns[k];
    bool seen = false;
    for (int j = 0; j < epoch_.usedCount && !seen; ++j) seen = epoch_.usedKeys[j] == key;
    if (!seen && epoch_.usedCount < 48) epoch_.usedKeys[epoch_.usedCount++] = key;
  }
  return true;
}

bool NmeaReader::TakeGsv(const std::string& talker, const std::string* f, size_t count) {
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
    if ((!s[0].empty() && !Integer(s[0], 1, 400, &prn)) ||
        (!s[1].empty() && !Integer(s[1], 0, 90, &elevation)) ||
        (!s[2].empty() && !Integer(s[2], 0, 359, &azimuth)) || (!s[3].empty() && !Integer(s[3], 0, 99, &snr)))
      return false;
  }
  if (!epoch_.open) return true;
  // Each system tells its own count (the same in every message of its group, and again for each
  // signal it tracks): the largest per system, summed over systems.
  int k = 0;
  while (k < epoch_.viewSystems &&
         (epoch_.viewTalkers[k][0] != talker[0] || epoch_.viewTalkers[k][1] != talker[1]))
    ++k;
  if (k == epoch_.viewSystems) {
    if (k == 8) return true;
    epoch_.viewTalkers[k][0] = talker[0];
    epoch_.viewTalkers[k][1] = talker[1];
    epoch_.viewCounts[k] = 0;
    ++epoch_.viewSystems;
  }
  if (inView > epoch_.viewCounts[k]) epoch_.viewCounts[k] = inView;
  return true;
}

bool NmeaReader::TakeVtg(const std::string* f, size_t count) {
  // true course, T, magnetic course, M, knots, N, km/h, K[, mode]; old receivers leave out the
  // letters, which this reader does not take.
  if (count < 9) return false;
  if ((!f[2].empty() && f[2] != "T") || (!f[6].empty() && f[6] != "N") || (!f[8].empty() && f[8] != "K"))
    return false;
  double course = 0, knots = 0, kmh = 0, magnetic = 0;
  if (!OptionalNumber(f[1], 360, &course) || !OptionalNumber(f[3], 360, &magnetic) ||
      !OptionalNumber(f[5], 10000, &knots) || !OptionalNumber(f[7], 20000, &kmh))
    return false;
  if (!epoch_.open) return true;
  // The first VTG after the epoch's timed sentences is its own; a later one is a lost epoch's, and
  // so is one after a timed sentence this receiver sends behind its VTG (the epoch's own VTG was
  // lost as well).
  if (epoch_.haveVtg || (epoch_.kinds & kindsAfterVtg_)) return true;
  epoch_.haveVtg = true;
  epoch_.kindsBeforeVtg = epoch_.kinds;
  if (count >= 10 && !f[9].empty() && (f[9].size() != 1 || !ModeLetterIsFix(f[9][0])))
    return true;  // not valid
  epoch_.vtgKnots = knots >= 0 ? knots : kmh >= 0 ? kmh / 1.852 : -1;
  epoch_.vtgCourse = course;
  return true;
}

void NmeaReader::Flush() {
  if (epoch_.open) Deliver();
  epoch_ = Epoch{};
}

void NmeaReader::Deliver() {
  const Epoch e = epoch_;
  epoch_ = Epoch{};
  // A ZDA alone (some receivers send it for the coming second) tells nothing of a fix.
  if (!e.positional) return;
  GPS_Fix fix;
  fix.known = 0;
  int64_t day = lastDay_;
  if (e.year != 0) {
    DaysFromCivil(e.year, e.month, e.day, &day);
  } else if (lastMillisOfDay_ >= 0 && e.millisOfDay + 12 * 3600000 < lastMillisOfDay_) {
    ++day;  // past midnight without a date
  }
  lastDay_ = day;
  lastMillisOfDay_ = e.millisOfDay;
  const int64_t utcMillis = day * 86400000 + e.millisOfDay;
  // The record's date and time in the reader's zone: the date moves with the time across midnight,
  // and an epoch without a date keeps none (the day the zone's time falls on is not known).
  const int64_t zoneSeconds = static_cast<int64_t>(e.year != 0 ? day : 0) * 86400 + e.millisOfDay / 1000 +
                              static_cast<int64_t>(zoneMinutes_) * 60;
  const int64_t zoneDay = (zoneSeconds >= 0 ? zoneSeconds : zoneSeconds - 86399) / 86400;
  const int second = static_cast<int>(zoneSeconds - zoneDay * 86400);
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
  fix.time = text;
  if (e.year != 0) {
    int year = 0, month = 0, dayOfMonth = 0;
    CivilFromDays(zoneDay, &year, &month, &dayOfMonth);
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, dayOfMonth);
    fix.date = text;
    fix.known |= GPS_KNOWN_DATE;
  }

  const double unknown = std::numeric_limits<double>::quiet_NaN();
  fix.status = e.position != kNone ? 'A' : 'V';
  fix.speed = unknown;
  fix.altitude = unknown;
  fix.heading = lastHeading_;
  fix.satellites = -1;
  fix.inView = -1;
  fix.mode = 1;
  if (fix.status == 'A') {
    fix.latitude = e.latitude;
    fix.longitude = e.longitude;
    // The RMC of the epoch has its say first; its VTG fills in what it left out, but does not stand
    // in for the RMC of a receiver that sends one (lost on the line: the VTG's rounding differs).
    // In the first epoch the reader cannot tell a lost RMC or GGA from a receiver without one: no
    // stand-in is taken there.
    const bool vtg = e.haveRmc || (!sendsRmc_ && epochs_ > 0);
    const double knots = e.knots >= 0 ? e.knots : vtg ? e.vtgKnots : -1;
    const double course = e.course >= 0 ? e.course : vtg ? e.vtgCourse : -1;
    if (knots >= 0) fix.speed = knots * 1.852, fix.known |= GPS_KNOWN_SPEED;
    if (course >= 0) {
      fix.heading = static_cast<int32_t>(std::lround(course)) % 360;
      lastHeading_ = fix.heading;
      fix.known |= GPS_KNOWN_HEADING;
    }
    if (e.haveAltitude) fix.altitude = e.altitude, fix.known |= GPS_KNOWN_ALTITUDE;
    // The fix sentence's own count first: a GSA lists at most twelve satellites.
    bool whole = true;
    for (int k = 0; k < e.ggaTalkerCount; ++k) {
      bool seen = false;
      for (int j = 0; j < ggaTalkersSeenCount_; ++j)
        seen = seen ||
               (ggaTalkersSeen_[j][0] == e.ggaTalkers[k][0] && ggaTalkersSeen_[j][1] == e.ggaTalkers[k][1]);
      if (!seen && ggaTalkersSeenCount_ < 4) {
        ggaTalkersSeen_[ggaTalkersSeenCount_][0] = e.ggaTalkers[k][0];
        ggaTalkersSeen_[ggaTalkersSeenCount_++][1] = e.ggaTalkers[k][1];
      }
    }
    // A combined (GN) count is whole by itself; systems' own counts only all together.
    int systems = 0, seenSystems = 0;
    bool combined = false;
    for (int k = 0; k < e.ggaTalkerCount; ++k) {
      const bool gn = e.ggaTalkers[k][0] == 'G' && e.ggaTalkers[k][1] == 'N';
      combined = combined || gn;
      systems += !gn;
    }
    for (int j = 0; j < ggaTalkersSeenCount_; ++j)
      seenSystems += !(ggaTalkersSeen_[j][0] == 'G' && ggaTalkersSeen_[j][1] == 'N');
    if (!combined && systems > 0 && systems < seenSystems) whole = false;
    // Before every system's GGA has been seen (the first epoch), the GSAs of a receiver of several
    // systems tell (one for each, and no GNS with the combined count): a sum below the satellites
    // they list lacks a system's GGA. A receiver of one system may list more than its GGA counts.
    if (!combined && systems > 0 && e.gsaSentences >= 2 && !e.gnsCount && e.usedFromFix < e.usedCount)
      whole = false;
    if (!whole || (!e.haveGga && (sendsGga_ || epochs_ == 0))) {
      // Unknown: one system's GGA is missing, or the GGA of a receiver that sends one.
    } else if (e.usedFromFix >= 0)
      fix.satellites = e.usedFromFix, fix.known |= GPS_KNOWN_SATELLITES;
    else if (e.gsaMode >= 2)
      fix.satellites = e.usedCount, fix.known |= GPS_KNOWN_SATELLITES;
    // A GSA that says there is no fix while another sentence gives one is outvoted; without a GSA
    // an altitude makes the fix three-dimensional, unless fewer than four satellites were used
    // (the receiver then holds its height).
    if (e.gsaMode >= 2)
      fix.mode = e.gsaMode;
    else
      fix.mode = e.haveAltitude && (e.usedFromFix < 0 || e.usedFromFix >= 4) ? 3 : 2;
  }
  if (e.viewSystems > 0) {
    fix.inView = 0;
    for (int k = 0; k < e.viewSystems; ++k) fix.inView += e.viewCounts[k];
    fix.known |= GPS_KNOWN_IN_VIEW;
  }
  ++epochs_;
  if (sink_) sink_(fix, utcMillis);
}
