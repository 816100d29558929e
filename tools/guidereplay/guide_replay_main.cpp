// guide-replay: drives a simulated vehicle along a searched route through the guidance facade and
// prints every call the guidance makes on its listener.
//
//   guide-replay DEVICE --start LON,LAT [--via LON,LAT]... --dest LON,LAT [--speed F] [--noise M]
//                [--seed N] [--matching FOLDER]
// DEVICE is the host folder of the device (its "Storage Card/kiwi" map data set); coordinates are
// decimal degrees. The route is searched through the route facade; the drive follows the route's
// shape at one fix a second (speed factor F on the road kinds' speeds, noise of M metres), each fix
// matched by the matching engine against the route's polyline, as the map screen hands it over,
// and given to the guidance facade. One output line per listener call, prefixed by the second; the
// display controller's trace lines ("trace TEXT": an event 13 writes the illustration request) in
// their place among the calls, and "SetPassedViaCount(N)" whenever the passed via count the
// controller gave the guidance service changes.
// Exit 0 after the drive, 2 on bad arguments, 3 when no route is found or it has no shape.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "guidance/gud_service.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_test_support.h"
#include "nmea/nmea_drive.h"
#include "platform/file_access.h"
#include "snaptor/matching_io.h"
#include "wincompat/host.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: guide-replay DEVICE --start LON,LAT [--via LON,LAT]... --dest LON,LAT\n"
               "                    [--speed F] [--noise M] [--seed N] [--matching FOLDER]\n");
  return 2;
}

bool ParsePoint(const std::string& text, GEO_Pair* out) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  char* end = nullptr;
  const double lon = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + comma) return false;
  const double lat = std::strtod(text.c_str() + comma + 1, &end);
  if (*end != 0 || !(std::fabs(lon) <= 180) || !(std::fabs(lat) <= 90)) return false;
  out->longitude = static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree));
  out->latitude = static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree));
  return true;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The recording listener with the display controller's trace stream read in: pending trace lines
// are taken in before each call that opens a group, so they keep their place among the calls.
class TracingListener : public RecordingListener {
 public:
  ~TracingListener() override {
    if (trace_ != nullptr) std::fclose(trace_);
  }
  // The stream the controller writes to (null when no scratch file can be made).
  FILE* Open() {
    trace_ = std::tmpfile();
    return trace_;
  }
  void TakeTrace() {
    if (trace_ == nullptr) return;
    std::fflush(trace_);
    std::fseek(trace_, read_, SEEK_SET);
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, trace_)) > 0) pending_.append(buffer, n);
    read_ = std::ftell(trace_);
    std::fseek(trace_, 0, SEEK_END);
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      calls.push_back("trace " + line);
    }
  }
#define GR_GROUP(Name)                \
  int32_t Name() override {           \
    TakeTrace();                      \
    return RecordingListener::Name(); \
  }
  GR_GROUP(BeginSignUpdate) GR_GROUP(ClearGuidePoint) GR_GROUP(ClearRoadMode) GR_GROUP(ClearGuidePointList)
  GR_GROUP(BeginRouteState) GR_GROUP(OnGuideStateChange)
#undef GR_GROUP
  int32_t SetEnlargedView(int32_t on) override {
    TakeTrace();
    return RecordingListener::SetEnlargedView(on);
  }

 private:
  FILE* trace_ = nullptr;
  long read_ = 0;
  std::string pending_;
};

// Prints the calls recorded since the last flush, each with the drive's second.
void Flush(TracingListener* listener, int second) {
  listener->TakeTrace();
  for (const std::string& call : listener->calls) std::printf("%d %s\n", second, call.c_str());
  listener->Clear();
}

