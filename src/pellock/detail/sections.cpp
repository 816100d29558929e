// The byte layout of a stream file outside its blocks. Every count, size and offset read from a
// file is checked against the file before it sizes an allocation or a seek: a damaged or crafted
// file gives a negative code, never an overrun.
#include <cstring>
#include <string>

#include "pellock/detail/bytes.h"
#include "pellock/detail/codec.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/wfs_container.h"
#include "pellock/dmt_errors.h"

namespace {

// Block sizes the library ever writes lie in this range; anything else in a header is damage
// (a block size of 0 would divide by zero).
constexpr uint32_t kMinBlockSize = 16;
constexpr uint32_t kMaxBlockSize = 65528;
// The tiny header has no block size field, so the encoder insists on this value and the decoder
// fills it in.
constexpr uint32_t kTinyBlockSize = 4096;
// Longest directory name the writer accepts, in bytes of UTF-16.
constexpr uint32_t kDirNameMaxBytes = 255;

// What the first bytes alone tell about a header. In each form without an embedded end offset, the
// two bytes at name_pos hold the model identifier, or the name extension begins there and pushes
// the CRC back.
struct Fixed {
  uint8_t form;
  uint32_t length;       // fixed header bytes, CRC included
  uint32_t name_pos;     // where the model identifier or the name extension stands
  uint8_t version;
  uint16_t flags;
};

// Identifies the form from the first bytes (at least 9): -4 when no tag matches.
int32_t ParseFixed(const uint8_t* b, Fixed* f) {
  // The full form is tested first by its 32-bit magic. The other two are told apart by the top 12
  // bits of the first two bytes.
  uint32_t magic = dmt_be32(b);
  if (magic == DMT_MAGIC_FULL || magic == DMT_MAGIC_FULL_OLD) {
    f->form = DMT_FORM_FULL;
    f->length = DMT_FULL_LEN;
    f->name_pos = 26;
    f->version = b[4];
    // The top four bits of this word are the checkpoint exponent, which dmt_header_decode takes
    // from b[6] itself.
    f->flags = dmt_be16(b + 6) & 0x0FFF;
    return DMT_OK;
  }
  uint16_t tag = dmt_be16(b) >> 4;
  if (tag == DMT_TAG_SHORT || tag == DMT_TAG_SHORT_ALT) {
    f->form = DMT_FORM_SHORT;
    f->length = DMT_SHORT_LEN;
    f->name_pos = 9;
  } else if (tag == DMT_TAG_TINY || tag == DMT_TAG_TINY_ALT) {
    f->form = DMT_FORM_TINY;
    f->length = DMT_TINY_LEN;
    f->name_pos = 6;
  } else {
    return DMT_E_NOT_STREAM;
  }
  // The 12-bit tag leaves the low half of the second byte for the version.
  f->version = b[1] & 0x0F;
  f->flags = b[2];
  return DMT_OK;
}

// The embedded flag overrides the named flag, because an embedded header uses the bytes at
// name_pos for its longer end offset.
bool HasNameExtension(uint16_t flags) {
  return (flags & DMT_HF_NAMED) && !(flags & DMT_HF_EMBEDDED);
}

// Counts the bytes before the name, the unit count, two bytes per unit and the CRC. A short header
// with name_pos 9 and 5 units takes 9 + 1 + 10 + 1 = 21 bytes.
uint32_t WithNameLength(const Fixed& f, uint8_t units) {
  return f.name_pos + 1 + 2u * units + 1;
}

// The caller must have checked that b holds the whole extension, since the unit count is used here
// without a bound.
void ReadName(const uint8_t* b, const Fixed& f, dmt_header* h) {
  h->name_units = b[f.name_pos];
  for (uint32_t i = 0; i < h->name_units; ++i) h->name[i] = dmt_be16(b + f.name_pos + 1 + 2 * i);
  h->name[h->name_units] = 0;
}

// A refused seek gets the same code as missing bytes, so callers treat an offset out of reach as a
// truncated file.
int32_t Seek(dmt_codec* c, uint32_t offset) {
  return c->io->seek(c->io->input, static_cast<int32_t>(offset), 0) < 0 ? DMT_E_SHORT_READ
                                                                          : DMT_OK;
}

// Fewer bytes than asked for is a failure, never a partial success. A length of zero succeeds
// without calling the reader.
int32_t ReadExact(dmt_codec* c, void* buf, uint32_t n) {
  if (n == 0) return DMT_OK;
  return c->io->read(c->io->input, buf, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_READ;
}

int32_t Write(dmt_codec* c, const void* buf, uint32_t n) {
  if (n == 0) return DMT_OK;
  return c->io->write(c->io->output, buf, n) == static_cast<int32_t>(n) ? DMT_OK
                                                                         : DMT_E_SHORT_WRITE;
}

// Size of the input: where a seek to its end lands.
uint32_t InputSize(dmt_codec* c) {
  void* in = c->io->input;
  int32_t here = c->io->tell(in);
  if (c->io->seek(in, 0, 2) < 0) return 0;
  int32_t end = c->io->tell(in);
  // The old position is put back so that reading can go on where it stood.
  c->io->seek(in, here, 0);
  // A result of 0 makes ReadSectionsInto refuse the file, since its end offset is at least the
  // header length and so exceeds 0.
  return end < 0 ? 0 : static_cast<uint32_t>(end);
}

// Prepares one length entry per block and one absolute offset per 256 blocks: 600 entries get 3
// groups. Both pointers are stored in the index even when one allocation fails, so what was
// obtained stays reachable from the codec.
int32_t AllocIndex(dmt_iocontext* io, dmt_block_index* index, uint32_t entries) {
  index->count = entries;
  index->groups = entries / 256 + 1;
  // At least one entry is requested, so entries[0] exists and a null result means only that memory
  // ran out.
  index->entries = static_cast<uint16_t*>(dmt_pool_zalloc(io, entries ? entries : 1, 2));
  index->group_offsets = static_cast<uint32_t*>(dmt_pool_zalloc(io, index->groups, 4));
  if (!index->entries || !index->group_offsets) return DMT_E_NO_MEMORY;
  return DMT_OK;
}

}  // namespace

// ---- Header encoding ----

int32_t dmt_header_encode(const dmt_header& h, uint8_t* out, uint32_t* length) {
  // Clears the whole DMT_HEADER_BUF, so out must be that large whatever the form. On an error out
  // may be partly filled and length is left unset.
  std::memset(out, 0, DMT_HEADER_BUF);
  bool named = HasNameExtension(h.flags);
  if (named && (h.name_units == 0 || h.name_units > DMT_NAME_MAX)) return DMT_E_ARGUMENT;
  // The short and tiny forms have four bits for the version, and the same limit is applied to all
  // forms.
  if (h.version > 15) return DMT_E_ARGUMENT;
  Fixed f{};
  bool embedded = h.flags & DMT_HF_EMBEDDED;
  switch (h.form) {
    case DMT_FORM_FULL:
      if (h.flags > 0x0FFF || h.checkpoint_exp > 15 || h.block_size > 0xFFFF)
        return DMT_E_ARGUMENT;
      dmt_put_be32(out, DMT_MAGIC_FULL);
      out[4] = h.version;
      out[5] = 1;
      // Exponent and flags share one 16-bit word: exponent 3 with flags 0x021 is stored as 0x3021.
      // This is why flags above 0x0FFF are refused.
      dmt_put_be16(out + 6, (static_cast<uint32_t>(h.checkpoint_exp) << 12) | h.flags);
      dmt_put_be64_low(out + 8, h.decoded_size);
      dmt_put_be64_low(out + 16, h.end_offset);
      dmt_put_be16(out + 24, h.block_size);
      f = {DMT_FORM_FULL, DMT_FULL_LEN, 26, h.version, h.flags};
      break;
    case DMT_FORM_SHORT:
      if (h.flags > 0xFF || h.block_size > 0xFFFF || h.decoded_size > 0xFFFF)
        return DMT_E_ARGUMENT;
      // Without an embedded dictionary the end offset has 16 bits. The embedded layout gives it
      // 32, so there any value fits.
      if (!embedded && h.end_offset > 0xFFFF) return DMT_E_ARGUMENT;
      dmt_put_be16(out, (static_cast<uint32_t>(DMT_TAG_SHORT) << 4) | h.version);
      out[2] = static_cast<uint8_t>(h.flags);
      dmt_put_be16(out + 3, h.block_size);
      dmt_put_be16(out + 5, h.decoded_size);
      if (embedded) {
        dmt_put_be32(out + 7, h.end_offset);
        // The end offset takes the place of the model identifier: no name extension either.
        f = {DMT_FORM_SHORT, DMT_SHORT_LEN, 11, h.version, h.flags};
      } else {
        dmt_put_be16(out + 7, h.end_offset);
        f = {DMT_FORM_SHORT, DMT_SHORT_LEN, 9, h.version, h.flags};
      }
      break;
    case DMT_FORM_TINY:
      if (h.flags > 0xFF || h.decoded_size > 4095 || h.block_size != kTinyBlockSize)
        return DMT_E_ARGUMENT;
      if (embedded ? h.end_offset > 0x0FFFFFFF : h.end_offset > 4095) return DMT_E_ARGUMENT;
      dmt_put_be16(out, (static_cast<uint32_t>(DMT_TAG_TINY) << 4) | h.version);
      out[2] = static_cast<uint8_t>(h.flags);
      out[3] = static_cast<uint8_t>(h.decoded_size >> 4);
      // Size and end offset are packed in 12-bit pieces. Size 0xABC with end 0x123 gives the byte
      // 0xAB and the word 0xC123. An embedded end of 0x1234567 puts 0x123 in this word and 0x4567
      // in the next one.
      dmt_put_be16(out + 4, ((h.decoded_size & 0xF) << 12) |
                                (embedded ? (h.end_offset >> 16) & 0xFFF : h.end_offset & 0xFFF));
      if (embedded) {
        dmt_put_be16(out + 6, h.end_offset & 0xFFFF);
        f = {DMT_FORM_TINY, DMT_TINY_LEN, 8, h.version, h.flags};
      } else {
        f = {DMT_FORM_TINY, DMT_TINY_LEN, 6, h.version, h.flags};
      }
      break;
    default:
      return DMT_E_ARGUMENT;
  }
  uint32_t len = f.length;
  if (named) {
    out[f.name_pos] = h.name_units;
    for (uint32_t i = 0; i < h.name_units; ++i)
      dmt_put_be16(out + f.name_pos + 1 + 2 * i, h.name[i]);
    len = WithNameLength(f, h.name_units);
  } else if (!embedded) {
    dmt_put_be16(out + f.name_pos, h.model_id);
  }
  // The CRC is the last byte, so the reader can run dmt_crc8 over the complete header and expect
  // 0.
  out[len - 1] = dmt_crc8(out, len - 1);
  *length = len;
  return DMT_OK;
}

int32_t dmt_header_decode(const uint8_t* b, uint32_t avail, dmt_header* h) {
  if (avail < DMT_TINY_LEN) return DMT_E_FIRST_READ;
  Fixed f{};
  int32_t rc = ParseFixed(b, &f);
  if (rc != DMT_OK) return rc;
  if (avail < f.length) return DMT_E_SHORT_READ;
  // Tested before the CRC, so a header of a higher version is reported as such and not as damage.
  if (f.version > 2) return DMT_E_VERSION;
  *h = dmt_header{};
  h->form = f.form;
  h->version = f.version;
  h->flags = f.flags;
  h->length = f.length;
  bool embedded = f.flags & DMT_HF_EMBEDDED;
  if (HasNameExtension(f.flags)) {
    uint8_t units = b[f.name_pos];
    // The encoder refuses an empty name, so a zero count can only come from a damaged header.
    if (units == 0) return DMT_E_HEADER_CRC;
    h->length = WithNameLength(f, units);
    // The name makes the header longer than the fixed length checked above, so the available bytes
    // are compared again before the CRC and ReadName run over them.
    if (avail < h->length) return DMT_E_SHORT_READ;
  }
  if (dmt_crc8(b, h->length) != 0) return DMT_E_HEADER_CRC;
  switch (f.form) {
    case DMT_FORM_FULL:
      h->checkpoint_exp = b[6] >> 4;
      h->decoded_size = dmt_be64_low(b + 8);
      h->end_offset = dmt_be64_low(b + 16);
      h->block_size = dmt_be16(b + 24);
      if (!HasNameExtension(f.flags)) h->model_id = dmt_be16(b + 26);
      break;
    case DMT_FORM_SHORT:
      h->block_size = dmt_be16(b + 3);
      h->decoded_size = dmt_be16(b + 5);
      if (embedded) {
        h->end_offset = dmt_be32(b + 7);
      } else {
        h->end_offset = dmt_be16(b + 7);
        if (!HasNameExtension(f.flags)) h->model_id = dmt_be16(b + 9);
      }
      break;
    default: {
      h->block_size = kTinyBlockSize;
      // Reverses the packing of the encoder: the bytes AB C1 23 give size 0xABC and end offset
      // 0x123.
      uint32_t w = dmt_be16(b + 4);
      h->decoded_size = (static_cast<uint32_t>(b[3]) << 4) | (w >> 12);
      if (embedded) {
        h->end_offset = ((w & 0xFFF) << 16) | dmt_be16(b + 6);
      } else {
        h->end_offset = w & 0xFFF;
        if (!HasNameExtension(f.flags)) h->model_id = dmt_be16(b + 6);
      }
      break;
    }
  }
  if (HasNameExtension(f.flags)) ReadName(b, f, h);
  return DMT_OK;
}

// ---- Header test (format recognition) ----

int32_t dmt_header_test(dmt_iocontext* io, int32_t* version_word) {
  // Gives 1 for a readable header, DMT_E_VERSION for a known form with a higher version, and 0 for
  // anything else, including a short read. The input is read from its current position and not
  // rewound, so a caller who wants the header again must seek back.
  if (!io) return DMT_E_ARGUMENT;
  auto* b = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, DMT_HEADER_BUF));
  if (!b) return DMT_E_NO_MEMORY;
  int32_t result = 0;
  int32_t word = 0;
  Fixed f{};
  do {
    if (io->read(io->input, b, DMT_TINY_LEN) != DMT_TINY_LEN) break;
    if (ParseFixed(b, &f) != DMT_OK) break;
    uint32_t more = f.length - DMT_TINY_LEN;
    if (more && io->read(io->input, b + DMT_TINY_LEN, more) != static_cast<int32_t>(more)) break;
    // The full form gives its bare version, the short form adds 0x100 and the tiny form 0x200, so
    // tiny version 2 becomes 0x202.
    word = f.form == DMT_FORM_FULL ? b[4] : (f.form == DMT_FORM_SHORT ? 0x100 : 0x200) + f.version;
    result = f.version <= 2 ? 1 : DMT_E_VERSION;
    uint32_t len = f.length;
    if (result == 1 && HasNameExtension(f.flags)) {
      uint8_t units = b[f.name_pos];
      // The fixed header already covers name_pos + 3 bytes and a named one needs name_pos + 2 + 2
      // * units, so 2 * units - 1 are still to be read: 9 more for 5 units.
      uint32_t extra = units ? 2u * units - 1 : 0;
      if (units == 0 || io->read(io->input, b + len, extra) != static_cast<int32_t>(extra)) {
        result = 0;
        break;
      }
      len += extra;
    }
    // A header whose CRC fails is not ours: the file then opens as a plain file.
    if (result == 1 && dmt_crc8(b, len) != 0) result = 0;
  } while (false);
  // The word is also given for an unsupported version, so the caller can tell which one was met.
  // For a result of 0 it is left untouched.
  if (version_word && (result == 1 || result == DMT_E_VERSION)) *version_word = word;
  dmt_pool_free(io, b);
  return result;
}

