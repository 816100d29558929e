// The base of the guide item makers: the map extension record of a route link, the decoded link
// entry, the name list, the direction test, the walk along the stored route and the connection check
// that every list entry of links passes before a maker takes it.
//
// The extension record is untrusted map data: every word is read through GUD_RecordWords, which
// answers 0 outside the record and remembers the first offset that left it. A maker whose walk left
// the record answers "no item" with its output cleared and reports GUD_ERR_RECORD_OUTSIDE once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guidance/gud_records.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_view.h"
#include "wincompat/wintypes.h"

// The record's data leave its block (option: the word offset).
constexpr uint32_t GUD_ERR_RECORD_OUTSIDE = 0xF00B0A10u;

constexpr uint16_t GUD_NO_SECTION = 0xFFFF;
constexpr uint32_t GUD_NAME_CHARS = 36;

// The route-link record's fields under the names the item makers use. Part of the link item's field
// order, with the route-link record field that carries each (the others lie between them):
//   parcelWord1, parcelWord2   head.parcel.latWord, head.parcel.lonWord
//   linkNumber                 head.linkId
//   linkFlags                  head.start.ref >> 16 (the start entry's flag word)
//   endAttr1, endAttr0         head.end / head.start flag and mask bytes
//   direction                  head.direction
//   nameTag                    head.nodeO4
//   legStart                   head.level
//   ringWord                   head.selector (the link word of a parcel record read)
//   extEntryOffset             nodeO5 (node word of the point at which the link is left)
//   attrWord                   linkAttr (bits 12-15 the road class)
//   layerCode                  ringClosed, read as s8
//   nameIndex                  high half of shapeRef
//   shape entries              shape[] start and end words with x, y
//   linkLength                 lengthCode
//   linkValue                  turnAngle
//   roadWord1..4               segAttr[0..3]
inline uint16_t GUD_ExtEntryOffset(const GUD_LinkRecord& r) { return r.item.nodeO5; }
inline int8_t GUD_LayerCode(const GUD_LinkRecord& r) { return static_cast<int8_t>(r.item.ringClosed); }
inline uint16_t GUD_RingWord(const GUD_LinkRecord& r) { return r.item.head.selector; }
inline int16_t GUD_RoadClass(const GUD_LinkRecord& r) { return static_cast<int16_t>(r.item.linkAttr >> 12); }
// The packed x | y << 16 of the link's last shape entry (direction 0) or its first (direction 1):
// where the link arrives.
uint32_t GUD_LinkArrivalPoint(const GUD_LinkRecord& r);

// Bounded 16-bit word reads over a record or a part of it.
class GUD_RecordWords {
 public:
  explicit GUD_RecordWords(const KWI_BlockView& view) : view_(view) {}
  uint16_t W(uint64_t i);
  uint32_t D(uint64_t i);  // two words, high first
  // n words from i are all inside.
  bool Has(uint64_t i, uint64_t n) const;
  bool Bad() const { return bad_; }
  uint64_t BadOffset() const { return badAt_; }
  // Marks the read at i as outside (a count or a length the record cannot hold).
  void Fail(uint64_t i);
  // Reports GUD_ERR_RECORD_OUTSIDE once when a read left the record; true then.
  bool ReportIfBad(const WCHAR* source);
  const KWI_BlockView& View() const { return view_; }

 private:
  KWI_BlockView view_;
  bool bad_ = false;
  bool reported_ = false;
  uint64_t badAt_ = 0;
};

// The decoded link entry (42 bytes, all u16).
struct GUD_GP_LinkExtEntry {
  uint16_t w0;
  uint16_t flags;
  uint16_t w2, w3;
  uint16_t roadNameOffset, roadNameCount;
  uint16_t section0x400Offset, section0x400Count;
  uint16_t facilityOffset, facilityCount;
  uint16_t illustOffset, illustCount;
  uint16_t laneOffset, laneCount;
  uint16_t pointOffsetOffset, pointOffsetCount;
  uint16_t landmarkOffset, landmarkCount;
  uint16_t section0x10Offset, section0x10Count;
  uint16_t signListOffset;
};
static_assert(sizeof(GUD_GP_LinkExtEntry) == 42);
static_assert(offsetof(GUD_GP_LinkExtEntry, roadNameOffset) == 8);
static_assert(offsetof(GUD_GP_LinkExtEntry, laneOffset) == 24);
static_assert(offsetof(GUD_GP_LinkExtEntry, signListOffset) == 40);

inline bool GUD_SectionPresent(uint16_t offset, uint16_t count) { return offset != GUD_NO_SECTION && count != 0; }

// The name trailer: the first word as stored byte-swapped, three further words.
struct GUD_NameTrailer {
  uint16_t w[4];
};
static_assert(sizeof(GUD_NameTrailer) == 8);

// Header words of the extension record.
enum GUD_ExtRecordWord : uint32_t {
  GUD_EXT_FIRST_KEY = 1,   // words 1-2
  GUD_EXT_SECOND_KEY = 3,  // words 3-4
  GUD_EXT_ITEM_BASE = 10,  // words 10-11
  GUD_EXT_NAME_BASE = 13,  // words 13-14
  GUD_EXT_SIGN_BASE = 16,  // words 16-17
};

