// A section item: the buffer one section route is assembled into (the guide-data layout of a stored
// route, then the per-link marks and extras) and what the assembly learned about the section's two
// ends. A route builder owns one item per section or per alternative result; the route pieces
// assemble into them and the route merge copies them into a route slot.
#pragma once

#include <cstdint>

class PATH_HeapRef;
class PATH_ResultBuffer;
struct PATH_RouteSlot;
struct PATH_LinkCandidate;
struct PATH_SearchEnd;

constexpr int32_t PATH_ERR_SECTION_LINKS = 0x1601;
constexpr int32_t PATH_ERR_SECTION_PARCELS = 0x1602;
constexpr int32_t PATH_ERR_SECTION_FACILITIES = 0x1603;
constexpr int32_t PATH_ERR_SECTION_EMPTY = 0x1604;
constexpr int32_t PATH_ERR_SECTION_COORDINATE = 0x1606;
constexpr int32_t PATH_ERR_NO_POINT_CANDIDATE = 0x110C;
constexpr int32_t PATH_ERR_END_LENGTH = 0x1607;     // an end link's length does not fit the length code
constexpr int32_t PATH_ERR_END_RANGE = 0x1608;      // an end link's node range is empty or reversed
constexpr int32_t PATH_ERR_END_ENTRY = 0x160A;      // the point has no search-end link of that number
constexpr int32_t PATH_ERR_END_RECORD = 0x160B;     // the search end a search-end link names is missing
constexpr int32_t PATH_ERR_JOIN = 0x160D;          // two ends reported joined cannot be joined
constexpr int32_t PATH_ERR_ENDS_EMPTY = 0x160E;     // an ends-only result without links
constexpr int32_t PATH_ERR_CHAIN_EMPTY = 0x1611;    // a level chain result without links
// A result-buffer section whose links, parcel entries, facility entries, marks or extras cannot be read.
constexpr int32_t PATH_ERR_RESULT_LINKS = 0x4006;
constexpr int32_t PATH_ERR_RESULT_PARCELS = 0x4007;
constexpr int32_t PATH_ERR_RESULT_FACILITIES = 0x4008;
constexpr int32_t PATH_ERR_RESULT_MARKS = 0x4009;
constexpr int32_t PATH_ERR_RESULT_EXTRAS = 0x400A;

constexpr uint32_t PATH_SECTION_BUFFER_SIZE = 44160;
constexpr uint32_t PATH_SECTION_GUIDE_SIZE = 21632;
constexpr uint32_t PATH_SECTION_LINKS = 32;  // byte offset of the link entries
constexpr uint32_t PATH_SECTION_MAX_LINKS = 1024;
constexpr uint16_t PATH_PIECE_NONE = 0xFFFF;
constexpr uint16_t PATH_PIECE_KIND_NONE = 15;

class PATH_SectionRoute {
 public:
  PATH_SectionRoute() = default;
  // Gives the buffer back to the heap it came from.
  virtual ~PATH_SectionRoute();
  PATH_SectionRoute(const PATH_SectionRoute&) = delete;
  PATH_SectionRoute& operator=(const PATH_SectionRoute&) = delete;

  // Takes the 44,160-byte buffer from the heap: 0, or 0x1901 when the heap refuses.
  int32_t Bind(PATH_HeapRef* heap);
  // Empties the buffer for section index: 0, or 0x1901 without a buffer.
  int32_t Reset(uint16_t section);
  uint8_t* Buffer() const { return buffer_; }
  // The word offsets of the four arrays in the buffer's header, written when a builder takes the
  // section.
  void WriteHeaderOffsets();

