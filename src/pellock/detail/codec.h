// The state of one own-format stream (the codec context), the model object attached to it, and
// the byte layout outside the blocks: the stream header in its three forms, the block index, the
// update tables and trailer, and the entry directory.
#pragma once

#include <cstdint>

#include "pellock/detail/iocontext.h"
#include "pellock/detail/params.h"

// Magics and tags of the stream header.
enum : uint32_t {
  DMT_MAGIC_FULL = 0xAC7F5351u,       // written
  DMT_MAGIC_FULL_OLD = 0xAC7F4541u,   // accepted
  DMT_MAGIC_TRAILER = 0xAC7F4445u,
  DMT_MAGIC_DICT_PLAIN = 0xAC7F4451u,
  DMT_MAGIC_DICT_SECTIONS = 0xAC7F4454u,
  DMT_MAGIC_STATISTICS = 0xAC7F5345u,
  DMT_MAGIC_LEARNER_A = 0xAC7F4341u,
  DMT_MAGIC_LEARNER_C = 0xAC7F434Cu,
};
enum : uint16_t { DMT_TAG_SHORT = 0xA9D, DMT_TAG_SHORT_ALT = 0xA9E, DMT_TAG_TINY = 0xA8C,
                  DMT_TAG_TINY_ALT = 0xA8D };

enum { DMT_FORM_FULL = 0, DMT_FORM_SHORT = 1, DMT_FORM_TINY = 2 };
enum { DMT_FULL_LEN = 29, DMT_SHORT_LEN = 12, DMT_TINY_LEN = 9, DMT_TRAILER_LEN = 25,
       DMT_FOOTER_LEN = 9 };
// The longest dictionary name the name extension carries, in UTF-16 code units.
enum { DMT_NAME_MAX = 255 };
// Fixed part + count byte + name units + CRC of the longest header.
enum { DMT_HEADER_BUF = 26 + 1 + 2 * DMT_NAME_MAX + 1 };

// Header flags as stored (12 bits in the full form, 8 in the short, 7 in the tiny).
enum : uint16_t {
  DMT_HF_UPDATED = 0x001,
  DMT_HF_EMBEDDED = 0x002,
  DMT_HF_NAMED = 0x004,
  DMT_HF_DIRECTORY = 0x008,
  DMT_HF_LOCAL_DICT = 0x010,
  DMT_HF_TINY_STORED = 0x080,
  // Kept in memory only, never written: which form the header had.
  DMT_HF_FORM_SHORT = 0x4000,
  DMT_HF_FORM_TINY = 0x8000,
};

// Codec context flags word.
enum : uint32_t {
  DMT_CF_OUTPUT_FILE = 0x1,
  DMT_CF_EMBEDDED = 0x4,
  DMT_CF_NAME_SET = 0x8,
  DMT_CF_READ_AHEAD = 0x10,
  DMT_CF_CHANGES = 0x08000000u,  // written or resized since the last write-back
  DMT_CF_LOCAL_DICT = 0x10000000u,
  DMT_CF_PENDING = 0x20000000u,
  DMT_CF_WRITE_DIRTY = 0x40000000u,
  DMT_CF_UPDATE = 0x80000000u,
};

// Access kinds chosen by the open mode.
enum {
  DMT_AK_LEARN_INPUT = 0,
  DMT_AK_EXPLICIT = 1,
  DMT_AK_MODEL_INPUT = 3,
  DMT_AK_ENCODE_INPUT = 4,
  DMT_AK_READ = 5,
  DMT_AK_UPDATE = 6,
  DMT_AK_CONVERT_SOURCE = 7,
  DMT_AK_REOPENED_OUTPUT = 9,
  DMT_AK_CONTAINER = 10,
  DMT_AK_SEQUENTIAL = 11,
};

