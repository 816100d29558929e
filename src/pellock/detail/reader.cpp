// Decoded reading: the ranged read with its granule cache and look-ahead buffer, the sequential
// reader of streams without a block index, and the read-ahead thread that reads the next block
// from the file while the caller decodes the current one.
#include <algorithm>
#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decode.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/host_guard.h"
#include "pellock/dmt_errors.h"
#include "wincompat/winbase.h"

namespace {

// Bucket counts indexed by the bit length of the entry count: a length of 7 gives 61. CacheCreate
// uses at least 2 entries, so the 0 in front is not picked and the modulo by the bucket count
// stays defined.
constexpr uint16_t kBucketPrimes[] = {0,   1,    2,    3,    7,    13,   31,   61,
                                      127, 251,  509,  1021, 2039, 4093, 8191, 16381};

// ---- Granule cache ----

int32_t CacheCreate(dmt_codec* c, dmt_decoder* d) {
  // Builds the cache as one allocation holding entries, hash buckets, heap and granule bytes in
  // that order, which puts the 16-bit arrays after the entries and the plain bytes last. Each
  // entry number e owns the granule at e * cache_g for good; only its key changes.
  uint32_t n = c->cache_granules < 2 ? 2 : c->cache_granules;
  if (n > 0x7FFF) n = 0x7FFF;  // entry numbers are 16-bit with -1 for none
  uint32_t g = c->cache_granule_size ? c->cache_granule_size : 32;
  uint32_t bl = static_cast<uint32_t>(bit_length(n));
  uint32_t b = kBucketPrimes[bl < 16 ? bl : 15];
  // The heap gets n + 1 places because it counts from 1. With 100 entries, 61 buckets and granules
  // of 32 bytes, this is the entries plus 122 + 202 + 3200 bytes. The granule product is taken in
  // 64 bits, so the limit below is tested on the true sum.
  const uint64_t bytes = n * sizeof(dmt_cache_entry) + b * 2ull + (n + 1) * 2ull + uint64_t{n} * g;
  if (bytes > 0x7FFFFFFFu) return DMT_E_NO_MEMORY;
  d->cache = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, 1, static_cast<uint32_t>(bytes)));
  if (!d->cache) return DMT_E_NO_MEMORY;
  d->cache_n = n;
  d->cache_g = g;
  d->cache_b = b;
  d->entries = reinterpret_cast<dmt_cache_entry*>(d->cache);
  d->buckets = reinterpret_cast<int16_t*>(d->cache + n * sizeof(dmt_cache_entry));
  d->heap = d->buckets + b;
  d->granules = reinterpret_cast<uint8_t*>(d->heap + n + 1);
  for (uint32_t i = 0; i < b; ++i) d->buckets[i] = -1;
  // Free entries are chained from the last to the first.
  d->free_head = -1;
  for (uint32_t i = 0; i < n; ++i) {
    d->entries[i].next = d->free_head;
    d->free_head = static_cast<int16_t>(i);
  }
  d->heap_size = 0;
  d->clock = 0;
  return DMT_OK;
}

void HeapSet(dmt_decoder* d, uint32_t pos, int16_t e) {
  d->heap[pos] = e;
  d->entries[e].heap = static_cast<uint16_t>(pos);
}

// The entry at pos got a larger stamp: move it down below smaller children.
void Sink(dmt_decoder* d, uint32_t pos) {
  const int16_t e = d->heap[pos];
  for (;;) {
    uint32_t child = 2 * pos;
    if (child > d->heap_size) break;
    if (child + 1 <= d->heap_size &&
        d->entries[d->heap[child + 1]].stamp < d->entries[d->heap[child]].stamp)
      ++child;
    // The heap keeps the smallest stamp on top, so heap[1] is the entry unused for longest.
    // Smaller children move up one by one, and e is written only once, where it comes to rest.
    if (d->entries[d->heap[child]].stamp >= d->entries[e].stamp) break;
    HeapSet(d, pos, d->heap[child]);
    pos = child;
  }
  HeapSet(d, pos, e);
}

