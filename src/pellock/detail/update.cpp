// In-place writing of own-format streams. The appended pieces, the block map and the trailer are
// the layout the reader already follows (detail/sections.cpp, detail/decode.cpp); this side keeps
// them in memory while writing and puts them back at write-back.
#include "pellock/detail/update.h"

#include <cstring>

#include "pellock/detail/block_encoder.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decode.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/dmt_errors.h"

namespace {

// Step by which the in-memory tables grow. Capacities computed as (count / 64 + 1) * 64 leave at
// least one free slot: a count of 64 gives 128.
constexpr uint32_t kGrowth = 64;

// Only the last block may be short. With blocks of 4096 bytes and a decoded size of 10000, block 2
// holds 10000 - 8192 = 1808 bytes. A block that starts at or past the end has length 0.
uint32_t CurrentLength(const dmt_codec* c, uint32_t b) {
  if (b + 1 < c->block_count) return c->block_size;
  const uint64_t start = static_cast<uint64_t>(b) * c->block_size;
  return c->decoded_size > start ? static_cast<uint32_t>(c->decoded_size - start) : 0;
}

// The io seek takes a signed 32-bit offset, so a position above 0x7FFFFFFF is refused before the
// cast could turn it negative.
int32_t SeekTo(dmt_codec* c, uint64_t at) {
  if (at > 0x7FFFFFFFu) return DMT_E_SHORT_WRITE;
  return c->io->seek(c->io->output, static_cast<int32_t>(at), 0) < 0 ? DMT_E_SHORT_WRITE : DMT_OK;
}

int32_t WriteAt(dmt_codec* c, uint64_t at, const uint8_t* p, uint32_t n) {
  int32_t rc = SeekTo(c, at);
  if (rc != DMT_OK) return rc;
  return c->io->write(c->io->output, p, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_WRITE;
}

// Resizes a pool array of count elements of size bytes to capacity elements, zeroing the rest.
bool Grow(dmt_iocontext* io, void** array, uint32_t count, uint32_t capacity, uint32_t size) {
  void* grown = dmt_pool_zalloc(io, capacity ? capacity : 1, size);
  // On failure the old array is untouched and still belongs to the caller.
  if (!grown) return false;
  if (*array && count) std::memcpy(grown, *array, static_cast<size_t>(count) * size);
  dmt_pool_free(io, *array);
  *array = grown;
  return true;
}

// Masks off the mark bits of an entry, so a free or stored piece still reports its length.
uint32_t PieceWords(const dmt_codec* c, uint32_t j) { return c->appended.entries[j] & DMT_BE_LENGTH; }

// Bytes of every appended piece.
uint64_t PieceBytes(const dmt_codec* c) {
  uint64_t n = 0;
  // Free pieces count too: they keep their place in the file, and the tables come after all of
  // them.
  for (uint32_t j = 0; j < c->appended.count; ++j) n += 4ull * PieceWords(c, j);
  return n;
}

// What lies behind the data: the pieces, their length table, the map and the trailer. A file
// whose block count no longer matches its main index keeps a trailer to say so.
void ComputeSizeBehind(dmt_codec* c) {
  // Two pieces of 10 and 5 words with one map entry give 60 + 4 + 2 bytes for pieces and length
  // table, 4 + 2 for the map, then the trailer.
  uint64_t n = 0;
  if (c->appended.count) n += PieceBytes(c) + 2ull * c->appended.count + 2;
  if (c->map_count) n += 4ull * c->map_count + 2;
  if (n || c->block_count != c->main_entries) n += DMT_TRAILER_LEN;
  c->size_behind = static_cast<uint32_t>(n);
}

// Rebuilds the start offset kept for each group of 256 pieces by summing lengths from base_end. It
// has to run again whenever base_end moves; piece lengths themselves stay fixed once a piece
// exists.
void RegroupAppended(dmt_codec* c) {
  uint32_t off = c->base_end;
  for (uint32_t j = 0; j < c->appended.count; ++j) {
    if (j % 256 == 0) c->appended.group_offsets[j / 256] = off;
    off += 4u * PieceWords(c, j);
  }
}

// The continuation piece named in the last 4 bytes of a continued block's first place.
int32_t ReadContinuation(dmt_codec* c, uint32_t b, uint32_t* piece) {
  const uint32_t L1 = c->index.entries[b] & DMT_BE_LENGTH;
  if (L1 < 2) return DMT_E_BLOCK_LONG;
  // A frame is a 2-byte entry, the data and a 2-byte CRC. With L1 = 10 the frame has 40 bytes, the
  // CRC is at 38 and the piece number at 34, which is 4 * 10 - 6. A one-word frame has no data
  // bytes to hold a number, hence the check above.
  const uint64_t at = dmt_index_offset(c->index, b) + 4ull * L1 - 6;
  uint8_t raw[4];
  if (c->io->seek(c->io->input, static_cast<int32_t>(at), 0) < 0 ||
      c->io->read(c->io->input, raw, 4) != 4)
    return DMT_E_SHORT_READ;
  *piece = dmt_be32(raw);
  // The number comes from the file and is used as a table index by the callers, so it is checked
  // against the table here.
  return *piece < c->appended.count ? DMT_OK : DMT_E_BLOCK_LONG;
}

// Bytes in memory no longer match the file's blocks: the decoder's caches start over.
void ForgetDecoded(dmt_codec* c) { dmt_decoder_destroy(c); }

// Moves everything behind the header so that a full header fits in front: a tiny file gains the
// block index it never had (its one block's entry), a short one whose fields outgrew its form
// keeps its layout, shifted. Every offset kept in memory moves with the bytes.
int32_t WidenHeader(dmt_codec* c) {
  uint8_t head[DMT_HEADER_BUF];
  uint32_t len = 0;
  const bool tiny = c->form == DMT_FORM_TINY;
  c->header_flags &= static_cast<uint16_t>(~(DMT_HF_FORM_SHORT | DMT_HF_FORM_TINY |
                                             (tiny ? DMT_HF_TINY_STORED : 0)));
  // Built into a scratch buffer first, only to learn how long the full header is.
  int32_t rc = dmt_build_header(c, DMT_FORM_FULL, 2, head, &len);
  if (rc != DMT_OK) return rc;
  // The bytes can only move backward in the file; a shorter header would make the unsigned delta
  // wrap.
  if (len < c->header_length) return DMT_E_ARGUMENT;
  const uint32_t delta = len - c->header_length;
  dmt_iocontext* io = c->io;
  // Everything in the file behind the header moves, pieces not yet described included.
  if (io->seek(io->input, 0, 2) < 0) return DMT_E_SHORT_READ;
  const int32_t end = io->tell(io->input);
  if (end < static_cast<int32_t>(c->header_length)) return DMT_E_SHORT_READ;
  const uint64_t body = static_cast<uint32_t>(end) - c->header_length;
  // The extra 4 bytes are the index a tiny file gains: one 2-byte entry plus 2. The new end must
  // still fit a signed seek offset.
  if (body + len + 4 > 0x7FFFFFFFu) return DMT_E_WRITE_RANGE;
  auto* bytes = static_cast<uint8_t*>(dmt_pool_alloc(c->io, static_cast<uint32_t>(body) + 1));
  if (!bytes) return DMT_E_NO_MEMORY;
  // The old and new ranges overlap, so the whole body is read into memory before any of it is
  // written.
  if (io->seek(io->input, static_cast<int32_t>(c->header_length), 0) < 0 ||
      io->read(io->input, bytes, static_cast<uint32_t>(body)) != static_cast<int32_t>(body))
    rc = DMT_E_SHORT_READ;
  if (rc == DMT_OK) rc = WriteAt(c, len, bytes, static_cast<uint32_t>(body));
  dmt_pool_free(io, bytes);
  if (rc != DMT_OK) return rc;
  c->form = DMT_FORM_FULL;
  c->header_length = c->data_start = len;
  c->data_end += delta;
  if (tiny) {
    // The index goes behind the block; nothing lies behind a tiny file's data.
    c->data_end += 4;
    c->index.group_offsets[0] = c->data_start;
  } else {
    for (uint32_t g = 0; g < c->index.groups; ++g) c->index.group_offsets[g] += delta;
  }
  // Pieces start behind the index, so their base moves by the header's growth and, for a tiny
  // file, by the new index as well. Zero means no base has been set yet.
  if (c->base_end) c->base_end += delta + (tiny ? 4 : 0);
  RegroupAppended(c);
  ForgetDecoded(c);
  // The header written now makes the moved layout the file's own.
  rc = SeekTo(c, static_cast<uint64_t>(c->data_end) - 2ull * c->main_entries - 2);
  if (rc == DMT_OK) rc = dmt_write_block_index(c, c->index);
  if (rc == DMT_OK) rc = SeekTo(c, 0);
  if (rc == DMT_OK) rc = dmt_write_header(c, DMT_FORM_FULL, 2);
  return rc;
}

// Prepares the write side on the first write or size change. write_ready is set only at the end,
// so a run that failed midway is repeated by the next call, which keeps the buffers and encoder
// already created.
int32_t Setup(dmt_codec* c) {
  if (c->write_ready) return DMT_OK;
  if (c->access_kind != DMT_AK_UPDATE) return DMT_E_ACCESS;
  if (!c->model) return DMT_E_NO_DICT;
  dmt_iocontext* io = c->io;
  // The write path loads and flushes its blocks on the caller's thread: read-ahead stops here.
  c->flags &= ~DMT_CF_READ_AHEAD;
  ForgetDecoded(c);
  const uint32_t bs = c->block_size;
  if (!c->write_buffer) c->write_buffer = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, bs + 4));
  if (!c->encode_out) c->encode_out = static_cast<uint8_t*>(dmt_pool_zalloc(io, 1, bs + 16));
  if (!c->write_buffer || !c->encode_out) return DMT_E_NO_MEMORY;
  dmt_dict* d = c->model->dict;
  if (d && !c->model->match_index && (d->sections[0]->count || d->sections[1]->count)) {
    const int32_t rc = dmt_build_match_index(c->model, 2, 255);
    if (rc != DMT_OK) return rc;
  }
  if (!c->encoder) {
    int32_t err = DMT_OK;
    c->encoder = dmt_encoder_create(c, &err);
    if (!c->encoder) return err;
  }
  // Tables with room to grow; the free list sorted by length.
  c->appended_cap = (c->appended.count / kGrowth + 1) * kGrowth;
  if (!Grow(io, reinterpret_cast<void**>(&c->appended.entries), c->appended.count,
            c->appended_cap, 2) ||
      !Grow(io, reinterpret_cast<void**>(&c->appended.group_offsets), c->appended.groups,
            c->appended_cap / 256 + 1, 4))
    return DMT_E_NO_MEMORY;
  // The group count follows the capacity, not the pieces in use. The spare slots stay zero until
  // the first piece of their group is added.
  c->appended.groups = c->appended_cap / 256 + 1;
  c->map_cap = (c->map_count / kGrowth + 1) * kGrowth;
  if (!Grow(io, reinterpret_cast<void**>(&c->map), c->map_count, c->map_cap, 4))
    return DMT_E_NO_MEMORY;
  c->free_cap = c->free_count + kGrowth;
  if (!Grow(io, reinterpret_cast<void**>(&c->free_pieces), c->free_count, c->free_cap, 4))
    return DMT_E_NO_MEMORY;
  // Insertion sort, shortest piece first. dmt_update_take_piece relies on this order to find the
  // tightest fit by taking the first match.
  for (uint32_t i = 1; i < c->free_count; ++i) {
    const uint32_t p = c->free_pieces[i];
    uint32_t k = i;
    while (k > 0 && PieceWords(c, c->free_pieces[k - 1]) > PieceWords(c, p)) {
      c->free_pieces[k] = c->free_pieces[k - 1];
      --k;
    }
    c->free_pieces[k] = p;
  }
  // A zero base means the file has no appended pieces yet; the first one will go right behind the
  // block index.
  if (c->base_end == 0) c->base_end = c->data_end;
  RegroupAppended(c);
  ComputeSizeBehind(c);
  // A tiny header has no room for a block index or a trailer.
  if (c->form == DMT_FORM_TINY) {
    const int32_t rc = WidenHeader(c);
    if (rc != DMT_OK) return rc;
    c->base_end = c->data_end;
    RegroupAppended(c);
  }
  // -1 means that the write buffer holds no block.
  c->write_block = -1;
  c->write_ready = 1;
  return DMT_OK;
}

