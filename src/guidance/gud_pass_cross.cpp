/*
 * Runs one look-ahead step per command and fills the shared 32-link ring. A command picks a pass
 * by the adviser's road mode, makes sure its recorder exists, and hands the step's position to
 * Detect, whose outcome becomes passCrossStatus in the global guidance state. A pass keeps its
 * write index and current link between calls, so a run command goes on where the last one ended,
 * while a reset command first clears the pass and the ring window. The ring's fill count also
 * lives in the global state, so both passes are held back by the same count.
 */
#include "guidance/gud_pass_cross.h"

#include <new>
#include <utility>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_link_walker.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_work_memory.h"
#include "routeplan/rt_link_utils.h"

namespace {
// Being local to the function, the factory is built on the first call, so a setter called during
// start-up of another source file still finds it constructed.
GUD_PC_MakerFactory& MakerFactory() {
  static GUD_PC_MakerFactory factory;
  return factory;
}
std::function<void()>& JudgeWorkReset() {
  static std::function<void()> reset;
  return reset;
}

// Masking with the size less one needs a power of two: with 32 records, write index 33 gives slot
// 1.
constexpr uint32_t kRingMask = GUD_RING32_RECORDS - 1;
constexpr uint32_t kRouteRingMask = GUD_ROUTE_RING_RECORDS - 1;
constexpr uint32_t kFarFromStart = 1000;  // metres
constexpr uint32_t kFarFromVehicle = 1000;
constexpr uint32_t kNearStart = 500;

uint32_t Ring32Count() { return GUD_State().ring32Window & 0xFFFFu; }
bool Ring32Full() { return Ring32Count() >= GUD_RING32_RECORDS - 1; }
// The count is the low half of the word, and the high half is written back unchanged. Ring32Full
// already holds at 31, and in these passes only Reset brings the count down again.
void CountRing32() {
  uint32_t& w = GUD_State().ring32Window;
  if ((w & 0xFFFFu) < GUD_RING32_RECORDS) w = (w & 0xFFFF0000u) | ((w & 0xFFFFu) + 1);
}
// A distance that cannot be computed counts as not far, so it never stops a pass by itself.
bool Far(const GEO_Pair& a, const GEO_Pair& b, uint32_t limit) {
  uint32_t d = 0;
  return GEO_DistanceAndBearing(a, b, &d, nullptr) == 0 && d > limit;
}
}  // namespace

void GUD_SetGuidePointMakerFactory(GUD_PC_MakerFactory factory) { MakerFactory() = std::move(factory); }
void GUD_SetJudgeWorkReset(std::function<void()> reset) { JudgeWorkReset() = std::move(reset); }
bool GUD_HasJudgeWorkReset() { return static_cast<bool>(JudgeWorkReset()); }
void GUD_GP_JudgeWorkReset() {
  if (JudgeWorkReset()) JudgeWorkReset()();
}

void GUD_BumpPassCrossResets() { ++GUD_State().passCrossResets; }
uint16_t GUD_GetPassCrossResets() { return GUD_State().passCrossResets; }

GUD_GP_CrossDetectorBase::~GUD_GP_CrossDetectorBase() = default;

// Once made, the recorder stays with the pass, and a factory installed later does not replace it.
// While there is none, each call tries again.
GUD_PC_GuidePointMakerIf* GUD_GP_CrossDetectorBase::GetMaker() {
  if (!maker_ && MakerFactory()) maker_ = MakerFactory()();
  return maker_.get();
}

// Clearing started_ makes the next Detect take a new start position. The whole ring window word is
// zeroed, not just its count.
void GUD_GP_CrossDetectorBase::Reset() {
  if (maker_) maker_->Reset();
  start_ = end_ = vehicle_ = {};
  startedCopy_ = started_ = 0;
  writeIndex_ = routeIndex_ = carriedAngle_ = 0;
  current_ = {};
  next_ = {};
  GUD_State().ring32Window = 0;
}

bool GUD_GP_CrossDetectorBase::EndPoint(GEO_Pair* out) const {
  return GUD_ShapeEndCoordinate(current_.item, current_.item.head.direction == 0 ? GUD_P3 : GUD_P0, out);
}

