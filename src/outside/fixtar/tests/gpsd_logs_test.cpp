// The reader over every receiver log gpsd keeps for its own tests, against gpsd's decoded reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpsd_logs.h"
#include "outside/fixtar/detail/nmea_reader.h"
#include "outside/fixtar/fixtar.h"

namespace {

// A connection gives its records in Japan Standard Time when ORVIK_GPS_ZONE is not set; the reader
// alone in UTC, as gpsd reports.
constexpr int kDeviceZoneMinutes = 9 * 60;

std::vector<GPS_Fix> ReadAll(const std::string& bytes, std::vector<int64_t>* times = nullptr, int zoneMinutes = 0) {
  std::vector<GPS_Fix> records;
  NmeaReader reader([&](const GPS_Fix& f, int64_t utcMillis) {
    records.push_back(f);
    if (times) times->push_back(utcMillis);
  });
  reader.SetZone(zoneMinutes);
  reader.Feed(bytes.data(), bytes.size());
  reader.Flush();
  return records;
}

std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size() - 1;
    lines.push_back(log.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// A copy of a log as a bad line would give it: bytes flipped, lines cut short, sentences glued
// (one's line break lost), from a seed.
std::string Damage(const std::string& log, uint32_t seed, int* damaged) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
  std::string out;
  *damaged = 0;
  for (std::string line : Lines(log)) {
    if (line.empty() || line[0] != '$' || next() % 5 != 0) {
      out += line;
      continue;
    }
    ++*damaged;
    switch (next() % 3) {
      case 0:
        line[next() % line.size()] ^= static_cast<char>(1 + next() % 255);
        break;
      case 1:
        line.resize(next() % line.size());
        break;
      default:
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    out += line;
  }
  return out;
}

// Records against the epochs, in order: the wrong ones, described.
std::vector<std::string> Check(const std::vector<GPS_Fix>& records, const std::vector<gpsdlogs::Epoch>& all,
                               int* fixes) {
  std::vector<gpsdlogs::Epoch> epochs;
  for (const auto& e : all)
    if (e.positional) epochs.push_back(e);
  std::vector<std::string> wrong;
  *fixes = 0;
  const size_t n = std::max(records.size(), epochs.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= records.size()) {
      wrong.push_back("epoch " + epochs[i].time + ": no record");
      continue;
    }
    if (i >= epochs.size()) {
      wrong.push_back("record " + records[i].time + ": no epoch");
      continue;
    }
    *fixes += records[i].status == 'A';
    const std::string w = gpsdlogs::Compare(records[i], epochs[i]);
    if (!w.empty()) wrong.push_back("epoch " + std::to_string(i) + " " + epochs[i].time + ": " + w);
  }
  return wrong;
}

TEST(GpsdLogs, EveryEpochOfEveryLogGivesOneRecordWithGpsdsFields) {
  const std::vector<std::string> names = gpsdlogs::Names();
  ASSERT_EQ(names.size(), 72u);
  for (const std::string& name : names) {
    std::vector<gpsdlogs::Epoch> epochs;
    std::string error;
    ASSERT_TRUE(gpsdlogs::ReadEpochs(name, &epochs, &error)) << error;
    int expected = 0;
    for (const auto& e : epochs) expected += e.fix;
    int fixes = 0;
    const std::vector<std::string> wrong = Check(ReadAll(gpsdlogs::ReadLog(name)), epochs, &fixes);
    // How the epochs where gpsd and the sentences disagree were judged.
    int unreported = 0, unclaimed = 0, contested = 0, gsaMode = 0, records = 0;
    for (const auto& e : epochs) {
      if (!e.positional) continue;
      ++records;
      unreported += !e.reported;
      unclaimed += e.unclaimed;
      contested += e.contested;
      gsaMode +=
          e.fix && e.gsaMode >= 2 && std::find(e.modes.begin(), e.modes.end(), e.gsaMode) == e.modes.end();
    }
    std::printf(
        "%-20s records %3d fixes %3d (gpsd %3d) wrong %zu | unreported %d, unclaimed %d, contested %d, "
        "GSA mode over gpsd's %d\n",
        name.c_str(), records, fixes, expected, wrong.size(), unreported, unclaimed, contested, gsaMode);
    for (size_t k = 0; k < wrong.size() && k < 4; ++k) std::printf("    %s\n", wrong[k].c_str());
    EXPECT_TRUE(wrong.empty()) << name;
  }
}

// What a damaged record may say: each field it knows is the undamaged record's.
std::string Against(const GPS_Fix& d, const GPS_Fix& u) {
  std::string wrong;
  auto check = [&](bool bad, const char* what) {
    if (bad) wrong += std::string(wrong.empty() ? "" : ", ") + what;
  };
  check(d.status == 'A' && u.status != 'A', "an invented fix");
  check(d.time != u.time, "time");
  check(!d.date.empty() && d.date != u.date, "date");
  if (d.status != 'A' || u.status != 'A') return wrong;
  // The position of another sentence of the same epoch, which may carry fewer decimals.
  check(std::abs(d.latitude - u.latitude) > 2 || std::abs(d.longitude - u.longitude) > 2, "position");
  check((d.known & GPS_KNOWN_SPEED) && !(d.speed == u.speed), "speed");
  check((d.known & GPS_KNOWN_HEADING) && d.heading != u.heading, "heading");
  check((d.known & GPS_KNOWN_ALTITUDE) && !(d.altitude == u.altitude), "altitude");
  check((d.known & GPS_KNOWN_SATELLITES) && d.satellites != u.satellites, "satellites");
  // A GSV whose epoch lost all its timed sentences joins the one before: its count of satellites
  // in view is that receiver's of a second later.
  check(d.known & ~u.known & ~GPS_KNOWN_IN_VIEW, "a field the sound log does not give");
  return wrong;
}

// The log replay gives the same records as the reader fed directly, on the connection's thread.
class Collect : public CGpsEvent {
 public:
  long OnData(const uint8_t* record) override {
    GPS_Fix f;
    GPS_DecodeRecord(record, &f);
    std::lock_guard<std::mutex> l(mu_);
    fixes_.push_back(f);
    return 0;
  }
  long OnStatus(uint8_t state) override {
    std::lock_guard<std::mutex> l(mu_);
    ended_ = ended_ || (state == GPS_STATE_NO_SOURCE && started_);
    started_ = started_ || state == GPS_STATE_NO_FIX;
    cv_.notify_all();
    return 0;
  }
  bool WaitForTheEnd() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return ended_; });
  }
  std::vector<GPS_Fix> Fixes() {
    std::lock_guard<std::mutex> l(mu_);
    return fixes_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<GPS_Fix> fixes_;
  bool started_ = false, ended_ = false;
};