// Counts an access. When the 16-bit clock wraps, the stamps are renumbered in their true order
// (oldest first), which also leaves the heap valid, so the eviction order survives the wrap.
void Tick(dmt_decoder* d) {
  if (++d->clock != 0) return;
  // Entry numbers stop below 0x7FFF, so the heap always fits here.
  int16_t order[0x8000];
  const uint32_t n = d->heap_size;
  for (uint32_t i = 0; i < n; ++i) order[i] = d->heap[i + 1];
  std::sort(order, order + n,
            [d](int16_t a, int16_t b) { return d->entries[a].stamp < d->entries[b].stamp; });
  for (uint32_t i = 0; i < n; ++i) {
    HeapSet(d, i + 1, order[i]);
    d->entries[order[i]].stamp = static_cast<uint16_t>(i + 1);
  }
  // Stamps 40, 65000 and 9 become 2, 3 and 1, and the clock goes on at 4, above all of them. Both
  // Sink and CacheSlot rely on the clock being the newest stamp.
  d->clock = static_cast<uint16_t>(n + 1);
}

// Returns the start of the granule that holds pos, not the byte at pos, or null on a miss. With
// granules of 32, position 100 has key 96. A hit gets the newest stamp and sinks in the heap,
// which puts off its eviction.
uint8_t* CacheLookup(dmt_decoder* d, uint32_t pos) {
  Tick(d);
  const uint32_t key = pos - pos % d->cache_g;
  for (int16_t e = d->buckets[key % d->cache_b]; e >= 0; e = d->entries[e].next) {
    if (d->entries[e].key != key) continue;
    d->entries[e].stamp = d->clock;
    Sink(d, d->entries[e].heap);
    return d->granules + static_cast<uint32_t>(e) * d->cache_g;
  }
  return nullptr;
}

// Takes e out of the chain its present key belongs to, so it must run before the key is
// overwritten. An entry that is in no chain, such as one whose decoding failed, is simply not
// found and nothing changes.
void Unlink(dmt_decoder* d, int16_t e) {
  int16_t* link = &d->buckets[d->entries[e].key % d->cache_b];
  while (*link >= 0 && *link != e) link = &d->entries[*link].next;
  if (*link == e) *link = d->entries[e].next;
}

// Claims an entry for the granule of pos and returns its bytes, which still hold old data. The
// entry is already findable in its bucket, so the caller must fill it or unlink it again. Free
// entries go first; after that the oldest one is evicted.
uint8_t* CacheSlot(dmt_decoder* d, uint32_t pos) {
  Tick(d);
  int16_t e;
  if (d->free_head < 0) {
    e = d->heap[1];
    Unlink(d, e);
    d->entries[e].stamp = d->clock;
    Sink(d, 1);
  } else {
    e = d->free_head;
    // The same next field chains free entries and bucket entries, so the free list has to move on
    // before next is set for the bucket below.
    d->free_head = d->entries[e].next;
    ++d->heap_size;
    d->entries[e].stamp = d->clock;
    // No upward move is needed: the new stamp is the newest, so the parent cannot be larger.
    HeapSet(d, d->heap_size, e);
  }
  const uint32_t key = pos - pos % d->cache_g;
  d->entries[e].key = key;
  d->entries[e].next = d->buckets[key % d->cache_b];
  d->buckets[key % d->cache_b] = e;
  return d->granules + static_cast<uint32_t>(e) * d->cache_g;
}

// ---- Delivery ----

struct Sink_ {
  dmt_codec* c;
  uint8_t* out;
  bool to_file;
  uint32_t delivered;
  // delivered grows only after the bytes have gone out, so the read loops can always take pos +
  // delivered as the next position.
  int32_t Put(const uint8_t* p, uint32_t n) {
    if (n == 0) return DMT_OK;
    if (to_file) {
      dmt_iocontext* io = c->io;
      if (io->write(io->output, p, n) != static_cast<int32_t>(n)) return DMT_E_SHORT_WRITE;
    } else {
      std::memcpy(out + delivered, p, n);
    }
    delivered += n;
    return DMT_OK;
  }
};

