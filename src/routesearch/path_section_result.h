// The section result buffer: the routes that one run of the parcel-road search finds for one end of
// a search section, as up to 16 sections, and the channel through which route planning reads them.
// The block's byte layout is shared with route planning (README "Section result buffer").
#pragma once

#include <cstddef>
#include <cstdint>

class PATH_HeapRef;

// The totals of one section's route.
#pragma pack(push, 2)
struct PATH_AccessSummary {
  uint32_t routeCost;
  uint32_t length;
  uint32_t flaggedLength;
  uint32_t endFactor;
  uint16_t flags;
  uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(PATH_AccessSummary) == 20, "access summary is 20 bytes");

// The route's end at the search point; read by byte position (README).
struct PATH_AccessEndRecord {
  uint8_t bytes[144];
};
static_assert(sizeof(PATH_AccessEndRecord) == 144, "end record is 144 bytes");

// One section of the block (208 bytes; the entry at index section count is the open section).
#pragma pack(push, 2)
struct PATH_ResultSection {
  uint16_t linkCount;
  uint16_t parcelCount;
  uint16_t idCount;
  uint16_t firstLink;
  uint16_t firstParcel;
  uint16_t firstId;
  uint16_t startCandidate;
  uint16_t goalCandidate;
  uint16_t startKind;
  uint16_t goalKind;
  uint8_t endPositions[16];  // two coordinates of two 32-bit values
  PATH_AccessSummary summary;
  PATH_AccessEndRecord endRecord;
  uint8_t searchWord[4];  // little-endian, byte by byte
  uint8_t routeWord[4];
};
#pragma pack(pop)
static_assert(sizeof(PATH_ResultSection) == 208, "result section is 208 bytes");
static_assert(offsetof(PATH_ResultSection, summary) == 36 && offsetof(PATH_ResultSection, endRecord) == 56 &&
                  offsetof(PATH_ResultSection, searchWord) == 200,
              "result section field offsets");

constexpr int PATH_RESULT_SECTIONS = 16;
constexpr uint16_t PATH_RESULT_IDS = 512;
constexpr uint16_t PATH_RESULT_LINKS = 1024;
constexpr uint16_t PATH_RESULT_PARCELS = 384;
constexpr uint32_t PATH_RESULT_ID_BYTES = 6;
constexpr uint32_t PATH_RESULT_LINK_BYTES = 18;
constexpr uint32_t PATH_RESULT_PARCEL_BYTES = 8;
constexpr uint32_t PATH_RESULT_MARK_BYTES = 4;
constexpr uint32_t PATH_RESULT_SHAPE_BYTES = 18;

// Byte offsets of the arrays inside the block.
constexpr uint32_t PATH_RESULT_AT_SECTIONS = 4;
constexpr uint32_t PATH_RESULT_AT_IDS = PATH_RESULT_AT_SECTIONS + PATH_RESULT_SECTIONS * sizeof(PATH_ResultSection);
constexpr uint32_t PATH_RESULT_AT_LINKS = PATH_RESULT_AT_IDS + PATH_RESULT_IDS * PATH_RESULT_ID_BYTES;
constexpr uint32_t PATH_RESULT_AT_PARCELS = PATH_RESULT_AT_LINKS + PATH_RESULT_LINKS * PATH_RESULT_LINK_BYTES;
constexpr uint32_t PATH_RESULT_AT_MARKS = PATH_RESULT_AT_PARCELS + PATH_RESULT_PARCELS * PATH_RESULT_PARCEL_BYTES;
constexpr uint32_t PATH_RESULT_AT_SHAPES = PATH_RESULT_AT_MARKS + PATH_RESULT_LINKS * PATH_RESULT_MARK_BYTES;
constexpr uint32_t PATH_RESULT_BLOCK_BYTES = PATH_RESULT_AT_SHAPES + PATH_RESULT_LINKS * PATH_RESULT_SHAPE_BYTES;

constexpr int PATH_RESULT_NO_MEMORY = 0x1901;

class PATH_ResultBuffer {
 public:
  PATH_ResultBuffer() = default;
  ~PATH_ResultBuffer();
  PATH_ResultBuffer(const PATH_ResultBuffer&) = delete;
  PATH_ResultBuffer& operator=(const PATH_ResultBuffer&) = delete;

  int Init(PATH_HeapRef* heap);
  void Clear();
  PATH_ResultBuffer& CopyFrom(const PATH_ResultBuffer& other);

  // Write positions of the open section.
  uint8_t* NextLinkSlot(uint16_t* left);
  uint8_t* NextParcelSlot(uint16_t* left);
  uint8_t* NextIdSlot(uint16_t* left);
  uint8_t* NextLinkMark();
  uint8_t* NextLinkShape();

  // The open section.
  void SetPendingLinks(uint16_t n) { pendingLinks_ = n; }
  void SetPendingParcels(uint16_t n) { pendingParcels_ = n; }
  void SetPendingIds(uint16_t n) { pendingIds_ = n; }
  void SetStartCandidate(uint16_t index);
  void SetGoalCandidate(uint16_t index);
  void SetEndPositions(const int32_t positions[4]);
  void SetSummary(const PATH_AccessSummary& summary);
  void SetEndRecord(const PATH_AccessEndRecord& record);
  void SetSearchWord(uint32_t word);
  void SetRouteWord(uint32_t word);
  // False (and nothing changed) when 16 sections are already closed or there is no block.
  bool CloseSection();

  // Closed sections.
  void SetStartKind(int i, uint16_t kind);
  void SetGoalKind(int i, uint16_t kind);
  uint32_t GetSectionCount() const;
  bool GetSectionLinks(int i, const uint8_t** links, uint16_t* count) const;
  bool GetSectionParcels(int i, const uint8_t** parcels, uint16_t* count) const;
  bool GetSectionIds(int i, const uint8_t** ids, uint16_t* count) const;
  bool GetSectionLinkMarks(int i, const uint8_t** marks) const;
  bool GetSectionLinkShapes(int i, const uint8_t** shapes) const;
  bool GetStartCandidate(int i, uint16_t* index) const;
  bool GetGoalCandidate(int i, uint16_t* index) const;
  bool GetStartKind(int i, uint16_t* kind) const;
  bool GetGoalKind(int i, uint16_t* kind) const;
  bool GetSummary(int i, PATH_AccessSummary* summary) const;
  bool GetEndRecord(int i, PATH_AccessEndRecord* record) const;
  bool GetRouteWord(int i, uint8_t word[4]) const;

  uint8_t* Block() const { return block_; }
  uint16_t NextLink() const { return nextLink_; }
  uint16_t NextParcel() const { return nextParcel_; }
  uint16_t NextId() const { return nextId_; }

 private:
  PATH_ResultSection* Section(uint32_t i) const;
  // The open section, or null when the table is full.
  PATH_ResultSection* Open() const;
  const PATH_ResultSection* Closed(int i) const;

  uint16_t pendingIds_ = 0;
  uint16_t pendingLinks_ = 0;
  uint16_t pendingParcels_ = 0;
  uint16_t nextId_ = 0;
  uint16_t nextLink_ = 0;
  uint16_t nextParcel_ = 0;
  uint8_t* block_ = nullptr;
  PATH_HeapRef* heap_ = nullptr;
};
