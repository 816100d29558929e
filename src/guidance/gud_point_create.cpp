/*
 * Fills one guide-point record from the arriving link, the node's branch table and the map's name
 * and extension data, and offers the position tests of the crossing detectors. Make clears the
 * record, fills what the link and node give, and then reads the extension items, each of which
 * sets its flag on success. The last link name lives in a process-wide cache, while the sequence
 * counter and an offset waiting for the next point live in the creation object until Reset. Nodes
 * must therefore be passed to one creation object in route order. Lane work goes through a
 * replaceable maker and is skipped while none is set.
 */
#include "guidance/gud_point_create.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "guidance/gud_item_names.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_lane_item.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"
#include "platform/log.h"

namespace {

const WCHAR kSource[] = u"GUD_PC_MakeGuidePoint";
const WCHAR kNameSource[] = u"GUD_GP_LinkNameCache";

// Lookup tests for this before any map request, since it would otherwise be taken as a word offset
// into the name data.
constexpr uint16_t kNoNameIndex = 0xFFFF;
constexpr uint16_t kHighwayBit = 0x100;
constexpr uint16_t kLinkFlagBit13 = 0x2000;
constexpr uint32_t kOrdinaryReferenceMetres = 1001;
constexpr uint32_t kSecondMetres = 1000;
constexpr uint32_t kNearReferenceMetres = 501;
// Both bounds apply to the absolute branch angle in IsHighwayMerge: a joining ramp needs at least
// the first, and the exit taken from a ramp may have at most the second.
constexpr int32_t kMergeRampAngle = 24575;
constexpr int32_t kMergeStraightAngle = 8191;

GUD_PC_LaneMaker* gLaneMaker = nullptr;

// The node record's columns creation reads, by the judgement's names.
uint16_t LinkKind(const GUD_BranchTable& c, uint32_t i) { return GUD_CL_LinkKind(c, i); }
bool Highway(const GUD_BranchTable& c, uint32_t i) { return GUD_GP_IsHighway(c, i); }
bool ExtraMark(const GUD_BranchTable& c, uint32_t i) { return GUD_CL_ExtraMark(c, i) != 0; }

bool IsRampKind(uint16_t kind) { return kind == 3 || kind == 5 || kind == 7; }
bool IsMainKind(uint16_t kind) { return kind == 1 || kind == 2; }

// The start of the link in travel direction: where its name data are asked for.
uint32_t DepartureXY(const GUD_LinkRecord& link) {
  // Direction 0 travels from stored start to stored end. Extension data are asked for at the
  // arrival point instead, so the two request positions are not interchangeable.
  return link.item.head.direction == 0 ? rtItemStartPoint(link.item) : rtItemEndPoint(link.item);
}

// The name index is the upper half of the word: a shapeRef of 0x00120034 gives 0x0012.
uint16_t NameIndex(const GUD_LinkRecord& link) { return static_cast<uint16_t>(link.item.shapeRef >> 16); }

void ReportOutside(uint64_t byteOffset) {
  // The log takes the offset in 16-bit words, so a failure at byte 20 is reported as 10.
  LOG_ReportError(kNameSource, __LINE__, GUD_ERR_RECORD_OUTSIDE, static_cast<uint32_t>(byteOffset / 2));
}

}  // namespace

uint16_t GUD_ArrivalEndAttr(const GUD_LinkRecord& link) {
  return GUD_EntryAttrWord(link.item.head.direction == 0 ? link.item.head.end : link.item.head.start);
}

// --- Name text ---

