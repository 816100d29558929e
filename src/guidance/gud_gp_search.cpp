/*
 * Walks the stored route link by link and turns it into two rings in work memory: link records for
 * the route ahead and guide-info entries for the points where the driver needs guidance. A search
 * begins with Init, Clear and RestartFromRouteStart, or with StartFrom on a saved record; Run then
 * goes on until the buffers fill, enough has been found, the route ends or an error stops it. Each
 * turn of Run finds the next link and has the node between the two links judged, or closes the
 * section at its route point. The newest guide point is held back as pending and left out of the
 * header's count, because the next nodes may still replace or withdraw it. Run finally fills in
 * distances and builds the display items for the entries that became countable.
 */
#include "guidance/gud_gp_search.h"

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_work_memory.h"
#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "routeplan/rt_link_utils.h"

namespace {
const WCHAR kSource[] = u"GUD_GP_SearchGuidePoint";

// Running numbers become ring slots by masking, which works only while both ring sizes are powers
// of two. With 16 guide-info entries the mask is 15, so entry number 18 lies in slot 2.
constexpr uint32_t kRingMask = GUD_ROUTE_RING_RECORDS - 1;
constexpr uint32_t kEntryMask = GUD_GUIDE_INFO_ENTRIES - 1;
// Bits of an end block's attribute word that a cut link keeps.
constexpr uint16_t kCutAttributeMask = 0xDE77;
// These two masks test the high bits of an entry's guidePointKind: bits 10 to 12 here, bits 13 to
// 15 below. The kind itself is compared through the low byte.
constexpr uint16_t kHeldContinuousMask = 0x1C00;
constexpr uint16_t kTrailingContinuousMask = 0xE000;
constexpr uint32_t kShortFirstLinkMetres = 2;

// Direction 0 means the link is driven as stored, from P0 to P3. With another direction the travel
// end is P0, so code that cuts or places a link has to ask this first.
bool TravelsStored(const RT_LinkItem& r) { return r.head.direction == 0; }

void AndAttributeWord(RT_PointEntry* e, uint16_t mask) {
  // The low byte of the mask goes to flags and the high byte to mask: 0xDE77 keeps 0x77 of flags
  // and 0xDE of mask.
  e->flags = static_cast<uint8_t>(e->flags & (mask & 0xFF));
  e->mask = static_cast<uint8_t>(e->mask & (mask >> 8));
}

// Shape end p takes the packed point (its point word stays).
void SetShapePoint(RT_LinkItem* r, GUD_ShapeEnd p, uint32_t packed) {
  r->shape[3 * p + 1] = static_cast<uint16_t>(KWI_XOf(packed));
  r->shape[3 * p + 2] = static_cast<uint16_t>(KWI_YOf(packed));
}

void EncodeMetres(int64_t metres, uint16_t* code) {
  rtEncodeLinkLength(static_cast<int32_t>(metres < 0 ? 0 : metres), code);
}

// The low half of routeRingWindow is the number of records in the window and the high half is its
// start.
uint16_t WindowCount() { return static_cast<uint16_t>(GUD_State().routeRingWindow & 0xFFFF); }

bool IsOneOf(uint16_t code, uint16_t a, uint16_t b) { return code == a || code == b; }
// Turn codes 6 or 3 against 22 or 19: one turn to each side.
bool OppositeTurns(uint16_t a, uint16_t b) {
  return (IsOneOf(a, 6, 3) && IsOneOf(b, 22, 19)) || (IsOneOf(a, 22, 19) && IsOneOf(b, 6, 3));
}
}  // namespace

// Puts the entry on the end of the link that the vehicle reaches, P3 for direction 0 and P0
// otherwise, and takes over the parcel and guide word of the same link.
void GUD_PlaceAtTravelEnd(const RT_LinkItem& link, GUD_GuideInfoEntry* entry) {
  entry->position = GUD_PointXY(link, TravelsStored(link) ? GUD_P3 : GUD_P0);
  entry->parcel = link.head.parcel;
  entry->linkWord = link.head.guideWord;
}

// ---- search object -----------------------------------------------------------------------------

GUD_GP_SearchGuidePoint::GUD_GP_SearchGuidePoint() = default;
GUD_GP_SearchGuidePoint::~GUD_GP_SearchGuidePoint() = default;

// The index is masked here, so callers may pass running numbers, and index + kEntryMask reaches
// the entry before: for index 0 that is 15, the last slot.
GUD_GuideInfoEntry& GUD_GP_SearchGuidePoint::Entry(uint32_t index) const {
  return *GUD_WorkMemory::GuideInfoEntry(index & kEntryMask);
}
GUD_LinkRecord& GUD_GP_SearchGuidePoint::Ring(uint32_t index) const {
  return *GUD_WorkMemory::RouteRingRecord(index & kRingMask);
}
GUD_GuideInfoHeader& GUD_GP_SearchGuidePoint::Header() const { return GUD_State().guideInfoHeader; }
void GUD_GP_SearchGuidePoint::AddWindowCount() {
  uint32_t& window = GUD_State().routeRingWindow;
  // Only the low half counts up. A carry is cut off so that it can't reach the start in the high
  // half: 0x0002FFFF becomes 0x00020000.
  window = (window & 0xFFFF0000u) | ((window + 1) & 0xFFFF);
}

// Resets the walk's own state but not the rings, the write indices or the header, which Clear
// resets.
void GUD_GP_SearchGuidePoint::Init() {
  sectionStartFetch_ = 1;
  paused_ = finished_ = cancel_ = savePosted_ = 0;
  incomingAngle_ = 0;
  preKind_ = 0;
  crossResult_ = 0;
  laneSum_ = 0;
  routeLinkIndex_ = sectionIndex_ = 0;
  pendingFlag_ = sectionNumber_ = releaseHold_ = 0;
  recordsWritten_ = 0;
  guidePoints_ = 0;
  routeLinkCount_ = 0;
  walked_ = 0;
  if (!driver_) driver_ = std::make_unique<GUD_JudgeDriver>();
  // The driver must know its search before Prepare, which passes that pointer on to the judge's
  // Start.
  driver_->SetSearch(this);
  driver_->Prepare();
  current_ = {};
  next_ = {};
  table_ = {};
}

void GUD_GP_SearchGuidePoint::AttachViews() {
  // The ring and the guide-info area are views of work memory, reached through their accessors.
}