// Does the one-time preparation for ranged reads. prepared is set last, so a call that failed
// halfway is tried again, and the tests for an existing buffer and cache keep those from being
// allocated twice.
int32_t Setup(dmt_codec* c) {
  if (c->access_kind != DMT_AK_READ && c->access_kind != DMT_AK_UPDATE &&
      c->access_kind != DMT_AK_CONTAINER)
    return DMT_E_ACCESS;
  if (!c->model || !c->model->dict) return DMT_E_NO_DICT;
  int32_t rc = dmt_decoder_prepare(c);
  if (rc != DMT_OK) return rc;
  dmt_decoder* d = c->decoder;
  if (c->flags & DMT_CF_READ_AHEAD) {
    // Phrases loaded on demand from the stream's own file would move the file position under
    // the read-ahead thread; such a stream reads without it.
    const dmt_dict* dict = c->model->dict;
    const bool shares_file =
        c->model->embedded && (dict->flags & (DMT_MF_PHRASES_GROUP | DMT_MF_PHRASES_ONE));
    if (!shares_file && !d->ra_buffer) {
      d->ra_buffer = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, 1, d->buffer_size + kSlack));
      if (d->ra_buffer) {
        // The event resets itself after one wait and starts out set, so the first fetch passes its
        // wait before any thread exists. If the buffer or the event cannot be had, ra_on is not
        // set and Setup goes on without it.
        d->ra_done = dmt_host_guard<HANDLE>(nullptr,
                                            [] { return CreateEventW(nullptr, FALSE, TRUE, nullptr); });
      }
      if (d->ra_buffer && d->ra_done) {
        // Block -1 matches no block number, so the first fetch has to request its block.
        d->slots[0] = dmt_ra_slot{-1, 0, 0, 0, d->own_buffer};
        d->slots[1] = dmt_ra_slot{-1, 0, 0, 0, d->ra_buffer};
        d->ra_use.store(0);
        d->ra_on = 1;
      }
    }
  }
  // Returning before prepared is set makes dmt_ranged_read hand back this DMT_OK as its result for
  // an empty stream.
  if (c->decoded_size == 0) return DMT_OK;
  // Update access gets no granule cache; dmt_ranged_read decodes afresh for it each time.
  if (c->access_kind != DMT_AK_UPDATE && !d->cache) {
    rc = CacheCreate(c, d);
    if (rc != DMT_OK) return rc;
  }
  // Only a stream whose blocks never change keeps what it decoded.
  if (c->access_kind != DMT_AK_UPDATE) dmt_keep_prepare(c);
  d->prepared = 1;
  return DMT_OK;
}

int32_t Decode(dmt_codec* c, uint32_t pos, uint32_t n, uint8_t* out, bool to_file,
               uint32_t* got) {
  // A result of 0 or more is the part of n that was not delivered, so 100 requested with 10
  // returned means 90 bytes.
  int32_t r = dmt_decode_range(c, pos, n, out, to_file);
  if (r < 0) return r;
  *got = n - static_cast<uint32_t>(r);
  return DMT_OK;
}

}  // namespace

