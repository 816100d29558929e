/*
 * Passes route, guide point, arrow, distance and display values to the object that GDM_GetInstance
 * returns. When there is no instance the hand-over is skipped, but the copies, counters and trace
 * lines are still written. The values that can be read back later live in the shared GUD_State()
 * record: the setters write them there and the getters near the end read them, without asking the
 * manager. Trace text goes to the logger of the attached route task. Crossing items take a longer
 * path, since they are first converted into the manager's own entry layout.
 */
#include "guidance/gud_publish.h"

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_item_data.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trace.h"
#include "guidedata/gdm_interface.h"

namespace {

// Period of the traces in calls, not in time, so their spacing follows how often the setters are
// called.
constexpr uint32_t kTraceEvery = 41;
constexpr uint16_t kHighwayKindBit = 0x100;  // the guide point kind's highway bit
constexpr uint16_t kFacilityKind = 16;
// Gives null both when no route task is attached and when the task has no logger, so callers test
// the result before they write.
GUD_TraceLogger* GuidanceLogger() {
  GUD_RouteTask* task = GUD_State().attachedTask;
  return task != nullptr ? task->GetLogger() : nullptr;
}

// Returns true on every 41st call for a given counter and restarts it: from 0, calls 1 to 40
// return false, call 41 returns true and puts the counter back to 0. Each caller passes its own
// counter, so the periods do not disturb one another.
bool CountTo41(uint32_t* calls) {
  if (++*calls < kTraceEvery) return false;
  *calls = 0;
  return true;
}

}  // namespace

// The cast keeps the bit pattern, so a state of -1 reaches the manager as 0xFFFFFFFF.
void GUD_GM_SetRouteStatus(int32_t routeMatchState) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetRouteState(static_cast<uint32_t>(routeMatchState));
}

void GUD_GM_SetLinkWord(uint16_t linkWord) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetLinkWordA(static_cast<int16_t>(linkWord));
}

void GUD_GM_SetPositionStatus(int16_t saveRequestFlag) {
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->SetPositionStatus(saveRequestFlag);
}

void GUD_GM_SetRouteDistance(uint32_t distance) {
  GUD_EngineState& state = GUD_State();
  // Kept before the manager is looked up, so GUD_GM_GetRouteDistance returns the latest distance
  // even without an instance.
  state.routeDistance = distance;
  if (CountTo41(&state.routeDistanceCalls)) state.highwayTraceArmed = true;
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->SetRouteDistance(distance);
}

uint32_t GUD_GM_GetRouteDistance() { return GUD_State().routeDistance; }

void GUD_GM_SetTollDisplay(uint8_t flag) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetDispInfoFlag(flag);
}

void GUD_GM_SetInfoDisplay(uint8_t flag) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetDispSubFlag(flag);
}

void GUD_GM_SetPassedCount(uint16_t count) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetPassedViaCount(count);
}

void GUD_GM_SetCrossingInfo(const GDM_CrossingDisplay& record) {
  // The hand-over comes before the logger test because that test leaves the function; in the other
  // order, running without a logger would keep the record from the manager.
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetNextCrossingDisplay(record);
  GUD_TraceLogger* logger = GuidanceLogger();
  if (logger == nullptr) return;
  const uint32_t count = record.body.count;
  logger->Writef(u"PCNM:%d", static_cast<int>(count));
  // The first signal position is read only when the count says there is one.
  if (count != 0) {
    const GDM_Position& at = record.body.signalPositions[0];
    logger->Writef(u" PCPS lon=%lx lat=%lx", static_cast<long>(at.longitude), static_cast<long>(at.latitude));
  }
}

void GUD_GM_SetGuidePointCount(uint16_t count) {
  // This count also decides whether GUD_GM_GetFirstGuidePoint reports anything: setting 0 hides
  // the kept guide point without erasing it.
  GUD_State().guidePointCount = count;
  if (GUD_TraceLogger* logger = GuidanceLogger()) logger->Writef(u"PNUM:%ld", static_cast<long>(count));
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetGuidePointCount(count);
}