// Empties the shared side of the search: the window, the header, the pending state and the
// indices. Of the two rings only slot 0 is zeroed, so the other slots may still hold an earlier
// route and must not be read before the walk has written them.
void GUD_GP_SearchGuidePoint::Clear() {
  {
    PDM_RouteAccessor route;
    routeLinkCount_ = route.Attach(-1) == 1 ? route.GetLinkCount() : 0;
  }
  writeIndex_ = prevWriteIndex_ = sequence_ = entryIndex_ = prevEntryIndex_ = 0;
  GUD_State().routeRingWindow = 0;
  if (GUD_WorkMemory::IsLocated()) {
    Ring(0) = {};
    Entry(0) = {};
    *GUD_WorkMemory::PartialLinks() = {};
  }
  Header() = {};
  pendingByte_ = 0;
  pendingRing_ = 0;
  pendingFlag_ = 0;
  if (driver_ && driver_->GetJudge() != nullptr) driver_->GetJudge()->Reset();
  guidePoints_ = 0;
  releaseHold_ = 0;
  roundabout_.Clear();
  GUD_GuideInfoView().SetFlag(0);
}

// Sets the walk to link 0 and asks for a section-start fetch in the next Run. It leaves the write
// indices and the entries alone, so Clear has to come first, as in StartFrom.
void GUD_GP_SearchGuidePoint::RestartFromRouteStart() {
  runState_ = GUD_RUN_WALKING;
  recordsWritten_ = 0;
  routeLinkIndex_ = 0;
  GUD_State().routeRingWindow = 0;
  sectionIndex_ = 0;
  sectionStartFetch_ = 1;
  laneSum_ = 0;
  PDM_If* pdm = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
  {
    PDM_RouteAccessor route;
    sectionNumber_ = route.Attach(-1) == 1 ? route.GetLinkSection(0) : 0;
  }
  // These start values are what the holder receives when there is no route service to ask for the
  // current item.
  GUD_GP_StartReference reference = {0xFFFFFFFFu, 0x7FFF, 0};
  if (pdm != nullptr) pdm->GetCurrentRouteItemId(&reference.linkId, &reference.linkIndex);
  if (GUD_GP_StartReferenceIf* holder = GUD_GetStartReferenceHolder()) holder->SetStartReference(reference);
  GUD_State().consumerWindow = {};
}

// Takes up the walk from a saved record. A link id of 0 stands for no record and starts over from
// the beginning of the route; otherwise the link is already known, so no section start is fetched.
void GUD_GP_SearchGuidePoint::StartFrom(const GUD_LinkRecord& record, int16_t sectionIndex) {
  if (record.item.head.linkId == 0) {
    Init();
    Clear();
    RestartFromRouteStart();
    return;
  }
  routeLinkIndex_ = record.routeLinkIndex;
  current_ = record;
  sectionIndex_ = sectionIndex;
  sectionNumber_ = static_cast<uint16_t>(sectionIndex);
  sectionStartFetch_ = 0;
  // If a read or query below fails, current_ stays the cut link and the walk goes on from that.
  // The parcel comes from the route point ending the section when it can be read, else from the
  // record itself.
  if (record.partialFlag != 0) {
    // A restored cut link: the walk goes on from the whole link.
    PDM_RouteAccessor route;
    PDM_RoutePointInfo point = {};
    GUD_ParcelRecordHolder holder;
    KWI_BlockView parcel;
    GUD_LinkRequest request;
    request.word = GUD_READ_WHOLE;
    if (route.Attach(-1) == 1 && route.GetRoutePoint(static_cast<uint16_t>(sectionIndex + 1), &point) == 0) {
      request.parcel = {PATH_Le32(point.parcelCode), PATH_Le32(point.parcelCode + 4)};
      request.position = point.position;
      request.linkWord = point.value;
    } else {
      request.parcel = record.item.head.parcel;
    }
    if (holder.Read(request, &parcel) == 0) {
      // The query takes the link id as two 16-bit words, high half first: 0x00120034 becomes
      // 0x0012, 0x0034.
      const uint16_t id[2] = {static_cast<uint16_t>(record.item.head.linkId >> 16),
                              static_cast<uint16_t>(record.item.head.linkId)};
      RT_LinkItem whole;
      if (rtQueryRouteLinkInfo(id, parcel, record.item.head.direction, &whole, RT_ShapeRequest{}) == 0) {
        // The lane sum rides in the record's node attribute B; the map's value would replace it.
        whole.head.attrB = record.item.head.attrB;
        current_.item = whole;
      }
    }
  }
  GUD_State().routeRingWindow = 1;  // count 1, start 0
  Resume();
}

// Counts ring slot 0 as filled, matching the window count of 1 set by StartFrom, so the next
// record goes to slot 1. It needs current_ in place already, because the lane sum is read back
// from its attrB.
void GUD_GP_SearchGuidePoint::Resume() {
  runState_ = GUD_RUN_WALKING;
  recordsWritten_ = 1;
  writeIndex_ = 1;
  laneSum_ = current_.item.head.attrB;
}

uint32_t GUD_GP_SearchGuidePoint::GetSearchRouteId() { return GUD_State().searchRouteId; }

void GUD_GP_SearchGuidePoint::SetParams(uint32_t routeId, uint8_t parameterByte) {
  routeId_ = routeId;
  GUD_State().searchRouteId = routeId;
  parameterByte_ = parameterByte;
}

uint16_t GUD_GP_SearchGuidePoint::EntryFlags(uint16_t mask, uint32_t index) const {
  return static_cast<uint16_t>(Entry(index).guidePointKind & mask);
}

// Both limits are exceeded only by a value above them; a window exactly at GUD_RING_FULL lets one
// more turn through.
bool GUD_GP_SearchGuidePoint::BuffersFull() const {
  return WindowCount() > GUD_RING_FULL || Header().entryCount > GUD_ENTRIES_FULL;
}

// walked_ counts from the start of the present Run. A held point keeps the walk going whatever the
// distance, so that it can be settled. The first limit applies only while the run state is not
// stopped; Run leaves it stopped, so later runs use the second one.
bool GUD_GP_SearchGuidePoint::FarEnough() const {
  if (pendingFlag_ != 0) return false;
  return (runState_ != GUD_RUN_STOPPED && walked_ > GUD_FIRST_RUN_METRES) || walked_ > GUD_RUN_METRES;
}

