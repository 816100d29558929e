/*
 * Learns repeated byte strings from sample input and writes them out as a run, then optionally
 * replaces their repeat counts with how often a greedy parse would use each one. A learning run
 * reads the input piece by piece, indexes short seeds inside each piece and adds every longer
 * repeat to one tree per string length, all held in the model's shared counting state. It ends
 * when the input, the sample limit or the memory budget does. Writing then walks the trees twice
 * in the same order, first for keys and then for counts, so both sections line up without storing
 * positions.
 */
#include "pellock/detail/learn.h"

#include <algorithm>
#include <cstring>

#include "pellock/detail/block_encoder.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/dmt_errors.h"
#include "wincompat/winbase.h"

namespace {

constexpr uint32_t kCountPayload = 4;
constexpr uint32_t kProgressPieces = 32;
constexpr uint32_t kMaxKept = 255;

// A short write counts as a failure just like a negative result, and zero bytes succeed without
// calling the handle's function.
int32_t WriteAll(dmt_write_fn write, void* handle, const void* p, uint32_t n) {
  if (n == 0) return DMT_OK;
  const int32_t w = write(handle, p, n);
  return (w < 0 || static_cast<uint32_t>(w) != n) ? DMT_E_SHORT_WRITE : DMT_OK;
}

// A callback result of 0 means stop; without a callback, work is never stopped.
bool Stopped(dmt_iocontext* io, int32_t a, int32_t b) {
  return io->progress && io->progress(io->progress_value, a, b, io) == 0;
}

uint32_t SeedLength(dmt_model* m) { return dmt_model_learning(m)->smallest_m1; }
uint32_t LargestLength(dmt_model* m) {
  return m->largest_phrase ? m->largest_phrase : uint32_t{kModelLargestStart};
}
// A variant of 0 still keeps one position per seed, since with no slot at all no repeat could be
// found.
uint32_t Kept(dmt_model* m) { return std::max<uint32_t>(1, dmt_model_learning(m)->variant); }

uint32_t LoadCount(const dmt_ktree* t, dmt_rbnode* n) {
  uint32_t v;
  std::memcpy(&v, dmt_knode_payload(t, n), 4);
  return v;
}

// One more occurrence of the L bytes at s.
int32_t CountString(dmt_counting* st, const uint8_t* s, uint32_t L) {
  // A new string starts at 1 and an old one is loaded, raised and stored back. On failure neither
  // the count nor distinct changes, so distinct stays equal to the number of strings this function
  // added.
  dmt_ktree* t = &st->trees[L];
  bool created = false;
  dmt_rbnode* n = dmt_ktree_insert(t, s, &created);
  if (!n) return DMT_E_NO_MEMORY;
  uint32_t count = created ? 1 : LoadCount(t, n) + 1;
  std::memcpy(dmt_knode_payload(t, n), &count, 4);
  if (created) ++st->distinct[L];
  return DMT_OK;
}

// One piece of sample with its seed length m and largest length M. Positions are offsets into this
// piece, so a repeat is found only when both occurrences lie in the same piece.
struct Piece {
  dmt_counting* st;
  const uint8_t* bytes;
  uint32_t n, m, M;

  // The repeat at i of the seed first seen at q: every length it covers beyond the seed counts
  // once, from the longest down.
  int32_t Extend(uint32_t i, uint32_t q) const {
    // Bounding by i is enough, because q is earlier in the piece. With m = 2, M = 5, n = 10 and i
    // = 6 the limit is min(2, 3) = 2, so lengths 4 and 3 at most are counted.
    const uint32_t limit = std::min(n - i - m, M - m);
    uint32_t e = 0;
    while (e < limit && bytes[q + m + e] == bytes[i + m + e]) ++e;
    // The first occurrence itself is never counted. In "abcdabcd" with m = 2, the seed at 4 meets
    // the one at 0 and adds 1 to "abcd" and 1 to "abc"; the seed at 5 then adds 1 to "bcd".
    for (uint32_t L = m + e; L > m; --L) {
      const int32_t rc = CountString(st, bytes + i, L);
      if (rc != DMT_OK) return rc;
    }
    return DMT_OK;
  }