// Serves a read from three sources in turn: what is left in the look-ahead buffer, cached
// granules, then the decoder. It returns the byte count, cut at the end of the stream, or a
// negative code. prev_end remembers where the last read stopped, which is how a sequential reader
// is recognised; -1 means no such position.
int32_t dmt_ranged_read(dmt_codec* c, uint32_t pos, uint32_t n, void* out_buffer) {
  if (!c) return DMT_E_ARGUMENT;
  dmt_decoder* d = c->decoder;
  if (!d || !d->prepared) {
    int32_t rc = Setup(c);
    d = c->decoder;
    if (rc != DMT_OK || !d || !d->prepared) return rc;
  }
  if (n == 0) return 0;
  if (pos >= c->decoded_size) {
    d->prev_end = -1;
    return DMT_E_BEYOND_END;
  }
  if (n > c->decoded_size - pos) n = c->decoded_size - pos;
  const bool to_file = (c->flags & DMT_CF_OUTPUT_FILE) != 0;
  Sink_ sink{c, static_cast<uint8_t*>(out_buffer), to_file, 0};
  int32_t rc = DMT_OK;
  uint32_t got = 0;
  if (c->access_kind == DMT_AK_UPDATE) {
    rc = Decode(c, pos, n, sink.out, to_file, &got);
    d->prev_end = rc == DMT_OK ? static_cast<int64_t>(pos) + got : -1;
    return rc == DMT_OK ? static_cast<int32_t>(got) : rc;
  }
  bool from_cache = false;
  // While look_left is not 0, look_at is the place of prev_end in the look-ahead buffer, so a read
  // starting a little further on can skip ahead in it. With prev_end 1000, look_at 50 and
  // look_left 200, reading 30 bytes at 1020 copies from 70 and leaves look_at 100 and look_left
  // 150.
  const int64_t dist = d->prev_end >= 0 ? static_cast<int64_t>(pos) - d->prev_end : -1;
  if (dist >= 0 && dist < d->look_left) {
    const uint32_t at = d->look_at + static_cast<uint32_t>(dist);
    uint32_t k = std::min(d->look_left - static_cast<uint32_t>(dist), n);
    rc = sink.Put(d->look + at, k);
    d->look_left -= static_cast<uint32_t>(dist) + k;
    d->look_at = at + k;
  } else {
    // A read from elsewhere breaks the tie between prev_end and look_at, so the buffered bytes are
    // given up.
    d->look_left = 0;
    // Takes granules as long as they follow one another in the cache; the first miss ends the run
    // and the rest is decoded below.
    while (rc == DMT_OK && sink.delivered < n) {
      const uint32_t p = pos + sink.delivered;
      const uint8_t* g = CacheLookup(d, p);
      if (!g) break;
      const uint32_t in = p % d->cache_g;
      // The first granule may be entered in its middle and the last one of the stream may be
      // short, hence three limits.
      uint32_t k = std::min({d->cache_g - in, n - sink.delivered, c->decoded_size - p});
      rc = sink.Put(g + in, k);
      from_cache = true;
    }
  }
  while (rc == DMT_OK && sink.delivered < n) {
    const uint32_t p = pos + sink.delivered;
    const uint32_t remaining = n - sink.delivered;
    // Only a short read that starts exactly where the last one ended, with nothing taken from the
    // cache, decodes ahead. The surplus stays in d->look for the next call.
    if (static_cast<int64_t>(pos) == d->prev_end && remaining < kLookAheadBelow && !from_cache) {
      rc = Decode(c, p, std::min<uint32_t>(kLookAhead, c->decoded_size - p), d->look, false, &got);
      if (rc != DMT_OK) break;
      uint32_t k = std::min(got, remaining);
      rc = sink.Put(d->look, k);
      d->look_left = got - k;
      d->look_at = k;
      break;
    }
    // More than one granule goes straight to its destination, so a long read does not push other
    // granules out of the cache.
    if (remaining > d->cache_g) {
      if (to_file) {
        // Straight to the file: the decoder writes block by block from the output start.
        rc = Decode(c, p, remaining, sink.out, true, &got);
        sink.delivered += got;
      } else {
        rc = Decode(c, p, remaining, sink.out + sink.delivered, false, &got);
        sink.delivered += got;
      }
      break;
    }
    const uint32_t start = p - p % d->cache_g;
    uint8_t* g = CacheSlot(d, p);
    // The granule is decoded whole, from its start. For position 100 with granules of 32 that is
    // 96 to 127, or only 14 bytes if the stream ends at 110; the caller's bytes begin 4 in.
    rc = Decode(c, start, std::min(d->cache_g, c->decoded_size - start), g, false, &got);
    if (rc != DMT_OK) {
      // The slot holds nothing valid: take it out of its bucket so no read can find it.
      const int16_t e = static_cast<int16_t>((g - d->granules) / d->cache_g);
      Unlink(d, e);
      // The entry stays in the heap and is reused when its turn for eviction comes.
      d->entries[e].key = 0xFFFFFFFFu;
      break;
    }
    const uint32_t in = p - start;
    rc = sink.Put(g + in, std::min(got - in, remaining));
    ++d->cache_used;
  }
  // Bytes already delivered are not reported on failure, and the next read starts without
  // look-ahead.
  if (rc != DMT_OK) {
    d->prev_end = -1;
    d->look_left = 0;
    return rc;
  }
  d->prev_end = static_cast<int64_t>(pos) + sink.delivered;
  return static_cast<int32_t>(sink.delivered);
}

