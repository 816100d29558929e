// The route planning vocabulary over the link sections of parcel records: local points and the
// parcel scale, point entries and link positions, the node ring references that join the roads
// meeting at a node, the link id rules, the 16-bit link length code, and the fetch of the parcel that
// holds the far side of a ring reference. Every read of a parcel goes through a bounded view of the
// block the accessor holds, so a damaged count, offset or length ends in a failure code.
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_view.h"
#include "platform/al_status.h"

class KWI_ParcelAccessorBase;

constexpr AL_Status RT_ERR_NO_ACCESSOR = 0xF0000000u;
constexpr AL_Status RT_ERR_NO_LINK = 0xF0070000u;          // no link with that id (and position)
constexpr AL_Status RT_ERR_SHAPE_BUFFER = 0xF0070001u;     // the shape buffer cannot hold the link
constexpr AL_Status RT_ERR_NO_POINT = 0xF0070002u;         // the reference names no point
constexpr AL_Status RT_ERR_EMPTY_BLOCK = 0xF0070003u;      // the named link block is empty or absent
constexpr AL_Status RT_ERR_NO_CROSSING = 0xF0070004u;      // no target across the parcel boundary
constexpr AL_Status RT_ERR_READ = 0xF0070005u;             // the parcel could not be read
constexpr AL_Status RT_ERR_BAD_RECORD = 0xF0070006u;       // a link record or its data leaves the block
constexpr AL_Status RT_ERR_GUIDE_FULL = 0xF0070009u;       // a guide area array is full
constexpr AL_Status RT_ERR_CONVERT = 0xF0070101u;          // the target point has no parcel
constexpr AL_Status RT_ERR_NO_LINK_SECTION = 0xF0070102u;  // the parcel record has no link section

constexpr uint16_t RT_LENGTH_UNKNOWN = 0xFFFF;
constexpr uint32_t RT_NO_POINT = 0x1FF;
constexpr uint32_t RT_MAX_POINT = 510;

// ---- Point entries, link positions, reference words ----

enum RT_PointKind : uint32_t {
  RT_POINT_INNER = 0,
  RT_POINT_FIRST = 1,
  RT_POINT_LAST = 2,
  RT_POINT_INVALID = 3
};

// The 8-byte point entry of a link record, one per point of the road.
struct RT_PointEntry {
  uint32_t ref = 0;         // kind (30-31), boundary flag (29), side code (25-27), ring position (0-24)
  uint8_t flags = 0;        // bits 0-2 carried into the end-point candidates; bit 6: trailing node word
  uint8_t mask = 0;         // bits 7..1 select the optional node words O7..O1
  uint16_t nodeOffset = 0;  // node data, in words from the link section start
};

inline uint32_t rtRefKind(uint32_t ref) { return ref >> 30; }
inline bool rtRefBoundary(uint32_t ref) { return (ref & 0x20000000u) != 0; }
inline uint32_t rtRefSide(uint32_t ref) { return (ref >> 25) & 7; }
inline uint32_t rtRefPosition(uint32_t ref) { return ref & 0x1FFFFFFu; }
// The 25-bit link position: block 0-15, record index 0-4095, point index 0-510 (0x1FF none).
inline uint32_t rtPosBlock(uint32_t pos) { return (pos >> 21) & 0xF; }
inline uint32_t rtPosRecord(uint32_t pos) { return (pos >> 9) & 0xFFF; }
inline uint32_t rtPosPoint(uint32_t pos) { return pos & 0x1FF; }
inline uint32_t rtMakePosition(uint32_t block, uint32_t record, uint32_t point) {
  return ((block & 0xF) << 21) | ((record & 0xFFF) << 9) | (point & 0x1FF);
}

// ---- The link section and its records ----

// A link record of a link block, unpacked, with its view bounded to its own length.
struct RT_LinkRecord {
  KWI_BlockView view;      // from the first fixed word, w0 bits 0-11 words long
  uint16_t fixed[9] = {};  // w0-w8 (absent words 0)
  uint16_t id[7] = {};     // attribute word, first id (high, low), span, shape reference pair, extra
  uint16_t blockFlags = 0;
  uint32_t block = 0, index = 0;

  uint32_t PointCount() const { return fixed[2] & 0x7FFu; }
  uint16_t Attr() const { return id[0]; }
  bool HasIds() const { return (id[0] & 0x800) != 0; }
  uint32_t FirstId() const { return ((static_cast<uint32_t>(id[1]) << 16) | id[2]) & 0x3FFFFFFFu; }
  uint32_t ShapeRef() const { return (static_cast<uint32_t>(id[4]) << 16) | id[5]; }
  // Words from the record start to point entry 0.
  uint32_t EntriesAt() const { return (fixed[1] & 0xFFu) + (fixed[3] & 0xFFFu); }
  // Point entry k; false when k is not below the point count.
  bool Entry(uint32_t k, RT_PointEntry* out) const;
};

// Unpacks the record that starts at the front of view (the rest of its block) with the block flags
// word; checks that its length is not 0 and that its head and point entries lie inside it.
bool rtUnpackRecordAt(const KWI_BlockView& view, uint16_t blockFlags, RT_LinkRecord* out);

