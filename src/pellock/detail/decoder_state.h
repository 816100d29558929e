// The decoder's state inside a codec context, shared by the block decoder, the reader and the
// read-ahead thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "pellock/detail/codec.h"
#include "pellock/detail/dictionary.h"

enum { kSlack = 8, kLookAhead = 128, kLookAheadBelow = 64 };

struct dmt_cache_entry {
  uint32_t key;      // granule start
  int16_t next;      // next entry in the bucket, -1 none
  uint16_t heap;     // position in the heap
  uint16_t stamp;
};

struct dmt_ra_slot {
  int32_t block;
  int32_t state;     // 1 requested, 3 read, negative: the read failed with that code
  uint32_t length;
  int32_t entry;
  uint8_t* buffer;
};

// Decoded bytes kept from earlier decoding of one block, with one bit per byte saying which are
// known. A read inside what is known needs neither the file nor the token decoder. Random reads
// over a file touch all its blocks: a stream keeps a slot for every block of a file of up to
// kKeptBytes of blocks (at most kKeptSlots slots), each made when first needed and only while the
// memory budget keeps more than half free; beyond that the least recently used slot is reused.
enum : uint32_t { kKeptBytes = 16u << 20, kKeptSlots = 1024 };
struct dmt_kept_block {
  int64_t block;      // -1 none
  uint32_t stamp;     // last use, for replacing the least recently used
  uint8_t* bytes;     // block size bytes; null while the slot is not made
  uint64_t* known;    // one bit per byte of bytes
};

struct dmt_decoder {
  // constants
  uint8_t gen;
  uint8_t w_code_end, w_tokens, w_literals, w_chunks, w_cp_token, w_cp_offset;
  uint32_t interval;        // checkpoint interval: decoded bytes between checkpoints
  uint32_t header_bits;     // generation 2 block header; the code stream starts here
  // block buffer
  uint8_t* own_buffer;
  uint8_t* buffer;
  uint32_t buffer_size;   // block size + 4, slack not counted
  uint32_t block_bytes;
  int64_t current;        // block in the buffer, -1 none
  uint16_t entry;
  uint32_t block_len;
  // unpacked header; positions in bits are counted from the block's first bit
  uint32_t code_end;        // bit where the code stream ends
  uint32_t token_count;
  uint32_t literal_count;   // bytes of the literal stream
  uint32_t chunk_len;       // 0 when the block carries a local dictionary
  uint32_t dict_selectors;  // selectors below this name a dictionary
  uint32_t chunk_start;     // byte offsets of the chunk and literal streams
  uint32_t literal_start;
  uint32_t checkpoints;     // entries of the checkpoint table
  uint8_t table_state;      // checkpoint table: 0 not checked yet, 1 holds, 2 refused
  uint64_t segments_held;   // checkpoints 0-63 found to agree with what follows them
  uint32_t table_end;       // bit after the checkpoint table
  uint32_t selector_start;  // bit of the first selector (flag in generation 1)
  uint32_t code_start;      // bit of the first code
  uint16_t chunk_bytes;
  // local dictionary of the current block
  dmt_section local;
  uint32_t local_first[257];
  uint32_t local_pos[257];
  uint8_t* local_lengths;
  uint32_t local_capacity;
  // cursor state (forward form)
  uint32_t tok_start, tok_len;
  const uint8_t* tok_bytes;
  uint8_t tok_sel;
  uint8_t literal;
  uint32_t code_bit, sel_bit, lit_pos, chunk_pos;
  // ranged reading
  uint8_t prepared;
  int64_t prev_end;
  uint8_t look[kLookAhead];
  uint32_t look_left, look_at;
  // granule cache: entries, buckets, heap, buffers in one allocation
  uint8_t* cache;
  uint32_t cache_n, cache_g, cache_b, heap_size;
  dmt_cache_entry* entries;
  int16_t* buckets;
  int16_t* heap;
  uint8_t* granules;
  int16_t free_head;
  uint16_t clock;
  // sequential reading
  uint8_t seq_prepared;
  uint8_t* seq_buffer;
  uint32_t seq_block, seq_offset, seq_file_pos, seq_left, seq_left_at;
  uint16_t seq_prev_entry;
  // read-ahead
  uint8_t ra_on;
  uint8_t* ra_buffer;
  dmt_ra_slot slots[2];
  std::atomic<int32_t> ra_use;
  int32_t last_fetched;
  void* ra_thread;
  void* ra_done;
  void* ra_wake;
  // decoded bytes kept per block (ranged reading of read-only streams; none when memory is short)
  dmt_kept_block* kept;  // kept_slots entries
  uint16_t* kept_of;     // per block its slot + 1, 0 none; null for files of more than 65,535 blocks
  uint32_t kept_blocks;  // entries of kept_of
  uint32_t kept_slots;   // slots the stream may make: its block count, within the bounds above
  uint32_t kept_made;   // slots made, the first kept_made of kept
  uint8_t kept_short;   // a slot could not be made: not every block will have one
  uint32_t kept_clock;
  dmt_kept_block* keeping;  // where the current block's decoding keeps its bytes, or null
  // counters for tests
  uint64_t decoded, fetches;
  uint32_t cache_used;
};