// ---- Sequential reading ----

namespace {

// Seeks before each read, so it does not depend on where other users of the same input left the
// file. The position advances by what was really read, and a short count goes back to the caller
// to judge.
int32_t SeqRead(dmt_codec* c, dmt_decoder* d, uint8_t* buf, uint32_t n) {
  dmt_iocontext* io = c->io;
  if (n == 0) return 0;
  if (io->seek(io->input, static_cast<int32_t>(d->seq_file_pos), 0) < 0) return DMT_E_SHORT_READ;
  int32_t got = io->read(io->input, buf, n);
  if (got < 0) return DMT_E_SHORT_READ;
  d->seq_file_pos += static_cast<uint32_t>(got);
  return got;
}

uint32_t SeqBlockLength(const dmt_codec* c, uint32_t b) {
  // All blocks but the last are full: 10000 bytes in blocks of 4096 leave 1808 for the third.
  if (b + 1 < c->block_count) return c->block_size;
  return c->decoded_size - b * c->block_size;
}

// Reads the next block of a stream without index into the block buffer.
int32_t SeqNextBlock(dmt_codec* c, dmt_decoder* d) {
  // Leaves d->entry, d->block_bytes and d->buffer describing the block at seq_block. Blocks must
  // be fetched strictly in order, since the file position, and in version 0 the previous entry
  // too, come from the block before.
  const uint32_t n = SeqBlockLength(c, d->seq_block);
  d->buffer = d->own_buffer;
  d->current = -1;
  if (c->version != 0) {
    uint8_t e2[2];
    if (SeqRead(c, d, e2, 2) != 2) return DMT_E_SHORT_READ;
    const uint16_t e = dmt_be16(e2);
    const uint32_t L = e & DMT_BE_LENGTH;
    // A continued block cannot be followed without the appended index.
    if (L == 0 || (e & DMT_BE_CONTINUED) || (L - 1) * 4 > d->buffer_size) return DMT_E_BLOCK_LONG;
    // The length counts 4-byte words of the whole frame: 5 words are 2 bytes of entry, 16 of data
    // and 2 of CRC.
    const uint32_t size = (L - 1) * 4;
    if (SeqRead(c, d, d->buffer, size + 2) != static_cast<int32_t>(size + 2))
      return DMT_E_SHORT_READ;
    // The CRC runs over the entry, the data and the stored CRC itself, so an intact frame ends at
    // 0.
    if (dmt_crc16(d->buffer, size + 2, dmt_crc16(e2, 2)) != 0) return DMT_E_NO_BOUNDARY;
    // Also wipes the CRC bytes just read, so the bytes behind the data are zeros.
    std::memset(d->buffer + size, 0, kSlack);
    // A block of zeros still occupies its frame in the file; its data is not looked at.
    d->entry = e == DMT_BE_ZEROS ? 0 : e;
    d->block_bytes = size;
  } else {
    // Version 0 has no length in front: the block ends at the first word after which the
    // running CRC is 0 and whose marker gives a consistent entry.
    uint8_t* buf = d->seq_buffer;
    // The most a block can need: its bytes rounded up to whole words, plus the marker word. For n
    // of 10 that is 16. A shorter block leaves bytes of the next one behind, which seq_left and
    // seq_left_at keep for the next call.
    const uint32_t target = ((n + 3) & ~3u) + 4;
    if (d->seq_left && d->seq_left_at) std::memmove(buf, buf + d->seq_left_at, d->seq_left);
    uint32_t have = d->seq_left;
    d->seq_left_at = 0;
    if (have < target) {
      int32_t got = SeqRead(c, d, buf + have, target - have);
      if (got < 0) return got;
      have += static_cast<uint32_t>(got);
    }
    uint16_t crc = 0xFFFF;
    bool found = false;
    for (uint32_t w = 0; (w + 1) * 4 <= have; ++w) {
      crc = dmt_crc16(buf + 4 * w, 4, crc);
      if (crc != 0) continue;
      // The marker holds the entry XORed with the previous block's entry, so a boundary can only
      // be read when the one before it is known.
      const uint16_t e = static_cast<uint16_t>(dmt_be16(buf + 4 * w) ^ d->seq_prev_entry);
      // No entry has a length of 0: such a marker is no boundary (and must not read as zeros).
      if ((e & DMT_BE_LENGTH) == 0) continue;
      const uint32_t words = w + 1;
      const uint32_t data = 4 * w;
      if (data > d->buffer_size) break;
      // Copied before the checks because dmt_unpack_block_header gets no data pointer, only
      // lengths. A later candidate overwrites a rejected one.
      std::memcpy(d->buffer, buf, data);
      std::memset(d->buffer + data, 0, kSlack);
      d->block_bytes = data;
      int32_t expected;
      if (e == DMT_BE_ZEROS) {
        expected = DMT_BE_ZEROS;
      } else if (e & DMT_BE_STORED) {
        expected = data >= n ? static_cast<int32_t>(data / 4 + 1) : -1;
      } else {
        expected = dmt_unpack_block_header(c, n, data);
      }
      const bool leftover = have > 4 * words;
      if (expected < 0 && !leftover) return DMT_E_NO_BOUNDARY;
      // A CRC of 0 can also turn up by chance inside the data. When more bytes follow, the entry's
      // length and the length found from the content must both equal the words counted so far, or
      // the search goes on with the running CRC.
      if (leftover && ((e & DMT_BE_LENGTH) != words || static_cast<uint32_t>(expected) != words))
        continue;
      d->entry = e == DMT_BE_ZEROS ? 0 : e;
      d->seq_prev_entry = e;
      d->seq_left = have - 4 * words;
      d->seq_left_at = 4 * words;
      found = true;
      break;
    }
    if (!found) return DMT_E_NO_BOUNDARY;
  }
  if (d->entry == 0) return DMT_OK;
  if (d->entry & DMT_BE_STORED) {
    if (d->block_bytes < n) return DMT_E_BLOCK_LONG;
    return DMT_OK;
  }
  // For version 0 the header was already unpacked during the boundary search.
  if (c->version != 0) {
    int32_t rc = dmt_unpack_block_header(c, n, d->block_bytes);
    if (rc < 0) return rc;
  }
  return DMT_OK;
}

}  // namespace

