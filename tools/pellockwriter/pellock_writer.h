// Lays out the library's own stream files byte by byte: the stream header in its three forms,
// the framed blocks, the block index, the entry directory and the material an update in place
// appends. The block contents themselves are given by the caller. Everything is big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellock_writer {

using Bytes = std::vector<uint8_t>;

uint8_t Crc8(const uint8_t* data, size_t n, uint8_t crc = 0xFF);
uint16_t Crc16(const uint8_t* data, size_t n, uint16_t crc = 0xFFFF);

enum Form { kFull = 0, kShort = 1, kTiny = 2 };

enum : uint16_t {
  kUpdated = 0x001,
  kEmbedded = 0x002,
  kNamed = 0x004,
  kDirectory = 0x008,
  kLocalDict = 0x010,
  kTinyStored = 0x080,
};

struct Header {
  Form form = kFull;
  uint8_t version = 2;
  uint8_t checkpoint_exp = 0;
  uint16_t flags = 0;
  uint32_t decoded_size = 0;
  uint32_t end_offset = 0;
  uint32_t block_size = 0;
  uint16_t model_id = 0;
  std::u16string name;  // the name extension, written with flag kNamed and without kEmbedded
};
// The header with its CRC-8; empty when a value does not fit the form.
Bytes EncodeHeader(const Header& h);

// One block as the index sees it: the 16-bit entry (bits 0-13 the length L in 4-byte units) and
// its data. Framed blocks occupy 4 x L bytes; data shorter than the frame is zero-padded.
struct Block {
  uint16_t entry = 0;
  Bytes data;
};

struct DirEntry {
  std::u16string name;
  uint32_t size = 0;
};

// What updates in place have appended behind the base end.
struct Update {
  uint32_t main_entries = 0;
  std::vector<Block> appended;  // entries: bits 0-13 L, bit 14 stored, bit 15 free piece
  std::vector<uint32_t> map;    // appended-block number of each block beyond the main index
};

struct Stream {
  Header header;                 // end offset is filled in; flags kUpdated / kDirectory too
  Bytes dictionary;              // embedded behind the header (with flag kEmbedded)
  std::vector<Block> blocks;     // the tiny form takes the first block alone, with no index
  bool directory = false;
  std::vector<DirEntry> entries;
  bool updated = false;
  Update update;
};

// The whole file.
Bytes BuildStream(const Stream& s);

// The parts, for callers that assemble a file themselves.
Bytes FrameBlock(const Block& b, uint8_t version, uint16_t previous_entry);
Bytes EncodeIndex(const std::vector<uint16_t>& entries);
Bytes EncodeDirectory(const std::vector<DirEntry>& entries);
Bytes EncodeTrailer(uint32_t main_entries, uint32_t appended, uint32_t mapped, uint32_t base_end);

}  // namespace pellock_writer
