#include "routecheck/route_time.h"

#include <algorithm>
#include <cmath>

#include "mapwriter/kwi_netblock.h"
#include "routeplan/pdm_route_reader.h"

namespace {

// The part of a route driven at the near speeds.
constexpr uint64_t kNearMetres = 5000;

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
    node = RC_DriveTo(graph, d);
    if (node != vias[next]) continue;
    starts->push_back(i + 1);
    ++next;
  }
  return next == vias.size();
}

bool RC_SectionSeconds(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route,
                       const std::vector<bool>& flagB, const std::vector<size_t>& starts,
                       const RC_TimeSpeeds& speeds, std::vector<uint64_t>* seconds) {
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
    const int which = main ? 0 : i < flagB.size() && flagB[i] ? 1 : 2;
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

bool RC_ReadStoredLinks(uint16_t route, std::vector<RC_StoredLink>* out) {
  out->clear();
  PDM_RouteAccessor reader;
  if (!reader.Attach(route)) return false;
  for (uint16_t k = 0; k < reader.GetLinkCount(); ++k) {
    RC_StoredLink l;
    l.metres = reader.GetLinkLength(k);
    l.flagB = reader.GetLinkDirFlag(k) != 0;
    l.section = reader.GetLinkSection(k);
    l.time = reader.GetLinkTime(k);
    l.delay = reader.GetLinkDelay(k);
    out->push_back(l);
  }
  reader.Detach();
  return true;
}

uint32_t RC_StoredMinutes(uint64_t seconds) { return static_cast<uint32_t>((seconds + 60) / 60); }

RC_TimeVerdict RC_JudgeTime(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route, int from,
                            const std::vector<int>& vias, const RC_TimeSpeeds& speeds,
                            const std::vector<RC_StoredLink>& stored, uint32_t shownMinutes,
                            double shapeMetres) {
  RC_TimeVerdict v;
  // Per section of the stored route: its junction delays and its link count. Sections are numbered
  // from 0 in link order; a damaged record could name any number.
  std::vector<uint64_t> delays;
  std::vector<size_t> storedLinks;
  double storedMetres = 0;
  for (const RC_StoredLink& l : stored) {
    if (l.section > delays.size() || l.section >= 64) return v;
    if (l.section == delays.size()) {
      delays.push_back(0);
      storedLinks.push_back(0);
    }
    ++storedLinks[l.section];
    if (l.delay <= 60) delays[l.section] += l.delay;
    storedMetres += l.metres;
    // A whole link's stored time per metre, as the time of a link driven whole compares it.
    if (l.time == 0 || l.time >= 0xFFFF || l.metres == 0) continue;
    const uint32_t perMetre = l.time / l.metres;
    if ((l.metres >= 30 || perMetre < 40) && perMetre > 1) return v;
  }
  if (delays.size() != vias.size() + 1) return v;
  // A walk that ends where the route only passes its destination, or skips a loop of it, is not
  // the route that was timed.
  double metres = 0;
  for (const RC_Drive& d : route) metres += graph.LinkLength(d.link);
  if (route.empty() ||
      std::fabs(metres - shapeMetres) > 0.005 * shapeMetres + static_cast<double>(stored.size()))
    return v;
  // Each map link takes the flag of the stored link at its middle, the two measures of the route
  // scaled to one.
  std::vector<bool> flagB;
  double along = 0;
  size_t k = 0;
  double storedAt = 0;
  const double scale = metres > 0 ? storedMetres / metres : 1.0;
  for (const RC_Drive& d : route) {
    const double middle = (along + graph.LinkLength(d.link) / 2) * scale;
    while (k + 1 < stored.size() && storedAt + stored[k].metres <= middle) storedAt += stored[k++].metres;
    flagB.push_back(!stored.empty() && stored[k].flagB);
    along += graph.LinkLength(d.link);
  }
  std::vector<size_t> starts;
  std::vector<uint64_t> seconds;
  if (!RC_SectionStarts(graph, route, from, vias, &starts) ||
      !RC_SectionSeconds(graph, route, flagB, starts, speeds, &seconds))
    return v;
  v.timed = true;
  for (size_t s = 0; s < seconds.size(); ++s) {
    const uint64_t section = seconds[s] + delays[s];
    const size_t links = (s + 1 < starts.size() ? starts[s + 1] : route.size()) - starts[s];
    // Half a second a link for the rounding of each link here and in the stored route (whose links
    // may be pieces of these, cut at a parcel's edge), and 0.5 % for the link lengths, which the
    // map data measures its own way (the stored distance's slack in the length check).
    const double slack =
        0.5 * static_cast<double>(links + storedLinks[s]) + 0.005 * static_cast<double>(section);
    v.seconds += section;
    v.least += RC_StoredMinutes(
        static_cast<uint64_t>(std::max(0.0, std::ceil(static_cast<double>(section) - slack))));
    v.most += RC_StoredMinutes(static_cast<uint64_t>(std::floor(static_cast<double>(section) + slack)));
  }
  v.mismatch = shownMinutes < v.least || shownMinutes > v.most;
  return v;
}