int32_t GUD_GP_ExtractNameText(const KWI_BlockView& nameRecord, uint32_t maxChars, char16_t* out,
                               uint32_t* outLength) {
  *outLength = 0;
  // The output is emptied first and the text is gathered in a local buffer, so a failure at any
  // later step leaves an empty string and length 0, not part of a name.
  if (maxChars > 0) out[0] = 0;
  uint8_t byte3 = 0;
  if (!nameRecord.Byte(3, &byte3)) {
    ReportOutside(3);
    return 0;
  }
  // The low three bits of byte 3 choose the header form: 0x0C gives 0x400, the form whose length
  // is read from the record itself.
  const uint32_t k = (static_cast<uint32_t>(byte3) << 8) & 0x700;
  uint32_t h = 3;
  if (k == 0x400) {
    uint16_t w = 0;
    if (!nameRecord.Word(3, &w)) {
      ReportOutside(6);
      return 0;
    }
    h = (w & 0xF) + 2u;
  } else if (k == 0x200 || k == 0x500 || k == 0x600) {
    h = 4;
  }
  // h counts words. In the 0x400 form with low four bits 5, h is 7, so the length word is at byte
  // 20, the marker at byte 23 and the text starts at byte 24.
  const uint64_t lengthAt = 2 * (static_cast<uint64_t>(h) + 3);
  uint16_t lengthWord = 0;
  uint8_t marker = 0;
  if (!nameRecord.Word(lengthAt / 2, &lengthWord) || !nameRecord.Byte(lengthAt + 3, &marker)) {
    ReportOutside(lengthAt);
    return 0;
  }
  if (marker != '1') return 0;
  // The mask drops the top bit, so a length word of 0x8005 gives n = 10. With maxChars 80 the cut
  // is then 8 bytes.
  const uint32_t n = 2u * (lengthWord & 0x7FFFu);
  // Signed arithmetic matters here: a length word of 0 gives -2, which becomes a take of 0 and an
  // empty name with answer 1, where unsigned arithmetic would wrap to a huge count.
  const int64_t cut = static_cast<int64_t>(maxChars < n ? maxChars : n) - 2;
  const uint32_t take = cut > 0 ? static_cast<uint32_t>(cut) : 0;
  uint8_t bytes[GUD_SHIFT_JIS_MAX_BYTES];
  uint32_t len = 0;
  const uint64_t textAt = lengthAt + 4;
  for (uint32_t i = 0; i < take && len < sizeof bytes; ++i) {
    uint8_t b = 0;
    // Each 16-bit unit holds its two bytes exchanged.
    if (!nameRecord.Byte(textAt + (i ^ 1u), &b)) {
      ReportOutside(textAt + (i ^ 1u));
      return 0;
    }
    // A comma can be tested byte by byte because the second byte of a Shift-JIS character is never
    // below 0x40, so no two-byte character is cut here.
    if (b == ',' || b == 0) break;
    bytes[len++] = b;
  }
  if (maxChars > 0) *outLength = GUD_ConvertShiftJis(bytes, len, out, maxChars + 1);
  return 1;
}

// On failure the target's length and tag keep their old values, while its text has already been
// emptied by the decoder.
int32_t GUD_GP_ReadLinkName(const GUD_LinkRecord& link, const KWI_BlockView& nameRecord, uint32_t maxChars,
                            GUD_GP_NameTarget* target) {
  uint32_t length = 0;
  if (GUD_GP_ExtractNameText(nameRecord, maxChars, target->text, &length) != 1) return 0;
  target->length = length;
  target->nameTag = link.item.head.nodeO4;
  return 1;
}

// --- Name cache ---

GUD_GP_LinkNameCache& GUD_GP_LinkNameCache::Instance() {
  static GUD_GP_LinkNameCache cache;
  return cache;
}

void GUD_GP_LinkNameCache::Clear() {
  valid_ = false;
  nameIndex_ = 0;
  parcel_ = {};
  linkId_ = 0;
  std::memset(name_, 0, sizeof name_);
  length_ = 0;
}

// The name index is an offset within one parcel's name data, so the same index in another parcel
// means another name; the parcel has to match as well.
bool GUD_GP_LinkNameCache::Holds(const GUD_LinkRecord& link) const {
  return valid_ && nameIndex_ == NameIndex(link) && parcel_ == link.item.head.parcel && linkId_ == link.item.head.linkId;
}

// On failure linkName is not written, so the caller must have cleared the record, as Make does.
void GUD_GP_LinkNameCache::Lookup(const GUD_LinkRecord& link, GUD_AdviserEntry* record) {
  record->linkNameState = GUD_NAME_NONE;
  if (NameIndex(link) == kNoNameIndex) {
    Clear();
    return;
  }
  GUD_ParcelRecordHolder holder;
  GUD_LinkRequest request;
  request.word = GUD_READ_SUB_RECORD_2;
  request.parcel = link.item.head.parcel;
  request.position = DepartureXY(link);
  request.linkWord = GUD_RingWord(link);
  KWI_BlockView names;
  // The read comes before the cache test in LookupIn. A hit therefore saves the decoding but not
  // the request, and a failed read empties the cache even when it holds this link.
  if (holder.Read(request, &names) != 0) {
    Clear();
    return;
  }
  LookupIn(link, names, record);
}