// Decodes block b whole into the write buffer (zeros for a block of zeros).
int32_t Load(dmt_codec* c, uint32_t b, uint32_t length, uint32_t o, uint32_t count) {
  // The buffer is overwritten here, so a dirty block must be flushed before the call.
  std::memset(c->write_buffer, 0, c->block_size + 4);
  c->write_block = static_cast<int32_t>(b);
  // A write that covers the block's whole current content makes decoding pointless. Callers that
  // need the old bytes pass o and count as 0, which decodes any block that is not empty.
  if (o == 0 && count >= length) return DMT_OK;
  if (length == 0) return DMT_OK;
  const int32_t rc = dmt_decode_range(c, b * c->block_size, length, c->write_buffer, false);
  if (rc < 0) {
    // A failed decode may leave the buffer half filled, so it no longer counts as holding the
    // block.
    c->write_block = -1;
    return rc;
  }
  return DMT_OK;
}

int32_t MapBlock(dmt_codec* c, uint32_t k, uint16_t entry);

}  // namespace

// Gives out the shortest free piece that is long enough, or adds a new one at the end. With free
// lengths 3, 8 and 20, a request for 5 gets the 8-word piece, so callers must frame the data with
// the piece's own length. A request for 0 words matches only empty pieces.
int32_t dmt_update_take_piece(dmt_codec* c, uint32_t words) {
  for (uint32_t i = 0; i < c->free_count; ++i) {
    const uint32_t p = c->free_pieces[i];
    const uint32_t l = PieceWords(c, p);
    if (words == 0 ? l == 0 : l >= words) {
      std::memmove(c->free_pieces + i, c->free_pieces + i + 1, 4u * (c->free_count - i - 1));
      --c->free_count;
      // Storing the bare length clears the free mark and any stored mark from the earlier use.
      c->appended.entries[p] = static_cast<uint16_t>(l);
      return static_cast<int32_t>(p);
    }
  }
  if (c->appended.count == c->appended_cap) {
    const uint32_t cap = c->appended_cap + kGrowth;
    if (!Grow(c->io, reinterpret_cast<void**>(&c->appended.entries), c->appended.count, cap, 2) ||
        !Grow(c->io, reinterpret_cast<void**>(&c->appended.group_offsets), c->appended.groups,
              cap / 256 + 1, 4))
      return DMT_E_NO_MEMORY;
    c->appended_cap = cap;
    c->appended.groups = cap / 256 + 1;
  }
  const uint32_t j = c->appended.count++;
  c->appended.entries[j] = static_cast<uint16_t>(words);
  // The first piece of a group, such as number 0 or 256, records where the group starts: base_end
  // plus the bytes of all earlier pieces.
  if (j % 256 == 0) {
    uint64_t off = c->base_end;
    for (uint32_t i = 0; i < j; ++i) off += 4ull * PieceWords(c, i);
    c->appended.group_offsets[j / 256] = static_cast<uint32_t>(off);
  }
  ComputeSizeBehind(c);
  return static_cast<int32_t>(j);
}

