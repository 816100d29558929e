// The generation 2 block encoder: parses a block into dictionary phrases and literal runs, chooses
// between a block-local dictionary and fixed-length chunks for the runs, records the checkpoints,
// and writes exactly the fields the block decoder reads, or stores a block that would not shrink.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

struct dmt_encoder;

// The per-block buffers, sized once from the stream's block size (16..65,528, else -13) and
// checkpoint exponent; null with *error -3 when memory is short.
dmt_encoder* dmt_encoder_create(dmt_codec* c, int32_t* error);
void dmt_encoder_free(dmt_encoder* e);

// Encodes m input bytes (1 <= m <= block size) into out, which has room for m + 8 bytes: the
// block length entry (words of data + 1, 0x4000 for a stored block), or a negative code.
int32_t dmt_encode_block(dmt_encoder* e, const uint8_t* in, uint32_t m, uint8_t* out);

// What the encoder counted over the blocks it encoded.
struct dmt_encoder_counts {
  uint64_t header_bits;   // block headers and tables
  uint32_t local_blocks;  // blocks carrying a local dictionary
  uint32_t chunk_blocks;  // blocks carrying chunks
  uint32_t stored_blocks;
  uint64_t literal_bytes;
};
dmt_encoder_counts dmt_encoder_get_counts(const dmt_encoder* e);

// The code of the longest phrase of the model's dictionary that the input's first limit bytes
// begin with: the match index, then (where the index could not take every phrase) the sorted
// sections, the longer phrase winning and section 0 at a tie; *len and *section tell which. -1
// when none of at least 2 bytes does.
int32_t dmt_longest_phrase(dmt_model* m, const uint8_t* in, uint32_t limit, uint32_t* len,
                           uint32_t* section);

// Header form and data start for an input of n bytes (full header length h, embedded dictionary
// of d bytes or 0): sets the codec's form (and the tiny form's block size of 4,096).
uint32_t dmt_choose_header_form(dmt_codec* c, uint32_t n, uint32_t h, uint32_t d);

// The whole file: every block of the codec's input encoded into its output behind the header, the
// block index, and the header written last. The number of input bytes, or a negative code.
int32_t dmt_encode_pass(dmt_codec* c);
