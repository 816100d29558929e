// A section item: the buffer one section route is assembled into (the guide-data layout of a stored
// route, then the per-link marks and extras) and what the assembly learned about the section's two
// ends. A route builder owns one item per section or per alternative result; the route pieces
// assemble into them and the route merge copies them into a route slot.
#pragma once

#include <cstdint>

class PATH_HeapRef;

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

  uint16_t section = 0;
  uint16_t mode = 0;  // bit 15 start end, bit 14 goal end, bit 13, bit 12 first section, bits 8-11 index
  uint16_t startPiece = PATH_PIECE_NONE, goalPiece = 0;
  uint16_t startKind = PATH_PIECE_KIND_NONE, goalKind = PATH_PIECE_KIND_NONE;
  uint16_t startCandidate = 0, goalCandidate = 0;  // the route points' link candidates used
  uint16_t startDirection = 0, goalDirection = 0;  // end direction bits, 0 or 1

 private:
  PATH_HeapRef* heap_ = nullptr;
  uint8_t* buffer_ = nullptr;
};
