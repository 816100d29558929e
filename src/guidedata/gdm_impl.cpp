/*
 * Joins four parts behind one object: the display store, the average-speed learner, the via-point
 * table and the guidance engine's link. Calls on display data go to the store, where setters fill
 * the staged half and readers publish before they answer; target readers also get the via-point
 * table, and the signal reader gets an answer from the route data. Init creates the two heap
 * objects, Start resets and starts the table, and Stop leaves both objects allocated for a later
 * Start. The table and the link can be absent, so the code that uses them directly tests for null
 * and falls back to an error status, a zero or no action. Two guide flags are kept here directly,
 * outside the staged and published records.
 */
#include "guidedata/gdm_impl.h"

#include <new>

#include "guidedata/gdm_guidance_link.h"
#include "guidedata/gdm_via_table.h"
#include "routeplan/pdm_if.h"

namespace {

// A route setting exists when the route data's first setting word is 1.
bool RouteSettingExists() {
  // Both the getter in the service table and the object it returns may be null, so each is tested
  // before use.
  PDM_If* pdm = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
  uint32_t value = 0;
  // The order of the tests matters: the object is checked first, then the call must return 0, and
  // only then does the value count. A failed call therefore gives false whatever it wrote, and so
  // does a successful call that delivers 2, because only exactly 1 is accepted.
  return pdm != nullptr && pdm->GetStgWord0(&value) == 0 && value == 1;
}

}  // namespace

// Both objects are owned here, including the generator that the engine's side created. Deleting a
// null pointer does nothing, so an object that was never created needs no test.
GDM_Impl::~GDM_Impl() {
  delete fakeLoc_;
  delete viaTable_;
}

// ---- Life cycle ----

void GDM_Impl::Init() {
  display_.Init();
  averageSpeed_.Init();
  // Only Init clears the two flags; Start and Stop leave them as they are, so their values survive
  // a stop and restart.
  guideFlagA_ = guideFlagB_ = 0;
  // Until the guidance engine registers a generator maker there is no demo drive.
  GDM_GuidanceLink* link = GDM_GetGuidanceLink();
  // The engine has to register its link before Init for a generator to be made in this call. If
  // none was registered, the pointer stays null and a later Init tries again. The null test also
  // keeps a repeated Init from replacing, and so leaking, an existing generator.
  if (fakeLoc_ == nullptr && link != nullptr) fakeLoc_ = link->CreateDemoGenerator(this);
  // With nothrow, a failed allocation leaves a null pointer instead of raising an exception, which
  // is why the methods below test the table before calling it. An existing table is kept on a
  // repeated Init.
  if (viaTable_ == nullptr) viaTable_ = new (std::nothrow) GDM_ViaPointTable();
}

// Init must have run first: without a table this method starts only the store and the learner, and
// nothing here starts the table afterwards.
void GDM_Impl::Start() {
  display_.Start();
  averageSpeed_.Start();
  if (viaTable_ != nullptr) {
    // The reset comes before the start and is repeated on every Start, so a restart does not go
    // through Stop and Start alone with the table as it was.
    viaTable_->Reset();
    viaTable_->Start();
  }
}

// Nothing is freed here, so Start can follow again without another Init. The objects go only with
// the destructor.
void GDM_Impl::Stop() {
  display_.Stop();
  averageSpeed_.Stop();
  if (viaTable_ != nullptr) viaTable_->Stop();
}

void GDM_Impl::ReservedA() { GDM_ImplBase::ReservedA(); }
void GDM_Impl::ReservedB() { GDM_ImplBase::ReservedB(); }

// ---- Readers of the display store ----

