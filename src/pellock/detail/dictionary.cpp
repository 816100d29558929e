// Dictionary files and sections. Every count and size read from a file is checked against the
// phrase data it describes before it sizes an allocation or an offset, so a damaged dictionary
// is refused with its code instead of sending a decoder outside its buffers.
#include "pellock/detail/dictionary.h"

#include <cstdio>
#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/dmt_errors.h"

// Reads, writes and looks up phrase dictionaries whose phrases are stored by ascending length, so
// a code number alone yields a phrase's length and offset. Both readers verify checksums, pass the
// counts per length to SetGroups for the cumulative tables, then let FinishSection add a length
// table or an on-demand buffer. dmt_section_phrase turns a code into bytes through those tables,
// from memory or by seeking in the source. dmt_model_load chooses between the two file formats,
// and dmt_load_embedded_dictionary uses it to find where the stream's data begins. The writers
// produce the same layouts from the tables.
int bit_length(uint32_t x) {
  int n = 1;
  while (x >>= 1) ++n;
  return n;
}

namespace {

// Where a lookup takes phrase bytes from. SectionMode derives this on each call; it is not stored
// in the section.
enum : uint8_t { kInMemory = 0, kDemandGroup = 1, kDemandPhrase = 2 };

// Tracks the absolute source position in pos. Constructing it does not seek, so the source must
// already stand at the starting position.
struct Reader {
  const dmt_dict_source& src;
  uint32_t pos;
  // Anything but a full read becomes DMT_E_SHORT_READ, and pos then stays where it was.
  int32_t Read(void* out, uint32_t n) {
    if (n == 0) return DMT_OK;
    int32_t got = src.read(src.handle, out, n);
    if (got < 0 || static_cast<uint32_t>(got) != n) return DMT_E_SHORT_READ;
    pos += n;
    return DMT_OK;
  }
  int32_t Skip(uint64_t n) {
    // The sum is taken in 64 bits, and the limit keeps the new position within the signed 32-bit
    // offset that seek takes.
    if (pos + n > 0x7FFFFFFFu) return DMT_E_SHORT_READ;
    pos += static_cast<uint32_t>(n);
    return src.seek(src.handle, static_cast<int32_t>(pos), 0) < 0 ? DMT_E_SHORT_READ : DMT_OK;
  }
};

// The owned flag covers only the phrase data and its tables; the load buffer, the entry counts and
// the section itself are released either way.
void FreeSection(dmt_iocontext* io, dmt_section* s) {
  if (!s) return;
  if (s->owned) {
    dmt_pool_free(io, s->data);
    dmt_pool_free(io, s->first_codes);
    dmt_pool_free(io, s->group_pos);
    dmt_pool_free(io, s->lengths);
  }
  dmt_pool_free(io, s->load);
  dmt_pool_free(io, s->entry_counts);
  dmt_pool_free(io, s);
}

// Replaces a section left by an earlier read. The new one is attached to the dictionary before it
// is filled, so a reader that fails halfway can just return and dmt_dict_free releases the partial
// section.
dmt_section* NewSection(dmt_iocontext* io, dmt_dict* d, int i) {
  FreeSection(io, d->sections[i]);
  d->sections[i] = static_cast<dmt_section*>(dmt_pool_zalloc(io, 1, sizeof(dmt_section)));
  if (d->sections[i]) d->sections[i]->owned = 1;
  return d->sections[i];
}

// Fills the group tables from the counts per length; the counts must describe exactly data_bytes.
int32_t SetGroups(dmt_iocontext* io, dmt_section* s, const uint32_t* counts, uint32_t groups,
                  uint64_t data_bytes) {
  s->groups = static_cast<uint16_t>(groups);
  // Both tables have one entry more than there are groups and start at 0, so group g spans entries
  // g to g + 1. With m1 = 1 and counts 3 and 2 (lengths 2 and 3), first_codes is 0, 3, 5 and
  // group_pos is 0, 6, 12.
  s->first_codes = static_cast<uint32_t*>(dmt_pool_zalloc(io, groups + 1, 4));
  s->group_pos = static_cast<uint32_t*>(dmt_pool_zalloc(io, groups + 1, 4));
  if (!s->first_codes || !s->group_pos) return DMT_E_NO_MEMORY;
  // The sums are 64-bit so that oversized counts are caught before they are narrowed into the
  // 32-bit tables.
  uint64_t codes = 0, bytes = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    codes += counts[g];
    bytes += static_cast<uint64_t>(counts[g]) * (s->m1 + 1u + g);
    if (codes > 0xFFFFFFFFu || bytes > data_bytes) return DMT_E_DICT_MAGIC;
    s->first_codes[g + 1] = static_cast<uint32_t>(codes);
    s->group_pos[g + 1] = static_cast<uint32_t>(bytes);
  }
  if (bytes != data_bytes) return DMT_E_DICT_MAGIC;
  s->count = static_cast<uint32_t>(codes);
  s->total_bytes = static_cast<uint32_t>(bytes);
  // Bits needed for the highest code, not for the count: 5 phrases give bit_length(4) = 3 and 4
  // phrases give 2. With 0 or 1 phrases the width is still 1.
  s->code_width = static_cast<uint8_t>(bit_length(s->count ? s->count - 1 : 0));
  return DMT_OK;
}

