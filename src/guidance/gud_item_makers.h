// The item makers behind the guide item builders' services: the node lookup reads the guide link's
// entry of its map extension record, and each section maker fills its section of the crossing item
// from it. The crossing record's words[0] carries the entry's offset in the record.
//   lanes            the lane item (MakeLaneInfo, mode 2) into lane part A
//   sign, mode 0     the signboard (MakeSignItem) into sign part A
//   sign, mode 1     the exit-side facility name into lane part B
//   name             the road name and the facility names: two slots of a 72-byte name and its 8-byte
//                    trailer, then one display flag word per slot
//   extra lanes      the lane item's CheckTurnLanes pair
//   direction signs  the junction illustration (FindIllust, SetIllust) into direction-sign part A on
//   fork list        not read from the map: the list stays empty
//   link reference   the guide link's and the next link's parcel code and link id
//   item helper      the point item's 56-byte point record
//   roundabout       the branch figure of the arrow item (cleared when it cannot be made)
#pragma once

#include "guidance/gud_item_services.h"

class GUD_GP_ItemMakers : public GUD_GP_ItemServices {
 public:
  uint32_t NodeLookup(const KWI_BlockView& parcel, const GUD_GuideInfoEntry& entry, GUD_GP_CrossingRecord* out) override;
  bool LaneMaker(const GUD_GP_SectionInput& in, GUD_CrossingSection* lanes) override;
  bool SignMaker(const GUD_GP_SectionInput& in, GUD_SignMode mode, GUD_CrossingItem* item) override;
  bool NameMaker(const GUD_GP_SectionInput& in, uint8_t name[GUD_CROSSING_NAME_BYTES]) override;
  bool ExtraLaneMaker(const GUD_GP_SectionInput& in, uint16_t pair[2]) override;
  bool DirSignMaker(const GUD_GP_SectionInput& in, GUD_SignSection* signs) override;
  bool ForkListMaker(const GUD_GP_SectionInput& in, uint8_t list[GUD_CROSSING_FORK_BYTES]) override;
  uint32_t LinkRefMaker(const GUD_GP_SectionInput& in, uint8_t part[GUD_CROSSING_LINK_REF_BYTES]) override;
  void ItemHelper(const GUD_GuideInfoEntry& entry, GUD_CrossingItem* item) override;
  void RoundaboutMaker(GUD_ArrowItem* item, uint16_t sequence, const GUD_CoordBox& box) override;
};

// Installs the process-wide makers when no other item services are installed (tests install their
// doubles first); called at guidance start.
void GUD_InstallItemMakers();
