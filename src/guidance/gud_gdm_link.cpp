#include "guidance/gud_gdm_link.h"

#include <algorithm>
#include <new>

#include "guidance/gud_demo_drive.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_request.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_save_file.h"
#include "guidance/gud_service.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_bytes.h"

void GUD_DataManagerLink::GetSpeedSetting(uint16_t speeds[6]) {
  GUD_SpeedSetting setting;
  if (controller_ != nullptr) controller_->GetSpeedSetting(&setting);
  std::copy(setting.words, setting.words + 6, speeds);
}

// The payloads run on the demo task.
GDM_EngineTask* GUD_DataManagerLink::GetControllerTask() {
  GUD_Task* task = controller_ != nullptr ? controller_->GetDemoTask() : nullptr;
  return reinterpret_cast<GDM_EngineTask*>(task);
}

// The speed save area's descriptor of the guidance task: the learner has it save each change of a
// learnt speed (into the area and its file) and restore the saved speeds when guidance resumes.
GDM_SpeedStore* GUD_DataManagerLink::GetAveSpeedStore() {
  GUD_RouteTask* task = controller_ != nullptr ? controller_->GetRouteTask() : nullptr;
  return reinterpret_cast<GDM_SpeedStore*>(task != nullptr ? task->GetSpeedFile() : nullptr);
}

namespace {
GUD_SaveFile* SpeedFileOf(GDM_SpeedStore* store) { return reinterpret_cast<GUD_SpeedFile*>(store); }
}  // namespace

void GUD_DataManagerLink::PostPayload(GDM_EngineTask* task, GDM_SpeedStore* store) {
  GUD_GM_PostPayload(reinterpret_cast<GUD_Task*>(task), SpeedFileOf(store));
}

uint32_t GUD_DataManagerLink::ExecutePayload(GDM_EngineTask* task, GDM_SpeedStore* store) {
  return GUD_GM_ExecutePayload(reinterpret_cast<GUD_Task*>(task), SpeedFileOf(store));
}

// The display side names the link as the records carry it: two 16-bit words, high half first.
uint32_t GUD_DataManagerLink::SearchRing(const LOC_PositionRecord* position, const uint8_t* linkId,
                                         uint32_t* distance, uint32_t* length, GDM_Position* start,
                                         GDM_Position* end) {
  if (position == nullptr || linkId == nullptr || distance == nullptr || length == nullptr || start == nullptr ||
      end == nullptr)
    return 0;
  GUD_PositionRecord record;
  record.point.Assign(position->point);
  record.word = position->word;
  record.byte = position->byte;
  const uint32_t id = (static_cast<uint32_t>(PATH_Le16(linkId)) << 16) | PATH_Le16(linkId + 2);
  GEO_Pair a{0, 0}, b{0, 0};
  const bool found = GUD_GP_Link::SearchRing(record, id, distance, length, &a, &b);
  *start = {a.longitude, a.latitude};
  *end = {b.longitude, b.latitude};
  return found ? 1 : 0;
}

GDM_DemoGenerator* GUD_DataManagerLink::CreateDemoGenerator(GDM_Impl* owner) {
  return new (std::nothrow) GUD_DM_FakeLocBuffer(owner);
}

GUD_DataManagerLink& GUD_GetDataManagerLink() {
  static GUD_DataManagerLink link;
  return link;
}
