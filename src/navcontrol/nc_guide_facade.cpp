#include "navcontrol/nc_guide_facade.h"

#include <cstring>
#include <mutex>
#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "guidedata/gdm_interface.h"
#include "mapdata/kwi_extdata.h"
#include "mapdata/kwi_packed.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/nc_busy.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/memory_plan.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_task.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"

std::atomic<uint8_t> NC_GuideFacade::Busy{0};

namespace {

std::atomic<NC_GuideFacade*> g_facade{nullptr};
std::atomic<NC_GuideFacadeImpl*> g_impl{nullptr};
std::mutex g_create;

constexpr uint16_t kHighwayBit = 0x100;
constexpr uint32_t kNearLinks = 3;        // route links tried from the manager's current one
constexpr uint32_t kListCapacity = 15;    // what a near-link search lists at most
constexpr uint16_t kReacquireKind = 7;
constexpr uint32_t kLinkPositionIndex = 2;  // the link index in the manager's route position (second u16)

class BusyHold : public NC_BusyHold {
 public:
  BusyHold() : NC_BusyHold(NC_GuideFacade::Busy) {}
};

void WaitBusy() { NC_WaitBusy(NC_GuideFacade::Busy); }

// The route link's identity as a near-link key: its first number and its span.
void RouteLinkKey(PDM_RouteAccessor* route, uint16_t k, uint32_t* number, uint16_t* span) {
  uint8_t id[6] = {};
  route->GetLinkId(k, id);
  *number = PATH_LinkRefFirst(id);
  *span = PATH_Le16(id + 4);
}

// The candidate of p on route link k, with its distance; false when the link is not found near p.
bool CandidateOnLink(PDM_RouteAccessor* route, uint16_t k, const GEO_Pair& p, PATH_LinkCandidate* out) {
  uint32_t number = 0;
  uint16_t span = 0;
  RouteLinkKey(route, k, &number, &span);
  uint16_t attr = route->GetLinkAttr(k);
  return PATH_FindNearLinksEx(0, p.longitude, p.latitude, number, span, out, &attr) == 0;
}

// Metres from the start of the link in travel direction to the candidate's foot; -1 when the
// candidate does not say.
int64_t AlongLink(const PATH_LinkCandidate& c, bool reversed) {
  const uint16_t word = reversed ? c.lengthFromFoot : c.lengthToFoot;
  return word == 0xFFFF ? -1 : static_cast<int64_t>(KWI_DecodeScaled16(word));
}

bool SameMapLink(PDM_RouteAccessor* route, uint16_t a, uint16_t b) {
  uint32_t numberA = 0, numberB = 0;
  uint16_t spanA = 0, spanB = 0;
  RouteLinkKey(route, a, &numberA, &spanA);
  RouteLinkKey(route, b, &numberB, &spanB);
  return numberA == numberB && spanA == spanB;
}

void CandidateRun(const PATH_LinkCandidate& c, uint16_t run[3]) {
  run[0] = c.linkId[0];
  run[1] = c.linkId[1];
  run[2] = c.linkId[2];
}

PDM_If* RouteData() { return PATH_Service::Get(); }

}  // namespace

// ---- Facade ----

NC_GuideFacade* NC_GuideFacade::Instance() {
  NC_GuideFacade* f = g_facade.load(std::memory_order_acquire);
  if (f != nullptr) return f;
  std::lock_guard<std::mutex> lock(g_create);
  f = g_facade.load(std::memory_order_relaxed);
  if (f == nullptr) {
    f = new (std::nothrow) NC_GuideFacade();
    g_facade.store(f, std::memory_order_release);
  }
  return f;
}

void NC_GuideFacade::Destroy() {
  {
    BusyHold hold;
    NC_GuideFacadeImpl* impl = g_impl.exchange(nullptr, std::memory_order_acq_rel);
    if (impl != nullptr) {
      impl->Shutdown();
      delete impl;
    }
  }
  delete g_facade.exchange(nullptr, std::memory_order_acq_rel);
}

bool NC_GuideFacade::HasRoute() {
  NC_GuideFacadeImpl::Instance();
  WaitBusy();
  return NC_RouteFacade::GetRouteLinkCount(0) != 0;
}

void NC_GuideFacade::StartGuidance() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  if (impl == nullptr) return;
  impl->StartGuidance();
}

void NC_GuideFacade::StopGuidance() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  if (impl == nullptr) return;
  WaitBusy();
  impl->StopGuidance();
}