// Size in bytes, not phrases, of the biggest group: the buffer size that lets a single allocation
// hold whichever group is needed.
uint32_t LargestGroup(const dmt_section* s) {
  uint32_t most = 0;
  for (uint32_t g = 0; g < s->groups; ++g) {
    uint32_t n = s->group_pos[g + 1] - s->group_pos[g];
    if (n > most) most = n;
  }
  return most;
}

// After the counts: the code-to-length table with data in memory, or the on-demand buffers.
int32_t FinishSection(dmt_iocontext* io, dmt_dict* d, dmt_section* s, bool have_data,
                      int purpose) {
  if (have_data) {
    s->lengths = static_cast<uint8_t*>(dmt_pool_alloc(io, s->count ? s->count : 1));
    // Not a failure: without the table dmt_section_length falls back to the binary search, which
    // gives the same lengths more slowly.
    if (!s->lengths) {
      d->flags |= DMT_MF_NO_LENGTHS;
    } else {
      for (uint32_t g = 0; g < s->groups; ++g)
        std::memset(s->lengths + s->first_codes[g], static_cast<uint8_t>(s->m1 + 1 + g),
                    s->first_codes[g + 1] - s->first_codes[g]);
    }
    return DMT_OK;
  }
  // With other purposes the section keeps only its tables, and an empty section has no phrases to
  // fetch.
  if (purpose != DMT_DP_LOAD_OR_DEMAND || s->count == 0) return DMT_OK;
  uint32_t group = LargestGroup(s);
  s->load = static_cast<uint8_t*>(dmt_pool_alloc(io, group ? group : 1));
  if (s->load) {
    s->load_size = group;
    d->flags |= DMT_MF_PHRASES_GROUP;
    return DMT_OK;
  }
  // Without memory for a whole group, room for the longest phrase (at most 255 bytes) is enough,
  // at the price of one read per lookup.
  s->load = static_cast<uint8_t*>(dmt_pool_alloc(io, s->largest ? s->largest : 1));
  if (!s->load) return DMT_E_NO_MEMORY;
  s->load_size = s->largest;
  d->flags |= DMT_MF_PHRASES_ONE;
  return DMT_OK;
}

// Compares sizes instead of looking at the flags: a one-phrase buffer that happens to hold the
// largest group as well is used as a group buffer.
uint8_t SectionMode(const dmt_section* s) {
  if (s->data) return kInMemory;
  return s->load_size >= LargestGroup(s) ? kDemandGroup : kDemandPhrase;
}

// The model's length range grows with every section header read, an empty section's included.
// The largest length never shrinks below where the model started: the checkpoint offset width of
// every block is derived from it, so a dictionary of short phrases still reads with the width its
// writer used.
void Widen(dmt_dict* d, const dmt_section* s) {
  // A new dictionary is zeroed, so its m1 of 0 would win each comparison; lengths_seen makes the
  // first section set the value instead.
  if (!d->lengths_seen || s->m1 < d->m1) d->m1 = s->m1;
  d->lengths_seen = 1;
  if (s->largest > d->largest) d->largest = s->largest;
}

