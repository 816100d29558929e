// The positioning library's stand-in: the record's layout, the sentence reader over logs the drive
// writer made (sound and broken), the source setting, the same drive through a replay, a serial line
// (a pseudo-terminal) and a real gpsd (gpsfake), and the delivery guarantees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpsd_logs.h"
#include "nmea/nmea_drive.h"
#include "outside/fixtar/detail/gps_source.h"
#include "outside/fixtar/detail/nmea_reader.h"
#include "outside/fixtar/fixtar.h"

// Checks the library in layers: the record bytes on their own, the sentence reader fed from memory
// through Read, the two settings parsers, and then whole connections over a file, a
// pseudo-terminal and gpsd. The drive tests get the log and its expected values from one
// NMEA_WriteDrive call, and ExpectRecord compares each record with what the writer meant for that
// second. A connection takes its source from ORVIK_GPS when Initialize is called, so a test sets
// the variable first. Records then arrive on the connection's own thread, and Recorder collects
// them under a lock for the test to wait on. The environment and the time zone belong to the whole
// process, so these tests must not run side by side in one.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A small grid of roads to drive through: a -> b -> c -> f.
constexpr char kMap[] = R"(
origin 139.69 35.62
spacing 150
grid
  a---b---c
          |
  d---e---f
end
road national : a b
road general : b c
road general : c f
road minor : d e f
)";

// Puts the host nine hours off UTC, so a reader that used the host's local time would show at
// once. tzset makes the C library take up the new TZ, and the setting stays for the tests that
// follow in the process.
void UseTokyoTime() {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
}

// Uses EXPECT, not ASSERT, because a fatal assertion needs a function that returns void. After a
// failure it still returns whatever path there is, so callers see the error noted here first.
std::vector<NmeaPathPoint> Drive() {
  MapText map;
  std::string error;
  EXPECT_TRUE(MapText_Parse(kMap, &map, &error)) << error;
  std::vector<NmeaPathPoint> path;
  EXPECT_TRUE(NMEA_PathThroughNodes(map, {"a", "b", "c", "f"}, &path, &error)) << error;
  return path;
}

NmeaDriveOptions Options() {
  NmeaDriveOptions o;
  o.startUtc = 1767268800;  // 2026-01-01 12:00:00 UTC, 21:00 in Tokyo
  o.seed = 7;
  o.noiseMetres = 2;
  // Second 11 must lie in this stretch without a fix and second 9 before it: the sound-log test
  // looks at both by index, and the replay test needs a change from fix to no fix.
  o.gaps = {{10, 13}};
  return o;
}

// The zone a connection gives its records in when ORVIK_GPS_ZONE is not set: Japan Standard Time.
constexpr int kDeviceZoneMinutes = 9 * 60;

// Whether a record says what the writer wrote for that second (in UTC, or the zone given, whatever the
// host's zone).
void ExpectRecord(const GPS_Fix& got, const NmeaDriveFix& want, const std::string& where, int zoneMinutes = 0) {
  SCOPED_TRACE(where);
  // The zone is added before gmtime_r splits the time up, so the host's TZ plays no part: 12:00:00
  // UTC with 540 minutes becomes 21:00:00, and the date moves along where midnight is crossed.
  time_t t = static_cast<time_t>(want.utc) + zoneMinutes * 60;
  struct tm utc {};
  gmtime_r(&t, &utc);
  // Room for any int in each place: three of up to 11 characters, two separators and the
  // terminator make 36 bytes.
  char date[48], time[40];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.date, date);
  EXPECT_EQ(got.time, time);
  if (want.status != 'A') {
    // No fix: no position passed off as one, nothing known but the date.
    EXPECT_EQ(got.latitude, 0);
    EXPECT_EQ(got.longitude, 0);
    EXPECT_EQ(got.mode, 1);
    // Unknown speed is NaN and not 0, since 0 is a real speed, that of a car standing still.
    EXPECT_TRUE(std::isnan(got.speed));
    // Takes away the two bits a record without a fix may carry; speed, heading, altitude and
    // satellites in use must be clear. The heading field itself still holds the last known course,
    // so only its bit tells that it is old.
    EXPECT_EQ(got.known & ~(GPS_KNOWN_DATE | GPS_KNOWN_IN_VIEW), 0u);
    return;
  }
  // The in-view bit is left open on both sides; the other five must be set, so both sides come to
  // 0x1F.
  EXPECT_EQ(got.known & ~GPS_KNOWN_IN_VIEW, GPS_KNOWN_ALL & ~GPS_KNOWN_IN_VIEW);
  // One unit is 1/256 arc-second, about 12 cm of latitude: room for the rounding on the way
  // through decimal minutes.
  EXPECT_NEAR(got.latitude, want.latitude, 1);
  EXPECT_NEAR(got.longitude, want.longitude, 1);
  // The speed travels as knots in text and is turned back into km/h, so it cannot be compared
  // exactly.
  EXPECT_NEAR(got.speed, want.speedKmh, 0.005);
  EXPECT_EQ(got.heading, want.course);
  EXPECT_NEAR(got.altitude, want.altitude, 1e-9);
  EXPECT_EQ(got.mode, want.mode);
  EXPECT_EQ(got.satellites, want.satellites);
}

// Runs a whole log through a fresh reader in a single Feed. Flush is needed for the last epoch,
// which otherwise ends only when a sentence with another time comes; a log of one second would
// give no record without it. No zone is set, so the records are in UTC, which is also what
// ExpectRecord assumes by default.
std::vector<GPS_Fix> Read(const std::string& log) {
  std::vector<GPS_Fix> fixes;
  NmeaReader reader([&](const GPS_Fix& f, int64_t) { fixes.push_back(f); });
  reader.Feed(log.data(), log.size());
  reader.Flush();
  return fixes;
}

