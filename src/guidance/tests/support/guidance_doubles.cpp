/*
 * Stands in for the surroundings of the guidance code so that tests can see what it calls and
 * decide what it gets back. The recording classes note calls as text or records and answer from
 * fields that a test sets beforehand. GuidanceHarness installs them through the program's own
 * hooks when it is built and takes them out again when it is destroyed, so it has to exist before
 * guidance code first asks for the data manager or the position store. FakeClock and ErrorCapture
 * hook in the same way for their own lifetime. The store and the clock are reached through
 * file-wide pointers, so only one of each can be in use at a time.
 */
#include "guidance/tests/support/guidance_doubles.h"

#include <cstdio>
#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "routeplan/pdm_if.h"

namespace {

// Builds the text that tests compare with: the name and its numbers, separated by commas without
// spaces, as in "SetGuidePointListEntry(3,7)". The arguments are long long so that a full uint32_t
// and a negative int16_t both print as their true value.
std::string Call(const char* name, std::initializer_list<long long> args) {
  std::string text = name;
  text += '(';
  bool first = true;
  for (long long a : args) {
    if (!first) text += ',';
    text += std::to_string(a);
    first = false;
  }
  return text + ')';
}

RecordingPositionStore* gStore = nullptr;
LOC_PositionIf* GetStore() {
  // Made on first use, by the guidance code or by a test through Store(), whichever comes first;
  // both then share one object. ReleaseStore clears the pointer, so the next use starts with a new
  // store.
  if (gStore == nullptr) gStore = new RecordingPositionStore();
  return gStore;
}
void ReleaseStore() {
  delete gStore;
  gStore = nullptr;
}

GDM_Proxy* MakeRecordingGdm() { return new RecordingGdm(); }

FakeClock* gClock = nullptr;
// Reads through gClock without a check, so the fake source may be installed only while a FakeClock
// exists.
uint32_t FakeTicks() { return gClock->ticks; }
void FakeTime(SYSTEMTIME* time) { *time = gClock->time; }
const GUD_ClockSource kFakeSource = {&FakeTicks, &FakeTime};

}  // namespace

