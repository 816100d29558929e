// The name items of a guide point: the road the route takes, the highway facility there (with the
// facility kind's suffix), and the signed point offset of a link.
#pragma once

#include "guidance/gud_item_maker.h"

class GUD_GP_RoadNameItem : public GUD_GP_ItemMaker {
 public:
  // 1 when a name was read; 0 leaves name and trailer untouched.
  virtual int32_t MakeRoadName(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry, uint32_t linkDirection,
                               char16_t name[GUD_NAME_CHARS], GUD_NameTrailer* trailer);
};

struct GUD_FacilityResult {
  uint16_t facilityWord;
  uint16_t facilityKind;  // set only when the connection was not confirmed
  GUD_NameTrailer trailer;
};
static_assert(sizeof(GUD_FacilityResult) == 12);

enum GUD_FacilitySide : uint32_t { GUD_FACILITY_ENTRANCE = 0, GUD_FACILITY_EXIT = 1 };

class GUD_GP_HwyFacilityItem : public GUD_GP_ItemMaker {
 public:
  virtual int32_t MakeFacilityName(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry,
                                   const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint32_t side,
                                   char16_t name[GUD_NAME_CHARS], GUD_FacilityResult* facility);
};

class GUD_GP_OffsetItem : public GUD_GP_ItemMaker {
 public:
  virtual int32_t IsOffsetKind3(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry, uint32_t linkDirection,
                                int16_t* offset);
  virtual int32_t IsOffsetKind6(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry, uint32_t linkDirection,
                                int16_t* offset);
  // 1 when an entry of kind 0x3000 or 0x6000 exists; the offset in metres, signed by code B.
  virtual int32_t ReadOffset(const KWI_BlockView& record, const GUD_GP_LinkExtEntry& entry, uint32_t linkDirection,
                             uint16_t* kind, int16_t* offset);
};

// Metres per unit index of the distance words.
constexpr uint16_t GUD_DISTANCE_UNITS[4] = {5, 10, 50, 100};
