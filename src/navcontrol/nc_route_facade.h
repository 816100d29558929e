// The route control facade: the screens' one door to route planning. They build a request through
// it, run the search on a worker thread and read the found routes, their shapes and their figures by
// index. The implementation singleton owns the search control, the request, the result, the shape
// of the selected route and the holiday calendar; creating it starts the engine side of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/geo.h"
#include "platform/res_string.h"
#include "routeplan/path_control.h"
#include "routeplan/path_request.h"
#include "routeplan/rt_link_item.h"

class NC_HolidayCalendar;
struct NC_RunLinks;
class PATH_RouteStoreArea;
class PDM_If;

// Routes whose single links exceed this are neither made the temporary route nor rebuilt.
constexpr uint32_t NC_ROUTE_MAX_LINKS = 4990;
constexpr uint16_t NC_NO_ROUTE = 65535;
// Shape thinning distances in metres: road kinds 0 and 1, kind 10, every other kind.
struct NC_ShapeThinning {
  uint32_t expressway;
  uint32_t other;
  uint32_t kind10;
};

// One link of an expanded route: route planning's item, whether its run starts a leg, and the sum
// of the distances measured along its shape while it was thinned.
struct NC_RouteLink {
  RT_LinkItem item;
  uint8_t legStart = 0;
  uint32_t measured = 0;
};

// One entry per run of the selected route: the number of shape points after the run's points.
struct NC_ShapeSection {
  uint16_t points = 0;
  uint16_t spare[2] = {};
};
static_assert(sizeof(NC_ShapeSection) == 6, "a shape section entry is 6 bytes");

// The segment of t nearest to p (its end index, from 1) and the foot of the perpendicular on it, the
// earlier segment on a tie; segments reaching into a neighbouring parcel are compared in the first
// point's parcel. False when t has fewer than two points or no segment can be compared.
bool NC_FindNearestSegment(const std::vector<GEO_Pair>& t, const GEO_Pair& p, size_t* segment, GEO_Pair* foot);

class NC_RouteFacade {
 public:
  static NC_RouteFacade* Instance();
  static void Destroy();

  static void ResetRequest();
  static void ClearPoints();
  // False, the request unchanged, once it holds its seven points; the next search is then refused.
  static bool AddPoint(const GEO_Pair* coordinate, uint16_t kind);
  static void SetSearchFlags(uint32_t requestWord);
  // Notes where the guidance has the vehicle on the route it is leaving, as its data manager holds
  // it: the route status (the vehicle's link index on the route, the distance driven since the
  // guidance started) and the re-route guide record (the guide point ahead, its distance and
  // angle). The next search with the re-route bit hands them to route planning as its two re-route
  // areas; taken before the guidance stops, since stopping clears what the manager holds. Every
  // search forgets them.
  static void TakeReroutePlace();
  static void SetPointFlags(uint16_t value);
  static uint16_t GetFirstPointFlag();
  static bool Search();
  static uint16_t GetRouteCount();
  static uint16_t GetRouteLinkCount(uint16_t route);
  static uint16_t BuildRouteShape(uint16_t route);
  static bool GetShapePoint(GEO_Pair* out, uint16_t route, uint32_t point);
  static int32_t GetShapeSection(uint16_t route, uint32_t point);
  static uint32_t GetRouteDistance(uint16_t route);
  static uint32_t GetRouteTimes(uint16_t route);
  static int32_t GetRouteToll(uint16_t route);
  static uint8_t GetLinkDirFlag(uint16_t route, uint16_t link);
  static bool DistanceToRoad(uint32_t* distance, const GEO_Pair* coordinate);
  static bool DistanceToRoad2(uint32_t* distance, const GEO_Pair* coordinate);
  static int32_t SetRouteFolder(NC_TextRef folder);
  static uint16_t GetAveSpeed1();
  static uint16_t GetAveSpeed2();
  static uint16_t GetAveSpeed3();
  static void SetAveSpeed1(uint16_t v);
  static void SetAveSpeed2(uint16_t v);
  static void SetAveSpeed3(uint16_t v);
  static void SetDepartureTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                               uint16_t second);

  // The facade's exclusion flag: 1 while an operation that holds it runs.
  static std::atomic<uint8_t> Busy;

 private:
  NC_RouteFacade() = default;
};