uint8_t NC_GuideFacade::GetState() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  WaitBusy();
  return impl != nullptr && impl->displayCtrl_ != nullptr ? impl->displayCtrl_->guiding : 0;
}

void NC_GuideFacade::SetListener(CGuideEvent* listener) {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  WaitBusy();
  if (impl != nullptr && impl->displayCtrl_ != nullptr) impl->displayCtrl_->listener = listener;
}

void NC_GuideFacade::UpdatePosition(const GEO_Pair* coordinate, uint16_t, uint32_t, uint32_t) {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  if (impl == nullptr || coordinate == nullptr) return;
  impl->UpdatePosition(*coordinate);
}

int16_t NC_GuideFacade::GetAveSpeed1() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  return impl != nullptr ? static_cast<int16_t>(impl->speeds_.ave1) : 0;
}

int16_t NC_GuideFacade::GetAveSpeed3() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  return impl != nullptr ? static_cast<int16_t>(impl->speeds_.ave3) : 0;
}

bool NC_GuideFacade::IsGuiding() {
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Instance();
  WaitBusy();
  if (impl == nullptr || NC_RouteFacade::GetRouteLinkCount(0) == 0) return false;
  PDM_If* pdm = RouteData();
  uint32_t word8 = 0;
  if (pdm == nullptr || pdm->GetStgWord8(&word8) != 0 || word8 == 0) return false;
  if (impl->locatedOnRoute_ != 1) return false;
  GDM_Proxy* gdm = GDM_GetInstance();
  return gdm != nullptr && gdm->IsOnRoute() == 1;
}

// ---- Implementation ----

NC_GuideFacadeImpl* NC_GuideFacadeImpl::Existing() { return g_impl.load(std::memory_order_acquire); }

NC_GuideFacadeImpl* NC_GuideFacadeImpl::Instance() {
  NC_GuideFacadeImpl* impl = g_impl.load(std::memory_order_acquire);
  if (impl != nullptr) return impl;
  std::lock_guard<std::mutex> lock(g_create);
  impl = g_impl.load(std::memory_order_relaxed);
  if (impl == nullptr) {
    impl = new (std::nothrow) NC_GuideFacadeImpl();
    if (impl != nullptr) {
      BusyHold hold;
      impl->Start();
    }
    g_impl.store(impl, std::memory_order_release);
  }
  return impl;
}

NC_GuideFacadeImpl::~NC_GuideFacadeImpl() { delete displayCtrl_; }

void NC_GuideFacadeImpl::Start() {
  AL_MemorySystem_Start();
  LOC_PositionFront::InstallAccess();
  GUD_Service* service = GUD_GetService();
  if (service != nullptr) {
    service->Create();
    service->Start();
  }
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr) gdm->Start();
  trace_ = nullptr;
  displayCtrl_ = new (std::nothrow) GuideDisplayCtrl();
  if (displayCtrl_ != nullptr) {
    displayCtrl_->owner = this;
    displayCtrl_->trace = trace_;
  }
  rtClearLinkItem(&currentLink_);
}

void NC_GuideFacadeImpl::Shutdown() {
  if (displayCtrl_ != nullptr) displayCtrl_->FlushEvents();
  delete displayCtrl_;
  displayCtrl_ = nullptr;
  EXTDATA_Init();
  EXTDATA_Term();
  // Each engine is stopped directly and through its accessor table, and released the same way:
  // the second stop or release of each finds nothing left and does nothing.
  if (LOC_PositionFront* store = LOC_PositionFront::Instance()) store->Stop();
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->Stop();
  if (PDM_If* pdm = RouteData()) pdm->Stop();
  if (GDM_Proxy* gdm = GDM_AccessGetInstance()) gdm->Stop();
  if (LOC_PositionIf* store = LOC_PositionFront::InstanceViaTable()) store->Stop();
  if (PATH_TaskIf* task = PATH_TaskIf::Instance()) task->Stop();
  if (GUD_Service* service = GUD_AccessGetService()) service->Stop();
  if (GUD_Service* service = GUD_GetService()) service->Stop();
  LOC_PositionFront::Destroy();
  GDM_ReleaseInstance();
  PATH_Service::Destroy();
  GDM_AccessReleaseInstance();
  LOC_PositionFront::DestroyViaTable();
  PATH_TaskIf::Destroy();
  GUD_AccessReleaseService();
  GUD_ReleaseService();
  AL_MemorySystem_Stop();
  // The guidance's located work block and its process-wide words (the route-link ring, the ring
  // windows) still point into the memory plan just released: a guidance started again locates its
  // block anew and begins from the state of a fresh start.
  GUD_WorkMemory::Forget();
  GUD_ResetEngineState();
}

