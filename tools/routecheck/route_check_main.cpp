// route-check: route requests between random nodes of a map text, searched through the route facade
// as the route confirmation sends them, each route checked against the map text's own roads and
// against pgRouting's shortest way over them (directions and turn rules applied).
//
//   route-check MAPTEXT [--seed N] [--pairs N] [--vias N] [--alternatives N] [--bands KM,KM,...]
//               [--hold CHECKS] [--quiet] [--verbose]
//
// The map data set is made from MAPTEXT by the map writer into a throw-away device. Checks:
//   a  found wherever the map's roads connect the points (a refusal prints its code);
//   b  the shape begins and ends at the requested points (their distance to the nearest road + 5 m);
//   c  the stored distance is the shape's length (0.5 % + 1 m a link);
//   d  never shorter than pgRouting's shortest way (less 0.4 % and 1 m a link);
//   e  its cost under the search's own link and turn costs, with the request's condition, is no more
//      than that of pgRouting's shortest way over the same links (rounding aside); a dearer route
//      that a rule of the search allows (the end rule, a level climb) is counted apart by its rule;
//   f  a via route passes within 30 m of each via point in order, and is found where its legs are;
//   g  the shape lies on the map's roads (its points and every 20 m between them) and inside the map;
//   h  the route time lies between its length at the request's fastest speed and at walking pace;
//   m  the route time is the sum of its links' times (the shape walked over the map's links as for e): each
//      link whole at its road kind's speed (expressway-class by the stored link's flag), the first
//      5,000 m at the near speeds, each link's seconds rounded, plus the search's junction delays
//      the stored route keeps, in minutes section by section (half a second a link here and in
//      the stored route, and 0.5 %, aside);
//   i  a no-toll route drives no toll road where a toll-free way exists within twice the shortest
//      way; a main-roads route drives no more minor road than the standard route;
//   j  time per request through the facade (reported, not checked);
//   k  with six routes wanted (--alternatives requests): found wherever the roads join the ends, and
//      every route offered holds b, c and g;
//   l  of those routes none is offered twice: the same links in the same order as an earlier route
//      of the request (the distinct routes per request are reported).
// With --bands the pairs are drawn by straight distance, --pairs of them a band, and a table per band
// and condition follows the summary: found, length against the shortest way, search time and the
// route work heap's peak against its planned size.
// One line per finding, then a summary table. Exit 0 when no check named in CHECKS (default
// "abcdefghikm") has a finding, 1 when one has, 2 on bad arguments, 3 when the map, its data set or
// pgRouting fails, 4 when PostgreSQL with pgRouting is not installed.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_netblock.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/file_access.h"
#include "routecheck/facade_request.h"
#include "routecheck/road_graph.h"
#include "routecheck/route_cost.h"
#include "routecheck/route_bands.h"
#include "routeplan/path_control.h"
#include "routeplan/path_route_builders.h"
#include "routeplan/path_search_exec.h"
#include "routecheck/route_time.h"
#include "routesearch/peer/pgrouting_run.h"
#include "wincompat/testing/temp_device.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: route-check MAPTEXT [--seed N] [--pairs N] [--vias N] [--alternatives N] [--bands KM,...]\n"
               "                   [--hold CHECKS] [--quiet] [--verbose] [--times]\n"
               "  MAPTEXT   the map text whose map data set is searched\n"
               "  --seed    the seed of the drawn requests (default: from the clock; printed)\n"
               "  --pairs   requests between two nodes (default 300)\n"
               "  --vias    requests with 1-5 via points (default 50)\n"
               "  --alternatives  requests between two nodes with six routes wanted (default 30)\n"
               "  --bands   pairs by straight distance, --pairs of them for each band (km, e.g. 1,10,50,100,300)\n"
               "  --hold    the checks whose findings fail the run (default abcdefghikm; l is not held)\n"
               "  --times   a line per request: its ends, its wall and processor time, its shape's length\n"
               "            and the shortest way\n"
               "  --quiet   the summary without the finding lines\n"
               "  --verbose also a line for each route over 1.2 times the shortest way\n");
  return 2;
}

// The conditions the route condition screen offers, with the point flags of their condition lines
// ("0,0,0,0", "0,0,0,1", "1,1,0,2", "2,2,2,0") as the route confirmation reads them.
struct Condition {
  const char* name;
  uint16_t flags;
};
constexpr Condition kConditions[] = {
    {"standard", 0x0000}, {"shortest", 0x0001}, {"main-roads", 0x5002}, {"no-toll", 0xA800}};
constexpr int kConditionCount = 4;
constexpr int kStandard = 0, kMainRoads = 2, kNoToll = 3;
// Start kinds as the route setting file's start line gives them: 0 a chosen point, 1 the car's
// position on its road.
constexpr int kStartKinds = 2;

// Walking pace, the slowest a car route may be timed at.
constexpr double kWalkingKmh = 4.0;

// The routes a search asks route planning for. The facade asks for one, as the route confirmation
// does; the alternatives run asks for as many as the several-route search writes, through a control
// that is the facade's own but for the routes-wanted word of each search's input.
uint16_t g_routesWanted = 1;

// --verbose: the pairs behind the length table's upper rows, to trace them one by one.
bool g_verbose = false;

class SeveralRoutesRunner : public PATH_CtrlSearchRunner {
 public:
  int32_t Init(PATH_HeapRef* heap, PATH_RouteStoreArea* workEntry, PATH_SearchStep* step, PATH_SearchInput* input,
               uint8_t* abortFlag, PATH_TravelTimeContext* time) override {
    if (input != nullptr && g_routesWanted > 1) input->request.SetRoutesWanted(g_routesWanted);
    return PATH_CtrlSearchRunner::Init(heap, workEntry, step, input, abortFlag, time);
  }
};