void GUD_GP_LinkNameCache::LookupIn(const GUD_LinkRecord& link, const KWI_BlockView& nameData,
                                    GUD_AdviserEntry* record) {
  char16_t name[GUD_LINK_NAME_CHARS + 1] = {};
  if (Holds(link)) {
    std::memcpy(name, name_, sizeof name);
    record->linkNameState = GUD_NAME_FROM_CACHE;
  } else {
    GUD_GP_NameTarget target = {name, 0, 0};
    // The index counts 16-bit words and the view is advanced in bytes: index 5 starts the record
    // at byte 10.
    const KWI_BlockView nameRecord = nameData.From(2 * static_cast<uint64_t>(NameIndex(link)));
    if (nameRecord.Empty() || GUD_GP_ReadLinkName(link, nameRecord, GUD_LINK_NAME_CHARS, &target) != 1) {
      record->linkNameState = GUD_NAME_NONE;
      Clear();
      return;
    }
    valid_ = true;
    nameIndex_ = NameIndex(link);
    parcel_ = link.item.head.parcel;
    linkId_ = link.item.head.linkId;
    // The whole buffer is copied, and it was zeroed at the start, so nothing of a longer earlier
    // name remains behind a shorter one.
    std::memcpy(name_, name, sizeof name_);
    length_ = target.length;
    record->linkNameState = GUD_NAME_FROM_MAP;
  }
  // The bound is inclusive: 80 characters and the terminator make 81 elements.
  for (uint32_t i = 0; i <= GUD_LINK_NAME_CHARS; ++i) record->linkName[i] = name[i];
}

// --- Lane maker seam ---

void GUD_PC_SetLaneMaker(GUD_PC_LaneMaker* maker) { gLaneMaker = maker; }
GUD_PC_LaneMaker* GUD_PC_GetLaneMaker() { return gLaneMaker; }

namespace {

// The lane item of the judgement's module behind the seam.
class LaneItemMaker : public GUD_PC_LaneMaker {
 public:
  int32_t MakeLaneInfo(uint8_t laneInfo[20], const GUD_LinkRecord& link, const KWI_BlockView& extRecord,
                       const GUD_GP_LinkExtEntry& entry, uint32_t mode, uint32_t index) override {
    GUD_LaneRecord lanes = {};
    const int32_t answer = item_.MakeLaneInfo(&lanes, link, extRecord, entry, mode, index);
    static_assert(sizeof lanes == 20);
    // The 20 bytes are written whatever the answer is, so a caller must go by the answer and not
    // by the contents of laneInfo.
    std::memcpy(laneInfo, &lanes, sizeof lanes);
    return answer;
  }
  void MarkSideLanes(uint32_t mode, const GUD_LinkRecord& link, const GUD_BranchTable& cross,
                     GUD_AdviserEntry* record, uint32_t index) override {
    GUD_LaneRecord lanes;
    // The lanes are handed over as a copy that is not written back, while the flags are passed by
    // address; changes reach the record through its flags.
    std::memcpy(&lanes, record->laneInfo, sizeof lanes);
    GUD_SideLaneInput input = {&record->flags, &lanes, GUD_WorkMemory::RouteRingRecord(0), index, nullptr, 0};
    item_.MarkSideLanes(mode, link, cross, input);
  }
  int32_t CheckTurnLanes(const KWI_BlockView& extRecord, const GUD_GP_LinkExtEntry& entry,
                         const GUD_LinkRecord* routeLinks, uint32_t guideIndex, uint16_t* arrowWord,
                         uint16_t* laneMask) override {
    return item_.CheckTurnLanes(extRecord, entry, routeLinks, guideIndex, arrowWord, laneMask);
  }

 private:
  GUD_GP_LaneItem item_;
};

}  // namespace

void GUD_PC_InstallLaneMaker() {
  // The seam keeps a plain pointer, so the maker is a static that stays valid after this function
  // returns.
  static LaneItemMaker maker;
  if (GUD_PC_GetLaneMaker() == nullptr) GUD_PC_SetLaneMaker(&maker);
}

// --- Creation ---

void GUD_PC_PassRecorder::Make(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex,
                               uint16_t routeIndex) {
  // The empty table has a count of 0, so the merge test fails at once and the side-link loop has
  // nothing to visit.
  MakeAtNode(mode, link, ringIndex, routeIndex, GUD_BranchTable{});
}

void GUD_PC_PassRecorder::MakeAtNode(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex,
                                     uint16_t routeIndex, const GUD_BranchTable& table) {
  creation_.Make(mode, link, ringIndex, routeIndex, routeIndex, table);
}

