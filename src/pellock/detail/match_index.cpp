/*
 * Builds, searches and frees a byte trie over a dictionary's phrases. The builder clamps the
 * length range, creates or resets the index, then inserts phrases from the longest down. An
 * insertion picks a root slot by the first byte, walks sorted child arrays and splits a tail where
 * two phrases part. It logs what it changes, so that running out of memory can be undone and the
 * index still answers for what it holds. The flags and fallback fields then tell the sorted search
 * what was left out.
 */
#include "pellock/detail/match_index.h"

#include <cstring>

#include "pellock/detail/dictionary.h"
#include "pellock/dmt_errors.h"

namespace {

// A tail's entry stores ~code rather than -code, so that code 0 becomes -1 and stays apart from a
// phrase ending at the entry. ~INT32_MAX would equal this marker, so codes must stay below
// INT32_MAX.
constexpr int32_t kNoCode = INT32_MIN;       // no phrase ends at the entry
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kChunkEntries = 256;
// With the first chunk table step and the first chunk this makes the creation charge: 1,371 + 16 +
// 3,072 = 4,459, plus 5 x M.
constexpr uint32_t kObjectFixed = 1371;       // the object is charged 5 x M + this
constexpr uint32_t kChunkBytes = 3072;        // 256 entries of 12 bytes
constexpr uint32_t kChunkTableStep = 16;      // two chunk slots
constexpr uint32_t kRootStep = 8;             // root slots added at a time, charged 40 bytes
constexpr uint32_t kRootStepBytes = 40;
constexpr uint32_t kInlineTail = 4;

// The sign of code decides how link and count are read. With code >= 0 or kNoCode they name the
// child array and its size; with another negative code they hold a tail, and the entry has no
// children. In a free array the first entry's link leads to the next free array of that size.
struct Entry {
  int32_t code;     // >= 0 a phrase ends here; kNoCode none; else ~code of the one phrase below
  uint32_t link;    // child array (entry index), inline tail bytes, or tail arena offset
  uint8_t section;
  uint8_t byte;
  uint16_t count;   // children, or tail length
};
static_assert(sizeof(Entry) == 12, "a match index entry is 12 bytes");

struct Root {
  uint32_t array;
  uint32_t count;
};

// Where an entry was before the insertion that is being made changed it: the undo log.
struct Saved {
  uint32_t at;      // entry index, or kRootFlag | root slot
  Entry entry;
};
constexpr uint32_t kRootFlag = 0x80000000u;

struct Array {
  uint32_t at;
  uint32_t size;
};

}  // namespace

struct dmt_match_index {
  dmt_model* model;
  dmt_iocontext* io;
  uint32_t largest;
  uint32_t charged;        // the object's own charge
  Root* roots;
  uint32_t roots_used, roots_cap;
  // Valid only for bytes whose bit in present is set; other values may be left from before a
  // reset.
  uint8_t root_of[256];
  uint8_t present[32];
  uint32_t counter[2];
  int32_t direction;
  void** chunks;           // chunks of 256 entries
  uint32_t chunk_count, chunk_cap, chunks_used, next_free;
  // Indexed by array size, 1 to 256.
  uint32_t free_head[kChunkEntries + 1];
  uint8_t* tails;
  uint32_t tails_used, tails_cap, tails_charged;
  // one insertion's undo log and the arrays it took and let go
  Saved* saved;
  uint32_t saved_n;
  Array* taken;
  uint32_t taken_n;
  Array* dropped;
  uint32_t dropped_n;
  uint32_t log_cap;
};