class SeveralRoutesCtrl : public PATH_Ctrl {
 public:
  PATH_SearchRunner* NewSearchRunner() override { return new (std::nothrow) SeveralRoutesRunner(); }
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Request {
  std::vector<int> nodes;  // start, vias, destination
};

// One search of one request under one condition and start kind.
struct Outcome {
  bool found = false;
  int32_t code = 0;
  double ms = 0;
  double cpuMs = 0;  // the search thread's processor time: a slow request that only waited shows little
  uint32_t stored = 0, minutes = 0;
  uint16_t links = 0;
  std::vector<MapPoint> shape;
  double length = 0, tollMetres = 0, minorMetres = 0;
};

std::string Where(const MapPoint& p) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7f,%.7f", p.lon / static_cast<double>(kMapUnitsPerDegree),
                p.lat / static_cast<double>(kMapUnitsPerDegree));
  return text;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - (q > 0 ? 1 : 0);
  return v[std::min(i, v.size() - 1)];
}

class RouteCheck {
 public:
  RouteCheck(const MapText& map, const RC_RoadGraph& graph, bool quiet, const std::string& hold)
      : graph_(graph), quiet_(quiet), hold_(hold) {
    map.Bounds(&southWest_, &northEast_);
    // A shape point on the map's edge may lie a unit or two beyond it after the parcel conversion.
    const RC_Flat f(southWest_.lat);
    const int32_t marginLon = static_cast<int32_t>(10.0 / f.perLon), marginLat = static_cast<int32_t>(10.0 / f.perLat);
    southWest_ = MapPoint{southWest_.lon - marginLon, southWest_.lat - marginLat};
    northEast_ = MapPoint{northEast_.lon + marginLon, northEast_.lat + marginLat};
  }

  // Searches the request as the route confirmation does; the refusal code from the facade's own
  // control over the request the facade sent.
  Outcome Search(const Request& r, int condition, int startKind) {
    Outcome o;
    std::vector<GEO_Pair> asked;
    for (int node : r.nodes) {
      const MapPoint& p = graph_.NodePos(node);
      asked.push_back(GEO_Pair{p.lon, p.lat});
    }
    RC_FillRequest(asked.data(), asked.size(), static_cast<uint16_t>(startKind), kConditions[condition].flags);
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBegin = ThreadCpuMs();
    o.found = NC_RouteFacade::Search() && NC_RouteFacade::GetRouteCount() > 0;
    o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    o.cpuMs = ThreadCpuMs() - cpuBegin;
    if (!o.found) {
      NC_RouteFacadeImpl* impl = NC_RouteFacadeImpl::Instance();
      PATH_SearchRequest again = impl->GetRequest();
      PATH_SearchResult result;
      std::memset(&result, 0, sizeof result);
      o.code = impl->GetCtrl() != nullptr ? impl->GetCtrl()->Execute(&again, 0, &result) : -1;
      return o;
    }
    ReadRoute(0, &o);
    return o;
  }

  // Route i of the last search as the screens read it: its shape, figures and the metres of it on
  // toll roads and on minor roads.
  void ReadRoute(uint16_t route, Outcome* out) {
    Outcome& o = *out;
    o.shape.clear();
    o.tollMetres = o.minorMetres = 0;
    const uint16_t points = NC_RouteFacade::BuildRouteShape(route);
    for (uint16_t j = 0; j < points; ++j) {
      GEO_Pair p{};
      if (NC_RouteFacade::GetShapePoint(&p, route, j)) o.shape.push_back(MapPoint{p.longitude, p.latitude});
    }
    o.stored = NC_RouteFacade::GetRouteDistance(route);
    o.minutes = NC_RouteFacade::GetRouteTimes(route);
    o.links = NC_RouteFacade::GetRouteLinkCount(route);
    o.length = RC_Length(o.shape);
    for (size_t j = 0; j + 1 < o.shape.size(); ++j) {
      const MapPoint mid{(o.shape[j].lon + o.shape[j + 1].lon) / 2, (o.shape[j].lat + o.shape[j + 1].lat) / 2};
      double off = 0;
      const long l = graph_.Nearest(mid, 25.0, &off);
      if (l < 0) continue;
      const double metres = RC_Metres(o.shape[j], o.shape[j + 1]);
      const MapRoad& road = *graph_.Links()[static_cast<size_t>(l)].road;
      // A piece counts as driven on a road of a kind only where no road of another kind lies as near
      // (2 m more): beside a node where two roads meet, a short piece is on both.
      auto only = [&](auto same) {
        double other = 0;
        return graph_.Nearest(mid, off + 2.0, &other, [&](size_t k) { return !same(*graph_.Links()[k].road); }) < 0;
      };
      auto minor = [](const MapRoad& r) { return r.kind == MapRoadKind::General || r.kind == MapRoadKind::Minor; };
      if (road.toll && only([](const MapRoad& r) { return r.toll; })) o.tollMetres += metres;
      if (minor(road) && only(minor)) o.minorMetres += metres;
    }
  }

  void Finding(char check, const std::string& what, const Request& r, int condition, int startKind,
               const std::string& detail) {
    ++findings_[check];
    if (quiet_) return;
    std::string ends;
    for (size_t i = 0; i < r.nodes.size(); ++i) ends += (i ? " " : "") + Where(graph_.NodePos(r.nodes[i]));
    std::printf("finding %c %s [%s, start kind %d] %s: %s\n", check, what.c_str(), kConditions[condition].name,
                startKind, ends.c_str(), detail.c_str());
  }

  // b: the ends are nodes of the roads, so the nearest road is 0 m away. "" when the route holds.
  std::string EndsFault(const Request& r, const Outcome& o) const {
    const double offStart = RC_Metres(o.shape.front(), graph_.NodePos(r.nodes.front()));
    const double offEnd = RC_Metres(o.shape.back(), graph_.NodePos(r.nodes.back()));
    if (offStart <= 5.0 && offEnd <= 5.0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "the shape begins %.0f m from the start and ends %.0f m from the destination",
                  offStart, offEnd);
    return text;
  }

  // c: the stored distance is the shape's length.
  static std::string DistanceFault(const Outcome& o) {
    const double slack = 0.005 * o.length + o.links;
    if (std::fabs(o.stored - o.length) <= slack) return "";
    char text[128];
    std::snprintf(text, sizeof text, "stored %u m, its shape %.0f m over %u links", o.stored, o.length, o.links);
    return text;
  }