// Packs values MSB-first at width bits into out (zeroed by the caller).
void PackBits(uint8_t* out, const uint32_t* values, uint32_t n, uint32_t width) {
  // Values follow each other without padding: 5 and 2 at width 3 become 101 010, stored as the
  // byte 0xA8.
  uint64_t bit = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t b = 0; b < width; ++b, ++bit)
      if ((values[i] >> (width - 1 - b)) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
}
// Inverse of PackBits for one value starting at the given bit: from 0xA8, bit 3 and width 3 give
// 2. The width must not exceed 32, which the caller checks; width 0 gives 0.
uint32_t UnpackBits(const uint8_t* in, uint64_t bit, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < width; ++b, ++bit) v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// A partial write counts as a failure, and an empty one does not call the callback.
int32_t WriteAll(dmt_write_fn write, void* handle, const void* p, uint32_t n) {
  if (n == 0) return DMT_OK;
  int32_t w = write(handle, p, n);
  return (w < 0 || static_cast<uint32_t>(w) != n) ? DMT_E_SHORT_WRITE : DMT_OK;
}

}  // namespace

dmt_dict* dmt_dict_create(dmt_iocontext* io) {
  return static_cast<dmt_dict*>(dmt_pool_zalloc(io, 1, sizeof(dmt_dict)));
}

void dmt_dict_free(dmt_iocontext* io, dmt_dict* d) {
  if (!d) return;
  for (int i = 0; i < 2; ++i) FreeSection(io, d->sections[i]);
  // Section 2 is the decoder's local dictionary, owned by the decoder.
  dmt_pool_free(io, d);
}