// Gives one character per WCHAR, with '?' for anything from 0x80 up, so positions in the text stay
// the same. A null pointer gives an empty string.
std::string ToAscii(const WCHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// ---- RecordingGdm ----

void RecordingGdm::Init() { Record("Init()"); }
int32_t RecordingGdm::GetStagedListId() {
  Record("GetStagedListId()");
  return nextGuidePoint;
}
uint32_t RecordingGdm::GetDispInfoWord() {
  Record("GetDispInfoWord()");
  return dispInfoWord;
}
uint32_t RecordingGdm::GetSignalWord() {
  Record("GetSignalWord()");
  return signalWord;
}
void RecordingGdm::SetRouteState(uint32_t state) { Record(Call("SetRouteState", {state})); }
void RecordingGdm::SetDispInfoFlag(uint8_t flag) { Record(Call("SetDispInfoFlag", {flag})); }
void RecordingGdm::SetDispSubFlag(uint8_t flag) { Record(Call("SetDispSubFlag", {flag})); }
void RecordingGdm::SetFirstPointPassed(uint16_t value) { Record(Call("SetFirstPointPassed", {value})); }
void RecordingGdm::SetDispLevel(int16_t level) { Record(Call("SetDispLevel", {level})); }
void RecordingGdm::SetPassedViaCount(uint16_t count) { Record(Call("SetPassedViaCount", {count})); }
// The call text carries no arguments; the content of the record is passed to Keep as raw bytes for
// a test to compare.
void RecordingGdm::SetNextCrossingDisplay(const GDM_CrossingDisplay& record) {
  Record("SetNextCrossingDisplay()");
  Keep(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}
void RecordingGdm::SetGuidePointCount(uint16_t count) { Record(Call("SetGuidePointCount", {count})); }
// Only the index and the list id go into the text. The entry is kept as a copy, and each call
// overwrites the one before, so a test sees just the last.
void RecordingGdm::SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId) {
  Record(Call("SetGuidePointListEntry", {index, listId}));
  lastGuidePoint = entry;
}
void RecordingGdm::SetArrowCount(uint16_t count) { Record(Call("SetArrowCount", {count})); }
void RecordingGdm::SetArrowData(uint32_t index, const GDM_ArrowEntry& entry) {
  Record(Call("SetArrowData", {index}));
  lastArrow = entry;
}
// The tag goes to Keep, the block to lastTarget, and only tourWord appears in the call text.
void RecordingGdm::SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) {
  Record(Call("SetTargetBlock", {tourWord}));
  Keep(tag4, 4);
  lastTarget = block;
}
void RecordingGdm::SetAdviserTag(const uint8_t* tag8) {
  Record("SetAdviserTag()");
  Keep(tag8, GDM_TAG_BYTES);
}
void RecordingGdm::SetArrivalTag(const uint8_t* tag8) {
  Record("SetArrivalTag()");
  Keep(tag8, GDM_TAG_BYTES);
}
void RecordingGdm::SetAdviserMessage(const uint8_t* block20) {
  Record("SetAdviserMessage()");
  Keep(block20, GDM_ADVISER_MESSAGE_BYTES);
}
void RecordingGdm::SetRoadName(const GDM_RoadName& record) {
  Record(Call("SetRoadName", {record.code}));
  lastRoadName = record;
}
void RecordingGdm::SetRouteLinkPosition(const uint8_t* block104) {
  Record("SetRouteLinkPosition()");
  Keep(block104, GDM_ROUTE_LINK_POSITION_BYTES);
}
void RecordingGdm::SetRoutePosition(const uint8_t* block40) {
  Record("SetRoutePosition()");
  Keep(block40, GDM_ROUTE_POSITION_BYTES);
}
void RecordingGdm::SetHighwayBoards(const uint8_t* block212) {
  Record("SetHighwayBoards()");
  Keep(block212, GDM_HIGHWAY_BOARDS_BYTES);
}
void RecordingGdm::SetStateWord(int16_t word) { Record(Call("SetStateWord", {word})); }
void RecordingGdm::SetLinkWordA(int16_t word) { Record(Call("SetLinkWordA", {word})); }
void RecordingGdm::SetDispInfoWord(uint32_t word) { Record(Call("SetDispInfoWord", {word})); }
void RecordingGdm::SetSignalWord(uint32_t word) { Record(Call("SetSignalWord", {word})); }
void RecordingGdm::SetGuideFlagA(uint8_t flag) {
  Record(Call("SetGuideFlagA", {flag}));
  guideFlagA = flag;
}
void RecordingGdm::StartAverageSpeed() { Record("StartAverageSpeed()"); }
void RecordingGdm::SetPointListEnabled(int16_t value) { Record(Call("SetPointListEnabled", {value})); }
void RecordingGdm::SampleAverageSpeed() { Record("SampleAverageSpeed()"); }
void RecordingGdm::ResetAverageSpeed() { Record("ResetAverageSpeed()"); }
uint32_t RecordingGdm::RefreshDefaultSpeeds() {
  Record("RefreshDefaultSpeeds()");
  return defaultSpeedsChanged ? 1 : 0;
}
uint32_t RecordingGdm::DemoIsActive() {
  Record("DemoIsActive()");
  return demoActive ? 1 : 0;
}
void RecordingGdm::DemoSetFixedStep(uint32_t step) { Record(Call("DemoSetFixedStep", {step})); }
void RecordingGdm::DemoStart() { Record("DemoStart()"); }
// Leaves demoActive as it is, so DemoIsActive goes on giving the old answer until the test changes
// the field.
uint32_t RecordingGdm::DemoStop() {
  Record("DemoStop()");
  return 0;
}
void RecordingGdm::DemoAdvance() { Record("DemoAdvance()"); }
void RecordingGdm::SetPositionStatus(int16_t saveRequestFlag) { Record(Call("SetPositionStatus", {saveRequestFlag})); }
void RecordingGdm::SetRouteDistance(uint32_t distance) { Record(Call("SetRouteDistance", {distance})); }

