#include "routecheck/route_time.h"

#include <algorithm>
#include <cmath>

#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// The part of a route driven at the near speeds.
constexpr uint64_t kNearMetres = 5000;

// Flag B of a link in the map data: the road's link attribute as the map writer stores it.
constexpr uint16_t kAttrFlagB = 0x100;

uint64_t Rounded(double v) { return static_cast<uint64_t>(v + 0.5); }

}  // namespace

RC_TimeSpeeds RC_FacadeSpeeds(uint16_t speed1, uint16_t speed2, uint16_t speed3) {
  return RC_TimeSpeeds{{speed1, speed2, speed3, speed1, speed2, speed3}};
}

bool RC_SectionStarts(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route, int from,
                      const std::vector<int>& vias, std::vector<size_t>* starts) {
  starts->assign(1, 0);
  int node = from;
  size_t next = 0;
  for (size_t i = 0; i < route.size() && next < vias.size(); ++i) {
    const RC_Drive& d = route[i];
    node = d.forward ? graph.ToNode(d.link) : graph.FromNode(d.link);
    if (node != vias[next]) continue;
    starts->push_back(i + 1);
    ++next;
  }
  return next == vias.size();
}

bool RC_SectionSeconds(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route,
                       const std::vector<size_t>& starts, const RC_TimeSpeeds& speeds,
                       std::vector<uint64_t>* seconds) {
  seconds->assign(starts.size(), 0);
  for (uint16_t s : speeds.kmh)
    if (s == 0) return false;
  uint64_t travelled = 0;
  size_t section = 0;
  for (size_t i = 0; i < route.size(); ++i) {
    while (section + 1 < starts.size() && i >= starts[section + 1]) ++section;
    const MapRoad& road = *graph.Links()[route[i].link].road;
    // The stored route keeps whole metres.
    const uint64_t metres = static_cast<uint64_t>(std::lround(graph.LinkLength(route[i].link)));
    const bool main = KWW_NetLinkType(road.kind) <= 1;
    const bool flagB = (KWW_LinkAttributeOf(road) & kAttrFlagB) != 0;
    const int which = main ? 0 : flagB ? 1 : 2;
    const double far = speeds.kmh[which] * 1000.0, near = speeds.kmh[which + 3] * 1000.0;
    const uint64_t nearPart = travelled + metres <= kNearMetres ? metres
                              : travelled <= kNearMetres        ? kNearMetres - travelled
                                                                : 0;
    // Each range of a link is rounded apart.
    (*seconds)[section] += Rounded(static_cast<double>(metres - nearPart) * 3600.0 / far) +
                           Rounded(static_cast<double>(nearPart) * 3600.0 / near);
    travelled += metres;
  }
  return true;
}

bool RC_ReadStoredDelays(uint16_t route, RC_StoredDelays* out) {
  *out = RC_StoredDelays{};
  PDM_RouteAccessor reader;
  if (!reader.Attach(route)) return false;
  for (uint16_t k = 0; k < reader.GetLinkCount(); ++k) {
    const size_t section = reader.GetLinkSection(k);
    // Sections are numbered from 0 in link order; a damaged record could name any number.
    if (section > out->seconds.size() || section >= 64) {
      reader.Detach();
      return false;
    }
    if (section == out->seconds.size()) {
      out->seconds.push_back(0);
      out->links.push_back(0);
    }
    ++out->links[section];
    const uint32_t delay = reader.GetLinkDelay(k);
    if (delay <= 60) out->seconds[section] += delay;
    // A whole link's stored time per metre, as the time of a link driven whole compares it.
    const uint32_t reported = reader.GetLinkTime(k), metres = reader.GetLinkLength(k);
    if (reported == 0 || reported >= 0xFFFF || metres == 0) continue;
    const uint32_t perMetre = reported / metres;
    if ((metres >= 30 || perMetre < 40) && perMetre > 1) ++out->timedLinks;
  }
  reader.Detach();
  return true;
}

uint32_t RC_StoredMinutes(uint64_t seconds) { return static_cast<uint32_t>((seconds + 60) / 60); }

RC_TimeVerdict RC_JudgeTime(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route, int from,
                            const std::vector<int>& vias, const RC_TimeSpeeds& speeds,
                            const RC_StoredDelays& delays, uint32_t shownMinutes, double shapeMetres) {
  RC_TimeVerdict v;
  if (delays.timedLinks != 0 || delays.seconds.size() != vias.size() + 1) return v;
  // A walk that ends where the route only passes its destination, or skips a loop of it, is not
  // the route that was timed.
  double metres = 0;
  size_t storedLinks = 0;
  for (const RC_Drive& d : route) metres += graph.LinkLength(d.link);
  for (size_t n : delays.links) storedLinks += n;
  if (route.empty() ||
      std::fabs(metres - shapeMetres) > 0.005 * shapeMetres + static_cast<double>(storedLinks))
    return v;
  std::vector<size_t> starts;
  std::vector<uint64_t> seconds;
  if (!RC_SectionStarts(graph, route, from, vias, &starts) ||
      !RC_SectionSeconds(graph, route, starts, speeds, &seconds))
    return v;
  v.timed = true;
  for (size_t k = 0; k < seconds.size(); ++k) {
    const uint64_t section = seconds[k] + delays.seconds[k];
    const size_t links = (k + 1 < starts.size() ? starts[k + 1] : route.size()) - starts[k];
    // Half a second a link for the rounding of each link here and in the stored route (whose links
    // may be pieces of these, cut at a parcel's edge), and 0.5 % for the link lengths, which the
    // map data measures its own way (the stored distance's slack in the length check).
    const double slack =
        0.5 * static_cast<double>(links + delays.links[k]) + 0.005 * static_cast<double>(section);
    v.seconds += section;
    v.least += RC_StoredMinutes(
        static_cast<uint64_t>(std::max(0.0, std::ceil(static_cast<double>(section) - slack))));
    v.most += RC_StoredMinutes(static_cast<uint64_t>(std::floor(static_cast<double>(section) + slack)));
  }
  v.mismatch = shownMinutes < v.least || shownMinutes > v.most;
  return v;
}
