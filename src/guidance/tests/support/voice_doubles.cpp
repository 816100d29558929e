/*
 * Stands in for the voice and trigger modules so that tests can script their answers and read back
 * what was asked of them. VoiceServicesDouble and TrigPoints register themselves on construction
 * and publish a file-wide pointer, through which the buffers, devices, elements and trigger points
 * find their scripts and logs. A trigger point that fires speaks its items, and the resulting
 * voice events wait in the guidance event queue. VoiceListener::Drain plays them through the real
 * engine, while VoiceHarness::SpokenSentences only collects their ids. Both empty the same queue,
 * so an event reaches whichever pops it first.
 */
#include "guidance/tests/support/voice_doubles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chorvel/chorvel.h"
#include "chorvel/tests/chorvel_testing.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr uint32_t kIndexStart = 100;
constexpr uint32_t kIndexEntries = 294;
constexpr uint32_t kRecordsStart = kIndexStart + 2 * kIndexEntries;  // 688

// Writes the low byte first whatever the host's byte order, so 688 (0x2B0) becomes B0 02 00 00.
// The vector must already reach past the last byte written.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Set and cleared by the constructors and destructors of the two classes, so one instance of each
// can be live at a time. The doubles test for null because they may outlive them.
VoiceServicesDouble* gServices = nullptr;
TrigPoints* gPoints = nullptr;

// A phrase of 0 marks a free slot, so filling by FreeSlot keeps the phrases contiguous from slot
// 0. The slot count is capped at the array's 16.
class BufferDouble : public GUD_VG_VoiceBuffer {
 public:
  explicit BufferDouble(uint32_t slots) : slots_(slots > 16 ? 16 : slots) {}
  // Logs the phrases up to the first free slot; an empty buffer still adds an empty list.
  ~BufferDouble() override {
    if (gServices == nullptr) return;
    std::vector<uint32_t> phrases;
    for (uint32_t i = 0; i < slots_ && slot_[i].phrase != 0; ++i) phrases.push_back(slot_[i].phrase);
    gServices->lists.push_back(phrases);
  }
  GUD_VG_BufferSlot* FreeSlot() override {
    for (uint32_t i = 0; i < slots_; ++i) {
      if (slot_[i].phrase == 0) return &slot_[i];
    }
    return nullptr;
  }
  GUD_VG_BufferSlot* SlotAt(uint32_t i) override { return i < slots_ ? &slot_[i] : nullptr; }
  void Clear() override {
    for (GUD_VG_BufferSlot& s : slot_) s = {};
  }

 private:
  uint32_t slots_;
  GUD_VG_BufferSlot slot_[16] = {};
};

class DeviceDouble : public GUD_VG_VoiceDevice {
 public:
  void Start(uint32_t mode, uint32_t value) override {
    if (gServices == nullptr) return;
    gServices->starts.emplace_back(mode, value);
    if (gServices->onStart) {
      // One level only: an announcement started from inside the hook does not run it again.
      auto hook = std::move(gServices->onStart);
      // A moved-from std::function has an unspecified value, so it is emptied explicitly. The hook
      // may install a new one for the next start.
      gServices->onStart = nullptr;
      hook();
    }
  }
  void ReleaseState() override {
    if (gServices != nullptr) ++gServices->releases;
  }
  void ReleaseData() override {}
};

class ElementDouble : public GUD_VG_PhraseItem {
 public:
  explicit ElementDouble(uint32_t placeholder) : GUD_VG_PhraseItem(placeholder) {
    if (gServices == nullptr) return;
    auto d = gServices->direction.find(placeholder);
    if (d != gServices->direction.end()) SetDirection(d->second);
  }
  // Puts no phrase into the buffer; it only returns the scripted status, or 0 where none is set.
  uint32_t Append(GUD_VG_VoiceBuffer*) override {
    if (gServices == nullptr) return 0;
    auto s = gServices->appendStatus.find(Number());
    return s != gServices->appendStatus.end() ? s->second : 0;
  }
};

GUD_TP_TrigPoint* MakePoint(GUD_RouteTask* task, GUD_TP_TrigData* data, const GUD_TP_TrigRecord& record) {
  if (gPoints != nullptr) {
    // Logged before the filter is asked, so a refused record appears in the log too.
    gPoints->made.push_back(record);
    if (gPoints->make && !gPoints->make(record)) return nullptr;
  }
  return new TrigPointDouble(task, data, record);
}

}  // namespace

// --- Sentence table ---