bool GUD_GP_CrossDetectorBase::StopTest(const GUD_LinkRecord& link, const GEO_Pair& endPoint, GEO_Pair* start) {
  const uint16_t kind = GUD_LinkKindOf(link.item);
  const bool flag = (link.item.linkAttr & 0x100u) != 0;
  bool stop;
  // Links of other kinds without the flag stop by distance: on the first run beyond 1000 m from
  // the start; on later runs beyond 1000 m from the vehicle or 500 m from the last stop point.
  // With the end 600 m from the start and 300 m from the vehicle, a first run goes on and a later
  // one stops.
  if (kind != 0 && kind != 1 && !flag) {
    stop = startedCopy_ == 0 ? Far(endPoint, *start, kFarFromStart)
                             : Far(endPoint, vehicle_, kFarFromVehicle) || Far(endPoint, *start, kNearStart);
  } else {
    stop = GUD_GP_LinkWalker::EndsStretch(link);
  }
  if (stop) *start = endPoint;
  return stop;
}

// The candidates go into shared work memory, so they last only until the next user of those areas.
// The route pair stays empty because neither mode used here searches by it.
int32_t GUD_GP_CrossDetectorBase::SearchNext(GUD_NextLinkMode mode, RT_LinkItem* next, GUD_BranchStoreEntry* others) {
  GUD_CandidateAreas areas;
  areas.candidates = reinterpret_cast<RT_LinkItem*>(GUD_WorkMemory::Get(GUD_AREA_SEARCH).address);
  areas.second = reinterpret_cast<RT_LinkItem*>(GUD_WorkMemory::Get(GUD_AREA_SEARCH_ITEM).address);
  if (areas.candidates == nullptr) return GUD_NEXT_NONE;
  const RT_RouteLinkPair pair = {};
  return nextLink_.Search(pair, current_, mode, next, &table_, nullptr, others, areas, &carriedAngle_);
}

void GUD_GP_CrossDetectorBase::Record(GUD_PassMode mode) {
  if (GUD_PC_GuidePointMakerIf* maker = GetMaker()) maker->Make(mode, current_, writeIndex_, routeIndex_);
}

// If the conversion fails, end_ keeps the previous link's end.
void GUD_GP_CrossDetectorBase::SetEndPoint() {
  GEO_Pair p;
  if (EndPoint(&p)) end_ = p;
}

