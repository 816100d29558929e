/*
 * Turns recorded receiver logs and gpsd's reports on them into expectations for each epoch, and
 * holds a decoded GPS_Fix against them. ReadEpochs walks a .log.chk file in which sentences and
 * gpsd's JSON reports are interleaved: a timed sentence opens an Epoch, and what follows is folded
 * into it until the time changes. Compare then lists where a fix departs from its Epoch, and an
 * empty string means agreement. Apart from that, Gpsfake replays a log through a live daemon as a
 * child process: FreePort supplies the port, Start spawns and waits for it, Stop ends it, with
 * pid_ as their shared state.
 */
#include "gpsd_logs.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program. Start passes it on so that gpsfake inherits this
// process's environment.
extern char** environ;

namespace gpsdlogs {

namespace {

// Drops the first character and the checksum, so that f[0] is the address and f[n] the sentence's
// nth field. The sentence must not be empty, since substr(1) would throw.
std::vector<std::string> Fields(const std::string& sentence) {
  std::string body = sentence.substr(1);
  const size_t star = body.rfind('*');
  if (star != std::string::npos) body.resize(star);
  std::vector<std::string> f;
  std::stringstream in(body);
  std::string field;
  while (std::getline(in, field, ',')) f.push_back(field);
  // getline yields nothing after a final comma. Without this, "A,B," would count two fields
  // instead of three and the callers' size checks would misjudge the sentence.
  if (!body.empty() && body.back() == ',') f.push_back("");
  return f;
}

// hhmmss[.fff] as milliseconds of the day, -1 when it is not a time.
int Millis(const std::string& t) {
  if (t.size() < 6 || t.find_first_not_of("0123456789.") != std::string::npos) return -1;
  const double v = std::atof(t.c_str());
  const int whole = static_cast<int>(v);
  // "123519.25" gives whole = 123519, so 12 h, 35 min and 19 s make 45319 s, and the rounded
  // fraction adds 250: 45319250.
  return (whole / 10000 * 3600 + whole / 100 % 100 * 60 + whole % 100) * 1000 +
         static_cast<int>(std::lround((v - whole) * 1000));
}

// A number after "key": in a gpsd report.
bool Json(const std::string& line, const std::string& key, double* value) {
  // The quotes and the colon are part of the search, so "alt" does not match "altMSL". The 3 added
  // below steps over those same three characters.
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return false;
  const char* start = line.c_str() + at + key.size() + 3;
  char* end = nullptr;
  *value = std::strtod(start, &end);
  return end != start;
}

// Mode letters that count as a real fix for RMC, GLL and GNS; others, such as N, do not.
bool Real(char mode) { return std::string("ADPRFE").find(mode) != std::string::npos; }

}  // namespace

std::string Folder() { return std::string(ORVIK_SOURCE_DIR) + "/src/outside/fixtar/tests/gpsd-logs"; }

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    const std::string file = entry.path().filename().string();
    // The suffix test leaves out the .log.chk files beside the logs, and the size test a bare
    // ".log".
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".log") == 0)
      names.push_back(file.substr(0, file.size() - 4));
  }
  // directory_iterator promises no order, so sorting keeps runs alike.
  std::sort(names.begin(), names.end());
  return names;
}

// Read as binary so that the bytes arrive unchanged. A file that can't be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadLog(const std::string& name) {
  std::string log = ReadFile(Folder() + "/" + name + ".log");
  // A log written for gpsfake may cut its writes at a cookie character, which gpsfake takes out.
  const std::string mark = "# Delay-Cookie: ";
  const size_t at = log.find(mark);
  if (at != std::string::npos && at + mark.size() < log.size()) {
    const char cookie = log[at + mark.size()];
    // The header line is copied whole and filtering starts at its newline. Without a newline body
    // is npos: substr takes the whole log and the loop does not run.
    const size_t body = log.find('\n', at);
    std::string out = log.substr(0, body);
    for (size_t i = body; i < log.size(); ++i)
      if (log[i] != cookie) out.push_back(log[i]);
    log = out;
  }
  return log;
}