int16_t GDM_Impl::GetEnlargedViewKind() { return display_.GetEnlargedViewKind(); }
// The table is handed along because the store does not hold it, yet needs it for the times of a
// target. The pointer is passed without a test and may be null.
uint32_t GDM_Impl::GetTargetInfo(uint16_t which, uint32_t* distance, uint16_t* heading, uint32_t* minutes) {
  return display_.GetTargetInfo(which, distance, heading, minutes, viaTable_);
}
uint32_t GDM_Impl::GetNamedPoints(GDM_NamedPoints* out) { return display_.GetNamedPoints(out); }
int32_t GDM_Impl::GetNextPointDistance() { return display_.GetNextPointDistance(); }
uint8_t GDM_Impl::GetDispInfoFlag() { return display_.GetDispInfoFlag(); }
uint32_t GDM_Impl::GetEnlargedViewGeometry(uint8_t* out56) { return display_.GetEnlargedViewGeometry(out56); }
uint32_t GDM_Impl::GetEnlargedViewMarks(uint8_t* out164) { return display_.GetEnlargedViewMarks(out164); }
uint32_t GDM_Impl::GetGuidePointDisplay(uint16_t listId, GDM_GuidePointDisplay* out) {
  return display_.GetGuidePointDisplay(listId, out);
}
uint32_t GDM_Impl::GetEnlargedViewData(uint16_t listId, uint8_t* out164) {
  return display_.GetEnlargedViewData(listId, out164);
}
uint16_t GDM_Impl::GetAllEnlargedViewData(GDM_ViewDataArray* out) { return display_.GetAllEnlargedViewData(out); }
uint32_t GDM_Impl::GetExtraCrossingDisplay(GDM_CrossingBody* out) { return display_.GetExtraCrossingDisplay(out); }
uint32_t GDM_Impl::GetNextCrossingDisplay(GDM_CrossingDisplay* out) { return display_.GetNextCrossingDisplay(out); }
void GDM_Impl::GetRoadName(GDM_RoadName* out) { display_.GetRoadName(out); }
uint32_t GDM_Impl::IsOnRoute() { return display_.IsOnRoute(); }
uint32_t GDM_Impl::GetGuidePointSigns(uint16_t listId, GDM_SignTexts* out) {
  return display_.GetGuidePointSigns(listId, out);
}
uint32_t GDM_Impl::GetGuidePointInfo(uint16_t listId, GDM_GuidePointInfo* out) {
  return display_.GetGuidePointInfo(listId, out);
}
void GDM_Impl::GetRoutePosition(uint8_t* out40) { display_.GetRoutePosition(out40); }
uint32_t GDM_Impl::GetFirstPointRef(GDM_Position* out) { return display_.GetFirstPointRef(out); }
uint32_t GDM_Impl::GetFirstPointPosition(GDM_Position* out) { return display_.GetFirstPointPosition(out); }
uint32_t GDM_Impl::GetCurrentPointRef(uint16_t* auxWord) { return display_.GetCurrentPointRef(auxWord); }
uint32_t GDM_Impl::GetSecondPointRef(GDM_Position* out) { return display_.GetSecondPointRef(out); }
uint8_t GDM_Impl::GetTollFee(uint32_t* fee, uint8_t* flag) { return display_.GetTollFee(fee, flag); }
void GDM_Impl::GetTollFeeText(char* text, uint32_t capacity, uint16_t* aux) {
  display_.GetTollFeeText(text, capacity, aux);
}
uint32_t GDM_Impl::GetSpareFlag(uint8_t* out) { return display_.GetSpareFlag(out); }
uint32_t GDM_Impl::GetHighwayBoards(uint8_t* board1, uint8_t* board2) {
  return display_.GetHighwayBoards(board1, board2);
}
void GDM_Impl::GetAdviserMessage(uint8_t* out20) { display_.GetAdviserMessage(out20); }
void GDM_Impl::GetFirstPointTag(uint8_t* out4) { display_.GetFirstPointTag(out4); }
uint16_t GDM_Impl::GetLinkWords(uint16_t* wordA, uint16_t* wordB) { return display_.GetLinkWords(wordA, wordB); }
void GDM_Impl::GetRouteLinkPosition(uint8_t* out104) { display_.GetRouteLinkPosition(out104); }
uint16_t GDM_Impl::GetDispLevel() { return display_.GetDispLevel(); }
uint32_t GDM_Impl::IsStateWordSet() { return display_.IsStateWordSet(); }
uint32_t GDM_Impl::GetCurrentPointDisplayCode(uint16_t* code) { return display_.GetCurrentPointDisplayCode(code); }
uint32_t GDM_Impl::HasTollChange() { return display_.HasTollChange(); }
int16_t GDM_Impl::GetTourWord() { return display_.GetTourWord(); }
void GDM_Impl::GetAdviserTag(uint8_t* out8) { display_.GetAdviserTag(out8); }
void GDM_Impl::GetArrivalTag(uint8_t* out8) { display_.GetArrivalTag(out8); }
uint32_t GDM_Impl::GetLinkIndex(uint32_t* index, uint16_t* wordB) { return display_.GetLinkIndex(index, wordB); }
int16_t GDM_Impl::GetLinkWordA() { return display_.GetLinkWordA(); }

