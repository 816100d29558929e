// The guidance control facade: the screens' door to guidance. The map screen starts and stops
// guidance through it, registers its listener and hands it every matched vehicle position; the
// facade locates the vehicle on the current route, runs the guidance engine on the position record
// and lets the display controller deliver the events. User-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "navcontrol/nc_guide_position.h"
#include "platform/geo.h"
#include "routeplan/rt_link_item.h"

class CGuideEvent;
class GuideDisplayCtrl;
class PDM_RouteAccessor;
struct PATH_LinkCandidate;

class NC_GuideFacade {
 public:
  static NC_GuideFacade* Instance();
  static void Destroy();
  static bool HasRoute();
  static void StartGuidance();
  static void StopGuidance();
  static uint8_t GetState();
  static void SetListener(CGuideEvent* listener);
  // The further arguments of the map screen's call are not used.
  static void UpdatePosition(const GEO_Pair* coordinate, uint16_t unused1 = 0, uint32_t unused2 = 0,
                             uint32_t unused3 = 0);
  static int16_t GetAveSpeed1();
  static int16_t GetAveSpeed3();
  static bool IsGuiding();

  static std::atomic<uint8_t> Busy;

 private:
  NC_GuideFacade() = default;
};

// How the last position update placed the vehicle.
enum class NC_Locate : uint8_t {
  None,          // no route attached, or no road found
  NearLastLink,  // on one of the route links after the data manager's current one
  Reacquire,     // back on the route by the walk over its links
  NearestRoad,   // on the nearest road, off the route or not yet on it
};

class NC_GuideFacadeImpl {
 public:
  // The implementation, created and started on first use; null when it cannot be allocated.
  static NC_GuideFacadeImpl* Instance();
  // The implementation when it exists, without creating it.
  static NC_GuideFacadeImpl* Existing();

  GuideDisplayCtrl* GetDisplayCtrl() const { return displayCtrl_; }
  uint8_t IsLocatedOnRoute() const { return locatedOnRoute_; }
  const NC_GuideOdometer& GetOdometer() const { return odometer_; }
  const RT_LinkItem& GetCurrentLink() const { return currentLink_; }
  NC_GuideSpeeds GetSpeeds() const { return speeds_; }
  // The route links fed to the engine by re-acquire walks since guidance started.
  uint32_t GetLinksFed() const { return linksFed_; }
  NC_Locate GetLastLocate() const { return lastLocate_; }

  void BuildPositionRecord(PATH_PointRecord* r, const RT_LinkItem& c, const GEO_Pair& p, bool collect);
  void SendSpeedSetting();

 private:
  friend class NC_GuideFacade;
  NC_GuideFacadeImpl() = default;
  ~NC_GuideFacadeImpl();
  NC_GuideFacadeImpl(const NC_GuideFacadeImpl&) = delete;
  NC_GuideFacadeImpl& operator=(const NC_GuideFacadeImpl&) = delete;

  void Start();
  void Shutdown();
  void StartGuidance();
  void StopGuidance();
  void UpdatePosition(const GEO_Pair& p);
  bool NearLastLink(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r);
  uint32_t TurnBackLink(PDM_RouteAccessor* route, uint32_t k0, uint32_t tried, const GEO_Pair& p,
                        PATH_LinkCandidate* found, uint32_t chosen);
  bool Reacquire(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r);
  bool NearestRoad(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r);
  void CatchUp(PDM_RouteAccessor* route, uint16_t link);
  void RunEngine(const PATH_PointRecord& r);
  void DeliverEvents();

  FILE* trace_ = nullptr;
  NC_GuideOdometer odometer_;
  uint16_t word_ = 0;
  uint8_t locatedOnRoute_ = 0;
  GuideDisplayCtrl* displayCtrl_ = nullptr;
  NC_GuideSpeeds speeds_;
  uint8_t routePosition_[40] = {};
  uint32_t cleared_ = 0;
  RT_LinkItem currentLink_;
  // The first route link not yet fed by a re-acquire walk.
  uint32_t linksFed_ = 0;
  NC_Locate lastLocate_ = NC_Locate::None;
  // Where the near-last-link search last held the vehicle: the route link and the metres along it in
  // travel direction (kNoRouteLink while it held none).
  static constexpr uint32_t kNoRouteLink = 0xFFFFFFFFu;
  uint32_t heldLink_ = kNoRouteLink;
  uint32_t heldAlong_ = 0;
};
