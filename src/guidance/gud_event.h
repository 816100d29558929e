// Guidance events: the FIFO through which the engine tells the user interface what changed.
#pragma once

#include <cstdint>

class GUD_Task;

struct GUD_Event {
  uint32_t id;
  uint32_t p1;
  uint32_t p2;
  uint32_t p3;
};

enum GUD_EventId : uint32_t {
  GUD_EV_GUIDE_START = 1,
  GUD_EV_FINISH = 2,
  GUD_EV_FLYING_RRT = 3,
  GUD_EV_AUTO_RRT = 4,
  GUD_EV_RRT_STOP = 5,
  GUD_EV_PASS_DROP = 6,
  GUD_EV_DIST_INFO_CHG = 7,
  GUD_EV_ROAD_NAME_CHG = 8,
  GUD_EV_ROUTE_CONDUCTOR = 9,
  GUD_EV_HWY_DAT_CHG = 10,
  GUD_EV_FIRST_GUIDANCE = 11,
  GUD_EV_ROUTE_STS_CHG = 12,
  GUD_EV_GUIDE_POINT_CHG = 13,
  GUD_EV_ARW_DAT_CHG = 14,
  GUD_EV_DISP_INFO_ON = 15,
  GUD_EV_DISP_TOLL_INFO_OFF = 16,
  GUD_EV_SIGNAL_ON = 17,
  GUD_EV_ALL_SIGNAL_OFF = 18,
  GUD_EV_TOUR_TIME_END = 19,
  GUD_EV_UNDEF_EVENT = 20,
  GUD_EV_VOICE = 33,
};

// Builds {id, p1, p2, 0} (p1 and p2 read from the guidance data manager where the id carries them)
// and queues it; ids outside 1..20 are not queued.
void GUD_GM_QueueEvent(uint32_t id);
// Queues the event, then writes its trace text through the task's logger.
void GUD_GM_NotifyEvent(GUD_Task* task, uint32_t id);
// Queues a voice event (id 33) as the voice output built it.
void GUD_GM_QueueVoiceEvent(uint32_t sentence, uint32_t distance, uint32_t direction);

bool GUD_IsEventQueueEmpty();
// Copies the oldest event out and removes it; false, copying nothing, when the queue is empty.
bool GUD_PopEvent(GUD_Event* event);
void GUD_ClearEvents();
uint32_t GUD_GetEventCount();
