// Guide-point creation: once a node is a guide point, the guide-point record of its look-ahead ring
// index (the 744-byte adviser-area entry) is cleared and filled: position, sequence number, the name
// of the link, the guide items of the map's extension data (road name, lanes, highway illustration,
// point offset, signboard and its picture reference), side-link marks and the highway merge side.
// Also the link name lookup with its one process-wide cache entry, the name text decoder, and the
// position and distance tests of the crossing detectors.
#pragma once

#include <cstdint>

#include "guidance/gud_item_maker.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_records.h"
#include "platform/geo.h"

// Creation's flag bits.
enum GUD_PointFlag : uint16_t {
  GUD_PF_SEQUENCE = 0x01,
  GUD_PF_ROAD_NAME = 0x02,
  GUD_PF_LANES = 0x04,
  GUD_PF_SIGNS = 0x08,
  GUD_PF_SIGN_ENTRY = 0x10,
  GUD_PF_MERGE = 0x20,
  GUD_PF_POINT_OFFSET = 0x40,
  GUD_PF_SIDE_LINK = 0x400,
  GUD_PF_ILLUSTRATION = 0x800,
};

// The attribute word of a link's point entry: 0x08 a facility at the node, 0x2000 the node word
// that holds the link's extension entry is present.
constexpr uint16_t GUD_END_FACILITY = 0x08;
constexpr uint16_t GUD_END_EXTENSION = 0x2000;

constexpr uint32_t GUD_LINK_NAME_CHARS = 80;
enum GUD_LinkNameState : uint16_t { GUD_NAME_NONE = 0, GUD_NAME_FROM_MAP = 1, GUD_NAME_FROM_CACHE = 2 };

// The attribute word of the end at which the link is left (its arrival end in travel direction).
uint16_t GUD_ArrivalEndAttr(const GUD_LinkRecord& link);

// Decodes one name record: the header length from byte 3 (bits 8-10 of (byte 3 << 8): 0x400 the low
// four bits of the word at byte 6 plus 2 words, 0x200/0x500/0x600 4 words, else 3); at word h + 3 the
// text length word (2 x (word & 0x7FFF) bytes), byte 3 of the text area the marker "1", the text from
// 4 bytes after the length word in 16-bit units with their two bytes exchanged, ended by the first
// comma or zero byte. At most max(min(maxChars, n) - 2, 0) bytes are taken. 1 with the name (maybe
// empty), 0 without the marker or when the record's data leave its view (reported once).
int32_t GUD_GP_ExtractNameText(const KWI_BlockView& nameRecord, uint32_t maxChars, char16_t* out,
                               uint32_t* outLength);

// Where ReadLinkName puts a name: the destination (maxChars + 1 characters), its length and the link
// record's name tag.
struct GUD_GP_NameTarget {
  char16_t* text;
  uint32_t length;
  uint16_t nameTag;
};
int32_t GUD_GP_ReadLinkName(const GUD_LinkRecord& link, const KWI_BlockView& nameRecord, uint32_t maxChars,
                            GUD_GP_NameTarget* target);

// One process-wide entry: the last name read and the link it belongs to. An explicit valid flag keeps
// an empty cache from matching a link whose identifier and name index are 0. Emptied only by failures.
class GUD_GP_LinkNameCache {
 public:
  static GUD_GP_LinkNameCache& Instance();
  void Begin() {}
  void End() {}
  // The link's name into the record's linkName and linkNameState (request for the parcel's name data).
  void Lookup(const GUD_LinkRecord& link, GUD_AdviserEntry* record);
  // The lookup on name data already fetched (the record at word `nameIndex` of `nameData`).
  void LookupIn(const GUD_LinkRecord& link, const KWI_BlockView& nameData, GUD_AdviserEntry* record);
  void Clear();
  bool Valid() const { return valid_; }

 private:
  bool Holds(const GUD_LinkRecord& link) const;
  bool valid_ = false;
  uint16_t nameIndex_ = 0;
  KWI_ParcelCode parcel_;
  uint32_t linkId_ = 0;
  char16_t name_[GUD_LINK_NAME_CHARS + 1] = {};
  uint32_t length_ = 0;
};

