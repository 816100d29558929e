// The trigger point of a guide point and its display notice.
#include <cstdint>
#include <new>

#include "guidance/gud_event.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "guidedata/gdm_interface.h"
#include "platform/geo.h"
#include "routeplan/pdm_route_reader.h"

namespace {

constexpr uint32_t kFarHighwayMetres = 2500;
constexpr uint32_t kFarMetres = 1200;
constexpr uint16_t kKindHighway = 0x100;
constexpr int32_t kShortRangeMetres = 31;
constexpr uint32_t kNoticeFlags = 0xFFFF0000u;

// The announcement item kinds a trigger point prepares.
constexpr uint32_t kItemPlain = 2;
constexpr uint32_t kItemPassing = 3;
constexpr uint32_t kItemFinal = 4;

}  // namespace

GUD_TP_TrigPoint::~GUD_TP_TrigPoint() {
  delete notice_;
  delete voice_;
  delete arrivalVoice_;
}

// Without an entry the word is 0, which matches none of the kind tests below.
uint16_t GUD_TP_TrigPoint::KindWord() const {
  return data_ != nullptr && data_->Entry() != nullptr ? data_->Entry()->guidePointKind : 0;
}

// The notice is made only for flags from bit 16 up and the voice only for a record with codes.
// Either may therefore be null, and the other methods test for that.
void GUD_TP_TrigPoint::Init() {
  GUD_TP_TrigControl* control = data_ != nullptr ? data_->Control() : nullptr;
  if ((record_.flags & kNoticeFlags) != 0 && notice_ == nullptr) {
    notice_ = new (std::nothrow) GUD_TP_DisplayNotice(control, task_, record_.flags);
  }
  if (record_.codeCount == 0 || voice_ != nullptr) return;
  const uint16_t guide = data_ != nullptr ? data_->GuideNumber() : 0;
  const uint8_t kind = static_cast<uint8_t>(KindWord() & 0xFF);
  uint32_t itemKind = kItemPlain;
  if (TestFlag(GUD_TP_FINAL)) {
    itemKind = kItemFinal;
    // Only created here; Speak prepares it at the moment of arrival.
    arrivalVoice_ = new (std::nothrow) GUD_TP_ArrivalItem(control, task_, kItemFinal);
  } else if (kind >= 6 && kind <= 9 && TestFlag(GUD_TP_PASS)) {
    itemKind = kItemPassing;
  }
  voice_ = new (std::nothrow) GUD_TP_GuideItem(guide, record_, control, itemKind);
  if (voice_ != nullptr) voice_->Prepare();
}

uint32_t GUD_TP_TrigPoint::OwnLeadDistance() { return voice_ != nullptr ? voice_->LeadDistance() : 0; }

// False also when the route, its last point or the distance cannot be read, so a final trigger
// keeps waiting instead of firing on an unknown position.
bool GUD_TP_TrigPoint::NearRouteEnd() const {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) return false;
  const uint16_t count = route.GetPointCount();
  if (count == 0) return false;
  GeoPoint last;
  if (route.GetPointPos(1, static_cast<uint16_t>(count - 1), &last) != 0) return false;
  uint32_t metres = 0;
  const GEO_Pair vehicle = GUD_PositionView(task_->GetLastPosition()).Position();
  if (GEO_DistanceAndBearing(vehicle, {last.GetLongitude(), last.GetLatitude()}, &metres, nullptr) != 0) return false;
  return metres <= GUD_ARRIVAL_METRES;
}

// withArrival governs all speech, the guide item's as well as the arrival's. Without it only the
// notice fires, and that only while the point is still ahead.
void GUD_TP_TrigPoint::Speak(int32_t distance, bool withArrival) {
  if (notice_ != nullptr && distance > 0) notice_->Fire(KindWord());
  if (!withArrival) return;
  if (voice_ != nullptr) voice_->Speak();
  if (TestFlag(GUD_TP_FINAL)) {
    if (data_ != nullptr && data_->Control() != nullptr) data_->Control()->SetFinished();
    if (arrivalVoice_ != nullptr && arrivalVoice_->Prepare()) arrivalVoice_->Speak();
  }
}