// ---- Block index ----

uint32_t dmt_index_offset(const dmt_block_index& index, uint32_t b) {
  // Entries hold lengths in units of 4 bytes, not offsets, so the offset is summed from the
  // nearest group start. Block 600 starts from group 2 and adds the lengths of entries 512 to 599.
  // The group table keeps this to at most 255 additions.
  uint32_t g = b / 256;
  uint32_t off = index.group_offsets[g];
  for (uint32_t i = g * 256; i < b; ++i) off += 4u * (index.entries[i] & DMT_BE_LENGTH);
  return off;
}

// The input must already stand at the index, and AllocIndex must have made room for this many
// entries. Offsets are built by adding up block lengths from first_offset.
int32_t dmt_read_block_index(dmt_codec* c, dmt_block_index* index, uint32_t entries,
                             uint32_t first_offset) {
  // The file bytes are read straight into the entry array and converted in place below. That works
  // because entry i occupies exactly the two bytes it is decoded from.
  uint8_t* raw = reinterpret_cast<uint8_t*>(index->entries);
  int32_t rc = ReadExact(c, raw, 2 * entries);
  if (rc != DMT_OK) return rc;
  uint16_t crc = dmt_crc16(raw, 2 * entries);
  uint8_t stored[2];
  rc = ReadExact(c, stored, 2);
  if (rc != DMT_OK) return rc;
  // Continuing the CRC over its own stored bytes gives 0 when the index is intact.
  if (dmt_crc16(stored, 2, crc) != 0) return DMT_E_INDEX_CRC;
  uint32_t off = first_offset;
  for (uint32_t i = 0; i < entries; ++i) {
    index->entries[i] = dmt_be16(raw + 2 * i);
    if (i % 256 == 0) index->group_offsets[i / 256] = off;
    off += 4u * (index->entries[i] & DMT_BE_LENGTH);
  }
  return DMT_OK;
}

