// Block fetch, block header and forward token decoding. Every stream inside a block is checked
// against the bytes actually read before a token is taken from it, so a damaged block gives a
// code and never a read outside the block buffer.
#include "pellock/detail/decode.h"

#include <atomic>
#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/walk.h"
#include "pellock/dmt_errors.h"
#include "wincompat/winbase.h"

namespace {

uint32_t BlockLength(const dmt_codec* c, uint32_t b) {
  if (b + 1 < c->block_count) return c->block_size;
  return c->decoded_size == 0 ? 0 : ((c->decoded_size - 1) % c->block_size) + 1;
}

}  // namespace

// ---- Set-up ----

uint8_t dmt_checkpoint_token_width(uint32_t block_size, uint32_t exponent) {
  const int width = bit_length(block_size) - static_cast<int>(exponent) + 1;
  return width >= 1 && width <= 32 ? static_cast<uint8_t>(width) : 0;
}

int32_t dmt_decoder_prepare(dmt_codec* c) {
  if (c->decoder) return DMT_OK;
  dmt_iocontext* io = c->io;
  auto* d = static_cast<dmt_decoder*>(dmt_pool_zalloc(io, 1, sizeof(dmt_decoder)));
  if (!d) return DMT_E_NO_MEMORY;
  c->decoder = d;
  const uint32_t S = c->block_size ? c->block_size : 1;
  d->buffer_size = S + 4;
  d->own_buffer = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, d->buffer_size + kSlack));
  d->local_capacity = (S + 3) / 4;
  d->local_lengths = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, d->local_capacity + 1));
  if (!d->own_buffer || !d->local_lengths) return DMT_E_NO_MEMORY;
  d->buffer = d->own_buffer;
  d->current = -1;
  d->prev_end = 0;
  d->last_fetched = -1;
  d->gen = c->version >= 2 ? 2 : 1;
  const uint32_t lb = static_cast<uint32_t>(bit_length(S));
  d->w_code_end = static_cast<uint8_t>(lb + 3);
  d->w_tokens = static_cast<uint8_t>(bit_length((S + 1) * 2 / 3));
  d->w_literals = static_cast<uint8_t>(lb);
  d->w_chunks = static_cast<uint8_t>(bit_length((S + 1) / 2));
  const uint32_t e = c->checkpoint_exp & 15u;
  d->interval = (S + (1u << e) - 1) >> e;
  d->w_cp_token = dmt_checkpoint_token_width(S, e);
  const dmt_dict* dict = c->model ? c->model->dict : nullptr;
  const uint32_t M = dict && dict->largest ? dict->largest : 1;
  d->w_cp_offset = static_cast<uint8_t>(bit_length(M - 1));
  d->header_bits = d->w_code_end + d->w_tokens + d->w_literals + 4u;
  d->local.first_codes = d->local_first;
  d->local.group_pos = d->local_pos;
  d->local.lengths = d->local_lengths;
  return DMT_OK;
}

// ---- Kept decoded bytes ----

void dmt_keep_prepare(dmt_codec* c) {
  dmt_decoder* d = c->decoder;
  if (!d || d->kept_slots || c->block_size == 0 || c->block_count == 0) return;
  uint32_t slots = kKeptBytes / c->block_size;
  if (slots > kKeptSlots) slots = kKeptSlots;
  if (slots > c->block_count) slots = c->block_count;
  d->kept = static_cast<dmt_kept_block*>(dmt_pool_zalloc(c->io, slots, sizeof(dmt_kept_block)));
  if (!d->kept) return;
  if (c->block_count <= 0xFFFF) {
    d->kept_of = static_cast<uint16_t*>(dmt_pool_zalloc(c->io, c->block_count, sizeof(uint16_t)));
    d->kept_blocks = d->kept_of ? c->block_count : 0;
  }
  for (uint32_t i = 0; i < slots; ++i) d->kept[i] = dmt_kept_block{-1, 0, nullptr, nullptr};
  d->kept_slots = slots;
  d->kept_made = 0;
  d->kept_short = 0;
}