void GUD_PC_InstallPassRecorder() {
  // Each recorder made by the factory has its own creation object, so sequence numbers and a
  // waiting offset are not shared between recorders.
  if (!GUD_HasGuidePointMakerFactory())
    GUD_SetGuidePointMakerFactory([] { return std::make_unique<GUD_PC_PassRecorder>(); });
}

void GUD_PC_MakeGuidePoint::Reset() {
  nextSequence_ = 0;
  area_ = nullptr;
  pendingOffsetSet_ = 0;
  pendingOffset_ = 0;
}

// The first number after Reset is 0, the same as in a cleared record, so GUD_PF_SEQUENCE tells
// whether a number was given. After 65535 the counter returns to 0.
void GUD_PC_MakeGuidePoint::NextSequence(uint16_t* out) { *out = nextSequence_++; }

// Two cases count as a merge: driving on a main link that a ramp joins, and driving on a ramp that
// runs into a main link. Both need exactly three links, all highway, with a main link as the exit.
int32_t GUD_PC_MakeGuidePoint::IsHighwayMerge(const GUD_BranchTable& cross, GUD_AdviserEntry* record) {
  if (cross.count != 3) return 0;
  const uint32_t in = cross.comeFrom, out = cross.chosen;
  if (in >= 3 || out >= 3 || in == out) return 0;
  if (!IsMainKind(LinkKind(cross, out))) return 0;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!Highway(cross, i)) return 0;
  }
  // The indices 0, 1 and 2 add up to 3, so in = 0 and out = 2 leave 1. This relies on the checks
  // above that both are below 3 and different.
  const uint32_t third = 3 - in - out;
  record->mergeSide = 0;
  const uint16_t inKind = LinkKind(cross, in), thirdKind = LinkKind(cross, third);
  if (IsMainKind(inKind)) {
    if (!IsRampKind(thirdKind) || GUD_GP_Passability(GUD_CL_Regulation(cross, third), GUD_CL_Direction(cross, third)) != 2 ||
        std::abs(static_cast<int32_t>(cross.angle[third])) < kMergeRampAngle)
      return 0;
    const uint16_t thirdAngle = static_cast<uint16_t>(cross.angle[third]);
    const uint16_t inAngle = static_cast<uint16_t>(cross.angle[in]);
    // The angles are compared as unsigned values, which puts negative ones above positive ones:
    // with in at 32000, a third angle of 30000 gives side 1, while -30000 counts as 35536 and
    // gives side 2.
    record->mergeSide = thirdAngle < inAngle ? 1 : 2;
    return 1;
  }
  if (IsRampKind(inKind)) {
    // Here the driver is on the ramp, so mergeSide stays 0 and the merge is told by the return
    // value alone.
    return IsMainKind(thirdKind) && std::abs(static_cast<int32_t>(cross.angle[out])) <= kMergeStraightAngle ? 1 : 0;
  }
  return 0;
}

// Works on the stored record by index and adds to its flags, so it has to run after Make has
// cleared that record.
void GUD_PC_MakeGuidePoint::MarkSideLinks(uint32_t index, const GUD_BranchTable& cross) {
  GUD_AdviserEntry* record = GUD_WorkMemory::AdviserEntry(index);
  if (record == nullptr) return;
  // The count is capped so that a larger one cannot lead the loop past the table's columns.
  const uint32_t n = cross.count < GUD_BRANCH_MAX ? cross.count : GUD_BRANCH_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    if (i == cross.comeFrom || i == cross.chosen || !ExtraMark(cross, i)) continue;
    record->flags |= GUD_PF_SIDE_LINK;
    record->extraMarkWord = 0;
  }
}