int32_t dmt_update_free_piece(dmt_codec* c, uint32_t piece) {
  if (piece >= c->appended.count) return DMT_E_ARGUMENT;
  // Room in the list is made before the piece is marked, so running out of memory leaves the piece
  // as it was.
  if (c->free_count == c->free_cap) {
    const uint32_t cap = c->free_cap + kGrowth;
    if (!Grow(c->io, reinterpret_cast<void**>(&c->free_pieces), c->free_count, cap, 4))
      return DMT_E_NO_MEMORY;
    c->free_cap = cap;
  }
  // The piece keeps its length and its bytes in the file; shrinking or removing it would shift
  // every piece behind it. It must not be on the free list already, as no duplicate check is made.
  c->appended.entries[piece] |= DMT_AE_FREE;
  const uint32_t l = PieceWords(c, piece);
  uint32_t i = 0;
  while (i < c->free_count && PieceWords(c, c->free_pieces[i]) < l) ++i;
  std::memmove(c->free_pieces + i + 1, c->free_pieces + i, 4u * (c->free_count - i));
  c->free_pieces[i] = piece;
  ++c->free_count;
  return DMT_OK;
}

namespace {

// Gives block k behind the main index a new piece. A former piece must have been freed by the
// caller, because the map slot is overwritten. Slots skipped on the way to k are filled with
// 0xFFFFFFFF, which is never below the piece count and so reads as unmapped.
int32_t MapBlock(dmt_codec* c, uint32_t k, uint16_t entry) {
  if (k >= c->map_cap) {
    const uint32_t cap = (k / kGrowth + 1) * kGrowth;
    if (!Grow(c->io, reinterpret_cast<void**>(&c->map), c->map_count, cap, 4))
      return DMT_E_NO_MEMORY;
    c->map_cap = cap;
  }
  while (c->map_count <= k) c->map[c->map_count++] = 0xFFFFFFFFu;
  const int32_t p = dmt_update_take_piece(c, entry & DMT_BE_LENGTH);
  if (p < 0) return p;
  c->map[k] = static_cast<uint32_t>(p);
  // A recycled piece may be longer than the entry asked for, so its own length is kept and only
  // the stored mark comes from the entry.
  c->appended.entries[p] = static_cast<uint16_t>(PieceWords(c, static_cast<uint32_t>(p)) |
                                                 (entry & DMT_BE_STORED));
  ComputeSizeBehind(c);
  return DMT_OK;
}

// Writes a frame of words words at file offset at: the entry, data (zero-padded) and the CRC-16.
int32_t WriteFrame(dmt_codec* c, uint64_t at, uint16_t entry, const uint8_t* data,
                   uint32_t data_bytes, uint32_t words, uint8_t* frame) {
  // At least one word is required, since n - 4 would wrap otherwise. Four words give 16 bytes: the
  // entry at 0, data from 2 to 13, the CRC at 14, computed over the entry, the data and the
  // padding.
  const uint32_t n = 4 * words;
  dmt_put_be16(frame, entry);
  std::memset(frame + 2, 0, n - 4);
  std::memcpy(frame + 2, data, data_bytes < n - 4 ? data_bytes : n - 4);
  dmt_put_be16(frame + n - 2, dmt_crc16(frame, n - 2));
  return WriteAt(c, at, frame, n);
}

}  // namespace