namespace {

void SetKnown(uint64_t* bits, uint32_t from, uint32_t to) {
  for (; from < to && (from & 63); ++from) bits[from / 64] |= uint64_t{1} << (from & 63);
  for (; from + 64 <= to; from += 64) bits[from / 64] = ~uint64_t{0};
  for (; from < to; ++from) bits[from / 64] |= uint64_t{1} << (from & 63);
}

bool AllKnown(const uint64_t* bits, uint32_t from, uint32_t to) {
  for (; from < to && (from & 63); ++from)
    if (!(bits[from / 64] >> (from & 63) & 1)) return false;
  for (; from + 64 <= to; from += 64)
    if (bits[from / 64] != ~uint64_t{0}) return false;
  for (; from < to; ++from)
    if (!(bits[from / 64] >> (from & 63) & 1)) return false;
  return true;
}

dmt_kept_block* FindKept(dmt_decoder* d, uint32_t b) {
  dmt_kept_block* k = nullptr;
  if (d->kept_of) {
    if (b < d->kept_blocks && d->kept_of[b]) k = &d->kept[d->kept_of[b] - 1];
  } else {
    for (uint32_t i = 0; i < d->kept_made && !k; ++i)
      if (d->kept[i].block == b) k = &d->kept[i];
  }
  if (k) k->stamp = ++d->kept_clock;
  return k;
}

// Makes the next slot: the block's bytes and its bitmap in one allocation, 8-byte aligned.
bool MakeKept(dmt_codec* c, dmt_decoder* d) {
  if (d->kept_made >= d->kept_slots) return false;
  const uint32_t S = c->block_size;
  const uint32_t words = (S + 63) / 64;
  const uint64_t each = 8ull * words + ((S + 7ull) & ~7ull);
  dmt_iocontext* io = c->io;
  // Kept bytes only speed reading up: they never take the memory the rest of the library needs.
  uint8_t* at = nullptr;
  if (static_cast<uint64_t>(io->in_use) + each <= io->budget / 2)
    at = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, static_cast<uint32_t>(each)));
  if (!at) {
    d->kept_short = 1;
    return false;
  }
  d->kept[d->kept_made++] = dmt_kept_block{-1, 0, at + 8ull * words, reinterpret_cast<uint64_t*>(at)};
  return true;
}

// The slot that keeps block b: its own, a new one, or the least recently used one, emptied.
dmt_kept_block* TakeKept(dmt_codec* c, dmt_decoder* d, uint32_t b, uint32_t block_len) {
  if (dmt_kept_block* k = FindKept(d, b)) return k;
  MakeKept(c, d);
  if (d->kept_made == 0) return nullptr;
  // A slot just made has stamp 0, older than any in use.
  dmt_kept_block* k = &d->kept[0];
  for (uint32_t i = 1; i < d->kept_made; ++i)
    if (d->kept[i].stamp < k->stamp) k = &d->kept[i];
  std::memset(k->known, 0, (block_len + 63) / 64 * 8);
  if (d->kept_of) {
    if (k->block >= 0) d->kept_of[k->block] = 0;
    d->kept_of[b] = static_cast<uint16_t>(k - d->kept + 1);
  }
  k->block = b;
  k->stamp = ++d->kept_clock;
  return k;
}

}  // namespace

void dmt_keep_known(dmt_decoder* d, uint32_t from, uint32_t to) {
  if (!d->keeping) return;
  if (to > d->block_len) to = d->block_len;
  if (from < to) SetKnown(d->keeping->known, from, to);
}