void GUD_PC_MakeGuidePoint::Make(uint32_t mode, const GUD_LinkRecord& link, uint32_t index, uint16_t tag,
                                 uint32_t signArg, const GUD_BranchTable& cross) {
  GUD_GP_LinkNameCache& names = GUD_GP_LinkNameCache::Instance();
  names.Begin();
  area_ = GUD_WorkMemory::AdviserEntry(0);
  GUD_AdviserEntry* record = GUD_WorkMemory::AdviserEntry(index);
  // Leaving here uses up neither a sequence number nor the waiting offset; both remain for the
  // next record that can be filled.
  if (record == nullptr) {
    names.End();
    return;
  }
  // Later steps add flags with OR and leave fields alone when their data are missing, so anything
  // left from the ring index's previous use would show up as valid.
  std::memset(record, 0, sizeof *record);
  names.Lookup(link, record);
  // The route adviser names the road being driven from the block; the link name is its source.
  GUD_SetRoadNameBlock(record);
  if (IsHighwayMerge(cross, record) == 1) record->flags |= GUD_PF_MERGE;
  const uint16_t endAttr = GUD_ArrivalEndAttr(link);
  record->linkLength = static_cast<uint16_t>(GUD_LinkLength(link.item));
  record->tag = tag;
  GEO_Pair position;
  if (GUD_GP_NodePosition(link, &position)) {
    record->longitude = position.longitude;
    record->latitude = position.latitude;
  }
  if ((endAttr & GUD_END_FACILITY) != 0) {
    NextSequence(&record->sequence);
    record->flags |= GUD_PF_SEQUENCE;
  }
  // An offset kept from the previous point was measured from that node. Subtracting this link's
  // length restates it from this node: 120 on a link of length 500 becomes -380. It must be
  // consumed before ExtensionItems, which may store a new one for the next point.
  if (pendingOffsetSet_ == 1) {
    record->pointOffset = static_cast<int16_t>(pendingOffset_ - static_cast<int32_t>(record->linkLength));
    record->flags |= GUD_PF_POINT_OFFSET;
    pendingOffsetSet_ = 0;
    pendingOffset_ = 0;
  }
  MarkSideLinks(index, cross);
  if ((endAttr & GUD_END_EXTENSION) != 0 && GUD_ExtEntryOffset(link) != GUD_NO_SECTION) {
    ExtensionItems(mode, link, signArg, endAttr, record);
    // The side-lane marks read laneInfo, so they wait until ExtensionItems has filled it and set
    // GUD_PF_LANES.
    if (GUD_PC_LaneMaker* lanes = GUD_PC_GetLaneMaker(); lanes != nullptr && (record->flags & GUD_PF_LANES) != 0) {
      lanes->MarkSideLanes(mode, link, cross, record, signArg);
    }
  }
  names.End();
}

// The items are independent: one that fails leaves its flag unset and the next is still tried. A
// failed read or a record that does not match the parcel ends them all, and what Make filled
// before stays.
void GUD_PC_MakeGuidePoint::ExtensionItems(uint32_t mode, const GUD_LinkRecord& link, uint32_t signArg,
                                           uint16_t endAttr, GUD_AdviserEntry* record) {
  GUD_ParcelRecordHolder holder;
  GUD_LinkRequest request;
  request.word = GUD_READ_SECOND_KIND;
  request.parcel = link.item.head.parcel;
  request.position = GUD_LinkArrivalPoint(link);
  request.linkWord = GUD_RingWord(link);
  KWI_BlockView ext;
  if (holder.Read(request, &ext) != 0) return;
  GUD_GP_ItemMaker base;
  if (base.MatchRecord(ext, link.item.head.parcel.latWord, link.item.head.parcel.lonWord) != 0) return;
  GUD_GP_LinkExtEntry entry;
  base.DecodeEntry(ext, GUD_ExtEntryOffset(link), &entry);
  const uint32_t direction = link.item.head.direction;
  const GUD_LinkRecord* routeLinks = GUD_WorkMemory::RouteRingRecord(0);

  if ((endAttr & GUD_END_FACILITY) != 0 && GUD_SectionPresent(entry.roadNameOffset, entry.roadNameCount)) {
    GUD_GP_RoadNameItem roadName;
    char16_t name[GUD_NAME_CHARS] = {};
    GUD_NameTrailer trailer = {};
    if (roadName.MakeRoadName(ext, entry, direction, name, &trailer) == 1) {
      for (uint32_t i = 0; i < GUD_NAME_CHARS; ++i) record->roadName[i] = name[i];
      record->flags |= GUD_PF_ROAD_NAME;
    }
  }
  if (GUD_PC_LaneMaker* lanes = GUD_PC_GetLaneMaker()) {
    if (lanes->MakeLaneInfo(record->laneInfo, link, ext, entry, mode, signArg) == 1) record->flags |= GUD_PF_LANES;
  }
  // The illustration is searched against the route's links, so without a route ring it is skipped.
  if (GUD_SectionPresent(entry.illustOffset, entry.illustCount) && routeLinks != nullptr) {
    GUD_GP_IllustItem illust;
    GUD_IllustResult result;
    if (illust.FindIllust(ext, entry, routeLinks, signArg, &result) == 1) {
      GUD_PictureSlot slots[2] = {};
      if (illust.SetHighwayIllust(slots, result) == 1) {
        // The record holds the slots as raw storage; the size check stops the build if the two
        // layouts drift apart in size.
        static_assert(sizeof slots == sizeof record->laneBlocks);
        std::memcpy(record->laneBlocks, slots, sizeof slots);
        record->flags |= GUD_PF_ILLUSTRATION;
      }
    }
  }
  GUD_GP_OffsetItem offsetItem;
  int16_t offset = 0;
  if (offsetItem.IsOffsetKind3(ext, entry, direction, &offset) != 0) {
    if (offset > 0) {
      // A positive offset lies beyond this node: it belongs to the next guide point.
      pendingOffset_ = offset;
      pendingOffsetSet_ = 1;
    } else {
      // A zero or negative offset belongs to this node and replaces one that Make carried over
      // from the previous point.
      record->pointOffset = offset;
      record->flags |= GUD_PF_POINT_OFFSET;
    }
  }
  if ((entry.flags & 0x2000) != 0 && entry.signListOffset != GUD_NO_SECTION && routeLinks != nullptr) {
    GUD_GP_SignItem signItem;
    GUD_SignListHeader header = {};
    signItem.FindSignList(ext, entry, &header);
    uint32_t error = 0;
    GUD_SignRecord signs = {};
    if (signItem.MakeSigns(header, ext, direction, mode, routeLinks, signArg, &error, &signs) == 1) {
      static_assert(sizeof signs == sizeof record->signs);
      std::memcpy(record->signs, &signs, sizeof signs);
      record->flags |= GUD_PF_SIGNS;
    } else {
      std::memset(record->signs, 0, sizeof record->signs);
      // An answer other than 1 with error 0 just means that no signs were made, so it is not
      // logged.
      if (error != 0) LOG_ReportError(kSource, __LINE__, error, link.item.head.linkId);
    }
    // The picture reference is 7 bytes; the record's field has 8, all cleared first.
    uint8_t reference[GUD_PICTURE_REF_SIZE] = {};
    uint8_t* signEntry = reinterpret_cast<uint8_t*>(&record->signEntryWord);
    std::memset(signEntry, 0, 8);
    // The picture search does not depend on MakeSigns, so a record can have GUD_PF_SIGN_ENTRY
    // without GUD_PF_SIGNS.
    if (signItem.FindSign(ext, header, direction, reference) == 1) {
      std::memcpy(signEntry, reference, sizeof reference);
      record->flags |= GUD_PF_SIGN_ENTRY;
    }
  }
}