// Writes the offsets out as plain numbers instead of the GPS_OFF_ constants, so that moving a
// constant by mistake fails here rather than moving the expectation with it.
TEST(GpsRecord, FieldsSitAtTheirOffsetsLittleEndian) {
  GPS_Fix fix;
  fix.status = 'A';
  fix.date = "2026/01/01";
  fix.time = "21:00:05";
  // Negative, so the bytes show two's complement as well as their order: -2 is FE FF FF FF, lowest
  // byte first.
  fix.latitude = -2;
  fix.longitude = 0x07ABCDEF;
  fix.speed = 1.5;  // 0x3FF8000000000000
  fix.heading = 359;
  fix.altitude = -2.0;  // 0xC000000000000000
  fix.mode = 3;
  fix.satellites = 11;
  // Left uninitialised: the zero check below then depends on GPS_EncodeRecord clearing the whole
  // record itself.
  uint8_t r[GPS_RECORD_SIZE];
  GPS_EncodeRecord(fix, r);
  EXPECT_EQ(r[0], 'A');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 12)), "2026/01/01");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 32)), "21:00:05");
  const uint8_t lat[] = {0xFE, 0xFF, 0xFF, 0xFF}, lon[] = {0xEF, 0xCD, 0xAB, 0x07};
  EXPECT_EQ(std::memcmp(r + 44, lat, 4), 0);
  EXPECT_EQ(std::memcmp(r + 48, lon, 4), 0);
  const uint8_t speed[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, alt[] = {0, 0, 0, 0, 0, 0, 0, 0xC0};
  EXPECT_EQ(std::memcmp(r + 56, speed, 8), 0);
  EXPECT_EQ(std::memcmp(r + 72, alt, 8), 0);
  // 359 is 0x167, so the low byte 0x67 comes first and 0x01 after it.
  EXPECT_EQ(r[64], 0x67);
  EXPECT_EQ(r[65], 0x01);
  EXPECT_EQ(r[80], 3);
  EXPECT_EQ(r[84], 11);
  int nonZero = 0;
  EXPECT_EQ(r[92], GPS_KNOWN_ALL) << "a fix put together by hand has every field known";
  // Starts behind the low byte of the known-fields word. The six bits make 0x3F and fit in that
  // byte, so the word's upper three bytes must be zero like the rest of the record.
  for (size_t i = 93; i < GPS_RECORD_SIZE; ++i) nonZero += r[i] != 0;
  EXPECT_EQ(nonZero, 0) << "every other byte zero";

  GPS_Fix back;
  ASSERT_TRUE(GPS_DecodeRecord(r, &back));
  EXPECT_EQ(back.date, fix.date);
  EXPECT_EQ(back.longitude, fix.longitude);
  EXPECT_EQ(back.altitude, -2.0);
}

TEST(GpsRecord, TextsAreReadWithinTheirFieldsAndOnlyAsUtf8) {
  const struct {
    const char* name;
    std::vector<uint8_t> time;  // bytes 32..43
    // What GPS_DecodeRecord returns. It answers for date and time together, but the date is valid
    // in each row, so the time decides.
    bool ok;
    std::string text;
  } rows[] = {
      {"terminated", {'1', '2', ':', '0', '0', ':', '0', '0', 0, 'x'}, true, "12:00:00"},
      {"the whole field without a terminator", std::vector<uint8_t>(12, '9'), true, "999999999999"},
      {"a cut UTF-8 character", {'1', 0xE3, 0x81}, false, ""},
      {"a stray continuation byte", {0x81, '1'}, false, ""},
      {"an overlong form", {0xC0, 0xAF}, false, ""},
      {"a full-width digit", {0xEF, 0xBC, 0x91}, true, "\xEF\xBC\x91"},
  };
  for (const auto& row : rows) {
    uint8_t r[GPS_RECORD_SIZE] = {};
    std::memset(r + 12, 'D', 20);  // a date field filled to its end runs into the time: not read
    // Bytes the row does not give stay zero from the initialiser and end the text. In the cut row
    // the field is '1', E3, 81: E3 wants two more bytes, the text has length 3, and 1 + 2 reaches
    // that length, so it is refused.
    std::memcpy(r + 32, row.time.data(), row.time.size());
    // Puts a byte other than zero right behind the time field, so the row of twelve nines would
    // come back longer if the reading ran past the field's end.
    r[44] = 'L';
    GPS_Fix f;
    EXPECT_EQ(GPS_DecodeRecord(r, &f), row.ok) << row.name;
    // A refused text is empty as a whole: the sound '1' at the start of the cut row is not kept.
    EXPECT_EQ(f.time, row.text) << row.name;
    EXPECT_EQ(f.date, std::string(20, 'D')) << row.name;
  }
}

TEST(NmeaReader, ASoundLogGivesOneRecordPerSecondWithTheWrittenFields) {
  UseTokyoTime();
  std::vector<NmeaDriveFix> want;
  const std::string log = NMEA_WriteDrive(Drive(), Options(), &want);
  // Fatal, because seconds 9 and 11 are looked up by index below.
  ASSERT_GT(want.size(), 30u);
  const std::vector<GPS_Fix> got = Read(log);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ExpectRecord(got[i], want[i], "second " + std::to_string(i));
  EXPECT_EQ(got[11].status, 'V');
  EXPECT_EQ(got[11].mode, 1);
  EXPECT_EQ(got[11].heading, got[9].heading) << "an empty course keeps the last heading";
}