void dmt_decoder_destroy(dmt_codec* c) {
  dmt_decoder* d = c->decoder;
  if (!d) return;
  dmt_read_ahead_stop(c);
  dmt_iocontext* io = c->io;
  if (c->model && c->model->dict && c->model->dict->sections[2] == &d->local)
    c->model->dict->sections[2] = nullptr;
  dmt_pool_free(io, d->own_buffer);
  dmt_pool_free(io, d->ra_buffer);
  dmt_pool_free(io, d->local_lengths);
  dmt_pool_free(io, d->cache);
  dmt_pool_free(io, d->seq_buffer);
  for (uint32_t i = 0; i < d->kept_made; ++i) dmt_pool_free(io, d->kept[i].known);
  dmt_pool_free(io, d->kept);
  dmt_pool_free(io, d->kept_of);
  dmt_pool_free(io, d);
  c->decoder = nullptr;
}

dmt_decoder_stats dmt_get_decoder_stats(const dmt_codec* c) {
  dmt_decoder_stats s{};
  if (c && c->decoder) {
    s.decoded = c->decoder->decoded;
    s.fetches = c->decoder->fetches;
    s.cache_used = c->decoder->cache_used;
  }
  return s;
}

// ---- Locating blocks ----

int32_t dmt_locate_block(const dmt_codec* c, uint32_t pos, uint32_t* offset) {
  if (pos >= c->decoded_size || c->block_size == 0) return -1;
  uint32_t b = pos / c->block_size;
  if (b >= c->block_count) return -1;
  *offset = pos % c->block_size;
  return static_cast<int32_t>(b);
}

int64_t dmt_appended_block_offset(const dmt_codec* c, uint32_t j) {
  if (j >= c->appended.count || !c->appended.entries) return -1;
  return dmt_index_offset(c->appended, j);
}

int64_t dmt_block_file_offset(const dmt_codec* c, uint32_t b) {
  if (b < c->main_entries) {
    if (!c->index.entries || b >= c->index.count) return -1;
    return dmt_index_offset(c->index, b);
  }
  uint32_t k = b - c->main_entries;
  if (k >= c->map_count || !c->map) return -1;
  return dmt_appended_block_offset(c, c->map[k]);
}

// The entry of block b: 0 for a block of zeros, -43 when the block has none.
int32_t dmt_block_entry(const dmt_codec* c, uint32_t b, uint32_t* appended) {
  *appended = 0xFFFFFFFFu;
  if (b < c->main_entries) {
    if (!c->index.entries || b >= c->index.count) return DMT_E_BLOCK_LONG;
    uint16_t e = c->index.entries[b];
    if (e == DMT_BE_ZEROS) return 0;
    // Only 2 means zeros in the main index; a length of 0 is damage.
    return (e & DMT_BE_LENGTH) == 0 ? static_cast<int32_t>(DMT_E_BLOCK_LONG) : e;
  }
  uint32_t k = b - c->main_entries;
  if (k >= c->map_count || !c->map || c->map[k] >= c->appended.count) return DMT_E_BLOCK_LONG;
  *appended = c->map[k];
  // Bit 15 of an appended entry marks a free piece, not a continuation.
  return c->appended.entries[c->map[k]] & (DMT_BE_STORED | DMT_BE_LENGTH);
}

namespace {

// Reads n bytes at the input's position into buf and runs the framing CRC-16 on from crc.
bool ReadFramed(dmt_iocontext* io, uint8_t* buf, uint32_t n, uint16_t* crc) {
  if (io->read(io->input, buf, n) != static_cast<int32_t>(n)) return false;
  *crc = dmt_crc16(buf, n, *crc);
  return true;
}

// Feeds n more bytes of the input to the CRC without keeping them: the tail of a continuation
// that the block buffer has no room for.
bool CrcOnly(dmt_iocontext* io, uint32_t n, uint16_t* crc) {
  uint8_t chunk[256];
  while (n > 0) {
    const uint32_t k = n < sizeof chunk ? n : static_cast<uint32_t>(sizeof chunk);
    if (!ReadFramed(io, chunk, k, crc)) return false;
    n -= k;
  }
  return true;
}

// Positions the input at a frame of version 1 or 2 and starts its CRC with the frame's own entry.
bool OpenFrame(dmt_iocontext* io, int64_t at, uint16_t* crc) {
  uint8_t entry[2];
  *crc = 0xFFFF;
  return io->seek(io->input, static_cast<int32_t>(at), 0) >= 0 && ReadFramed(io, entry, 2, crc);
}

}  // namespace