// Encodes the held block and picks its place: a mapped piece for blocks behind the main index,
// otherwise the block's original place, with a continuation piece if it has outgrown it.
int32_t dmt_update_flush_block(dmt_codec* c) {
  if (c->write_block < 0 || !(c->flags & DMT_CF_WRITE_DIRTY)) return DMT_OK;
  const uint32_t b = static_cast<uint32_t>(c->write_block);
  const uint32_t n = CurrentLength(c, b);
  // The file bytes are about to change, so nothing decoded from them may be reused.
  ForgetDecoded(c);
  uint8_t* out = c->encode_out;
  int32_t entry = n ? dmt_encode_block(c->encoder, c->write_buffer, n, out + 2) : 1;
  if (entry == 0) return DMT_E_ENCODER_EMPTY;
  if (entry < 0) return entry;
  if (n == 0) std::memset(out + 2, 0, 4);
  const uint32_t L = static_cast<uint32_t>(entry) & DMT_BE_LENGTH;
  const uint16_t stored = static_cast<uint16_t>(entry & DMT_BE_STORED);
  const uint8_t* data = out + 2;
  // L counts the whole frame in words, entry and CRC included, which leaves 4 * L - 4 bytes of
  // data.
  const uint32_t data_bytes = 4 * L - 4;
  // The frame is built in a buffer of its own: the encoder's output is its source.
  const uint32_t frame_cap = 4 * (L > 0x3FFFu ? L : 0x3FFFu) + 8;
  auto* frame = static_cast<uint8_t*>(dmt_pool_alloc(c->io, frame_cap));
  if (!frame) return DMT_E_NO_MEMORY;
  int32_t rc = DMT_OK;
  if (b >= c->main_entries) {
    const uint32_t k = b - c->main_entries;
    const bool mapped = k < c->map_count && c->map[k] < c->appended.count;
    // An empty piece stands for a block of zeros and has no bytes to write into; it is freed and
    // replaced below.
    if (mapped && PieceWords(c, c->map[k]) >= L && PieceWords(c, c->map[k]) > 0) {
      const uint32_t p = c->map[k];
      c->appended.entries[p] = static_cast<uint16_t>(PieceWords(c, p) | stored);
    } else {
      if (mapped) rc = dmt_update_free_piece(c, c->map[k]);
      if (rc == DMT_OK) rc = MapBlock(c, k, static_cast<uint16_t>(L | stored));
    }
    if (rc == DMT_OK) {
      const uint32_t p = c->map[k];
      rc = WriteFrame(c, dmt_index_offset(c->appended, p), c->appended.entries[p], data,
                      data_bytes, PieceWords(c, p), frame);
    }
  } else {
    // The length L1 of a place in the main index never changes, because the offsets of the blocks
    // behind it are derived from these lengths. A shorter result is padded up to L1.
    const uint16_t old = c->index.entries[b];
    const uint32_t L1 = old & DMT_BE_LENGTH;
    const uint64_t at = dmt_index_offset(c->index, b);
    uint32_t cont = 0xFFFFFFFFu;
    if (old & DMT_BE_CONTINUED) rc = ReadContinuation(c, b, &cont);
    if (rc == DMT_OK && L <= L1) {
      if (cont != 0xFFFFFFFFu) rc = dmt_update_free_piece(c, cont);
      const uint16_t e = static_cast<uint16_t>(L1 | stored);
      if (rc == DMT_OK) rc = WriteFrame(c, at, e, data, data_bytes, L1, frame);
      // The entry in memory changes only after the frame is written, so a failed write leaves the
      // old entry.
      if (rc == DMT_OK) c->index.entries[b] = e;
    } else if (rc == DMT_OK) {
      // The first place keeps its length and names the piece holding the rest.
      if (L1 < 2) rc = DMT_E_NO_PIECE;
      // The first place gives up 4 data bytes for the piece number and the second frame needs its
      // own entry and CRC, hence the 2 extra words. With L = 30 and L1 = 20 there are 116 data
      // bytes: 72 stay in front, and the other 44 fill a piece of 12 words.
      const uint32_t L2 = L - L1 + 2;
      if (rc == DMT_OK && cont != 0xFFFFFFFFu && PieceWords(c, cont) < L2) {
        rc = dmt_update_free_piece(c, cont);
        cont = 0xFFFFFFFFu;
      }
      if (rc == DMT_OK && cont == 0xFFFFFFFFu) {
        const int32_t p = dmt_update_take_piece(c, L2);
        if (p < 0) rc = p == DMT_E_NO_MEMORY ? DMT_E_NO_PIECE : p;
        else cont = static_cast<uint32_t>(p);
      }
      const uint32_t first = 4 * L1 - 8;
      if (rc == DMT_OK) {
        const uint32_t lp = PieceWords(c, cont);
        c->appended.entries[cont] = static_cast<uint16_t>(lp | stored);
        // The rest is written before the front that names its piece, so the front never names a
        // piece whose write has failed in this call.
        rc = WriteFrame(c, dmt_index_offset(c->appended, cont), c->appended.entries[cont],
                        data + first, data_bytes - first, lp, frame);
      }
      if (rc == DMT_OK) {
        auto* head = static_cast<uint8_t*>(dmt_pool_alloc(c->io, 4 * L1));
        if (!head) rc = DMT_E_NO_MEMORY;
        if (rc == DMT_OK) {
          std::memcpy(head, data, first);
          // Behind the 2-byte entry this lands at 4 * L1 - 6 in the frame, where ReadContinuation
          // looks for it.
          dmt_put_be32(head + first, cont);
          const uint16_t e = static_cast<uint16_t>(L1 | DMT_BE_CONTINUED | stored);
          rc = WriteFrame(c, at, e, head, first + 4, L1, frame);
          if (rc == DMT_OK) c->index.entries[b] = e;
          dmt_pool_free(c->io, head);
        }
      }
    }
  }
  dmt_pool_free(c->io, frame);
  // After a failure the block stays held and dirty, so a later flush tries again.
  if (rc != DMT_OK) return rc;
  c->flags &= ~DMT_CF_WRITE_DIRTY;
  c->write_block = -1;
  return DMT_OK;
}