TEST(NmeaReader, SentenceOrderAndTalkerDoNotMatter) {
  UseTokyoTime();
  // The same second as GGA, GSA, RMC (the record at the RMC) and with another talker.
  const std::string gga =
      NMEA_Sentence("GNGGA,120005.00,3537.20000,N,13941.40000,E,1,07,0.9,12.5,M,36.7,M,,");
  // Lists three satellites against the GGA's count of 07. The record must show 7, so the GGA's
  // count goes before the list, and only the mode, 2, comes from here.
  const std::string gsa = NMEA_Sentence("GNGSA,A,2,2,5,8,,,,,,,,,,1.8,0.9,1.5");
  const std::string rmc = NMEA_Sentence("GNRMC,120005.00,A,3537.20000,N,13941.40000,E,10.00,90.4,010126,,,A");
  // The two timed sentences share 120005.00 and the GSA joins whichever stands before it, so both
  // orders must end in a single record with the same fields.
  const std::vector<GPS_Fix> a = Read(gga + gsa + rmc), b = Read(rmc + gga + gsa);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  for (const GPS_Fix* f : {&a[0], &b[0]}) {
    EXPECT_EQ(f->time, "12:00:05") << "UTC, though the host keeps Tokyo time";
    // A degree is 3600 x 256 = 921600 units and a minute 15360, so 35 degrees 37.2 minutes adds
    // 0.2 x 15360 = 3072 to the whole minutes. The longitude's 0.4 minutes add 6144.
    EXPECT_EQ(f->latitude, 35 * 921600 + 37 * 15360 + 3072);
    EXPECT_EQ(f->longitude, 139 * 921600 + 41 * 15360 + 6144);
    // 10 knots x 1.852 km/h.
    EXPECT_NEAR(f->speed, 18.52, 1e-9);
    EXPECT_EQ(f->heading, 90);
    EXPECT_EQ(f->altitude, 12.5);
    EXPECT_EQ(f->mode, 2);
    EXPECT_EQ(f->satellites, 7);
  }
  // South and west are negative; an RMC alone still makes a record, with nothing it does not carry.
  const std::vector<GPS_Fix> c =
      Read(NMEA_Sentence("GPRMC,200000,A,0030.00000,S,00100.00000,W,0,359.6,311226,,"));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].latitude, -30 * 15360);
  EXPECT_EQ(c[0].longitude, -921600);
  EXPECT_EQ(c[0].heading, 0) << "359.6 rounds to 360, which is north";
  EXPECT_EQ(c[0].date, "2026/12/31") << "the UTC date, though it is 2027 in Tokyo";
  // No GSA gives a mode here, and a fix without one counts as two-dimensional.
  EXPECT_EQ(c[0].mode, 2);
  EXPECT_TRUE(std::isnan(c[0].altitude));
  EXPECT_EQ(c[0].satellites, -1);
  // Compared whole, so no bit may be set for a field the RMC lacks. Its speed of 0 is a value that
  // was given and counts as known.
  EXPECT_EQ(c[0].known, GPS_KNOWN_DATE | GPS_KNOWN_SPEED | GPS_KNOWN_HEADING);
}