  // The kept positions of the seed at i (stored + m, 0 for a free slot): each is extended
  // against, and i takes the first free slot.
  int32_t Visit(uint16_t* slots, uint32_t kept, uint32_t i) const {
    // Storing i + m keeps position 0 distinct from a free slot. Once the slots are full the
    // earliest positions stay and later ones are only compared, so with two slots a third
    // occurrence may count twice, once against each.
    for (uint32_t k = 0; k < kept; ++k) {
      if (slots[k] == 0) {
        slots[k] = static_cast<uint16_t>(i + m);
        return DMT_OK;
      }
      const int32_t rc = Extend(i, slots[k] - m);
      if (rc != DMT_OK) return rc;
    }
    return DMT_OK;
  }
};

// Any length other than 1 is read as two bytes, so callers must keep the table to seeds below 3
// bytes.
uint32_t SeedValue(const uint8_t* p, uint32_t m) { return m == 1 ? p[0] : (p[0] << 8) | p[1]; }

int32_t CountWithTable(dmt_model* m, const Piece& pc) {
  dmt_counting* st = m->counting;
  const uint32_t kept = Kept(m);
  if (!st->seed_table) {
    // Every possible seed value owns kept consecutive slots: a 2-byte seed with one kept position
    // takes 65,536 entries, or 131,072 bytes. Later pieces reuse the table and expect it to be all
    // zero.
    st->seed_entries = (1u << (8 * pc.m)) * kept;
    st->seed_table = static_cast<uint16_t*>(dmt_pool_zalloc(m->io, st->seed_entries, 2));
    if (!st->seed_table) return DMT_E_NO_MEMORY;
  }
  int32_t rc = DMT_OK;
  // The last seed of the piece is left out because no byte follows it to extend into. The clearing
  // loop below also runs after a failure, so stale positions can't reach the next piece.
  const uint32_t last = pc.n - pc.m;
  for (uint32_t i = 0; rc == DMT_OK && i < last; ++i)
    rc = pc.Visit(st->seed_table + SeedValue(pc.bytes + i, pc.m) * kept, kept, i);
  // Only the seeds of this piece were touched: clearing them is cheaper than the whole table.
  for (uint32_t i = 0; i < last; ++i)
    std::memset(st->seed_table + SeedValue(pc.bytes + i, pc.m) * kept, 0, 2 * kept);
  return rc;
}

// Does the table's work for longer seeds, with each node's payload serving as the slots. Visit
// takes a zero slot as free, so this relies on a new node's payload starting as zeros.
int32_t CountWithTree(dmt_model* m, const Piece& pc) {
  dmt_counting* st = m->counting;
  const uint32_t kept = Kept(m);
  dmt_ktree* seeds = &st->seed_tree;
  if (!st->seed_tree_made) {
    int32_t rc = dmt_ktree_init(seeds, m->io, pc.m, 2 * kept);
    if (rc != DMT_OK) return rc;
    st->seed_tree_made = 1;
  }
  int32_t rc = DMT_OK;
  const uint32_t last = pc.n - pc.m;
  for (uint32_t i = 0; rc == DMT_OK && i < last; ++i) {
    bool created = false;
    dmt_rbnode* node = dmt_ktree_insert(seeds, pc.bytes + i, &created);
    if (!node) {
      rc = DMT_E_NO_MEMORY;
      break;
    }
    rc = pc.Visit(reinterpret_cast<uint16_t*>(dmt_knode_payload(seeds, node)), kept, i);
  }
  // Stored positions mean nothing in another piece, so the nodes go even after a failure; the tree
  // itself stays initialised for the next piece.
  dmt_ktree_clear(seeds);
  return rc;
}


struct KeyWalk {
  dmt_crc_writer* out;
  dmt_model* m;
  uint32_t length;
  bool index;
};

// Writes one key and, when a recount follows, enters it in the match index in the same order.
// Returning the writer's rc passes on a write failure, which may surface only when its buffer is
// flushed.
int32_t VisitKey(void* user, dmt_rbnode* n) {
  auto* w = static_cast<KeyWalk*>(user);
  w->out->Put(dmt_knode_key(n), w->length);
  if (w->index) {
    const int32_t rc = dmt_match_index_insert(w->m, 0, dmt_knode_key(n), w->length);
    if (rc != DMT_OK) return rc;
  }
  return w->out->rc;
}

struct CountWalk {
  dmt_crc_writer* out;
  const dmt_ktree* tree;
};

// Emits the count alone: its place in the walk is what ties it to its key.
int32_t VisitCount(void* user, dmt_rbnode* n) {
  auto* w = static_cast<CountWalk*>(user);
  uint8_t b[4];
  dmt_put_be32(b, LoadCount(w->tree, n));
  w->out->Put(b, 4);
  return w->out->rc;
}

}  // namespace

