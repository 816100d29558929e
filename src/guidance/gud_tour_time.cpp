/*
 * Keeps the local time at which driving along the route began and turns it into bytes and back.
 * Start latches the time once, when the route match, the guidance state and the speed all agree,
 * and Clear arms it again. GetState and SetState walk the fields through the same index order, so
 * saved bytes restore the same start.
 */
#include "guidance/gud_tour_time.h"

#include "guidance/gud_clock.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_route_task.h"
#include "routeplan/path_bytes.h"

namespace {

constexpr uint32_t kTimeFields = 8;

// The index also fixes the byte offset 2 + 2 * i in the saved state: the hour, index 4, lies at
// byte 10.
WORD* Field(SYSTEMTIME& t, uint32_t i) {
  WORD* const fields[kTimeFields] = {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay,
                                     &t.wHour, &t.wMinute, &t.wSecond, &t.wMilliseconds};
  return fields[i];
}

}  // namespace

bool GUD_TourTime::IsMoving(uint16_t threshold) const {
  if (task_ == nullptr) return false;
  const GUD_PositionView position(task_->GetLastPosition());
  if (position.SaveSuppress() != 0 || position.Located() != 1) return false;
  return position.Speed() > threshold;
}

void GUD_TourTime::Start() {
  if (started_ != 0 || task_ == nullptr) return;
  if (task_->GetRouteMatchState() != 1 || task_->GetGuidanceState() != 1 || !IsMoving(GUD_TOUR_START_SPEED)) return;
  GUD_GetLocalTime(&start_);
  started_ = 1;
  if (GUD_PositionView(task_->GetLastPosition()).SaveSuppress() == 0) GUD_PostGuideInfoSave();
}

void GUD_TourTime::Clear() {
  started_ = 0;
  start_ = {};
}

uint8_t GUD_TourTime::GetStart(SYSTEMTIME* start) {
  // Before the tour has started the caller's time is left untouched.
  if (started_ != 0 && start != nullptr) *start = start_;
  return static_cast<uint8_t>(started_);
}

void GUD_TourTime::GetState(uint8_t out[GUD_TOUR_STATE_BYTES]) const {
  SYSTEMTIME t = start_;
  PATH_PutLe16(out, started_);
  for (uint32_t i = 0; i < kTimeFields; ++i) PATH_PutLe16(out + 2 + 2 * i, *Field(t, i));
  out[18] = 0;
  out[19] = 0;
}

void GUD_TourTime::SetState(const uint8_t in[GUD_TOUR_STATE_BYTES]) {
  started_ = PATH_Le16(in);
  for (uint32_t i = 0; i < kTimeFields; ++i) *Field(start_, i) = PATH_Le16(in + 2 + 2 * i);
}