  // g: every shape point on a road of the map, inside the map (10 m about its edge), and the path
  // between them along the roads: every 20 m of each piece within 25 m of a road (the shape is
  // thinned by up to 20 m).
  std::string ShapeFault(const Outcome& o) const {
    if (o.shape.size() < 2) return "the route has no shape";
    size_t off = 0, outside = 0, jumps = 0;
    MapPoint farthest{}, jumpFrom{}, jumpTo{};
    size_t jumpAt = 0;
    double farthestOut = -1;
    for (size_t j = 0; j < o.shape.size(); ++j) {
      const MapPoint& p = o.shape[j];
      double metres = 0;
      if (graph_.Nearest(p, 10.0, &metres) < 0) ++off;
      if (p.lon < southWest_.lon || p.lat < southWest_.lat || p.lon > northEast_.lon || p.lat > northEast_.lat) {
        ++outside;
        const MapPoint inside{std::clamp(p.lon, southWest_.lon, northEast_.lon),
                              std::clamp(p.lat, southWest_.lat, northEast_.lat)};
        if (RC_Metres(p, inside) > farthestOut) {
          farthestOut = RC_Metres(p, inside);
          farthest = p;
        }
      }
      if (j + 1 < o.shape.size()) {
        const MapPoint& q = o.shape[j + 1];
        const int steps = 1 + static_cast<int>(RC_Metres(p, q) / 20.0);
        for (int k = 1; k <= steps; ++k) {
          const double t = static_cast<double>(k) / (steps + 1);
          const MapPoint along{p.lon + static_cast<int32_t>(std::lround(t * (q.lon - p.lon))),
                               p.lat + static_cast<int32_t>(std::lround(t * (q.lat - p.lat)))};
          if (graph_.Nearest(along, 25.0, &metres) < 0) {
            if (jumps++ == 0) {
              jumpFrom = p;
              jumpTo = q;
              jumpAt = j;
            }
            break;
          }
        }
      }
    }
    if (!off && !outside && !jumps) return "";
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu of %zu shape points more than 10 m off the roads, %zu outside the map, %zu pieces off the roads",
                  off, o.shape.size(), outside, jumps);
    std::string what = text;
    if (outside) {
      std::snprintf(text, sizeof text, " (the farthest %.1f km out, at %s)", farthestOut / 1000.0, Where(farthest).c_str());
      what += text;
    }
    if (jumps) {
      // Where the first one lies, so that a piece off the roads can be found on the map and in the
      // route's runs.
      std::snprintf(text, sizeof text, " (the first from shape point %zu at %s to %s)", jumpAt,
                    Where(jumpFrom).c_str(), Where(jumpTo).c_str());
      what += text;
    }
    return what;
  }

  // Checks b, c, d, g and h of one found route against its shortest way (negative: none).
  void CheckRoute(const std::string& what, const Request& r, int condition, int startKind, const Outcome& o,
                  double shortest) {
    char text[256];
    if (o.shape.size() < 2) {
      Finding('g', what, r, condition, startKind, "the route has no shape");
      return;
    }
    std::string fault = EndsFault(r, o);
    if (!fault.empty()) Finding('b', what, r, condition, startKind, fault);
    fault = DistanceFault(o);
    if (!fault.empty()) Finding('c', what, r, condition, startKind, fault);
    // d: the shape's length; the stored distance answers to c.
    if (shortest < 0) {
      Finding('d', what, r, condition, startKind, "a route where the map's roads give no way");
    } else if (o.length < shortest * (1 - 0.004) - o.links) {
      std::snprintf(text, sizeof text, "%.0f m, the shortest way %.0f m", o.length, shortest);
      Finding('d', what, r, condition, startKind, text);
    }
    fault = ShapeFault(o);
    if (!fault.empty()) Finding('g', what, r, condition, startKind, fault);
    // h: minutes as the route confirmation shows them, a minute either way for rounding.
    const double fastest = std::max({NC_RouteFacade::GetAveSpeed1(), NC_RouteFacade::GetAveSpeed2(),
                                     NC_RouteFacade::GetAveSpeed3()});
    const double least = o.length / (fastest * 1000.0 / 60.0), most = o.length / (kWalkingKmh * 1000.0 / 60.0);
    if (o.minutes + 1.0 < least || o.minutes > most + 1.0) {
      std::snprintf(text, sizeof text, "%u min for %.1f km (%.0f-%.0f min from %.0f to %.0f km/h)", o.minutes,
                    o.length / 1000.0, least, most, fastest, kWalkingKmh);
      Finding('h', what, r, condition, startKind, text);
    }
    // m: the minutes against the route's links' times by the travel-time rules.
    std::vector<RC_Drive> drives;
    std::vector<RC_StoredLink> stored;
    const std::vector<int> vias(r.nodes.begin() + 1, r.nodes.end() - 1);
    const RC_TimeVerdict t =
        RC_DrivesOfShape(graph_, o.shape, r.nodes.front(), r.nodes.back(), &drives) &&
                RC_ReadStoredLinks(0, &stored)
            ? RC_JudgeTime(graph_, drives, r.nodes.front(), vias,
                           RC_FacadeSpeeds(NC_RouteFacade::GetAveSpeed1(), NC_RouteFacade::GetAveSpeed2(),
                                           NC_RouteFacade::GetAveSpeed3()),
                           stored, o.minutes, o.length)
            : RC_TimeVerdict{};
    ++(t.timed ? timed_ : untimed_);
    if (t.mismatch) {
      std::snprintf(text, sizeof text,
                    "%u min, its %zu links and their junctions %llu s in %zu sections (%u-%u min)", o.minutes,
                    drives.size(), static_cast<unsigned long long>(t.seconds), vias.size() + 1, t.least,
                    t.most);
      Finding('m', what, r, condition, startKind, text);
    }
  }

  // k and l: the routes of one request searched with six wanted.
  struct Alternatives {
    bool found = false;
    int32_t code = 0;
    uint16_t offered = 0, distinct = 0;
    uint32_t twice = 0, corrupt = 0;
  };
  Alternatives CheckAlternatives(const std::string& what, const Request& r, int condition, int startKind) {
    Alternatives a;
    g_routesWanted = PATH_MAX_ROUTES;
    Outcome first = Search(r, condition, startKind);
    g_routesWanted = 1;
    a.found = first.found;
    a.code = first.code;
    if (!a.found) return a;
    a.offered = NC_RouteFacade::GetRouteCount();
    // A route is another one again when it drives the same links in the same order; where a shape
    // cannot be walked over the map's links, when it has the same shape.
    std::vector<std::vector<MapPoint>> shapes;
    std::vector<std::vector<RC_Drive>> drives;
    std::vector<bool> walked;
    for (uint16_t i = 0; i < a.offered; ++i) {
      Outcome o;
      if (i == 0) o = first;
      else ReadRoute(i, &o);
      std::string fault = ShapeFault(o);
      if (o.shape.size() >= 2) {
        for (const std::string& more : {EndsFault(r, o), DistanceFault(o)})
          if (!more.empty()) fault += (fault.empty() ? "" : "; ") + more;
      }
      if (!fault.empty()) {
        ++a.corrupt;
        Finding('k', what, r, condition, startKind, "route " + std::to_string(i) + ": " + fault);
      }
      std::vector<RC_Drive> d;
      const bool w = o.shape.size() >= 2 && RC_DrivesOfShape(graph_, o.shape, r.nodes.front(), r.nodes.back(), &d);
      size_t same = shapes.size();
      for (size_t j = 0; j < shapes.size() && same == shapes.size(); ++j)
        if (shapes[j] == o.shape || (w && walked[j] && drives[j] == d)) same = j;
      if (same < shapes.size()) {
        ++a.twice;
        Finding('l', what, r, condition, startKind,
                "route " + std::to_string(i) + " is route " + std::to_string(same) + " offered again");
      } else {
        ++a.distinct;
      }
      shapes.push_back(std::move(o.shape));
      drives.push_back(std::move(d));
      walked.push_back(w);
    }
    return a;
  }

  // f: within 30 m of each via point in order.
  bool PassesVias(const Request& r, const Outcome& o, std::string* missed) {
    size_t at = 0;
    for (size_t v = 1; v + 1 < r.nodes.size(); ++v) {
      const MapPoint& p = graph_.NodePos(r.nodes[v]);
      size_t found = o.shape.size();
      for (size_t j = at; j + 1 < o.shape.size(); ++j)
        if (RC_ToSegment(p, o.shape[j], o.shape[j + 1]) <= 30.0) {
          found = j;
          break;
        }
      if (found == o.shape.size()) {
        double nearest = 1e18;
        for (size_t j = 0; j + 1 < o.shape.size(); ++j) nearest = std::min(nearest, RC_ToSegment(p, o.shape[j], o.shape[j + 1]));
        *missed = "passes " + std::to_string(static_cast<long>(nearest)) + " m from via point " + std::to_string(v);
        return false;
      }
      at = found;
    }
    return true;
  }

  // e: the route's cost against the other way's over the same links, the route's drives as its
  // shape was walked over the map's links (none when it could not be). Returns "" when the route is
  // the cheaper, the rule's name when a rule allows it, "fault" (a finding) or "unmapped" when the
  // shape could not be walked or drives a link or turn the cost tables lack.
  std::string CheckCost(const std::string& what, const Request& r, int condition, int startKind,
                        const std::vector<RC_Drive>& route, const std::vector<RC_Drive>& other,
                        const RC_CostModel& model, bool upperLevel,
                        const std::vector<std::array<int32_t, 4>>& lowUnits) {
    if (other.empty() || route.empty()) return "unmapped";
    const RC_CostVerdict v = RC_JudgeCost(graph_, model, route, other, upperLevel, lowUnits);
    if (!v.costed) return "unmapped";
    if (!v.dearer) return "";
    char text[200];
    std::snprintf(text, sizeof text, "costs %llu over %zu links, the shortest way %llu over %zu links (+%.1f %%)",
                  static_cast<unsigned long long>(v.route), route.size(), static_cast<unsigned long long>(v.other),
                  other.size(), v.other ? 100.0 * (static_cast<double>(v.route) / static_cast<double>(v.other) - 1) : 0.0);
    // Where the two ways part and meet again, by the map text's node names, so that a finding can be
    // followed on the map.
    size_t head = 0;
    while (head < route.size() && head < other.size() && route[head] == other[head]) ++head;
    size_t tail = 0;
    while (tail + head < route.size() && tail + head < other.size() &&
           route[route.size() - 1 - tail] == other[other.size() - 1 - tail])
      ++tail;
    const int end = RC_DriveTo(graph_, route.back());
    const int parted = head < route.size() ? RC_DriveFrom(graph_, route[head]) : end;
    const int met = tail > 0 ? RC_DriveFrom(graph_, route[route.size() - tail]) : end;
    const std::string detail = std::string(text) + "; the ways part at " + graph_.NodeName(parted) +
                               " and meet again at " + graph_.NodeName(met) + " (" +
                               std::to_string(route.size() - head - tail) + " links against " +
                               std::to_string(other.size() - head - tail) + ")";
    if (v.rule == nullptr) {
      Finding('e', what, r, condition, startKind, detail);
      return "fault";
    }
    if (!quiet_) {
      std::string ends;
      for (size_t i = 0; i < r.nodes.size(); ++i) ends += (i ? " " : "") + Where(graph_.NodePos(r.nodes[i]));
      std::printf("rule e %s %s [%s, start kind %d] %s: %s\n", v.rule, what.c_str(), kConditions[condition].name,
                  startKind, ends.c_str(), detail.c_str());
    }
    return v.rule;
  }

  int Failed() const {
    int failed = 0;
    for (const auto& [check, count] : findings_)
      if (count && hold_.find(check) != std::string::npos) ++failed;
    return failed;
  }
  const std::map<char, uint32_t>& Findings() const { return findings_; }
  // m: the routes whose time was summed over their links, and those whose shape was not walked.
  uint32_t Timed() const { return timed_; }
  uint32_t Untimed() const { return untimed_; }

 private:
  const RC_RoadGraph& graph_;
  bool quiet_;
  std::string hold_;
  MapPoint southWest_, northEast_;
  std::map<char, uint32_t> findings_;
  uint32_t timed_ = 0, untimed_ = 0;
};