// Does one link per turn. A pause or the end of the route breaks out of the loop to the publishing
// part below; the error and cancel returns inside the loop skip that part.
uint32_t GUD_GP_SearchGuidePoint::Run() {
  paused_ = 0;
  walked_ = 0;
  const uint16_t countBefore = Header().entryCount;
  // The slot behind the counted entries. A point still held from the last run lies exactly there,
  // so it is treated as new once it is counted. For example, firstIndex 14 with 3 counted entries
  // gives 17 & 15 = 1.
  const uint32_t firstNew = (Header().firstIndex + Header().entryCount) & kEntryMask;
  const uint16_t sequenceBefore = sequence_;
  GUD_CandidateAreas areas;
  areas.candidates = reinterpret_cast<RT_LinkItem*>(GUD_WorkMemory::Get(GUD_AREA_SEARCH).address);
  areas.second = reinterpret_cast<RT_LinkItem*>(GUD_WorkMemory::Get(GUD_AREA_SEARCH_ITEM).address);
  if (areas.candidates == nullptr) {
    runState_ = GUD_RUN_STOPPED;
    return GUD_ERR_FIRST_LINK;
  }
  uint32_t result = 0;
  for (;;) {
    if (cancel_ != 0) {
      runState_ = GUD_RUN_STOPPED;
      return GUD_SEARCH_CANCELLED;
    }
    if (BuffersFull()) {
      result = GUD_SEARCH_PAUSED;
      break;
    }
    // A via point leaves both flags set on the working copy after the cut link has gone into the
    // ring. They are cleared here so that they don't pass to the links that follow.
    current_.partialFlag = 0;
    current_.viaFlag = 0;
    if (sectionStartFetch_ == 1) {
      sectionStartFetch_ = 0;
      const uint32_t r = FetchSectionStart();
      if (r != 0) {
        runState_ = GUD_RUN_STOPPED;
        return r;
      }
    }
    // Posts the save once after Init, in the first turn of a walking run, with the route id set
    // beforehand so that it is in place when the save is posted.
    if (runState_ == GUD_RUN_WALKING && savePosted_ == 0) {
      GUD_State().searchRouteId = routeId_;
      savePosted_ = 1;
      GUD_PostGuideInfoSave();
    }
    RT_RouteLinkPair pair;
    bool atRoutePoint = false;
    {
      PDM_RouteAccessor route;
      if (route.Attach(-1) != 1 || !GUD_IsCurrentRoute(routeId_)) {
        runState_ = GUD_RUN_STOPPED;
        return GUD_ERR_ROUTE_CHANGED;
      }
      const uint16_t n = static_cast<uint16_t>(routeLinkIndex_);
      GUD_RouteLinkEntryOf(route, n, &pair.a);
      const bool last = route.IsLastLink(n) != 0;
      if (!last) GUD_RouteLinkEntryOf(route, static_cast<uint16_t>(n + 1), &pair.b);
      // When the next stored link begins another section, or there is none, the pair gets an empty
      // second half and the route point that closes this section is read. The chain ends at once
      // only if the current link is the one that point lies on; otherwise the next-link search
      // still runs.
      if (last || route.IsSectionEnd(static_cast<uint16_t>(n + 1)) != 0) {
        pair.b = RT_RouteLinkEntry{};
        if (route.GetRoutePoint(static_cast<uint16_t>(sectionIndex_ + 1), &routePoint_) != 0) {
          runState_ = GUD_RUN_STOPPED;
          return GUD_ERR_ROUTE_POINT;
        }
        atRoutePoint = GUD_LinkMatchesRoutePoint(current_.item, routePoint_);
      }
    }
    // A result of 0 means the chain ends at the current link, either because the route point lies
    // on it or because the search found no way on.
    const int32_t k = atRoutePoint ? 0
                                   : nextLink_.Search(pair, current_, GUD_NEXT_ROUTE, &next_.item, &table_, nullptr,
                                                      nullptr, areas, &incomingAngle_);
    next_.item.head.attrB = laneSum_;
    next_.partialFlag = next_.sectionStartFlag = next_.viaFlag = 0;
    if (k == 0) {
      const uint32_t r = EndOfChain();
      // 2 means a via point was passed, so the loop goes round again and fetches the start of the
      // next section.
      if (r == 2) continue;
      result = r;
      break;
    }
    walked_ += GUD_LinkLength(next_.item);
    // Only a pause ends the walk here. With another result the loop goes round again, where the
    // route is checked afresh.
    const uint32_t r = JudgeNode(k);
    if (r == GUD_SEARCH_PAUSED) {
      result = r;
      break;
    }
  }
  // Publish what this run made.
  const uint16_t grown = static_cast<uint16_t>(Header().entryCount - countBefore);
  if (grown != 0) {
    // Entry numbers and slots start together at 0 and move together, so the sequence masked with
    // 15 is the slot. The distance is set before the continuity check, which reads it.
    const uint16_t first = Entry(firstNew).sequence;
    for (uint16_t j = 0; j < grown && j < GUD_GUIDE_INFO_ENTRIES; ++j) {
      SetPrevDistance((first + j) & kEntryMask);
      CheckContinuous((first + j) & kEntryMask);
    }
  }
  if (sequence_ != sequenceBefore) BuildItems(Entry(firstNew).sequence);
  Header().searchSequence = parameterByte_;
  runState_ = GUD_RUN_STOPPED;
  return result;
}

void GUD_GP_SearchGuidePoint::BuildItems(uint16_t firstSequence) {
  GUD_GP_GuideItemBuilderIf* builder = GUD_GetGuideItemBuilder();
  if (builder == nullptr) builder = GUD_DefaultGuideItemBuilders();
  // The first new entry may be older than this run (a held one); never walk beyond the 16 entries
  // that still hold what was made.
  const uint16_t made = static_cast<uint16_t>(sequence_ - firstSequence);
  if (made == 0 || made > GUD_GUIDE_INFO_ENTRIES) return;
  uint16_t from = firstSequence;
  // A first new point with one of these bits set is tied to the point before, whose crossing is
  // then built again. With 16 entries made that older one is gone: for numbers 20 to 35, entry 19
  // would share slot 3 with entry 35.
  if ((Entry(firstSequence).guidePointKind & kHeldContinuousMask) != 0 && firstSequence != 0 &&
      made < GUD_GUIDE_INFO_ENTRIES) {
    --from;
  }
  for (uint16_t s = from; s != sequence_; ++s) builder->BuildCrossing(routeId_, Entry(s));
  for (uint16_t s = firstSequence; s != sequence_; ++s) builder->BuildArrow(s, &roundabout_);
}