namespace {

// Index 600 is entry 88 of chunk 2.
Entry& At(dmt_match_index* x, uint32_t i) {
  return static_cast<Entry*>(x->chunks[i / kChunkEntries])[i % kChunkEntries];
}
const Entry& At(const dmt_match_index* x, uint32_t i) {
  return static_cast<const Entry*>(x->chunks[i / kChunkEntries])[i % kChunkEntries];
}

// Keeps the model's own usage and peak. The pool's budget is a separate account, so a change to
// one needs the matching change to the other.
void Charge(dmt_match_index* x, uint32_t n) {
  dmt_model* m = x->model;
  m->index_bytes += n;
  if (m->index_bytes > m->index_peak) m->index_peak = m->index_bytes;
}
void Uncharge(dmt_match_index* x, uint32_t n) {
  x->model->index_bytes = n > x->model->index_bytes ? 0 : x->model->index_bytes - n;
}

bool IsTail(const Entry& e) { return e.code < 0 && e.code != kNoCode; }

// An inline tail is returned as a pointer into e itself, so it lasts only as long as that object;
// a longer one points into the arena, which SetTail may move.
const uint8_t* TailBytes(const dmt_match_index* x, const Entry& e) {
  return e.count <= kInlineTail ? reinterpret_cast<const uint8_t*>(&e.link) : x->tails + e.link;
}

void Give(dmt_match_index* x, uint32_t at, uint32_t size) {
  At(x, at).link = x->free_head[size];
  x->free_head[size] = at;
}

bool NewChunk(dmt_match_index* x) {
  // After a reset the kept chunks are taken up again without a charge, since theirs was never
  // returned.
  if (x->chunks_used < x->chunk_count) {
    ++x->chunks_used;
    return true;
  }
  if (x->chunk_count == x->chunk_cap) {
    if (!dmt_pool_grow_list(x->io, &x->chunks, x->chunk_count,
                            &x->chunk_cap, 2, kChunkTableStep))
      return false;
    Charge(x, kChunkTableStep);
  }
  auto* chunk = static_cast<Entry*>(dmt_pool_alloc_charged(x->io, kChunkBytes, kChunkBytes));
  if (!chunk) return false;
  x->chunks[x->chunk_count++] = chunk;
  x->chunks_used = x->chunk_count;
  Charge(x, kChunkBytes);
  return true;
}

// An array of size entries: the smallest freed one that is large enough (its rest freed again),
// else the next entries of the current chunk.
uint32_t Take(dmt_match_index* x, uint32_t size) {
  // A parent has at most one child per byte value, so size is at most 256 and an array fits in one
  // chunk. If 3 entries are wanted and the best free array has 5 at index 40, the call returns 40
  // and puts 43 and 44 on the list for size 2.
  for (uint32_t z = size; z <= kChunkEntries; ++z) {
    const uint32_t at = x->free_head[z];
    if (at == kNone) continue;
    x->free_head[z] = At(x, at).link;
    if (z > size) Give(x, at + size, z - size);
    return at;
  }
  if (x->chunks_used == 0 || x->next_free + size > kChunkEntries) {
    // With next_free 250 and 10 entries wanted, the last 6 go to the free list before a new chunk
    // is started.
    if (x->chunks_used > 0 && x->next_free < kChunkEntries)
      Give(x, (x->chunks_used - 1) * kChunkEntries + x->next_free, kChunkEntries - x->next_free);
    x->next_free = kChunkEntries;  // given away: a failed chunk must not give it twice
    if (!NewChunk(x)) return kNone;
    x->next_free = 0;
  }
  const uint32_t at = (x->chunks_used - 1) * kChunkEntries + x->next_free;
  x->next_free += size;
  return at;
}

// A parent is a root slot or an entry; both hold a child array and its size.
struct Parent {
  bool root;
  uint32_t id;
};

// Must run before the parent is changed. A root is logged in the shape of an entry, with its array
// in link and its size in count.
void Save(dmt_match_index* x, Parent p) {
  Saved& s = x->saved[x->saved_n++];
  if (p.root) {
    s.at = kRootFlag | p.id;
    s.entry = Entry{0, x->roots[p.id].array, 0, 0, static_cast<uint16_t>(x->roots[p.id].count)};
  } else {
    s.at = p.id;
    s.entry = At(x, p.id);
  }
}

uint32_t ArrayOf(const dmt_match_index* x, Parent p) {
  return p.root ? x->roots[p.id].array : At(x, p.id).link;
}
uint32_t CountOf(const dmt_match_index* x, Parent p) {
  return p.root ? x->roots[p.id].count : At(x, p.id).count;
}
void SetChildren(dmt_match_index* x, Parent p, uint32_t array, uint32_t count) {
  Save(x, p);
  if (p.root) {
    x->roots[p.id] = Root{array, count};
  } else {
    At(x, p.id).link = array;
    At(x, p.id).count = static_cast<uint16_t>(count);
  }
}

// Position of byte b among count children at array, or the position it would take (found false).
uint32_t Find(const dmt_match_index* x, uint32_t array, uint32_t count, uint8_t b, bool* found) {
  // Children are kept in ascending byte order, and both searches return the first position whose
  // byte is not below b. Among 10, 20 and 30, a search for 25 gives 2, which is where AddChild
  // inserts it.
  if (count <= 8) {
    uint32_t i = 0;
    while (i < count && At(x, array + i).byte < b) ++i;
    *found = i < count && At(x, array + i).byte == b;
    return i;
  }
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (At(x, array + mid).byte < b) lo = mid + 1;
    else hi = mid;
  }
  *found = lo < count && At(x, array + lo).byte == b;
  return lo;
}