int32_t dmt_write_block_index(dmt_codec* c, const dmt_block_index& index) {
  uint32_t n = index.count;
  auto* raw = static_cast<uint8_t*>(dmt_pool_alloc(c->io, 2 * n + 2));
  if (!raw) return DMT_E_NO_MEMORY;
  // Encoded into a separate buffer, so the index in memory keeps its host byte order and stays
  // usable.
  for (uint32_t i = 0; i < n; ++i) dmt_put_be16(raw + 2 * i, index.entries[i]);
  dmt_put_be16(raw + 2 * n, dmt_crc16(raw, 2 * n));
  int32_t rc = Write(c, raw, 2 * n + 2);
  dmt_pool_free(c->io, raw);
  return rc;
}

// ---- Update trailer and tables ----

int32_t dmt_read_update_trailer(dmt_codec* c) {
  // An empty stream has no trailer to read, even when its header is flagged as updated. base_end
  // then stays as it was, and ReadSectionsInto fills it in.
  if (c->decoded_size == 0) return DMT_OK;
  uint32_t end = c->data_end;
  if (end < c->header_length + DMT_TRAILER_LEN) return DMT_E_SHORT_READ;
  int32_t rc = Seek(c, end - DMT_TRAILER_LEN);
  uint8_t t[DMT_TRAILER_LEN];
  if (rc == DMT_OK) rc = ReadExact(c, t, DMT_TRAILER_LEN);
  if (rc != DMT_OK) return rc;
  // The magic is compared before the CRC, so an absent trailer and a damaged one give different
  // codes.
  if (dmt_be32(t) != DMT_MAGIC_TRAILER) return DMT_E_TRAILER_MAGIC;
  if (dmt_crc8(t, DMT_TRAILER_LEN) != 0) return DMT_E_TRAILER_CRC;
  uint32_t main = dmt_be32(t + 4), appended = dmt_be32(t + 8), mapped = dmt_be32(t + 12);
  uint32_t base = dmt_be64_low(t + 16);
  // The tables must fit between the base end and the trailer, and the base end behind the header.
  uint64_t tables = (appended ? (static_cast<uint64_t>(appended) + 1) * 2 : 0) +
                    (mapped ? static_cast<uint64_t>(mapped) * 4 + 2 : 0);
  // The test of base against end comes before end - base is formed, so that the unsigned
  // difference cannot wrap to a huge room.
  if (base < c->header_length || base > end ||
      tables + DMT_TRAILER_LEN > static_cast<uint64_t>(end - base))
    return DMT_E_SHORT_READ;
  c->main_entries = main;
  c->base_end = base;
  c->appended_size = end - base;
  // The appended index and then the map stand directly before the trailer. With 3 appended pieces
  // and 10 map entries they take 8 + 42 = 50 bytes.
  rc = Seek(c, static_cast<uint32_t>(end - DMT_TRAILER_LEN - tables));
  if (rc != DMT_OK) return rc;
  if (appended) {
    rc = AllocIndex(c->io, &c->appended, appended);
    if (rc != DMT_OK) return rc;
    rc = dmt_read_block_index(c, &c->appended, appended, base);
    // The same reader serves the main index, so the code is changed here to show which of the two
    // is damaged.
    if (rc == DMT_E_INDEX_CRC) return DMT_E_APPENDED_CRC;
    if (rc != DMT_OK) return rc;
  }
  if (mapped) {
    c->map = static_cast<uint32_t*>(dmt_pool_zalloc(c->io, mapped, 4));
    if (!c->map) return DMT_E_NO_MEMORY;
    c->map_count = mapped;
    uint8_t* raw = reinterpret_cast<uint8_t*>(c->map);
    rc = ReadExact(c, raw, 4 * mapped);
    uint8_t stored[2];
    if (rc == DMT_OK) rc = ReadExact(c, stored, 2);
    if (rc != DMT_OK) return rc;
    if (dmt_crc16(stored, 2, dmt_crc16(raw, 4 * mapped)) != 0) return DMT_E_MAP_CRC;
    // Converted in place like the block index: each value is read from the same four bytes it is
    // written to.
    for (uint32_t i = 0; i < mapped; ++i) c->map[i] = dmt_be32(raw + 4 * i);
  }
  if (appended) {
    // Appended pieces marked free and named by no block can be reused by a later update.
    auto* named = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, appended, 1));
    if (!named) return DMT_E_NO_MEMORY;
    // Map values come from the file and need not be piece numbers. The bound keeps them from
    // indexing past the end of named.
    for (uint32_t i = 0; i < c->map_count; ++i)
      if (c->map[i] < appended) named[c->map[i]] = 1;
    uint32_t count = 0;
    // Counted first so that the list gets its exact size. The second pass uses the same condition
    // and fills it in ascending order.
    for (uint32_t i = 0; i < appended; ++i)
      if ((c->appended.entries[i] & DMT_AE_FREE) && !named[i]) ++count;
    if (count) {
      c->free_pieces = static_cast<uint32_t*>(dmt_pool_zalloc(c->io, count, 4));
      if (!c->free_pieces) {
        dmt_pool_free(c->io, named);
        return DMT_E_NO_MEMORY;
      }
      for (uint32_t i = 0; i < appended; ++i)
        if ((c->appended.entries[i] & DMT_AE_FREE) && !named[i])
          c->free_pieces[c->free_count++] = i;
    }
    dmt_pool_free(c->io, named);
  }
  // From here on the data ends where the base stream ends, which is where the directory and the
  // main index are looked for next.
  c->data_end = base;
  return DMT_OK;
}