// 0 means that the trigger stays pending. 1 does not mean that something was said: the opening
// branch also returns it when it keeps silent.
int32_t GUD_TP_TrigPoint::CheckFire(int32_t distance) {
  GUD_TP_TrigControl* control = data_ != nullptr ? data_->Control() : nullptr;
  if (task_ == nullptr || control == nullptr) return 0;  // no route position to measure from
  const uint16_t kindWord = KindWord();

  // The far announcement: the first one of a drive only marks the opening as done.
  if (TestFlag(GUD_TP_OPENING)) {
    uint8_t& opening = control->OpeningDone();
    if (opening == 0) {
      opening = 1;
      return 1;
    }
    const int64_t limit = (kindWord & kKindHighway) != 0 ? kFarHighwayMetres : kFarMetres;
    if (distance > limit) {
      if (notice_ != nullptr) notice_->Fire(kindWord);
      if (voice_ != nullptr) {
        // Init prepared the item without a distance, so the present one is set just before
        // speaking.
        voice_->SetDistance(distance);
        voice_->Speak();
      }
    }
    return 1;
  }

  // A short-range trigger waits while side branches lie ahead of the guide point.
  if (TestFlag(GUD_TP_SHORT_LEAD)) {
    const GUD_ArrowItem* arrow = data_->Arrow();
    // A missing arrow is treated like side branches ahead; below 31 m the trigger waits no longer.
    if ((arrow == nullptr || arrow->sideBranchCountCopy != 0) && distance >= kShortRangeMetres) return 0;
  }
  if (TestFlag(GUD_TP_FINAL) && !NearRouteEnd()) return 0;

  // The window is two seconds of driving either side of the trigger distance.
  const uint16_t speedWord = GUD_PositionView(task_->GetLastPosition()).Speed();
  const uint32_t kmh = speedWord == 0 ? 1u : speedWord / 10u;
  // Whole metres per second, rounded down: a speed word of 500 is 50 km/h, which gives 13 and a
  // window of 26 m. At 3 km/h or less the window is 0.
  const int64_t window = 2 * static_cast<int64_t>(kmh * 1000u / 3600u);
  int64_t target = record_.distance;
  // The lead distance moves the trigger further out to leave road for the words. A record of 200 m
  // with a lead of 40 m aims at 240 m, and with a window of 26 m it fires from 266 m down to 214
  // m.
  if (!TestFlag(GUD_TP_PASS)) target += OwnLeadDistance();
  const int64_t early = static_cast<int64_t>(distance) - target;
  if (early > window) return 0;
  if (early >= -window) {
    // A passing trigger does not use the early half of the window; it waits until the target
    // distance is reached.
    if (TestFlag(GUD_TP_PASS) && early >= 1) return 0;
    Speak(distance, true);
    return 1;
  }

  // The window has passed: the notice still shows; the words only when they fit before the next.
  if (voice_ != nullptr && TestFlag(GUD_TP_LATE)) {
    if (data_->HasRoom(distance, kmh)) {
      Speak(distance, true);
      return 1;
    }
    Speak(distance, false);
    // A late passing trigger without room for its words stays pending, while other kinds are
    // finished with the notice alone.
    return TestFlag(GUD_TP_PASS) ? 0 : 1;
  }
  Speak(distance, false);
  return 1;
}

void GUD_TP_DisplayNotice::Fire(uint16_t kindWord) {
  if (flags_ <= 0xFFFF) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  uint8_t unused = 0;
  // Without an owner a local takes the place of the toll state, so it starts at 0 and is forgotten
  // on return.
  uint8_t& dispOn = owner_ != nullptr ? owner_->TollDisplayOn() : unused;
  uint32_t word = 0;
  if ((flags_ & 0x10000) != 0 && dispOn == 0) {
    word = 1;
    if (gdm != nullptr) gdm->SetDispInfoFlag(1);
    dispOn = 1;
  }
  if ((flags_ & 0x40000) != 0) {
    if (gdm != nullptr) gdm->SetDispSubFlag(1);
    word |= 4;
  }
  if ((flags_ & 0x80000) != 0) word |= 8;
  if ((flags_ & 0x20000) != 0) word |= 2;
  if ((flags_ & 0x100000) != 0) word |= 16;
  // This flag counts only for kind words from 0x8000 to 0x9FFF, and not when the 0x10000 branch
  // has just turned the display on.
  if ((kindWord & 0xE000) == 0x8000 && (flags_ & 0x200000) != 0 && dispOn == 0) {
    word |= 1;
    if (gdm != nullptr) {
      gdm->SetDispInfoFlag(1);
      gdm->SetFirstPointPassed(1);
    }
    dispOn = 1;
    GUD_GM_NotifyEvent(task_, GUD_EV_GUIDE_POINT_CHG);
  }
  // The five lower flags end up 16 bits further down: 0x60000 gives 6. Flag 0x10000 adds nothing
  // while the toll display is on, and a word of 0 sends no event.
  if (word != 0) {
    if (gdm != nullptr) gdm->SetDispInfoWord(word);
    GUD_GM_NotifyEvent(task_, GUD_EV_DISP_INFO_ON);
  }
}