// Adds a child for byte b under p: the entry index of the new child, or kNone.
uint32_t AddChild(dmt_match_index* x, Parent p, uint8_t b) {
  const uint32_t count = CountOf(x, p), old = ArrayOf(x, p);
  bool found = false;
  const uint32_t pos = count ? Find(x, old, count, b, &found) : 0;
  // The children are copied to a larger array instead of being shifted in place, so the old array
  // stays whole for an undo. The parent keeps its index, but the siblings move, so indices into
  // the old array must not be used afterwards.
  const uint32_t fresh = Take(x, count + 1);
  if (fresh == kNone) return kNone;
  x->taken[x->taken_n++] = Array{fresh, count + 1};
  for (uint32_t i = 0; i < pos; ++i) At(x, fresh + i) = At(x, old + i);
  At(x, fresh + pos) = Entry{kNoCode, 0, 0, b, 0};
  for (uint32_t i = pos; i < count; ++i) At(x, fresh + i + 1) = At(x, old + i);
  // Only noted here: freeing it now would let a later Take in the same insertion overwrite entries
  // that an undo must bring back.
  if (count) x->dropped[x->dropped_n++] = Array{old, count};
  SetChildren(x, p, fresh, count + 1);
  return fresh + pos;
}

// Puts n >= 1 tail bytes on entry e (already saved by the caller or new in this insertion).
bool SetTail(dmt_match_index* x, uint32_t e, const uint8_t* bytes, uint32_t n) {
  Entry& en = At(x, e);
  en.count = static_cast<uint16_t>(n);
  if (n <= kInlineTail) {
    en.link = 0;
    std::memcpy(&en.link, bytes, n);
    return true;
  }
  // The charge covers the tail bytes, not the buffer's capacity, so doubling the arena does not
  // alter the accounts.
  if (!dmt_pool_charge(x->io, n)) return false;
  if (x->tails_used + n > x->tails_cap) {
    uint32_t cap = x->tails_cap ? x->tails_cap : 1024;
    while (cap < x->tails_used + n) cap *= 2;
    auto* grown = static_cast<uint8_t*>(x->io->allocate(x->io->user, cap));
    if (!grown) {
      dmt_pool_uncharge(x->io, n);
      return false;
    }
    if (x->tails_used) std::memcpy(grown, x->tails, x->tails_used);
    if (x->tails) x->io->release(x->io->user, x->tails);
    x->tails = grown;
    x->tails_cap = cap;
  }
  // Tails are only appended, so one that is split later leaves its old bytes unused in the arena
  // until a reset.
  At(x, e).link = x->tails_used;
  std::memcpy(x->tails + x->tails_used, bytes, n);
  x->tails_used += n;
  x->tails_charged += n;
  Charge(x, n);
  return true;
}

