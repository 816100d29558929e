// Access to the road records of the network parcels that the parcel-road search keeps loaded: the
// parcel table in the caller's work memory, record addressing by position word with a lazily filled
// offset index per parcel, node coordinates, and the step from a link into the link it leads to, also
// across a parcel edge. Map data addresses are 32-bit handles (README "Parcel data handles").
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapdata/kwi_view.h"

// ---- Parcel table (at the head of the parcel-road work memory) ----
constexpr int PATH_PARCEL_SLOTS = 32;
constexpr int PATH_PARCEL_LISTS = 16;
constexpr int PATH_PARCEL_OFFSETS = 1600;
constexpr uint16_t PATH_PARCEL_NO_START = 0xFFFF;

#pragma pack(push, 2)
struct PATH_ParcelEntry {
  uint32_t data;         // handle of the parcel's network data; 0 ends the used part
  uint32_t value;        // the caller's value
  uint32_t identity[2];  // latitude word, longitude word (sign-magnitude)
  uint16_t levelWord;    // bits 14-15 kind: 1 single, 2 multi-cell, 3 identity match only
  uint16_t reserved;
  uint32_t extent[4];    // x0, y0, x1, y1 in 1/4096 of a cell
  uint16_t listStart[PATH_PARCEL_LISTS];
  uint16_t indexed[PATH_PARCEL_LISTS];
  uint32_t offsets[PATH_PARCEL_OFFSETS];
};
struct PATH_ParcelTable {
  uint16_t count;
  uint16_t reserved;
  PATH_ParcelEntry entries[PATH_PARCEL_SLOTS];
};
#pragma pack(pop)
static_assert(sizeof(PATH_ParcelEntry) == 6500, "parcel table entry is 6,500 bytes");
static_assert(offsetof(PATH_ParcelEntry, listStart) == 36, "the cache's part starts at byte 36");
static_assert(sizeof(PATH_ParcelTable) == 208004, "parcel table is 208,004 bytes");

// Position word.
constexpr uint32_t PATH_POS_NO_RECORD = 4095;
inline uint32_t PATH_PosPoint(uint32_t w) { return w & 0x1FF; }
inline uint32_t PATH_PosRecord(uint32_t w) { return (w >> 9) & 0xFFF; }
inline uint32_t PATH_PosList(uint32_t w) { return (w >> 21) & 0xF; }
inline uint32_t PATH_PosDirection(uint32_t w) { return (w >> 25) & 7; }
inline bool PATH_PosCrosses(uint32_t w) { return (w & 0x20000000u) != 0; }
inline bool PATH_PosInvalid(uint32_t w) { return (w >> 30) == 3; }

// The memory that parcel data handles count in: handle h is the byte at base + h (0 is no data).
// Route planning registers its block pool's area; tests register their own buffer.
struct PATH_ParcelArena {
  const uint8_t* base = nullptr;
  uint64_t size = 0;
  uint32_t HandleOf(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base);
  }
};

// What the cache reads of the controller: the work memory (its parcel table), the cell sizes of the
// parcel identities (latitude, longitude, in identity units / 256), the link entry length in words and
// the arena of the handles.
struct PATH_ParcelContext {
  uint8_t* workMemory = nullptr;
  uint32_t cellSize[2] = {};
  uint16_t entryWords = 4;
  PATH_ParcelArena arena;
};

// A place in the records: the link record's handle, the position word and the list's first word.
struct PATH_ParcelPlace {
  uint32_t record = 0;
  uint32_t position = 0;
  uint16_t listWord = 0;
};

struct PATH_ParcelPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Stateless helpers over a record view.
struct PATH_NetParcel {
  // Point record n of a link record; empty view when it does not lie in the record's block.
  static KWI_BlockView SkipRecords(const KWI_BlockView& link, uint32_t n);
  static bool DecodeNodeXY(uint16_t levelWord, const KWI_BlockView& point, PATH_ParcelPoint* out);
};

class PATH_NetParcelCache {
 public:
  explicit PATH_NetParcelCache(const PATH_ParcelContext* context) : context_(context) {}
  virtual ~PATH_NetParcelCache() = default;

  // 1 when the edge continuation is not the mirrored place on the opposite edge.
  virtual int IsEdgeMismatch(bool crossing, const PATH_ParcelPoint& next, const PATH_ParcelPoint& current,
                             uint32_t direction) const;