// The zeroed block matters: it marks every tree as not made and leaves every table pointer null.
dmt_counting* dmt_model_counting(dmt_model* m) {
  if (!m->counting)
    m->counting = static_cast<dmt_counting*>(dmt_pool_zalloc(m->io, 1, sizeof(dmt_counting)));
  return m->counting;
}

void dmt_counting_free(dmt_model* m) {
  dmt_counting* st = m->counting;
  if (!st) return;
  for (uint32_t L = 0; L < 256; ++L)
    if (st->made[L]) dmt_ktree_clear(&st->trees[L]);
  if (st->seed_tree_made) dmt_ktree_clear(&st->seed_tree);
  dmt_pool_free(m->io, st->seed_table);
  dmt_pool_free(m->io, st->sample);
  dmt_pool_free(m->io, st->uses);
  dmt_pool_free(m->io, st->report);
  dmt_pool_free(m->io, st);
  m->counting = nullptr;
}

// May be called repeatedly: lengths already made are skipped and keep the payload size they were
// given. If one length fails, those before it stay marked, so a later call carries on from there.
int32_t dmt_create_length_trees(dmt_model* m, uint32_t payload) {
  const uint32_t seed = SeedLength(m), M = LargestLength(m);
  if (seed < 1 || seed >= M || M > 255) return DMT_E_ARGUMENT;
  dmt_counting* st = dmt_model_counting(m);
  if (!st) return DMT_E_NO_MEMORY;
  for (uint32_t L = seed + 1; L <= M; ++L) {
    if (st->made[L]) continue;
    // The format's node: the key less its first byte, the payload and 13 bytes, rounded down.
    const uint32_t charge = ((L - 1) + payload + 13) & ~3u;
    // For L = 5 and a 4-byte payload the charge is 4 + 4 + 13 = 21, rounded down to 20.
    const int32_t rc = dmt_ktree_init_charged(&st->trees[L], m->io, L, payload, charge);
    if (rc != DMT_OK) return rc;
    st->made[L] = 1;
    st->distinct[L] = 0;
  }
  return DMT_OK;
}

int32_t dmt_count_piece_as(dmt_model* m, const uint8_t* piece, uint32_t n, bool tree) {
  const uint32_t seed = SeedLength(m);
  // Keeping n + seed below 65,536 lets every stored i + m fit a 16-bit slot.
  if (dmt_model_learning(m)->variant > kMaxKept || n + seed >= 65536 || (!tree && seed >= 3))
    return DMT_E_ARGUMENT;
  int32_t rc = dmt_create_length_trees(m, kCountPayload);
  if (rc != DMT_OK) return rc;
  // A piece no longer than the seed has nothing to extend, and a shorter one would make n - m wrap
  // round.
  if (n <= seed) return DMT_OK;
  const Piece pc{m->counting, piece, n, seed, LargestLength(m)};
  return tree ? CountWithTree(m, pc) : CountWithTable(m, pc);
}

int32_t dmt_count_piece(dmt_model* m, const uint8_t* piece, uint32_t n) {
  return dmt_count_piece_as(m, piece, n, SeedLength(m) >= 3);
}