// Each row gets its own reader, so what a receiver is known to send starts afresh. Some counts
// need working out. In view, 06 from GP and 03 from GL make 9. The list of four satellites sent
// twice in one epoch still gives 4. Two GGAs with 08 and 02 add up to 10, while the epoch with the
// 08 alone gives -1, because its GSAs list ten satellites.
TEST(NmeaReader, EachFieldComesFromItsOwnEpoch) {
  UseTokyoTime();
  const auto S = [](const char* body) { return NMEA_Sentence(body); };
  const struct {
    const char* name;
    std::string log;
    std::vector<std::string> want;  // per record: status, time, date, latitude, mode, used, in view, altitude
  } rows[] = {
      {"2 Hz: the .50 fix has its own GGA's altitude and count, not the .00 one's",
       S("GPGGA,120000.00,3537.0,N,13941.0,E,1,07,0.9,10.0,M,,M,,") +
           S("GPGSA,A,3,1,2,3,4,5,6,7,,,,,,1.8,0.9,1.5") +
           S("GPRMC,120000.00,A,3537.0,N,13941.0,E,1.0,90.0,010126,,,A") +
           S("GPGGA,120000.50,3537.1,N,13941.0,E,1,05,0.9,20.0,M,,M,,") +
           S("GPGSA,A,2,1,2,3,4,5,,,,,,,,1.8,0.9,1.5") +
           S("GPRMC,120000.50,A,3537.1,N,13941.0,E,2.0,91.0,010126,,,A"),
       {"A 12:00:00 2026/01/01 2137.0 3 7 -1 alt10", "A 12:00:00 2026/01/01 2137.1 2 5 -1 alt20"}},
      {"a GGA with no RMC in its second is a fix without speed, course or date",
       S("GNGGA,235959.0,3537.0,N,13941.0,E,2,09,0.9,55.5,M,,M,,") +
           S("GPGSV,2,1,06,1,40,090,40,2,40,090,40,3,40,090,40,4,40,090,40") +
           S("GLGSV,1,1,03,65,40,090,40,66,40,090,40,67,40,090,40"),
       {"A 23:59:59 - 2137.0 3 9 9 alt55.5"}},
      {"an RMC whose GSA says 3D but has no GGA: 3D, satellites from the GSA once the receiver is "
       "known to send no GGA, no altitude",
       S("GPRMC,010202,A,3537.0,N,13941.0,E,,,150326,,") + S("GPGSA,A,3,1,2,3,4,,,,,,,,,1.8,0.9,1.5") +
           S("GPRMC,010203,A,3537.0,N,13941.0,E,,,150326,,") + S("GPGSA,A,3,1,2,3,4,,,,,,,,,1.8,0.9,1.5") +
           S("GPGSA,A,3,1,2,3,4,,,,,,,,,1.8,0.9,1.5"),
       {"A 01:02:02 2026/03/15 2137.0 3 -1 -1 -", "A 01:02:03 2026/03/15 2137.0 3 4 -1 -"}},
      {"GLL and GNS give fixes; an RMC V with a position gives none",
       S("GPGLL,3537.0,N,13941.0,E,120001,A,A") + S("GPRMC,120002,V,3537.0,N,13941.0,E,0,0,010126,,,N") +
           S("GNGNS,120003,3537.0,N,13941.0,E,AN,06,0.9,12.0,,,") + S("GPZDA,120003,01,01,2026,,"),
       {"A 12:00:01 - 2137.0 2 -1 -1 -", "V 12:00:02 2026/01/01 0.0 1 -1 -1 -",
        "A 12:00:03 2026/01/01 2137.0 3 6 -1 alt12"}},
      {"the date as sent: after the week rollover, and none at all",
       S("GPRMC,000231.099,A,4829.0005,N,00022.0015,E,0.15,212.28,2208-1,,,A") +
           S("GPRMC,000232,A,4829.0005,N,00022.0015,E,0.15,212.28,220899,,,A") +
           S("GPRMC,000233,A,4829.0005,N,00022.0015,E,0.15,212.28,310226,,,A"),
       {"A 00:02:31 - 2909.0 2 -1 -1 -", "A 00:02:32 1999/08/22 2909.0 2 -1 -1 -",
        "A 00:02:33 - 2909.0 2 -1 -1 -"}},
      {"a first epoch that lost one of its two systems' GGA: its GSAs list more than the other's count",
       S("GPGGA,020935.000,4404.1351,N,12118.8556,W,1,08,0.9,1123.9,M,-19.6,M,,0000") +
           S("GNGSA,A,3,15,17,30,28,01,19,24,11,,,,,1.8,0.9,1.5") + S("GNGSA,A,3,73,82,,,,,,,,,,,1.8,0.9,1.5") +
           S("GPGGA,020936.000,4404.1351,N,12118.8556,W,1,08,0.9,1123.9,M,-19.6,M,,0000") +
           S("GLGGA,020936.000,4404.1351,N,12118.8556,W,1,02,0.9,1123.9,M,-19.6,M,,0000") +
           S("GNGSA,A,3,15,17,30,28,01,19,24,11,,,,,1.8,0.9,1.5") + S("GNGSA,A,3,73,82,,,,,,,,,,,1.8,0.9,1.5"),
       {"A 02:09:35 - 2644.1 3 -1 -1 alt1123.9", "A 02:09:36 - 2644.1 3 10 -1 alt1123.9"}},
      {"simulated, manual and satellite-less fixes are none",
       S("GPGGA,120001,3537.0,N,13941.0,E,8,10,0.9,10.0,M,,M,,") +
           S("GPGGA,120002,3537.0,N,13941.0,E,7,10,0.9,10.0,M,,M,,") +
           S("GPGGA,120003,3537.0,N,13941.0,E,1,00,0.9,10.0,M,,M,,") +
           S("GPRMC,120004,A,3537.0,N,13941.0,E,,,010126,,,S"),
       {"V 12:00:01 - 0.0 1 -1 -1 -", "V 12:00:02 - 0.0 1 -1 -1 -", "V 12:00:03 - 0.0 1 -1 -1 -",
        "V 12:00:04 2026/01/01 0.0 1 -1 -1 -"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<GPS_Fix> got = Read(row.log);
    ASSERT_EQ(got.size(), row.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const GPS_Fix& f = got[i];
      char position[32];  // the latitude in arc-minutes
      // 3537.0 in a sentence is 35 degrees 37.0 minutes, so it shows as 35 x 60 + 37 = 2137.0; one
      // decimal hides the rounding to whole units.
      std::snprintf(position, sizeof position, "%.1f", f.latitude / 15360.0);
      std::string text = std::string(1, f.status) + " " + f.time + " " + (f.date.empty() ? "-" : f.date) +
                         " " + position + " " + std::to_string(f.mode) + " " + std::to_string(f.satellites) +
                         " " + std::to_string(f.inView) + " ";
      char alt[32];
      std::snprintf(alt, sizeof alt, "alt%g", f.altitude);
      // The bit decides what is shown, because the altitude is NaN when it is unknown.
      text += (f.known & GPS_KNOWN_ALTITUDE) ? alt : "-";
      EXPECT_EQ(text, row.want[i]) << "record " << i;
      // Each known bit must agree with the mark its field carries when unknown: an empty date, -1
      // satellites, a NaN altitude. A listener may go by either.
      EXPECT_EQ(!f.date.empty(), (f.known & GPS_KNOWN_DATE) != 0);
      EXPECT_EQ(f.satellites >= 0, (f.known & GPS_KNOWN_SATELLITES) != 0);
      EXPECT_EQ(std::isnan(f.altitude), (f.known & GPS_KNOWN_ALTITUDE) == 0);
    }
  }
}

// A VTG belongs to the timed sentence before it, unless that epoch already had its VTG or already
// holds a sentence this receiver sends behind its VTG: then it is a later epoch's that lost its timed
// sentences, and the heading stays unknown rather than a half second later's.
TEST(NmeaReader, AVtgOfALostEpochJoinsNoOther) {
  const auto S = [](const char* body) { return NMEA_Sentence(body); };
  const auto Gga = [&](const char* time) {
    return S((std::string("GPGGA,") + time + ",4221.8236,N,07101.9438,W,1,04,1.4,6.7,M,-33.0,M,,").c_str());
  };
  // A VTG carries no time of its own, so only its place in the log ties it to an epoch; the
  // courses differ to show which one was taken.
  const auto Vtg = [&](const char* course) {
    return S((std::string("GPVTG,") + course + ",T,,M,0.04,N,0.07,K,A").c_str());
  };
  // Sent for the whole seconds only and behind the VTG, which is how the reader learns in the
  // first epoch that a ZDA follows the VTG with this receiver.
  const std::string zda0 = S("GPZDA,194058.00,07,09,2018,00,00"), zda1 = S("GPZDA,194059.00,07,09,2018,00,00"),
                    zda2 = S("GPZDA,194100.00,07,09,2018,00,00");
  const struct {
    const char* name;
    std::string log;
    // The first record is unknown in each row although a VTG with 10.0 stands in its epoch; from
    // the second on a course is taken. In the second row 40.0 comes when the ZDA of 194059.00 was
    // already read, so that record stays at -1, and the lost epoch gives no record. In the third
    // row 30.0 finds 20.0 already there and does not replace it.
    std::vector<int> want;  // per record the heading, -1 unknown
  } rows[] = {
      {"the sound log",
       Gga("194058.00") + Vtg("10.0") + zda0 + Gga("194058.50") + Vtg("20.0") + Gga("194059.00") + Vtg("30.0") +
           zda1 + Gga("194059.50") + Vtg("40.0") + Gga("194100.00") + Vtg("50.0") + zda2,
       {-1, 20, 30, 40, 50}},
      {"an epoch that lost its VTG, the next its GGA: that VTG came after the ZDA",
       Gga("194058.00") + Vtg("10.0") + zda0 + Gga("194058.50") + Vtg("20.0") + Gga("194059.00") + zda1 +
           Vtg("40.0") + Gga("194100.00") + Vtg("50.0") + zda2,
       {-1, 20, -1, 50}},
      {"an epoch with its own VTG and a lost one's",
       Gga("194058.00") + Vtg("10.0") + zda0 + Gga("194058.50") + Vtg("20.0") + Vtg("30.0") + Gga("194059.50") +
           Vtg("40.0"),
       {-1, 20, 40}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<GPS_Fix> got = Read(row.log);
    ASSERT_EQ(got.size(), row.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ((got[i].known & GPS_KNOWN_HEADING) ? got[i].heading : -1, row.want[i]) << "record " << i;
  }
}

TEST(NmeaReader, ABrokenLogDeliversExactlyItsSoundFixes) {
  UseTokyoTime();
  std::vector<NmeaDriveFix> want;
  const std::string log = NMEA_WriteDrive(Drive(), Options(), &want);
  // Split into lines and break the RMC of chosen seconds.
  std::vector<std::string> lines;
  // Each piece keeps its line break, so joining the pieces gives the log back byte for byte. The
  // log must end with a line break: otherwise find gives npos, start wraps to 0 and the loop does
  // not end.
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start);
    lines.push_back(log.substr(start, end + 1 - start));
    start = end + 1;
  }
  std::vector<size_t> rmc;
  // Position 3 skips the '$' and the two letters of the talker.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(3, 3, "RMC") == 0) rmc.push_back(i);
  // One RMC for each second makes rmc[s] the line of second s, which the table of breaks relies
  // on.
  ASSERT_EQ(rmc.size(), want.size());
  // Replaces one field and closes the sentence with a checksum that fits, so the line is refused
  // for the value and not for its checksum. Field 0 is the sentence name, so 1 is the time, 2 the
  // status and 3 the latitude. The field must have a comma behind it, as those three do.
  auto fieldOut = [](std::string line, int field, const std::string& value) {
    size_t at = 0;
    for (int k = 0; k < field; ++k) at = line.find(',', at) + 1;
    line.replace(at, line.find(',', at) - at, value);
    const size_t star = line.find('*');
    return NMEA_Sentence(line.substr(1, star - 1));
  };
  const struct {
    const char* name;
    size_t second;
    std::function<std::string(const std::string&)> breakIt;
  } breaks[] = {
      {"bad checksum", 2,
       [](const std::string& l) {
         // A line ends in '*', two hex digits, CR and LF, so the third byte from the end is the
         // last digit. Flipping its lowest bit gives another character in each case.
         std::string s = l;
         s[s.size() - 3] ^= 1;
         return s;
       }},
      {"overlong line", 4,
       [](const std::string& l) {
         // Puts forty zeros in front of the '*'. An even number of equal bytes cancels out in the
         // XOR, so the checksum still fits and only the length speaks against the line; an RMC of
         // more than 60 bytes goes past NMEA_MAX_SENTENCE.
         return l.substr(0, l.size() - 5) + std::string(40, '0') + l.substr(l.size() - 5);
       }},
      {"cut line", 6, [](const std::string& l) { return l.substr(0, 30); }},
      {"minutes out of range", 8, [&](const std::string& l) { return fieldOut(l, 3, "3561.00000"); }},
      {"hour out of range", 15, [&](const std::string& l) { return fieldOut(l, 1, "250000.00"); }},
      {"unknown status", 19, [&](const std::string& l) { return fieldOut(l, 2, "X"); }},
      {"a control byte inside", 21,
       [](const std::string& l) {
         // Index 10 lies inside the time field, which starts at 7 behind "$GPRMC,".
         std::string s = l;
         s[10] = '\x01';
         return s;
       }},
  };
  std::vector<bool> dropped(want.size(), false);
  // The GGA after each broken RMC is lost too, else it alone would give that second's fix.
  for (const auto& b : breaks) {
    // Lines are broken by index, so this must come before the stray bytes are inserted, which
    // moves each line from rmc[25] on.
    lines[rmc[b.second]] = b.breakIt(lines[rmc[b.second]]);
    // Counts on the GGA being the line right after the RMC. Byte 5 is the last letter of its name:
    // 0x20 turns 'A' into 'a', and the checksum no longer fits.
    lines[rmc[b.second] + 1][5] ^= 0x20;
    dropped[b.second] = true;
  }
  // Stray bytes between sentences and a binary burst do no harm.
  lines.insert(lines.begin() + static_cast<long>(rmc[25]), std::string("\x00\xFF garbage\r\n\xB5\x62", 14));
  std::string broken;
  for (const auto& l : lines) broken += l;
  const std::vector<GPS_Fix> got = Read(broken);
  // Points into want, which must not change from here on.
  std::vector<const NmeaDriveFix*> sound;
  for (size_t i = 0; i < want.size(); ++i)
    if (!dropped[i]) sound.push_back(&want[i]);
  // Equal counts show both that no sound second was lost with a broken neighbour and that no
  // broken one left a partial record.
  ASSERT_EQ(got.size(), sound.size());
  for (size_t i = 0; i < got.size(); ++i) ExpectRecord(got[i], *sound[i], "fix " + std::to_string(i));
}

// The records' date and time are the device's: the date moves with the time across midnight either
// way, and an epoch without a date keeps none, whatever zone the host runs in.
TEST(NmeaReader, DateAndTimeAreGivenInTheDevicesZone) {
  struct Case {
    const char* what;
    // Minutes east of UTC. With 540, 23:30 becomes 08:30 of the next day; with -210, 01:00 becomes
    // 21:30 of the day before, here 29 February.
    int zone;
    const char* sentence;
    const char* date;
    const char* time;
  } cases[] = {
      {"Japan, into the new year", 540, "GPRMC,233000,A,3537.20000,N,13941.40000,E,0,0,311299,,", "2000/01/01",
       "08:30:00"},
      {"Japan, same day", 540, "GPRMC,010203,A,3537.20000,N,13941.40000,E,0,0,280226,,", "2026/02/28", "10:02:03"},
      {"UTC unchanged", 0, "GPRMC,233000,A,3537.20000,N,13941.40000,E,0,0,311299,,", "1999/12/31", "23:30:00"},
      {"west, back across a leap day", -210, "GPRMC,010000,A,3537.20000,N,13941.40000,E,0,0,010324,,",
       "2024/02/29", "21:30:00"},
      {"no date: the time alone moves", 540, "GPGGA,200000,3537.20000,N,13941.40000,E,1,07,0.9,12.5,M,36.7,M,,",
       "", "05:00:00"},
  };
  for (const Case& c : cases) {
    std::vector<GPS_Fix> fixes;
    NmeaReader reader([&](const GPS_Fix& f, int64_t) { fixes.push_back(f); });
    // Set before the first byte is fed, so that it holds for the one record; Read has no place for
    // it, hence the reader made here.
    reader.SetZone(c.zone);
    const std::string line = NMEA_Sentence(c.sentence);
    reader.Feed(line.data(), line.size());
    reader.Flush();
    ASSERT_EQ(fixes.size(), 1u) << c.what;
    EXPECT_EQ(fixes[0].date, c.date) << c.what;
    EXPECT_EQ(fixes[0].time, c.time) << c.what;
  }
}

// Unset and empty both mean 540 minutes. The offset needs a sign and two digits for the hours; the
// minutes may be left out. +14:00, 840 minutes, is still taken and one minute more is not; 60 in
// the minutes is refused rather than carried over.
TEST(GpsSource, TheZoneSettingIsReadOrRefused) {
  struct Case {
    const char* setting;
    bool ok;
    int minutes;
  } cases[] = {
      {nullptr, true, 540}, {"", true, 540},     {"UTC", true, 0},      {"+09:00", true, 540},
      {"-03:30", true, -210}, {"+05", true, 300}, {"+14:00", true, 840}, {"+14:01", false, 0},
      {"09:00", false, 0},   {"+9:00", false, 0}, {"+09:60", false, 0}, {"JST", false, 0},
  };
  for (const Case& c : cases) {
    // A value that no row expects, so a parser that accepts a setting without storing its minutes
    // is noticed.
    int minutes = 12345;
    std::string error;
    EXPECT_EQ(GPS_ParseZone(c.setting, &minutes, &error), c.ok) << (c.setting ? c.setting : "null");
    if (c.ok) EXPECT_EQ(minutes, c.minutes) << c.setting;
    else EXPECT_FALSE(error.empty());
  }
}

// A setting changes only the fields it names: port 2947, 4800 baud, speed 1 and no loop stay as
// they are, even for kinds that do not use them.
TEST(GpsSource, TheSettingIsReadOrRefused) {
  const struct {
    const char* value;
    bool ok;
    GPS_SourceConfig::Kind kind;
    std::string path;
    int port, baud;
    double speed;
    bool loop;
  } rows[] = {
      {nullptr, true, GPS_SourceConfig::Gpsd, "", 2947, 4800, 1, false},
      {"gpsd", true, GPS_SourceConfig::Gpsd, "", 2947, 4800, 1, false},
      {"gpsd:3000", true, GPS_SourceConfig::Gpsd, "", 3000, 4800, 1, false},
      {"serial:/dev/ttyUSB0", true, GPS_SourceConfig::Serial, "/dev/ttyUSB0", 2947, 4800, 1, false},
      {"serial:/dev/ttyS1:9600", true, GPS_SourceConfig::Serial, "/dev/ttyS1", 2947, 9600, 1, false},
      {"replay:/tmp/a.nmea", true, GPS_SourceConfig::Replay, "/tmp/a.nmea", 2947, 4800, 1, false},
      {"replay:/tmp/a.nmea:20", true, GPS_SourceConfig::Replay, "/tmp/a.nmea", 2947, 4800, 20, false},
      {"replay:/tmp/a.nmea:0.5:loop", true, GPS_SourceConfig::Replay, "/tmp/a.nmea", 2947, 4800, 0.5, true},
      {"replay:/tmp/a.nmea:loop", true, GPS_SourceConfig::Replay, "/tmp/a.nmea", 2947, 4800, 1, true},
      {"none", true, GPS_SourceConfig::None, "", 2947, 4800, 1, false},
  };
  // Each stands for one rule: a port is a whole number that fits 16 bits and is not 0, a baud rate
  // must be a known one, a path may not be empty, a speed may not be negative, and "loop" comes
  // last.
  for (const char* refused : {"gpsd:0", "gpsd:70000", "gpsd:12ab", "serial:", "serial:/dev/x:1234", "replay:",
                              "replay:f:-1", "replay:f:2:again", "replay:f:loop:2", "tcp:1", "none:1"}) {
    GPS_SourceConfig c;
    std::string error;
    EXPECT_FALSE(GPS_ParseSource(refused, &c, &error)) << refused;
    EXPECT_FALSE(error.empty()) << refused;
  }
  for (const auto& row : rows) {
    GPS_SourceConfig c;
    std::string error;
    const std::string name = row.value ? row.value : "(unset)";
    ASSERT_EQ(GPS_ParseSource(row.value, &c, &error), row.ok) << name;
    EXPECT_EQ(c.kind, row.kind) << name;
    EXPECT_EQ(c.path, row.path) << name;
    EXPECT_EQ(c.port, row.port) << name;
    EXPECT_EQ(c.baud, row.baud) << name;
    // 1, 20 and 0.5 are exact in binary, so an exact comparison holds.
    EXPECT_EQ(c.speed, row.speed) << name;
    EXPECT_EQ(c.loop, row.loop) << name;
  }
}

// Collects what the connection delivers, on its thread.
class Recorder : public CGpsEvent {
 public:
  // Marks itself as running, holds the callback open for the delay the test chose, then stores the
  // fix. The record is valid only during the call, so it is decoded into a copy of its own here.
  long OnData(const uint8_t* record) override {
    // exchange returns the old value: if a callback was already inside, the old value is true, its
    // negation equals false, and the overlap is noted.
    if (!inside_.exchange(true) == false) overlapped_ = true;
    // Sleeps before taking mu_, so the test can still read the counts while a slow callback is
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
    GPS_Fix f;
    GPS_DecodeRecord(record, &f);
    {
      std::lock_guard<std::mutex> l(mu_);
      fixes_.push_back(f);
    }
    cv_.notify_all();
    // Cleared only after the fix is stored and told, so a test woken by WaitFor may still find the
    // callback inside.
    inside_ = false;
    return 0;
  }
  // Wakes nobody: WaitFor counts fixes only, so a test that waits for a state has to poll States.
  long OnStatus(uint8_t state) override {
    std::lock_guard<std::mutex> l(mu_);
    states_.push_back(state);
    return 0;
  }
  // The condition is checked under mu_ before waiting, so fixes that came earlier count too. False
  // when the limit passes first.
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] { return fixes_.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(mu_);
    return fixes_.size();
  }
  // Returns a copy made under the lock, because the delivery thread may still be adding to the
  // list.
  std::vector<GPS_Fix> Fixes() {
    std::lock_guard<std::mutex> l(mu_);
    return fixes_;
  }
  std::vector<uint8_t> States() {
    std::lock_guard<std::mutex> l(mu_);
    return states_;
  }
  void SetDelay(std::chrono::milliseconds d) { delayMs_ = static_cast<int>(d.count()); }
  bool Inside() const { return inside_; }
  // Written on the delivery thread without a lock, so it is to be read only after the connection
  // is destroyed, which joins that thread.
  bool overlapped_ = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<GPS_Fix> fixes_;
  std::vector<uint8_t> states_;
  std::atomic<bool> inside_{false};
  std::atomic<int> delayMs_{0};
};

class GpsConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTokyoTime();
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the X
    // characters.
    char templ[] = "/tmp/fixtar-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    log_ = NMEA_WriteDrive(Drive(), Options(), &want_);
    path_ = (dir_ / "drive.nmea").string();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a connection opens it. Binary mode leaves the line ends as written.
    std::ofstream(path_, std::ios::binary) << log_;
  }
  void TearDown() override {
    // Keeps the source of one test from reaching the next. The connections are local to the test
    // bodies and are gone before the directory is removed.
    unsetenv("ORVIK_GPS");
    fs::remove_all(dir_);
  }
  // Waits for as many records as the log has seconds, then requires exactly that many, each in the
  // zone a connection uses by default. A failed ASSERT leaves only this function, so the calling
  // test goes on.
  void ExpectTheDrive(Recorder& r) {
    ASSERT_TRUE(r.WaitFor(want_.size(), 40s)) << r.Count() << " of " << want_.size();
    const std::vector<GPS_Fix> got = r.Fixes();
    ASSERT_EQ(got.size(), want_.size());
    for (size_t i = 0; i < got.size(); ++i)
      ExpectRecord(got[i], want_[i], "second " + std::to_string(i), kDeviceZoneMinutes);
  }

  fs::path dir_;
  std::string log_, path_;
  std::vector<NmeaDriveFix> want_;
};