// Copies the input block by block into the write buffer. A block is encoded when the writer moves
// to another one, so small writes within one block share a single encoding.
int32_t dmt_update_write(dmt_codec* c, const uint8_t* buf, uint32_t pos, uint32_t n) {
  int32_t rc = Setup(c);
  if (rc != DMT_OK) return rc;
  const uint32_t bs = c->block_size;
  if (static_cast<uint64_t>(pos) + n > 0xFFFFFFFFull) return DMT_E_WRITE_RANGE;
  c->flags |= DMT_CF_CHANGES | DMT_CF_PENDING;
  uint32_t b = pos / bs, o = pos % bs, done = 0;
  while (done < n) {
    const uint32_t remaining = n - done;
    if (c->write_block != static_cast<int32_t>(b)) {
      rc = dmt_update_flush_block(c);
      if (rc != DMT_OK) return rc;
      if (b < c->block_count) {
        rc = Load(c, b, CurrentLength(c, b), o, remaining);
        if (rc != DMT_OK) return rc;
      } else {
        // The last block is filled up with zeros before anything comes behind it.
        const uint32_t last = c->block_count - 1;
        // Blocks before the last are taken as full everywhere, so a short last block must be
        // completed before it stops being last.
        const uint32_t have = CurrentLength(c, last);
        if (have < bs) {
          rc = Load(c, last, have, 0, 0);
          if (rc != DMT_OK) return rc;
          // The size grows before the flush because the flush encodes only CurrentLength bytes.
          // From 10000 bytes in 4096-byte blocks, 2288 zeros bring the size to 12288.
          c->decoded_size += bs - have;
          c->flags |= DMT_CF_WRITE_DIRTY;
          rc = dmt_update_flush_block(c);
          if (rc != DMT_OK) return rc;
        }
        // Whole blocks of zeros up to b: a zero piece behind the main index, zeros in their
        // old place within it (a file that was cut keeps those places).
        for (uint32_t z = c->block_count; z < b; ++z) {
          c->block_count = z + 1;
          c->decoded_size += bs;
          if (z >= c->main_entries) {
            // An entry of 0 takes an empty piece, so the zero block costs a table entry but no
            // data bytes.
            rc = MapBlock(c, z - c->main_entries, 0);
          } else {
            std::memset(c->write_buffer, 0, bs + 4);
            c->write_block = static_cast<int32_t>(z);
            c->flags |= DMT_CF_WRITE_DIRTY;
            rc = dmt_update_flush_block(c);
          }
          if (rc != DMT_OK) return rc;
        }
        // Block b starts empty at decoded size b * bs, so there is nothing to decode.
        std::memset(c->write_buffer, 0, bs + 4);
        c->write_block = static_cast<int32_t>(b);
        c->block_count = b + 1;
      }
    }
    const uint32_t length = CurrentLength(c, b);
    const uint32_t take = bs - o < remaining ? bs - o : remaining;
    // After a cut within the held block, the buffer still has the old bytes past the new end. They
    // must be cleared, or they would return as content in the gap before o.
    if (o > length) std::memset(c->write_buffer + length, 0, o - length);
    std::memcpy(c->write_buffer + o, buf + done, take);
    c->flags |= DMT_CF_WRITE_DIRTY;
    if (o + take > length) c->decoded_size += o + take - length;
    done += take;
    ++b;
    o = 0;
  }
  ComputeSizeBehind(c);
  return static_cast<int32_t>(n);
}