int32_t dmt_learn_run(dmt_codec* c) {
  dmt_model* m = c ? c->model : nullptr;
  if (!m) return DMT_E_NO_DICT;
  dmt_iocontext* io = c->io;
  dmt_learning* l = dmt_model_learning(m);
  int32_t rc = dmt_create_length_trees(m, kCountPayload);
  if (rc != DMT_OK) return rc;
  dmt_counting* st = m->counting;
  const uint32_t seed = SeedLength(m);
  // The cap keeps a full piece within the 16-bit position limit that the counting checks.
  const uint32_t piece = std::min<uint32_t>(l->piece ? l->piece : 1024, 65535 - seed);
  // The old buffer is freed before the larger one is requested, so both are never charged
  // together; the capacity falls to 0 if the request fails.
  if (st->sample_cap < piece) {
    dmt_pool_free(io, st->sample);
    st->sample = static_cast<uint8_t*>(dmt_pool_alloc(io, piece));
    st->sample_cap = st->sample ? piece : 0;
    if (!st->sample) return DMT_E_NO_MEMORY;
  }
  // The start offset is kept for going back to an uncounted piece and for reading the sample again
  // in the recount.
  const int32_t start = io->tell(io->input);
  if (start < 0) return DMT_E_SHORT_READ;
  st->run_start = static_cast<uint32_t>(start);
  // The counting gets an eighth of what is left: the rest stays for writing the run and for
  // the caller.
  const uint32_t kept_budget = io->budget;
  // With a budget of 1,000,000 and 200,000 in use, 700,000 is withheld and counting may take
  // 100,000 more. The loop below leaves only by break, so the full budget is always restored.
  if (io->budget > io->in_use) io->budget -= (io->budget - io->in_use) / 8 * 7;
  uint32_t counted = 0, pieces = 0;
  rc = DMT_OK;
  for (;;) {
    uint32_t want = piece;
    // A memory_limit of 0 means no cap on the sample. With 2,500 and pieces of 1,024, the reads
    // ask for 1,024, 1,024 and 452 bytes, and then want is 0.
    if (l->memory_limit) want = std::min(want, l->memory_limit - counted);
    if (want == 0) break;
    const int32_t read = dmt_read_full(io, io->input, st->sample, want);
    if (read < 0) {
      rc = read;
      break;
    }
    const uint32_t got = static_cast<uint32_t>(read);
    if (got == 0) break;
    rc = dmt_count_piece(m, st->sample, got);
    if (rc == DMT_E_NO_MEMORY) {
      // The limit is reached: this piece is counted again by the next run.
      rc = io->seek(io->input, static_cast<int32_t>(st->run_start + counted), 0) < 0
               ? DMT_E_SHORT_READ : DMT_OK;
      break;
    }
    if (rc != DMT_OK) break;
    // Advances only after a whole piece is counted, so run_start + counted is where a piece that
    // ran out of memory begins.
    counted += got;
    if (++pieces % kProgressPieces == 0 && Stopped(io, static_cast<int32_t>(counted), 0)) {
      rc = DMT_E_NOT_FOUND;
      break;
    }
    if (got < want) break;
  }
  dmt_pool_free(io, st->seed_table);
  st->seed_table = nullptr;
  io->budget = kept_budget;
  if (rc != DMT_OK) return rc;
  if (counted == 0) return 0;
  // Must be set before the run is written, since the size goes into the output and tells the
  // recount how much to read.
  st->run_size = counted;
  rc = dmt_write_learned_run(m, false);
  if (rc != DMT_OK) return rc;
  // By this point the run is already in the output, so a stop here reports the wish to end without
  // undoing anything.
  if (Stopped(io, static_cast<int32_t>(counted), 0)) return DMT_E_NOT_FOUND;
  return static_cast<int32_t>(counted);
}