// The lane item as creation and the guide item makers call it (its own module): MakeLaneInfo into a
// 20-byte lane record (1 on success), MarkSideLanes on the record's flags and CheckTurnLanes. Without
// one installed there are no lanes.
class GUD_PC_LaneMaker {
 public:
  virtual ~GUD_PC_LaneMaker() = default;
  virtual int32_t MakeLaneInfo(uint8_t laneInfo[20], const GUD_LinkRecord& link, const KWI_BlockView& extRecord,
                               const GUD_GP_LinkExtEntry& entry, uint32_t mode, uint32_t index) = 0;
  virtual void MarkSideLanes(uint32_t mode, const GUD_LinkRecord& link, const GUD_BranchTable& cross,
                             GUD_AdviserEntry* record, uint32_t index) = 0;
  // The guide item's extra-lane pair: 1 when the route's exit has lanes of its own.
  virtual int32_t CheckTurnLanes(const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry,
                                 const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint16_t* arrowWord,
                                 uint16_t* laneMask) = 0;
};
void GUD_PC_SetLaneMaker(GUD_PC_LaneMaker* maker);
GUD_PC_LaneMaker* GUD_PC_GetLaneMaker();
// Installs the lane item (`GUD_GP_LaneItem`) when no other lane maker is installed.
void GUD_PC_InstallLaneMaker();

class GUD_PC_MakeGuidePoint {
 public:
  virtual ~GUD_PC_MakeGuidePoint() = default;
  // Fills guide-point record `index` (& 31) for the link arriving at the node. mode 1 checks lanes and
  // signboards against the route, whose ring record `signArg` is the link (the side-lane marks take
  // it too); `cross` is the node's branch table.
  virtual void Make(uint32_t mode, const GUD_LinkRecord& link, uint32_t index, uint16_t tag, uint32_t signArg,
                    const GUD_BranchTable& cross);
  virtual void Reset();
  // 1 when the node is a highway merge; mergeSide 1 or 2 when a ramp joins from the side.
  virtual int32_t IsHighwayMerge(const GUD_BranchTable& cross, GUD_AdviserEntry* record);
  virtual void NextSequence(uint16_t* out);
  virtual void MarkSideLinks(uint32_t index, const GUD_BranchTable& cross);

  bool PendingOffset(int16_t* offset) const {
    *offset = pendingOffset_;
    return pendingOffsetSet_ != 0;
  }

 private:
  void ExtensionItems(uint32_t mode, const GUD_LinkRecord& link, uint32_t signArg, uint16_t endAttr,
                      GUD_AdviserEntry* record);

  GUD_AdviserEntry* area_ = nullptr;
  uint8_t pendingOffsetSet_ = 0;
  int16_t pendingOffset_ = 0;
  uint16_t nextSequence_ = 0;
};

// The look-ahead passes' step recorder: creation fills the guide-point record of the ring index, the
// link's route ring index serving as tag and route check. A step without a branch table is recorded
// as a node without branches.
class GUD_PC_PassRecorder : public GUD_PC_GuidePointMakerIf {
 public:
  void Make(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex, uint16_t routeIndex) override;
  void MakeAtNode(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex, uint16_t routeIndex,
                  const GUD_BranchTable& table) override;
  void Reset() override { creation_.Reset(); }

 private:
  GUD_PC_MakeGuidePoint creation_;
};
// Makes the passes record through creation when no other recorder factory is installed.
void GUD_PC_InstallPassRecorder();

// The crossing detectors' position tests. The node position: the link's parcel point at the end where
// it is left; false when it cannot be converted.
bool GUD_GP_NodePosition(const GUD_LinkRecord& link, GEO_Pair* out);

struct GUD_GP_DetectorPositions {
  GEO_Pair current;
  GEO_Pair second;
  uint32_t flag;
};
// Whether the reference moves to the current position (it then does). On an ordinary road (class
// neither 0 nor 1, no highway bit): with flag 0 when the reference lies 1,001 m or more away; with a
// flag when the second position lies more than 1,000 m away, or else the reference 501 m or more. On
// other links when bit 13 of the link's flag word is set.
bool GUD_GP_CheckDistance(const GUD_LinkRecord& link, const GUD_GP_DetectorPositions& positions, GEO_Pair* reference);
// The two halves of that test, which the look-ahead passes' stop test shares: whether the link is an
// ordinary road, and the distance rule on one.
bool GUD_GP_OrdinaryLink(const GUD_LinkRecord& link);
bool GUD_GP_FarFromReference(const GUD_GP_DetectorPositions& positions, const GEO_Pair& reference);