// The source must stand at start. Each non-empty section is read in file order: header, phrases
// with their CRC-16, packed counts, then the entry counts of a counted dictionary. After a
// failure, d keeps what was built so far and still has to be freed.
int32_t dmt_read_dictionary(dmt_iocontext* io, dmt_dict* d, const dmt_dict_source& src,
                            uint32_t start, int purpose) {
  Reader r{src, start};
  uint8_t b[12];
  uint32_t sections = 1;
  bool counted = false;
  // Without a magic the source is taken to start at a section header, and a single uncounted
  // section is read.
  if (purpose != DMT_DP_SKIP_NO_MAGIC) {
    int32_t rc = r.Read(b, 4);
    if (rc != DMT_OK) return rc;
    uint32_t magic = dmt_be32(b);
    if (magic == DMT_MAGIC_DICT_COUNTED) counted = true;
    else if (magic == DMT_MAGIC_DICT_TWO) sections = 2;
    else if (magic != DMT_MAGIC_DICT_ONE) return DMT_E_DICT_MAGIC;
  }
  // The long header stores a 64-bit size, the short one a 32-bit size. The last four bytes are the
  // same in both: smallest length, number of lengths, count width and CRC-8.
  const uint32_t hs = (counted || (d->flags & DMT_MF_STATISTICS)) ? 12 : 8;
  const bool load = purpose == DMT_DP_LOAD || purpose == DMT_DP_LOAD_OR_DEMAND;
  d->version = 1;
  for (uint32_t i = 0; i < sections; ++i) {
    dmt_section* s = NewSection(io, d, static_cast<int>(i));
    if (!s) return DMT_E_NO_MEMORY;
    s->counted = counted;
    int32_t rc = r.Read(b, hs);
    if (rc != DMT_OK) return rc;
    // The CRC also runs over the stored check byte, which makes the result 0 for an intact header.
    if (dmt_crc8(b, hs) != 0) return DMT_E_SECTION_CRC;
    uint64_t size = hs == 12 ? (static_cast<uint64_t>(dmt_be32(b)) << 32) | dmt_be32(b + 4)
                             : dmt_be32(b);
    uint8_t smallest = b[hs - 4], lengths = b[hs - 3], width = b[hs - 2];
    // m1 is one less than the shortest length, so group g holds phrases of m1 + 1 + g bytes:
    // smallest 2 with 3 lengths gives m1 = 1 and largest = 4. These casts can wrap; for a
    // non-empty section the range check below refuses such values.
    s->m1 = static_cast<uint8_t>(smallest - 1);
    s->largest = static_cast<uint8_t>(smallest + lengths - 1);
    s->count_width = width;
    // Absolute position of the first phrase byte, which on-demand lookups add their offsets to.
    s->data_offset = r.pos;
    Widen(d, s);
    // An empty section is just its header: no phrases, CRC or count table follow. Its count of 0
    // makes dmt_section_phrase refuse each code.
    if (size == 0) {
      s->first_codes = static_cast<uint32_t*>(dmt_pool_zalloc(io, 1, 4));
      s->group_pos = static_cast<uint32_t*>(dmt_pool_zalloc(io, 1, 4));
      if (!s->first_codes || !s->group_pos) return DMT_E_NO_MEMORY;
      s->code_width = 1;
      continue;
    }
    // Phrases are 1 to 255 bytes long; the size carries the CRC-16 behind the data.
    if (smallest == 0 || smallest + lengths - 1 > 255 || size < 2 || size > 0x7FFFFFFFu ||
        width > 32)
      return DMT_E_DICT_MAGIC;
    const uint32_t data_bytes = static_cast<uint32_t>(size - 2);
    bool have_data = false;
    if (load) {
      // At least one byte is requested, because a non-null data pointer is what marks the phrases
      // as being in memory.
      s->data = static_cast<uint8_t*>(dmt_pool_alloc(io, data_bytes ? data_bytes : 1));
      // With DMT_DP_LOAD_OR_DEMAND a failed allocation is accepted: data stays null, the phrases
      // are skipped below and FinishSection sets up an on-demand buffer.
      if (!s->data && purpose == DMT_DP_LOAD) return DMT_E_NO_MEMORY;
    }
    if (s->data) {
      rc = r.Read(s->data, data_bytes);
      uint8_t crc[2];
      if (rc == DMT_OK) rc = r.Read(crc, 2);
      if (rc != DMT_OK) return rc;
      if (dmt_crc16(crc, 2, dmt_crc16(s->data, data_bytes)) != 0) return DMT_E_PHRASE_CRC;
      have_data = true;
    } else {
      // The size includes the CRC-16, so this lands on the count table; the phrase checksum is
      // compared only when the phrases are loaded.
      rc = r.Skip(size);
      if (rc != DMT_OK) return rc;
    }
    // The packed bits rounded up to bytes, plus one byte of CRC-8: 3 lengths at 5 bits are 15
    // bits, giving (15 + 15) / 8 = 3 bytes.
    const uint32_t table = (lengths * width + 15) / 8;
    uint8_t packed[(255 * 32 + 15) / 8];
    rc = r.Read(packed, table);
    if (rc != DMT_OK) return rc;
    if (dmt_crc8(packed, table) != 0) return DMT_E_COUNT_CRC;
    uint32_t counts[256] = {};
    for (uint32_t g = 0; g < lengths; ++g) counts[g] = UnpackBits(packed, uint64_t{g} * width, width);
    rc = SetGroups(io, s, counts, lengths, data_bytes);
    if (rc != DMT_OK) return rc;
    if (counted) {
      // Eight bytes for learned_bytes, four per phrase and two of CRC-16: 5 phrases take 30 bytes.
      const uint64_t n = 4ull * s->count + 10;
      // Decoding never uses the entry counts: a stream's dictionary steps over them, so damage
      // there does not keep a readable stream from opening. Only a full load checks them.
      if (!load || purpose == DMT_DP_LOAD_OR_DEMAND) {
        // DMT_DP_HEADERS stops in front of the entry counts, so d->bytes leaves them out. Nothing
        // needs reading behind them, as a counted dictionary has one section.
        rc = purpose == DMT_DP_HEADERS ? DMT_OK : r.Skip(n);
      } else {
        if (n > 0x7FFFFFFFu) return DMT_E_SHORT_READ;
        auto* raw = static_cast<uint8_t*>(dmt_pool_alloc(io, static_cast<uint32_t>(n)));
        if (!raw) return DMT_E_NO_MEMORY;
        rc = r.Read(raw, static_cast<uint32_t>(n));
        if (rc == DMT_OK && dmt_crc16(raw, static_cast<size_t>(n)) != 0) rc = DMT_E_RUN_CRC;
        if (rc == DMT_OK) {
          s->learned_bytes = dmt_be64_low(raw);
          // The limit on n keeps this size from overflowing, and the extra 4 bytes keep it above
          // zero when there are no phrases.
          s->entry_counts = static_cast<uint32_t*>(dmt_pool_alloc(io, 4 * s->count + 4));
          if (!s->entry_counts) rc = DMT_E_NO_MEMORY;
          for (uint32_t k = 0; rc == DMT_OK && k < s->count; ++k)
            s->entry_counts[k] = dmt_be32(raw + 8 + 4 * k);
        }
        // Failures above only set rc, so the temporary buffer is released on those paths too.
        dmt_pool_free(io, raw);
      }
      if (rc != DMT_OK) return rc;
    }
    rc = FinishSection(io, d, s, have_data, purpose);
    if (rc != DMT_OK) return rc;
  }
  // Length counted from start, with the magic when one was read; dmt_load_embedded_dictionary adds
  // it to the header length to find the stream's data.
  d->bytes = r.pos - start;
  d->source = src;
  return DMT_OK;
}

