// Links at the road node nearest to a coordinate: the node search in a parcel, the walk round the
// node's ring through neighbouring parcels and sub-parcels (with its own list of the parcels met),
// the one-way rule that picks one link, and its conversion to a near link whose foot is the node.
#pragma once

#include <cstdint>
#include <memory>

#include "routeplan/path_near_link.h"
#include "routeplan/rt_link_utils.h"
#include "routeplan/rt_near_link.h"

class KWI_ParcelAccessor;
class KWI_ParcelAccessorBase;

constexpr AL_Status RT_ERR_NOT_CONVERTED = 0xF0071002u;  // the picked side could not be converted
constexpr AL_Status RT_ERR_NO_NODE = 0xF0071003u;        // no block, or no admitted point
constexpr AL_Status RT_ERR_RING = 0xF0071004u;           // a ring reference could not be followed
constexpr uint32_t RT_MAX_AREA_LIST = 4;
constexpr uint32_t RT_MAX_SIDES = 16;

struct RT_AreaEntry {
  KWI_ParcelCode parcel;
  uint16_t selector = 0;
  uint16_t division = 0;  // low byte columns - 1, high byte rows - 1 of a divided parcel
  KWI_BlockView record;
};

// The parcels one search has met. Records the caller adds stay the caller's; the ones the list reads
// itself are held by accessors it owns until it is destroyed.
struct RT_AreaList {
  RT_AreaList();
  ~RT_AreaList();
  RT_AreaList(const RT_AreaList&) = delete;
  RT_AreaList& operator=(const RT_AreaList&) = delete;

  uint16_t level = 0;
  uint16_t count = 0;
  RT_AreaEntry entries[RT_MAX_AREA_LIST];
  std::unique_ptr<KWI_ParcelAccessor> own[RT_MAX_AREA_LIST];
};

struct RT_NodeResult {
  uint32_t query = 0;
  uint32_t node = 0;  // the start point of the node's shape run, as stored
  uint8_t sideA = 0, sideB = 0;
  uint16_t distance = 0;
  uint16_t block = 0, record = 0, point = 0, blockFlags = 0;
  uint8_t roadClass = 0;
  KWI_BlockView parcel;
};

// One link leaving a point entry at a node.
struct RT_LinkSide {
  uint16_t blockFlags = 0, block = 0, record = 0, point = 0;
  uint16_t ringBlock = 0, ringRecord = 0, ringPoint = 0, ringSide = 0, ringBoundary = 0;
  uint16_t direction = 0;  // 0 forward to the next point, 1 backward to the previous one
  KWI_BlockView parcel, section, linkRecord;
  int32_t first = 0, second = 0;  // the link's two points in record order
};

void rtInitAreaList(RT_AreaList* list, uint16_t level);
int rtAddAreaParcel(RT_AreaList* list, const KWI_BlockView& record);
AL_Status rtNearLink_ScanNodes(uint32_t mode, uint32_t query, const KWI_BlockView& parcel,
                               RT_NodeResult* out);
AL_Status rtNearNodeLink(RT_AreaList* list, uint16_t level, const RT_NodeResult& node, PATH_NearLink* out);
AL_Status rtNodeSides_Collect(RT_AreaList* list, uint16_t level, const KWI_BlockView& parcel, uint16_t block,
                              uint16_t record, uint16_t point, uint16_t* count,
                              RT_LinkSide sides[RT_MAX_SIDES]);
AL_Status rtNodeSides_AtPoint(const KWI_BlockView& parcel, uint16_t block, uint16_t record, uint16_t point,
                              uint16_t* count, RT_LinkSide sides[2]);
int rtNodeSides_Pick(uint16_t count, const RT_LinkSide* sides, RT_LinkSide* out);
int rtNodeSides_Class(const RT_LinkSide& side);
int rtNodeSides_MakeNearLink(const RT_NodeResult& node, const RT_LinkSide& side, PATH_NearLink* out);
int rtLocateAreaParcel(int mode, int32_t level, const KWI_ParcelCode& parcel, uint32_t point,
                       KWI_ParcelAccessorBase* accessor, RT_AreaEntry* out);
int rtStepParcelPoint(int32_t level, uint32_t side, const KWI_ParcelCode& parcel, uint32_t point,
                      KWI_ParcelCode* outParcel, uint32_t* outPoint);
int rtFindAreaForStep(RT_AreaList* list, uint32_t side, const KWI_ParcelCode& parcel, uint32_t point,
                      KWI_BlockView* record);
int rtStepAcrossArea(RT_AreaList* list, uint32_t side, const KWI_BlockView& record, uint32_t point,
                     KWI_BlockView* out);
void rtSubParcelBounds(uint16_t division, uint16_t selector, uint32_t* lower, uint32_t* upper);
void rtSideStep(uint32_t side, int32_t* columnStep, int32_t* rowStep);
int rtEdgeSide(uint32_t side, uint32_t point, uint32_t lower, uint32_t upper, uint32_t* out);