SyntheticSentenceTable SyntheticSentenceTable::Standard() {
  SyntheticSentenceTable t;
  // Items are plain phrase numbers or placeholders: 0x100 becomes 0xFFFF0100, the form by which
  // the scripted answers are keyed.
  const uint32_t distance = Placeholder(0x100);
  const uint32_t direction = Placeholder(0x11D);
  // Every number the trigger table says: the phrase 114, the distance and the direction.
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 18u, 19u, 20u, 21u, 22u,
                     23u, 24u, 26u, 29u, 31u, 33u, 36u, 41u, 42u, 43u, 44u, 46u, 47u, 99u, 100u, 118u, 119u, 125u,
                     127u, 128u, 129u, 130u, 131u, 132u, 133u, 134u, 135u, 136u}) {
    t.Set(n, {114, distance, direction});
  }
  t.Set(9, {114, distance, Placeholder(0x101), Placeholder(0x103), 57});
  t.Set(17, {114, distance, 55, direction});
  t.Set(25, {114, 1, direction});
  t.Set(48, {114, Placeholder(0x10E)});
  t.Set(72, {2, Placeholder(0x811D)});
  t.Set(97, {114, 292});
  t.Set(101, {Placeholder(0x105)});
  t.Set(102, {114, 306});
  t.Set(103, {114, distance, Placeholder(0x10A), 67, Placeholder(0x10B)});
  t.Set(112, {136});
  t.Set(114, {114, 307});
  t.Set(137, {Placeholder(0x811E), Placeholder(0x811D)});
  t.Set(154, {114, 510, Placeholder(0x10E)});
  return t;
}

std::vector<uint8_t> SyntheticSentenceTable::Build() const {
  // Sized in a first pass, a count word plus four bytes per item, so the writes below need no
  // growth. Three items take 16 bytes: if the first record starts at 688, the next starts at 704.
  size_t size = kRecordsStart;
  for (const auto& [number, items] : records_) size += 4 + 4 * items.size();
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), "RG_VOICE_DATA", 13);
  std::memcpy(b.data() + 16, "2005/01/18", 10);
  std::memcpy(b.data() + 28, "2.1", 3);
  PutLe32(b, 36, 288);
  PutLe32(b, 40, kIndexStart);
  PutLe32(b, 44, kRecordsStart);
  // Numbers without a record keep 0xFFFF in the index.
  for (uint32_t n = 0; n < kIndexEntries; ++n) PutLe16(b, kIndexStart + 2 * n, 0xFFFF);
  size_t at = kRecordsStart;
  for (const auto& [number, items] : records_) {
    // A number of 294 or more still gets its record but no index entry. Offsets count from the
    // start of the image and have 16 bits, so records must start below 65536.
    if (number < kIndexEntries) PutLe16(b, kIndexStart + 2 * number, static_cast<uint16_t>(at));
    PutLe32(b, at, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) PutLe32(b, at + 4 + 4 * i, items[i]);
    at += 4 + 4 * items.size();
  }
  // Comes last so that a raw entry replaces the offset computed for the same number.
  for (const auto& [number, offset] : rawIndex_) PutLe16(b, kIndexStart + 2 * number, offset);
  return b;
}

// --- Voice services ---

VoiceServicesDouble::VoiceServicesDouble() {
  // The image is built before the services are installed, so the table is ready for the first
  // caller.
  UseTable(SyntheticSentenceTable::Standard());
  gServices = this;
  GUD_VG_SetVoiceServices(this);
}

VoiceServicesDouble::~VoiceServicesDouble() {
  GUD_VG_SetVoiceServices(nullptr);
  gServices = nullptr;
}

GUD_VG_VoiceBuffer* VoiceServicesDouble::NewVoiceBuffer() { return new BufferDouble(bufferSlots); }
GUD_VG_VoiceDevice* VoiceServicesDouble::NewVoiceDevice() { return new DeviceDouble(); }

GUD_VG_PhraseItem* VoiceServicesDouble::NewElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber,
                                                   uint32_t placeholder, int32_t distance) {
  made.push_back({elementClass, guideNumber, placeholder, distance});
  return new ElementDouble(placeholder);
}

// Returns the full phrase count even when fewer fit: five phrases with a capacity of 3 write three
// and return 5.
uint32_t VoiceServicesDouble::LookupDetail(uint32_t placeholder, uint32_t index, uint32_t* phrases, uint32_t capacity) {
  auto d = details.find({placeholder, index});
  if (d == details.end()) return 0;
  uint32_t n = 0;
  for (uint32_t p : d->second) {
    if (n < capacity) phrases[n] = p;
    ++n;
  }
  return n;
}

// The pointer refers to the image itself, so it holds only until the image is changed or replaced.
const uint8_t* VoiceServicesDouble::SentenceTable(size_t* size) {
  *size = image.size();
  return image.empty() ? nullptr : image.data();
}

// --- Trigger points ---

TrigPoints::TrigPoints() {
  gPoints = this;
  GUD_TP_SetTrigPointMaker(&MakePoint);
}

TrigPoints::~TrigPoints() {
  GUD_TP_SetTrigPointMaker(nullptr);
  gPoints = nullptr;
}

TrigPoints* TrigPoints::Current() { return gPoints; }

TrigPointDouble::~TrigPointDouble() = default;

