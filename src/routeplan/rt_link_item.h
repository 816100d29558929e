// One road link described in a flat record, RT_LinkItem, filled from a parcel record by link id, by
// link id plus link position, or for a point of a link record already located; the node data, node
// attribute and segment attribute readers behind it; the shape summary and length in metres; and the
// 18-byte guide link entry that a route record's guide area keeps per link.
#pragma once

#include <cstdint>
#include <vector>

#include "routeplan/rt_link_utils.h"

// Entries 1 to 9 of the item: what the node walker copies between items.
struct RT_LinkItemHead {
  KWI_ParcelCode parcel;
  uint32_t linkId = 0;
  RT_PointEntry start, end;  // a reference naming no point carries the entry's own position
  uint8_t direction = 0;     // 0 travelled from point k to k+1, 1 from k+1 to k
  uint16_t nodeO4 = 0;       // node word O4 of the record's first point
  uint16_t attrB = 0, attrA = 0, attrC = 0;
  uint16_t guideWord = 0;  // not written by the fills; guidance keeps its link word here
  uint8_t level = 0;
  uint16_t selector = 0;
};

enum RT_ShapeWord {
  RT_SHAPE_START_WORD = 0,
  RT_SHAPE_START_X,
  RT_SHAPE_START_Y,
  RT_SHAPE_SECOND_FLAG,
  RT_SHAPE_SECOND_X,
  RT_SHAPE_SECOND_Y,
  RT_SHAPE_BEFORE_END_FLAG,
  RT_SHAPE_BEFORE_END_X,
  RT_SHAPE_BEFORE_END_Y,
  RT_SHAPE_END_WORD,
  RT_SHAPE_END_X,
  RT_SHAPE_END_Y,
  RT_SHAPE_WORDS
};

enum RT_SegAttrWord {
  RT_SEG_HEAD = 0,
  RT_SEG_BIT2_WORD,
  RT_SEG_FACILITY_KEY,
  RT_SEG_FACILITY_ATTR,
  RT_SEG_PREV_KEY,
  RT_SEG_PREV_ATTR,
  RT_SEG_WORDS
};

struct RT_LinkItem {
  RT_LinkItemHead head;
  uint16_t nodeO6 = 0, nodeO5 = 0;  // O5 of the point at which the link is left
  uint16_t linkAttr = 0;
  uint8_t ringClosed = 0, ringOrder = 0;  // set by the node walker only
  uint32_t shapeRef = 0;                  // 0xFFFFFFFF when absent
  uint16_t shape[RT_SHAPE_WORDS] = {};
  uint16_t lengthCode = 0;
  uint16_t turnAngle = 0;  // not written by the fills; guidance keeps a turn angle here
  uint16_t segAttr[RT_SEG_WORDS] = {};
  uint16_t block = 0, record = 0, startPoint = 0, endPoint = 0;
};

// The packed local points of the item's shape start and shape end (x in the low half).
inline uint32_t rtItemStartPoint(const RT_LinkItem& item) {
  return (item.shape[RT_SHAPE_START_X] & 0xFFFFu) | (static_cast<uint32_t>(item.shape[RT_SHAPE_START_Y]) << 16);
}
inline uint32_t rtItemEndPoint(const RT_LinkItem& item) {
  return (item.shape[RT_SHAPE_END_X] & 0xFFFFu) | (static_cast<uint32_t>(item.shape[RT_SHAPE_END_Y]) << 16);
}

struct RT_ShapePoint {
  int16_t x;
  int16_t y;
};

// Where a link's shape points go: the caller's buffer and the number of points written.
struct RT_ShapeOutput {
  RT_ShapePoint* points = nullptr;
  uint16_t count = 0;
  uint16_t zero = 0;
};

// A lookup's shape request; a capacity of 0 bytes asks for no shape.
struct RT_ShapeRequest {
  RT_ShapeOutput* descriptor = nullptr;
  RT_ShapePoint* buffer = nullptr;
  uint32_t capacity = 0;
};

// Node data: N0, O7, O6, O5, O4, O3, O2, O1, O0 (absent words 0xFFFF).
enum RT_NodeWord {
  RT_NODE_N0 = 0,
  RT_NODE_O7,
  RT_NODE_O6,
  RT_NODE_O5,
  RT_NODE_O4,
  RT_NODE_O3,
  RT_NODE_O2,
  RT_NODE_O1,
  RT_NODE_O0,
  RT_NODE_WORDS
};

