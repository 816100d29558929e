// The route time the route confirmation shows, worked out again from the map text's roads for the
// route check's time check (h). Each link is driven whole at the average speed of its road kind,
// the first 5,000 m of the route at the near speeds and the rest at the far ones, each link's
// seconds rounded; each junction the route passes adds its delay. A route with via points is timed
// section by section (start to the first via point, and so on), each section's seconds turned into
// minutes as the stored route keeps them, and the minutes summed: that is what the route shows. No
// speed is learned while the check runs.
// Two things of the time come from the search rather than from the map, so they are read from the
// stored route: the junction delays (the search's turn times, kept beside each link) and which
// links count as expressway-class (link flag B: on links the search's road-network level found,
// every usable road; on those the parcel search found, the expressways). A map text link takes
// the flag of the stored link that lies at its middle along the route. The search's link time
// kept beside the delay replaces the speeds only for a link driven at 2 seconds a metre or
// slower, which no road of the check's maps is: such a route is not judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "routecheck/road_graph.h"
#include "routecheck/route_cost.h"

// The six average speeds of the route request in km/h, in the request's order: roads of the two
// expressway kinds, roads the map marks as expressway-class (link flag B) otherwise, every other
// road; then the same three for the near range.
struct RC_TimeSpeeds {
  uint16_t kmh[6] = {};
};

// The speeds the route facade writes into its request from its three average speeds.
RC_TimeSpeeds RC_FacadeSpeeds(uint16_t speed1, uint16_t speed2, uint16_t speed3);

// Where each section of `route` (driven from node `from`) begins: index 0, then the link after the
// first arrival at each via point in order. False when a via point is not reached that way.
bool RC_SectionStarts(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route, int from,
                      const std::vector<int>& vias, std::vector<size_t>* starts);

// Seconds of each section of `route` (its links driven whole, the near range counted from the
// route's start; `flagB` for each of its links); false when a speed is 0 (the stored route's time
// is then unknown).
bool RC_SectionSeconds(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route,
                       const std::vector<bool>& flagB, const std::vector<size_t>& starts,
                       const RC_TimeSpeeds& speeds, std::vector<uint64_t>* seconds);

// What the time check takes of a stored route's link.
struct RC_StoredLink {
  uint32_t metres = 0;
  bool flagB = false;
  uint16_t section = 0;
  uint32_t time = 0xFFFF;  // the search's link time, seconds (0 and 65,535: none)
  uint32_t delay = 0;      // the junction delay in front of the link, seconds (counted up to a minute)
};
// False when the route cannot be read.
bool RC_ReadStoredLinks(uint16_t route, std::vector<RC_StoredLink>* out);

// Minutes as the stored route keeps a time: a started minute counts whole and a full one starts
// the next (60 seconds are 2 minutes).
uint32_t RC_StoredMinutes(uint64_t seconds);

// The time check of one route: the minutes the route shows against those of its links here.
struct RC_TimeVerdict {
  // The links cover the route's shape (their length is the shape's, as the length check measures),
  // their sections are the stored route's, no stored link time applies and every speed is non-zero;
  // else the route is not judged.
  bool timed = false;
  uint64_t seconds = 0;          // links and junctions, all sections
  uint32_t least = 0, most = 0;  // the minutes the rounding allows
  bool mismatch = false;
};

// `route` is the route's shape walked over the map text's links (RC_DrivesOfShape) from `from`
// through `vias`, and `shapeMetres` the shape's length.
RC_TimeVerdict RC_JudgeTime(const RC_RoadGraph& graph, const std::vector<RC_Drive>& route, int from,
                            const std::vector<int>& vias, const RC_TimeSpeeds& speeds,
                            const std::vector<RC_StoredLink>& stored, uint32_t shownMinutes,
                            double shapeMetres);