// Reads the map link at which a section begins and appends it to the ring as the current link. It
// must run before the next link is searched, because the search goes on from current_.
uint32_t GUD_GP_SearchGuidePoint::FetchSectionStart() {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1 || !GUD_IsCurrentRoute(routeId_)) return GUD_ERR_ROUTE_CHANGED;
  PDM_RoutePointInfo point = {};
  if (route.GetRoutePoint(static_cast<uint16_t>(sectionIndex_), &point) != 0) return GUD_ERR_FIRST_LINK;
  GUD_ParcelRecordHolder holder;
  KWI_BlockView parcel;
  if (GUD_ReadRoutePointRecord(point, &holder, &parcel) != 0) {
    runState_ = GUD_RUN_STOPPED;
    return GUD_ERR_SECTION_RECORD;
  }
  const uint16_t n = static_cast<uint16_t>(routeLinkIndex_);
  const uint8_t direction = route.IsLinkFlagSet(n) ? 1 : 0;
  const uint32_t linkId = PATH_LinkRefFirst(point.linkRef);
  const uint16_t id[2] = {static_cast<uint16_t>(linkId >> 16), static_cast<uint16_t>(linkId)};
  const uint32_t position = rtMakePosition(point.packedHigh, point.packedMid, point.packedLow);
  RT_LinkItem item;
  // The link is looked for by id and position first; if that fails, the id alone is tried.
  if (rtQueryRouteLinkInfoEx(id, position, parcel, direction, &item, RT_ShapeRequest{}) != 0 &&
      rtQueryRouteLinkInfo(id, parcel, direction, &item, RT_ShapeRequest{}) != 0) {
    runState_ = GUD_RUN_STOPPED;
    return GUD_ERR_FIRST_LINK;
  }
  current_ = {};
  current_.item = item;
  current_.item.head.direction = direction;
  current_.sectionStartFlag = 1;
  current_.firstLinkFlag = 1;
  InitFirstLink(point);
  current_.routeLinkIndex = routeLinkIndex_;
  current_.item.head.attrB = laneSum_;
  Ring(writeIndex_) = current_;
  // The count runs on while the write index is the same count masked into the ring.
  // prevWriteIndex_ keeps the slot of current_, so that later steps can still change the stored
  // record.
  ++recordsWritten_;
  AddWindowCount();
  prevWriteIndex_ = writeIndex_;
  writeIndex_ = static_cast<uint16_t>(recordsWritten_ & kRingMask);
  return 0;
}

// The very first link of the route stays as read. A link behind a via point begins at that point:
// its entry end moves there and its length becomes the part beyond the point. Of a 300 metre link
// with 120 metres beyond, 120 are kept here; PlaceAtRoutePoint leaves the other 180 to the section
// before.
void GUD_GP_SearchGuidePoint::InitFirstLink(const PDM_RoutePointInfo& point) {
  if (routeLinkIndex_ == 0) return;
  RT_LinkItem& r = current_.item;
  const bool stored = TravelsStored(r);
  SetShapePoint(&r, stored ? GUD_P0 : GUD_P3, point.position);
  EncodeMetres(stored ? point.lengthB : point.lengthA, &r.lengthCode);
  AndAttributeWord(stored ? &r.head.start : &r.head.end, kCutAttributeMask);
  std::memset(r.segAttr, 0, 8);  // the 8 bytes after the turn angle
}

// Takes back a kind 17 point when the section ends. The indices step back so that the via point or
// destination reuses its slot and number. With no guide point yet, LastKind gives all ones, whose
// low byte 255 doesn't match.
void GUD_GP_SearchGuidePoint::DropHeldKind17() {
  if ((LastKind() & 0xFF) != 17) return;
  if (pendingFlag_ != 1) LOG_ReportError(kSource, __LINE__, GUD_ERR_HELD_POINT_DROPPED, AL_NO_OPTION);
  pendingFlag_ = 0;
  entryIndex_ = prevEntryIndex_;
  --sequence_;
}

// Closes a section at its route point. A via point returns 2 and asks for the next section start;
// the destination sets finished_ and returns 0.
uint32_t GUD_GP_SearchGuidePoint::EndOfChain() {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1 || !GUD_IsCurrentRoute(routeId_)) return GUD_ERR_ROUTE_CHANGED;
  const uint16_t n = static_cast<uint16_t>(routeLinkIndex_);
  GUD_GuideInfoHeader& header = Header();
  if (route.IsLastLink(n) == 0) {
    if (route.IsSectionEnd(static_cast<uint16_t>(n + 1)) == 0) {
      LOG_ReportError(kSource, __LINE__, GUD_ERR_NO_SECTION_START, current_.item.head.linkId);
      return GUD_SEARCH_FAILED;
    }
    DropHeldKind17();
    // The section index moves first, because PointOffRoad and PlaceAtRoutePoint read the route
    // point it names.
    ++sectionIndex_;
    sectionStartFetch_ = 1;
    const uint8_t nextDirection = route.IsLinkFlagSet(static_cast<uint16_t>(n + 1)) ? 1 : 0;
    sectionNumber_ = route.GetLinkSection(static_cast<uint16_t>(n + 1));
    route.Detach();
    // The whole link has to be stored before MakeViaPoint, which cuts current_ in place.
    RecordWholeLink();
    GUD_GuideInfoEntry via = {};
    MakeViaPoint(&via);
    // The flag is 1 when the route leaves the via point in the other link direction from the one
    // it arrived in.
    GUD_GuideInfoView().SetFlag(current_.item.head.direction != nextDirection ? 1 : 0);
    via.sequence = sequence_;
    via.ringIndex = via.recordsWritten = static_cast<uint16_t>(recordsWritten_ - 1);
    Entry(entryIndex_) = via;
    SetPendingFromEntry();
    ++guidePoints_;
    // An older held point can no longer change, so it is counted now, and the via point becomes
    // the held one. With 3 counted and one held this gives 4 counted and one held; at the
    // destination, which is not held, it gives 5.
    if (pendingFlag_ == 1) ++header.entryCount;
    pendingFlag_ = 1;
    prevEntryIndex_ = entryIndex_;
    NextEntryIndex();
    current_.item.turnAngle = 0;
    current_.viaFlag = 1;
    ++sequence_;
    ++routeLinkIndex_;
    // The link was already in the ring uncut; its slot is overwritten with the cut form.
    Ring(prevWriteIndex_) = current_;
    return 2;
  }
  DropHeldKind17();
  ++sectionIndex_;
  ++sectionNumber_;
  route.Detach();
  RecordWholeLink();
  GUD_GuideInfoEntry& destination = Entry(entryIndex_);
  MakeDestinationPoint(&destination);
  SetPendingFromEntry();
  if (pendingFlag_ == 1) ++header.entryCount;
  ++guidePoints_;
  ++header.entryCount;
  pendingFlag_ = 0;
  prevEntryIndex_ = entryIndex_;
  NextEntryIndex();
  current_.item.turnAngle = 0;
  ++sequence_;
  Ring(prevWriteIndex_) = current_;
  finished_ = 1;
  return 0;
}