// Returns false, with *error set, only when the .log.chk file can't be opened. claims runs
// parallel to *epochs, one entry for each, and is used up in the last loop.
bool ReadEpochs(const std::string& name, std::vector<Epoch>* epochs, std::string* error) {
  epochs->clear();
  std::ifstream in(Folder() + "/" + name + ".log.chk");
  if (!in) return *error = "no " + name + ".log.chk", false;
  struct Claims {
    bool real = false, any = false;
  };
  std::vector<Claims> claims;
  int current = -1;
  // Satellites in view by talker, for the epoch being read.
  std::vector<std::pair<std::string, int>> view;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '$') {
      // A sentence without its checksum is not taken (gpsd takes it).
      if (line.size() < 4 || line[line.size() - 3] != '*') continue;
      const std::vector<std::string> f = Fields(line);
      // What remains is a two-letter talker and a three-letter type; proprietary sentences, which
      // begin with P, are passed over.
      if (f.empty() || f[0].size() != 5 || f[0][0] == 'P') continue;
      const std::string talker = f[0].substr(0, 2), type = f[0].substr(2);
      const size_t timeField = type == "GLL" ? 5 : 1;
      const bool timed = type == "RMC" || type == "GGA" || type == "GNS" || type == "ZDA" || type == "GLL";
      const int ms = timed && f.size() > timeField ? Millis(f[timeField]) : -1;
      // Only the latest time is compared, to the millisecond, so 12:35:19.0 and 12:35:19.5 are two
      // epochs with the same text. Sentences without a time stay with the epoch already open.
      if (ms >= 0 && ms != current) {
        current = ms;
        Epoch e;
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
        e.time = text;
        epochs->push_back(e);
        claims.push_back({});
        view.clear();
      }
      // Whatever comes before the first timed sentence has no epoch to go to, and back() needs
      // one.
      if (epochs->empty()) continue;
      Epoch& e = epochs->back();
      if (ms >= 0 && type != "ZDA") e.positional = true;
      Claims& c = claims.back();
      if (type == "RMC" && f.size() > 9) {
        const std::string& d = f[9];
        // The first RMC date of an epoch stands, but a ZDA, with its four-digit year, overwrites
        // it. "230394" becomes 1994/03/23; years below 80 fall in the 2000s.
        if (d.size() == 6 && d.find_first_not_of("0123456789") == std::string::npos && e.date.empty()) {
          const int yy = std::atoi(d.substr(4).c_str());
          e.date =
              std::to_string(yy < 80 ? 2000 + yy : 1900 + yy) + "/" + d.substr(2, 2) + "/" + d.substr(0, 2);
        }
        if (f[2] == "A") {
          c.any = true;
          // A sentence too short to have the mode field, or with it empty, is taken as real.
          c.real = c.real || f.size() < 13 || f[12].empty() || Real(f[12][0]);
          e.speedSent = e.speedSent || !f[7].empty();
          e.rmcSpeed = e.rmcSpeed || !f[7].empty();
          e.trackSent = e.trackSent || !f[8].empty();
        }
      } else if (type == "ZDA" && f.size() > 4 && f[4].size() == 4) {
        e.date = f[4] + "/" + f[3] + "/" + f[2];
      } else if (type == "GGA" && f.size() > 9) {
        const int quality = std::atoi(f[6].c_str());
        // GGA counts as a claim only with a quality above 0 and satellites in use. A negative
        // ggaUsed means no count yet: GP with 5 and GL with 3 make 8, while a GN count replaces
        // the sum.
        if (quality > 0 && f[7] != "0" && f[7] != "00") {
          c.any = true;
          c.real = c.real || quality <= 6;
          // One GGA for each system (a SiRF V): their counts add up.
          if (!f[7].empty())
            e.ggaUsed = (e.ggaUsed < 0 || talker == "GN" ? 0 : e.ggaUsed) + std::atoi(f[7].c_str());
          e.hasAltitude = e.hasAltitude || !f[9].empty();
        }
      } else if (type == "GLL" && f.size() > 6 && f[6] == "A") {
        c.any = true;
        c.real = c.real || f.size() < 8 || f[7].empty() || Real(f[7][0]);
      } else if (type == "GNS" && f.size() > 9) {
        for (char m : f[6]) c.any = c.any || m != 'N', c.real = c.real || Real(m);
        if (!f[9].empty()) e.hasAltitude = true;
      } else if (type == "VTG" && f.size() > 7) {
        e.speedSent = e.speedSent || !f[5].empty() || !f[7].empty();
        // Knots are preferred and converted, so 10 becomes 18.52 km/h; the km/h field is the
        // fallback. Compare uses this value only when no RMC of the epoch sent a speed.
        if (!f[5].empty())
          e.vtgKmh = std::atof(f[5].c_str()) * 1.852;
        else if (!f[7].empty())
          e.vtgKmh = std::atof(f[7].c_str());
        e.trackSent = e.trackSent || !f[1].empty();
      } else if (type == "GSA" && f.size() > 2) {
        // An epoch may have several GSA sentences; the highest mode wins, so a later one without a
        // fix does not lower it.
        e.gsaMode = std::max(e.gsaMode, std::atoi(f[2].c_str()));
      } else if (type == "GSV" && f.size() > 3) {
        auto it = std::find_if(view.begin(), view.end(), [&](const auto& p) { return p.first == talker; });
        // push_back may move the elements, so the iterator is taken anew.
        if (it == view.end()) view.push_back({talker, 0}), it = view.end() - 1;
        // Each GSV part repeats its talker's total, so the maximum is kept for a talker and only
        // the talkers are summed: three GP parts saying 11 and a GL saying 7 give 18.
        it->second = std::max(it->second, std::atoi(f[3].c_str()));
        e.inView = 0;
        for (const auto& p : view) e.inView += p.second;
      }
      continue;
    }
    if (line[0] != '{' || epochs->empty()) continue;
    Epoch& e = epochs->back();
    double v = 0, lat = 0, lon = 0;
    if (line.find("\"class\":\"SKY\"") != std::string::npos) {
      if (Json(line, "uSat", &v)) e.skyUsed.push_back(static_cast<int>(v));
      continue;
    }
    if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
    // Set even for a report without a fix: Compare judges nothing but the time where no TPV came.
    e.reported = true;
    if (!Json(line, "mode", &v) || v < 2 || !Json(line, "lat", &lat) || !Json(line, "lon", &lon)) continue;
    e.fix = true;
    e.modes.push_back(static_cast<int>(v));
    e.positions.push_back({lat, lon});
    // gpsd reports metres per second, while Epoch holds km/h: 10 becomes 36.
    if (Json(line, "speed", &v)) e.speeds.push_back(v * 3.6);
    if (Json(line, "track", &v)) e.tracks.push_back(v);
    if (Json(line, "altMSL", &v) || Json(line, "alt", &v)) e.altitudes.push_back(v);
  }
  for (size_t i = 0; i < epochs->size(); ++i) {
    Epoch& e = (*epochs)[i];
    // A fix that no sentence claimed as real is withdrawn. This has to wait until all lines are
    // read, since a claim may come after the report. The next line covers the reverse: real claims
    // and a GSA fix that gpsd did not report, for which Compare checks only the time.
    if (e.fix && !claims[i].real) e.fix = false, e.unclaimed = true;
    if (!e.fix && claims[i].real && e.gsaMode >= 2) e.contested = true;
  }
  return true;
}

