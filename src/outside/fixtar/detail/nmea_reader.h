// The NMEA 0183 sentence reader of the positioning library: bytes in, position records out. It takes
// RMC, GGA, GLL, GNS, ZDA, GSA, GSV and VTG of any talker and skips every other sentence; a line that
// is cut, too long, carries bytes outside printable ASCII, lacks its checksum or fails it, or holds a
// field out of range is dropped whole. Bytes between lines are ignored.
//
// A receiver reports an epoch as a burst of sentences sharing one time of day: RMC, GGA, GLL, GNS and
// ZDA carry that time (fraction included), GSA, GSV and VTG belong to the timed sentence before them.
// An epoch ends when a sentence with another time arrives, or at Flush. It gives one record (none for
// an epoch of a ZDA alone, which says nothing of a fix): a fix ('A') when any of RMC (status A), GGA
// (quality 1-6, with satellites), GLL (status A) or GNS (a mode letter for a fix) says so, else 'V'; a
// manual or simulated position is no fix. The position, speed and course of a sentence that gives no
// fix are not read (receivers fill them with anything). Each field comes only from the sentences of
// its epoch; one that none of them gives is marked unknown (gps_record.h). src/outside/fixtar's
// README.md has the rules for each field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "outside/fixtar/gps_record.h"

// The longest sentence, '$' and CR LF included. The standard's 82 is exceeded by real receivers
// (high-precision positions, several systems' GSA): up to 100 bytes are taken.
constexpr size_t NMEA_MAX_SENTENCE = 100;

class NmeaReader {
 public:
  // fix: the record's fields (date and time in the reader's zone, UTC unless SetZone says otherwise);
  // utcMillis: the epoch's time in milliseconds since 1970 (from the last date the receiver gave when
  // the epoch has none).
  using FixSink = std::function<void(const GPS_Fix& fix, int64_t utcMillis)>;
  explicit NmeaReader(FixSink sink) : sink_(std::move(sink)) {}

  // The zone the records' date and time are given in, minutes east of UTC.
  void SetZone(int minutesEast) { zoneMinutes_ = minutesEast; }

  void Feed(const char* bytes, size_t count);
  // Ends the epoch being read and delivers its record.
  void Flush();
  // Forgets everything read (a new source); the last course is kept, as the car's heading is.
  void Reset();

  // One line without its line break, checked and taken; false when it was dropped. For the tests.
  bool TakeLine(const std::string& line);

 private:
  // Where the position of an epoch came from, most trusted first: GGA and GNS carry the fix itself.
  enum Source { kNone = 0, kGll = 1, kRmc = 2, kGns = 3, kGga = 4 };
  struct Epoch {
    bool open = false;
    bool positional = false;  // an RMC, GGA, GLL or GNS was read: the epoch says whether it has a fix
    int millisOfDay = -1;
    Source position = kNone;  // the best sentence that gave a fix
    int32_t latitude = 0, longitude = 0;
    int year = 0, month = 0, day = 0;  // year 0: no date
    bool dateFromZda = false;
    double knots = -1;                     // below 0: not given
    double course = -1;                    // below 0: not given
    double vtgKnots = -1, vtgCourse = -1;  // the same from a VTG
    bool haveAltitude = false;
    double altitude = 0;
    int usedFromFix = -1;  // GGA or GNS count
    // Receivers that send one GGA for each satellite system: their counts add up.
    char ggaTalkers[4][2] = {};
    int ggaTalkerCount = 0;
    // The satellites the GSA of the epoch list, by system and number: a GSA repeated (or one of a
    // lost epoch that joined this one) adds none twice.
    int usedKeys[48] = {};
    int usedCount = 0;
    int gsaMode = 0;  // 0: no GSA
    int gsaSentences = 0;  // with a fix: receivers of several systems send one for each
    bool gnsCount = false;  // a GNS gave its (combined) count
    bool ggaFix = false, ggaAltitude = false;
    bool haveRmc = false, haveGga = false;
    // Satellites in view, per talker (GSV of each system add up).
    char viewTalkers[8][2] = {};
    int viewCounts[8] = {};
    int viewSystems = 0;
    // The timed kinds read so far (bits of Kind), and those read before the epoch's VTG.
    unsigned kinds = 0, kindsBeforeVtg = 0;
    bool haveVtg = false;
  };
  enum Kind : unsigned { kKindRmc = 1, kKindGga = 2, kKindGll = 4, kKindGns = 8, kKindZda = 16 };
  // Starts or continues the epoch of a timed sentence.
  void Timed(int millisOfDay, bool positional, Kind kind);
  void TakePosition(Source source, int32_t latitude, int32_t longitude);
  bool TakeRmc(const std::string* fields, size_t count);
  bool TakeGga(const std::string& talker, const std::string* fields, size_t count);
  bool TakeGll(const std::string* fields, size_t count);
  bool TakeGns(const std::string* fields, size_t count);
  bool TakeZda(const std::string* fields, size_t count);
  bool TakeGsa(const std::string& talker, const std::string* fields, size_t count);
  bool TakeGsv(const std::string& talker, const std::string* fields, size_t count);
  bool TakeVtg(const std::string* fields, size_t count);
  void Deliver();

  FixSink sink_;
  int zoneMinutes_ = 0;
  std::string line_;
  bool inLine_ = false;
  bool lineBroken_ = false;
  Epoch epoch_;
  // The day of the last date given, for the times of epochs without one (days since 1970).
  int64_t lastDay_ = 0;
  int lastMillisOfDay_ = -1;
  int32_t lastHeading_ = 0;
  // What this receiver sends: where its RMC or GGA is missing from an epoch (lost on the line), a
  // stand-in with other rounding (VTG for the speed, GSA's list for the count) is not taken.
  bool sendsRmc_ = false, sendsGga_ = false;
  int64_t epochs_ = 0;  // records made since the start or Reset
  // The systems that have sent a GGA with a count: an epoch missing one of them has a partial sum.
  char ggaTalkersSeen_[4][2] = {};
  int ggaTalkersSeenCount_ = 0;
  // The timed kinds this receiver has sent after its VTG within one epoch: a VTG that comes once
  // one of them was read is a later epoch's, whose timed sentences were lost.
  unsigned kindsAfterVtg_ = 0;
};