// Here the counts are whole bytes and come before the phrases, and the file stores no data size:
// it is summed from the counts. One CRC-16 runs over header, counts and phrases together.
int32_t dmt_read_byte_count_dictionary(dmt_iocontext* io, dmt_dict* d, const dmt_dict_source& src,
                                       uint32_t start, int purpose) {
  Reader r{src, start};
  uint8_t h[8];
  int32_t rc = r.Read(h, 8);
  if (rc != DMT_OK) return rc;
  // h[4] is not used; the code width is derived from the counts in SetGroups.
  const uint8_t smallest = h[5], lengths = h[6], width = h[7];
  if (dmt_be32(h) != DMT_MAGIC_DICT_BYTE_COUNT || smallest < 2 || smallest + lengths - 1 > 255 ||
      (width != 1 && width != 2 && width != 4))
    return DMT_E_DICT_MAGIC;
  d->version = 0;
  dmt_section* s = NewSection(io, d, 0);
  if (!s) return DMT_E_NO_MEMORY;
  s->m1 = static_cast<uint8_t>(smallest - 1);
  s->largest = static_cast<uint8_t>(smallest + lengths - 1);
  // Stored in bytes in this format but kept in bits, as the section writer expects.
  s->count_width = static_cast<uint8_t>(8 * width);
  uint8_t raw[255 * 4];
  rc = r.Read(raw, lengths * width);
  if (rc != DMT_OK) return rc;
  uint16_t crc = dmt_crc16(raw, lengths * width, dmt_crc16(h, 8));
  uint32_t counts[256] = {};
  uint64_t data_bytes = 0;
  for (uint32_t g = 0; g < lengths; ++g) {
    const uint8_t* p = raw + g * width;
    counts[g] = width == 1 ? p[0] : width == 2 ? dmt_be16(p) : dmt_be32(p);
    data_bytes += static_cast<uint64_t>(counts[g]) * (smallest + g);
  }
  // Leaves room for the two CRC bytes behind the phrases within a signed 32-bit size.
  if (data_bytes > 0x7FFFFFF0u) return DMT_E_DICT_MAGIC;
  // data_bytes was summed from these same counts, so only a lack of memory can make this fail.
  rc = SetGroups(io, s, counts, lengths, data_bytes);
  if (rc != DMT_OK) return rc;
  if (lengths) Widen(d, s);
  s->data_offset = r.pos;
  const uint32_t n = static_cast<uint32_t>(data_bytes);
  const bool load = purpose == DMT_DP_LOAD || purpose == DMT_DP_LOAD_OR_DEMAND;
  if (load) {
    s->data = static_cast<uint8_t*>(dmt_pool_alloc(io, n ? n : 1));
    if (!s->data && purpose == DMT_DP_LOAD) return DMT_E_NO_MEMORY;
  }
  uint8_t stored[2];
  if (s->data) {
    rc = r.Read(s->data, n);
    if (rc == DMT_OK) rc = r.Read(stored, 2);
    if (rc != DMT_OK) return rc;
    if (dmt_crc16(stored, 2, dmt_crc16(s->data, n, crc)) != 0) return DMT_E_PHRASE_CRC;
  } else {
    // The CRC bytes are still read, to move the position past them, but there are no phrases in
    // memory to compare them with.
    rc = r.Skip(n);
    if (rc == DMT_OK) rc = r.Read(stored, 2);
    if (rc != DMT_OK) return rc;
  }
  rc = FinishSection(io, d, s, s->data != nullptr, purpose);
  if (rc != DMT_OK) return rc;
  d->bytes = r.pos - start;
  d->source = src;
  return DMT_OK;
}

