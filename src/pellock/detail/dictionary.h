// Dictionary sections: how a phrase code becomes a length and bytes, the file forms a dictionary is
// stored in (plain, counted, byte-count), and the loader that falls back to keeping phrases in the
// file when memory is short.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"
#include "pellock/detail/iocontext.h"

enum : uint32_t {
  DMT_MAGIC_DICT_COUNTED = 0xAC7F4449u,
  DMT_MAGIC_DICT_ONE = 0xAC7F4454u,
  DMT_MAGIC_DICT_TWO = 0xAC7F4455u,
  DMT_MAGIC_DICT_BYTE_COUNT = 0xAC7F4453u,
};

// Model flags read by the decoders.
enum : uint32_t {
  DMT_MF_EMBED = 0x1,             // the encoder embeds the dictionary in the files it writes
  DMT_MF_PHRASES_GROUP = 0x40,    // phrase data stays in the file; one length group is loaded
  DMT_MF_PHRASES_ONE = 0x80,      // phrase data stays in the file; one phrase is loaded
  DMT_MF_NO_LENGTHS = 0x100,      // no code-to-length table: lengths by binary search
  DMT_MF_STATISTICS = 0x1000000,  // the model carries statistics: 12-byte section headers
};

// Where a model's phrases are read from on demand: the dictionary file, or for an embedded
// dictionary the stream's own file.
struct dmt_dict_source {
  dmt_read_fn read;
  dmt_seek_fn seek;
  void* handle;
};

// One dictionary section. Group positions are byte offsets from the start of the phrase data, so
// the same arithmetic serves phrases in memory, in the file, and in a block buffer.
struct dmt_section {
  uint32_t data_offset;   // file offset of the phrase data
  uint32_t total_bytes;   // phrase bytes, without the CRC-16
  uint32_t count;         // codes 0 .. count - 1
  uint8_t* data;          // the phrase data in memory, or null when it stays in the file
  uint8_t* load;          // load buffer for on-demand phrases
  uint32_t load_size;
  uint8_t code_width;
  uint8_t count_width;
  uint8_t m1;             // smallest length - 1 (modulo 256)
  uint8_t largest;
  uint8_t loaded_group;   // phrase length of the group in the load buffer, 0 for none
  uint16_t groups;        // G = largest - m1
  uint32_t* first_codes;  // G + 1
  uint32_t* group_pos;    // G + 1
  uint8_t* lengths;       // count bytes, or null
  uint32_t* entry_counts; // counted form only
  uint32_t learned_bytes; // counted form: total learned bytes (low word)
  uint8_t counted;
  uint8_t owned;          // arrays and data belong to the section (not to a block buffer)
};

// Model state held for the dictionary: up to three sections (2 is a block's local dictionary),
// the flags word, the length range and the bytes the dictionary took in its file.
struct dmt_dict {
  dmt_section* sections[3];
  uint32_t flags;
  uint8_t m1;
  uint8_t largest;
  uint8_t lengths_seen;   // m1 holds a section's smallest length - 1
  uint8_t version;        // 1: plain or counted sections with CRC-16; 0: the byte-count form
  uint32_t bytes;         // from the magic to the end of the last section
  dmt_dict_source source;
};

int bit_length(uint32_t x);

// The largest phrase length a phrase-count model starts with, before any section widens it.
enum : uint8_t { kModelLargestStart = 16 };

// Loader purposes.
enum { DMT_DP_HEADERS = 1, DMT_DP_SKIP = 2, DMT_DP_SKIP_NO_MAGIC = 3, DMT_DP_LOAD_OR_DEMAND = 4,
       DMT_DP_LOAD = 5 };

dmt_dict* dmt_dict_create(dmt_iocontext* io);
void dmt_dict_free(dmt_iocontext* io, dmt_dict* d);

// Reads a plain or counted dictionary at the source's position, which is file offset start.
int32_t dmt_read_dictionary(dmt_iocontext* io, dmt_dict* d, const dmt_dict_source& src,
                            uint32_t start, int purpose);
// Reads the single-section form with byte counts.
int32_t dmt_read_byte_count_dictionary(dmt_iocontext* io, dmt_dict* d, const dmt_dict_source& src,
                                       uint32_t start, int purpose);

// The largest count table: 255 lengths of 32-bit counts and the CRC-8.
enum { DMT_COUNT_TABLE_MAX = (255 * 32 + 15) / 8 };
// A section header of header_size (8, or 12 with a 64-bit size) bytes into out, its CRC-8 last.
uint32_t dmt_section_header_bytes(uint8_t* out, uint32_t header_size, uint64_t data_size,
                                  uint8_t smallest, uint32_t lengths, uint32_t width);
// The count table of a section (one count per length at width bits, its CRC-8 last) into out;
// its size in bytes.
uint32_t dmt_count_table_bytes(uint8_t* out, const uint32_t* counts, uint32_t lengths,
                               uint32_t width);

// Writes the plain form (or the counted form) of the sections in memory through write.
int32_t dmt_write_dictionary(const dmt_dict* d, dmt_write_fn write, void* handle, bool counted);
int32_t dmt_write_byte_count_dictionary(const dmt_dict* d, dmt_write_fn write, void* handle);

// The length of code c (caller has checked c < count), by the table or by binary search.
uint8_t dmt_section_length(const dmt_section* s, uint32_t c);
uint8_t dmt_section_length_search(const dmt_section* s, uint32_t c);
// The bytes of code c: in memory, or loaded from the source into the section's load buffer.
// -12 for a code at or beyond the count, -7 for a short read on demand.
int32_t dmt_section_phrase(dmt_section* s, const dmt_dict_source& src, uint32_t c,
                           const uint8_t** bytes, uint8_t* length);

// Loads the dictionary that follows a dictionary file header (or an embedded one) into the model.
int32_t dmt_model_load(dmt_model* m, const dmt_dict_source& src, uint32_t start, int purpose,
                       bool byte_count);
// Reads the dictionary embedded behind the stream header into the codec's model (made when
// missing) and moves the data start behind it.
int32_t dmt_load_embedded_dictionary(dmt_codec* c);
// The model's dictionary, null when none was loaded.
inline dmt_dict* dmt_model_dict(dmt_model* m) { return m ? m->dict : nullptr; }

// min(total physical, free virtual) - 512, 0 when that leaves nothing.
uint32_t dmt_available_memory();
// "3.0.3.0 Release" as a wide text from the allocator; null when that fails.
char16_t* dmt_version_text(dmt_iocontext* io);