// --- Crossing detectors ---

bool GUD_GP_NodePosition(const GUD_LinkRecord& link, GEO_Pair* out) {
  return KWI_ParcelToLonLat(link.item.head.parcel.latWord, link.item.head.parcel.lonWord, GUD_LinkArrivalPoint(link),
                            GUD_ROUTE_LEVEL, &out->longitude, &out->latitude) != 0;
}

bool GUD_GP_OrdinaryLink(const GUD_LinkRecord& link) {
  const int16_t roadClass = GUD_RoadClass(link);
  return roadClass != 0 && roadClass != 1 && (link.item.linkAttr & kHighwayBit) == 0;
}

bool GUD_GP_FarFromReference(const GUD_GP_DetectorPositions& positions, const GEO_Pair& reference) {
  uint32_t fromReference = 0;
  GEO_DistanceAndBearing(reference, positions.current, &fromReference, nullptr);
  // Without the flag the second position is not read. A reference 1,000 m away stays; one at 1,001
  // m moves.
  if (positions.flag == 0) return fromReference >= kOrdinaryReferenceMetres;
  uint32_t fromSecond = 0;
  GEO_DistanceAndBearing(positions.second, positions.current, &fromSecond, nullptr);
  // Either distance is enough: with the second position at 1,000 m and the reference at 500 m
  // nothing moves, and one metre more on either does.
  return fromSecond > kSecondMetres || fromReference >= kNearReferenceMetres;
}

bool GUD_GP_CheckDistance(const GUD_LinkRecord& link, const GUD_GP_DetectorPositions& positions, GEO_Pair* reference) {
  const bool moves = GUD_GP_OrdinaryLink(link) ? GUD_GP_FarFromReference(positions, *reference)
                                               : (GUD_EntryFlagWord(link.item.head.start) & kLinkFlagBit13) != 0;
  // The reference is replaced after the test has used the old one, so distance builds up over
  // calls: at 600 m it stays, at 1,100 m it moves, and measuring starts again from there.
  if (moves) *reference = positions.current;
  return moves;
}