std::string Compare(const GPS_Fix& r, const Epoch& e) {
  std::string wrong;
  auto add = [&](const std::string& what) { wrong += (wrong.empty() ? "" : ", ") + what; };
  if (r.time != e.time) add("time " + r.time + " for " + e.time);
  if (!e.reported) return wrong;
  if (e.contested) return wrong;
  if ((r.status == 'A') != e.fix) add(std::string("status ") + r.status);
  if (r.date != e.date) add("date '" + r.date + "' for '" + e.date + "'");
  if (r.status != 'A' || !e.fix) return wrong;
  // 921600 units make a degree, so 46080000 is 50.0. Half a unit is about 0.54e-6 degrees, so
  // rounding to the nearest unit stays within the 1e-6 allowed below.
  const double lat = r.latitude / 921600.0, lon = r.longitude / 921600.0;
  if (std::none_of(e.positions.begin(), e.positions.end(), [&](const auto& p) {
        return std::fabs(p.first - lat) <= 1e-6 && std::fabs(p.second - lon) <= 1e-6;
      }))
    add("position");
  // Speed and track only where a sentence of the epoch sends them (gpsd works them out otherwise).
  const bool speed = r.known & GPS_KNOWN_SPEED;
  // gpsd's report of an epoch that a later sentence ended may lack them: then not judged.
  if (speed != e.speedSent)
    add(speed ? "speed given" : "speed unknown");
  else if (speed && !e.rmcSpeed && std::fabs(e.vtgKmh - r.speed) > 1e-9)
    add("speed " + std::to_string(r.speed) + " for the VTG's");
  else if (speed && e.rmcSpeed && !e.speeds.empty() &&
           std::none_of(e.speeds.begin(), e.speeds.end(),
                        [&](double s) { return std::fabs(s - r.speed) < 0.005; }))
    add("speed " + std::to_string(r.speed));
  // gpsd's track is rounded and wrapped before comparing: 359.6 rounds to 360 and must match
  // heading 0.
  const bool track = r.known & GPS_KNOWN_HEADING;
  if (track != e.trackSent)
    add(track ? "heading given" : "heading unknown");
  else if (track && !e.tracks.empty() && std::none_of(e.tracks.begin(), e.tracks.end(), [&](double t) {
             return static_cast<int>(std::lround(t)) % 360 == r.heading;
           }))
    add("heading " + std::to_string(r.heading));
  // Unlike speed and track, an altitude is also reported as wrong when gpsd gave none at all,
  // because none_of is true for an empty list.
  const bool altitude = r.known & GPS_KNOWN_ALTITUDE;
  if (altitude != e.hasAltitude)
    add(altitude ? "altitude given" : "altitude unknown");
  else if (altitude && std::none_of(e.altitudes.begin(), e.altitudes.end(),
                                    [&](double a) { return std::fabs(a - r.altitude) < 0.001; }))
    add("altitude " + std::to_string(r.altitude));
  // The receiver's GSA tells the kind of fix where gpsd guesses it from an altitude; without GSA and
  // altitude the fix is taken as two-dimensional, where gpsd keeps the mode of an earlier epoch.
  const int mode = e.gsaMode >= 2 ? e.gsaMode : !e.hasAltitude || (e.ggaUsed >= 0 && e.ggaUsed < 4) ? 2 : 0;
  // Mode 0 means undecided, and any mode gpsd reported will do. Without a GSA fix but with an
  // altitude, 3 satellites in GGA demand mode 2, while 7 leave it undecided.
  if (mode ? r.mode != mode : std::find(e.modes.begin(), e.modes.end(), r.mode) == e.modes.end())
    add("mode " + std::to_string(r.mode));
  const bool used = r.known & GPS_KNOWN_SATELLITES;
  // Either source will do, the GGA sum or any SKY report of the epoch. A missing count is wrong
  // only if one of them had it and the epoch is not marked first.
  if (used && r.satellites != e.ggaUsed &&
      std::find(e.skyUsed.begin(), e.skyUsed.end(), r.satellites) == e.skyUsed.end())
    add("satellites " + std::to_string(r.satellites));
  if (!used && !e.first && (e.ggaUsed >= 0 || !e.skyUsed.empty())) add("satellites unknown");
  const bool view = r.known & GPS_KNOWN_IN_VIEW;
  if (view != (e.inView >= 0))
    add(view ? "in view given" : "in view unknown");
  else if (view && r.inView != e.inView)
    add("in view " + std::to_string(r.inView));
  return wrong;
}