// Writes at the current output position: appended index, map, trailer. dmt_read_update_trailer
// finds the tables by counting back from the trailer, so nothing may come between them.
int32_t dmt_write_update_material(dmt_codec* c) {
  int32_t rc = DMT_OK;
  if (c->appended.count) rc = dmt_write_block_index(c, c->appended);
  if (rc == DMT_OK && c->map_count) {
    auto* raw = static_cast<uint8_t*>(dmt_pool_alloc(c->io, 4 * c->map_count + 2));
    if (!raw) return DMT_E_NO_MEMORY;
    for (uint32_t i = 0; i < c->map_count; ++i) dmt_put_be32(raw + 4 * i, c->map[i]);
    dmt_put_be16(raw + 4 * c->map_count, dmt_crc16(raw, 4 * c->map_count));
    rc = Write(c, raw, 4 * c->map_count + 2);
    dmt_pool_free(c->io, raw);
  }
  if (rc != DMT_OK) return rc;
  uint8_t t[DMT_TRAILER_LEN];
  dmt_put_be32(t, DMT_MAGIC_TRAILER);
  dmt_put_be32(t + 4, c->main_entries);
  dmt_put_be32(t + 8, c->appended.count);
  dmt_put_be32(t + 12, c->map_count);
  dmt_put_be64_low(t + 16, c->base_end);
  // Covers the 24 bytes before it, so the reader's CRC over the complete trailer comes to 0.
  t[24] = dmt_crc8(t, 24);
  return Write(c, t, DMT_TRAILER_LEN);
}