void NC_GuideFacadeImpl::StartGuidance() {
  {
    BusyHold hold;
    CGuideEvent* listener = displayCtrl_ != nullptr ? displayCtrl_->listener : nullptr;
    delete displayCtrl_;
    displayCtrl_ = new (std::nothrow) GuideDisplayCtrl();
    if (displayCtrl_ != nullptr) {
      displayCtrl_->owner = this;
      displayCtrl_->trace = trace_;
      displayCtrl_->listener = listener;
    }
    odometer_.Reset();
    speeds_.ave1 = NC_RouteFacade::GetAveSpeed1();
    speeds_.ave2 = NC_RouteFacade::GetAveSpeed2();
    speeds_.ave3 = NC_RouteFacade::GetAveSpeed3();
    PDM_If* pdm = RouteData();
    GUD_Service* service = GUD_GetService();
    uint32_t routeWord = 0;
    if (pdm != nullptr) pdm->GetCurrentRouteWord(&routeWord);
    if (service != nullptr) service->SetRouteId(routeWord);
    if (displayCtrl_ != nullptr) {
      displayCtrl_->LoadRoute();
      displayCtrl_->FlushEvents();
    }
    if (pdm != nullptr) {
      pdm->SetStgWord0(1);
      pdm->SetStgWord4(1);
      pdm->SetStgWord8(0);
    }
    word_ = 0;
    std::memset(routePosition_, 0, sizeof(routePosition_));
    cleared_ = 0;
    linksFed_ = 0;
    // The guidance start starts the speed learner from the set speeds: they go over first, or it
    // starts from none and its first forecast has the car crawl.
    SendSpeedSetting();
    if (service != nullptr) service->RequestGuideStart();
    LOC_PositionRecord empty;
    NC_MakeEmptyPosition(&empty.point);
    empty.word = 0;
    empty.byte = 0xFF;
    if (LOC_PositionFront* store = LOC_PositionFront::Instance()) store->SetPosition(empty, 0);
    locatedOnRoute_ = 0;
    rtClearLinkItem(&currentLink_);
    heldLink_ = kNoRouteLink;
  }
  DeliverEvents();
}

void NC_GuideFacadeImpl::StopGuidance() {
  if (GUD_Service* service = GUD_GetService()) service->RequestAbort();
  locatedOnRoute_ = 0;
  heldLink_ = kNoRouteLink;
  rtClearLinkItem(&currentLink_);
  DeliverEvents();
}

void NC_GuideFacadeImpl::DeliverEvents() {
  if (displayCtrl_ != nullptr) displayCtrl_->OnEvent();
}

void NC_GuideFacadeImpl::SendSpeedSetting() {
  GUD_SpeedSetting s;
  const uint16_t words[6] = {speeds_.ave3, speeds_.ave2, speeds_.ave1, speeds_.ave3, speeds_.ave2, speeds_.ave1};
  for (size_t i = 0; i < 6 && i < sizeof(s.words) / sizeof(s.words[0]); ++i) s.words[i] = words[i];
  if (GUD_Service* service = GUD_GetService()) service->SetSpeedSetting(s);
}

void NC_GuideFacadeImpl::RunEngine(const PATH_PointRecord& r) {
  SendSpeedSetting();
  GUD_Service* service = GUD_GetService();
  if (service == nullptr) return;
  GUD_PositionRecord record;
  record.point.Assign(r);
  record.word = 0;
  record.byte = 0xFF;
  service->UpdatePosition(record);
}

void NC_GuideFacadeImpl::BuildPositionRecord(PATH_PointRecord* r, const RT_LinkItem& c, const GEO_Pair& p,
                                             bool collect) {
  NC_BuildPositionRecord(&odometer_, speeds_, c, p, collect, r);
}