void GUD_GM_FillGuidePointEntry(const GUD_CrossingItem& item, GDM_GuidePointEntry* entry) {
  // Clearing first matters because the sections below are copied only when their flag is set. A
  // missing name, lane record or signboard then reads as zeros and not as leftovers;
  // GUD_GM_SetGuidePoint passes an uninitialised local.
  std::memset(entry, 0, sizeof *entry);
  entry->pointRef = item.itemId;
  entry->pointType = item.turnKind;
  entry->roadKind = item.linkKind;
  entry->roadSubKind = item.nextLinkKind;
  entry->singleWordA = static_cast<uint16_t>(item.linkLastWord);
  entry->singleWordB = static_cast<uint16_t>(item.nextLinkLastWord);
  entry->pointKind = item.guidePointKind;
  entry->longitude = item.longitude;
  entry->latitude = item.latitude;
  entry->tollFee = item.tollFee;
  entry->tollFlag = item.tollFlag;
  // What the screens show of the guide point: the name section's first slot, the lane record
  // (lane part A) and the signboard (sign part A), each where the item has it.
  static_assert(sizeof entry->name <= sizeof item.name);
  // The name and lane fields may be shorter than their source, in which case only the leading
  // bytes are taken. The signboard must match its source exactly, so a size change on either side
  // stops the build.
  static_assert(sizeof entry->lanes <= sizeof item.lanes.part[0]);
  static_assert(sizeof entry->signs == sizeof item.signs.part[0]);
  if ((item.flagWord & GUD_CROSSING_NAME) != 0) std::memcpy(entry->name, item.name, sizeof entry->name);
  if ((item.flagWord & GUD_CROSSING_LANE_A) != 0) std::memcpy(&entry->lanes, &item.lanes.part[0], sizeof entry->lanes);
  if ((item.flagWord & GUD_CROSSING_SIGN_A) != 0) std::memcpy(&entry->signs, &item.signs.part[0], sizeof entry->signs);
  // The highway board's text: the facility name that the sign maker's lane-board mode leaves in
  // lane part B of a highway or facility point. Without it the board has nothing to show.
  const bool boardPoint = (item.guidePointKind & kHighwayKindBit) != 0 || (item.guidePointKind & 0xFF) == kFacilityKind;
  // Either test is enough. Kind 0x0105 passes by bit 0x100, kind 0x0410 passes because its low
  // byte is 0x10, which is 16, and kind 0x0011 passes neither. The lane part B flag is needed as
  // well, otherwise signText stays zero.
  if (boardPoint && (item.flagWord & GUD_CROSSING_LANE_B) != 0) {
    constexpr size_t kChars = sizeof entry->signText / sizeof entry->signText[0];
    static_assert(sizeof entry->signText <= sizeof item.lanes.part[1]);
    std::memcpy(entry->signText, &item.lanes.part[1], sizeof entry->signText);
    // The copied bytes may fill the whole field, so the last element is given up for the
    // terminator and at most kChars - 1 characters survive.
    entry->signText[kChars - 1] = 0;
  }
}

void GUD_GM_SetGuidePoint(uint32_t index, const GUD_CrossingItem& item, uint16_t listId) {
  // Only the first guide point is kept, as a full copy, so the caller's item may change or go away
  // afterwards. This happens before the manager check and therefore does not depend on it.
  if (index == 0) GUD_State().guidePoint0 = item;
  if (GUD_TraceLogger* logger = GuidanceLogger()) {
    // Only the upper half of the id is traced: 0x00120034 is written as 18.
    logger->Writef(u"PID:%d", static_cast<int>(item.itemId >> 16));
    logger->Writef(u"PKND:0x%x", static_cast<unsigned>(item.guidePointKind));
    logger->Writef(u"TVNO:0x%x", static_cast<unsigned>(item.turnKind));
    logger->Writef(u"POS:lon%lxlat%lx", static_cast<long>(item.longitude), static_cast<long>(item.latitude));
    logger->Writef(u"RKND:%d", static_cast<int>(item.linkKind));
  }
  GDM_Interface* gdm = GDM_GetInstance();
  if (gdm == nullptr) return;
  GDM_GuidePointEntry entry;
  GUD_GM_FillGuidePointEntry(item, &entry);
  gdm->SetGuidePointListEntry(index, entry, listId);
}

void GUD_GM_SetArrowCount(uint16_t count) {
  GUD_State().arrowCount = count;
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetArrowCount(count);
}