TEST_F(GpsConnectionTest, AReplayDeliversTheDriveOnItsOwnThreadAtItsPace) {
  // Speed 20, so a drive of a minute takes about three seconds.
  setenv("ORVIK_GPS", ("replay:" + path_ + ":20").c_str(), 1);
  Recorder r;
  const auto start = std::chrono::steady_clock::now();
  {
    CGpsConnection c;
    // Listening before the thread starts: a fast replay's first record and state would otherwise
    // go out before anyone listens.
    c.SetEventClass(&r);
    ASSERT_TRUE(c.Initialize());
    EXPECT_FALSE(c.Initialize()) << "once";
    ExpectTheDrive(r);
    // The end of the log is told after its last record.
    for (int i = 0; i < 200 && (r.States().empty() || r.States().back() != GPS_STATE_NO_SOURCE); ++i)
      std::this_thread::sleep_for(10ms);
  }
  // One second of the log is 50 ms at twenty times its speed.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // There is one interval less than there are records. 31 records would be 30 x 0.05 s = 1.5 s,
  // and a fifth is allowed off for scheduling. Only a lower bound is checked, since a busy machine
  // can only make it longer.
  EXPECT_GT(seconds, (want_.size() - 1) * 0.05 * 0.8);
  const std::vector<uint8_t> states = r.States();
  // Fatal, because the search below starts at the third state.
  ASSERT_GE(states.size(), 3u);
  // The connection starts out with "no source" as the state already reported, so the listener
  // hears nothing of it before the log is opened.
  EXPECT_EQ(states[0], GPS_STATE_NO_FIX) << "the log opened";
  EXPECT_EQ(states[1], GPS_STATE_FIX) << "a fix from the first record on";
  EXPECT_NE(std::find(states.begin() + 2, states.end(), GPS_STATE_NO_FIX), states.end())
      << "the stretch without a fix";
  EXPECT_EQ(states.back(), GPS_STATE_NO_SOURCE) << "the log has ended";
}