// Reads block b's data into buf (buffer_size bytes): its length in *length, 0 for zeros.
// Used by the caller's fetch and by the read-ahead thread alike. Every frame read is checked by
// its CRC-16 here, once per fetch: a damaged block is refused (-30) instead of decoding into
// wrong bytes.
int32_t dmt_read_block_data(dmt_codec* c, uint32_t b, uint8_t* buf, uint32_t* length,
                            int32_t* first_continuation) {
  dmt_iocontext* io = c->io;
  dmt_decoder* d = c->decoder;
  uint32_t appended = 0;
  int32_t e = dmt_block_entry(c, b, &appended);
  *length = 0;
  if (e <= 0) return e;
  const uint32_t L = static_cast<uint32_t>(e) & DMT_BE_LENGTH;
  if (L == 0 || (L - 1) * 4 > d->buffer_size) return DMT_E_BLOCK_LONG;
  const uint32_t size = (L - 1) * 4;
  const int64_t off = dmt_block_file_offset(c, b);
  if (off < 0) return DMT_E_BLOCK_LONG;
  uint16_t crc = 0xFFFF;
  if (c->version == 0) {
    // Version 0 frames end in a word of marker and CRC-16 behind the data, which the buffer's
    // slack has room for.
    if (io->seek(io->input, static_cast<int32_t>(off), 0) < 0 || !ReadFramed(io, buf, size + 4, &crc))
      return DMT_E_SHORT_READ;
    if (crc != 0) return DMT_E_NO_BOUNDARY;
  } else {
    // The CRC-16 lands behind the data, where the caller's slack clearing overwrites it.
    if (!OpenFrame(io, off, &crc) || !ReadFramed(io, buf, size + 2, &crc))
      return DMT_E_SHORT_READ;
    if (crc != 0) return DMT_E_NO_BOUNDARY;
  }
  uint32_t total = size;
  if ((e & DMT_BE_CONTINUED) && appended == 0xFFFFFFFFu) {
    if (size < 4) return DMT_E_BLOCK_LONG;
    const uint32_t j = dmt_be32(buf + size - 4);
    if (first_continuation && *first_continuation == -2) *first_continuation = static_cast<int32_t>(j);
    const int64_t at = dmt_appended_block_offset(c, j);
    if (at < 0) return DMT_E_BLOCK_LONG;
    const uint32_t lj = c->appended.entries[j] & DMT_BE_LENGTH;
    const uint32_t piece = lj ? lj * 4 - 4 : 0;
    uint32_t more = piece;
    // The joined block must fit the buffer the decoder was made with.
    const uint32_t cap = c->block_size < d->buffer_size - 4 ? c->block_size : d->buffer_size - 4;
    const uint32_t room = cap > size - 4 ? cap - (size - 4) : 0;
    if (more > room) more = room;
    bool read;
    if (c->version == 0) {
      read = io->seek(io->input, static_cast<int32_t>(at), 0) >= 0 &&
             ReadFramed(io, buf + size - 4, more, &crc) && CrcOnly(io, piece - more + 4, &crc);
    } else {
      read = OpenFrame(io, at, &crc) && ReadFramed(io, buf + size - 4, more, &crc) &&
             CrcOnly(io, piece - more + 2, &crc);
    }
    if (!read) return DMT_E_SHORT_READ;
    if (crc != 0) return DMT_E_NO_BOUNDARY;
    total = size - 4 + more;
  }
  *length = total;
  return e;
}

// ---- Block header ----

