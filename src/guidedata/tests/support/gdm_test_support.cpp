/*
 * Builds zero-filled guidance records through chained setters and provides the doubles that stand
 * in for the guidance engine and the position front. GdmHarness resets the manager's process-wide
 * state and installs the doubles, after which Started creates, initialises and starts the manager.
 * Calls from the manager then land in the doubles, which answer from fields the test sets and note
 * what they were asked. The payload doubles also call back into the manager to move the
 * average-speed bytes to and from the link's saved buffer. The position is reached through one
 * file-wide pointer, so only one harness may exist at a time.
 */
#include "guidedata/tests/support/gdm_test_support.h"

#include <algorithm>
#include <cstring>

#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_state.h"

namespace {

// Clearing the whole array first removes the rest of any longer earlier text. At most N - 1 units
// are copied, so the result stays terminated: with N = 4, "ABCDE" becomes "ABC" and a zero.
template <size_t N>
void PutText(char16_t (&destination)[N], const std::u16string& text) {
  std::memset(destination, 0, sizeof destination);
  const size_t n = std::min(text.size(), N - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), destination);
}

// Copying bytes avoids a misaligned 16-bit store at an odd offset. The value lands in host byte
// order, and the caller must keep offset + 2 within the buffer.
void PutU16(uint8_t* bytes, size_t offset, uint16_t value) { std::memcpy(bytes + offset, &value, sizeof value); }

// The access functions carry no context argument, so the current harness's position is reached
// through this pointer. It is null while no harness exists.
LOC_PositionIf* gFront = nullptr;
LOC_PositionIf* GetFront() { return gFront; }
// Nothing to release, since the harness owns the position.
void ReleaseFront() {}

}  // namespace

// The count is the length of the list, even where the record has room for fewer lane bytes.
GDM_LaneRecord GdmLanes(std::initializer_list<uint8_t> lanes, uint16_t side) {
  GDM_LaneRecord record = GdmLanesCounted(static_cast<uint16_t>(lanes.size()), lanes);
  record.side = side;
  return record;
}

// The count is stored as given and not checked against the bytes: a count of 9 with lanes {1, 2}
// sets two bytes and leaves the others 0.
GDM_LaneRecord GdmLanesCounted(uint16_t count, std::initializer_list<uint8_t> lanes) {
  GDM_LaneRecord record = {};
  record.count = count;
  std::copy_n(lanes.begin(), std::min<size_t>(lanes.size(), sizeof record.lanes), record.lanes);
  return record;
}

// The count covers all the texts given, including those the loop drops once the entry area is
// full.
GDM_SignRecord GdmSigns(uint16_t boardKind, uint16_t boardSide, std::initializer_list<std::u16string> texts) {
  GDM_SignRecord record = {};
  record.count = static_cast<uint16_t>(texts.size());
  record.boardKind = boardKind;
  record.boardSide = boardSide;
  size_t offset = 0;
  for (const std::u16string& text : texts) {
    if (offset >= sizeof record.entries) break;
    // Room is counted in 16-bit units less one for the terminator, which is already there because
    // the record starts zeroed. An entry of 32 bytes, for instance, would take 15 units. The
    // minimum keeps a last, partial entry inside the area.
    const size_t room = std::min(GDM_SIGN_ENTRY_BYTES, sizeof record.entries - offset) / 2 - 1;
    const size_t n = std::min(text.size(), room);
    std::memcpy(record.entries + offset, text.data(), n * 2);
    offset += GDM_SIGN_ENTRY_BYTES;
  }
  return record;
}