// Matches by prefix and keeps the order of the calls. "SetRoute" therefore finds SetRouteState and
// SetRouteDistance alike; adding the opening bracket, as in "SetRouteState(", narrows it to one
// method.
std::vector<std::string> RecordingGdm::CallsOf(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c.compare(0, name.size(), name) == 0) out.push_back(c);
  }
  return out;
}

// ---- RecordingPositionStore ----

void RecordingPositionStore::SetPosition(const LOC_PositionRecord& record, uint32_t flag) {
  calls.push_back(Call("SetPosition", {record.point.changeId, flag}));
  // The position is taken over on every call, even when the change id below turns out to be a
  // repeat.
  current.point.Assign(record.point);
  current.word = record.word;
  current.byte = record.byte;
  const uint32_t id = record.point.changeId;
  // A change becomes pending only when its id differs from the last one. Ids 5, 5, 0, 5 make 5
  // pending at the first and the fourth call: the second is a repeat, and 0 forgets the last id
  // without touching a change still pending.
  if (id == 0) {
    lastChange = 0;
  } else if (id != lastChange) {
    lastChange = id;
    pendingChange = id;
  }
}

void RecordingPositionStore::GetPosition(LOC_PositionRecord* record, uint32_t selector) {
  // The selector is only recorded; whatever its value, the caller gets the one current position.
  calls.push_back(Call("GetPosition", {selector}));
  record->point.Assign(current.point);
  record->word = current.word;
  record->byte = current.byte;
}

void RecordingPositionStore::CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) {
  calls.push_back(Call("CopyCurrentPosition", {mode}));
  destination->Assign(current.point);
}

// Hands out a pending id once and then gives 0. lastChange stays, so setting the same id again
// does not make it pending a second time.
uint32_t RecordingPositionStore::TakePendingChange() {
  const uint32_t id = pendingChange;
  pendingChange = 0;
  return id;
}

// ---- RecordingExecutions ----

void RecordingExecutions::Run(const char* name, GUD_GM_ReqBase& request) {
  const GUD_RequestBody& body = request.Body();
  // Noted before the action runs, so the entry shows the request as it arrived, and the action
  // already finds its own run in the list.
  runs.push_back({name, body.kind, body.routeId, body.sequence, body.trigSelector, body.adviserSwitch, body.paramB,
                  body.position.point.travelledDistance});
  if (action) action(request);
}

std::vector<std::string> RecordingExecutions::Names() const {
  std::vector<std::string> out;
  for (const ExecutedRequest& r : runs) out.push_back(r.execution);
  return out;
}

// ---- FakeClock ----

FakeClock::FakeClock() {
  // The pointer is set before the source is installed and cleared after it is removed, so
  // FakeTicks and FakeTime are not reachable through a null gClock.
  gClock = this;
  GUD_SetClock(&kFakeSource);
}

FakeClock::~FakeClock() {
  GUD_SetClock(nullptr);
  gClock = nullptr;
}

// ---- ErrorCapture ----

ErrorCapture::ErrorCapture(bool withTrace) : withTrace_(withTrace) {
  LOG_SetSink(&ErrorCapture::Sink, this);
  LOG_SetCategoryOn(LOG_CAT_ERROR, true);
  if (withTrace_) LOG_SetCategoryOn(LOG_CAT_GUIDE, true);
}

ErrorCapture::~ErrorCapture() {
  // Turns off every category, including any that a test switched on itself. The sink is then
  // removed because its context is this object, which is about to go.
  LOG_SetAllCategoriesOff();
  LOG_SetSink(nullptr, nullptr);
}