// ---- Entry directory ----

void dmt_free_directory(dmt_codec* c) {
  if (!c->directory) return;
  dmt_pool_free(c->io, c->directory->entries);
  dmt_pool_free(c->io, c->directory->names);
  dmt_pool_free(c->io, c->directory);
  // Cleared so that a second call returns at once and does not free the same blocks again.
  c->directory = nullptr;
}

int32_t dmt_read_directory(dmt_codec* c) {
  uint32_t end = c->data_end;
  // The directory is found from its end: the footer before data_end gives the entry count and the
  // total length, and the body starts that length back. Data start and data end must be set first.
  if (end < c->data_start + DMT_FOOTER_LEN) return DMT_E_SHORT_READ;
  uint8_t foot[DMT_FOOTER_LEN];
  int32_t rc = Seek(c, end - DMT_FOOTER_LEN);
  if (rc == DMT_OK) rc = ReadExact(c, foot, DMT_FOOTER_LEN);
  if (rc != DMT_OK) return rc;
  if (dmt_crc8(foot, DMT_FOOTER_LEN) != 0) return DMT_E_FOOTER_CRC;
  if (dmt_be16(foot) != 0) return DMT_E_VERSION;
  // The count and the length are both used to bound the parsing. Each entry needs at least 4 + 2 +
  // 2 bytes, so 3 entries need 24 besides the body's CRC and the footer.
  uint32_t n = dmt_be16(foot + 2);
  uint32_t d = dmt_be32(foot + 4);
  // Each entry has at least its size, a length prefix and one code unit.
  if (d < DMT_FOOTER_LEN + 2 + 8ull * n) return DMT_E_DIR_CRC;
  if (d > end - c->data_start) return DMT_E_SHORT_READ;
  uint32_t body = d - DMT_FOOTER_LEN;
  auto* raw = static_cast<uint8_t*>(dmt_pool_alloc(c->io, body));
  if (!raw) return DMT_E_NO_MEMORY;
  rc = Seek(c, end - d);
  if (rc == DMT_OK) rc = ReadExact(c, raw, body);
  if (rc == DMT_OK && dmt_crc16(raw, body) != 0) rc = DMT_E_DIR_CRC;
  dmt_directory* dir = nullptr;
  if (rc == DMT_OK) {
    dir = static_cast<dmt_directory*>(dmt_pool_zalloc(c->io, 1, sizeof(dmt_directory)));
    if (dir) {
      dir->entries = static_cast<dmt_dir_entry*>(
          dmt_pool_zalloc(c->io, n ? n : 1, static_cast<uint32_t>(sizeof(dmt_dir_entry))));
      // The names as host code units with terminators never need more than the prefixes' room.
      dir->names = static_cast<char16_t*>(dmt_pool_zalloc(c->io, body / 2 + 1, 2));
    }
    if (!dir || !dir->entries || !dir->names) rc = DMT_E_NO_MEMORY;
  }
  if (dir) {
    // Attached before parsing, so that the failure path below can release it through
    // dmt_free_directory.
    c->directory = dir;
    dir->count = n;
  }
  // Summed in 64 bits, so sizes that wrap past 32 bits cannot happen to match the decoded size.
  uint64_t sum = 0;
  uint32_t pos = 4 * n;
  uint32_t units = 0;
  for (uint32_t i = 0; rc == DMT_OK && i < n; ++i) {
    dmt_dir_entry& e = dir->entries[i];
    e.size = dmt_be32(raw + 4 * i);
    // An entry starts where the earlier ones end: sizes 100, 50 and 30 give starts 0, 100 and 150.
    e.start = static_cast<uint32_t>(sum);
    sum += e.size;
    // Every name must lie inside the directory, before its CRC.
    if (pos + 2 > body - 2) {
      rc = DMT_E_DIR_CRC;
      break;
    }
    uint32_t bytes = dmt_be16(raw + pos);
    pos += 2;
    // The check above has left pos at or below body - 2, so the subtraction cannot wrap. Because
    // the byte count must be even, the longest name is 254 bytes or 127 units.
    if (bytes == 0 || bytes % 2 || bytes > kDirNameMaxBytes || bytes > body - 2 - pos) {
      rc = DMT_E_DIR_CRC;
      break;
    }
    e.name_offset = units;
    e.name_units = bytes / 2;
    for (uint32_t k = 0; k < e.name_units; ++k) dir->names[units++] = dmt_be16(raw + pos + 2 * k);
    dir->names[units++] = 0;
    pos += bytes;
  }
  // The names must end exactly at the CRC, so unclaimed bytes between them count as damage.
  if (rc == DMT_OK && pos != body - 2) rc = DMT_E_DIR_CRC;
  if (rc == DMT_OK && sum != c->decoded_size) rc = DMT_E_DIR_SIZES;
  // Lookups search the names as sorted: a directory out of order is refused here, so a damaged
  // container never opens with entries that cannot be found.
  for (uint32_t i = 1; rc == DMT_OK && i < n; ++i) {
    const dmt_dir_entry& a = dir->entries[i - 1];
    const dmt_dir_entry& b = dir->entries[i];
    // Equal names are refused as well as descending ones.
    if (dmt_compare_names(dir->names + a.name_offset, a.name_units, dir->names + b.name_offset,
                          b.name_units) >= 0)
      rc = DMT_E_DIR_ORDER;
  }
  dmt_pool_free(c->io, raw);
  if (rc != DMT_OK) {
    dmt_free_directory(c);
    return rc;
  }
  dir->names_units = units;
  // The directory is taken off the data end, which leaves the block index as the last thing before
  // it. dmt_build_header adds this size back to get the end offset.
  c->size_behind = d;
  c->data_end = end - d;
  return DMT_OK;
}