std::string CodeText(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code) & 0xFFFFu);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return Usage();
  const std::string mapPath = argv[1];
  uint64_t seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000007u;
  long pairsWanted = 300, viasWanted = 50, alternativesWanted = 30;
  std::string hold = "abcdefghikm";
  bool quiet = false, times = false;
  std::vector<double> bands;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](long* out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      *out = std::strtol(argv[++i], &end, 10);
      return *end == 0 && *out >= 0;
    };
    long v = 0;
    if (a == "--seed" && number(&v)) {
      seed = static_cast<uint64_t>(v);
    } else if (a == "--pairs" && number(&v)) {
      pairsWanted = v;
    } else if (a == "--vias" && number(&v)) {
      viasWanted = v;
    } else if (a == "--alternatives" && number(&v)) {
      alternativesWanted = v;
    } else if (a == "--hold" && i + 1 < argc) {
      hold = argv[++i];
    } else if (a == "--bands" && i + 1 < argc) {
      if (!RC_ParseBands(argv[++i], &bands)) return Usage();
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--verbose") {
      g_verbose = true;
    } else if (a == "--times") {
      times = true;
    } else {
      return Usage();
    }
  }
  std::printf("route-check %s --seed %llu --pairs %ld --vias %ld --alternatives %ld\n", mapPath.c_str(),
              static_cast<unsigned long long>(seed), pairsWanted, viasWanted, alternativesWanted);

  MapText map;
  std::string error;
  if (!MapText_ParseFile(mapPath, &map, &error)) {
    std::fprintf(stderr, "route-check: %s: %s\n", mapPath.c_str(), error.c_str());
    return 3;
  }
  KWW_DeviceSet set;
  if (!KWW_BuildMapDataSet(map, &set, &error)) {
    std::fprintf(stderr, "route-check: the map data set could not be made: %s\n", error.c_str());
    return 3;
  }
  const RC_RoadGraph graph(map);
  if (graph.RoadNodes().size() < 2) {
    std::fprintf(stderr, "route-check: %s has fewer than two road nodes\n", mapPath.c_str());
    return 3;
  }

  if (!PATH_PgRoutingRun::Available()) {
    std::printf("route-check: skipped: %s\n", PATH_PgRoutingRun::kMissing);
    return 4;
  }

  // The requests: pairs of distinct nodes that the roads join in their directions, and via requests
  // whose every leg is such a pair.
  std::mt19937_64 random(seed);
  const std::vector<int>& nodes = graph.RoadNodes();
  auto anyNode = [&] { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(random)]; };
  std::vector<Request> pairs, vias;
  std::vector<size_t> pairBand;  // with bands: the band of each pair
  for (const RC_BandPair& p : RC_DrawBandPairs(graph, bands, static_cast<size_t>(pairsWanted), &random)) {
    pairs.push_back({{p.from, p.to}});
    pairBand.push_back(p.band);
  }
  for (long tries = 0; bands.empty() && static_cast<long>(pairs.size()) < pairsWanted && tries < 50 * pairsWanted + 100; ++tries) {
    const int a = anyNode(), b = anyNode();
    if (a != b && graph.Reaches(a, b)) pairs.push_back({{a, b}});
  }
  for (long tries = 0; static_cast<long>(vias.size()) < viasWanted && tries < 50 * viasWanted + 100; ++tries) {
    const size_t count = 3 + std::uniform_int_distribution<size_t>(0, 4)(random);
    Request r{{anyNode()}};
    while (r.nodes.size() < count) {
      const int n = anyNode();
      if (std::find(r.nodes.begin(), r.nodes.end(), n) != r.nodes.end() || !graph.Reaches(r.nodes.back(), n)) break;
      r.nodes.push_back(n);
    }
    if (r.nodes.size() == count) vias.push_back(r);
  }
  // Drawn apart, so that a seed's alternatives are the same with or without pairs and via requests,
  // and its pairs and via requests those of a run without alternatives.
  std::vector<Request> alternatives;
  std::mt19937_64 alternativesRandom(seed + 1);
  auto anyNodeOf = [&](std::mt19937_64& r) { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(r)]; };
  for (long tries = 0; static_cast<long>(alternatives.size()) < alternativesWanted && tries < 50 * alternativesWanted + 100;
       ++tries) {
    const int a = anyNodeOf(alternativesRandom), b = anyNodeOf(alternativesRandom);
    if (a != b && graph.Reaches(a, b)) alternatives.push_back({{a, b}});
  }

  // pgRouting's shortest ways: every pair and every leg over all roads, and the pairs over the
  // toll-free roads.
  std::map<std::pair<int, int>, uint32_t> ways;
  auto way = [&](int a, int b) { return ways.emplace(std::make_pair(a, b), static_cast<uint32_t>(ways.size())).first->second; };
  for (const Request& r : pairs) way(r.nodes[0], r.nodes[1]);
  for (const Request& r : vias)
    for (size_t i = 0; i + 1 < r.nodes.size(); ++i) way(r.nodes[i], r.nodes[i + 1]);
  const uint32_t tollFreeBase = static_cast<uint32_t>(ways.size());
  std::map<uint32_t, double> shortest;
  std::map<uint32_t, std::vector<RC_Drive>> shortestDrives;
  double pgrMs = 0;
  {
    const PATH_PgRoutingRun run("route-check");
    std::set<int> ends;
    for (const auto& [ab, id] : ways) {
      ends.insert(ab.first);
      ends.insert(ab.second);
    }
    {
      std::ofstream edges(run.Path("edges.csv"));
      uint64_t id = 0;
      graph.Write(edges, 0, ends, [](size_t) { return true; }, &id);
      graph.Write(edges, graph.VertexSpan(), ends, [&](size_t l) { return !graph.Links()[l].road->toll; }, &id);
      std::ofstream out(run.Path("pairs.csv"));
      for (const auto& [ab, id2] : ways) {
        out << id2 << ',' << graph.StartVertex(ab.first) << ',' << graph.EndVertex(ab.second) << '\n';
        out << tollFreeBase + id2 << ',' << graph.VertexSpan() + graph.StartVertex(ab.first) << ','
            << graph.VertexSpan() + graph.EndVertex(ab.second) << '\n';
      }
    }
    if (!run.Run(ORVIK_SOURCE_DIR)) {
      std::fprintf(stderr, "route-check: pgRouting did not run\n");
      return 3;
    }
    for (const auto& [pair, cost] : run.Costs()) shortest[pair] = cost / 100.0;
    for (const auto& [pair, vertices] : run.Paths())
      if (pair < tollFreeBase) shortestDrives[pair] = RC_DrivesOfVertices(graph, vertices);
    pgrMs = std::atof(run.QueryMs().c_str());
  }
  auto shortestOf = [&](int a, int b, bool tollFree) {
    const auto it = shortest.find(ways.at({a, b}) + (tollFree ? tollFreeBase : 0));
    return it == shortest.end() ? -1.0 : it->second;
  };

  // e is judged once every search has run: the search's own link and turn costs are made then, over
  // the links the routes and the shortest ways drive alone, unit by unit of the network data (a
  // country's map is too large for one block, and its tables for every link too large to keep),
  // and each block is the engine's only section while it is costed. Each pair's route waits here
  // with its drives as its shape was walked.
  struct CostCase {
    std::string what;
    Request request;
    int condition = 0, kind = 0;
    std::vector<RC_Drive> route;  // empty: the shape could not be walked over the map's links
    uint32_t way = 0;
    double length = 0, best = 0;
    size_t band = SIZE_MAX;  // with bands, the band of a pair searched from a chosen point
  };
  std::vector<CostCase> costCases;
  // The level-0 network's units are second-grid cells (7.5 minutes of longitude by 5 of latitude),
  // split further where a cell holds more nodes than a unit may: a map over more than one unit has
  // an upper level that far searches climb to.
  bool upperLevel = graph.RoadNodes().size() > KWW_NET_MAX_RANGED_NODES;
  {
    MapPoint southWest, northEast;
    map.Bounds(&southWest, &northEast);
    const int64_t cellLon = kMapUnitsPerDegree / 8, cellLat = kMapUnitsPerDegree / 12;
    if (southWest.lon / cellLon != northEast.lon / cellLon || southWest.lat / cellLat != northEast.lat / cellLat)
      upperLevel = true;
  }

  TempDeviceRoot device;
  for (const auto& [name, bytes] : set.files) device.Write(name, bytes);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  KWI_ResetStartupTables();
  NC_RouteFacadeImpl::SetCtrlMaker([]() -> PATH_CtrlBase* { return new (std::nothrow) SeveralRoutesCtrl(); });
  if (NC_RouteFacade::Instance() == nullptr || NC_RouteFacadeImpl::Instance() == nullptr) {
    std::fprintf(stderr, "route-check: the route facade did not start\n");
    return 3;
  }

  RouteCheck check(map, graph, quiet, hold);
  // e: the cost check's tally; besides it the routes over 1.2 x the shortest way, by what the cost
  // check says of them.
  struct Tally : RC_CostTally {
    uint32_t requests = 0, found = 0, unconnected = 0;
    std::map<std::string, uint32_t> refused;
    std::vector<double> ratios, ms;
    uint32_t viaRequests = 0, viaFound = 0, viaLegsRoute = 0;
    uint32_t tollChoices = 0, tollSame = 0, mainDiffer = 0, mainSame = 0;
    uint32_t detours = 0;
    std::map<std::string, uint32_t> detourBy;
  };
  Tally tally[kConditionCount][kStartKinds];
  const char* conditionNames[kConditionCount];
  for (int c = 0; c < kConditionCount; ++c) conditionNames[c] = kConditions[c].name;
  RC_BandTally bandTally(bands, kConditionCount);

  for (int kind = 0; kind < kStartKinds; ++kind) {
    for (size_t p = 0; p < pairs.size(); ++p) {
      const Request& r = pairs[p];
      const std::string what = "pair " + std::to_string(p);
      Outcome outcomes[kConditionCount];
      for (int c = 0; c < kConditionCount; ++c) {
        Tally& t = tally[c][kind];
        RC_WorkHeapPeakReset();
        const Outcome& o = outcomes[c] = check.Search(r, c, kind);
        const double best = shortestOf(r.nodes[0], r.nodes[1], false);
        if (!pairBand.empty() && kind == 0) bandTally.Add(pairBand[p], c, o.found, o.length, best, o.ms, RC_WorkHeapPeak());
        if (times) {
          const std::string band =
              pairBand.empty() ? "" : " band " + std::to_string(std::lround(bands[pairBand[p]])) + " km";
          std::printf("time %s%s [%s, start kind %d] %s to %s: %.1f ms, %.1f ms processor; %.0f m of shape, "
                      "the roads %.0f m\n",
                      what.c_str(), band.c_str(), kConditions[c].name, kind,
                      graph.NodeName(r.nodes.front()).c_str(), graph.NodeName(r.nodes.back()).c_str(), o.ms,
                      o.cpuMs,
                      o.found ? o.length : 0.0, best);
        }
        ++t.requests;
        t.ms.push_back(o.ms);
        if (best < 0) ++t.unconnected;
        if (!o.found) {
          ++t.refused[CodeText(o.code)];
          if (best >= 0)
            check.Finding('a', what, r, c, kind,
                          "refused with " + CodeText(o.code) + ", the roads give " + std::to_string(std::lround(best)) + " m");
          continue;
        }
        ++t.found;
        check.CheckRoute(what, r, c, kind, o, best);
        if (best > 0) t.ratios.push_back(o.length / best);
        if (best >= 0) {
          CostCase e{what, r, c, kind, {}, ways.at({r.nodes[0], r.nodes[1]}), o.length, best};
          if (!RC_DrivesOfShape(graph, o.shape, r.nodes.front(), r.nodes.back(), &e.route)) e.route.clear();
          if (!pairBand.empty() && kind == 0) e.band = pairBand[p];
          costCases.push_back(std::move(e));
        }
      }
      // i: the conditions against the standard route, where the map gives a choice.
      const Outcome& standard = outcomes[kStandard];
      const Outcome& noToll = outcomes[kNoToll];
      const Outcome& main = outcomes[kMainRoads];
      const double best = shortestOf(r.nodes[0], r.nodes[1], false);
      const double tollFree = shortestOf(r.nodes[0], r.nodes[1], true);
      if (standard.found && noToll.found && standard.tollMetres > 0 && tollFree >= 0 && tollFree <= 2 * best) {
        ++tally[kNoToll][kind].tollChoices;
        if (noToll.shape == standard.shape) ++tally[kNoToll][kind].tollSame;
      }
      if (noToll.found && noToll.tollMetres > 0 && tollFree >= 0 && tollFree <= 2 * best) {
        char text[160];
        std::snprintf(text, sizeof text, "drives %.0f m of toll road; a toll-free way of %.0f m exists", noToll.tollMetres,
                      tollFree);
        check.Finding('i', what, r, kNoToll, kind, text);
      }
      if (standard.found && main.found) {
        if (main.shape == standard.shape) {
          ++tally[kMainRoads][kind].mainSame;
        } else {
          ++tally[kMainRoads][kind].mainDiffer;
          if (main.minorMetres > standard.minorMetres * 1.01 + 10) {
            char text[160];
            std::snprintf(text, sizeof text, "%.0f m of minor road, the standard route %.0f m", main.minorMetres,
                          standard.minorMetres);
            check.Finding('i', what, r, kMainRoads, kind, text);
          }
        }
      }
    }
    for (size_t v = 0; v < vias.size(); ++v) {
      const Request& r = vias[v];
      const std::string what = "via request " + std::to_string(v);
      for (int c = 0; c < kConditionCount; ++c) {
        Tally& t = tally[c][kind];
        ++t.viaRequests;
        const Outcome o = check.Search(r, c, kind);
        double legsShortest = 0;
        for (size_t i = 0; i + 1 < r.nodes.size(); ++i) {
          const double best = shortestOf(r.nodes[i], r.nodes[i + 1], false);
          legsShortest = best < 0 || legsShortest < 0 ? -1 : legsShortest + best;
        }
        // The legs are searched alone only for a refused request: whether each of them routes.
        bool legsRoute = true;
        for (size_t i = 0; !o.found && legsRoute && i + 1 < r.nodes.size(); ++i)
          legsRoute = check.Search(Request{{r.nodes[i], r.nodes[i + 1]}}, c, i == 0 ? kind : 0).found;
        if (legsRoute) ++t.viaLegsRoute;
        if (!o.found) {
          if (legsRoute)
            check.Finding('f', what, r, c, kind, "refused with " + CodeText(o.code) + " though every leg routes alone");
          continue;
        }
        ++t.viaFound;
        check.CheckRoute(what, r, c, kind, o, legsShortest);
        std::string missed;
        if (!check.PassesVias(r, o, &missed)) check.Finding('f', what, r, c, kind, missed);
      }
    }
  }

  // k and l: the alternatives, each request under the next condition in turn, the start kinds
  // taking turns by rounds of the conditions.
  uint32_t altFound = 0, altOffered = 0, altTwice = 0, altCorrupt = 0;
  std::map<std::string, uint32_t> altRefused;
  std::vector<double> altDistinct;
  for (size_t k = 0; k < alternatives.size(); ++k) {
    const Request& r = alternatives[k];
    const int c = static_cast<int>(k % kConditionCount);
    const int kind = static_cast<int>(k / kConditionCount % kStartKinds);
    const RouteCheck::Alternatives a = check.CheckAlternatives("alternatives " + std::to_string(k), r, c, kind);
    if (!a.found) {
      ++altRefused[CodeText(a.code)];
      check.Finding('k', "alternatives " + std::to_string(k), r, c, kind, "refused with " + CodeText(a.code));
      continue;
    }
    ++altFound;
    altOffered += a.offered;
    altTwice += a.twice;
    altCorrupt += a.corrupt;
    altDistinct.push_back(a.distinct);
  }

  NC_RouteFacade::Destroy();

  // e: the costs of the links the waiting routes and their shortest ways drive.
  std::vector<RC_CostModel> costModels;
  {
    std::vector<size_t> links;
    for (const CostCase& e : costCases) {
      for (const RC_Drive& d : e.route) links.push_back(d.link);
      const auto other = shortestDrives.find(e.way);
      if (other != shortestDrives.end())
        for (const RC_Drive& d : other->second) links.push_back(d.link);
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    std::vector<uint16_t> words;
    for (const Condition& c : kConditions) words.push_back(c.flags);
    std::string why;
    if (!links.empty() && !RC_BuildUnitCostModels(graph, words, set.lowUnitBoxes, links, &costModels, &why)) {
      // The far requests are still worth checking on the other counts.
      std::fprintf(stderr, "route-check: the search's costs could not be made: %s\n", why.c_str());
      if (hold.find('e') != std::string::npos) return 3;
      std::fprintf(stderr, "route-check: check e is not held and is left out\n");
      costModels.clear();
    }
  }
  for (const CostCase& e : costCases) {
    const int c = e.condition, kind = e.kind;
    if (static_cast<size_t>(c) >= costModels.size()) continue;
    Tally& t = tally[c][kind];
    const auto other = shortestDrives.find(e.way);
    static const std::vector<RC_Drive> none;
    const std::string verdict = check.CheckCost(
        e.what, e.request, c, kind, e.route, other == shortestDrives.end() ? none : other->second,
        costModels[static_cast<size_t>(c)], upperLevel, set.lowUnitBoxes);
    t.AddCostVerdict(verdict);
    if (e.band != SIZE_MAX) bandTally.AddCost(e.band, c, verdict);
    if (e.best > 0 && e.length > 1.2 * e.best) {
      ++t.detours;
      ++t.detourBy[verdict.empty() ? "cost-optimal" : verdict];
      if (g_verbose)
        std::printf("over %s [%s, start kind %d] %s %s: %.0f m for %.0f m (%.3f), e: %s\n", e.what.c_str(),
                    kConditions[c].name, kind,
                    map.nodes[static_cast<size_t>(e.request.nodes.front())].name.c_str(),
                    map.nodes[static_cast<size_t>(e.request.nodes.back())].name.c_str(), e.length, e.best,
                    e.length / e.best, verdict.empty() ? "cost-optimal" : verdict.c_str());
    }
  }

  // The summary.
  std::printf("\nseed %llu: %zu pairs, %zu via requests; pgRouting's cost query %.1f ms\n",
              static_cast<unsigned long long>(seed), pairs.size(), vias.size(), pgrMs);
  std::printf("%-11s %-4s %5s %5s %-28s %6s %6s %6s %7s %7s %9s %9s\n", "condition", "kind", "asked", "found",
              "refused (code: count)", "ratio", "p95", "max", "ms", "p95 ms", "via f/l/n", "same/diff");
  for (int c = 0; c < kConditionCount; ++c)
    for (int kind = 0; kind < kStartKinds; ++kind) {
      const Tally& t = tally[c][kind];
      std::string refused;
      for (const auto& [code, count] : t.refused) refused += (refused.empty() ? "" : " ") + code + ":" + std::to_string(count);
      if (refused.empty()) refused = "-";
      char via[32], same[32] = "-";
      std::snprintf(via, sizeof via, "%u/%u/%u", t.viaFound, t.viaLegsRoute, t.viaRequests);
      if (c == kNoToll) std::snprintf(same, sizeof same, "%u/%u", t.tollSame, t.tollChoices);
      if (c == kMainRoads) std::snprintf(same, sizeof same, "%u/%u", t.mainSame, t.mainSame + t.mainDiffer);
      std::printf("%-11s %-4d %5u %5u %-28s %6.3f %6.3f %6.3f %7.1f %7.1f %9s %9s\n", kConditions[c].name, kind,
                  t.requests, t.found, refused.c_str(), Percentile(t.ratios, 0.5), Percentile(t.ratios, 0.95),
                  Percentile(t.ratios, 1.0), Percentile(t.ms, 0.5), Percentile(t.ms, 0.95), via, same);
    }
  std::printf("(ratio: shape length / pgRouting's shortest way, median; via f/l/n: via requests found / found\n"
              " or refused with every leg routing alone / asked; same/diff: no-toll routes that are the standard route where the standard\n"
              " drives toll road and a toll-free way exists, main-roads routes that are the standard route / pairs)\n");
  std::printf("\ncost check (e), pairs: %-11s %-4s %6s %8s %6s %8s  %s\n", "condition", "kind", "costed", "optimal",
              "faults", "unmapped", "by rule; routes over 1.2 x the shortest way: cost-optimal/rule/fault/unmapped");
  for (int c = 0; c < kConditionCount; ++c)
    for (int kind = 0; kind < kStartKinds; ++kind) {
      const Tally& t = tally[c][kind];
      std::string rules;
      for (const auto& [rule, count] : t.costRules) rules += (rules.empty() ? "" : ", ") + rule + " " + std::to_string(count);
      if (rules.empty()) rules = "-";
      std::string detours = std::to_string(t.detours) + ":";
      for (const auto& [by, count] : t.detourBy) detours += " " + by + " " + std::to_string(count);
      const double share = t.costed ? 100.0 * t.costOptimal / t.costed : 0.0;
      std::printf("                        %-11s %-4d %6u %7.1f%% %6u %8u  %s; %s\n", kConditions[c].name, kind, t.costed,
                  share, t.costFaults, t.costUnmapped, rules.c_str(), detours.c_str());
    }
  std::printf("(optimal: the routes costing no more than pgRouting's shortest way under the search's own link and turn\n"
              " costs; faults are the e findings; a rule's routes are dearer as that rule of the search allows)\n");
  if (!bands.empty()) {
    bandTally.Print(conditionNames, RC_WorkHeapPlanned());
    // Where level 0 leaves roads out, the search reaches them from its ends alone: a cheaper way
    // over them between the ends' main roads is one it never sees.
    const std::string network = std::to_string(set.lowUnitBoxes.size()) + " level-0 units holding " +
                                (set.mainRoadsOnly    ? "the main roads alone"
                                 : set.thinnedStreets ? "every road but the minor streets"
                                                      : "every road");
    bandTally.PrintCosts(conditionNames, network);
  }
  if (!alternatives.empty()) {
    std::string refused;
    for (const auto& [code, count] : altRefused) refused += " " + code + ":" + std::to_string(count);
    std::printf("\nalternatives (k, l), %u routes wanted: %zu requests, %u found%s%s, %u routes offered, distinct per "
                "request median %.0f max %.0f; %u corrupt (k), %u offered twice (l)\n",
                PATH_MAX_ROUTES, alternatives.size(), altFound, refused.empty() ? "" : ", refused", refused.c_str(),
                altOffered, Percentile(altDistinct, 0.5), Percentile(altDistinct, 1.0), altCorrupt, altTwice);
  }
  std::printf("time check (m): %u routes summed over their links, %u not walked over the map's links\n", check.Timed(),
              check.Untimed());
  std::printf("findings:");
  for (char c : std::string("abcdefghiklm")) {
    const auto it = check.Findings().find(c);
    std::printf(" %c %u%s", c, it == check.Findings().end() ? 0u : it->second,
                hold.find(c) == std::string::npos ? " (not held)" : "");
  }
  std::printf("\n");
  return check.Failed() ? 1 : 0;
}