// Delivers the next n bytes, going on from seq_block and seq_offset, which are kept between calls.
// Fewer bytes, or 0, are returned once the last block is used up.
int32_t dmt_sequential_read(dmt_codec* c, uint32_t n, void* out_buffer) {
  if (!c) return DMT_E_ARGUMENT;
  dmt_decoder* d = c->decoder;
  if (!d || !d->seq_prepared) {
    if (c->access_kind != DMT_AK_SEQUENTIAL) return DMT_E_ACCESS;
    if (!c->model || !c->model->dict) return DMT_E_NO_DICT;
    int32_t rc = dmt_decoder_prepare(c);
    if (rc != DMT_OK) return rc;
    d = c->decoder;
    if (c->version == 0 && !d->seq_buffer) {
      d->seq_buffer = static_cast<uint8_t*>(dmt_pool_zalloc(c->io, 1, d->buffer_size + 8));
      if (!d->seq_buffer) return DMT_E_NO_MEMORY;
    }
    if (c->decoded_size == 0) return 0;
    d->seq_block = 0;
    d->seq_offset = 0;
    d->seq_file_pos = c->data_start;
    d->seq_prepared = 1;
  }
  dmt_iocontext* io = c->io;
  const bool to_file = (c->flags & DMT_CF_OUTPUT_FILE) != 0;
  auto* out = static_cast<uint8_t*>(out_buffer);
  uint32_t delivered = 0;
  while (delivered < n && d->seq_block < c->block_count) {
    const uint32_t len = SeqBlockLength(c, d->seq_block);
    // A block is fetched only when its first byte is due; later calls take the rest from the same
    // buffer.
    if (d->seq_offset == 0) {
      int32_t rc = SeqNextBlock(c, d);
      if (rc != DMT_OK) return rc;
    }
    const uint32_t take = std::min(n - delivered, len - d->seq_offset);
    // When writing to a file, the caller's buffer is only a work area, used from its start again
    // for each block's part.
    uint8_t* to = to_file ? out : out + delivered;
    if (d->entry == 0) {
      std::memset(to, 0, take);
    } else if (d->entry & DMT_BE_STORED) {
      std::memcpy(to, d->buffer + d->seq_offset, take);
    } else {
      int32_t rc = dmt_decode_forward(c, d->seq_offset, take, to);
      if (rc != DMT_OK) {
        d->seq_offset = 0;  // refetching the block is impossible; the read stays failed here
        return rc;
      }
    }
    if (to_file && io->write(io->output, to, take) != static_cast<int32_t>(take))
      return DMT_E_SHORT_WRITE;
    delivered += take;
    // Reaching the block's end brings the offset back to 0: offset 4000 plus 96 in a block of 4096
    // moves on to the next block.
    d->seq_offset = (d->seq_offset + take) % len;
    if (d->seq_offset == 0) ++d->seq_block;
    // A progress result of 0 stops the read, after the position has already moved past the bytes
    // just handed out.
    if (io->progress && io->progress(io->progress_value, 0, 0, io) == 0) return DMT_E_NOT_FOUND;
  }
  return static_cast<int32_t>(delivered);
}