// Output order is a 16-byte header, the keys by ascending length, their CRC, the table of strings
// per length, then the sample size and the counts with a second CRC.
int32_t dmt_write_learned_run(dmt_model* m, bool keep_trees) {
  dmt_counting* st = dmt_model_counting(m);
  if (!st) return DMT_E_NO_MEMORY;
  dmt_iocontext* io = m->io;
  dmt_learning* l = dmt_model_learning(m);
  const uint32_t seed = SeedLength(m), M = LargestLength(m);
  uint32_t largest = 0, most = 0;
  uint64_t entries = 0, bytes = 0;
  for (uint32_t L = seed + 1; L <= M && L < 256; ++L) {
    if (!st->made[L] || st->distinct[L] == 0) continue;
    largest = L;
    most = std::max(most, st->distinct[L]);
    entries += st->distinct[L];
    bytes += uint64_t{st->distinct[L]} * L;
  }
  // Up to this bound, four bytes per entry still fit in 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC.
  if (entries > 0x3FFFFFFFu) return DMT_E_NO_MEMORY;
  const uint32_t lengths = largest ? largest - seed : 0;
  const uint32_t width = static_cast<uint32_t>(bit_length(most));
  dmt_crc_writer out{io->write, io->output, {}};
  uint8_t b[16];
  dmt_put_be32(b, DMT_MAGIC_DICT_COUNTED);
  // The stated size covers the keys and their 2-byte CRC: three strings of length 3 and two of
  // length 4 give 9 + 8 + 2 = 19. A run without strings is this header alone.
  dmt_section_header_bytes(b + 4, 12, entries ? bytes + 2 : 0, static_cast<uint8_t>(seed + 1),
                           lengths, width);
  int32_t rc = WriteAll(out.write, out.handle, b, 16);
  if (rc != DMT_OK || entries == 0) return rc;

  const bool recount = (l->flags & DMT_LF_RUN_INDEX) && (l->flags & DMT_LF_USE_COUNTS);
  if (recount) {
    rc = dmt_match_index_create_or_reset(m, 0, 0);
    if (rc != DMT_OK) return rc;
  }
  for (uint32_t L = seed + 1; rc == DMT_OK && L <= largest; ++L) {
    KeyWalk w{&out, m, L, recount};
    if (st->distinct[L]) rc = dmt_ktree_walk_up(&st->trees[L], VisitKey, &w);
    if (rc == DMT_OK && Stopped(io, static_cast<int32_t>(L), static_cast<int32_t>(largest)))
      rc = DMT_E_NOT_FOUND;
  }
  // The CRC and the table bypass the buffer, so buffered keys must go out first. The flush can
  // also reveal a write error that the walks did not see.
  out.Flush();
  if (rc == DMT_OK) rc = out.rc;
  if (rc == DMT_OK) {
    uint8_t crc[2];
    dmt_put_be16(crc, out.crc);
    rc = WriteAll(out.write, out.handle, crc, 2);
  }
  if (rc == DMT_OK) {
    uint8_t table[DMT_COUNT_TABLE_MAX];
    const uint32_t n = dmt_count_table_bytes(table, st->distinct + seed + 1, lengths, width);
    rc = WriteAll(out.write, out.handle, table, n);
  }
  // The recount needs the index just filled by the key walk, so the index is freed only
  // afterwards, whether or not the recount succeeded.
  if (rc == DMT_OK && recount) rc = dmt_count_phrase_uses(m);
  dmt_match_index_free(m);
  if (rc != DMT_OK) return rc;

  // The CRC starts afresh, so the second one covers only the sample size and the counts.
  out.crc = 0xFFFF;
  dmt_put_be64_low(b, st->run_size);
  out.Put(b, 8);
  // Uses are stored by code, so writing them in code order matches the keys only while the index
  // numbers strings in the order they were inserted.
  if (recount) {
    for (uint32_t k = 0; k < entries; ++k) {
      dmt_put_be32(b, st->uses[k]);
      out.Put(b, 4);
    }
  } else {
    for (uint32_t L = seed + 1; out.rc == DMT_OK && L <= largest; ++L) {
      CountWalk w{&out, &st->trees[L]};
      if (st->distinct[L]) dmt_ktree_walk_up(&st->trees[L], VisitCount, &w);
    }
  }
  out.Flush();
  rc = out.rc;
  uint8_t crc[2];
  dmt_put_be16(crc, out.crc);
  if (rc == DMT_OK) rc = WriteAll(out.write, out.handle, crc, 2);
  dmt_pool_free(io, st->uses);
  st->uses = nullptr;
  // Cleared trees stay marked as made and are filled again by the next run, so their distinct
  // counts have to return to 0 with them.
  if (!keep_trees) {
    for (uint32_t L = seed + 1; L <= M; ++L) {
      if (!st->made[L]) continue;
      dmt_ktree_clear(&st->trees[L]);
      st->distinct[L] = 0;
    }
  }
  if (rc == DMT_OK) {
    l->seen_smallest = static_cast<uint8_t>(std::min<uint32_t>(l->seen_smallest, seed + 1));
    l->seen_largest = static_cast<uint8_t>(std::max<uint32_t>(l->seen_largest, largest));
  }
  return rc;
}

