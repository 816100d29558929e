/*
 * Serializes a stream into one byte vector. BuildStream gathers everything behind the header in a
 * body, in the order dictionary, framed blocks, index, directory, update material, and encodes the
 * final header last because its end offset is the finished length. Apart from the dictionary,
 * which is copied as given, the parts end in a checksum over bytes already in their buffer, so a
 * new field must go in before it. Only EncodeHeader rejects values, by returning empty, and
 * BuildStream passes that on.
 */
#include "pellockwriter/pellock_writer.h"

namespace pellock_writer {

namespace {

void Be16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& out, uint32_t v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xFFFF);
}
void Append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

}  // namespace

// Runs most significant bit first with polynomial 0x31; an earlier result passed as crc continues
// the sum over a further range.
uint8_t Crc8(const uint8_t* p, size_t n, uint8_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x31 : crc << 1);
  }
  return crc;
}

uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

Bytes EncodeHeader(const Header& h) {
  Bytes out;
  bool embedded = h.flags & kEmbedded;
  bool named = (h.flags & kNamed) && !embedded;
  // The length is stored in one byte and counts UTF-16 units, not bytes.
  if (named && (h.name.empty() || h.name.size() > 255)) return {};
  switch (h.form) {
    case kFull:
      if (h.flags > 0xFFF || h.checkpoint_exp > 15 || h.block_size > 0xFFFF) return {};
      Be32(out, 0xAC7F5351u);
      out.push_back(h.version);
      out.push_back(1);
      // The exponent sits above twelve flag bits: exponent 3 with flags 0x008 gives 0x3008.
      Be16(out, (static_cast<uint32_t>(h.checkpoint_exp) << 12) | h.flags);
      Be32(out, 0);
      Be32(out, h.decoded_size);
      Be32(out, 0);
      Be32(out, h.end_offset);
      Be16(out, h.block_size);
      break;
    case kShort:
      if (h.flags > 0xFF || h.block_size > 0xFFFF || h.decoded_size > 0xFFFF) return {};
      Be16(out, 0xA9D0u | h.version);
      out.push_back(static_cast<uint8_t>(h.flags));
      Be16(out, h.block_size);
      Be16(out, h.decoded_size);
      if (embedded) {
        Be32(out, h.end_offset);
      } else {
        if (h.end_offset > 0xFFFF) return {};
        Be16(out, h.end_offset);
      }
      break;
    case kTiny:
      if (h.flags > 0xFF || h.decoded_size > 4095) return {};
      if (embedded ? h.end_offset > 0x0FFFFFFF : h.end_offset > 4095) return {};
      Be16(out, 0xA8C0u | h.version);
      out.push_back(static_cast<uint8_t>(h.flags));
      out.push_back(static_cast<uint8_t>(h.decoded_size >> 4));
      // The size's low four bits share a word with twelve bits of end offset. Embedded, size 0x123
      // and end offset 0xABCDEF become the bytes 12 30 AB CD EF.
      Be16(out, ((h.decoded_size & 0xF) << 12) |
                    (embedded ? (h.end_offset >> 16) & 0xFFF : h.end_offset & 0xFFF));
      if (embedded) Be16(out, h.end_offset & 0xFFFF);
      break;
  }
  if (named) {
    out.push_back(static_cast<uint8_t>(h.name.size()));
    for (char16_t u : h.name) Be16(out, u);
  } else if (!embedded || h.form == kFull) {
    // The full form keeps its model identifier with an embedded dictionary; only the short and
    // tiny forms give its place to the longer end offset.
    Be16(out, h.model_id);
  }
  out.push_back(Crc8(out.data(), out.size()));
  return out;
}

Bytes FrameBlock(const Block& b, uint8_t version, uint16_t previous_entry) {
  uint32_t l = b.entry & 0x3FFF;
  // The frame's 4 x L bytes include two for the entry and two for the CRC, so L = 3 leaves 8 bytes
  // of data. L = 0 is handled apart because 4 * l - 4 would wrap around.
  uint32_t body = l ? 4 * l - 4 : 0;
  Bytes data = b.data;
  data.resize(body, 0);
  Bytes out;
  if (version == 0) {
    Append(out, data);
    // Version 0 puts the entry behind the data, XORed with the entry before it, so blocks must be
    // framed in stream order.
    Be16(out, static_cast<uint16_t>(b.entry ^ previous_entry));
    Be16(out, Crc16(out.data(), out.size()));
  } else {
    Be16(out, b.entry);
    Append(out, data);
    Be16(out, Crc16(out.data(), out.size()));
  }
  return out;
}