// ---- Read-ahead ----

namespace {

// The thread and its caller hand the two slots to each other through events. Whoever has consumed
// ra_done may touch ra_use and the slots; setting ra_wake passes them to the thread, and ra_done
// gives them back. The first pass does not wait, because Request fills the slot before it creates
// the thread.
DWORD WINAPI ReadAheadLoop(LPVOID param) {
  auto* c = static_cast<dmt_codec*>(param);
  dmt_decoder* d = c->decoder;
  for (;;) {
    const int32_t use = d->ra_use.load();
    if (use == 2) break;
    dmt_ra_slot& s = d->slots[use];
    uint32_t length = 0;
    int32_t e = dmt_read_block_data(c, static_cast<uint32_t>(s.block), s.buffer, &length, nullptr);
    // The results are stored before ra_done is set, so the waiting side finds them complete. State
    // 3 means read, 1 requested, and a negative value is the error.
    s.entry = e;
    s.length = length;
    s.state = e < 0 ? e : 3;
    SetEvent(d->ra_done);
    WaitForSingleObject(d->ra_wake, INFINITE);
  }
  SetEvent(d->ra_done);
  return 0;
}

// Passes block b to the thread. The caller must have consumed ra_done and not given it back; on
// success the thread sets it when the block is read, on failure the caller has to.
int32_t Request(dmt_codec* c, uint32_t b) {
  dmt_decoder* d = c->decoder;
  // Takes the slot that is not current, so the block last handed out can be decoded while the next
  // one is read.
  const int32_t use = d->ra_use.load() ^ 1;
  d->slots[use].block = static_cast<int32_t>(b);
  d->slots[use].state = 1;
  // Published only after block and state are filled in, since the thread picks its slot by ra_use.
  d->ra_use.store(use);
  if (!d->ra_thread) {
    if (!d->ra_wake) {
      d->ra_wake = dmt_host_guard<HANDLE>(nullptr,
                                          [] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); });
    }
    if (!d->ra_wake) return DMT_E_SHORT_READ;
    d->ra_thread = dmt_host_guard<HANDLE>(
        nullptr, [c] { return CreateThread(nullptr, 0, ReadAheadLoop, c, 0, nullptr); });
    if (!d->ra_thread) return DMT_E_SHORT_READ;
    SetThreadPriority(d->ra_thread, 1);
  } else {
    SetEvent(d->ra_wake);
  }
  return DMT_OK;
}

}  // namespace