// The link section of a parcel record (its sub-record 0); false when it has none.
bool rtLinkSection(const KWI_BlockView& parcel, KWI_BlockView* section);
// Byte 5 of the link section: the number of link blocks.
uint32_t rtLinkBlockCount(const KWI_BlockView& section);

// The records of one link block in order. Open fails for an empty or unlisted block; Next answers
// false at the end of the block and, with Bad() set, at a record that does not fit.
class RT_LinkBlockWalk {
 public:
  bool Open(const KWI_BlockView& section, uint32_t block);
  bool Next(RT_LinkRecord* out);
  bool Bad() const { return bad_; }
  uint16_t Flags() const { return flags_; }
  uint32_t Count() const { return count_; }

 private:
  KWI_BlockView rest_;
  uint32_t block_ = 0, count_ = 0, next_ = 0;
  uint16_t flags_ = 0;
  bool bad_ = false;
};

// Visits every record of every listed block in directory order until visit answers false; a
// record that does not fit ends its block (the ones behind it cannot be found). False when visit
// ended the walk.
template <typename Visit>
bool rtForEachLinkRecord(const KWI_BlockView& section, Visit visit) {
  uint32_t blocks = rtLinkBlockCount(section);
  for (uint32_t b = 0; b < blocks; ++b) {
    RT_LinkBlockWalk walk;
    if (!walk.Open(section, b)) continue;
    RT_LinkRecord rec;
    while (walk.Next(&rec))
      if (!visit(rec)) return false;
  }
  return true;
}

// Record `index` of link block `block`: 0, RT_ERR_EMPTY_BLOCK or RT_ERR_BAD_RECORD.
AL_Status rtFindLinkRecord(const KWI_BlockView& section, uint32_t block, uint32_t index, RT_LinkRecord* out);

// ---- Values ----

int32_t rtDecodeLinkLength(uint16_t code);
// Lengths of 16,777,216 m and more do not fit and are stored as the largest code of exponent 6.
void rtEncodeLinkLength(int32_t metres, uint16_t* code);
// 1 when the record carries ids and id (two words, high first) lies in first .. first + span.
int rtLinkRecordHasId(const uint16_t idPart[7], const uint16_t linkId[2]);
uint32_t rtApproxDistance(int32_t dx, int32_t dy);
// A stored shape pair (x in the low half): each word's low 13 bits plus 4096 per top-3-bit step.
void rtUnpackShapePoint(uint32_t stored, uint16_t* x, uint16_t* y);

// ---- The parcel scale and level of the parcel last fetched ----
// They are kept per thread: the route search's worker and the interface thread's guidance each see
// the parcel they fetched themselves.

void rtSetParcelScale(const KWI_BlockView& parcel);
void rtGetParcelScale(double out[2]);
uint8_t rtGetCurrentLevel();

// 1 with the column (bit 0) and row (bit 4) when the word addresses a sub-parcel (top bits 01).
int rtGetSubParcelSelector(uint16_t selector, int32_t* column, int32_t* row);

// ---- Connect targets and ring references ----

struct RT_ConnectTarget {
  KWI_ParcelCode parcel;
  uint32_t point = 0;     // packed local point, x in the low half
  uint16_t selector = 0;  // top bits 01: a sub-parcel, column bit 0, row bit 4
};

struct RT_LinkRef {
  uint32_t ref = 0;         // reference word of a point entry
  RT_ConnectTarget target;  // the parcel that holds the entry, the entry's point, its selector word
};

struct RT_ConnectResult {
  KWI_BlockView record;  // the link record, bounded to its length
  uint32_t entryWord = 0;
  uint16_t pointIndex = 0;
  uint16_t blockFlags = 0;
  KWI_ParcelCode parcel;
  uint16_t selector = 0;
  uint32_t reference = 0;
  KWI_BlockView* recordSlot = nullptr;  // the caller's slot holding the parcel record
};

int rtConvertConnectPoint(int32_t level, const KWI_ParcelCode& parcel, uint32_t point, RT_ConnectTarget* out);
// A failed read is reported under `source` (the caller's name; null: this function's).
AL_Status rtGetConnectLink(KWI_ParcelAccessorBase* accessor, const RT_ConnectTarget& target,
                           KWI_BlockView* slot, const char16_t* source = nullptr);
AL_Status rtConnectLinkRef(KWI_ParcelAccessorBase* accessor, const RT_LinkRef& ref, KWI_BlockView* slot,
                           uint16_t* boundary);
// result->recordSlot names the slot that holds (or receives) the parcel record.
AL_Status rtResolveLinkRef(KWI_ParcelAccessorBase* accessor, const RT_LinkRef& ref, RT_ConnectResult* result,
                           uint16_t* boundary);
// False when the point entry of the reference's point index lies outside the record.
bool rtSetConnectResult(const RT_LinkRecord& record, uint32_t ref, RT_ConnectResult* out);

// The parcel code (bytes 2-9), selector word (bytes 12-13) and level byte (byte 15) of a parcel record.
KWI_ParcelCode rtParcelCodeOf(const KWI_BlockView& parcel);
uint16_t rtParcelSelectorOf(const KWI_BlockView& parcel);
uint8_t rtParcelLevelOf(const KWI_BlockView& parcel);