AL_Status rtQueryRouteLinkInfo(const uint16_t linkId[2], const KWI_BlockView& parcel, uint8_t direction,
                               RT_LinkItem* item, RT_ShapeRequest shape);
AL_Status rtQueryRouteLinkInfoEx(const uint16_t linkId[2], uint32_t position, const KWI_BlockView& parcel,
                                 uint8_t direction, RT_LinkItem* item, RT_ShapeRequest shape);
// Where a link record that carries link ids lies in its parcel's link section: a reader that asks
// for many links of one parcel finds each without unpacking every record before it.
struct RT_LinkRecordSpot {
  uint32_t firstId = 0;  // the links first .. first + span are the record's
  uint16_t span = 0;
  uint16_t blockFlags = 0;
  uint32_t block = 0, index = 0;
  uint64_t at = 0;  // byte offset of the record in the link section
};
// The records of the parcel's link section that carry ids, in the order rtQueryRouteLinkInfo walks
// them (a record that does not fit ends its block there too).
void rtIndexLinkRecords(const KWI_BlockView& parcel, std::vector<RT_LinkRecordSpot>* out);
// rtQueryRouteLinkInfo over the records of the same parcel indexed by rtIndexLinkRecords: the same
// answer, item and shape.
AL_Status rtQueryRouteLinkInfoIndexed(const uint16_t linkId[2], const KWI_BlockView& parcel,
                                      const std::vector<RT_LinkRecordSpot>& spots, uint8_t direction,
                                      RT_LinkItem* item, RT_ShapeRequest shape);
// The item of point k (result.pointIndex) of the resolved record; capacity counts down over calls.
AL_Status rtMakeLinkItem(const KWI_BlockView& parcel, const RT_ConnectResult& result, uint8_t direction,
                         RT_LinkItem* item, RT_ShapeOutput* descriptor, uint32_t* capacity);
// The length in metres; -1 when the capacity is too small (nothing written, counter unchanged), -2
// when a run leaves the link section.
int32_t rtMeasureLinkShape(const KWI_BlockView& parcel, uint16_t startRun, uint16_t endRun,
                           uint16_t summary[RT_SHAPE_WORDS], RT_ShapeOutput* descriptor, uint32_t* capacity);
// The id of point entry j of the record (node: the entry's unpacked node words); the link item that
// starts at the entry carries it.
uint32_t rtPointEntryId(const RT_LinkRecord& rec, const RT_PointEntry& e, uint32_t j,
                        const uint16_t node[RT_NODE_WORDS]);
// False (all words 0xFFFF) when the node data leaves the section.
bool rtUnpackNodeData(const KWI_BlockView& section, const RT_PointEntry& entry, uint16_t out[RT_NODE_WORDS]);
uint16_t rtNodeAttrA(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t direction);
uint16_t rtNodeAttrB(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t direction);
uint16_t rtNodeAttrC(const KWI_BlockView& section, const RT_PointEntry& entry, uint8_t direction);
// 1 with the twelve words, 0 when the record has no segment attribute records, -1 when they leave
// the record.
int rtGetSegmentAttr(const RT_LinkRecord& record, uint32_t k, uint8_t direction, uint16_t out[12]);

inline int rtHasSegmentAttr(uint16_t w) { return (w >> 13) & 1; }
inline int rtSegAttrExtraWords(uint16_t w) { return (w & 0x4000) ? 4 : 0; }
inline int rtIsFlag4000(uint16_t w) { return (w >> 14) & 1; }
inline int rtIsFlag8000(uint16_t w) { return (w >> 15) & 1; }
inline int rtIsFlag0004(uint16_t w) { return (w >> 2) & 1; }

void rtClearLinkItem(RT_LinkItem* item);

// The guide area of a route record: header counts and word offsets at its front, and the number of
// entries each array has room for, which the appends never pass.
struct RT_GuideArea {
  uint8_t* base = nullptr;
  uint32_t size = 0;  // bytes reachable from base (a rebuilt link list lies behind the record)
  uint16_t maxLinks = 0, maxParcels = 0, maxFacilities = 0;
};

constexpr uint32_t RT_GUIDE_LINK_ENTRY_BYTES = 18;
constexpr uint32_t RT_GUIDE_PARCEL_BYTES = 8;
constexpr uint32_t RT_GUIDE_FACILITY_BYTES = 6;

// Appends the guide link entry of the item, with its parcel and facility entry when they are new;
// RT_ERR_GUIDE_FULL with nothing written when an array is full or would leave the area.
AL_Status rtFillRouteLinkEntry(uint16_t flag, const RT_LinkItem& item, const RT_GuideArea& area);