void TrigPointDouble::Init() {
  const GUD_TP_TrigRecord& r = Record();
  // Set before the early return, so a record without codes can still fire its notice although it
  // has no items to speak.
  notice = r.flags > 0xFFFF;
  if (r.codeCount == 0) return;
  const uint16_t kindWord = Data()->Entry() != nullptr ? Data()->Entry()->guidePointKind : 0;
  // Only the low byte selects the kind: 0x0106 counts as 6. A missing entry gives 0, which is
  // outside the 6 to 9 range.
  const uint8_t kind = static_cast<uint8_t>(kindWord & 0xFF);
  const uint16_t guide = Data()->GuideNumber();
  uint32_t itemKind = 2;
  // The final flag wins over the pass flag.
  if (TestFlag(GUD_TP_FINAL)) {
    itemKind = 4;
    arrival = std::make_unique<GUD_TP_ArrivalItem>(Data()->Control(), Task(), 4);
  } else if (kind >= 6 && kind <= 9 && TestFlag(GUD_TP_PASS)) {
    itemKind = 3;
  }
  item = std::make_unique<GUD_TP_GuideItem>(guide, r, Data()->Control(), itemKind);
  if (gPoints != nullptr) gPoints->itemKinds.push_back(itemKind);
  item->Prepare();
}

void TrigPointDouble::Fire() {
  if (notice && gPoints != nullptr) gPoints->noticeFlags.push_back(Record().flags);
  if (item) item->Speak();
  if (arrival) {
    // The arrival item is prepared only now, after the guide item has spoken, whereas the guide
    // item was prepared in Init.
    arrival->Prepare();
    arrival->Speak();
  }
}

// With a record distance of 300, 301 answers 0 and 300 fires. Nothing remembers the firing, so a
// further call within range fires again. A script replaces all of this and must call Fire itself
// if it wants speech.
int32_t TrigPointDouble::CheckFire(int32_t distance) {
  if (gPoints != nullptr && gPoints->script) return gPoints->script(*this, distance);
  if (distance > Record().distance) return 0;
  Fire();
  return 1;
}

uint32_t TrigPointDouble::OwnLeadDistance() { return item ? item->LeadDistance() : 0; }

// Clears the three records first so that nothing from an earlier guide point with this number
// remains. Work memory must have been located beforehand.
void WriteGuidePoint(uint16_t guideNumber, uint16_t kindWord, uint16_t crossingFlags) {
  GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(guideNumber);
  *entry = {};
  entry->sequence = guideNumber;
  entry->guidePointKind = kindWord;
  GUD_CrossingItem* crossing = GUD_WorkMemory::CrossingItem(guideNumber);
  *crossing = {};
  crossing->flagWord = crossingFlags;
  GUD_ArrowItem* arrow = GUD_WorkMemory::ArrowItem(guideNumber);
  *arrow = {};
  arrow->sequence = guideNumber;
}

// --- Voice listener ---

VoiceListener::VoiceListener() : device_(std::make_unique<TempDeviceRoot>()), engine_(std::make_unique<CChorvel>()) {
  for (int i = 1; i <= 34; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.wav", i);
    std::filesystem::path to = device_->HostPath(std::string(kVoiceFolderRel) + "/" + name);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(std::string(ORVIK_VOICE_DIR) + "/" + name, to,
                               std::filesystem::copy_options::overwrite_existing);
  }
  engine_->SetVoiceFolder(kVoiceFolder);
  // Clears the log last, so that the played names start from an empty list.
  SoundLog_Clear();
}

VoiceListener::~VoiceListener() {
  // The engine goes first because its voice folder lies in the temporary device.
  engine_.reset();
  device_.reset();
}

std::vector<int> VoiceListener::Drain() {
  std::vector<int> answers;
  GUD_Event event;
  while (GUD_PopEvent(&event)) {
    if (event.id != GUD_EV_VOICE) {
      otherEvents.push_back(event);
      continue;
    }
    voiceEvents.push_back(event);
    answers.push_back(engine_->GuideSound(static_cast<LONG>(event.p1), static_cast<LONG>(event.p2),
                                          static_cast<LONG>(event.p3)));
    // Waits before the next event is popped, so that successive announcements do not overlap.
    WaitIdle(*engine_, 30000);
  }
  return answers;
}

std::vector<std::string> VoiceListener::Played() const { return PlayedNames(); }

// --- Harness ---

VoiceHarness::VoiceHarness() {
  // The harness and service members are already constructed here, so the manager initialises with
  // the doubles installed.
  GUD_WorkMemory::Locate();
  GUD_VoiceOutputManager::Instance()->Init();
}

// Runs before the members are destroyed, so the manager is released while the doubles are still
// installed.
VoiceHarness::~VoiceHarness() { GUD_VoiceOutputManager::Release(); }

GUD_VoiceOutputManager& VoiceHarness::Manager() { return *GUD_VoiceOutputManager::Instance(); }

// A value of 605 means 60.5 km/h.
void VoiceHarness::SetSpeed(uint16_t tenthKmh) { harness.Store().current.point.valueA = tenthKmh; }

// Events of other kinds are popped and dropped, so a test that needs them must read them first.
std::vector<uint32_t> VoiceHarness::SpokenSentences() {
  std::vector<uint32_t> out;
  GUD_Event event;
  while (GUD_PopEvent(&event)) {
    if (event.id == GUD_EV_VOICE) out.push_back(event.p1);
  }
  return out;
}
