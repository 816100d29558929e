// The publishing wrappers: each hands its values to the one guidance data manager operation it maps
// to, and some keep a copy or count their calls for the trace.
#pragma once

#include <cstdint>

#include "guidance/gud_records.h"
#include "guidedata/gdm_records.h"

class GUD_TraceLogger;

void GUD_GM_SetRouteStatus(int32_t routeMatchState);
void GUD_GM_SetLinkWord(uint16_t linkWord);
void GUD_GM_SetPositionStatus(int16_t saveRequestFlag);
// Keeps the distance; every 41st call arms the highway-data trace.
void GUD_GM_SetRouteDistance(uint32_t distance);
uint32_t GUD_GM_GetRouteDistance();
void GUD_GM_SetTollDisplay(uint8_t flag);
void GUD_GM_SetInfoDisplay(uint8_t flag);
void GUD_GM_SetPassedCount(uint16_t count);
void GUD_GM_SetCrossingInfo(const GDM_CrossingDisplay& record);
void GUD_GM_SetGuidePointCount(uint16_t count);
// Hands the crossing item on as the manager's guide point entry; keeps a copy of index 0.
void GUD_GM_SetGuidePoint(uint32_t index, const GUD_CrossingItem& item, uint16_t listId);
void GUD_GM_SetArrowCount(uint16_t count);
// The 152-byte arrow record of an arrow item; index 0-3 is kept.
void GUD_GM_SetArrow(uint32_t index, const GDM_ArrowEntry& record);
// Every 41st call traces the distances and arms the distance-change trace.
void GUD_GM_SetDistanceInfo(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord);
void GUD_GM_SetRoadName(const GDM_RoadName& record);
void GUD_GM_SetGuideInfo(const uint8_t* routeLinkPosition104);
void GUD_GM_SetAdviserData(const uint8_t* tag8);
void GUD_GM_SetArrivalInfo(const uint8_t* tag8);
void GUD_GM_SetAdviceInfo(const uint8_t* message20);
void GUD_GM_SetRerouteInfo(const uint8_t* routeStatus40);
void GUD_GM_SetAdviserState(const uint8_t* boards212);
void GUD_GM_SetGuidanceStarted(uint8_t flag);
void GUD_GM_SetDisplayMode(uint8_t mode);
void GUD_GM_SetDisplayInfoBits(uint32_t bits);
void GUD_GM_SetSignalInfo(uint32_t value);
// The kept copy of guide point 0 while the kept count is not zero.
bool GUD_GM_GetFirstGuidePoint(const GUD_CrossingItem** item);
const GDM_ArrowEntry* GUD_GM_GetKeptArrow(uint32_t index);
const GDM_RoadName& GUD_GM_GetKeptRoadName();

// The guide point entry the manager keeps for a crossing item.
void GUD_GM_FillGuidePointEntry(const GUD_CrossingItem& item, GDM_GuidePointEntry* entry);