TEST_F(GpsConnectionTest, ASerialLineGivesTheSameRecordsAt4800And9600Baud) {
  for (const char* baud : {"4800", "9600"}) {
    SCOPED_TRACE(baud);
    // The test writes to the master end as the receiver would; the connection opens the other end
    // by its name like any serial device.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    setenv("ORVIK_GPS", (std::string("serial:") + ptsname(master) + ":" + baud).c_str(), 1);
    Recorder r;
    {
      CGpsConnection c;
      ASSERT_TRUE(c.Initialize());
      // Registering after Initialize loses nothing here, since no byte is written to the line
      // until further down.
      c.SetEventClass(&r);
      std::this_thread::sleep_for(300ms);  // the line opened
      // Pieces of 200 bytes cut sentences anywhere, so the reader has to carry a partial line from
      // one read to the next. The pauses must stay far below kIdleFlushMs, or an epoch would be
      // flushed half read.
      for (size_t at = 0; at < log_.size(); at += 200) {
        const std::string piece = log_.substr(at, 200);
        ASSERT_EQ(write(master, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(2ms);
      }
      // The line stays open and silent after the last piece, so the last second comes only through
      // the idle flush after 400 ms. That is why the wait stands inside the connection's block.
      ExpectTheDrive(r);
    }
    // Closed after the connection has ended, so that it does not see the line hang up and start
    // looking for it again.
    close(master);
  }
}

TEST_F(GpsConnectionTest, GpsdInRawWatchModeGivesTheSameRecords) {
  if (!gpsdlogs::Gpsfake::Installed()) GTEST_SKIP() << "gpsfake (gpsd, gpsd-clients) is not installed";
  // gpsd loses the first seconds a source gives it (as its own gpspipe does): what the connection
  // delivers is the log from some second on, every second of it, to the end.
  gpsdlogs::Gpsfake fake;
  const std::string port = gpsdlogs::Gpsfake::FreePort();
  ASSERT_TRUE(fake.Start(path_, "0.01", port));
  setenv("ORVIK_GPS", ("gpsd:" + port).c_str(), 1);
  Recorder r;
  {
    CGpsConnection c;
    ASSERT_TRUE(c.Initialize());
    c.SetEventClass(&r);
    time_t end = static_cast<time_t>(want_.back().utc);
    struct tm utc {};
    gmtime_r(&end, &utc);
    char last[40];
    std::snprintf(last, sizeof last, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until && (r.Count() == 0 || r.Fixes().back().time != last))
      std::this_thread::sleep_for(100ms);
  }
  fake.Stop();
  const std::vector<GPS_Fix> got = r.Fixes();
  ASSERT_GE(got.size(), want_.size() / 3) << "most of the log";
  // The records are taken as the tail of the log: with 40 seconds written and 36 received, the
  // first record belongs to second 4.
  const size_t first = want_.size() - got.size();
  // The first second gpsd passes on may have lost its first sentences (its RMC): a fix of that
  // second with fewer fields; every later second is whole.
  if (want_[first].status == 'A') {
    EXPECT_NEAR(got[0].latitude, want_[first].latitude, 1);
    EXPECT_NEAR(got[0].longitude, want_[first].longitude, 1);
  }
  for (size_t i = 1; i < got.size(); ++i)
    ExpectRecord(got[i], want_[first + i], "second " + std::to_string(first + i), kDeviceZoneMinutes);
}

TEST_F(GpsConnectionTest, NoCallbackBeforeRegistrationWhilePausedOrAfterTheEnd) {
  // "loop" keeps records coming for the whole test. At 50 times the speed a second of the log
  // lasts 20 ms.
  setenv("ORVIK_GPS", ("replay:" + path_ + ":50:loop").c_str(), 1);
  Recorder r;
  // Longer than the 20 ms between fixes, so a callback is running most of the time and the pause
  // is likely to meet one.
  r.SetDelay(30ms);
  auto c = std::make_unique<CGpsConnection>();
  ASSERT_TRUE(c->Initialize());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.Count(), 0u) << "nothing before SetEventClass";
  EXPECT_TRUE(r.States().empty());
  c->SetEventClass(&r);
  ASSERT_TRUE(r.WaitFor(2, 5s));
  // A pause waits for the callback in progress; none comes after it.
  c->PauseEvent(true);
  EXPECT_FALSE(r.Inside());
  // Counted after PauseEvent has returned, so a callback it waited for is already included. The
  // 200 ms that follow would hold about ten fixes.
  const size_t paused = r.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.Count(), paused);
  c->PauseEvent(false);
  ASSERT_TRUE(r.WaitFor(paused + 2, 5s));
  // The destructor waits for a slow callback and nothing follows it.
  r.SetDelay(150ms);
  // Returns once another fix is stored. The next one is already due by then, so the reset is
  // likely to fall into its 150 ms.
  ASSERT_TRUE(r.WaitFor(r.Count() + 1, 5s));
  // The recorder is declared before the connection and outlives it, as a listener must while
  // callbacks can still run.
  c.reset();
  EXPECT_FALSE(r.Inside());
  const size_t ended = r.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.Count(), ended);
  EXPECT_FALSE(r.overlapped_) << "one callback at a time";
}

TEST_F(GpsConnectionTest, AMissingSourceIsToldAndTriedAgainAndABadSettingRefused) {
  const std::string later = (dir_ / "later.nmea").string();
  setenv("ORVIK_GPS", ("replay:" + later + ":20").c_str(), 1);
  Recorder r;
  CGpsConnection c;
  ASSERT_TRUE(c.Initialize());
  c.SetEventClass(&r);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(r.Count(), 0u);
  fs::copy_file(path_, later);
  // A replay file that cannot be opened is tried again after kRetry, three seconds, so ten leave
  // room for that wait and for three fixes 50 ms apart.
  ASSERT_TRUE(r.WaitFor(3, 10s)) << "found at the next attempt";

  // The first connection is still running and is not disturbed, because it read the variable once
  // in Initialize.
  setenv("ORVIK_GPS", "replay:", 1);
  CGpsConnection bad;
  EXPECT_FALSE(bad.Initialize());
  setenv("ORVIK_GPS", "none", 1);
  CGpsConnection none;
  // "none" is a valid setting: Initialize succeeds without starting a thread, and the destructor
  // then has nothing to join.
  EXPECT_TRUE(none.Initialize());
}

}  // namespace