namespace {

int32_t BuildLocalDictionary(dmt_codec* c, dmt_decoder* d, uint32_t X, uint32_t limit_bits,
                             uint32_t* end_byte) {
  const uint8_t* buf = d->buffer;
  if (X + 20 > limit_bits) return DMT_E_BLOCK_LONG;
  const uint32_t m = dmt_bits(buf, X, 8);
  const uint32_t G = dmt_bits(buf, X + 8, 8);
  const uint32_t W = dmt_bits(buf, X + 16, 4);
  if (X + 20 + G * W > limit_bits) return DMT_E_BLOCK_LONG;
  // Phrase lengths must stay within 1..255: a length of 0 would never advance the output.
  if (G > 0 && (m == 0 || m + G - 1 > 255)) return DMT_E_BLOCK_LONG;
  dmt_section& s = d->local;
  s.m1 = static_cast<uint8_t>(m - 1);
  s.largest = static_cast<uint8_t>(m - 1 + G);
  s.groups = static_cast<uint16_t>(G);
  s.count_width = static_cast<uint8_t>(W);
  const uint32_t start = (X + 20 + G * W + 7) / 8;
  uint64_t codes = 0, bytes = 0;
  d->local_first[0] = 0;
  d->local_pos[0] = 0;
  for (uint32_t i = 0; i < G; ++i) {
    const uint32_t n = dmt_bits(buf, X + 20 + i * W, W);
    if (codes + n > d->local_capacity) return DMT_E_BLOCK_LONG;
    std::memset(d->local_lengths + codes, static_cast<int>(m + i), n);
    codes += n;
    bytes += static_cast<uint64_t>(n) * (m + i);
    d->local_first[i + 1] = static_cast<uint32_t>(codes);
    d->local_pos[i + 1] = static_cast<uint32_t>(bytes);
  }
  if (start + bytes > limit_bits / 8) return DMT_E_BLOCK_LONG;
  s.count = static_cast<uint32_t>(codes);
  s.total_bytes = static_cast<uint32_t>(bytes);
  s.code_width = static_cast<uint8_t>(bit_length(s.count ? s.count - 1 : 0));
  s.data = d->buffer + start;
  s.owned = 0;
  if (c->model && c->model->dict) c->model->dict->sections[2] = &d->local;
  *end_byte = static_cast<uint32_t>(start + bytes);
  return DMT_OK;
}

}  // namespace

int32_t dmt_unpack_block_header(dmt_codec* c, uint32_t block_len, uint32_t data_bytes) {
  dmt_decoder* d = c->decoder;
  const uint8_t* buf = d->buffer;
  const uint32_t limit = data_bytes * 8;
  d->tok_start = 0;
  d->tok_len = 0;
  d->block_len = block_len;
  d->checkpoints = block_len ? (block_len - 1) / d->interval : 0;
  d->table_state = 0;
  d->segments_held = 0;
  // An exponent that leaves a token delta no bits cannot have been written: a block that would
  // carry a checkpoint table under it is damage.
  if (d->checkpoints && d->w_cp_token == 0) return DMT_E_BLOCK_LONG;
  const uint32_t S = c->block_size;
  uint32_t expected = 0;
  if (d->gen == 1) {
    if (limit < 37) return DMT_E_BLOCK_LONG;
    d->code_end = dmt_bits(buf, 0, 19);
    d->token_count = dmt_bits(buf, 19, 16);
    d->code_start = 37;
    d->selector_start = d->code_end;
    uint32_t X = d->code_end + d->token_count;
    if (d->checkpoints) X += d->checkpoints * (d->w_cp_token + d->w_cp_offset) + d->w_cp_token;
    if (d->code_end < 37 || X > limit) return DMT_E_BLOCK_LONG;
    d->table_end = X;
    expected = (X + 63) / 32;
  } else {
    if (limit < d->header_bits) return DMT_E_BLOCK_LONG;
    d->code_end = dmt_bits(buf, 1, d->w_code_end);
    d->token_count = dmt_bits(buf, 1 + d->w_code_end, d->w_tokens);
    d->literal_count = dmt_bits(buf, 1 + d->w_code_end + d->w_tokens, d->w_literals);
    const uint32_t cc = dmt_bits(buf, d->header_bits - 3, 3);
    d->code_start = d->header_bits;
    d->selector_start = (d->code_end + 1) & ~1u;
    if (d->code_end < d->header_bits || d->selector_start > limit) return DMT_E_BLOCK_LONG;
    uint64_t X = d->selector_start + 2ull * d->token_count;
    if (d->checkpoints) X += static_cast<uint64_t>(d->checkpoints) * (d->w_cp_token + d->w_cp_offset) + d->w_cp_token;
    if (X > limit) return DMT_E_BLOCK_LONG;
    d->table_end = static_cast<uint32_t>(X);
    uint32_t end_byte = 0;
    if (cc != 0) {
      if (d->table_end + d->w_chunks > limit) return DMT_E_BLOCK_LONG;
      d->chunk_len = cc + 1;
      d->dict_selectors = 2;
      const uint32_t count = dmt_bits(buf, d->table_end, d->w_chunks);
      d->chunk_start = (d->table_end + d->w_chunks + 7) / 8;
      // A count whose chunks would not fit the block is damage; stored in 16 bits it would wrap
      // and pass the size check below.
      const uint64_t chunk_bytes = uint64_t{count} * d->chunk_len;
      if (d->chunk_start + chunk_bytes > data_bytes) return DMT_E_BLOCK_LONG;
      d->chunk_bytes = static_cast<uint16_t>(chunk_bytes);
      end_byte = d->chunk_start + d->chunk_bytes;
    } else {
      d->chunk_len = 0;
      d->dict_selectors = 3;
      d->chunk_start = 0;
      d->chunk_bytes = 0;
      int32_t rc = BuildLocalDictionary(c, d, d->table_end, limit, &end_byte);
      if (rc != DMT_OK) return rc;
    }
    d->literal_start = end_byte;
    if (static_cast<uint64_t>(end_byte) + d->literal_count > data_bytes) return DMT_E_BLOCK_LONG;
    expected = (end_byte + d->literal_count + 7) / 4;
  }
  if (expected > (S + 4) / 4) return DMT_E_BLOCK_LONG;
  return static_cast<int32_t>(expected);
}