// Reads n (at most 32) bits at bit position pos, most significant first. The block buffer carries
// kSlack zero bytes behind the data, so the 8-byte load at any valid position stays inside it.
// Every width passed here is bounded where it is derived; a wider one would shift a 64-bit word
// by its whole size, so it reads as 0 instead.
inline uint32_t dmt_bits(const uint8_t* buf, uint32_t pos, uint32_t n) {
  if (n == 0 || n > 32) return 0;
  uint64_t w;
  std::memcpy(&w, buf + pos / 8, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  w = __builtin_bswap64(w);  // the eight bytes as one big-endian word
#endif
  return static_cast<uint32_t>((w << (pos % 8)) >> (64 - n));
}

// Keeps the bytes of a token decoded at start of the current block; they become known when the
// walk that decoded them succeeds (dmt_keep_known).
inline void dmt_keep_token(dmt_decoder* d, uint32_t start, const uint8_t* bytes, uint32_t len) {
  if (!d->keeping || start >= d->block_len) return;
  if (len > d->block_len - start) len = d->block_len - start;
  std::memcpy(d->keeping->bytes + start, bytes, len);
}
void dmt_keep_known(dmt_decoder* d, uint32_t from, uint32_t to);

// After a failure nothing of the block is trusted: the next read fetches it afresh.
inline void dmt_forget_block(dmt_decoder* d) {
  d->keeping = nullptr;
  d->current = -1;
  d->tok_start = 0;
  d->tok_len = 0;
}

// No current token, every stream cursor at the start of its stream.
inline void dmt_reset_cursors(dmt_decoder* d) {
  d->tok_start = 0;
  d->tok_len = 0;
  d->code_bit = d->code_start;
  d->sel_bit = d->selector_start;
  d->lit_pos = d->literal_start;
  d->chunk_pos = d->chunk_start;
}

// Bits of a checkpoint's token delta, bit_length(S) - e + 1, or 0 when the exponent leaves none.
uint8_t dmt_checkpoint_token_width(uint32_t block_size, uint32_t exponent);
int32_t dmt_decoder_prepare(dmt_codec* c);
// Makes the store of kept decoded bytes for ranged reading; without memory reading goes on
// without it.
void dmt_keep_prepare(dmt_codec* c);
int32_t dmt_block_entry(const dmt_codec* c, uint32_t b, uint32_t* appended);
int32_t dmt_read_block_data(dmt_codec* c, uint32_t b, uint8_t* buf, uint32_t* length,
                            int32_t* first_continuation);
int32_t dmt_unpack_block_header(dmt_codec* c, uint32_t block_len, uint32_t data_bytes);
int32_t dmt_fetch_block(dmt_codec* c, uint32_t b);
int32_t dmt_decode_forward(dmt_codec* c, uint32_t o, uint32_t n, uint8_t* out);
int32_t dmt_read_ahead_fetch(dmt_codec* c, uint32_t b, uint32_t* length);
void dmt_read_ahead_stop(dmt_codec* c);