// The fields of a stream header, as the header writer takes them and the parser gives them back.
struct dmt_header {
  uint8_t form = DMT_FORM_FULL;
  uint8_t version = 2;
  uint8_t checkpoint_exp = 0;  // full form only
  uint16_t flags = 0;          // as stored, without the in-memory form bits
  uint32_t decoded_size = 0;
  uint32_t end_offset = 0;
  uint32_t block_size = 0;
  uint16_t model_id = 0;       // without a name extension
  uint8_t name_units = 0;      // with flag 0x004 and without 0x002
  char16_t name[DMT_NAME_MAX + 1] = {};
  uint32_t length = 0;         // bytes of the header, name extension and CRC included
};

// Fills out (at least DMT_HEADER_BUF bytes) with the header and its CRC-8; -13 when a field does
// not fit the form.
int32_t dmt_header_encode(const dmt_header& h, uint8_t* out, uint32_t* length);
// Parses a complete header of avail bytes; the CRC-8 is checked (-27) and so are the form's tags
// (-4), the version (-24) and the name extension.
int32_t dmt_header_decode(const uint8_t* bytes, uint32_t avail, dmt_header* h);

// Block index: one 16-bit entry per block and the file offset of every 256th block.
struct dmt_block_index {
  uint32_t count = 0;
  uint16_t* entries = nullptr;
  uint32_t groups = 0;
  uint32_t* group_offsets = nullptr;
};
enum : uint16_t { DMT_BE_CONTINUED = 0x8000, DMT_BE_STORED = 0x4000, DMT_BE_LENGTH = 0x3FFF,
                  DMT_BE_ZEROS = 2, DMT_AE_FREE = 0x8000 };
// File offset of block b of the index.
uint32_t dmt_index_offset(const dmt_block_index& index, uint32_t b);

struct dmt_dir_entry {
  uint32_t start;        // decoded offset
  uint32_t size;
  uint32_t name_offset;  // into the names, in code units
  uint32_t name_units;
};
struct dmt_directory {
  uint32_t count;
  dmt_dir_entry* entries;
  char16_t* names;  // each name NUL-terminated
  uint32_t names_units;
};

struct dmt_model {
  int32_t references;
  dmt_iocontext* io;
  uint8_t kind;           // 1 phrase-count model, 2 learner
  uint8_t embedded;
  uint8_t statistics_only;
  uint8_t version;
  uint32_t type_code;     // of the file header it was read from, 0 when made empty
  uint32_t largest_phrase;
  struct dmt_dict* dict;  // the loaded sections (detail/dictionary.h), null before loading
  dmt_learning learning;  // settings by key (detail/params.h)
  // the encoder's search (detail/match_index.h)
  struct dmt_match_index* match_index;
  uint32_t index_bytes, index_peak;  // what the match index is charged, now and at most
  uint32_t fallback_limit;           // longest length the sorted search tries
  uint32_t fallback_left;            // phrases of that length the index does not hold
  // learning (detail/learn.h, detail/learner.h), made on first use
  struct dmt_counting* counting;
  struct dmt_learner* learner;
};

struct dmt_codec {
  // 1
  uint8_t file_kind;
  uint8_t access_kind;
  uint8_t version;
  uint8_t form;
  uint8_t setup;
  uint8_t derived[6];
  uint16_t checkpoint_interval;
  uint8_t checkpoint_exp;
  // 2
  dmt_iocontext* io;
  uint8_t* block_buffer;
  uint8_t* write_buffer;
  // 3
  uint32_t flags;
  // 4
  uint32_t block_size;
  uint32_t decoded_size;
  uint32_t data_end;
  uint32_t size_behind;
  char16_t* dict_name;
  dmt_model* model;
  uint32_t previous_read_end;
  // 6 block cache geometry for random-access reading
  uint32_t cache_granules;
  uint32_t cache_granule_size;
  // 7 update state
  int32_t write_block;
  dmt_block_index appended;
  uint32_t appended_size;
  uint32_t base_end;
  uint32_t* map;
  uint32_t map_count;
  uint32_t* free_pieces;
  uint32_t free_count;
  int32_t first_continuation;
  // 9
  uint32_t header_length;
  uint16_t header_flags;
  uint16_t model_id;
  uint32_t block_count;
  uint32_t main_entries;
  dmt_block_index index;
  int32_t sequential_block;
  uint32_t data_start;
  uint32_t file_size;
  dmt_directory* directory;
  // local-dictionary table
  uint8_t* local_table;
  uint32_t local_table_size;
  // decoding and reading state (detail/decode.h), made by the first read
  struct dmt_decoder* decoder;
  // what the block encoder counted over the blocks this context encoded (parameters 0x801B-0x801D,
  // 0x9011, 0x9015)
  uint32_t encoded_local, encoded_chunks, encoded_stored;
  uint64_t encoded_literals, encoded_table_bits;
  // in-place writing (detail/update.h): the encoder and its output frame, the capacities of the
  // appended-piece table, the block map and the free list, and whether the write side is set up
  struct dmt_encoder* encoder;
  uint8_t* encode_out;
  uint32_t appended_cap, map_cap, free_cap;
  uint8_t write_ready;
  // conversion: the target's model (parameter 0x200F, referenced) and the plain stream of the
  // target dictionary file (parameter 0x200E, the caller's)
  dmt_model* convert_model;
  void* convert_dict_file;
};