// ---- Fetch ----

int32_t dmt_fetch_block(dmt_codec* c, uint32_t b) {
  dmt_decoder* d = c->decoder;
  d->current = b;
  d->tok_start = 0;
  d->tok_len = 0;
  int32_t e = 0;
  uint32_t length = 0;
  if (d->ra_on) {
    e = dmt_read_ahead_fetch(c, b, &length);
  } else {
    d->buffer = d->own_buffer;
    e = dmt_read_block_data(c, b, d->buffer, &length, &c->first_continuation);
    ++d->fetches;
  }
  if (e < 0) {
    dmt_forget_block(d);
    return e;
  }
  d->entry = static_cast<uint16_t>(e);
  d->block_bytes = length;
  std::memset(d->buffer + length, 0, kSlack);
  const uint32_t n = BlockLength(c, b);
  d->keeping = nullptr;
  if (e == 0) return 0;
  if (e & DMT_BE_STORED) {
    if (length < n) {
      dmt_forget_block(d);
      return DMT_E_BLOCK_LONG;
    }
    // A stored block is kept whole, so coming back to it costs no second read.
    if (dmt_kept_block* k = TakeKept(c, d, b, n)) {
      std::memcpy(k->bytes, d->buffer, n);
      SetKnown(k->known, 0, n);
    }
    return static_cast<int32_t>((length / 4 + 1) | DMT_BE_STORED);
  }
  int32_t rc = dmt_unpack_block_header(c, n, length);
  if (rc < 0) {
    dmt_forget_block(d);
    return rc;
  }
  d->keeping = TakeKept(c, d, b, n);
  return rc;
}

// ---- Forward token decoding ----