uint32_t GUD_GP_RouteAheadPass::Detect(const GUD_PositionRecord& position) {
  vehicle_ = GUD_PositionView(position.point).Position();
  startedCopy_ = started_;
  const GUD_RingWindow window = task_->GetRouteRingWindowHalves();
  const GUD_LinkRecord* route = GUD_GetRouteLinkRing();
  if (window.count == 0 || route == nullptr) return GUD_PASS_NO_WINDOW;
  // Computed in 32 bits, so a window that starts near 65535 does not wrap.
  const uint32_t end = static_cast<uint32_t>(window.start) + window.count;
  if (end <= routeIndex_) {
    started_ = 1;
    return GUD_PASS_NOTHING_NEW;
  }
  bool last = window.count == 1 && task_->GetSearchStatus() == 1;
  if (Ring32Full()) {
    started_ = 1;
    return GUD_PASS_RING_FULL;
  }
  if (started_ == 0) {
    start_ = vehicle_;
    routeIndex_ = window.start;
  }
  // The window's last link waits for its successor unless the search has reached the destination:
  // the ring record beyond the window is no link of this route yet.
  bool finalRound = false;
  if (end <= routeIndex_ + 1u) {
    if (task_->GetSearchStatus() != 1 || end != routeIndex_ + 1u) {
      started_ = 1;
      return GUD_PASS_NOTHING_NEW;
    }
    last = true;
    finalRound = true;
  }
  const uint16_t firstWritten = writeIndex_;
  uint16_t added = 0;
  uint32_t status = GUD_PASS_NOTHING_NEW;
  // With start 10 and count 3, end is 13: links 10 and 11 are written and routeIndex_ stops at 12.
  // Link 12 follows only once the search status is 1, in the final round.
  for (;;) {
    GUD_LinkRecord* slot = GUD_WorkMemory::Ring32Record(writeIndex_);
    if (slot == nullptr) {
      status = GUD_PASS_NO_LINK;
      break;
    }
    current_ = route[routeIndex_ & kRouteRingMask];
    next_ = route[(routeIndex_ + 1u) & kRouteRingMask];
    *slot = current_;
    SetEndPoint();
    GUD_BranchStoreEntry* others = GUD_WorkMemory::BranchStoreEntry(writeIndex_);
    if (current_.partialFlag == 0) {
      // The search takes a writable link, so it gets a copy and next_ stays as read from the route
      // ring.
      RT_LinkItem next = next_.item;
      // A failed search is accepted for the last link, which has no successor. For any other link
      // the loop ends before the indices advance, so the slot stays uncounted and the next call
      // tries the same link again.
      if (SearchNext(GUD_NEXT_GIVEN, &next, others) == GUD_NEXT_NONE && !last) {
        status = GUD_PASS_NO_LINK;
        break;
      }
    } else {
      // A cut link ends at a via point: no node, no branches.
      table_ = GUD_BranchTable{};
      // Without this, whatever the entry held before would pass for branches of this link.
      if (others != nullptr) others->count = 0;
    }
    // Must come before the indices advance, since the recorder is given the ring and route index
    // of this very link.
    Record(GUD_PASS_ROUTE_AHEAD);
    ++routeIndex_;
    ++writeIndex_;
    ++added;
    CountRing32();
    if (finalRound) break;
    if (end > routeIndex_ + 1u) {
      if (Ring32Full()) {
        status = GUD_PASS_RING_FULL;
        break;
      }
      continue;
    }
    if (task_->GetSearchStatus() != 1 || end != routeIndex_ + 1u) break;
    // The search has reached the destination: the final link has no route branch after it.
    last = true;
    finalRound = true;
    if (Ring32Full()) {
      status = GUD_PASS_RING_FULL;
      break;
    }
  }
  // Runs whatever ended the loop, and covers just the links added by this call.
  if (added != 0) GUD_DefaultLinkWalker()->Walk(static_cast<int16_t>(firstWritten & kRingMask), static_cast<int16_t>(added));
  started_ = 1;
  return status;
}

uint32_t GUD_GP_RoadAheadPass::Detect(const GUD_PositionRecord& position) {
  const GUD_PositionView view(position.point);
  vehicle_ = view.Position();
  startedCopy_ = started_;
  if (Ring32Full()) {
    started_ = 1;
    return GUD_PASS_RING_FULL;
  }
  if (started_ == 0) {
    start_ = vehicle_;
    KWI_ParcelCode parcel;
    int16_t xy[2] = {};
    KWI_ToLocalXY(vehicle_.longitude, vehicle_.latitude, GUD_ROUTE_LEVEL, &parcel, xy);
    // The holder has to outlive the link query below, because data is valid only while it holds
    // the record.
    GUD_ParcelRecordHolder holder;
    KWI_BlockView data;
    GUD_LinkRequest request;
    request.word = GUD_READ_WHOLE;
    request.parcel = view.Link().parcel;
    request.position = KWI_PackXY(xy[0], xy[1]);
    request.linkWord = view.Link().selector;
    if (view.HasNoLink() || holder.Read(request, &data) != 0) {
      started_ = 1;
      return GUD_PASS_NO_RECORD;
    }
    // The query takes the link id as two halves, high one first: 0x00120034 becomes 0x0012,
    // 0x0034.
    const uint16_t id[2] = {static_cast<uint16_t>(view.LinkId() >> 16), static_cast<uint16_t>(view.LinkId())};
    const uint8_t direction = view.Direction() != 0 ? 1 : 0;
    current_ = {};
    if (rtQueryRouteLinkInfo(id, data, direction, &current_.item, RT_ShapeRequest{}) != 0) {
      started_ = 1;
      return GUD_PASS_NO_LINK;
    }
    current_.item.head.direction = direction;
    // This link comes from the vehicle's position, so it has no index in the route.
    current_.routeLinkIndex = -1;
  }
  SetEndPoint();
  // On a later call this repeats the search for the link left in current_, which has not been
  // recorded yet.
  if (SearchNext(GUD_NEXT_STRAIGHT, &next_.item, nullptr) == GUD_NEXT_NONE) {
    started_ = 1;
    return GUD_PASS_NO_LINK;
  }
  bool stopped = false;
  for (;;) {
    Record(GUD_PASS_ROAD_AHEAD);
    if (GUD_LinkRecord* slot = GUD_WorkMemory::Ring32Record(writeIndex_)) *slot = current_;
    ++writeIndex_;
    CountRing32();
    current_ = next_;
    next_ = {};
    if (Ring32Full()) {
      started_ = 1;
      return GUD_PASS_RING_FULL;
    }
    if (stopped) {
      started_ = 1;
      return GUD_PASS_STOPPED;
    }
    // end_ still holds the end of the link just recorded, as SetEndPoint runs afterwards. A
    // positive test does not return at once: the tested link is recorded in the next turn, and
    // current_ then already holds the link from which a later call goes on. If that turn fills the
    // ring, ring full is reported instead of stopped.
    stopped = StopTest(current_, end_, &start_);
    SetEndPoint();
    if (SearchNext(GUD_NEXT_STRAIGHT, &next_.item, nullptr) == GUD_NEXT_NONE) {
      started_ = 1;
      return GUD_PASS_NO_LINK;
    }
  }
}

