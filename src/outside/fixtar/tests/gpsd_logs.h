// Real receiver logs recorded for gpsd's own tests (tests/gpsd-logs, BSD-2-Clause, COPYING.gpsd) and
// what gpsd decoded from them (the .chk beside each log: the sentences gpsd took, each followed by the
// reports it made from it). The fixes each epoch must give are read from gpsd's reports, not from
// this library's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outside/fixtar/gps_record.h"

namespace gpsdlogs {

// One epoch as gpsd's reports tell it: the sentences sharing one time of day and the untimed ones
// after them.
struct Epoch {
  std::string time;         // hh:mm:ss of its timed sentences
  std::string date;         // YYYY/MM/DD as an RMC or ZDA of the epoch sent it, or empty
  bool fix = false;         // gpsd reported a 2D or 3D position for it
  bool positional = false;  // it has an RMC, GGA, GLL or GNS (a ZDA alone gives no record)
  // The log's first such epoch: the reader cannot yet tell a lost RMC or GGA from a receiver that
  // sends none, so speed, course and count may be unknown there.
  bool first = false;
  // gpsd made no report for it (its cycle had not ended, or it was the log's last): not judged.
  bool reported = false;
  // gpsd reported a position that no sentence of the epoch calls a fix (a simulator's, a manual
  // one, a GGA without its quality): no fix is taken.
  bool unclaimed = false;
  int gsaMode = 0;  // the best mode a GSA of the epoch gives, which the record follows
  bool speedSent = false, trackSent = false;
  bool rmcSpeed = false;  // the speed came from an RMC, else from a VTG (as vtgKmh)
  double vtgKmh = -1;
  // gpsd reported no fix though the RMC and GSA of the epoch give one (a GGA said no satellites):
  // its status is not judged.
  bool contested = false;
  // Every position, speed (km/h), track and mode gpsd reported in the epoch: a record matches one.
  std::vector<std::pair<double, double>> positions;  // latitude, longitude in degrees
  std::vector<double> speeds;
  std::vector<double> tracks;
  std::vector<int> modes;
  // What the epoch's own sentences carry (-1: none does).
  int ggaUsed = -1, gsaUsed = -1, inView = -1;
  bool hasAltitude = false;
  std::vector<double> altitudes;  // gpsd's altMSL values
  std::vector<int> skyUsed;       // gpsd's uSat values
};

// The log's folder in the source tree.
std::string Folder();
// Names of the logs (without ".log"), sorted.
std::vector<std::string> Names();
std::string ReadFile(const std::string& path);
// A log's bytes as gpsfake sends them.
std::string ReadLog(const std::string& name);
// The epochs of a log from its .chk; false with a reason when it cannot be read.
bool ReadEpochs(const std::string& name, std::vector<Epoch>* epochs, std::string* error);

// A record against its epoch: empty when every field matches, else what is wrong.
std::string Compare(const GPS_Fix& record, const Epoch& epoch);

// gpsfake and the gpsd it starts on a free loopback port, fed from a log once; stopped (the whole
// process group) by the destructor whatever the test's result.
class Gpsfake {
 public:
  Gpsfake() = default;
  Gpsfake(const Gpsfake&) = delete;
  Gpsfake& operator=(const Gpsfake&) = delete;
  ~Gpsfake() { Stop(); }
  static bool Installed();
  // A loopback port free for now.
  static std::string FreePort();
  // cycle: seconds between the log's lines; true once its daemon listens on the port.
  bool Start(const std::string& logPath, const char* cycle, const std::string& port);
  void Stop();

 private:
  int pid_ = -1;
};

}  // namespace gpsdlogs