// Produces the layout dmt_read_dictionary parses. data_size must include the two CRC bytes behind
// the phrases, or be 0 for an empty section. The CRC-8 goes in last because it covers the fields
// before it.
uint32_t dmt_section_header_bytes(uint8_t* out, uint32_t header_size, uint64_t data_size,
                                  uint8_t smallest, uint32_t lengths, uint32_t width) {
  std::memset(out, 0, header_size);
  if (header_size == 12) {
    dmt_put_be32(out, static_cast<uint32_t>(data_size >> 32));
    dmt_put_be32(out + 4, static_cast<uint32_t>(data_size));
  } else {
    dmt_put_be32(out, static_cast<uint32_t>(data_size));
  }
  out[header_size - 4] = smallest;
  out[header_size - 3] = static_cast<uint8_t>(lengths);
  out[header_size - 2] = static_cast<uint8_t>(width);
  out[header_size - 1] = dmt_crc8(out, header_size - 1);
  return header_size;
}

// Clears the table first, since PackBits only sets bits. The last byte is reserved for the CRC-8,
// so even zero lengths produce one byte.
uint32_t dmt_count_table_bytes(uint8_t* out, const uint32_t* counts, uint32_t lengths,
                               uint32_t width) {
  const uint32_t table = (lengths * width + 15) / 8;
  std::memset(out, 0, table);
  PackBits(out, counts, lengths, width);
  out[table - 1] = dmt_crc8(out, table - 1);
  return table;
}