bool NC_GuideFacadeImpl::NearLastLink(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r) {
  GDM_Proxy* gdm = GDM_AccessGetInstance();
  if (gdm == nullptr || gdm->IsOnRoute() != 1 || locatedOnRoute_ != 1) return false;
  uint8_t linkPosition[104] = {};
  gdm->GetRouteLinkPosition(linkPosition);
  RT_LinkItem managerLink;
  std::memcpy(static_cast<void*>(&managerLink), linkPosition, std::min(sizeof(managerLink), sizeof(linkPosition)));
  if (managerLink.head.linkId != 0xFFFFFFFFu) gdm->GetRoutePosition(routePosition_);
  const uint32_t k0 = PATH_Le16(routePosition_ + kLinkPositionIndex);
  const uint32_t links = route->GetLinkCount();
  const uint32_t tried = k0 < links ? std::min(kNearLinks, links - k0) : 0;
  PATH_LinkCandidate found[kNearLinks] = {};
  const int chosen = NC_ChooseNearLink(tried, [&](uint32_t i, uint16_t* distance) {
    if (!CandidateOnLink(route, static_cast<uint16_t>(k0 + i), p, &found[i])) return false;
    *distance = found[i].distance;
    return true;
  });
  if (chosen < 0) return false;
  const uint32_t picked = TurnBackLink(route, k0, tried, p, found, static_cast<uint32_t>(chosen));
  const PATH_LinkCandidate& best = found[picked];
  const uint16_t bestLink = static_cast<uint16_t>(k0 + picked);
  RT_LinkItem item;
  const uint8_t dir = static_cast<uint8_t>(route->IsLinkFlagSet(bestLink) != 0);
  if (PATH_ResolveLink(best, dir, &item) != 0) return false;
  currentLink_ = item;
  heldLink_ = bestLink;
  const int64_t along = AlongLink(best, dir != 0);
  heldAlong_ = along < 0 ? 0 : static_cast<uint32_t>(along);
  BuildPositionRecord(r, item, p, false);
  return true;
}

// A route that turns back along the road it came by (to a via point or a destination beyond the
// place it turns) holds the same map link twice, once each way. A position there is as near to the
// way out as to the way back, and the nearest-first choice would hold the vehicle on the way out for
// good: its remaining distance would grow on the way back and the points after the turn would never
// come. So, of two route links of the same map link, the later one wins once the vehicle was held on
// it, or once it runs backwards along the earlier one.
uint32_t NC_GuideFacadeImpl::TurnBackLink(PDM_RouteAccessor* route, uint32_t k0, uint32_t tried, const GEO_Pair& p,
                                          PATH_LinkCandidate* found, uint32_t chosen) {
  constexpr uint32_t kBackwardsMetres = 5;  // beyond what a fix's scatter moves the foot back
  const uint32_t link = k0 + chosen;
  auto laterOnTheSameLink = [&](uint32_t i) {
    const uint16_t later = static_cast<uint16_t>(k0 + i);
    if (!SameMapLink(route, static_cast<uint16_t>(link), later)) return false;
    return CandidateOnLink(route, later, p, &found[i]) && found[i].distance < NC_NEAR_LINK_ACCEPT;
  };
  if (heldLink_ != kNoRouteLink && heldLink_ > link && heldLink_ < k0 + tried) {
    const uint32_t i = heldLink_ - k0;
    return laterOnTheSameLink(i) ? i : chosen;
  }
  if (heldLink_ != link) return chosen;
  const int64_t along = AlongLink(found[chosen], route->IsLinkFlagSet(static_cast<uint16_t>(link)) != 0);
  if (along < 0 || along + kBackwardsMetres >= heldAlong_) return chosen;
  for (uint32_t i = chosen + 1; i < tried; ++i)
    if (laterOnTheSameLink(i)) return i;
  return chosen;
}

void NC_GuideFacadeImpl::CatchUp(PDM_RouteAccessor* route, uint16_t m) {
  GeoPoint g;
  route->GetLinkPos(m, &g);
  const GEO_Pair at{g.GetLongitude(), g.GetLatitude()};
  PATH_PointRecord passed;
  PATH_LinkCandidate c{};
  if (CandidateOnLink(route, m, at, &c)) {
    RT_LinkItem item;
    if (PATH_ResolveLink(c, static_cast<uint8_t>(route->IsLinkFlagSet(m) != 0), &item) == 0)
      BuildPositionRecord(&passed, item, at, false);
  }
  // The engine runs without the flag and without a listener: the passed links make no displays.
  CGuideEvent* listener = displayCtrl_ != nullptr ? displayCtrl_->listener : nullptr;
  if (displayCtrl_ != nullptr) displayCtrl_->listener = nullptr;
  NC_ClearBusy(NC_GuideFacade::Busy);
  RunEngine(passed);
  DeliverEvents();
  NC_TakeBusy(NC_GuideFacade::Busy);
  if (displayCtrl_ != nullptr) displayCtrl_->listener = listener;
}