// Charges go back in the steps they were made in: a chunk table of 6 slots returns 3 x 16 bytes.
// The log arrays were allocated without a charge and are only released.
void FreeAll(dmt_match_index* x) {
  dmt_iocontext* io = x->io;
  for (uint32_t i = 0; i < x->chunk_count; ++i) dmt_pool_free_charged(io, x->chunks[i], kChunkBytes);
  if (x->chunks) io->release(io->user, x->chunks);
  dmt_pool_uncharge(io, kChunkTableStep * (x->chunk_cap / 2));
  if (x->roots) io->release(io->user, x->roots);
  dmt_pool_uncharge(io, kRootStepBytes * (x->roots_cap / kRootStep));
  if (x->tails) io->release(io->user, x->tails);
  dmt_pool_uncharge(io, x->tails_charged);
  if (x->saved) io->release(io->user, x->saved);
  if (x->taken) io->release(io->user, x->taken);
  if (x->dropped) io->release(io->user, x->dropped);
  dmt_pool_free_charged(io, x, x->charged);
}

// root_of and the root table keep their old values, which present hides until a slot is set anew.
// The free lists must be emptied whenever next_free returns to 0, or the same entries could be
// handed out twice.
void ClearSearch(dmt_match_index* x) {
  std::memset(x->present, 0, sizeof x->present);
  x->roots_used = 0;
  for (uint32_t& h : x->free_head) h = kNone;
}

}  // namespace

int32_t dmt_match_index_create_or_reset(dmt_model* m, uint32_t first0, uint32_t first1) {
  if (!m) return DMT_E_ARGUMENT;
  dmt_match_index* x = m->match_index;
  if (x) {
    dmt_pool_uncharge(x->io, x->tails_charged);
    Uncharge(x, x->tails_charged);
    x->tails_used = x->tails_charged = 0;
    x->chunks_used = x->chunk_count ? 1 : 0;
    x->next_free = 0;
  } else {
    const uint32_t M = m->dict && m->dict->largest ? m->dict->largest : 255;
    const uint32_t charge = 5 * M + kObjectFixed;
    // For a small M the charge can be less than the structure needs, so the larger size is
    // allocated while the charge keeps to the formula.
    const uint32_t real = sizeof(dmt_match_index) > charge ? sizeof(dmt_match_index) : charge;
    x = static_cast<dmt_match_index*>(dmt_pool_alloc_charged(m->io, real, charge));
    if (!x) return DMT_E_NO_MEMORY;
    std::memset(x, 0, sizeof *x);
    x->model = m;
    x->io = m->io;
    x->largest = M;
    x->charged = charge;
    // The undo log holds at most two saved parents, a new array and an old one per key byte.
    x->log_cap = 2 * 256 + 8;
    x->saved = static_cast<Saved*>(x->io->allocate(x->io->user, x->log_cap * sizeof(Saved)));
    x->taken = static_cast<Array*>(x->io->allocate(x->io->user, x->log_cap * sizeof(Array)));
    x->dropped = static_cast<Array*>(x->io->allocate(x->io->user, x->log_cap * sizeof(Array)));
    // Attached before the checks so that dmt_match_index_free can release whatever was obtained.
    m->match_index = x;
    Charge(x, charge);
    if (!x->saved || !x->taken || !x->dropped || !NewChunk(x)) {
      dmt_match_index_free(m);
      return DMT_E_NO_MEMORY;
    }
    x->next_free = 0;
  }
  ClearSearch(x);
  x->counter[0] = first0;
  x->counter[1] = first1;
  // One direction serves both sections, so a nonzero counter in either makes both count down. A
  // section whose counter is 0 must then receive no phrases.
  x->direction = first0 || first1 ? -1 : 1;
  return DMT_OK;
}