class NC_RouteFacadeImpl {
 public:
  // The implementation, created and started on first use; null when it cannot be allocated.
  static NC_RouteFacadeImpl* Instance();
  // The calendar's answer for a BCD date-time, 0 without a calendar or an implementation. Route
  // planning asks it during a search, which holds the busy flag, so it takes no flag.
  static uint16_t IsHoliday(const uint8_t date[8]);

  // Makes the search control at start-up; a test puts a control of its own in place (null: the
  // route planning control).
  using CtrlMaker = PATH_CtrlBase* (*)();
  static void SetCtrlMaker(CtrlMaker maker);

  // Route selection, shape and link list rebuild; these run under the busy flag.
  int SelectRoute();
  // Single links of the temporary route, 32 bits wide so that no count wraps.
  uint32_t CountRouteLinks();
  uint32_t ExpandRouteLinks(std::vector<NC_RouteLink>* out);
  int BuildShape(uint16_t route);
  // Makes route i the current one: a rebuild after a search, and the shape forgotten when it was
  // built for another route.
  void Select(uint16_t route);
  uint16_t EnsureShape(uint16_t route);

  const PATH_SearchRequest& GetRequest() const { return request_; }
  const uint8_t* GetRerouteAreaA() const { return rerouteA_; }
  const uint8_t* GetRerouteAreaB() const { return rerouteB_; }
  const uint8_t* GetDeparture() const { return departure_; }
  uint16_t GetCurrentRoute() const { return currentRoute_; }
  uint16_t GetShapeRoute() const { return shapeRoute_; }
  const std::vector<GEO_Pair>& GetShapePoints() const { return shapePoints_; }
  const std::vector<NC_ShapeSection>& GetSectionStarts() const { return sectionStarts_; }
  PATH_CtrlBase* GetCtrl() const { return ctrl_; }
  static const NC_ShapeThinning& GetThinning();
  bool RouteInRange(uint16_t route) const { return route < result_.GetRouteCount(); }
  // Route planning's code for the last search (0 when it found its routes); the screens only learn
  // whether a route came.
  int32_t GetLastCode() const { return lastCode_; }

 private:
  friend class NC_RouteFacade;
  NC_RouteFacadeImpl() = default;
  ~NC_RouteFacadeImpl() = default;
  NC_RouteFacadeImpl(const NC_RouteFacadeImpl&) = delete;
  NC_RouteFacadeImpl& operator=(const NC_RouteFacadeImpl&) = delete;

  void Start();
  void Shutdown();
  void StampLocalTime();
  void ClearPointsLocked();
  void ForgetReroutePlace();
  void ForgetShape();
  bool SearchLocked();
  bool FindRoad(uint32_t* distance, const GEO_Pair* coordinate, uint16_t kind);

  PATH_CtrlBase* ctrl_ = nullptr;
  PATH_SearchRequest request_{};
  PATH_SearchResult result_{};
  int32_t lastCode_ = 0;
  PDM_If* routeData_ = nullptr;
  PATH_RouteStoreArea* storeId_ = nullptr;
  uint8_t stopFlag_ = 0;
  uint32_t executeArg_ = 0;
  int32_t pointCount_ = 0;
  // An AddPoint found the request full since the points were last cleared.
  bool pointRefused_ = false;
  uint16_t currentRoute_ = NC_NO_ROUTE;
  // The route the shape vectors were built for, apart from the selected route: another query may
  // select a route without building its shape.
  uint16_t shapeRoute_ = NC_NO_ROUTE;
  std::vector<GEO_Pair> shapePoints_;
  std::vector<NC_ShapeSection> sectionStarts_;
  // The runs' links as the link list rebuild looked them up, for the shape read that follows it.
  std::vector<NC_RunLinks> runLinks_;
  uint8_t linkListRebuilt_ = 0;
  uint16_t aveSpeed1_ = 80, aveSpeed2_ = 80, aveSpeed3_ = 30;
  uint8_t departure_[8] = {};
  // The two re-route areas of the next re-route search; "nowhere on the route" until taken.
  uint8_t rerouteA_[PATH_REROUTE_AREA_A] = {};
  uint8_t rerouteB_[PATH_REROUTE_AREA_B] = {};
  NC_HolidayCalendar* holidays_ = nullptr;
};