int32_t dmt_write_dictionary(const dmt_dict* d, dmt_write_fn write, void* handle, bool counted) {
  const uint32_t sections = d->sections[1] ? 2 : 1;
  if (counted && sections != 1) return DMT_E_ARGUMENT;
  uint8_t b[12];
  dmt_put_be32(b, counted ? DMT_MAGIC_DICT_COUNTED
                          : sections == 2 ? DMT_MAGIC_DICT_TWO : DMT_MAGIC_DICT_ONE);
  int32_t rc = WriteAll(write, handle, b, 4);
  const uint32_t hs = (counted || (d->flags & DMT_MF_STATISTICS)) ? 12 : 8;
  for (uint32_t i = 0; rc == DMT_OK && i < sections; ++i) {
    const dmt_section* s = d->sections[i];
    if (!s) return DMT_E_ARGUMENT;
    const bool empty = s->groups == 0 && s->total_bytes == 0;
    uint32_t counts[256] = {};
    uint32_t width = s->count_width;
    for (uint32_t g = 0; g < s->groups; ++g) {
      counts[g] = s->first_codes[g + 1] - s->first_codes[g];
      // The width read from the file is kept unless a count outgrows it: a count of 20 raises
      // width 4 to 5. Testing width first avoids shifting a 32-bit value by 32.
      if (width < 32 && (counts[g] >> width) != 0) width = static_cast<uint32_t>(bit_length(counts[g]));
    }
    const uint32_t size = empty ? 0 : s->total_bytes + 2;
    dmt_section_header_bytes(b, hs, size, static_cast<uint8_t>(s->m1 + 1), s->groups, width);
    rc = WriteAll(write, handle, b, hs);
    if (rc != DMT_OK || empty) continue;
    // A section kept in the file on demand has no phrases in memory to write.
    if (s->data) {
      rc = WriteAll(write, handle, s->data, s->total_bytes);
      uint8_t crc[2];
      dmt_put_be16(crc, dmt_crc16(s->data, s->total_bytes));
      if (rc == DMT_OK) rc = WriteAll(write, handle, crc, 2);
    }
    uint8_t packed[DMT_COUNT_TABLE_MAX];
    const uint32_t table = dmt_count_table_bytes(packed, counts, s->groups, width);
    if (rc == DMT_OK) rc = WriteAll(write, handle, packed, table);
    if (rc == DMT_OK && counted) {
      uint8_t w8[8];
      dmt_put_be64_low(w8, s->learned_bytes);
      uint16_t crc = dmt_crc16(w8, 8);
      rc = WriteAll(write, handle, w8, 8);
      for (uint32_t k = 0; rc == DMT_OK && k < s->count; ++k) {
        // Missing entry counts are written as zeros, so the block keeps the length the reader
        // expects. The CRC is carried from piece to piece and equals one pass over the whole
        // block.
        dmt_put_be32(w8, s->entry_counts ? s->entry_counts[k] : 0);
        crc = dmt_crc16(w8, 4, crc);
        rc = WriteAll(write, handle, w8, 4);
      }
      dmt_put_be16(w8, crc);
      if (rc == DMT_OK) rc = WriteAll(write, handle, w8, 2);
    }
  }
  return rc;
}

// Needs the phrases in memory and writes only section 0. Counts go out as 4 bytes whatever width
// they were read with.
int32_t dmt_write_byte_count_dictionary(const dmt_dict* d, dmt_write_fn write, void* handle) {
  const dmt_section* s = d->sections[0];
  if (!s || !s->data) return DMT_E_ARGUMENT;
  uint8_t h[8 + 255 * 4];
  dmt_put_be32(h, DMT_MAGIC_DICT_BYTE_COUNT);
  h[4] = static_cast<uint8_t>(s->code_width + 1);
  h[5] = static_cast<uint8_t>(s->m1 + 1);
  h[6] = static_cast<uint8_t>(s->groups);
  h[7] = 4;
  for (uint32_t g = 0; g < s->groups; ++g)
    dmt_put_be32(h + 8 + 4 * g, s->first_codes[g + 1] - s->first_codes[g]);
  const uint32_t n = 8 + 4 * s->groups;
  uint8_t crc[2];
  dmt_put_be16(crc, dmt_crc16(s->data, s->total_bytes, dmt_crc16(h, n)));
  int32_t rc = WriteAll(write, handle, h, n);
  if (rc == DMT_OK) rc = WriteAll(write, handle, s->data, s->total_bytes);
  if (rc == DMT_OK) rc = WriteAll(write, handle, crc, 2);
  return rc;
}

// Finds the first group that ends beyond c, which also steps over empty groups. With m1 = 1 and
// first_codes 0, 3, 3, 5, code 3 moves past the empty group 1 to group 2, so its length is 4. The
// code must be below count.
uint8_t dmt_section_length_search(const dmt_section* s, uint32_t c) {
  uint32_t lo = 0, hi = s->groups ? s->groups - 1u : 0;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (s->first_codes[mid + 1] <= c) lo = mid + 1;
    else hi = mid;
  }
  return static_cast<uint8_t>(s->m1 + 1 + lo);
}

uint8_t dmt_section_length(const dmt_section* s, uint32_t c) {
  return s->lengths ? s->lengths[c] : dmt_section_length_search(s, c);
}