// Follows the key until it leaves the trie and adds the rest there. With abcd held, root a has a
// child b with the tail cd; inserting abxy clears b, gives it a child c with the tail d, then a
// child x with the tail y. A one-byte key uses up a code too, which keeps codes in step with the
// caller's numbering. Inserting a key again replaces its code and section.
int32_t dmt_match_index_insert(dmt_model* m, uint32_t section, const uint8_t* key, uint32_t n) {
  dmt_match_index* x = m ? m->match_index : nullptr;
  if (!x || section > 1 || !key || n == 0 || n > 255) return DMT_E_ARGUMENT;
  const uint32_t counter = x->counter[section];
  int32_t code;
  // Counting down uses the value after the decrement: a counter of 110 gives 109 first.
  if (x->direction < 0) code = static_cast<int32_t>(--x->counter[section]);
  else code = static_cast<int32_t>(x->counter[section]++);
  const uint32_t roots_used = x->roots_used, tails_used = x->tails_used,
                 tails_charged = x->tails_charged;
  x->saved_n = x->taken_n = x->dropped_n = 0;
  bool ok = true;
  bool new_root = false;
  const uint8_t k0 = key[0];
  if (!(x->present[k0 / 8] & (1u << (k0 % 8)))) {
    if (x->roots_used == x->roots_cap) {
      const uint32_t cap = x->roots_cap + kRootStep;
      Root* grown = nullptr;
      if (dmt_pool_charge(x->io, kRootStepBytes)) {
        grown = static_cast<Root*>(x->io->allocate(x->io->user, cap * sizeof(Root)));
        if (!grown) dmt_pool_uncharge(x->io, kRootStepBytes);
      }
      if (!grown) {
        // Nothing but the counter has changed yet, so restoring it is the whole undo.
        x->counter[section] = counter;
        return DMT_E_NO_MEMORY;
      }
      if (x->roots_used) std::memcpy(grown, x->roots, x->roots_used * sizeof(Root));
      if (x->roots) x->io->release(x->io->user, x->roots);
      x->roots = grown;
      x->roots_cap = cap;
      Charge(x, kRootStepBytes);
    }
    x->root_of[k0] = static_cast<uint8_t>(x->roots_used);
    x->roots[x->roots_used++] = Root{0, 0};
    x->present[k0 / 8] |= static_cast<uint8_t>(1u << (k0 % 8));
    new_root = true;
  }
  Parent parent{true, x->root_of[k0]};
  uint32_t i = 1;
  bool done = n == 1;  // a single byte has no entry of its own: it is never matched
  while (ok && !done) {
    bool found = false;
    const uint32_t count = CountOf(x, parent), array = ArrayOf(x, parent);
    const uint32_t pos = count ? Find(x, array, count, key[i], &found) : 0;
    if (!found) {
      // The key's remainder goes on one entry: if a 5-byte key leaves the trie at i = 2, the child
      // stands for key[2] and its tail is the last 2 bytes.
      const uint32_t e = AddChild(x, parent, key[i]);
      if (e == kNone) {
        ok = false;
        break;
      }
      ++i;
      if (i < n) {
        ok = SetTail(x, e, key + i, n - i);
        At(x, e).code = ~code;
      } else {
        At(x, e).code = code;
      }
      At(x, e).section = static_cast<uint8_t>(section);
      done = true;
      break;
    }
    uint32_t e = array + pos;
    ++i;
    if (IsTail(At(x, e))) {
      // Another phrase shares this tail: move the tail down while the two agree.
      const Entry old = At(x, e);
      uint8_t tail[255];
      // Copied out because the entry is overwritten next and SetTail may release the arena before
      // it reads its source bytes.
      std::memcpy(tail, TailBytes(x, old), old.count);
      const uint32_t tl = old.count;
      Save(x, Parent{false, e});
      At(x, e) = Entry{kNoCode, 0, 0, old.byte, 0};
      uint32_t cur = e, j = 0;
      while (ok && j < tl && i < n && tail[j] == key[i]) {
        cur = AddChild(x, Parent{false, cur}, tail[j]);
        ok = cur != kNone;
        ++j;
        ++i;
      }
      if (!ok) break;
      // If the whole tail agreed, the old phrase ends at cur and gets its plain code. Otherwise
      // its next byte becomes a child, which keeps the ~code form only if bytes remain for a tail.
      if (j == tl) {
        At(x, cur).code = ~old.code;
        At(x, cur).section = old.section;
      } else {
        const uint32_t r = AddChild(x, Parent{false, cur}, tail[j]);
        if (r == kNone) {
          ok = false;
          break;
        }
        if (j + 1 < tl) {
          ok = SetTail(x, r, tail + j + 1, tl - j - 1);
          At(x, r).code = old.code;
        } else {
          At(x, r).code = ~old.code;
        }
        At(x, r).section = old.section;
      }
      e = cur;
    }
    if (i == n) {
      // Children below the entry stay reachable, since only code and section change.
      Save(x, Parent{false, e});
      At(x, e).code = code;
      At(x, e).section = static_cast<uint8_t>(section);
      done = true;
      break;
    }
    parent = Parent{false, e};
  }
  if (ok) {
    // An array taken and replaced within one insertion is in both logs, so only one log may be
    // freed: dropped on success, taken on failure.
    for (uint32_t a = 0; a < x->dropped_n; ++a) Give(x, x->dropped[a].at, x->dropped[a].size);
    return DMT_OK;
  }
  // Undo in reverse order: every saved parent back, the arrays taken freed, the tails dropped.
  for (uint32_t s = x->saved_n; s-- > 0;) {
    // An entry can be saved more than once, as when its tail is split and it then gains children;
    // going backwards leaves the oldest copy in place.
    const Saved& sv = x->saved[s];
    if (sv.at & kRootFlag) x->roots[sv.at & ~kRootFlag] = Root{sv.entry.link, sv.entry.count};
    else At(x, sv.at) = sv.entry;
  }
  // Must follow the restore: saved parents can lie inside taken arrays, and restoring them later
  // would overwrite free-list links. Chunks and root slots gained meanwhile stay allocated and
  // charged.
  for (uint32_t a = 0; a < x->taken_n; ++a) Give(x, x->taken[a].at, x->taken[a].size);
  dmt_pool_uncharge(x->io, x->tails_charged - tails_charged);
  Uncharge(x, x->tails_charged - tails_charged);
  x->tails_used = tails_used;
  x->tails_charged = tails_charged;
  if (new_root) {
    // The new root took the last slot, so lowering the count removes it.
    x->roots_used = roots_used;
    x->present[k0 / 8] &= static_cast<uint8_t>(~(1u << (k0 % 8)));
  }
  x->counter[section] = counter;
  return DMT_E_NO_MEMORY;
}

