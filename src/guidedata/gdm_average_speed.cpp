/*
 * Learns a typical driving speed for two road classes from position samples. Each located sample
 * moves its class's ring on by one slot, and the clamped ring mean becomes the class average; when
 * it differs from the learned value, it replaces that value and is posted for saving. Defaults
 * come from the speed setting in km/h and are held times ten. StartAverageSpeed loads defaults,
 * asks the engine to restore the saved value and sets skipNext_, which turns a following Start
 * into a no-op; otherwise Start fills the rings from the defaults.
 */
#include "guidedata/gdm_average_speed.h"

#include <algorithm>
#include <cstring>

#include "guidedata/gdm_guidance_link.h"
#include "guidedata/gdm_state.h"
#include "platform/log.h"
#include "routeplan/loc_position_if.h"

namespace {

const WCHAR kSource[] = u"GDM_AverageSpeed";
constexpr uint16_t kLowest = 100;    // 10 km/h
constexpr uint16_t kHighest = 1600;  // 160 km/h
// The source lines given with each report of a missing task or store.
constexpr uint32_t kRestoreTaskLine = 234, kRestoreStoreLine = 242;
constexpr uint32_t kResetTaskLine = 537, kResetStoreLine = 545;
constexpr uint32_t kUpdateTaskLine = 653, kUpdateStoreLine = 661;
constexpr uint32_t kNoOption = 0xFFFFFFFFu;

// The position record's fields the learner reads.
uint32_t Odometer(const PATH_PointRecord& r) { return r.travelledDistance; }
uint16_t Speed(const PATH_PointRecord& r) { return r.valueA; }
uint8_t LocatedFlag(const PATH_PointRecord& r) { return r.linkBytes[0]; }
uint8_t DefaultSpeedFlag(const PATH_PointRecord& r) { return r.linkTail[1]; }
uint16_t RoadClass(const PATH_PointRecord& r) { return r.valueF; }

// Road classes 0 and 1 share ring 0, and higher ones use ring 1.
uint32_t ClassIndex(uint16_t roadClass) { return roadClass > 1 ? 1 : 0; }

struct EngineHandles {
  GDM_GuidanceLink* link = nullptr;
  GDM_EngineTask* task = nullptr;
  GDM_SpeedStore* store = nullptr;
};

// Fetches the controller's task and the speed save area afresh; reports the first that is missing.
bool FetchHandles(EngineHandles* h, uint32_t taskLine, uint32_t storeLine) {
  h->link = GDM_GetGuidanceLink();
  h->task = h->link != nullptr ? h->link->GetControllerTask() : nullptr;
  if (h->task == nullptr) {
    LOG_ReportError(kSource, taskLine, GDM_ERR_NO_TASK, kNoOption);
    return false;
  }
  h->store = h->link->GetAveSpeedStore();
  if (h->store == nullptr) {
    LOG_ReportError(kSource, storeLine, GDM_ERR_NO_STORE, kNoOption);
    return false;
  }
  return true;
}

}  // namespace

void GDM_AverageSpeed::GetDefaultSpeeds(uint16_t out[3]) const {
  if (out == nullptr) return;
  uint16_t setting[6] = {};
  // Without a link the zeroed array stands, so the defaults come out as 0 km/h.
  if (GDM_GuidanceLink* link = GDM_GetGuidanceLink()) link->GetSpeedSetting(setting);
  // The setting is ordered aveSpeed3, aveSpeed2, aveSpeed1: class 0 takes aveSpeed1, class 1 aveSpeed3.
  out[0] = setting[2];
  out[1] = setting[2];
  out[2] = setting[0];
}

void GDM_AverageSpeed::GetAverageSpeeds(uint16_t out[3]) const {
  if (out == nullptr) return;
  // Adding 0.5 before the cast rounds to the nearest km/h: 456 becomes 46.1 and is cut to 46.
  out[0] = out[1] = static_cast<uint16_t>(average_[0] * 0.1 + 0.5);
  out[2] = static_cast<uint16_t>(average_[1] * 0.1 + 0.5);
}

void GDM_AverageSpeed::TakeDefaults(const uint16_t d[3]) {
  learned_[0] = static_cast<uint16_t>(d[0] * 10);
  learned_[1] = static_cast<uint16_t>(d[2] * 10);
}

void GDM_AverageSpeed::Fill() {
  for (uint32_t c = 0; c < 2; ++c) {
    average_[c] = learned_[c];
    // With equal samples in all slots the ring mean starts at the learned value, and one new
    // sample moves it by a sixteenth of the difference.
    std::fill(ring_[c], ring_[c] + GDM_SPEED_RING, learned_[c]);
  }
}

void GDM_AverageSpeed::Start() {
  if (skipNext_ != 0) return;
  uint16_t d[3];
  GetDefaultSpeeds(d);
  TakeDefaults(d);
  std::copy(d, d + 3, lastDefaults_);
  Fill();
  next_[0] = next_[1] = 1;
}

