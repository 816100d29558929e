// Block decoding and decoded reading of own-format streams: the block fetch (with its optional
// read-ahead thread), the block header, forward token decoding, the ranged read with its granule
// cache and look-ahead buffer, and the sequential reader of streams without a block index.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

// Ranged read of n decoded bytes at pos into out: bytes delivered, or a negative code.
int32_t dmt_ranged_read(dmt_codec* c, uint32_t pos, uint32_t n, void* out);
// Sequential read of n bytes (access kind 11): bytes delivered, or a negative code.
int32_t dmt_sequential_read(dmt_codec* c, uint32_t n, void* out);

// Decodes count bytes at pos to out (or to the output file when to_file): the number of bytes not
// delivered because the stream ends, or a negative code. Prepares the decoder when needed.
int32_t dmt_decode_range(dmt_codec* c, uint32_t pos, uint32_t count, uint8_t* out, bool to_file);

// Block number of a decoded position, or -1 beyond the stream.
int32_t dmt_locate_block(const dmt_codec* c, uint32_t pos, uint32_t* offset);
// File offset of a block's framing, -1 when the block is in neither index.
int64_t dmt_block_file_offset(const dmt_codec* c, uint32_t b);
int64_t dmt_appended_block_offset(const dmt_codec* c, uint32_t j);

// Frees the decoder, stopping its read-ahead thread first. Called when the codec context goes.
void dmt_decoder_destroy(dmt_codec* c);

// Counters a test can watch: decoded bytes (blocks' tokens copied out), block fetches from the
// file, and the flags of the last cache access.
struct dmt_decoder_stats {
  uint64_t decoded;
  uint64_t fetches;
  uint32_t cache_used;
};
dmt_decoder_stats dmt_get_decoder_stats(const dmt_codec* c);
