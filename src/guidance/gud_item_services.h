// The item makers the guide item builders call: the node lookup with its crossing record, the
// section makers of a crossing item (lanes, signs, name, extra lanes, direction signs, fork list,
// link reference), the item helper that fills the position part and the roundabout maker that
// completes a roundabout's arrow item. They read the map's extension data; the builders fix only when
// each runs and which flag bits its result sets. Until the makers' module installs its services the
// builders skip them: a crossing item then carries its basic data only, and a roundabout item what
// the walk found.
#pragma once

#include <cstdint>

#include "guidance/gud_records.h"
#include "mapdata/kwi_view.h"

// Which records the node's crossing record says exist.
constexpr uint16_t GUD_NODE_LANES = 0x1;
constexpr uint16_t GUD_NODE_SIGNS = 0x2;
constexpr uint16_t GUD_NODE_NAME = 0x4;
constexpr uint16_t GUD_NODE_EXTRA_LANES = 0x8;
constexpr uint16_t GUD_NODE_DIRECTION_SIGNS = 0x10;

struct GUD_GP_CrossingRecord {
  uint16_t flags;  // GUD_NODE_*
  uint16_t words[7];  // where the records lie, as the lookup found them
};

// What every section maker is given: the node's parcel record, its crossing record, the guide point's
// ring link and the link after it, and the guide-info entry.
struct GUD_GP_SectionInput {
  KWI_BlockView parcel;
  GUD_GP_CrossingRecord record;
  const GUD_LinkRecord* link;
  const GUD_LinkRecord* next;
  const GUD_GuideInfoEntry* entry;
};

// The coordinate box of a roundabout: the extreme longitudes and latitudes its ring reaches.
struct GUD_CoordBox {
  int32_t maxLat;
  int32_t minLat;
  int32_t maxLon;
  int32_t minLon;
};

enum GUD_SignMode : uint32_t { GUD_SIGN_SIGNBOARD = 0, GUD_SIGN_LANE_BOARD = 1 };

class GUD_GP_ItemServices {
 public:
  virtual ~GUD_GP_ItemServices() = default;
  // 0 with the node's crossing record, else the lookup's status.
  virtual uint32_t NodeLookup(const KWI_BlockView& parcel, const GUD_GuideInfoEntry& entry,
                              GUD_GP_CrossingRecord* out) = 0;
  // Each maker fills its own section of the item and answers success.
  virtual bool LaneMaker(const GUD_GP_SectionInput& in, GUD_CrossingSection* lanes) = 0;
  virtual bool SignMaker(const GUD_GP_SectionInput& in, GUD_SignMode mode, GUD_CrossingItem* item) = 0;
  virtual bool NameMaker(const GUD_GP_SectionInput& in, uint8_t name[GUD_CROSSING_NAME_BYTES]) = 0;
  virtual bool ExtraLaneMaker(const GUD_GP_SectionInput& in, uint16_t pair[2]) = 0;
  virtual bool DirSignMaker(const GUD_GP_SectionInput& in, GUD_SignSection* signs) = 0;
  virtual bool ForkListMaker(const GUD_GP_SectionInput& in, uint8_t list[GUD_CROSSING_FORK_BYTES]) = 0;
  // 0 with the link reference part, else its status.
  virtual uint32_t LinkRefMaker(const GUD_GP_SectionInput& in, uint8_t part[GUD_CROSSING_LINK_REF_BYTES]) = 0;
  // The item helper bound to the entry: the position part of the item (and its marker byte).
  virtual void ItemHelper(const GUD_GuideInfoEntry& entry, GUD_CrossingItem* item) = 0;
  // Completes a roundabout arrow item from what the walk found.
  virtual void RoundaboutMaker(GUD_ArrowItem* item, uint16_t sequence, const GUD_CoordBox& box) = 0;
};

// Null (the default) leaves the builders without makers.
void GUD_SetItemServices(GUD_GP_ItemServices* services);
GUD_GP_ItemServices* GUD_GetItemServices();