// Keeps an uncut copy of the link in the section's place of the table, with the metres between the
// point and the road. On a number out of range nothing is stored, and the callers go on
// regardless.
bool GUD_GP_SearchGuidePoint::RecordWholeLink() {
  // The section number comes from the stored route (or a restored save); the table has seven places.
  if (sectionNumber_ >= GUD_PARTIAL_LINK_ENTRIES) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_SECTION_INDEX, sectionNumber_);
    return false;
  }
  GUD_PartialLinkTable* table = GUD_WorkMemory::PartialLinks();
  table->entries[sectionNumber_].link = current_;
  table->entries[sectionNumber_].word = PointOffRoad();
  table->count = sectionNumber_ + 1u;
  return true;
}

// Measures between the two positions the route store gives for the same route point. A failure
// also gives 0, so the caller can't tell it from a point exactly on the road.
uint32_t GUD_GP_SearchGuidePoint::PointOffRoad() {
  PDM_RouteAccessor route;
  GeoPoint stored, placed;
  if (route.Attach(-1) != 1 || route.GetPointPos(0, static_cast<uint16_t>(sectionIndex_), &stored) != 0 ||
      route.GetPointPos(1, static_cast<uint16_t>(sectionIndex_), &placed) != 0) {
    return 0;
  }
  uint32_t metres = 0;
  if (GEO_DistanceAndBearing({stored.GetLongitude(), stored.GetLatitude()},
                             {placed.GetLongitude(), placed.GetLatitude()}, &metres, nullptr) != 0) {
    return 0;
  }
  return metres;
}

// Ends current_ at the route point and places the entry there. If the point can't be read, the
// link's own travel end is used and false is returned, but the link is still marked partial.
bool GUD_GP_SearchGuidePoint::PlaceAtRoutePoint(GUD_GuideInfoEntry* entry, bool reduceShape) {
  RT_LinkItem& r = current_.item;
  const bool stored = TravelsStored(r);
  PDM_RoutePointInfo point = {};
  AL_Status status = 0;
  {
    PDM_RouteAccessor route;
    status = route.Attach(-1) == 1 ? route.GetRoutePoint(static_cast<uint16_t>(sectionIndex_), &point)
                                   : GUD_ERR_ROUTE_POINT;
  }
  if (status == 0) {
    entry->position = point.position;
    entry->parcel = {PATH_Le32(point.parcelCode), PATH_Le32(point.parcelCode + 4)};
    entry->roadWord = point.value;
    SetShapePoint(&r, stored ? GUD_P3 : GUD_P0, point.position);
  } else {
    entry->position = GUD_PointXY(r, stored ? GUD_P3 : GUD_P0);
    entry->parcel = r.head.parcel;
    entry->roadWord = r.head.selector;
    LOG_ReportError(kSource, __LINE__, status, AL_NO_OPTION);
  }
  if (reduceShape) {
    // With the travel end already moved, P2 takes P0 and P1 takes P3, so no inner shape point of
    // the uncut link remains beyond the cut.
    for (int w = 0; w < 3; ++w) {
      r.shape[3 * GUD_P2 + w] = r.shape[3 * GUD_P0 + w];
      r.shape[3 * GUD_P1 + w] = r.shape[3 * GUD_P3 + w];
    }
  }
  // The point's distances are measured along its own link; a point that lies on the link after this
  // one (a via point at the node where the next section starts) leaves this link whole.
  if (status == 0 && GUD_LinkMatchesRoutePoint(r, point)) {
    const int64_t beyond = stored ? point.lengthB : point.lengthA;
    // The rest beyond the point is taken off the whole length: 300 metres with 120 beyond leaves
    // 180. A negative result is encoded as 0.
    EncodeMetres(static_cast<int64_t>(GUD_LinkLength(r)) - beyond, &r.lengthCode);
  }
  current_.partialFlag = 1;
  AndAttributeWord(stored ? &r.head.end : &r.head.start, kCutAttributeMask);
  r.head.guideWord = 0xFFFF;
  return status == 0;
}

// Fills only some fields, so the caller passes a zeroed entry. sectionNumber_ must already be that
// of the section after the point.
void GUD_GP_SearchGuidePoint::MakeViaPoint(GUD_GuideInfoEntry* entry) {
  entry->incomingAngle = GUD_NO_ANGLE;
  entry->turnAngle = GUD_NO_ANGLE;
  entry->turnKind = GUD_TURN_VIA_POINT;
  entry->guidePointKind = 6;
  entry->linkWord = 0xFFFF;
  entry->branchAttribute = -1;
  PlaceAtRoutePoint(entry, true);
  entry->sectionWord = sectionNumber_;
}

void GUD_GP_SearchGuidePoint::MakeDestinationPoint(GUD_GuideInfoEntry* entry) {
  *entry = {};
  entry->sequence = sequence_;
  entry->ringIndex = entry->recordsWritten = static_cast<uint16_t>(recordsWritten_ - 1);
  entry->incomingAngle = GUD_NO_ANGLE;
  entry->turnAngle = GUD_NO_ANGLE;
  entry->turnKind = GUD_TURN_DESTINATION;
  entry->linkWord = 0xFFFF;
  entry->branchAttribute = -1;
  // Kind 5 marks a destination the route store flags as special; no stored route carries that
  // flag in this system, so the destination is always kind 1.
  entry->guidePointKind = 1;
  PlaceAtRoutePoint(entry, false);
}