// ---- Codec context life cycle ----
dmt_codec* dmt_codec_create(uint8_t file_kind, uint8_t access_kind, dmt_iocontext* io,
                            int32_t* error);
// Returns the code of the write-back it performs.
int32_t dmt_codec_destroy(dmt_codec* c);
int32_t dmt_codec_set_access(dmt_codec* c, uint8_t access_kind);
// Attaches the model read from file (a runtime file), or an empty model when file is null.
int32_t dmt_codec_attach_model(dmt_codec* c, void* file, int32_t options);
// Sets (or with null clears) the dictionary name; -13 when longer than DMT_NAME_MAX.
int32_t dmt_codec_set_dict_name(dmt_codec* c, const char16_t* name);
int32_t dmt_prepare_local_table(dmt_codec* c);

// Seams for the decoding and in-place writing sides: the write-back run at destruction and the
// read-ahead stop. Both default to nothing.
typedef int32_t (*dmt_codec_hook)(dmt_codec* c);
void dmt_set_codec_hooks(dmt_codec_hook write_back, dmt_codec_hook stop_read_ahead);

// ---- Model objects ----
dmt_model* dmt_model_make(dmt_iocontext* io, uint8_t kind);
// Remaining references; -13 for null.
int32_t dmt_model_release(dmt_model* m);
// Reads a model from the I/O context's model input.
dmt_model* dmt_model_open(dmt_iocontext* io, int32_t open_flags, int32_t* error);

// Dictionary header test over any reader: 1 dictionary, 2 learner, -38 statistics (type code 4),
// -6, -7, -25, -28. type receives type code x 256 + version when the magic is known.
int32_t dmt_dict_header_test(dmt_read_fn read, void* handle, int32_t* type);

// ---- Sections ----
// Reads header, update trailer, directory, name extension and block index from the input.
int32_t dmt_read_sections(dmt_codec* c);
int32_t dmt_read_block_index(dmt_codec* c, dmt_block_index* index, uint32_t entries,
                             uint32_t first_offset);
int32_t dmt_write_block_index(dmt_codec* c, const dmt_block_index& index);
int32_t dmt_read_update_trailer(dmt_codec* c);
int32_t dmt_write_update_material(dmt_codec* c);
int32_t dmt_read_directory(dmt_codec* c);
int32_t dmt_write_directory(dmt_codec* c, const char16_t* const* names, const uint32_t* sizes,
                            uint32_t count);
void dmt_free_directory(dmt_codec* c);
// Writes the stream header for the codec context's values at the output's current position.
int32_t dmt_write_header(dmt_codec* c, int32_t form, int32_t version);
// The same header into buf (DMT_HEADER_BUF bytes); -13 when a field does not fit the form.
int32_t dmt_build_header(dmt_codec* c, int32_t form, int32_t version, uint8_t* buf,
                         uint32_t* length);
// The header test of format recognition: 1, 0, -24, -3, -13; version word for 1 and -24.
int32_t dmt_header_test(dmt_iocontext* io, int32_t* version_word);