int32_t dmt_match_index_lookup(const dmt_match_index* x, const uint8_t* in, uint32_t* length,
                               uint32_t* section) {
  const uint32_t l = *length;
  *length = 0;
  if (!x || l < 2 || !(x->present[in[0] / 8] & (1u << (in[0] % 8)))) return -1;
  const Root& r = x->roots[x->root_of[in[0]]];
  uint32_t array = r.array, count = r.count;
  int32_t best = -1;
  uint32_t i = 1;
  while (count > 0) {
    bool found = false;
    const uint32_t pos = Find(x, array, count, in[i], &found);
    if (!found) break;
    const Entry& e = At(x, array + pos);
    ++i;
    // A phrase ending here is only remembered, as a longer one may follow. With ab as code 3 and
    // abcd as code 7, the input abcx fails on the tail d and returns 3 with length 2, while abcd
    // returns 7 with length 4.
    if (e.code >= 0) {
      best = e.code;
      *length = i;
      *section = e.section;
    } else if (e.code != kNoCode) {
      // The length test keeps memcmp inside the input. Nothing lies below a tail, so a match is
      // the longest phrase and a mismatch leaves the best one so far.
      if (i + e.count <= l && std::memcmp(in + i, TailBytes(x, e), e.count) == 0) {
        *length = i + e.count;
        *section = e.section;
        return ~e.code;
      }
      break;
    }
    if (i >= l) break;
    array = e.link;
    count = e.count;
  }
  return best;
}

void dmt_match_index_free(dmt_model* m) {
  if (!m || !m->match_index) return;
  FreeAll(m->match_index);
  m->match_index = nullptr;
  // FreeAll returns charges to the pool only, so the model's usage is cleared here.
  m->index_bytes = 0;
}