// Names must be zero-terminated and in strictly ascending order, and the sizes must add up to the
// decoded size. Everything is checked before memory is taken or a byte is written, so a refused
// directory leaves the output unchanged.
int32_t dmt_write_directory(dmt_codec* c, const char16_t* const* names, const uint32_t* sizes,
                            uint32_t count) {
  if (count < 1 && c->decoded_size != 0) return DMT_E_DIR_SIZES;
  if (count > 0xFFFF) return DMT_E_ARGUMENT;
  uint64_t sum = 0;
  uint64_t body = 4ull * count + 2;
  std::u16string previous;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i] || !names[i][0]) return DMT_E_ARGUMENT;
    std::u16string name(names[i]);
    // Strictly ascending order also rules out duplicates.
    if (i > 0 && name <= previous) return DMT_E_DIR_ORDER;
    if (2 * name.size() > kDirNameMaxBytes) return DMT_E_ARGUMENT;
    previous = std::move(name);
    sum += sizes[i];
    // A length prefix and two bytes per unit. One entry named "ab" makes a body of 4 + 2 + 2 + 4 =
    // 12 bytes with the CRC.
    body += 2 + 2 * previous.size();
  }
  if (sum != c->decoded_size) return DMT_E_DIR_SIZES;
  uint64_t total = body + DMT_FOOTER_LEN;
  if (total > 0xFFFFFFFFu) return DMT_E_ARGUMENT;
  auto* raw = static_cast<uint8_t*>(dmt_pool_alloc(c->io, static_cast<uint32_t>(total)));
  if (!raw) return DMT_E_NO_MEMORY;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i, pos += 4) dmt_put_be32(raw + pos, sizes[i]);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    while (names[i][len]) ++len;
    dmt_put_be16(raw + pos, 2 * len);
    pos += 2;
    for (uint32_t k = 0; k < len; ++k, pos += 2) dmt_put_be16(raw + pos, names[i][k]);
  }
  // Covers sizes and names only, because the footer has a CRC of its own that is checked before
  // this part is read.
  dmt_put_be16(raw + pos, dmt_crc16(raw, pos));
  pos += 2;
  uint8_t* foot = raw + pos;
  dmt_put_be16(foot, 0);
  dmt_put_be16(foot + 2, count);
  // The total includes the footer itself, since the reader counts back from the footer's end.
  dmt_put_be32(foot + 4, static_cast<uint32_t>(total));
  foot[8] = dmt_crc8(foot, 8);
  int32_t rc = Write(c, raw, static_cast<uint32_t>(total));
  dmt_pool_free(c->io, raw);
  // Set only after a complete write. A header built after this call then includes the directory in
  // its end offset.
  if (rc == DMT_OK) c->size_behind = static_cast<uint32_t>(total);
  return rc;
}