// With first_codes 0, 3, 5, group_pos 0, 6, 12 and m1 = 1, code 4 has length 3, group 1 and offset
// 6 + (4 - 3) * 3 = 9. For on-demand sections the returned pointer refers to the shared load
// buffer, so a later lookup can overwrite it.
int32_t dmt_section_phrase(dmt_section* s, const dmt_dict_source& src, uint32_t c,
                           const uint8_t** bytes, uint8_t* length) {
  if (c >= s->count) return DMT_E_BAD_CODE;
  const uint8_t l = dmt_section_length(s, c);
  const uint32_t g = static_cast<uint8_t>(l - s->m1 - 1);
  const uint32_t within = (c - s->first_codes[g]) * l;
  *length = l;
  switch (SectionMode(s)) {
    case kInMemory:
      *bytes = s->data + s->group_pos[g] + within;
      return DMT_OK;
    case kDemandGroup:
      // Holds the phrase length of the buffered group; 0 means none, as phrases are at least one
      // byte long. Consecutive codes of equal length therefore need a single read.
      if (s->loaded_group != l) {
        const uint32_t n = s->group_pos[g + 1] - s->group_pos[g];
        if (src.seek(src.handle, static_cast<int32_t>(s->data_offset + s->group_pos[g]), 0) < 0 ||
            src.read(src.handle, s->load, n) != static_cast<int32_t>(n))
          return DMT_E_SHORT_READ;
        s->loaded_group = l;
      }
      *bytes = s->load + within;
      return DMT_OK;
    default:
      if (src.seek(src.handle, static_cast<int32_t>(s->data_offset + s->group_pos[g] + within),
                   0) < 0 ||
          src.read(src.handle, s->load, l) != l)
        return DMT_E_SHORT_READ;
      s->loaded_group = 0;
      *bytes = s->load;
      return DMT_OK;
  }
}

int32_t dmt_model_load(dmt_model* m, const dmt_dict_source& src, uint32_t start, int purpose,
                       bool byte_count) {
  dmt_iocontext* io = m->io;
  if (!m->dict) {
    m->dict = dmt_dict_create(io);
    if (!m->dict) return DMT_E_NO_MEMORY;
    // Set before reading, because Widen only raises this value.
    if (m->kind == 1) m->dict->largest = kModelLargestStart;
  }
  int32_t rc = byte_count ? dmt_read_byte_count_dictionary(io, m->dict, src, start, purpose)
                          : dmt_read_dictionary(io, m->dict, src, start, purpose);
  if (rc == DMT_OK) m->largest_phrase = m->dict->largest;
  return rc;
}

int32_t dmt_load_embedded_dictionary(dmt_codec* c) {
  dmt_iocontext* io = c->io;
  if (!c->model) {
    c->model = dmt_model_make(io, 1);
    if (!c->model) return DMT_E_NO_MEMORY;
  }
  // The readers do not seek to their start themselves, so the input has to be positioned here.
  if (io->seek(io->input, static_cast<int32_t>(c->header_length), 0) < 0) return DMT_E_SHORT_READ;
  dmt_dict_source src{io->read, io->seek, io->input};
  int32_t rc = dmt_model_load(c->model, src, c->header_length, DMT_DP_LOAD_OR_DEMAND,
                              c->version < 2);
  if (rc != DMT_OK) return rc;
  c->model->embedded = 1;
  c->flags |= DMT_CF_EMBEDDED;
  c->data_start = c->header_length + c->model->dict->bytes;
  // A dictionary may end exactly at data_end, which leaves no stream data, but not beyond it.
  if (c->data_start > c->data_end) return DMT_E_SHORT_READ;
  return DMT_OK;
}

uint32_t dmt_available_memory() { return dmt_current_budget(); }

// Returns a zeroed buffer of 50 characters from the pool, which the caller must release, or null
// without memory. Copying stops after 49 characters, so the last one remains the terminator.
char16_t* dmt_version_text(dmt_iocontext* io) {
  auto* out = static_cast<char16_t*>(dmt_pool_zalloc(io, 50, 2));
  if (!out) return nullptr;
  char narrow[50];
  std::snprintf(narrow, sizeof narrow, "%u.%u.%u.%u %s", 3u, 0u, 3u, 0u, "Release");
  for (int i = 0; narrow[i] && i < 49; ++i) out[i] = static_cast<char16_t>(narrow[i]);
  return out;
}