// Reads the entry at entryIndex_, so it must run after the entry is written and before
// NextEntryIndex moves on.
void GUD_GP_SearchGuidePoint::SetPendingFromEntry() {
  const GUD_GuideInfoEntry& e = Entry(entryIndex_);
  pendingByte_ = e.holdFlag == 1 ? 1 : 0;
  pendingRing_ = e.ringIndex;
}
// Marks the current record as pending although no entry exists for it. JudgeNode compares this
// record number when a later judgement reaches back.
void GUD_GP_SearchGuidePoint::SetPendingNone() {
  pendingByte_ = 1;
  pendingRing_ = static_cast<uint16_t>(recordsWritten_ - 1);
}
void GUD_GP_SearchGuidePoint::RefreshPending() {
  if (guidePoints_ != 0) {
    const GUD_GuideInfoEntry& e = Entry(prevEntryIndex_);
    pendingByte_ = e.holdFlag == 1 ? 1 : 0;
    pendingRing_ = e.ringIndex;
  } else {
    pendingByte_ = 0;
    pendingRing_ = 0;
  }
}

// Adds up both end records and everything between them. If from masks to a higher slot than to,
// the range is taken as wrapping: from the last slot to slot 1 it sums three records. From must
// therefore not lie behind to in walking order.
uint32_t GUD_GP_SearchGuidePoint::RingDistance(uint32_t from, uint32_t to) const {
  uint32_t a = from & kRingMask, b = to & kRingMask;
  if (a > b) b += GUD_ROUTE_RING_RECORDS;
  uint32_t sum = 0;
  for (uint32_t i = a; i <= b; ++i) sum += GUD_LinkLength(Ring(i).item);
  return sum;
}

void GUD_GP_SearchGuidePoint::SetPrevDistance(uint32_t index) {
  GUD_GuideInfoEntry& e = Entry(index);
  // The distance starts at the link after the previous point's record; entry number 0 has no
  // predecessor and starts at record 0.
  const uint32_t from = e.sequence != 0 ? Entry(index + kEntryMask).ringIndex + 1u : 0;
  e.prevDistance = RingDistance(from, e.ringIndex);
}

// Judges whether two neighbouring points follow closely. Both kinds are passed by address and the
// outcome is kept there, so SetPrevDistance must have run for this entry.
void GUD_GP_SearchGuidePoint::CheckContinuous(uint32_t index) {
  GUD_GP_JudgeServices* services = GUD_GetJudgeServices();
  GUD_GuideInfoEntry& e = Entry(index);
  if (services == nullptr || Header().entryCount == 0 || e.sequence == 0) return;
  GUD_GuideInfoEntry& previous = Entry(index + kEntryMask);
  services->CheckContPoint(&previous.guidePointKind, &e.guidePointKind, static_cast<int32_t>(e.prevDistance),
                           BranchBit8(index + kEntryMask), BranchBit8(index));
}

uint32_t GUD_GP_SearchGuidePoint::BranchBit8(uint32_t index) const {
  const GUD_GuideInfoEntry& e = Entry(index);
  const uint16_t kind = e.guidePointKind & 0xFF;
  if (kind < 6 || kind > 9) return 0;
  return (Ring(e.ringIndex).item.linkAttr >> 8) & 1;
}

// Tells the consumer how many entries it may use. While a point is held, the last counted entry is
// kept back too, and when fewer than 4 remain, so are the trailing ones that carry continuity
// bits. With 4 counted this gives 3, or 2 if the third carries such a bit.
void GUD_GP_SearchGuidePoint::PublishWindow(uint16_t word) {
  const GUD_GuideInfoHeader& header = Header();
  uint16_t count = header.entryCount;
  if (count > 0 && pendingFlag_ == 1) {
    --count;
    if (count < 4) {
      while (count > 0 && (Entry(count + header.firstIndex - 1u).guidePointKind & kTrailingContinuousMask) != 0) {
        --count;
      }
    }
  }
  GUD_GuideInfoView().SetConsumerWindow({count, header.firstIndex, word});
}

// ---- judgement at a node -----------------------------------------------------------------------

uint32_t GUD_GP_SearchGuidePoint::LastKind() const {
  // Without a guide point the value is all ones. Its low byte 255 matches none of the kinds
  // compared against it.
  return guidePoints_ != 0 ? Entry(prevEntryIndex_).guidePointKind : 0xFFFFFFFFu;
}

void GUD_GP_SearchGuidePoint::PreJudge(GUD_GP_PreJudgeWork* work) {
  preRecord_ = {};
  GUD_GP_JudgeServices* services = GUD_GetJudgeServices();
  if (services == nullptr || work == nullptr) {
    preKind_ = GUD_PRE_KIND_IGNORE;
    crossResult_ = 0;
    return;
  }
  preKind_ = services->PreJudgeKind(*work, routeLinkIndex_, current_, next_, &preRecord_);
  crossResult_ = services->PreJudgeCross(*work, routeLinkIndex_, current_, next_, table_);
}

// The judgement's side test, which the lane item uses too.
uint16_t GUD_GP_SearchGuidePoint::BranchSide(int16_t a, int16_t b) { return GUD_GP_SideOf(a, b); }

// Reduces a turn kind to a side: codes 1 to 6 give 2, codes 17 to 22 give 18, so code 3 gives 2
// and code 19 gives 18. Without the guide-point bit the result is 0.
uint16_t GUD_GP_SearchGuidePoint::TurnSide(uint16_t turnKind) {
  const uint16_t code = turnKind & 0x1F;
  if ((turnKind & GUD_TURN_GUIDE_POINT) == 0 || code == 0) return 0;
  if (code >= 1 && code <= 6) return 2;
  if (code >= 17 && code <= 22) return 18;
  return 0;
}