bool NC_GuideFacadeImpl::Reacquire(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r) {
  PATH_LinkCandidate near[kListCapacity] = {};
  uint16_t n = 0;
  if (PATH_FindLinksByKind(0, p.longitude, p.latitude, kReacquireKind, &n, near) != 0) return false;
  n = static_cast<uint16_t>(std::min<uint32_t>(n, kListCapacity));
  const uint32_t links = route->GetLinkCount();
  // The walk goes once over the route; each earlier link is fed to the engine at most once, so a
  // later overlap feeds only the links after those already fed and the engine never sees the
  // vehicle go backwards.
  for (uint32_t k = 0; k < links; ++k) {
    uint32_t number = 0;
    uint16_t span = 0;
    RouteLinkKey(route, static_cast<uint16_t>(k), &number, &span);
    const uint16_t linkRun[3] = {static_cast<uint16_t>(number >> 16), static_cast<uint16_t>(number), span};
    for (uint16_t j = 0; j < n; ++j) {
      uint16_t candRun[3];
      CandidateRun(near[j], candRun);
      if (!NC_LinkRangesOverlap(linkRun, candRun)) continue;
      for (uint32_t m = linksFed_; m < k; ++m) CatchUp(route, static_cast<uint16_t>(m));
      linksFed_ = std::max(linksFed_, k);
      PATH_LinkCandidate c{};
      if (!CandidateOnLink(route, static_cast<uint16_t>(k), p, &c)) continue;
      RT_LinkItem item;
      if (PATH_ResolveLink(c, static_cast<uint8_t>(route->IsLinkFlagSet(static_cast<uint16_t>(k)) != 0), &item) != 0)
        continue;
      currentLink_ = item;
      BuildPositionRecord(r, item, p, false);
      GUD_State().events.push_back(GUD_Event{GUD_EV_ROUTE_STS_CHG, 0, 0, 0});
      locatedOnRoute_ = 1;
      return true;
    }
  }
  return false;
}

bool NC_GuideFacadeImpl::NearestRoad(PDM_RouteAccessor* route, const GEO_Pair& p, PATH_PointRecord* r) {
  const bool preferred = locatedOnRoute_ == 1 ? (currentLink_.linkAttr & kHighwayBit) != 0
                                              : route->GetLinkCount() > 0 && route->GetLinkDirFlag(0) != 0;
  PATH_NearLinkEntry entries[2] = {};
  uint16_t n = 0;
  if (PATH_FindNearLinks(0, p.longitude, p.latitude, 0, &n, entries) != 0 || n == 0) return false;
  n = static_cast<uint16_t>(std::min<uint32_t>(n, 2));
  const int best = NC_ChooseNearestRoad(entries, n, preferred);
  if (best < 0) return false;
  const uint8_t dir = locatedOnRoute_ == 1 ? currentLink_.head.direction
                                           : static_cast<uint8_t>(route->GetLinkCount() > 0 && route->IsLinkFlagSet(0) != 0);
  RT_LinkItem item;
  if (PATH_ResolveLink(entries[best].candidate, dir, &item) != 0) return false;
  currentLink_ = item;
  BuildPositionRecord(r, item, p, true);
  locatedOnRoute_ = 1;
  return true;
}

void NC_GuideFacadeImpl::UpdatePosition(const GEO_Pair& p) {
  PATH_PointRecord r;
  {
    BusyHold hold;
    PDM_RouteAccessor route;
    route.Attach(-1);
    lastLocate_ = NC_Locate::None;
    if (route.IsAttached()) {
      if (NearLastLink(&route, p, &r)) {
        lastLocate_ = NC_Locate::NearLastLink;
      } else if (locatedOnRoute_ == 0 && Reacquire(&route, p, &r)) {
        lastLocate_ = NC_Locate::Reacquire;
      } else if (NearestRoad(&route, p, &r)) {
        lastLocate_ = NC_Locate::NearestRoad;
      }
      if (lastLocate_ != NC_Locate::NearLastLink) heldLink_ = kNoRouteLink;
      route.Detach();
    }
  }
  RunEngine(r);
  DeliverEvents();
}