namespace {

// Reads the next token after the current one and makes it current.
int32_t NextToken(dmt_codec* c, dmt_decoder* d) {
  const uint8_t* buf = d->buffer;
  dmt_dict* dict = c->model ? c->model->dict : nullptr;
  const uint32_t start = d->tok_start + d->tok_len;
  dmt_section* sec = nullptr;
  if (d->gen == 1) {
    if (d->sel_bit >= d->code_end + d->token_count) return DMT_E_BLOCK_LONG;
    const uint32_t literal = dmt_bits(buf, d->sel_bit, 1);
    if (literal) {
      if (d->code_bit + 8 > d->code_end) return DMT_E_BLOCK_LONG;
      d->literal = static_cast<uint8_t>(dmt_bits(buf, d->code_bit, 8));
      d->code_bit += 8;
      d->sel_bit += 1;
      d->tok_bytes = &d->literal;
      d->tok_len = 1;
      d->tok_sel = 3;
      d->tok_start = start;
      return DMT_OK;
    }
    sec = dict ? dict->sections[0] : nullptr;
    d->tok_sel = 0;
  } else {
    if (d->sel_bit + 2 > d->selector_start + 2 * d->token_count) return DMT_E_BLOCK_LONG;
    const uint32_t sel = dmt_bits(buf, d->sel_bit, 2);
    if (sel == 3) {
      if (d->lit_pos >= d->literal_start + d->literal_count) return DMT_E_BLOCK_LONG;
      d->tok_bytes = buf + d->lit_pos;
      d->lit_pos += 1;
      d->sel_bit += 2;
      d->tok_len = 1;
      d->tok_sel = 3;
      d->tok_start = start;
      return DMT_OK;
    }
    if (sel >= d->dict_selectors) {
      if (d->chunk_pos + d->chunk_len > d->chunk_start + d->chunk_bytes) return DMT_E_BLOCK_LONG;
      d->tok_bytes = buf + d->chunk_pos;
      d->chunk_pos += d->chunk_len;
      d->sel_bit += 2;
      d->tok_len = d->chunk_len;
      d->tok_sel = 2;
      d->tok_start = start;
      return DMT_OK;
    }
    sec = sel == 2 ? &d->local : dict ? dict->sections[sel] : nullptr;
    d->tok_sel = static_cast<uint8_t>(sel);
  }
  // A block that names a section the dictionary lacks cannot be decoded.
  if (!sec) return DMT_E_BAD_CODE;
  const uint32_t w = sec->code_width;
  if (d->code_bit + w > d->code_end) return DMT_E_BLOCK_LONG;
  const uint32_t code = dmt_bits(buf, d->code_bit, w);
  const uint8_t* bytes = nullptr;
  uint8_t len = 0;
  int32_t rc = dmt_section_phrase(sec, dict ? dict->source : dmt_dict_source{}, code, &bytes, &len);
  if (rc != DMT_OK) return rc;
  if (len == 0) return DMT_E_BLOCK_LONG;
  d->code_bit += w;
  d->sel_bit += d->gen == 1 ? 1 : 2;
  d->tok_bytes = bytes;
  d->tok_len = len;
  d->tok_start = start;
  return DMT_OK;
}

}  // namespace

// Decodes bytes [o, o + n) of the current coded block into out, forward from the kept token when
// it starts at or before o, else from the block start.
int32_t dmt_decode_forward(dmt_codec* c, uint32_t o, uint32_t n, uint8_t* out) {
  dmt_decoder* d = c->decoder;
  const bool kept = d->tok_start <= o && (d->tok_len > 0 || d->tok_start > 0);
  if (o == 0 || !kept) dmt_reset_cursors(d);
  uint32_t at = o;
  const uint32_t end = o + n;
  int32_t rc = DMT_OK;
  // Every token passed on the way is kept, the skipped ones too: [span_from, span_to).
  uint32_t span_from = d->tok_start + d->tok_len, span_to = span_from;
  if (d->tok_len && d->tok_start <= at && at < d->tok_start + d->tok_len) {
    uint32_t from = at - d->tok_start;
    uint32_t k = d->tok_len - from;
    if (k > end - at) k = end - at;
    std::memcpy(out, d->tok_bytes + from, k);
    at += k;
    dmt_keep_token(d, d->tok_start, d->tok_bytes, d->tok_len);
    span_from = d->tok_start;
  }
  while (at < end) {
    rc = NextToken(c, d);
    if (rc != DMT_OK) break;
    const uint32_t s = d->tok_start, l = d->tok_len;
    dmt_keep_token(d, s, d->tok_bytes, l);
    span_to = s + l;
    if (s + l <= at) continue;
    const uint32_t from = at > s ? at - s : 0;
    uint32_t k = l - from;
    if (k > end - at) k = end - at;
    std::memcpy(out + (at - o), d->tok_bytes + from, k);
    at += k;
  }
  if (rc != DMT_OK) {
    // The cursors may stand anywhere now: the next read starts clean from a fresh fetch.
    dmt_forget_block(d);
    return rc;
  }
  d->decoded += n;
  dmt_keep_known(d, span_from, span_to);
  // A literal of the older generation is not kept as current token.
  if (d->gen == 1 && d->tok_sel == 3 && d->tok_len) {
    d->tok_start += d->tok_len;
    d->tok_len = 0;
  }
  return DMT_OK;
}