void GUD_GP_SearchGuidePoint::ForkShape(GUD_GuideInfoEntry* entry, const GUD_BranchTable& table) {
  if (table.count > 3) {
    entry->forkCode = 768;
    return;
  }
  if (table.count < 3) {
    entry->forkCode = 0;
    return;
  }
  // With exactly three branches, the third is the one that is neither chosen nor come from: chosen
  // 0 and come from 2 leave 1.
  uint16_t other = 0;
  while (other < 3 && (other == table.chosen || other == table.comeFrom)) ++other;
  if (other >= 3 || table.chosen >= GUD_BRANCH_MAX) {
    entry->forkCode = 0;
    return;
  }
  // The code combines where the third branch lies relative to the chosen one (s) with the side of
  // the turn itself (t). For turn code 3, t is 2, so s of 2 gives 513 and another side gives 512;
  // for code 19 the pair is 512 and 514.
  const uint16_t s = BranchSide(table.angle[other], table.angle[table.chosen]);
  const uint16_t t = TurnSide(entry->turnKind);
  if (t == 2) {
    entry->forkCode = s == 2 ? 513 : 512;
  } else if (t == 18) {
    entry->forkCode = s == 2 ? 512 : 514;
  } else {
    entry->forkCode = s == 2 ? 513 : 514;
  }
}

// Takes back the held point, whose slot and number are then reused. The last counted point becomes
// the held one again, so the count drops while the pending flag stays: 5 counted and one held
// become 4 and one. If none was counted, nothing is held any more.
void GUD_GP_SearchGuidePoint::Withdraw() {
  GUD_GuideInfoHeader& header = Header();
  entryIndex_ = prevEntryIndex_;
  --sequence_;
  if (sequence_ != 0) prevEntryIndex_ = static_cast<uint16_t>((prevEntryIndex_ + kEntryMask) & kEntryMask);
  if (header.entryCount != 0) {
    --header.entryCount;
  } else {
    pendingFlag_ = 0;
  }
  RefreshPending();
}

void GUD_GP_SearchGuidePoint::WriteGuidePoint(GUD_GuideInfoEntry& e, int16_t back) {
  GUD_GuideInfoHeader& header = Header();
  // The running number of the record the point belongs to, back links before the current one: 10
  // records written and back 2 give 7. Ring masks it when the record is read.
  const uint16_t at = static_cast<uint16_t>(recordsWritten_ - back - 1);
  const GUD_GuideInfoEntry& last = Entry(prevEntryIndex_);
  bool replaced = false;
  // A held point on the same record gives way only if its kind is above 9; one of a lower kind
  // stays and the new point is added after it. On another record, only a held kind 17 is replaced,
  // and not by a kind 18.
  if (pendingFlag_ == 1 && last.ringIndex == at) {
    if ((last.guidePointKind & 0xFF) > 9) replaced = true;
  } else if (pendingFlag_ == 1 && (LastKind() & 0xFF) == 17 && (e.guidePointKind & 0xFF) != 18) {
    replaced = true;
  }
  if (replaced) {
    entryIndex_ = prevEntryIndex_;
    --sequence_;
  } else {
    // A new point settles the one held so far, which is counted, and takes over as held. A
    // replacement leaves the counts and the pending flag as they are.
    ++guidePoints_;
    if (pendingFlag_ == 1) ++header.entryCount;
    pendingFlag_ = 1;
  }
  e.ringIndex = recordsWritten_ >= back + 1 ? at : static_cast<uint16_t>(recordsWritten_ - 1);
  e.recordsWritten = recordsWritten_;
  e.sequence = sequence_;
  Entry(entryIndex_) = e;
  SetPendingFromEntry();
  prevEntryIndex_ = entryIndex_;
  NextEntryIndex();
  ++sequence_;
}