int32_t dmt_update_set_size(dmt_codec* c, uint32_t s) {
  int32_t rc = Setup(c);
  if (rc != DMT_OK) return rc;
  // Writing one zero at s - 1 is enough: dmt_update_write fills everything between the old end and
  // that byte with zeros.
  if (s > c->decoded_size) {
    const uint8_t zero = 0;
    rc = dmt_update_write(c, &zero, s - 1, 1);
    return rc < 0 ? rc : DMT_OK;
  }
  if (s == c->decoded_size) return DMT_OK;
  rc = dmt_update_flush_block(c);
  if (rc != DMT_OK) return rc;
  ForgetDecoded(c);
  const uint32_t bs = c->block_size;
  const uint32_t b = s / bs, o = s % bs;
  // last is the final block kept. With 4096-byte blocks, a size of 5000 keeps block 1 with 904
  // bytes, and 8192 also ends at block 1. Size 0 keeps block 0 with no content.
  uint32_t last = b;
  if (o > 0) {
    // Loaded while decoded_size still has the old value, since decoding needs the block's old
    // length. Marked dirty, it is encoded again at its new length on the next flush.
    rc = Load(c, b, CurrentLength(c, b), 0, 0);
    if (rc != DMT_OK) return rc;
    c->flags |= DMT_CF_WRITE_DIRTY;
  } else if (s > 0) {
    last = b - 1;
  }
  for (uint32_t x = last + 1; x < c->block_count; ++x) {
    if (x >= c->main_entries) {
      const uint32_t k = x - c->main_entries;
      // The map slot keeps its old value here; cutting map_count below is what prevents a second
      // use of it.
      if (k < c->map_count && c->map[k] < c->appended.count) rc = dmt_update_free_piece(c, c->map[k]);
    } else if (c->index.entries[x] & DMT_BE_CONTINUED) {
      uint32_t cont = 0;
      rc = ReadContinuation(c, x, &cont);
      if (rc == DMT_OK) rc = dmt_update_free_piece(c, cont);
      // The dropped block keeps its place in the main index. Without clearing the mark, a later
      // write to that place would free the continuation piece a second time.
      if (rc == DMT_OK) c->index.entries[x] &= static_cast<uint16_t>(~DMT_BE_CONTINUED);
    }
    if (rc != DMT_OK) return rc;
  }
  const uint32_t kept_map = last + 1 > c->main_entries ? last + 1 - c->main_entries : 0;
  if (c->map_count > kept_map) c->map_count = kept_map;
  c->block_count = last + 1;
  c->decoded_size = s;
  c->flags |= DMT_CF_CHANGES | DMT_CF_PENDING;
  ComputeSizeBehind(c);
  return DMT_OK;
}