// Running out of memory still returns DMT_OK, with the outcome in the flags and fallback fields.
int32_t dmt_build_match_index(dmt_model* m, uint32_t smallest, uint32_t largest) {
  if (!m || !m->dict) return DMT_E_ARGUMENT;
  dmt_dict* d = m->dict;
  const dmt_section* secs[2] = {d->sections[0], d->sections[1]};
  uint32_t lo = 255, hi = 0;
  for (const dmt_section* s : secs) {
    if (!s || !s->data || s->groups == 0) continue;
    lo = s->m1 + 1u < lo ? s->m1 + 1u : lo;
    hi = s->largest > hi ? s->largest : hi;
  }
  // Without a usable section lo is 255 and hi is 0, which makes the range empty.
  if (largest > hi) largest = hi;
  if (smallest < lo) smallest = lo;
  // Per section, the codes of the lengths smallest..largest are contiguous: the builder counts
  // down from the code after the last of them.
  auto group_end = [](const dmt_section* s, uint32_t len) -> uint32_t {
    // First code of the first group longer than len.
    if (len <= s->m1) return 0;
    // With m1 = 1 and three groups, for lengths 2 to 4, len 3 gives first_codes[2], where length 4
    // begins; len 9 is cut to first_codes[3], the end of the last group.
    const uint32_t g = len - s->m1;
    return s->first_codes[g < s->groups ? g : s->groups];
  };
  uint32_t first[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    if (secs[k] && secs[k]->data && secs[k]->groups) first[k] = group_end(secs[k], largest);
  d->flags &= ~(DMT_MF_MATCH_INDEX | DMT_MF_SORTED_SEARCH);
  m->fallback_limit = 0;
  m->fallback_left = 0;
  if (smallest > largest) {
    d->flags |= DMT_MF_MATCH_INDEX;
    return DMT_OK;
  }
  if (dmt_match_index_create_or_reset(m, first[0], first[1]) != DMT_OK) {
    d->flags |= DMT_MF_SORTED_SEARCH;
    m->fallback_limit = largest;
    const dmt_section* s0 = secs[0];
    if (s0 && s0->data && largest > s0->m1 && largest - s0->m1 <= s0->groups) {
      const uint32_t g = largest - s0->m1 - 1;
      m->fallback_left = s0->first_codes[g + 1] - s0->first_codes[g];
    }
    return DMT_OK;
  }
  // Going from the longest down, an index that fills up lacks only part of one length and the
  // shorter ones, which one limit and one count can describe.
  for (uint32_t len = largest; len >= smallest && len > 0; --len) {
    for (int k = 0; k < 2; ++k) {
      const dmt_section* s = secs[k];
      if (!s || !s->data || len <= s->m1 || len - s->m1 > s->groups) continue;
      const uint32_t g = len - s->m1 - 1;
      const uint32_t from = s->first_codes[g], to = s->first_codes[g + 1];
      // c falls in step with the section's counter, so the insertion gives the phrase code c
      // without being passed it.
      for (uint32_t c = to; c-- > from;) {
        const uint8_t* p = s->data + s->group_pos[g] + (c - from) * len;
        if (dmt_match_index_insert(m, static_cast<uint32_t>(k), p, len) != DMT_OK) {
          // Full: the index keeps serving what it holds, the sorted search the phrases left
          // out (this length's first ones) and every shorter length.
          d->flags |= DMT_MF_MATCH_INDEX | DMT_MF_SORTED_SEARCH;
          m->fallback_limit = len;
          // The failed phrase counts as left out: if a group's codes are 100 to 109 and 104 fails,
          // 104 - 100 + 1 = 5 remain. A failure in section 1 gives 0, since section 0 of this
          // length is already in.
          m->fallback_left = k == 0 ? c - from + 1 : 0;
          return DMT_OK;
        }
      }
    }
  }
  d->flags |= DMT_MF_MATCH_INDEX;
  return DMT_OK;
}
