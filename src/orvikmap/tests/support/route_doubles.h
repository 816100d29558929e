// Scriptable doubles of the route and guidance facades behind the shell's seam, for the map's route
// tests: the search answers and the route's shape with its toll sections are the test's, every
// call is recorded in order.
#pragma once

#include <string>
#include <vector>

#include "app/route_setting.h"
#include "orvikmap/map_route.h"

namespace maptest {

// Answers and record in one: the doubles read the answers when they are called, so a test may
// change them between two calls.
struct RouteScript {
  bool searchSucceeds = true;
  // The found route's shape: each point with its section's toll flag (one section per point).
  std::vector<MAP_ShapePoint> shape;
  uint16_t routeCount = 0;  // before the search; a successful search makes it 1
  bool guiding = false;
  std::vector<std::string> calls;
  CGuideEvent* listener = nullptr;
  // Grows together with headings, one entry in each per updatePosition call, so equal indexes
  // belong to the same call; these updates are not added to calls.
  std::vector<APP_GeoPoint> updates;  // the guidance's positions
  std::vector<int> headings;
};
// The doubles' lambdas capture nothing, so they and the test share this one static object.
inline RouteScript& Route() {
  static RouteScript script;
  return script;
}

// Call this before setting up the script: it puts a fresh RouteScript in place, and answers set
// earlier are lost. The tables are static because their addresses are handed to the registration;
// they are built once, the script is reset on each call.
inline void RegisterRouteDoubles() {
  static const APP_RouteFacadeCalls route = [] {
    APP_RouteFacadeCalls r{};
    r.clearPoints = [] { Route().calls.push_back("clear points"); };
    r.setRouteFolder = [](const WCHAR*) {};
    r.destroy = [] {};
    r.getRouteCount = [] { return Route().routeCount; };
    r.distanceToRoad = [](LONG* metres, LONG, LONG) {
      *metres = 0;
      return false;
    };
    r.addPoint = [](LONG lon, LONG lat, uint16_t kind) {
      Route().calls.push_back("point " + std::to_string(lon) + "," + std::to_string(lat) + " kind " +
                              std::to_string(kind));
      return true;
    };
    r.setSearchFlags = [](uint32_t flags) { Route().calls.push_back("flags " + std::to_string(flags)); };
    r.takeReroutePlace = [] { Route().calls.push_back("reroute place"); };
    r.setAveSpeed = [](int which, uint16_t speed) {
      Route().calls.push_back("speed" + std::to_string(which) + " " + std::to_string(speed));
    };
    r.setDepartureTime = [](const int16_t v[6]) {
      std::string t = "departure";
      for (int i = 0; i < 6; ++i) t += " " + std::to_string(v[i]);
      Route().calls.push_back(t);
    };
    // A failed search also drops an earlier route: with routeCount 1 and searchSucceeds false the
    // count becomes 0, and hasRoute then answers false.
    r.search = [] {
      Route().calls.push_back("search");
      if (Route().searchSucceeds) Route().routeCount = 1;
      else Route().routeCount = 0;
      return Route().searchSucceeds;
    };
    r.buildRouteShape = [](uint16_t) { return static_cast<uint16_t>(Route().shape.size()); };
    // An index past the end gives false and leaves lon and lat untouched.
    r.getShapePoint = [](LONG* lon, LONG* lat, uint16_t, uint32_t i) {
      if (i >= Route().shape.size()) return false;
      *lon = Route().shape[i].point.longitude;
      *lat = Route().shape[i].point.latitude;
      return true;
    };
    // The section number is the point's own index, which getLinkDirFlag looks up again: of three
    // points with toll on the second, section 1 gives 1, sections 0 and 2 give 0, as does a
    // section past the end.
    r.getShapeSection = [](uint16_t, uint32_t i) { return static_cast<int32_t>(i); };
    r.getLinkDirFlag = [](uint16_t, uint16_t section) {
      return static_cast<uint8_t>(section < Route().shape.size() && Route().shape[section].toll ? 1 : 0);
    };
    return r;
  }();
  static const APP_GuideFacadeCalls guide = [] {
    APP_GuideFacadeCalls g{};
    g.getState = [] { return Route().guiding ? 1 : 0; };
    // Ends the guidance but keeps routeCount, so hasRoute still answers true for a found route.
    g.stopGuidance = [] {
      Route().calls.push_back("stop guidance");
      Route().guiding = false;
    };
    g.destroy = [] {};
    g.updatePosition = [](LONG lon, LONG lat, int heading, int32_t, int32_t) {
      Route().updates.push_back(APP_GeoPoint{lon, lat});
      Route().headings.push_back(heading);
    };
    g.setListener = [](CGuideEvent* listener) {
      Route().calls.push_back("listener");
      Route().listener = listener;
    };
    g.startGuidance = [] {
      Route().calls.push_back("start guidance");
      Route().guiding = true;
    };
    g.hasRoute = [] { return Route().routeCount != 0; };
    g.isGuiding = [] { return Route().guiding; };
    return g;
  }();
  Route() = RouteScript{};
  APP_RegisterRouteFacade(&route);
  APP_RegisterGuideFacade(&guide);
}

}  // namespace maptest