// The passed via count the display controller last gave the guidance service.
uint32_t PassedViaCount() {
  GUD_Service* service = GUD_GetService();
  GUD_Controller* controller = service != nullptr ? service->GetController() : nullptr;
  return controller != nullptr ? controller->GetBlock().body.paramB : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device, matching;
  std::vector<GEO_Pair> vias;
  GEO_Pair start{}, dest{};
  bool haveStart = false, haveDest = false;
  NmeaDriveOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    auto value = [&]() -> std::string { return hasValue ? argv[++i] : ""; };
    GEO_Pair p{};
    if (a == "--start") {
      if (!(haveStart = ParsePoint(value(), &start))) return Usage();
    } else if (a == "--dest") {
      if (!(haveDest = ParsePoint(value(), &dest))) return Usage();
    } else if (a == "--via") {
      if (!ParsePoint(value(), &p)) return Usage();
      vias.push_back(p);
    } else if (a == "--speed") {
      options.speedFactor = std::atof(value().c_str());
      if (!(options.speedFactor > 0)) return Usage();
    } else if (a == "--noise") {
      options.noiseMetres = std::atof(value().c_str());
      if (!(options.noiseMetres >= 0)) return Usage();
    } else if (a == "--seed") {
      options.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else if (a == "--matching") {
      matching = value();
    } else if (!a.empty() && a[0] != '-' && device.empty()) {
      device = a;
    } else {
      return Usage();
    }
  }
  // The request holds seven points: start, destination and at most five via points.
  if (device.empty() || !haveStart || !haveDest || vias.size() > 5) return Usage();

  Host_SetDeviceRoot(device);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  NC_RouteFacade::Instance();
  NC_RouteFacade::ResetRequest();
  // The start goes in as a via point (kind 0): start rules admit only the links with side flag B,
  // which the sample's map data gives its expressways alone, so a start on an ordinary street
  // would find no link.
  bool added = NC_RouteFacade::AddPoint(&start, 0);
  for (const GEO_Pair& v : vias) added = added && NC_RouteFacade::AddPoint(&v, 0);
  added = added && NC_RouteFacade::AddPoint(&dest, 2);
  if (!added) {
    std::fprintf(stderr, "guide-replay: the route facade refused the points\n");
    NC_RouteFacade::Destroy();
    return 3;
  }
  if (!NC_RouteFacade::Search() || NC_RouteFacade::GetRouteCount() == 0) {
    std::fprintf(stderr, "guide-replay: the route search found no route\n");
    NC_RouteFacade::Destroy();
    return 3;
  }
  const uint16_t shapePoints = NC_RouteFacade::BuildRouteShape(0);
  std::vector<NmeaPathPoint> path;
  MatchingIO matcher;
  if (!matching.empty()) matcher.SetMatchingFolder(Wide(matching).c_str());
  matcher.clearRouteData();
  for (uint16_t j = 0; j < shapePoints; ++j) {
    GEO_Pair q{};
    if (!NC_RouteFacade::GetShapePoint(&q, 0, j)) continue;
    matcher.addRoutePoint(q.longitude, q.latitude);
    NmeaPathPoint point;
    point.pos = MapPoint{q.longitude, q.latitude};
    path.push_back(point);
  }
  matcher.setRouteData();
  if (path.size() < 2) {
    std::fprintf(stderr, "guide-replay: the route has no shape to drive\n");
    NC_RouteFacade::Destroy();
    return 3;
  }
  std::vector<NmeaDriveFix> fixes;
  NMEA_WriteDrive(path, options, &fixes);

  TracingListener listener;
  NC_GuideFacade::SetListener(&listener);
  NC_GuideFacade::StartGuidance();
  // Guidance start renews the display controller, so its trace stream is given after the start.
  if (NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing()) {
    if (GuideDisplayCtrl* ctrl = impl->GetDisplayCtrl()) ctrl->trace = listener.Open();
  }
  Flush(&listener, 0);
  uint32_t passed = PassedViaCount();
  for (size_t t = 0; t < fixes.size(); ++t) {
    const NmeaDriveFix& f = fixes[t];
    if (f.status != 'A') continue;
    int32_t lon = f.longitude, lat = f.latitude, heading = 0;
    if (matcher.Match(f.longitude, f.latitude, 0, &lon, &lat, &heading) == 0) {
      lon = f.longitude;
      lat = f.latitude;
    }
    const GEO_Pair at{lon, lat};
    NC_GuideFacade::UpdatePosition(&at);
    Flush(&listener, static_cast<int>(t));
    if (PassedViaCount() != passed) {
      passed = PassedViaCount();
      std::printf("%d SetPassedViaCount(%u)\n", static_cast<int>(t), passed);
    }
  }
  if (NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing()) {
    if (GuideDisplayCtrl* ctrl = impl->GetDisplayCtrl()) ctrl->trace = nullptr;
  }
  NC_GuideFacade::SetListener(nullptr);
  NC_GuideFacade::Destroy();
  NC_RouteFacade::Destroy();
  return 0;
}