bool Gpsfake::Installed() {
  return access("/usr/bin/gpsfake", X_OK) == 0 && access("/usr/sbin/gpsd", X_OK) == 0;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The probe is
// closed so that the daemon can bind the port. On failure the result is empty, which Start
// refuses.
std::string Gpsfake::FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  if (probe >= 0) close(probe);
  return bound ? std::to_string(ntohs(a.sin_port)) : "";
}

bool Gpsfake::Start(const std::string& logPath, const char* cycle, const std::string& port) {
  // pid_ holds a single child, so an earlier one must be ended before it is overwritten.
  Stop();
  if (port.empty()) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  const char* argv[] = {"gpsfake", "-q", "-1", "-P", port.c_str(), "-c", cycle, logPath.c_str(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With group 0 the child leads a new process group whose id is its own pid. Stop can then signal
  // gpsfake and its daemon together without hitting the calling process's group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const bool started =
      posix_spawn(&pid, "/usr/bin/gpsfake", nullptr, &attributes, const_cast<char**>(argv), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  if (!started) return false;
  pid_ = pid;
  // Its daemon listens once it is up: connected to (and left at once) from then on.
  for (int i = 0; i < 200; ++i) {
    // Each try takes a new socket, as one whose connect failed can't be relied on for another.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Reached after 200 tries with 25 ms between them, about five seconds. pid_ stays set, so Stop
  // still has the child to end.
  return false;
}

// Does nothing without a child, so it may be called repeatedly.
void Gpsfake::Stop() {
  if (pid_ < 0) return;
  // gpsfake and the daemon it started, as one process group: asked first, then made to.
  kill(-pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 20 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Sent to the group even if gpsfake has already gone within the half second allowed above, since
  // its daemon may outlive it.
  kill(-pid_, SIGKILL);
  // A child already reaped in the loop gives -1 here, not 0, so the blocking wait is entered only
  // for one that is still ending.
  if (waitpid(pid_, &status, WNOHANG) == 0) waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace gpsdlogs