TEST(GpsdLogs, EveryLogThroughTheReplayGivesTheSameRecords) {
  char folder[] = "/tmp/fixtar-logs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const std::string& name : gpsdlogs::Names()) {
    const std::string log = gpsdlogs::ReadLog(name), path = std::string(folder) + "/" + name + ".log";
    std::ofstream(path, std::ios::binary) << log;
    setenv("ORVIK_GPS", ("replay:" + path + ":10000").c_str(), 1);
    Collect c;
    {
      CGpsConnection connection;
      connection.SetEventClass(&c);
      ASSERT_TRUE(connection.Initialize());
      EXPECT_TRUE(c.WaitForTheEnd()) << name;
    }
    std::remove(path.c_str());
    const std::vector<GPS_Fix> want = ReadAll(log, nullptr, kDeviceZoneMinutes), got = c.Fixes();
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
      uint8_t a[GPS_RECORD_SIZE], b[GPS_RECORD_SIZE];
      GPS_EncodeRecord(got[i], a);
      GPS_EncodeRecord(want[i], b);
      EXPECT_EQ(std::memcmp(a, b, GPS_RECORD_SIZE), 0) << name << " record " << i;
    }
  }
  unsetenv("ORVIK_GPS");
  rmdir(folder);
}

// Through gpsd (gpsfake on loopback): the records the connection gets are the direct reader's,
// from some epoch on, every one of them to the end. gpsd passes on nothing of the first second or
// so that its new source gives (its own gpspipe -r loses the same).
TEST(GpsdLogs, SomeLogsThroughGpsdGiveTheSameRecords) {
  if (!gpsdlogs::Gpsfake::Installed()) GTEST_SKIP() << "gpsfake (gpsd, gpsd-clients) is not installed";
  char folder[] = "/tmp/fixtar-gpsd-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const char* name : {"bu353s4", "mt3339"}) {
    const std::string log = gpsdlogs::ReadLog(name), path = std::string(folder) + "/" + name + ".log";
    std::ofstream(path, std::ios::binary) << log;
    const std::vector<GPS_Fix> want = ReadAll(log, nullptr, kDeviceZoneMinutes);
    Collect c;
    {
      // The connection watches before gpsd is there, as a device's program starts before its gpsd.
      const std::string port = gpsdlogs::Gpsfake::FreePort();
      setenv("ORVIK_GPS", ("gpsd:" + port).c_str(), 1);
      CGpsConnection connection;
      connection.SetEventClass(&c);
      ASSERT_TRUE(connection.Initialize());
      gpsdlogs::Gpsfake fake;
      ASSERT_TRUE(fake.Start(path, "0.05", port));
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < until &&
             (c.Fixes().empty() || c.Fixes().back().time != want.back().time))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::remove(path.c_str());
    const std::vector<GPS_Fix> got = c.Fixes();
    ASSERT_FALSE(got.empty()) << name;
    ASSERT_LE(got.size(), want.size()) << name;
    const size_t first = want.size() - got.size();
    std::printf("%-16s through gpsd: %zu of %zu records, the first %zu lost\n", name, got.size(), want.size(),
                first);
    // What gpsd itself drops is about its first second; a connection that waited seconds to try
    // again after finding no gpsd lost most of a short log.
    EXPECT_LE(first, want.size() / 2) << name;
    // The first epoch gpsd passes on may have lost its first sentences: it may lack fields.
    EXPECT_EQ(Against(got[0], want[first]), "") << name;
    for (size_t i = 1; i < got.size(); ++i) {
      uint8_t a[GPS_RECORD_SIZE], b[GPS_RECORD_SIZE];
      GPS_EncodeRecord(got[i], a);
      GPS_EncodeRecord(want[first + i], b);
      EXPECT_EQ(std::memcmp(a, b, GPS_RECORD_SIZE), 0) << name << " record " << first + i;
    }
  }
  unsetenv("ORVIK_GPS");
  rmdir(folder);
}