// Finds the neighbouring parcel of a link reference (route planning's link walk): the link value
// (the reference's w0:w1), the road class; the parcel and point to go on from. 1 on success.
struct GUD_RouteLinkContext {
  KWI_ParcelCode parcel;
  uint32_t position = 0;
  uint16_t linkWord = 0;
  uint16_t spare = 0;
};
static_assert(sizeof(GUD_RouteLinkContext) == 16);
using GUD_RouteLinkWalk = int (*)(uint32_t linkValue, int16_t roadClass, GUD_RouteLinkContext* context);
// Route planning's crossing of a parcel (or sub-parcel) edge: the side code in bits 25-27 of the
// link value, from the context's parcel, point and selector word; the context becomes the target.
int GUD_CrossIntoNeighbourParcel(uint32_t linkValue, int16_t roadClass, GUD_RouteLinkContext* context);
// Installs the walk; installed from the start is GUD_CrossIntoNeighbourParcel, so every path of
// the program that checks a connection has it. Null: none, which makes a neighbour-parcel
// reference fail the check.
void GUD_SetRouteLinkWalk(GUD_RouteLinkWalk walk);
GUD_RouteLinkWalk GUD_GetRouteLinkWalk();

// The link record a reference names in a parcel's link list (its link section): the index table at
// the word offset of word 0, whose entry (bits 21-24) + 2 gives the word offset of the link block,
// then link number (bits 9-20) + 1 records unpacked one after the other. 1 with the record and its
// base number (its first link id); 0 when a record's step is 0, a record leaves the list (both
// reported as GUD_ERR_RECORD_OUTSIDE) or the record carries no link ids.
int32_t GUD_FindListedLink(const KWI_BlockView& list, uint32_t value, KWI_BlockView* record, uint32_t* baseNumber);

class GUD_GP_ItemMaker {
 public:
  virtual ~GUD_GP_ItemMaker() = default;
  // -1 when the record is empty or a key differs, else 0.
  virtual int32_t MatchRecord(const KWI_BlockView& record, uint32_t firstKey, uint32_t secondKey);
  // An entry that leaves the record decodes as one without sections (and is reported).
  virtual void DecodeEntry(const KWI_BlockView& record, uint16_t entryOffset, GUD_GP_LinkExtEntry* out);
  // 1 when each of the count references (three words, stride bytes apart) lies on the stored route
  // in order after the guide link, else 0. references views the record from the first reference.
  virtual int32_t CheckConnection(int16_t roadClass, const GUD_LinkRecord& guideLink, const GUD_LinkRecord& nextLink,
                                  const KWI_BlockView& references, uint32_t count, uint32_t stride);
  virtual void ReadName(const KWI_BlockView& record, uint16_t nameIndex, char16_t name[GUD_NAME_CHARS],
                        GUD_NameTrailer* trailer);
  virtual int32_t IsForDirection(uint32_t linkDirection, uint32_t code);
  // The route link after routeLinkNumber on the current stored route, or -1.
  virtual int32_t NextRouteLinkIndex(int32_t routeLinkNumber, int32_t* runIndex);

 protected:
  // The tests of a list entry against the link after the guide point: the entry's layer and
  // direction code for the next link, and the connection of its k references at word `references`
  // (stride bytes apart). A reference list that leaves the record marks `words` bad.
  bool NextLinkFollows(uint32_t layer, uint32_t nextCode, const GUD_LinkRecord& guide, const GUD_LinkRecord& next,
                       GUD_RecordWords& words, uint64_t references, uint32_t k, uint32_t stride);
  // The same after the entry's own direction code for the guide link.
  bool EntryFollowsRoute(uint32_t guideCode, uint32_t layer, uint32_t nextCode, const GUD_LinkRecord& guide,
                         const GUD_LinkRecord& next, GUD_RecordWords& words, uint64_t references, uint32_t k,
                         uint32_t stride) {
    return IsForDirection(guide.item.head.direction, guideCode) != 0 &&
           NextLinkFollows(layer, nextCode, guide, next, words, references, k, stride);
  }
  // Record bases (words) of the item lists, the name list and the signboard lists.
  static uint64_t ItemBase(GUD_RecordWords& w) { return w.D(GUD_EXT_ITEM_BASE); }
  static uint64_t SignBase(GUD_RecordWords& w) { return w.D(GUD_EXT_SIGN_BASE); }
};

// Shift-JIS bytes (the two of each word swapped in the record) to UTF-16: at most maxBytes bytes of
// the text of `words` words from `at`, a cut lead byte dropped, into at most capacity - 1 characters
// and a terminator. Answers the characters written.
uint32_t GUD_ConvertSwappedText(GUD_RecordWords& words, uint64_t at, uint32_t maxBytes, char16_t* out,
                                uint32_t capacity);
// The same conversion of n Shift-JIS bytes already in text order (at most 256 are converted).
constexpr uint32_t GUD_SHIFT_JIS_MAX_BYTES = 256;
uint32_t GUD_ConvertShiftJis(const uint8_t* bytes, uint32_t n, char16_t* out, uint32_t capacity);
// The ring record after `index` (the next link), masked to the ring.
inline const GUD_LinkRecord& GUD_RingNext(const GUD_LinkRecord* ring, uint32_t index) {
  return ring[(index + 1) & 0x1FF];
}
