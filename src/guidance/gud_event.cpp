/*
 * Turns engine changes into events on the queue in the engine state and hands them out oldest
 * first. GUD_GM_QueueEvent reads the parameters from the guidance data manager at queueing time,
 * so a reader gets the values of that moment. GUD_GM_NotifyEvent queues through it and then
 * traces. Voice events are pushed directly, because their id 33 lies outside the range
 * GUD_GM_QueueEvent accepts.
 */
#include "guidance/gud_event.h"

#include "guidance/gud_engine_state.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_task.h"
#include "guidance/gud_trace.h"
#include "guidedata/gdm_interface.h"

namespace {

// Indexed by event id, so the order must follow GUD_EventId: entry 7 is the text of
// GUD_EV_DIST_INFO_CHG. Entry 0 is a filler, as ids start at 1.
const WCHAR* const kEventText[] = {
    nullptr,
    u"<-GUIDE_START", u"<-FINISH", u"<-FLYING_RRT", u"<-AUTO_RRT", u"<-RRT_STOP", u"<-PASS_DROP",
    u"<-DIST_INFO_CHG", u"<-ROAD_NAME_CHG", u"<-ROUTE_CONDUCTOR", u"<-HWY_DAT_CHG", u"<-FIRST_GUIDANCE",
    u"<-ROUTE_STS_CHG", u"<-GUIDE_POINT_CHG", u"<-ARW_DAT_CHG", u"<-DISP_INFO_ON", u"<-DISP_TOLL_INFO_OFF",
    u"<-SIGNAL_ON", u"<-ALL_SIGNAL_OFF", u"<-TOUR_TIME_END", u"<-UNDEF_EVENT",
};

uint32_t NextGuidePointNumber(GDM_Interface* gdm) {
  // The display data's number, kept in 16 bits; 0xFFFF without a guide point.
  return gdm != nullptr ? static_cast<uint16_t>(gdm->GetStagedListId()) : 0xFFFFu;
}

}  // namespace

void GUD_GM_QueueEvent(uint32_t id) {
  if (id < GUD_EV_GUIDE_START || id > GUD_EV_UNDEF_EVENT) return;
  GDM_Proxy* gdm = GDM_GetInstance();
  GUD_Event event = {id, 0, 0, 0};
  switch (id) {
    case GUD_EV_PASS_DROP:
      event.p1 = (gdm != nullptr && gdm->DemoIsActive() == 1) ? 1 : 0;
      break;
    case GUD_EV_DIST_INFO_CHG:
    case GUD_EV_GUIDE_POINT_CHG:
    case GUD_EV_ARW_DAT_CHG:
      event.p1 = NextGuidePointNumber(gdm);
      break;
    case GUD_EV_DISP_INFO_ON:
      event.p1 = NextGuidePointNumber(gdm);
      event.p2 = gdm != nullptr ? gdm->GetDispInfoWord() : 0;
      break;
    case GUD_EV_SIGNAL_ON:
      event.p1 = gdm != nullptr ? gdm->GetSignalWord() : 0;
      break;
    default:
      break;
  }
  GUD_State().events.push_back(event);
}

void GUD_GM_NotifyEvent(GUD_Task* task, uint32_t id) {
  GUD_GM_QueueEvent(id);
  GUD_TraceLogger* logger = task != nullptr ? task->GetLogger() : nullptr;
  // Without a logger the event stays queued and the trace flags stay armed.
  if (logger == nullptr) return;
  GUD_EngineState& state = GUD_State();
  switch (id) {
    case GUD_EV_DIST_INFO_CHG:
      // One trace per arming: further distance events are queued but not written until the flag is
      // set again.
      if (state.distanceTraceArmed) {
        state.distanceTraceArmed = false;
        logger->Write(kEventText[id]);
      }
      break;
    case GUD_EV_HWY_DAT_CHG:
      if (state.highwayTraceArmed) {
        state.highwayTraceArmed = false;
        logger->Write(kEventText[id]);
      }
      break;
    case GUD_EV_DISP_INFO_ON: {
      logger->Write(kEventText[id]);
      GDM_Interface* gdm = GDM_GetInstance();
      // The word is read again as the display side would; its lane line follows the guide item data.
      if (gdm != nullptr) gdm->GetDispInfoWord();
      break;
    }
    default:
      if (id >= GUD_EV_GUIDE_START && id < GUD_EV_UNDEF_EVENT) {
        logger->Write(kEventText[id]);
      } else {
        // Id 20 and ids outside 1..20 end here; id 33, for example, was not queued above but still
        // leaves this text.
        logger->Write(kEventText[GUD_EV_UNDEF_EVENT]);
      }
      break;
  }
}

void GUD_GM_QueueVoiceEvent(uint32_t sentence, uint32_t distance, uint32_t direction) {
  GUD_State().events.push_back({GUD_EV_VOICE, sentence, distance, direction});
}

bool GUD_IsEventQueueEmpty() { return GUD_State().events.empty(); }

bool GUD_PopEvent(GUD_Event* event) {
  auto& events = GUD_State().events;
  if (events.empty()) return false;
  // With a null pointer the oldest event is dropped uncopied.
  if (event != nullptr) *event = events.front();
  events.pop_front();
  return true;
}

void GUD_ClearEvents() { GUD_State().events.clear(); }

uint32_t GUD_GetEventCount() { return static_cast<uint32_t>(GUD_State().events.size()); }