// Asks first whether there is a route: the answer 0xFFFFFFFF gives -1, while any other answer
// gives the staged word, so with 7 staged the result is 7. The word comes from the staged half, so
// it can be newer than what GetTourWord last published. A staged -1 cannot be told from the
// missing-route answer.
int16_t GDM_Impl::GetStagedTourWord() {
  if (IsOnRoute() == 0xFFFFFFFFu) return -1;
  return GetStagedTourWordValue();
}
// Returns the staged word without the route test and without publishing anything.
int16_t GDM_Impl::GetStagedTourWordValue() { return display_.GetStagedTourWordValue(); }

void GDM_Impl::AckGuidePointChange() { display_.AckGuidePointChange(); }
uint16_t GDM_Impl::GetPassedViaCount() { return display_.GetPassedViaCount(); }
uint32_t GDM_Impl::GetFacilityPosition(GDM_Position* out) { return display_.GetFacilityPosition(out); }
uint32_t GDM_Impl::GetFacilityMark(GDM_FacilityMark* out) { return display_.GetFacilityMark(out); }
void GDM_Impl::GetGuidePointList(GDM_GuidePointList* out) { display_.GetGuidePointList(out); }
// Like GetTargetInfo, this lends the table to the store for the length of the call, and the
// pointer may be null.
uint32_t GDM_Impl::GetTargetBlock(uint16_t listId, GDM_TargetBlock* out) {
  return display_.GetTargetBlock(listId, out, viaTable_);
}
uint32_t GDM_Impl::GetSignals(GDM_SignalList* out, uint32_t range) {
  // The route setting is asked for afresh on each call and never cached, so a change in the route
  // data shows at the next read. The store receives just the boolean and needs no access to the
  // route data itself.
  return display_.GetSignals(out, range, RouteSettingExists());
}
// The store's method is const, so unlike the publishing readers it cannot change the published
// record.
int32_t GDM_Impl::GetStagedListId() { return display_.GetStagedListId(); }
uint32_t GDM_Impl::GetDispInfoWord() { return display_.GetDispInfoWord(); }
uint32_t GDM_Impl::GetSignalWord() { return display_.GetSignalWord(); }

// ---- Setters ----