// Judges the node between current_ and next_, then appends next_ to the ring and makes it the
// current link. The driver's verdict can be overruled by the pre-judgement when it concerns this
// node, or by the held point when it reaches back. Only after that is a point written or a held
// one settled.
uint32_t GUD_GP_SearchGuidePoint::JudgeNode(int32_t nextLinkResult) {
  GUD_GP_JudgeServices* services = GUD_GetJudgeServices();
  std::unique_ptr<GUD_GP_PreJudgeWork> work = services != nullptr ? services->NewPreJudgeWork() : nullptr;
  GUD_GuideInfoEntry e = {};
  e.branchAttribute = -1;
  int16_t back = 0;
  const bool following = nextLinkResult == GUD_NEXT_FOLLOWING;
  const uint32_t lastKind = LastKind();
  // The route index next_ will have. routeLinkIndex_ itself moves on only after the judgement,
  // which still needs the current link's index.
  const int16_t idx = static_cast<int16_t>(routeLinkIndex_ + (following ? 1 : 0));
  // The next link's route index before anything reads it: the lane pre-judgement follows the route
  // from it (a way on named by its links is matched against the route's links after it).
  next_.routeLinkIndex = idx;
  PDM_RouteAccessor route;
  const bool attached = route.Attach(-1) == 1;
  // The locator restarts its route distance at every section-start record, so the flag goes only on
  // a link that begins a route section, not on every new stored route link (the current route holds
  // one stored link per map link, which would restart the distance on every link).
  if (following && attached && route.IsSectionEnd(static_cast<uint16_t>(idx)) != 0) next_.sectionStartFlag = 1;
  PreJudge(work.get());
  const GUD_LinkRecord link = current_;
  uint32_t g = driver_ ? driver_->Judge(link, next_, table_, &e, &back, static_cast<uint16_t>(lastKind),
                                        recordsWritten_, PendingWord(), idx)
                       : 0;
  // The driver leaves a 1 in forkCode as a request; ForkShape replaces it with the real code.
  if (g == 1 && e.forkCode != 0) ForkShape(&e, table_);
  if (recordsWritten_ == 1) {
    if (!attached || !GUD_IsCurrentRoute(routeId_)) return GUD_ERR_ROUTE_CHANGED;
    // The driver's point at the end of a first link shorter than 2 metres is dropped. The
    // pre-judgement below can still make one.
    if (route.GetLinkLength(0) < kShortFirstLinkMetres) g = 0;
  }
  route.Detach();
  GUD_GuideInfoHeader& header = Header();
  const uint16_t lastLow = static_cast<uint16_t>(lastKind & 0xFF);
  if (back == 0) {
    const uint16_t kind = e.guidePointKind;
    // A driver's point of one of these kinds stands against the pre-judgement; 268 and 267 are 12
    // and 11 with bit 8 set. Otherwise a usable pre-judgement overwrites the entry and makes it a
    // guide point.
    if (!(g == 1 && (kind == 12 || kind == 268 || kind == 267 || kind == 10))) {
      if (preKind_ == GUD_PRE_KIND_NONE) {
        SetPendingNone();
      } else if (preKind_ != GUD_PRE_KIND_IGNORE && services != nullptr && work != nullptr) {
        services->MakeEntryFromPreJudge(*work, current_, table_, preRecord_, &e);
        ForkShape(&e, table_);
        g = 1;
      }
    }
  } else {
    const uint16_t t = static_cast<uint16_t>(recordsWritten_ - back - 1);
    const uint16_t pr = pendingRing_;
    const uint16_t lastTurn = Entry(prevEntryIndex_).turnKind & 0x1F;
    // A verdict for an earlier record is dropped if that record is pending with a turn to the
    // other side, such as code 22 now and code 6 before.
    if (pr == t && pendingByte_ == 1 && OppositeTurns(lastTurn, e.turnKind & 0x1F)) {
      g = 0;
    } else if (header.entryCount != 0 && pr == t && lastLow == 18) {
      g = 0;
    } else if (g == 1) {
      // A point further back than the walk has written lies at the current record, where the entry's
      // ring index will put it too; the ring behind the first record holds nothing of this route.
      GUD_PlaceAtTravelEnd(recordsWritten_ >= back + 1 ? Ring(t).item : current_.item, &e);
    } else if (pendingFlag_ == 1 && pr == t && (lastLow < 6 || lastLow > 9)) {
      // Looking back, the judge no longer finds a point where the held one lies, so that one is
      // taken back. Kinds 6 to 9, which include the via point, are kept.
      Withdraw();
    }
  }
  if (g == 1) {
    WriteGuidePoint(e, back);
  } else if (pendingFlag_ == 1 && lastLow != 17 && releaseHold_ == 0 && services != nullptr) {
    // The distance runs to the end of the next link, which is written at the write index below;
    // put it there first so that the sum never reads what an earlier route left in the ring.
    Ring(writeIndex_) = next_;
    const uint32_t d = RingDistance((Entry(prevEntryIndex_).ringIndex + 1u) & kRingMask, writeIndex_);
    // The held point is settled and counted once the hold test fails for the distance driven
    // beyond it; until then later nodes can still change it.
    if (!services->HoldTest(static_cast<uint16_t>(lastKind), d, BranchBit8(prevEntryIndex_))) {
      pendingFlag_ = 0;
      ++header.entryCount;
    }
  }
  if (following) ++routeLinkIndex_;
  next_.routeLinkIndex = routeLinkIndex_;
  // The angle found with next_ belongs to the node at the end of the link before, so it is stored
  // in that link's record. This must come before prevWriteIndex_ moves on.
  Ring(prevWriteIndex_).item.turnAngle = next_.item.turnAngle;
  Ring(writeIndex_) = next_;
  ++recordsWritten_;
  AddWindowCount();
  prevWriteIndex_ = writeIndex_;
  writeIndex_ = static_cast<uint16_t>(recordsWritten_ & kRingMask);
  current_ = next_;
  // A walking run stops as soon as two or more entries exist and none is held, so the first
  // guidance is ready early. In other cases the distance decides.
  if (runState_ == GUD_RUN_WALKING && sequence_ > 1) return pendingFlag_ == 0 ? GUD_SEARCH_PAUSED : 0;
  return FarEnough() ? GUD_SEARCH_PAUSED : 0;
}

// ---- judgement driver --------------------------------------------------------------------------

uint32_t GUD_JudgeDriver::Prepare() {
  // The judge is made once and kept; later calls only start it again with the present search.
  if (!judge_) judge_ = GUD_MakeJudge();
  return judge_ ? judge_->Start(search_) : 0;
}

uint32_t GUD_JudgeDriver::Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                                GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                                uint32_t pendingWord, int16_t routeLinkIndex) {
  if (!judge_) return 0;
  const uint16_t w = judge_->Judge(link, next, table, entry, back, lastKind, recordsWritten, pendingWord);
  // Without the guide-point bit the entry isn't completed and 0 is returned, though the judge may
  // have written to it.
  if ((w & GUD_TURN_GUIDE_POINT) == 0) return 0;
  if (entry->guidePointKind == 268 || entry->guidePointKind == 12) {
    uint16_t unused = 0;
    LaneInfo(next, routeLinkIndex, &unused, &entry->laneCount, &entry->laneValue1, &entry->laneValue2);
  }
  // A chosen branch outside the table falls back to branch 0, so that the arrays aren't read past
  // their end.
  const uint16_t chosen = table.chosen < GUD_BRANCH_MAX ? table.chosen : 0;
  entry->incomingAngle = table.incomingAngle;
  entry->turnAngle = table.angle[chosen];
  entry->turnKind = w;
  GUD_PlaceAtTravelEnd(link.item, entry);
  entry->roadWord = link.item.head.attrA;
  const uint16_t code = w & 0x7FFF;
  // The mask takes off bit 15, so 0x8016 compares as 22. For codes 6 and 22 no branch attribute is
  // given.
  entry->branchAttribute = code == 6 || code == 22 ? -1 : static_cast<int16_t>(table.attribute[chosen]);
  entry->forkCode = 1;
  return 1;
}

void GUD_JudgeDriver::CopyEntry(const GUD_LinkRecord& link, const GUD_GuideInfoEntry& source,
                                GUD_GuideInfoEntry* target) {
  *target = source;
  GUD_PlaceAtTravelEnd(link.item, target);
}

void GUD_JudgeDriver::LaneInfo(const GUD_LinkRecord& next, int16_t routeLinkIndex, uint16_t* unused, uint16_t* count,
                               uint16_t* value1, uint16_t* value2) {
  GUD_GP_JudgeServices* services = GUD_GetJudgeServices();
  if (services == nullptr) return;
  uint16_t words[4] = {};
  // If the query fails or finds no lanes, the outputs keep the values they came with.
  if (services->LaneQuery(next, routeLinkIndex, &words[0], &words[1], &words[2], &words[3]) && words[1] > 0) {
    *count = words[1];
    *value1 = words[2];
    *value2 = words[3];
    // Run copied the sum into the next record before this node was judged, so the new total first
    // shows in the record after that one.
    if (search_ != nullptr) search_->SetLaneSum(static_cast<uint16_t>(search_->GetLaneSum() + words[1]));
  }
  (void)unused;
}