void dmt_count_uses_in_piece(dmt_model* m, const uint8_t* piece, uint32_t n) {
  dmt_counting* st = m->counting;
  const uint32_t M = LargestLength(m);
  for (uint32_t pos = 0; pos < n;) {
    // length goes in as the longest match allowed and comes back as the length found. It is capped
    // at the end of the piece, so no phrase is matched across two pieces.
    uint32_t length = std::min(M, n - pos), section = 0;
    int32_t code = -1;
    // A loaded dictionary is parsed as the encoder parses; a run's strings by the index alone.
    if (length >= 2 && m->dict) code = dmt_longest_phrase(m, piece + pos, length, &length, &section);
    else if (length >= 2) code = dmt_match_index_lookup(m->match_index, piece + pos, &length, &section);
    // A code beyond the use table is treated like no match, and the parse moves one byte. After a
    // hit it skips the whole phrase: a match of 4 at position 0 continues at 4.
    if (code >= 0 && static_cast<uint32_t>(code) < st->use_entries) {
      ++st->uses[code];
      pos += length;
    } else {
      ++pos;
    }
  }
}

int32_t dmt_count_phrase_uses(dmt_model* m) {
  dmt_counting* st = m->counting;
  dmt_iocontext* io = m->io;
  if (!st || !m->match_index) return DMT_E_ARGUMENT;
  uint32_t entries = 0;
  for (uint32_t L = 0; L < 256; ++L) entries += st->made[L] ? st->distinct[L] : 0;
  dmt_pool_free(io, st->uses);
  // At least one entry is requested, so a null result can only mean a refused allocation.
  st->uses = static_cast<uint32_t*>(dmt_pool_zalloc(io, entries ? entries : 1, 4));
  st->use_entries = st->uses ? entries : 0;
  if (!st->uses) return DMT_E_NO_MEMORY;
  const uint32_t block = dmt_model_learning(m)->block_size;
  auto* buf = static_cast<uint8_t*>(dmt_pool_alloc(io, block));
  if (!buf) return DMT_E_NO_MEMORY;
  // The recount moves the input back to the run's sample; returning to this position afterwards
  // lets the next run continue where counting stopped.
  const int32_t resume = io->tell(io->input);
  const int32_t rc = dmt_parse_uses(m, st->run_start, st->run_size, buf, block);
  dmt_pool_free(io, buf);
  if (resume >= 0) io->seek(io->input, resume, 0);
  return rc;
}

// A handle may deliver less than asked, so reading repeats until n bytes or a read of 0. A result
// below n therefore means the end of the input.
int32_t dmt_read_full(dmt_iocontext* io, void* handle, uint8_t* out, uint32_t n) {
  uint32_t got = 0;
  while (got < n) {
    const int32_t r = io->read(handle, out + got, n - got);
    if (r < 0) return DMT_E_SHORT_READ;
    if (r == 0) break;
    got += static_cast<uint32_t>(r);
  }
  return static_cast<int32_t>(got);
}

// Needs a block of at least 1 so that done advances. A piece cut short by the end of input still
// has its uses counted before -7 is returned.
int32_t dmt_parse_uses(dmt_model* m, uint32_t from, uint32_t bytes, uint8_t* buf, uint32_t block) {
  dmt_iocontext* io = m->io;
  int32_t rc = io->seek(io->input, static_cast<int32_t>(from), 0) < 0 ? DMT_E_SHORT_READ : DMT_OK;
  for (uint32_t done = 0; rc == DMT_OK && done < bytes;) {
    const uint32_t want = std::min(block, bytes - done);
    const int32_t got = dmt_read_full(io, io->input, buf, want);
    if (got < 0) return got;
    dmt_count_uses_in_piece(m, buf, static_cast<uint32_t>(got));
    done += static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < want) rc = DMT_E_SHORT_READ;
    else if (Stopped(io, static_cast<int32_t>(done), static_cast<int32_t>(bytes))) rc = DMT_E_NOT_FOUND;
  }
  return rc;
}