void GUD_GM_SetArrow(uint32_t index, const GDM_ArrowEntry& record) {
  // The window holds at most four guide points; a larger index is handed on but not kept.
  if (index < GUD_KEPT_ARROWS) GUD_State().arrows[index] = record;
  // Only the first two arrows are traced, although four are kept.
  if (index < 2) {
    if (GUD_TraceLogger* logger = GuidanceLogger()) {
      int16_t bufferWord = 0;
      // Byte 140 of the record is byte 228 of GUD_ArrowItem, as the record begins at 88 there, so
      // the traced word is sideBranchCount. It is copied out because the record is a plain byte
      // array here, with no promise of alignment for a 16-bit read.
      std::memcpy(&bufferWord, record.bytes + 140, sizeof bufferWord);
      logger->Writef(u"[%d]", static_cast<int>(index));
      logger->Writef(u" ARBF:%d", static_cast<int>(bufferWord));
    }
  }
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetArrowData(index, record);
}

void GUD_GM_SetDistanceInfo(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) {
  GUD_EngineState& state = GUD_State();
  if (CountTo41(&state.distanceCalls)) {
    if (GUD_TraceLogger* logger = GuidanceLogger()) {
      logger->Writef(u"DSDS : %ld  DSTM : %ld ", static_cast<long>(block.destination.distance),
                     static_cast<long>(block.destination.time));
      logger->Writef(u"DPDS : %ld  DPTM : %ld", static_cast<long>(block.via.distance),
                     static_cast<long>(block.via.time));
    }
    // Set even when there is no logger, because the counter has already restarted and the next
    // chance is 41 calls away.
    state.distanceTraceArmed = true;
  }
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetTargetBlock(tag4, block, tourWord);
}

void GUD_GM_SetRoadName(const GDM_RoadName& record) {
  GUD_State().roadName = record;
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetRoadName(record);
}

// Only a pointer is passed on, with no length, so the caller must supply as many bytes as the
// manager operation reads. The same holds for the other byte-pointer setters below.
void GUD_GM_SetGuideInfo(const uint8_t* routeLinkPosition104) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetRouteLinkPosition(routeLinkPosition104);
}

void GUD_GM_SetAdviserData(const uint8_t* tag8) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetAdviserTag(tag8);
}

void GUD_GM_SetArrivalInfo(const uint8_t* tag8) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetArrivalTag(tag8);
}

void GUD_GM_SetAdviceInfo(const uint8_t* message20) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetAdviserMessage(message20);
}

void GUD_GM_SetRerouteInfo(const uint8_t* routeStatus40) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetRoutePosition(routeStatus40);
}

void GUD_GM_SetAdviserState(const uint8_t* boards212) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetHighwayBoards(boards212);
}

void GUD_GM_SetGuidanceStarted(uint8_t flag) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetGuideFlagA(flag);
}

void GUD_GM_SetDisplayMode(uint8_t mode) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetDispLevel(mode);
}

void GUD_GM_SetDisplayInfoBits(uint32_t bits) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetDispInfoWord(bits);
}

void GUD_GM_SetSignalInfo(uint32_t value) {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetSignalWord(value);
}

// On false the caller's pointer is left untouched. A null argument is allowed and simply asks
// whether there is a guide point. The pointer given out refers to the shared state, so the next
// GUD_GM_SetGuidePoint with index 0 changes what it shows.
bool GUD_GM_GetFirstGuidePoint(const GUD_CrossingItem** item) {
  const GUD_EngineState& state = GUD_State();
  if (state.guidePointCount == 0) return false;
  if (item != nullptr) *item = &state.guidePoint0;
  return true;
}

// Returns null from index 4 on. The arrow count is not consulted, so a slot shows whatever
// GUD_GM_SetArrow last stored there.
const GDM_ArrowEntry* GUD_GM_GetKeptArrow(uint32_t index) {
  return index < GUD_KEPT_ARROWS ? &GUD_State().arrows[index] : nullptr;
}

// Refers to the shared state and not to a snapshot; a later GUD_GM_SetRoadName changes what the
// reference shows.
const GDM_RoadName& GUD_GM_GetKeptRoadName() { return GUD_State().roadName; }