void ErrorCapture::Sink(void* context, const WCHAR* line) {
  auto* self = static_cast<ErrorCapture*>(context);
  const std::string text = ToAscii(line);
  unsigned code = 0, option = 0, lineNo = 0;
  char source[128] = {};
  // All four fields must be read for a line to count as an error; any other line is kept as trace.
  // The width 127 leaves room for the final NUL in source. The line number is parsed but not
  // stored, so expectations do not depend on where in a source an error is raised.
  if (std::sscanf(text.c_str(), "ERROR Code:0x%x Option:0x%x Line:%u FileInfo:%127[^\r\n]", &code, &option, &lineNo,
                  source) == 4) {
    self->errors.push_back({source, code, option});
  } else {
    self->traceLines.push_back(text);
  }
}

std::vector<uint32_t> ErrorCapture::Codes() const {
  std::vector<uint32_t> out;
  for (const CapturedError& e : errors) out.push_back(e.code);
  return out;
}

// ---- EventLog ----

std::vector<GUD_Event> EventLog::Drain() {
  // Returns only the events popped by this call, while the member events gathers those of all
  // calls for Ids. Without a service the result is empty.
  std::vector<GUD_Event> popped;
  GUD_Service* service = GUD_GetService();
  while (service != nullptr && !service->IsEventQueueEmpty()) {
    GUD_Event event = {};
    // Leaves the loop when a pop fails, as a queue that still says it is not empty would otherwise
    // keep it going forever.
    if (!service->PopEvent(&event)) break;
    popped.push_back(event);
  }
  events.insert(events.end(), popped.begin(), popped.end());
  return popped;
}

std::vector<uint32_t> EventLog::Ids() const {
  std::vector<uint32_t> out;
  for (const GUD_Event& e : events) out.push_back(e.id);
  return out;
}

// ---- GuidanceHarness ----

GuidanceHarness::GuidanceHarness(bool ownsMemorySystem) : ownsMemorySystem_(ownsMemorySystem) {
  // The memory system comes up first and old engine state is cleared before the doubles go in. The
  // service is not started here, which leaves a test room to prepare data before it calls
  // StartService.
  AL_MemorySystem_Start();
  GUD_ResetEngineState();
  GDM_SetMaker(&MakeRecordingGdm);
  LOC_SetPositionAccess({&GetStore, &ReleaseStore});
  GUD_SetRequestExecutions(&executions);
  GUD_SetGuideInfoFile(&guideInfoFile);
}

GuidanceHarness::~GuidanceHarness() {
  GUD_SetGuideInfoFile(nullptr);
  // The service goes while the recording executions are still installed; they are taken out two
  // steps later.
  GUD_ReleaseService();
  GUD_VoiceOutputManager::Release();
  GUD_SetRequestExecutions(nullptr);
  // Has to come before the access table is emptied on the next line, while ReleaseStore can still
  // be reached through it.
  LOC_PositionDestroyViaTable();
  LOC_SetPositionAccess({});
  GDM_SetMaker(nullptr);
  PATH_ServiceTable.destroy();
  GUD_WorkMemory::Forget();
  GUD_ResetEngineState();
  // Last of all, after the objects above are released. A harness built with false leaves the
  // memory system running for whoever does own it.
  if (ownsMemorySystem_) AL_MemorySystem_Stop();
}

// The cast is unchecked and relies on the maker installed by the constructor, which builds a
// RecordingGdm.
RecordingGdm& GuidanceHarness::Gdm() { return static_cast<RecordingGdm&>(*GDM_GetInstance()); }
RecordingPositionStore& GuidanceHarness::Store() { return static_cast<RecordingPositionStore&>(*GetStore()); }

GUD_Service* GuidanceHarness::StartService() {
  GUD_Service* service = GUD_GetService();
  service->Create();
  service->Start();
  return service;
}

// Gives null while the service has no controller, so a test can ask before the service is up.
GUD_RouteTask* GuidanceHarness::RouteTask() {
  GUD_Service* service = GUD_GetService();
  return service->GetController() != nullptr ? service->GetController()->GetRouteTask() : nullptr;
}