int32_t GUD_PassCrossResultStatus(uint32_t passResult, int32_t searchStatus) {
  switch (passResult) {
    case GUD_PASS_STOPPED: return 0;
    case GUD_PASS_RING_FULL: return 3;
    case GUD_PASS_NOTHING_NEW: return searchStatus == 1 ? 1 : 2;
    // Takes in an empty route window as well as an unreadable record and a failed link search.
    default: return -1;
  }
}

// Existing passes are kept, so a second Init does not lose their progress.
void GUD_PassCrossTask::Init() {
  if (!routeAhead_) routeAhead_ = std::make_unique<GUD_GP_RouteAheadPass>(task_);
  if (!roadAhead_) roadAhead_ = std::make_unique<GUD_GP_RoadAheadPass>(task_);
}

// The command keeps its own copy of the step record, so setting a new one later does not alter a
// command already made.
void GUD_PassCrossTask::PostReset() { Post(new (std::nothrow) GUD_PassCrossResetCommand(this, reset_)); }
void GUD_PassCrossTask::PostRun() { Post(new (std::nothrow) GUD_PassCrossRunCommand(this, run_)); }

GUD_GP_CrossDetectorBase* GUD_PassCrossTask::SelectPass() {
  GUD_GM_RouteAdviser* adviser = task_ != nullptr ? task_->GetOwnRouteAdviser() : nullptr;
  // Without a task or adviser the mode counts as 0, which selects the route-ahead pass.
  const int32_t mode = adviser != nullptr ? adviser->GetRoadMode() : 0;
  if (mode == 0 || mode == 1) return routeAhead_.get();
  return roadAhead_.get();
}

void GUD_PassCrossCommand::Prepare() {
  pass_ = task_->SelectPass();
  // The recorder is made before DoCommand because the pass's Reset resets only one that already
  // exists.
  if (pass_ != nullptr) pass_->GetMaker();
}

void GUD_PassCrossCommand::RunPass() {
  GUD_PositionRecord position;
  position.point.Assign(step_.position);
  position.word = step_.positionWord;
  position.byte = static_cast<uint8_t>(step_.positionByte);
  const uint32_t r = pass_->Detect(position);
  GUD_State().passCrossStatus = GUD_PassCrossResultStatus(r, GUD_State().searchStatus);
  GUD_RouteTask* task = task_->GuidanceTask();
  // The latch is released after the status is stored, and for failed passes too.
  if (GUD_GM_RouteAdviser* adviser = task != nullptr ? task->GetOwnRouteAdviser() : nullptr) adviser->SetLatch(0);
}

// The resets come before the run, so the pass refills an emptied ring from the step's position.
// Only the selected pass is reset; the other keeps its indices.
void GUD_PassCrossResetCommand::DoCommand() {
  pass_->Reset();
  GUD_BumpPassCrossResets();
  GUD_GP_JudgeWorkReset();
  RunPass();
}

void GUD_PassCrossRunCommand::DoCommand() { RunPass(); }