// ---- Range decoding ----

int32_t dmt_decode_range(dmt_codec* c, uint32_t pos, uint32_t count, uint8_t* out, bool to_file) {
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  dmt_decoder* d = c->decoder;
  dmt_iocontext* io = c->io;
  uint32_t o = 0;
  int32_t located = dmt_locate_block(c, pos, &o);
  if (located < 0) return DMT_E_BEYOND_END;
  if (!c->model) return DMT_E_NO_DICT;
  uint32_t b = static_cast<uint32_t>(located);
  uint32_t remaining = count;
  uint8_t* const out_start = out;
  while (remaining > 0) {
    const uint32_t nb = BlockLength(c, b);
    uint32_t take = nb - o;
    if (take > remaining) take = remaining;
    int32_t e;
    const dmt_kept_block* kept = d->kept_slots ? FindKept(d, b) : nullptr;
    bool whole = false;
    if (kept && AllKnown(kept->known, o, o + take)) {
      std::memcpy(out, kept->bytes + o, take);
      d->decoded += take;
      e = -1;
    } else if (d->current != static_cast<int64_t>(b)) {
      e = dmt_fetch_block(c, b);
      if (e < 0) return e;
      // Coming back to a block left before, for bytes not decoded then: the reads jump between
      // blocks, and each return would fetch and walk the block again.
      // Only while every block of the file can have a slot: beyond that whole blocks would
      // evict one another and each return would cost a whole block.
      whole = kept != nullptr && d->kept_slots == c->block_count && !d->kept_short;
    } else {
      e = d->entry;
    }
    if (e < 0) {
      // served from the kept bytes
    } else if (e == 0) {
      std::memset(out, 0, take);
      d->decoded += take;
    } else if (e & DMT_BE_STORED) {
      std::memcpy(out, d->buffer + o, take);
      d->decoded += take;
    } else if (dmt_kept_block* k = whole ? d->keeping : nullptr) {
      // Such a block is decoded whole into its slot: every later read of it, wherever it falls,
      // is then a copy. Reads that stay in one block still decode only what they touch.
      if (!AllKnown(k->known, 0, nb)) {
        const uint64_t counted = d->decoded;
        rc = dmt_walk_decode(c, 0, nb, nb, k->bytes);
        if (rc != DMT_OK) return rc;
        d->decoded = counted;
        SetKnown(k->known, 0, nb);
      }
      std::memcpy(out, k->bytes + o, take);
      d->decoded += take;
    } else {
      rc = dmt_walk_decode(c, o, take, nb, out);
      if (rc != DMT_OK) return rc;
    }
    if (to_file) {
      if (io->write(io->output, out_start, take) != static_cast<int32_t>(take))
        return DMT_E_SHORT_WRITE;
    } else {
      out += take;
    }
    remaining -= take;
    if (io->progress && io->progress(io->progress_value, 0, 0, io) == 0) return DMT_E_NOT_FOUND;
    if (b + 1 >= c->block_count) break;
    ++b;
    o = 0;
  }
  return static_cast<int32_t>(remaining);
}