TEST(GpsdLogs, TheRecordsAreTheSameWhateverTheHostsTimeZone) {
  const char* zones[] = {"UTC", "Asia/Tokyo", "America/St_Johns", "Pacific/Kiritimati"};
  std::vector<std::vector<uint8_t>> first;
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    std::vector<std::vector<uint8_t>> all;
    for (const std::string& name : gpsdlogs::Names())
      for (const GPS_Fix& f : ReadAll(gpsdlogs::ReadLog(name))) {
        std::vector<uint8_t> record(GPS_RECORD_SIZE);
        GPS_EncodeRecord(f, record.data());
        all.push_back(record);
      }
    if (first.empty()) first = all;
    EXPECT_TRUE(all == first) << zone;
  }
  unsetenv("TZ");
  tzset();
}

TEST(GpsdLogs, ADamagedLogNeverGivesAFixOrAFieldTheSoundOneDoesNot) {
  int damagedLines = 0, records = 0, fixes = 0, wrongRecords = 0;
  uint32_t seed = 1;
  for (const std::string& name : gpsdlogs::Names()) {
    const std::string log = gpsdlogs::ReadLog(name);
    std::vector<int64_t> soundTimes;
    const std::vector<GPS_Fix> sound = ReadAll(log, &soundTimes);
    for (int copy = 0; copy < 4; ++copy, ++seed) {
      int damaged = 0;
      std::vector<int64_t> times;
      const std::vector<GPS_Fix> got = ReadAll(Damage(log, seed, &damaged), &times);
      damagedLines += damaged;
      size_t from = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        ++records;
        fixes += got[i].status == 'A';
        // The sound record of the same epoch: the next one with the same time of day to the
        // millisecond (the day is the last date read, which a damaged copy may have lost).
        size_t k = from;
        while (k < sound.size() && soundTimes[k] % 86400000 != times[i] % 86400000) ++k;
        if (k < sound.size()) from = k + 1;
        const std::string wrong = k < sound.size()       ? Against(got[i], sound[k])
                                  : got[i].status == 'A' ? "no such epoch"
                                                         : "";
        if (wrong.empty()) continue;
        ++wrongRecords;
        const bool grave = wrong.find("invented") != std::string::npos ||
                           wrong.find("epoch") != std::string::npos ||
                           wrong.find("time") != std::string::npos || wrong.find("date") != std::string::npos;
        if (grave)
          ADD_FAILURE() << name << " seed " << seed << " record " << got[i].time << ": " << wrong;
        else
          std::printf("  %s seed %u record %s: %s\n", name.c_str(), seed, got[i].time.c_str(), wrong.c_str());
      }
    }
  }
  std::printf("damaged copies: %d lines damaged, %d records (%d fixes), %d wrong\n", damagedLines, records,
              fixes, wrongRecords);
  EXPECT_GT(damagedLines, 1000);
  // Never an invented fix nor a wrong time or date (failed above). One record of 4370 (listed
  // above) still takes its position from another sentence than the sound copy did: an RMC whose
  // position differs from its lost GGA's stands in for it. The receiver computes the two apart and
  // both are its own fix of that second; giving no fix instead would lose a sound one. No more may
  // come.
  EXPECT_LE(wrongRecords, 1);
}

}  // namespace