// ---- Header writer ----

int32_t dmt_write_header(dmt_codec* c, int32_t form, int32_t version) {
  // Writes at the current output position, so the caller must have moved the output to where the
  // header belongs.
  uint8_t buf[DMT_HEADER_BUF];
  uint32_t len = 0;
  const int32_t rc = dmt_build_header(c, form, version, buf, &len);
  if (rc != DMT_OK) return rc;
  return Write(c, buf, len);
}

int32_t dmt_build_header(dmt_codec* c, int32_t form, int32_t version, uint8_t* buf,
                         uint32_t* length) {
  dmt_header h;
  h.form = static_cast<uint8_t>(form);
  // A negative version selects 2, the highest one dmt_header_decode accepts.
  h.version = static_cast<uint8_t>(version < 0 ? 2 : version);
  h.checkpoint_exp = c->checkpoint_exp;
  // These four flags follow the codec's present state. They are masked out of the carried ones
  // below, so a state that no longer holds does not survive from the header that was read.
  uint16_t derived = 0;
  if (c->flags & DMT_CF_PENDING) derived |= DMT_HF_UPDATED;
  if (c->flags & DMT_CF_EMBEDDED) derived |= DMT_HF_EMBEDDED;
  if ((c->flags & DMT_CF_NAME_SET) && c->dict_name && !(c->flags & DMT_CF_EMBEDDED))
    derived |= DMT_HF_NAMED;
  if (c->flags & DMT_CF_LOCAL_DICT) derived |= DMT_HF_LOCAL_DICT;
  // Limits the carried flags to what the form has room for: 12 bits in the full header and 8 in
  // the short one. The tiny form leaves out the top bit as well.
  uint16_t mask = form == DMT_FORM_FULL ? 0x0FFF : (form == DMT_FORM_SHORT ? 0xFF : 0x7F);
  uint16_t carried = c->header_flags & mask &
                     ~(DMT_HF_UPDATED | DMT_HF_EMBEDDED | DMT_HF_NAMED | DMT_HF_LOCAL_DICT);
  h.flags = carried | derived;
  // A tiny stream has no block index, so the stored mark of its single block travels in the header
  // flags. ReadSectionsInto puts it back into the entry.
  if (form == DMT_FORM_TINY && c->index.entries && (c->index.entries[0] & DMT_BE_STORED))
    h.flags |= DMT_HF_TINY_STORED;
  h.decoded_size = c->decoded_size;
  // A data end of 1000 with a directory of 60 bytes gives 1060.
  h.end_offset = c->data_end + c->size_behind;
  h.block_size = c->block_size;
  h.model_id = c->model_id;
  if (h.flags & DMT_HF_NAMED) {
    uint32_t n = 0;
    while (c->dict_name[n] && n <= DMT_NAME_MAX) h.name[n] = c->dict_name[n], ++n;
    // A name that is too long is refused, not cut, because a shortened one would name something
    // else.
    if (n > DMT_NAME_MAX) return DMT_E_ARGUMENT;
    h.name_units = static_cast<uint8_t>(n);
  }
  return dmt_header_encode(h, buf, length);
}

// ---- Section reader ----