// Returns the entry of block b and points d->buffer at its data, which later requests may
// overwrite. If the current slot already holds b, the wait for the thread is all it costs;
// otherwise b is requested and waited for.
int32_t dmt_read_ahead_fetch(dmt_codec* c, uint32_t b, uint32_t* length) {
  dmt_decoder* d = c->decoder;
  if (WaitForSingleObject(d->ra_done, INFINITE) != WAIT_OBJECT_0) return DMT_E_SHORT_READ;
  dmt_ra_slot* s = &d->slots[d->ra_use.load()];
  // State 1 at this point means a request that no thread took, so it is made again.
  if (s->block != static_cast<int32_t>(b) || s->state == 1) {
    if (Request(c, b) != DMT_OK) {
      // No thread took the request: the done event is ours to give back, or the next fetch and
      // the stop would wait for it forever.
      d->slots[d->ra_use.load()].block = -1;
      SetEvent(d->ra_done);
      return DMT_E_SHORT_READ;
    }
    if (WaitForSingleObject(d->ra_done, INFINITE) != WAIT_OBJECT_0) return DMT_E_SHORT_READ;
    s = &d->slots[d->ra_use.load()];
    ++d->fetches;
  }
  d->buffer = s->buffer;
  const int32_t e = s->entry;
  *length = s->length;
  // A slot whose read failed is not kept: the next request reads it again.
  if (e < 0) s->block = -1;
  // Reads ahead only when b directly follows the last block fetched and is not the last one. After
  // a successful request the thread will set ra_done; on the other paths it is set here, so that
  // the next wait can pass.
  if (e >= 0 && static_cast<int32_t>(b) == d->last_fetched + 1 && b + 1 < c->block_count) {
    if (Request(c, b + 1) != DMT_OK) SetEvent(d->ra_done);
  } else {
    SetEvent(d->ra_done);
  }
  d->last_fetched = static_cast<int32_t>(b);
  return e;
}

void dmt_read_ahead_stop(dmt_codec* c) {
  dmt_decoder* d = c->decoder;
  if (!d) return;
  if (d->ra_thread) {
    // Waiting first lets a read in progress finish, so the 2 cannot be taken for a slot number
    // halfway through. The thread sets ra_done once more as it leaves, which is why the events may
    // only be closed after the thread itself has ended.
    WaitForSingleObject(d->ra_done, INFINITE);
    d->ra_use.store(2);
    SetEvent(d->ra_wake);
    WaitForSingleObject(d->ra_done, INFINITE);
    WaitForSingleObject(d->ra_thread, INFINITE);
    CloseHandle(d->ra_thread);
    d->ra_thread = nullptr;
  }
  if (d->ra_wake) CloseHandle(d->ra_wake);
  if (d->ra_done) CloseHandle(d->ra_done);
  // With the handles cleared, a second call finds nothing to wait for or close.
  d->ra_wake = d->ra_done = nullptr;
  d->ra_on = 0;
}