  PATH_ParcelTable* Table() const {
    return context_->workMemory ? reinterpret_cast<PATH_ParcelTable*>(context_->workMemory) : nullptr;
  }
  // The bytes of the parcel data behind a handle, bounded by the block's own extent.
  KWI_BlockView DataView(uint32_t data) const;
  // The bytes from a record handle to the end of its parcel's block.
  KWI_BlockView RecordView(uint32_t record) const;

  int InitSlotIndex(int slot);
  int FindSlot(uint32_t address) const;
  uint32_t GetParcelBase(uint32_t address) const;
  uint32_t GetDirectory(uint32_t data) const;
  uint32_t GetListStart(uint32_t data, uint32_t position) const;
  int32_t GetRecordOffset(uint32_t records, uint32_t list, uint32_t record);
  uint32_t GetRecordPtr(uint32_t data, uint32_t position);
  uint32_t GetLinkEntry(uint32_t data, uint32_t position);
  static uint32_t GetPointCount(const KWI_BlockView& link);
  static bool DecodeXY(const KWI_BlockView& point, PATH_ParcelPoint* out);
  static void ClampPoint(int32_t x, int32_t y, int16_t out[2]);

  int GetNextLink(uint32_t record, uint32_t position, uint32_t* outRecord, uint32_t* outPosition);
  // The direction (0 north, clockwise to 7) in which the link entry at the place leads across its
  // parcel's edge; false when it does not cross.
  bool CrossingDirection(uint32_t record, uint32_t position, uint32_t* direction);
  int FindContinuationParcel(uint32_t record, uint32_t position, uint32_t* outData, uint32_t* outDirection);
  int StepToNeighbour(uint32_t direction, uint16_t levelWord, const uint32_t extent[4], const uint32_t identity[2],
                      uint32_t out[2]) const;
  static int StepLatitude(int direction, uint32_t cellSize, uint32_t count, uint32_t* word);
  static int StepLongitude(int direction, uint32_t cellSize, uint32_t count, uint32_t* word);
  int CheckStepChain(const uint32_t identity[2], uint16_t levelWord, const uint32_t target[2]) const;

  static void GetNodeWords(const KWI_BlockView& directory, const KWI_BlockView& element, uint16_t out[2]);
  // Unpacks the place's link (part B into link) and its node: mode 1 the node reference at the point,
  // else the grade word (the second optional word of the nearest node at or before the point) into
  // node[2]. 1 or 0.
  int GetNodeRecord(const PATH_ParcelPlace& place, uint16_t link[7], uint16_t node[10], int mode);
  // The first two words of the link's shape reference; -1 without parcel or reference.
  int64_t GetLinkRecord(const PATH_ParcelPlace& place) const;
  int CopyRecord(const PATH_ParcelPlace& place, uint8_t out[8]);
  // The element of the link entry at the place (as GetLinkEntry finds it) and its parcel's directory
  // (as GetDirectory finds it), in one call; false, with everything empty, where there is no element.
  struct Element {
    uint32_t handle = 0;
    KWI_BlockView view;
    KWI_BlockView directory;
  };
  bool ReadElement(uint32_t record, uint32_t position, Element* out);
  // Mode 1 one point forward, 2 one point back, 3 into the connected link. 0 on success.
  int ExpandLink(int mode, const PATH_ParcelPlace& source, PATH_ParcelPlace* target);

 private:
  class Lookup;
  int FindSlotBelow(uint32_t address, uint64_t* limit) const;
  uint32_t DirectoryIn(Lookup& parcel, uint32_t data) const;
  uint32_t ListStartIn(Lookup& parcel, uint32_t data, uint32_t position) const;
  int32_t RecordOffsetIn(Lookup& parcel, uint32_t records, uint32_t list, uint32_t record);
  uint32_t RecordPtrIn(Lookup& parcel, uint32_t data, uint32_t position);
  uint32_t LinkEntryIn(Lookup& parcel, uint32_t data, uint32_t position);
  bool ElementIn(Lookup& parcel, uint32_t record, uint32_t position, Element* out, bool withDirectory);
  int NextLinkIn(Lookup& parcel, uint32_t record, uint32_t position, uint32_t* outRecord, uint32_t* outPosition);
  int FindContinuationIn(Lookup& parcel, uint32_t record, uint32_t position, uint32_t* outData, uint32_t* outDirection);

  const PATH_ParcelContext* context_;
};