namespace {

// Reads the header, then works inward from the end of the file: update trailer, directory and last
// the block index. Each step lowers data_end for the next, so their order cannot change. After
// each of them the input returns to just behind the header. b must hold DMT_HEADER_BUF bytes.
int32_t ReadSectionsInto(dmt_codec* c, uint8_t* b) {
  if (c->io->read(c->io->input, b, DMT_TINY_LEN) != DMT_TINY_LEN) return DMT_E_FIRST_READ;
  Fixed f{};
  int32_t rc = ParseFixed(b, &f);
  if (rc != DMT_OK) return rc;
  rc = ReadExact(c, b + DMT_TINY_LEN, f.length - DMT_TINY_LEN);
  if (rc != DMT_OK) return rc;
  if (f.version > 2) return DMT_E_VERSION;
  // Updating needs a version 2 stream, while the other kinds of access also take lower versions.
  if (c->access_kind == DMT_AK_UPDATE && f.version < 2) return DMT_E_OLD_UPDATE;
  uint32_t len = f.length;
  if (HasNameExtension(f.flags)) {
    uint8_t units = b[f.name_pos];
    if (units == 0) return DMT_E_HEADER_CRC;
    uint32_t extra = 2u * units - 1;
    rc = ReadExact(c, b + len, extra);
    if (rc != DMT_OK) return rc;
    len += extra;
  }
  dmt_header h;
  // Decodes from the bytes gathered so far, which checks the CRC before any field reaches the
  // codec.
  rc = dmt_header_decode(b, len, &h);
  if (rc != DMT_OK) return rc;

  c->version = h.version;
  c->form = h.form;
  c->checkpoint_exp = h.checkpoint_exp;
  c->header_flags = h.flags | (h.form == DMT_FORM_SHORT ? DMT_HF_FORM_SHORT : 0) |
                    (h.form == DMT_FORM_TINY ? DMT_HF_FORM_TINY : 0);
  c->decoded_size = h.decoded_size;
  c->block_size = h.block_size;
  c->model_id = h.model_id;
  c->header_length = h.length;
  if (h.form != DMT_FORM_TINY && (h.block_size < kMinBlockSize || h.block_size > kMaxBlockSize))
    return DMT_E_NOT_STREAM;
  c->file_size = InputSize(c);
  // The lower bound also ensures that data_end - data_start, formed further down, does not wrap.
  if (h.end_offset < h.length || h.end_offset > c->file_size) return DMT_E_SHORT_READ;
  c->data_end = h.end_offset;
  c->data_start = h.length;
  if (h.flags & DMT_HF_LOCAL_DICT) c->flags |= DMT_CF_LOCAL_DICT;

  // Rounded up: 10000 bytes in blocks of 4096 make 3. The sum is formed in 64 bits because a size
  // near 4 GiB would wrap. An empty stream still counts as one block.
  c->block_count = h.form == DMT_FORM_TINY
                       ? 1
                       : (h.decoded_size == 0 ? 1
                                              : static_cast<uint32_t>(
                                                    (static_cast<uint64_t>(h.decoded_size) +
                                                     h.block_size - 1) / h.block_size));
  // Holds for a stream without updates. The trailer replaces it with the count stored in the file.
  c->main_entries = c->block_count;
  if (h.flags & DMT_HF_UPDATED) {
    rc = dmt_read_update_trailer(c);
    if (rc == DMT_OK) rc = Seek(c, h.length);
    if (rc != DMT_OK) return rc;
    // Zero means that no trailer was read, since a base end taken from one is at least the header
    // length.
    if (c->base_end == 0) c->base_end = c->data_end;
  }
  if (h.flags & DMT_HF_DIRECTORY) {
    rc = dmt_read_directory(c);
    if (rc == DMT_OK) rc = Seek(c, h.length);
    if (rc != DMT_OK) return rc;
  }
  if (h.flags & DMT_HF_EMBEDDED) {
    rc = dmt_load_embedded_dictionary(c);
    if (rc != DMT_OK) return rc;
  }
  if (HasNameExtension(h.flags)) {
    rc = dmt_codec_set_dict_name(c, h.name);
    if (rc != DMT_OK) return rc;
  }
  c->sequential_block = -1;
  c->write_block = -1;
  // Sequential access ends here without loading the block index, so the index must not be relied
  // on in that mode.
  if (c->access_kind == DMT_AK_SEQUENTIAL) return DMT_OK;

  if (h.form == DMT_FORM_TINY) {
    if (c->data_end < c->data_start) return DMT_E_SHORT_READ;
    // Rounds up to the 4-byte units of a block entry: 10 bytes become 3 units.
    uint32_t l = (c->data_end - c->data_start + 3) / 4;
    if (l > DMT_BE_LENGTH) return DMT_E_BLOCK_LONG;
    rc = AllocIndex(c->io, &c->index, 1);
    if (rc != DMT_OK) return rc;
    // Builds the one entry that the file does not contain, so that later lookups work as for the
    // other forms.
    c->index.entries[0] = static_cast<uint16_t>(l | ((h.flags & DMT_HF_TINY_STORED) ? DMT_BE_STORED : 0));
    c->index.group_offsets[0] = c->data_start;
    return DMT_OK;
  }
  // Computed in 64 bits because the entry count may come from the trailer, and doubling a large
  // one would wrap and pass the check below.
  uint64_t index_bytes = 2ull * c->main_entries + 2;
  if (c->decoded_size == 0) {
    rc = AllocIndex(c->io, &c->index, c->main_entries);
    // No index is read for an empty stream. The zeroed entries stand for blocks of length 0 at the
    // data start.
    if (rc == DMT_OK) c->index.group_offsets[0] = c->data_start;
    return rc;
  }
  // The index must fit between the data start and the data end before it sizes an allocation.
  if (index_bytes > c->data_end - c->data_start) return DMT_E_SHORT_READ;
  rc = AllocIndex(c->io, &c->index, c->main_entries);
  if (rc != DMT_OK) return rc;
  // The index is the last thing before data_end: 3 entries and the CRC take its final 8 bytes.
  rc = Seek(c, static_cast<uint32_t>(c->data_end - index_bytes));
  if (rc == DMT_OK) rc = dmt_read_block_index(c, &c->index, c->main_entries, c->data_start);
  if (rc == DMT_OK) rc = Seek(c, h.length);
  return rc;
}

}  // namespace

int32_t dmt_read_sections(dmt_codec* c) {
  auto* b = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, 1, DMT_HEADER_BUF));
  if (!b) return DMT_E_NO_MEMORY;
  // The work is done in a separate function so that its many early returns all pass the single
  // release of the buffer below. On failure the codec keeps whatever was filled in up to that
  // point.
  int32_t rc = ReadSectionsInto(c, b);
  dmt_pool_free(c->io, b);
  return rc;
}