void GDM_Impl::SetRouteState(uint32_t state) { display_.SetRouteState(state); }
void GDM_Impl::SetDispInfoFlag(uint8_t flag) { display_.SetDispInfoFlag(flag); }
void GDM_Impl::SetDispSubFlag(uint8_t flag) { display_.SetDispSubFlag(flag); }
void GDM_Impl::SetDispLevel(int16_t level) { display_.SetDispLevel(level); }
void GDM_Impl::SetPassedViaCount(uint16_t count) { display_.SetPassedViaCount(count); }
void GDM_Impl::SetExtraCrossingDisplay(const GDM_CrossingBody& record) { display_.SetExtraCrossingDisplay(record); }
void GDM_Impl::SetNextCrossingDisplay(const GDM_CrossingDisplay& record) { display_.SetNextCrossingDisplay(record); }
// Stages the count alone and leaves the entries untouched: going from 5 to 3 keeps the old entries
// 3 and 4 in the record. Stage the count and its entries together, before the next reader
// publishes, or that reader can see a mix of old and new.
void GDM_Impl::SetGuidePointCount(uint16_t count) { display_.SetGuidePointCount(count); }
void GDM_Impl::SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId) {
  display_.SetGuidePointListEntry(index, entry, listId);
}
// As with the guide points, the count is staged apart from the entries, so both must be set before
// a reader publishes them.
void GDM_Impl::SetArrowCount(uint16_t count) { display_.SetArrowCount(count); }
void GDM_Impl::SetArrowData(uint32_t index, const GDM_ArrowEntry& entry) { display_.SetArrowData(index, entry); }
void GDM_Impl::SetSpareWord(uint16_t word) { display_.SetSpareWord(word); }
// The tag is a bare pointer with no length beside it, as are the byte blocks of the setters below.
// The caller must supply as many bytes as the store expects, since nothing here can check it.
void GDM_Impl::SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) {
  display_.SetTargetBlock(tag4, block, tourWord);
}
void GDM_Impl::SetAdviserTag(const uint8_t* tag8) { display_.SetAdviserTag(tag8); }
void GDM_Impl::SetArrivalTag(const uint8_t* tag8) { display_.SetArrivalTag(tag8); }
void GDM_Impl::SetAdviserMessage(const uint8_t* block20) { display_.SetAdviserMessage(block20); }
void GDM_Impl::SetRoadName(const GDM_RoadName& record) { display_.SetRoadName(record); }
void GDM_Impl::SetRouteLinkPosition(const uint8_t* block104) { display_.SetRouteLinkPosition(block104); }
void GDM_Impl::SetRoutePosition(const uint8_t* block40) { display_.SetRoutePosition(block40); }
void GDM_Impl::SetHighwayBoards(const uint8_t* block212) { display_.SetHighwayBoards(block212); }
void GDM_Impl::SetStateWord(int16_t word) { display_.SetStateWord(word); }
void GDM_Impl::SetTollFee(uint32_t fee, uint16_t aux) { display_.SetTollFee(fee, aux); }
void GDM_Impl::SetLinkWordB(int16_t word) { display_.SetLinkWordB(word); }
void GDM_Impl::SetLinkIndex(uint32_t index) { display_.SetLinkIndex(index); }
void GDM_Impl::SetLinkWordA(int16_t word) { display_.SetLinkWordA(word); }
void GDM_Impl::SetDispInfoWord(uint32_t word) { display_.SetDispInfoWord(word); }
void GDM_Impl::SetSignalWord(uint32_t word) { display_.SetSignalWord(word); }
void GDM_Impl::SetFirstPointPassed(uint16_t value) { display_.SetFirstPointPassed(value); }
void GDM_Impl::SetPointListEnabled(int16_t value) { display_.SetPointListEnabled(value); }
void GDM_Impl::SetPositionStatus(int16_t saveRequestFlag) { display_.SetPositionStatus(saveRequestFlag); }
void GDM_Impl::SetRouteDistance(uint32_t distance) { display_.SetRouteDistance(distance); }

// ---- The learner and the two flags ----

void GDM_Impl::SampleAverageSpeed() { averageSpeed_.SampleAverageSpeed(); }
void GDM_Impl::GetAverageSpeeds(uint16_t* out3) { averageSpeed_.GetAverageSpeeds(out3); }
void GDM_Impl::GetDefaultSpeeds(uint16_t* out3) { averageSpeed_.GetDefaultSpeeds(out3); }
void GDM_Impl::ResetAverageSpeed() { averageSpeed_.ResetAverageSpeed(); }
void GDM_Impl::GetSpeedSamples(GDM_SpeedSamples* ring0, uint32_t* next0, GDM_SpeedSamples* ring1, uint32_t* next1) {
  averageSpeed_.GetSpeedSamples(ring0, next0, ring1, next1);
}
uint8_t GDM_Impl::IsSpeedSampled() { return averageSpeed_.IsSpeedSampled(); }
void GDM_Impl::SetSpeedRef(uint32_t value) { averageSpeed_.SetSpeedRef(value); }
uint32_t GDM_Impl::RefreshDefaultSpeeds() { return averageSpeed_.RefreshDefaultSpeeds(); }
void GDM_Impl::StartAverageSpeed() { averageSpeed_.StartAverageSpeed(); }
// The pointer refers to a member of this object: it is valid only while this object lives, and the
// caller must not delete it.
GDM_AverageSpeed* GDM_Impl::GetAverageSpeed() { return &averageSpeed_; }
// The two flags skip the staging, so a new value is visible to the getter at once.
void GDM_Impl::SetGuideFlagA(uint8_t flag) { guideFlagA_ = flag; }
uint8_t GDM_Impl::GetGuideFlagA() { return guideFlagA_; }
void GDM_Impl::SetGuideFlagB(uint8_t flag) { guideFlagB_ = flag; }
uint8_t GDM_Impl::GetGuideFlagB() { return guideFlagB_; }