void GDM_AverageSpeed::StartAverageSpeed() {
  uint16_t d[3];
  GetDefaultSpeeds(d);
  skipNext_ = 1;
  TakeDefaults(d);
  EngineHandles h;
  if (!FetchHandles(&h, kRestoreTaskLine, kRestoreStoreLine)) return;
  // On a nonzero result the defaults are set again, so Fill spreads them and not whatever the call
  // left in learned_.
  if (h.link->ExecutePayload(h.task, h.store) != 0) TakeDefaults(d);
  Fill();
  next_[0] = next_[1] = 1;
}

bool GDM_AverageSpeed::Save(uint32_t taskLine, uint32_t storeLine) {
  EngineHandles h;
  if (!FetchHandles(&h, taskLine, storeLine)) return false;
  h.link->PostPayload(h.task, h.store);
  return true;
}

void GDM_AverageSpeed::SampleAverageSpeed() {
  LOC_PositionRecord& record = GDM_State().learnerPosition;
  sampled_ = 0;
  LOC_PositionIf* front = LOC_PositionInstanceViaTable();
  if (front == nullptr) return;
  front->GetPosition(&record, 0);
  const PATH_PointRecord& r = record.point;
  if (LocatedFlag(r) != 1) return;
  sampled_ = 1;
  const uint32_t c = ClassIndex(RoadClass(r));
  if (DefaultSpeedFlag(r) == 1) {
    uint16_t d[3];
    GetDefaultSpeeds(d);
    ring_[c][next_[c]] = static_cast<uint16_t>((c == 0 ? d[0] : d[2]) * 10);
  } else {
    lastOdometer_[c] = Odometer(r);
    // The first measured speed after StartAverageSpeed is dropped: its slot keeps the old value,
    // though the index still moves on.
    if (skipNext_ == 0) {
      ring_[c][next_[c]] = Speed(r);
    } else {
      skipNext_ = 0;
    }
  }
  next_[c] = (next_[c] + 1) % GDM_SPEED_RING;
  UpdateClass(c);
}

void GDM_AverageSpeed::UpdateClass(uint32_t c) {
  uint32_t sum = 0;
  for (uint16_t sample : ring_[c]) sum += sample;
  // The factor is 1/16 and the fraction is cut: fifteen samples of 400 and one of 560 sum to 6560
  // and give 410.
  uint16_t avg = static_cast<uint16_t>(static_cast<uint32_t>(sum * 0.0625));
  avg = std::clamp(avg, kLowest, kHighest);
  average_[c] = avg;
  if (avg == learned_[c]) return;
  learned_[c] = avg;
  Save(kUpdateTaskLine, kUpdateStoreLine);
}

void GDM_AverageSpeed::ResetAverageSpeed() {
  uint16_t d[3];
  GetDefaultSpeeds(d);
  TakeDefaults(d);
  Fill();
  // The defaults are noted here only once the save is posted; otherwise a later
  // RefreshDefaultSpeeds still compares against the older ones.
  if (Save(kResetTaskLine, kResetStoreLine)) std::copy(d, d + 3, lastDefaults_);
}

uint32_t GDM_AverageSpeed::RefreshDefaultSpeeds() {
  uint16_t d[3];
  GetDefaultSpeeds(d);
  if (std::equal(d, d + 3, lastDefaults_)) return 0;
  ResetAverageSpeed();
  // Noted whether or not the save was posted, so one change of the setting causes one reset from
  // here.
  std::copy(d, d + 3, lastDefaults_);
  return 1;
}

void GDM_AverageSpeed::GetSpeedSamples(GDM_SpeedSamples* ring0, uint32_t* next0, GDM_SpeedSamples* ring1,
                                       uint32_t* next1) const {
  if (ring0 != nullptr) std::copy(ring_[0], ring_[0] + GDM_SPEED_RING, ring0->samples);
  if (next0 != nullptr) *next0 = next_[0];
  if (ring1 != nullptr) std::copy(ring_[1], ring_[1] + GDM_SPEED_RING, ring1->samples);
  if (next1 != nullptr) *next1 = next_[1];
}

void GDM_AverageSpeed::GetSaveData(const uint8_t** data, uint32_t* size) const {
  for (uint32_t c = 0; c < 2; ++c) {
    // The low byte goes first: 410 is 0x019A and is stored as 9A 01. The caller gets a pointer
    // into this object, and the next call rewrites those bytes.
    saveData_[2 * c] = static_cast<uint8_t>(learned_[c] & 0xFF);
    saveData_[2 * c + 1] = static_cast<uint8_t>(learned_[c] >> 8);
  }
  if (data != nullptr) *data = saveData_;
  if (size != nullptr) *size = GDM_SAVE_BYTES;
}

void GDM_AverageSpeed::SetSaveData(const uint8_t* data) {
  if (data == nullptr) return;
  for (uint32_t c = 0; c < 2; ++c) {
    // Only learned_ changes here; the rings and averages follow when Fill runs.
    learned_[c] = static_cast<uint16_t>(data[2 * c] | (data[2 * c + 1] << 8));
  }
}