Bytes EncodeIndex(const std::vector<uint16_t>& entries) {
  Bytes out;
  for (uint16_t e : entries) Be16(out, e);
  Be16(out, Crc16(out.data(), out.size()));
  return out;
}

Bytes EncodeDirectory(const std::vector<DirEntry>& entries) {
  Bytes out;
  for (const DirEntry& e : entries) Be32(out, e.size);
  for (const DirEntry& e : entries) {
    // Unlike the header's name length, this one counts bytes: a two-unit name stores 4.
    Be16(out, static_cast<uint32_t>(2 * e.name.size()));
    for (char16_t u : e.name) Be16(out, u);
  }
  Be16(out, Crc16(out.data(), out.size()));
  // The total includes the 9 bytes of the foot itself (2 + 2 + 4 + 1). Two one-unit names give 8 +
  // 8 + 2 + 9 = 27.
  uint32_t total = static_cast<uint32_t>(out.size()) + 9;
  Bytes foot;
  Be16(foot, 0);
  Be16(foot, static_cast<uint32_t>(entries.size()));
  Be32(foot, total);
  foot.push_back(Crc8(foot.data(), foot.size()));
  Append(out, foot);
  return out;
}

Bytes EncodeTrailer(uint32_t main_entries, uint32_t appended, uint32_t mapped, uint32_t base_end) {
  Bytes out;
  Be32(out, 0xAC7F4445u);
  Be32(out, main_entries);
  Be32(out, appended);
  Be32(out, mapped);
  Be32(out, 0);
  Be32(out, base_end);
  out.push_back(Crc8(out.data(), out.size()));
  return out;
}

Bytes BuildStream(const Stream& s) {
  Header h = s.header;
  if (s.directory) h.flags |= kDirectory;
  if (s.updated) h.flags |= kUpdated;
  // The header's length does not depend on the end offset: lay out with a placeholder first.
  h.end_offset = 0;
  size_t header_len = EncodeHeader(h).size();
  Bytes body = s.dictionary;
  if (h.form == kTiny) {
    // One framed block and no index: the reader takes the block's length from the end offset.
    if (!s.blocks.empty()) Append(body, FrameBlock(s.blocks[0], h.version, 0));
  } else {
    std::vector<uint16_t> entries;
    uint16_t previous = 0;
    for (const Block& b : s.blocks) {
      Append(body, FrameBlock(b, h.version, previous));
      entries.push_back(b.entry);
      previous = b.entry;
    }
    if (h.decoded_size != 0) Append(body, EncodeIndex(entries));
  }
  if (s.directory) Append(body, EncodeDirectory(s.entries));
  if (s.updated) {
    // Must be taken before any update material is appended, as it marks where that material
    // starts.
    uint32_t base_end = static_cast<uint32_t>(header_len + body.size());
    std::vector<uint16_t> lengths;
    for (const Block& b : s.update.appended) {
      // The free-piece bit 15 is kept out of the frame but stays in the index: 0xC003 is framed as
      // 0x4003. The previous entry is 0, so appended blocks are not chained.
      Append(body, FrameBlock(Block{static_cast<uint16_t>(b.entry & 0x7FFF), b.data}, h.version, 0));
      lengths.push_back(b.entry);
    }
    if (!lengths.empty()) Append(body, EncodeIndex(lengths));
    if (!s.update.map.empty()) {
      Bytes map;
      for (uint32_t m : s.update.map) Be32(map, m);
      Be16(map, Crc16(map.data(), map.size()));
      Append(body, map);
    }
    Append(body, EncodeTrailer(s.update.main_entries, static_cast<uint32_t>(lengths.size()),
                               static_cast<uint32_t>(s.update.map.size()), base_end));
  }
  h.end_offset = static_cast<uint32_t>(header_len + body.size());
  Bytes out = EncodeHeader(h);
  // The real end offset can fail where the placeholder passed, for example above 4095 in a tiny
  // header without an embedded dictionary.
  if (out.empty()) return {};
  Append(out, body);
  return out;
}

}  // namespace pellock_writer