// ---- The via-point table (absent only when it could not be allocated) ----

uint32_t GDM_Impl::GetViaTimePairs(uint32_t start, uint32_t count, GDM_TimePair* out, uint32_t* n) {
  // Without a table the error status is returned and neither the pairs nor the count is written,
  // so a caller must check the status before using them. The other status-returning methods of
  // this group behave the same way.
  return viaTable_ != nullptr ? viaTable_->GetViaTimePairs(start, count, out, n) : GDM_ERR_BAD_ARGUMENT;
}
void GDM_Impl::ResetViaTimes() {
  // A missing table is passed over silently, here and in the next two setters, and the caller gets
  // no sign that nothing was stored.
  if (viaTable_ != nullptr) viaTable_->Reset();
}
void GDM_Impl::SetViaCount(int32_t count) {
  if (viaTable_ != nullptr) viaTable_->SetViaCount(count);
}
void GDM_Impl::SetViaTimesBlocked(uint32_t blocked) {
  if (viaTable_ != nullptr) viaTable_->SetBlocked(blocked);
}
uint32_t GDM_Impl::SetViaTimes(int32_t start, const GDM_TimePair* pairs, uint32_t count) {
  return viaTable_ != nullptr ? viaTable_->SetViaTimes(start, pairs, count) : GDM_ERR_BAD_ARGUMENT;
}
uint32_t GDM_Impl::SetDestinationTime(const GDM_TimePair* pair) {
  return viaTable_ != nullptr ? viaTable_->SetDestinationTime(pair) : GDM_ERR_BAD_ARGUMENT;
}
uint32_t GDM_Impl::SetArrivalTimeList(uint32_t n, const GDM_TimeItem* items, const GDM_TimePair* pairs,
                                      uint32_t* count) {
  return viaTable_ != nullptr ? viaTable_->SetArrivalTimeList(n, items, pairs, count) : GDM_ERR_BAD_ARGUMENT;
}
uint32_t GDM_Impl::GetArrivalTimes(uint32_t start, uint32_t count, int32_t* times, uint32_t* n) {
  return viaTable_ != nullptr ? viaTable_->GetArrivalTimes(start, count, times, n) : GDM_ERR_BAD_ARGUMENT;
}
uint32_t GDM_Impl::GetDestinationTime(int32_t* time) {
  return viaTable_ != nullptr ? viaTable_->GetDestinationTime(time) : GDM_ERR_BAD_ARGUMENT;
}
uint32_t GDM_Impl::GetArrivalTimeById(uint16_t id, int32_t* time) {
  return viaTable_ != nullptr ? viaTable_->GetArrivalTimeById(id, time) : GDM_ERR_BAD_ARGUMENT;
}

// ---- The route-ring search of the guidance engine ----

uint32_t GDM_Impl::SearchRouteRing(const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance,
                                   uint32_t* length, GDM_Position* start, GDM_Position* end) {
  // The link is looked up on each call and not kept, so registering or unregistering the engine
  // takes effect at the next search. Without a link the result is 0, the same as for a link that
  // was not found, and the output parameters stay unwritten.
  GDM_GuidanceLink* link = GDM_GetGuidanceLink();
  return link != nullptr ? link->SearchRing(position, linkId, distance, length, start, end) : 0;
}
uint32_t GDM_Impl::SearchRouteRing2(const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance,
                                    uint32_t* length, GDM_Position* start, GDM_Position* end) {
  // Runs the very same search, so a change to SearchRouteRing alters both entry points.
  return SearchRouteRing(position, linkId, distance, length, start, end);
}