// Fields that no setter touches therefore read as 0.
GdmGuidePoint::GdmGuidePoint() { std::memset(&entry_, 0, sizeof entry_); }
// The id occupies the upper half of the reference and the lower half becomes 0: id 5 gives
// 0x00050000.
GdmGuidePoint& GdmGuidePoint::Id(uint16_t id) {
  entry_.pointRef = static_cast<uint32_t>(id) << 16;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Type(uint16_t pointType) {
  entry_.pointType = pointType;
  return *this;
}
// Replaces only the low byte, so it combines with Highway in either order.
GdmGuidePoint& GdmGuidePoint::Facility(uint16_t facilityKind) {
  entry_.pointKind = static_cast<uint16_t>((entry_.pointKind & 0xFF00) | (facilityKind & 0xFF));
  return *this;
}
// Clears the top three bits before setting 0x8000, keeping the low 13: 0x6012 becomes 0x8012.
GdmGuidePoint& GdmGuidePoint::Highway() {
  entry_.pointKind = static_cast<uint16_t>((entry_.pointKind & 0x1FFF) | 0x8000);
  return *this;
}
// Overwrites what Facility and Highway set, so call it before them if they are combined.
GdmGuidePoint& GdmGuidePoint::PointKind(uint16_t wholeWord) {
  entry_.pointKind = wholeWord;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Road(uint16_t roadKind, uint16_t roadSubKind) {
  entry_.roadKind = roadKind;
  entry_.roadSubKind = roadSubKind;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::SingleWords(uint16_t a, uint16_t b) {
  entry_.singleWordA = a;
  entry_.singleWordB = b;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Aux(uint16_t auxWord) {
  entry_.auxWord = auxWord;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::ViewKind(int16_t kind) {
  entry_.enlargedViewKind = kind;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::At(int32_t longitude, int32_t latitude) {
  entry_.longitude = longitude;
  entry_.latitude = latitude;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Name(const std::u16string& name) {
  PutText(entry_.name, name);
  return *this;
}
GdmGuidePoint& GdmGuidePoint::SignText(const std::u16string& text) {
  PutText(entry_.signText, text);
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Lanes(const GDM_LaneRecord& lanes) {
  entry_.lanes = lanes;
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Signs(const GDM_SignRecord& signs) {
  entry_.signs = signs;
  return *this;
}
// Fills each area with one repeated byte, so a test can tell from any byte which area it was
// copied from, provided the three values differ.
GdmGuidePoint& GdmGuidePoint::ViewBytes(uint8_t marks, uint8_t geometry, uint8_t data) {
  std::memset(entry_.viewMarks, marks, sizeof entry_.viewMarks);
  std::memset(entry_.viewGeometry, geometry, sizeof entry_.viewGeometry);
  std::memset(entry_.viewData, data, sizeof entry_.viewData);
  return *this;
}
// Takes at most four bytes; a shorter list leaves the remaining tag bytes as they were.
GdmGuidePoint& GdmGuidePoint::Tag(std::initializer_list<uint8_t> tag4) {
  std::copy_n(tag4.begin(), std::min<size_t>(tag4.size(), 4), entry_.pointTag);
  return *this;
}
GdmGuidePoint& GdmGuidePoint::Toll(uint32_t fee, uint16_t flag) {
  entry_.tollFee = fee;
  entry_.tollFlag = flag;
  return *this;
}

GdmArrow::GdmArrow() { std::memset(&entry_, 0, sizeof entry_); }
// The arrow entry is written as raw bytes, so the offsets constants alone decide where each word
// goes.
GdmArrow& GdmArrow::Words(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  PutU16(entry_.bytes, GDM_ARROW_WORD_A, a);
  PutU16(entry_.bytes, GDM_ARROW_WORD_B, b);
  PutU16(entry_.bytes, GDM_ARROW_WORD_C, c);
  PutU16(entry_.bytes, GDM_ARROW_WORD_D, d);
  return *this;
}
GdmArrow& GdmArrow::Shape(uint8_t fill) {
  std::memset(entry_.bytes + GDM_ARROW_SHAPE, fill, GDM_ARROW_SHAPE_BYTES);
  return *this;
}
// The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
GdmArrow& GdmArrow::BufferWord(int16_t word) {
  PutU16(entry_.bytes, GDM_ARROW_BUFFER, static_cast<uint16_t>(word));
  return *this;
}

GdmCrossing::GdmCrossing() { std::memset(&record_, 0, sizeof record_); }
GdmCrossing& GdmCrossing::Name(const std::u16string& name) {
  PutText(record_.body.name, name);
  return *this;
}
// The count is not clipped while the copy is: six positions give a count of 6 with five stored,
// which lets a test stage an excessive count.
GdmCrossing& GdmCrossing::Signals(std::initializer_list<GDM_Position> positions) {
  record_.body.count = static_cast<uint32_t>(positions.size());
  std::copy_n(positions.begin(), std::min<size_t>(positions.size(), 5), record_.body.signalPositions);
  return *this;
}
GdmCrossing& GdmCrossing::Lanes(const GDM_LaneRecord& lanes) {
  record_.body.lanes = lanes;
  return *this;
}
GdmCrossing& GdmCrossing::Signs(const GDM_SignRecord& signs) {
  record_.body.signs = signs;
  return *this;
}
GdmCrossing& GdmCrossing::Tails(uint8_t a, uint8_t b) {
  std::memset(record_.tailA, a, sizeof record_.tailA);
  std::memset(record_.tailB, b, sizeof record_.tailB);
  return *this;
}

GdmTarget::GdmTarget() { std::memset(&block_, 0, sizeof block_); }
// Distances past the fourth are ignored, and a shorter list leaves the later slots unchanged.
GdmTarget& GdmTarget::Points(std::initializer_list<int32_t> distances) {
  std::copy_n(distances.begin(), std::min<size_t>(distances.size(), 4), block_.pointDistance);
  return *this;
}
GdmTarget& GdmTarget::Destination(uint32_t status, uint32_t distance, uint32_t time, uint16_t heading) {
  block_.destination = {status, distance, time, heading};
  return *this;
}
GdmTarget& GdmTarget::Via(uint32_t status, uint32_t distance, uint32_t time, uint16_t heading) {
  block_.via = {status, distance, time, heading};
  return *this;
}

GDM_RoadName GdmRoadName(uint32_t code, const std::u16string& text) {
  GDM_RoadName record = {};
  record.code = code;
  PutText(record.text, text);
  return record;
}

// Capacity is in characters, not bytes. It is tested before each read, so an array without a
// terminator yields exactly capacity characters.
std::u16string GdmText(const char16_t* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return std::u16string(text, n);
}

// ---- The guidance-engine side ----

uint32_t RecordingDemoGenerator::NextPosition(LOC_PositionRecord* record) {
  calls.push_back("NextPosition");
  // Reports success without filling the record, so the caller's contents stay as they were.
  return record != nullptr ? 1 : 0;
}
// Start and Stop flip the flag that IsActive returns, so the manager sees the demo state change as
// well as the call being logged.
void RecordingDemoGenerator::Start() {
  calls.push_back("Start");
  active = true;
}
uint32_t RecordingDemoGenerator::Stop() {
  calls.push_back("Stop");
  active = false;
  return 0;
}

void RecordingGuidanceLink::GetSpeedSetting(uint16_t out[6]) { std::copy(speeds, speeds + 6, out); }

GDM_EngineTask* RecordingGuidanceLink::GetControllerTask() {
  // The address of a private int serves only as a distinct non-null handle. It may be compared but
  // must not be dereferenced as an engine task; the store below works the same way.
  return hasTask ? reinterpret_cast<GDM_EngineTask*>(&task_) : nullptr;
}
GDM_SpeedStore* RecordingGuidanceLink::GetAveSpeedStore() {
  return hasStore ? reinterpret_cast<GDM_SpeedStore*>(&store_) : nullptr;
}

void RecordingGuidanceLink::PostPayload(GDM_EngineTask* task, GDM_SpeedStore* store) {
  // Counted before any check, so a test can compare posts with saves to see that a payload was
  // dropped.
  ++posts;
  // As the engine's payload path: nothing is saved while the demo drive runs.
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr || gdm->DemoIsActive() == 1) return;
  if (task != GetControllerTask() || store != GetAveSpeedStore()) return;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  gdm->GetAverageSpeed()->GetSaveData(&data, &size);
  // Copies no more than the four bytes the saved buffer holds, whatever size the learner reports.
  std::memcpy(saved, data, std::min<uint32_t>(size, sizeof saved));
  ++saves;
}

uint32_t RecordingGuidanceLink::ExecutePayload(GDM_EngineTask* task, GDM_SpeedStore* store) {
  (void)task;
  // A foreign store is refused before the restore is counted.
  if (store != GetAveSpeedStore()) return 0xF00B1100u;
  ++restores;
  // A scripted failure still counts as a restore but leaves the learner untouched.
  if (restoreStatus != 0) return restoreStatus;
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm == nullptr) return 0xF00B1100u;
  gdm->GetAverageSpeed()->SetSaveData(saved);
  return 0;
}

uint32_t RecordingGuidanceLink::SearchRing(const LOC_PositionRecord* position, const uint8_t* linkId,
                                           uint32_t* distance, uint32_t* length, GDM_Position* start,
                                           GDM_Position* end) {
  // Only the pointers are kept, so they show which objects were passed; reading through them later
  // needs the caller's data to be still alive.
  askedPosition = position;
  askedLinkId = linkId;
  // Each output is optional, and those given are written whatever ringAnswer says.
  if (distance != nullptr) *distance = ringDistance;
  if (length != nullptr) *length = ringLength;
  if (start != nullptr) *start = ringStart;
  if (end != nullptr) *end = ringEnd;
  return ringAnswer;
}

GDM_DemoGenerator* RecordingGuidanceLink::CreateDemoGenerator(GDM_Impl* owner) {
  // A refused request leaves generator and generatorOwner as they were.
  if (!makeGenerator) return nullptr;
  generatorOwner = owner;
  generator = new RecordingDemoGenerator();
  return generator;
}

void RecordingGuidanceLink::SetSpeeds(uint16_t aveSpeed1, uint16_t aveSpeed2, uint16_t aveSpeed3) {
  // Order is reversed and then repeated: speeds 30, 60, 80 become {80, 60, 30, 80, 60, 30}.
  const uint16_t setting[6] = {aveSpeed3, aveSpeed2, aveSpeed1, aveSpeed3, aveSpeed2, aveSpeed1};
  std::copy(setting, setting + 6, speeds);
}

void FixedPositionFront::CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) {
  (void)mode;
  if (destination != nullptr) destination->Assign(record.point);
}
// The parameter is named other because record is the member being overwritten.
void FixedPositionFront::SetPosition(const LOC_PositionRecord& other, uint32_t flag) {
  (void)flag;
  record.point.Assign(other.point);
  record.word = other.word;
  record.byte = other.byte;
}
void FixedPositionFront::GetPosition(LOC_PositionRecord* out, uint32_t selector) {
  (void)selector;
  if (out == nullptr) return;
  out->point.Assign(record.point);
  out->word = record.word;
  out->byte = record.byte;
}
// Changes just these four fields and keeps the rest of the record. Speed is in tenths, so 600
// means 60 km/h.
void FixedPositionFront::Set(uint16_t speed, uint16_t roadClass, bool defaultSpeed, uint8_t located) {
  record.point.valueA = speed;
  record.point.valueF = roadClass;
  record.point.linkBytes[0] = located;
  record.point.linkTail[1] = defaultSpeed ? 1 : 0;
}

// The reset comes first so that leftovers of an earlier case are gone before the doubles go in,
// and the pointer is set before the access functions that return it are installed.
GdmHarness::GdmHarness() {
  GDM_ResetState();
  GDM_SetGuidanceLink(&link);
  gFront = &position;
  LOC_SetPositionAccess({&GetFront, &ReleaseFront});
}

// Members are destroyed after this body, so the link and position still exist while the state is
// reset and the accessors are withdrawn.
GdmHarness::~GdmHarness() {
  GDM_ResetState();
  LOC_SetPositionAccess({});
  gFront = nullptr;
}

// Init runs before Start, and both see the link as it stands now, so settings such as
// makeGenerator must be made before this call. Returns null if there is no manager.
GDM_Proxy* GdmHarness::Started() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr) {
    gdm->Init();
    gdm->Start();
  }
  return gdm;
}