int32_t dmt_update_write_back(dmt_codec* c, int32_t) {
  if (!c->write_ready || !(c->flags & DMT_CF_CHANGES)) return DMT_OK;
  // The flush comes first because it can take or free pieces and change the index, all of which is
  // written below.
  int32_t rc = dmt_update_flush_block(c);
  if (rc != DMT_OK) return rc;
  ComputeSizeBehind(c);
  // A short header whose fields outgrew its form: the layout moves behind a full one first.
  if (c->form == DMT_FORM_SHORT) {
    uint8_t head[DMT_HEADER_BUF];
    uint32_t len = 0;
    c->flags |= DMT_CF_PENDING;
    // A trial build: DMT_E_ARGUMENT tells that the fields do not fit the short form, and
    // WidenHeader then switches the stream to the full one.
    rc = dmt_build_header(c, c->form, 2, head, &len);
    if (rc == DMT_E_ARGUMENT) rc = WidenHeader(c);
    if (rc != DMT_OK) return rc;
  }
  rc = SeekTo(c, static_cast<uint64_t>(c->data_end) - 2ull * c->main_entries - 2);
  if (rc == DMT_OK) rc = dmt_write_block_index(c, c->index);
  if (rc == DMT_OK && c->size_behind > 0) {
    // The tables go behind the last piece, free pieces included.
    rc = SeekTo(c, c->data_end + PieceBytes(c));
    if (rc == DMT_OK) {
      // Free pieces keep their length and their mark in the table.
      rc = dmt_write_update_material(c);
    }
  }
  if (rc == DMT_OK) {
    if (c->size_behind > 0) c->flags |= DMT_CF_PENDING;
    else c->flags &= ~DMT_CF_PENDING;
    rc = SeekTo(c, 0);
    // The header is written last, after the index and tables it belongs to. The form is read again
    // here because WidenHeader may have changed it.
    if (rc == DMT_OK) rc = dmt_write_header(c, c->form, 2);
  }
  if (rc != DMT_OK) {
    // Both flags are set again so that the next write-back repeats the whole sequence.
    c->flags |= DMT_CF_PENDING | DMT_CF_CHANGES;
    return rc;
  }
  c->flags &= ~DMT_CF_CHANGES;
  return DMT_OK;
}

// Does not flush the held block, so unsaved changes must go through dmt_update_write_back first.
// The write buffer itself is not freed here.
void dmt_update_release(dmt_codec* c) {
  dmt_encoder_free(c->encoder);
  c->encoder = nullptr;
  dmt_pool_free(c->io, c->encode_out);
  c->encode_out = nullptr;
}