  // The parcel search settled the section alone: section 0 of the start result buffer with its two
  // candidates, then closed.
  int32_t AssembleDirect(const PATH_ResultBuffer& start);
  // Section k of a result buffer behind what the item holds: 0, 0x4006-0x400A, or a limit code with
  // nothing written.
  int32_t AppendResultSection(const PATH_ResultBuffer& buffer, int k);
  // A level item of a one-sided search's result (a slot of its work area): its links, parcel entries
  // (the first left out with skipFirst), facility entries, marks and extras. An item without links
  // adds nothing. Counts beyond the item's capacities give 0x1601-0x1603.
  int32_t AppendLevelItem(const PATH_RouteSlot& item, bool skipFirst);
  // The middle part: a network route of the join search's output.
  int32_t AppendMiddle(const PATH_RouteSlot& result);
  // The level-4 link of a middle part gets its own parcel entry at level 4: 0, or 0x1605 when there
  // is none or its position cannot be placed, 0x1602 when the result's parcel entries are full.
  static int32_t FixSplitLink(const PATH_RouteSlot& result);
  // Gives link j of a route slot the parcel code as its own entry: the entry it has replaced, or a new
  // one inserted so that the parcel of every link stays entry (links 0..j starting a parcel) - 1.
  // 0, 0x1602 when the slot's parcel entries are full, 0x1605 when no entry covers the link.
  static int32_t SetLinkParcel(const PATH_RouteSlot& result, uint32_t j, const uint32_t code[2]);

  // The network search found the two ends joined: the start piece, the link between the ends and the
  // goal piece; two route points on one link give a single joining link. 0x160D when they cannot be
  // joined.
  int32_t AssembleJoin(const PATH_RouteSlot& result, const PATH_ResultBuffer& start, const PATH_ResultBuffer& goal);
  // The network search ended without a middle part: the start end piece, then the goal end piece,
  // with the piece indexes from the level result. 0x160E when neither added a link.
  int32_t AssembleEnds(const PATH_RouteSlot& result, const PATH_ResultBuffer& start, const PATH_ResultBuffer& goal);
  // The network search found a route: the start end piece, the start side's level items from level 0
  // upwards, the middle part, the goal side's level items downwards and the goal end piece. levels:
  // the number of level blocks of each side (blocks[side] the side's work area). 0x1611 without links.
  int32_t AssembleChain(uint16_t startLevels, uint16_t goalLevels, const PATH_RouteSlot& result,
                        uint8_t* const blocks[2], const PATH_ResultBuffer& start, const PATH_ResultBuffer& goal);
  // One end of the section (side 0 start, 1 goal): the parcel piece of the search end numbered piece
  // (when the end has one) and the link from the piece to the network. Nothing when the mode leaves the
  // side out. added: the links it added.
  int32_t AssembleEnd(uint16_t side, uint16_t piece, const PATH_ResultBuffer& buffer, uint32_t* added);

  // The closing step: section start mark, both route point entries from the points' candidates, the
  // coordinates (start only for the first section), both end directions. 0, 0x1604, 0x110C, 0x1606.
  int32_t Close();

  uint16_t section = 0;
  uint16_t mode = 0;  // bit 15 start end, bit 14 goal end, bit 13, bit 12 first section, bits 8-11 index
  uint16_t startPiece = PATH_PIECE_NONE, goalPiece = 0;
  uint16_t startKind = PATH_PIECE_KIND_NONE, goalKind = PATH_PIECE_KIND_NONE;
  uint16_t startCandidate = 0, goalCandidate = 0;  // the route points' link candidates used
  uint16_t startDirection = 0, goalDirection = 0;  // end direction bits, 0 or 1

 private:
  struct Arrays {
    const uint8_t *links, *parcels, *ids, *marks, *extras;
    uint32_t nLinks, nParcels, nIds;
  };
  int32_t Append(const Arrays& a);
  // One link entry with its own parcel entry.
  int32_t AppendLink(const uint8_t entry[18], const uint8_t parcel[8]);
  // The search end numbered piece of the side's route point, with the piece kind and the candidate
  // index it gives: 0, 0x160A, or 0x4006 when the result buffer lacks its section.
  int32_t LocateEnd(uint16_t side, uint16_t piece, const PATH_ResultBuffer& buffer, PATH_SearchEnd* end);
  // The end link of a side; `ranLabel` when the side's piece runs its end label's own segment.
  int32_t AppendEndLink(uint16_t side, const PATH_LinkCandidate& c, bool ranLabel);
  int32_t AppendLevelChain(uint16_t side, uint16_t levels, const uint16_t* chain, const PATH_RouteSlot& result,
                           uint8_t* block);
  uint16_t LinkCount() const;

  PATH_HeapRef* heap_ = nullptr;
  uint8_t* buffer_ = nullptr;
};