int32_t dmt_write_statistics_header(dmt_model* m, dmt_write_fn write, void* handle) {
  const dmt_learning* l = dmt_model_learning(m);
  uint8_t b[DMT_STATISTICS_HEADER] = {};
  dmt_put_be32(b, DMT_MAGIC_STATISTICS);
  b[4] = 1;
  // The number of lengths in the seen range, both ends included: 3 to 10 is stored as 8.
  b[5] = static_cast<uint8_t>(l->seen_largest - l->seen_smallest + 1);
  dmt_put_be16(b + 6, (l->flags & DMT_LF_USE_COUNTS) ? 1 : 0);
  dmt_put_be64_low(b + 8, l->learned);
  // Bytes 16 to 23 hold the elapsed time as a sign-extended 64-bit value, this being its high
  // half.
  dmt_put_be32(b + 16, l->elapsed_ms < 0 ? 0xFFFFFFFFu : 0);
  dmt_put_be32(b + 20, static_cast<uint32_t>(l->elapsed_ms));
  dmt_put_be32(b + 24, l->runs);
  b[28] = l->seen_smallest;
  b[29] = static_cast<uint8_t>(l->variant);
  dmt_put_be16(b + 30, l->block_size);
  dmt_put_be64_low(b + 32, l->memory_limit);
  dmt_put_be32(b + 40, l->piece);
  b[44] = l->third_length;
  b[45] = dmt_crc8(b, 45);
  return WriteAll(write, handle, b, sizeof b);
}

int32_t dmt_read_statistics_header(dmt_model* m, dmt_read_fn read, void* handle) {
  uint8_t b[DMT_STATISTICS_HEADER];
  // The header must arrive in a single read. All checks come before the first assignment, so a
  // rejected header leaves the model untouched.
  if (read(handle, b, sizeof b) != static_cast<int32_t>(sizeof b)) return DMT_E_SHORT_READ;
  if (dmt_be32(b) != DMT_MAGIC_STATISTICS) return DMT_E_DICT_MAGIC;
  if (b[4] > 1) return DMT_E_DICT_VERSION;
  if (dmt_crc8(b, sizeof b) != 0) return DMT_E_DICT_HEADER_CRC;
  dmt_learning* l = dmt_model_learning(m);
  // Undoes the writer's encoding: a smallest length of 3 and 8 lengths give smallest_m1 = 2 and a
  // largest phrase of 2 + 8 = 10.
  l->smallest_m1 = static_cast<uint8_t>(b[28] - 1);
  m->largest_phrase = static_cast<uint8_t>(l->smallest_m1 + b[5]);
  l->seen_smallest = b[28];
  l->seen_largest = static_cast<uint8_t>(m->largest_phrase);
  l->learned = dmt_be64_low(b + 8);
  l->elapsed_ms = static_cast<int32_t>(dmt_be32(b + 20));
  l->runs = dmt_be32(b + 24);
  l->variant = b[29];
  l->block_size = dmt_be16(b + 30);
  l->memory_limit = dmt_be64_low(b + 32);
  l->piece = dmt_be32(b + 40);
  l->third_length = b[44];
  // Bytes 6-7 say whether the counts are the parse's uses: the flag they were stored from.
  if (dmt_be16(b + 6) == 1) l->flags |= DMT_LF_USE_COUNTS;
  else l->flags &= ~DMT_LF_USE_COUNTS;
  l->flags |= DMT_LF_COLLECTING;
  return DMT_OK;
}

// Bytes 5 to 7 stay zero but are covered by the CRC-8 in the last byte.
int32_t dmt_write_dict_file_header(dmt_write_fn write, void* handle, uint8_t version) {
  uint8_t b[DMT_DICT_FILE_HEADER] = {};
  dmt_put_be32(b, DMT_MAGIC_DICT_PLAIN);
  b[4] = version;
  b[8] = dmt_crc8(b, 8);
  return WriteAll(write, handle, b, sizeof b);
}

// The count wraps to 0 after about 49.7 days, so intervals should be taken as unsigned
// differences.
uint32_t dmt_elapsed_ticks() { return GetTickCount(); }
