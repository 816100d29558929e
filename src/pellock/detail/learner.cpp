/*
 * Learns a table of phrases from sample data: it counts bytes and byte pairs, then joins
 * neighbouring symbols whose score reaches a threshold for their combined length. Single bytes
 * come first in the table, and a merged symbol names two earlier ones as its parts. An index of
 * byte strings finds a symbol by its bytes and keeps two symbols from sharing one string.
 * dmt_begin_merging prepares and counts, dmt_end_merging_round merges and lists the symbols used,
 * dmt_export_symbols hands them to the counting side, and dmt_cut_symbols empties the table for
 * another round. The learner can also be saved and loaded.
 */
#include "pellock/detail/learner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/learn.h"
#include "pellock/detail/rtfile.h"
#include "pellock/dmt_errors.h"

namespace {

// Slots in one page of the symbol-to-expansion map. The charges below are bookkeeping amounts, not
// allocation sizes: a page counts as 2048 * 4 = 8192 bytes even where its pointers take 8 bytes
// each. Allocation and release must name the same figure for the pool's account to balance.
constexpr uint32_t kPageEntries = 2048;
constexpr uint32_t kPageCharge = kPageEntries * 4;   // 32-bit entries, as the format counts them
constexpr uint32_t kLevelCharge = 6144;              // 256 buckets of 20 bytes and their marks
constexpr uint32_t kIndexCharge = 68;
constexpr uint32_t kJoinMinimum = 1024;
constexpr uint32_t kListGrowth = 64;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr float kBase = 2.718f;

// Worked out again from the length when the record is freed, so a record's length must stay fixed
// while it lives.
uint32_t RecordCharge(uint32_t length) { return 17 + length; }

// Letters and digits of the C locale: everything else starts a punctuation class.
bool Alphanumeric(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Orders by bytes, and puts the shorter first when one string is a prefix of the other. The trees
// of one level hold strings of a single length, so there the bytes alone decide.
int32_t CompareExpansions(const void* fresh, const void* stored, void*) {
  const auto* a = static_cast<const dmt_expansion*>(fresh);
  const auto* b = static_cast<const dmt_expansion*>(stored);
  const uint32_t n = std::min(a->length, b->length);
  const int c = std::memcmp(a->bytes, b->bytes, n);
  if (c != 0) return c;
  return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// A registered record has two holders, its tree and its page slot, and each gives up its share
// here. The memory goes back with the second release, whichever holder comes last.
void ReleaseExpansion(void* value, void* scratch) {
  auto* e = static_cast<dmt_expansion*>(value);
  auto* io = static_cast<dmt_iocontext*>(scratch);
  if (--e->references == 0) dmt_pool_free_charged(io, e, RecordCharge(e->length));
}

// Null for a symbol that was never registered, whether its page is beyond the map, not yet made,
// or has an empty slot.
dmt_expansion* ExpansionOf(const dmt_learner* x, uint32_t symbol) {
  const uint32_t page = symbol / kPageEntries;
  if (page >= x->page_count || !x->pages[page]) return nullptr;
  return x->pages[page][symbol % kPageEntries];
}

// Clearing the trees drops one reference of each record and leaves the page slots valid, so the
// walk over the pages can drop the second and free it. Also runs on a learner that has no index
// yet: the counts are zero then and both loops do nothing.
void FreeIndex(dmt_iocontext* io, dmt_learner* x) {
  for (uint32_t l = 0; l < x->level_count; ++l) {
    if (!x->levels[l]) continue;
    for (uint32_t b = 0; b < 256; ++b) dmt_btree_clear(&x->levels[l][b]);
    dmt_pool_free_charged(io, x->levels[l], kLevelCharge);
  }
  io->release(io->user, x->levels);
  x->levels = nullptr;
  x->level_count = 0;
  for (uint32_t p = 0; p < x->page_count; ++p) {
    if (!x->pages[p]) continue;
    for (uint32_t k = 0; k < kPageEntries; ++k)
      if (x->pages[p][k]) ReleaseExpansion(x->pages[p][k], io);
    dmt_pool_free_charged(io, x->pages[p], kPageCharge);
  }
  io->release(io->user, x->pages);
  x->pages = nullptr;
  x->page_count = 0;
  // The fixed charge is given back when something shows that an index was begun. It must be tested
  // before the join buffers and the registered count are cleared below.
  if (x->registered || x->join[0] || x->join[1]) dmt_pool_uncharge(io, kIndexCharge);
  for (int i = 0; i < 2; ++i) {
    dmt_pool_free(io, x->join[i]);
    x->join[i] = nullptr;
    x->join_cap[i] = x->join_length[i] = 0;
  }
  x->registered = 0;
}

// Moves a pointer array to a larger block and leaves the new entries zero, which the callers read
// as not yet made. These arrays come from io->allocate and not the pool, so FreeIndex hands them
// back with io->release. On failure the old array stays in place.
bool Grow(dmt_iocontext* io, void** array, uint32_t old_n, uint32_t new_n, uint32_t size) {
  auto* grown = static_cast<uint8_t*>(io->allocate(io->user, new_n * size));
  if (!grown) return false;
  std::memset(grown, 0, new_n * size);
  if (*array) {
    std::memcpy(grown, *array, old_n * size);
    io->release(io->user, *array);
  }
  *array = grown;
  return true;
}

// A write that fails and one that takes fewer bytes than asked give the same error; zero bytes
// succeed without calling the writer.
int32_t WriteAll(dmt_write_fn write, void* handle, const void* p, uint32_t n) {
  if (n == 0) return DMT_OK;
  const int32_t w = write(handle, p, n);
  return (w < 0 || static_cast<uint32_t>(w) != n) ? DMT_E_SHORT_WRITE : DMT_OK;
}

// Without a progress callback nothing stops the work. A callback that returns 0 does, and the
// passes then end with DMT_E_NOT_FOUND.
bool Stopped(dmt_iocontext* io, uint32_t a, uint32_t b) {
  return io->progress &&
         io->progress(io->progress_value, static_cast<int32_t>(a), static_cast<int32_t>(b), io) == 0;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Ranks from the largest value down, equal values sharing the rank of the first of them.
void Ranks(const float* values, uint32_t n, uint32_t* ranks) {
  struct Pair {
    float value;
    uint32_t index;
  };
  Pair* sorted = new Pair[n];
  for (uint32_t i = 0; i < n; ++i) sorted[i] = {values[i], i};
  std::sort(sorted, sorted + n, [](const Pair& a, const Pair& b) {
    return a.value != b.value ? a.value > b.value : a.index < b.index;
  });
  // Ranks are filled in sorted order, so the rank of the equal value before is already known.
  // Values 0.5, 0.2, 0.5 get ranks 1, 3, 1: the rank after a tie skips ahead.
  for (uint32_t i = 0; i < n; ++i)
    ranks[sorted[i].index] = i > 0 && sorted[i].value == sorted[i - 1].value
                                 ? ranks[sorted[i - 1].index]
                                 : i + 1;
  delete[] sorted;
}

// The references of a symbol and of all its parts.
void Reference(dmt_learner* x, uint32_t s) {
  // Recurses into the left part and loops on the right one, until a single byte ends each branch.
  // This ends because the parts of a merged symbol have lower numbers than the symbol itself.
  while (true) {
    dmt_symbol& y = x->table[s];
    // Saturates at 65535, the most that the 16-bit field in the learner file can carry.
    if (y.references < 0xFFFF) ++y.references;
    if (y.flags & DMT_SYM_SINGLE) return;
    Reference(x, y.left);
    s = y.right;
  }
}

// DMT_LF_CLASS_AGREE wins when both rules are set: the two symbols must then start in the same
// class. Under DMT_LF_CLASS_PUNCT alone, a symbol that starts with punctuation may follow only one
// made wholly of punctuation, so a comma can join a comma but not a letter.
bool ClassesAllow(const dmt_model* m, uint8_t fa, uint8_t fb) {
  const uint32_t flags = m->learning.flags;
  if (flags & DMT_LF_CLASS_AGREE) return (fa & DMT_SYM_PUNCT_START) == (fb & DMT_SYM_PUNCT_START);
  if ((flags & DMT_LF_CLASS_PUNCT) && (fb & DMT_SYM_PUNCT_START)) return (fa & DMT_SYM_PUNCT_ONLY) != 0;
  return true;
}

// Eight thresholds are kept, for combined lengths 1 to 8; longer joins share the last one. Length
// 5 reads entry 4, length 12 reads entry 7.
float Threshold(const dmt_learner* x, uint32_t length) {
  return x->thresholds[std::min<uint32_t>(length, 8) - 1];
}

// The score of (a, b) when the rules allow the join, else 0 with *allowed false.
float JoinScore(const dmt_model* m, uint32_t a, uint32_t b, bool* allowed) {
  const dmt_learner* x = m->learner;
  const dmt_symbol& sa = x->table[a];
  const dmt_symbol& sb = x->table[b];
  *allowed = ClassesAllow(m, sa.flags, sb.flags) && uint32_t{sa.length} + sb.length <= x->largest;
  return *allowed ? dmt_learner_score(m, a, b) : 0.0f;
}

// Makes the symbol (a, b), or finds the one standing for the same bytes. kNone when the table is
// full or memory is short.
uint32_t Create(dmt_model* m, uint32_t a, uint32_t b) {
  dmt_learner* x = m->learner;
  if (x->symbols >= x->capacity) return kNone;
  if (dmt_join_expansions(m, 0, a, b) != DMT_OK) return kNone;
  // The bytes are registered under the next free number before the table entry is written. Since
  // x->symbols moves on only at the end, a failure here leaves no half-made symbol in the table.
  const int32_t rc = dmt_register_expansion(m, x->symbols, x->join[0], x->join_length[0]);
  // Other parts can spell the same bytes: "ab" + "c" and "a" + "bc" both give "abc". The symbol
  // that already has them is used, and a failed lookup returns -1, which casts to kNone.
  if (rc == 1) return static_cast<uint32_t>(dmt_find_expansion(x, x->join[0], x->join_length[0]));
  if (rc != DMT_OK) return kNone;
  const dmt_symbol& sa = x->table[a];
  const dmt_symbol& sb = x->table[b];
  dmt_symbol& s = x->table[x->symbols];
  // Starts with no uses and one reference. The probability treats the parts as independent, so 0.1
  // and 0.2 give 0.02. The flag mask keeps punctuation-start when a has it and punctuation-only
  // when both have it, and drops the single and used marks of the parts.
  s = dmt_symbol{a, b, sa.probability * sb.probability, 0, 1,
                 static_cast<uint8_t>(sa.length + sb.length),
                 static_cast<uint8_t>(((sb.flags & DMT_SYM_PUNCT_ONLY) | DMT_SYM_PUNCT_START) & sa.flags)};
  Reference(x, a);
  Reference(x, b);
  return x->symbols++;
}

// The merge decision for a, b followed by c (kNone for none): the symbol to use for (a, b), or
// kNone when a stays alone.
uint32_t Decide(dmt_model* m, uint32_t a, uint32_t b, uint32_t c) {
  dmt_learner* x = m->learner;
  bool ok = false;
  const float ab = JoinScore(m, a, b, &ok);
  if (!ok) return kNone;
  const uint32_t lab = uint32_t{x->table[a].length} + x->table[b].length;
  if (ab < Threshold(x, lab)) return kNone;
  // Looks one symbol ahead, so that a weak join does not take b away from a stronger one with c.
  if (c != kNone) {
    bool bc_ok = false;
    const float bc = JoinScore(m, b, c, &bc_ok);
    if (bc_ok && bc > ab) {
      // Made now so that the sweep finds it in the index when it moves on to b. Beating ab, which
      // has reached its own threshold, is the test bc has to pass here.
      if (dmt_find_pair(m, 1, b, c) < 0) Create(m, b, c);
      return kNone;
    }
  }
  return Create(m, a, b);
}

// Early in a run this is the probability stored with the symbol. Once DMT_LF_USE_RATIO is set it
// is the symbol's share of all uses so far, with 0 when nothing has been counted.
float Probability(const dmt_model* m, uint32_t s) {
  const dmt_learner* x = m->learner;
  if (m->learning.flags & DMT_LF_USE_RATIO)
    return x->pass_uses ? static_cast<float>(x->table[s].uses) / static_cast<float>(x->pass_uses)
                        : 0.0f;
  return x->table[s].probability;
}

// Marks the merged symbols left in the settled part of the exchange buffer. References grow once
// for each occurrence, while the used flag decides whether dmt_end_merging_round lists the symbol.
void MarkUsed(dmt_learner* x, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    dmt_symbol& s = x->table[x->exchange[i]];
    if (s.flags & DMT_SYM_SINGLE) continue;
    s.flags |= DMT_SYM_USED;
    Reference(x, x->exchange[i]);
  }
}

}  // namespace

// Returns the model's learner and makes it on the first call. The symbol table and the index are
// not made here; dmt_prepare_symbols does that.
dmt_learner* dmt_model_learner(dmt_model* m) {
  if (m->learner) return m->learner;
  dmt_iocontext* io = m->io;
  auto* x = static_cast<dmt_learner*>(dmt_pool_zalloc(io, 1, sizeof(dmt_learner)));
  if (!x) return nullptr;
  x->pair_counts = static_cast<uint32_t*>(dmt_pool_zalloc(io, 65536, 4));
  x->pair_probability = static_cast<float*>(dmt_pool_zalloc(io, 65536, 4));
  // Attached before the arrays are checked, because dmt_learner_free finds the learner through the
  // model and cleans up a partly built one.
  m->learner = x;
  if (!x->pair_counts || !x->pair_probability) {
    dmt_learner_free(m);
    return nullptr;
  }
  const dmt_learning* l = dmt_model_learning(m);
  for (int i = 0; i < 3; ++i) x->settings[i] = static_cast<int32_t>(l->learner[i]);
  x->pass_budget = l->learner[3];
  x->largest = m->largest_phrase ? m->largest_phrase : 8;
  x->capacity = l->pair_limit;
  return x;
}

// Does nothing without a learner, and clears the pointer at the end so that a later
// dmt_model_learner starts afresh. The learner itself goes last, since the other blocks are
// reached through it.
void dmt_learner_free(dmt_model* m) {
  dmt_learner* x = m->learner;
  if (!x) return;
  dmt_iocontext* io = m->io;
  FreeIndex(io, x);
  dmt_pool_free(io, x->pair_counts);
  dmt_pool_free(io, x->pair_probability);
  dmt_pool_free(io, x->exchange);
  dmt_pool_free(io, x->piece);
  dmt_pool_free(io, x->list);
  dmt_pool_free(io, x->table);
  dmt_pool_free(io, x);
  m->learner = nullptr;
}

// ---- Pair index ----

int32_t dmt_pair_index_create(dmt_model* m, uint32_t capacity) {
  // The argument is checked here, but dmt_register_expansion goes by x->capacity, so the caller
  // must have set that before the single bytes are registered below.
  if (capacity < DMT_SINGLE_SYMBOLS) return DMT_E_ARGUMENT;
  dmt_learner* x = m->learner;
  dmt_iocontext* io = m->io;
  FreeIndex(io, x);
  if (!dmt_pool_charge(io, kIndexCharge)) return DMT_E_NO_MEMORY;
  for (int i = 0; i < 2; ++i) {
    x->join[i] = static_cast<uint8_t*>(dmt_pool_alloc(io, kJoinMinimum));
    if (!x->join[i]) return DMT_E_NO_MEMORY;
    x->join_cap[i] = kJoinMinimum;
  }
  x->registered = 0;
  for (uint32_t b = 0; b < DMT_SINGLE_SYMBOLS; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const int32_t rc = dmt_register_expansion(m, b, &byte, 1);
    // A return of 1, bytes already known, is not an error code, so it is turned into one; in a
    // fresh index each byte has to be new.
    if (rc != DMT_OK) return rc < 0 ? rc : DMT_E_DICT_MAGIC;
  }
  return DMT_OK;
}

// Enters a symbol's bytes in both directions: bytes to symbol in the tree for their length and
// first byte, symbol to bytes in its page slot. Returns 1 when another symbol already has the
// bytes, and leaves that one untouched. A length over 255 is refused because dmt_symbol keeps it
// in 8 bits.
int32_t dmt_register_expansion(dmt_model* m, uint32_t symbol, const uint8_t* bytes,
                               uint32_t length) {
  dmt_learner* x = m->learner;
  dmt_iocontext* io = m->io;
  if (symbol >= x->capacity || x->registered >= x->capacity || length == 0 || length > 255)
    return DMT_E_DICT_MAGIC;
  if (length > x->level_count) {
    if (!Grow(io, reinterpret_cast<void**>(&x->levels), x->level_count, length, sizeof(void*)))
      return DMT_E_NO_MEMORY;
    x->level_count = length;
  }
  dmt_btree*& level = x->levels[length - 1];
  if (!level) {
    level = static_cast<dmt_btree*>(dmt_pool_alloc_charged(io, 256 * sizeof(dmt_btree), kLevelCharge));
    if (!level) return DMT_E_NO_MEMORY;
    for (uint32_t b = 0; b < 256; ++b) dmt_btree_init(&level[b], io, CompareExpansions, ReleaseExpansion, io);
  }
  // Symbol 5000 lies in page 2, slot 5000 - 4096 = 904.
  const uint32_t page = symbol / kPageEntries;
  if (page >= x->page_count) {
    if (!Grow(io, reinterpret_cast<void**>(&x->pages), x->page_count, page + 1, sizeof(void*)))
      return DMT_E_NO_MEMORY;
    x->page_count = page + 1;
  }
  if (!x->pages[page]) {
    x->pages[page] = static_cast<dmt_expansion**>(
        dmt_pool_alloc_charged(io, kPageEntries * sizeof(void*), kPageCharge));
    if (!x->pages[page]) return DMT_E_NO_MEMORY;
    std::memset(x->pages[page], 0, kPageEntries * sizeof(void*));
  }
  // A slot is filled once. Reusing a symbol number takes a rebuilt index, as in dmt_cut_symbols.
  if (x->pages[page][symbol % kPageEntries]) return DMT_E_DICT_MAGIC;
  auto* e = static_cast<dmt_expansion*>(
      dmt_pool_alloc_charged(io, sizeof(dmt_expansion) + length, RecordCharge(length)));
  if (!e) return DMT_E_NO_MEMORY;
  // The bytes sit in the same block right behind the record, so one free releases both and the
  // caller's buffer can be reused at once.
  auto* copy = reinterpret_cast<uint8_t*>(e + 1);
  std::memcpy(copy, bytes, length);
  *e = dmt_expansion{1, symbol, copy, length};
  const int32_t rc = dmt_btree_insert(&level[bytes[0]], e);
  if (rc != 0) {
    dmt_pool_free_charged(io, e, RecordCharge(length));
    return rc == 1 ? 1 : DMT_E_NO_MEMORY;
  }
  // The record was made with one reference, for the tree; this second one is for the page slot.
  ++e->references;
  x->pages[page][symbol % kPageEntries] = e;
  ++x->registered;
  return DMT_OK;
}

// Returns the symbol that stands for exactly these bytes, or -1. The probe borrows the caller's
// bytes, and a successful search replaces the pointer to it with the stored record.
int32_t dmt_find_expansion(dmt_learner* x, const uint8_t* bytes, uint32_t length) {
  if (length == 0 || length > x->level_count || !x->levels[length - 1]) return -1;
  dmt_expansion probe{0, 0, bytes, length};
  void* found = &probe;
  if (dmt_btree_find(&x->levels[length - 1][bytes[0]], &found) != 0) return -1;
  return static_cast<int32_t>(static_cast<dmt_expansion*>(found)->symbol);
}

// Writes the bytes of a followed by those of b into one of two buffers and leaves the length in
// join_length. With two buffers a pair and its rival can be held at once; a further call on the
// same buffer overwrites the first result.
int32_t dmt_join_expansions(dmt_model* m, uint32_t buffer, uint32_t a, uint32_t b) {
  dmt_learner* x = m->learner;
  const dmt_expansion* ea = ExpansionOf(x, a);
  const dmt_expansion* eb = ExpansionOf(x, b);
  if (!ea || !eb) return DMT_E_DICT_MAGIC;
  const uint32_t n = ea->length + eb->length;
  if (n > x->join_cap[buffer]) {
    const uint32_t cap = std::max(n, kJoinMinimum);
    auto* grown = static_cast<uint8_t*>(dmt_pool_alloc(m->io, cap));
    if (!grown) return DMT_E_NO_MEMORY;
    // The old contents need not be carried over, because both parts are copied in afresh below.
    dmt_pool_free(m->io, x->join[buffer]);
    x->join[buffer] = grown;
    x->join_cap[buffer] = cap;
  }
  std::memcpy(x->join[buffer], ea->bytes, ea->length);
  std::memcpy(x->join[buffer] + ea->length, eb->bytes, eb->length);
  x->join_length[buffer] = n;
  return DMT_OK;
}

// Looks the pair up by its joined bytes, not by its parts, so it also finds a symbol that was
// built from a different split. A failed join reads as not found.
int32_t dmt_find_pair(dmt_model* m, uint32_t buffer, uint32_t a, uint32_t b) {
  if (dmt_join_expansions(m, buffer, a, b) != DMT_OK) return -1;
  dmt_learner* x = m->learner;
  return dmt_find_expansion(x, x->join[buffer], x->join_length[buffer]);
}

// Starts an empty table and drops the symbols it held. x->symbols stays 0 until the statistics
// pass or the loader fills in the single bytes, though their expansions are registered here
// already.
int32_t dmt_prepare_symbols(dmt_model* m, uint32_t capacity) {
  dmt_learner* x = dmt_model_learner(m);
  if (!x) return DMT_E_NO_MEMORY;
  if (capacity < DMT_SINGLE_SYMBOLS) return DMT_E_ARGUMENT;
  dmt_pool_free(m->io, x->table);
  x->symbols = 0;
  x->capacity = capacity;
  x->table = static_cast<dmt_symbol*>(dmt_pool_zalloc(m->io, capacity, sizeof(dmt_symbol)));
  if (!x->table) return DMT_E_NO_MEMORY;
  const int32_t rc = dmt_pair_index_create(m, capacity);
  if (rc != DMT_OK) {
    // Leaves no table behind without its index, since other methods take a non-null table as the
    // sign that the learner is ready.
    dmt_pool_free(m->io, x->table);
    x->table = nullptr;
  }
  return rc;
}

// ---- List ----

int32_t dmt_list_reset(dmt_model* m, uint32_t size) {
  dmt_learner* x = m->learner;
  // The first test keeps the sum from wrapping; the second keeps 4 bytes per entry within 32 bits,
  // as 0x3FFFFFFF * 4 = 0xFFFFFFFC.
  if (size > 0xFFFFFFFFu - DMT_SINGLE_SYMBOLS || size + DMT_SINGLE_SYMBOLS > 0x3FFFFFFFu)
    return DMT_E_ARGUMENT;
  dmt_pool_free(m->io, x->list);
  x->list_cap = size + DMT_SINGLE_SYMBOLS;
  x->list = static_cast<uint32_t*>(dmt_pool_zalloc(m->io, x->list_cap, 4));
  // The list begins at list_start, not at 0, so callers set list_start before the reset.
  x->list_fill = x->list_start;
  if (!x->list) {
    x->list_cap = 0;
    return DMT_E_NO_MEMORY;
  }
  return DMT_OK;
}

int32_t dmt_list_append(dmt_model* m, uint32_t symbol) {
  dmt_learner* x = m->learner;
  if (x->list_fill >= x->list_cap) {
    // The list pointer and capacity change only after the resize succeeds, so a failure keeps the
    // entries already listed.
    auto* grown = static_cast<uint32_t*>(dmt_pool_resize(m->io, x->list, 4 * (x->list_cap + kListGrowth)));
    if (!grown) return DMT_E_NO_MEMORY;
    x->list = grown;
    x->list_cap += kListGrowth;
  }
  x->list[x->list_fill++] = symbol;
  return DMT_OK;
}

// Writes the symbol's bytes to out and returns how many. The left part is expanded by recursion
// and the right by the loop, until a single symbol gives its byte from left. For ("th", "e") the
// recursion writes 2 bytes, the loop adds the last, and the result is 3. out needs room for the
// symbol's whole length.
uint32_t dmt_expand_symbol(const dmt_learner* x, uint32_t symbol, uint8_t* out) {
  uint32_t n = 0;
  while (!(x->table[symbol].flags & DMT_SYM_SINGLE)) {
    n += dmt_expand_symbol(x, x->table[symbol].left, out + n);
    symbol = x->table[symbol].right;
  }
  out[n] = static_cast<uint8_t>(x->table[symbol].left);
  return n + 1;
}

// ---- Passes ----

int32_t dmt_learner_statistics_pass(dmt_model* m) {
  dmt_learner* x = dmt_model_learner(m);
  if (!x || !x->table) return DMT_E_NO_MEMORY;
  dmt_iocontext* io = m->io;
  // dmt_merge_pass reads through this same buffer without making one, so this pass has to run
  // before it.
  if (!x->piece) {
    x->piece = static_cast<uint8_t*>(dmt_pool_alloc(io, DMT_LEARNER_PIECE));
    if (!x->piece) return DMT_E_NO_MEMORY;
  }
  const int32_t start = io->tell(io->input);
  if (start < 0) return DMT_E_SHORT_READ;
  // The merge pass seeks back to this position to read the same sample a second time.
  x->sample_start = x->resume = static_cast<uint32_t>(start);
  // Carried across pieces, so a pair split between two reads is still counted. No pair is counted
  // for the first byte.
  int32_t previous = -1;
  for (;;) {
    const int32_t got = dmt_read_full(io, io->input, x->piece, DMT_LEARNER_PIECE);
    if (got < 0) return got;
    for (int32_t i = 0; i < got; ++i) {
      ++x->byte_counts[x->piece[i]];
      if (previous >= 0) ++x->pair_counts[previous * 256 + x->piece[i]];
      previous = x->piece[i];
    }
    // Adds to whatever dmt_begin_merging gave back from a loaded learner, so the probabilities
    // below cover old and new data together.
    x->total_bytes += static_cast<uint32_t>(got);
    if (got < static_cast<int32_t>(DMT_LEARNER_PIECE)) break;
    if (Stopped(io, x->total_bytes, 0)) return DMT_E_NOT_FOUND;
  }
  const uint32_t N = x->total_bytes;
  x->total_pairs = N ? N - 1 : 0;
  const float per_byte = N ? 1.0f / static_cast<float>(N) : 0.0f;
  const float per_pair = N > 1 ? 1.0f / static_cast<float>(N - 1) : 0.0f;
  float p[256];
  for (uint32_t b = 0; b < 256; ++b) p[b] = static_cast<float>(x->byte_counts[b]) * per_byte;
  for (uint32_t k = 0; k < 65536; ++k)
    x->pair_probability[k] = static_cast<float>(x->pair_counts[k]) * per_pair;
  uint32_t ranks[256];
  Ranks(p, 256, ranks);
  x->rank_single = 0.0f;
  // The mean rank of a byte, weighted by how often it occurs. Probabilities 0.75 and 0.25 give 1 *
  // 0.75 + 2 * 0.25 = 1.25; the more even the data, the larger the value and the lower the
  // computed thresholds.
  for (uint32_t b = 0; b < 256; ++b) x->rank_single += static_cast<float>(ranks[b]) * p[b];
  auto* pair_ranks = new uint32_t[65536];
  Ranks(x->pair_probability, 65536, pair_ranks);
  x->rank_pair = 0.0f;
  for (uint32_t k = 0; k < 65536; ++k)
    x->rank_pair += static_cast<float>(pair_ranks[k]) * x->pair_probability[k];
  delete[] pair_ranks;

  // Thresholds for combined lengths 1..8: (1/E) x K^-(e + 1), e = 6 for the first P lengths.
  const int32_t p12 = x->settings[2];
  // A negative setting selects the default of 6, and one above 8 is cut to the size of the
  // threshold array.
  const uint32_t P = p12 >= 0 ? (p12 < 8 ? static_cast<uint32_t>(p12) : 8u) : 6u;
  const float inverse = x->rank_single > 0.0f ? 1.0f / x->rank_single : 0.0f;
  for (uint32_t i = 0; i < 8; ++i) {
    const int e = i < P ? 6 : 2;
    // With a mean rank of 1.25, the first P lengths get 0.8 * 2.718^-7, about 0.00073, and the
    // rest 0.8 * 2.718^-3, about 0.040.
    const float power = static_cast<float>(std::pow(static_cast<double>(kBase), -(e + 1.0)));
    x->thresholds[i] = inverse * power;
    // A setting of 0 or more replaces the computed value and is given in millionths: 500 means
    // 0.0005.
    const int32_t fixed = i < P ? x->settings[0] : x->settings[1];
    if (fixed >= 0) x->thresholds[i] = static_cast<float>(fixed * 0.000001);
  }
  for (uint32_t b = 0; b < DMT_SINGLE_SYMBOLS; ++b) {
    const uint8_t c = static_cast<uint8_t>(b);
    x->table[b] = dmt_symbol{b, 0, p[b], x->byte_counts[b], 1, 1,
                             static_cast<uint8_t>(DMT_SYM_SINGLE |
                                                  (Alphanumeric(c) ? 0 : DMT_SYM_PUNCT_START | DMT_SYM_PUNCT_ONLY))};
  }
  // The larger value is kept so that merged symbols loaded from a file stay in the table.
  x->symbols = std::max<uint32_t>(x->symbols, DMT_SINGLE_SYMBOLS);
  x->pass_uses = N;
  return DMT_OK;
}

// Takes the root of the joint probability by combined length, a per-byte mean that lets joins of
// different lengths be compared. Two single bytes use their measured pair frequency: 0.01 gives
// 0.01^(1/2) = 0.1. Other pairs multiply the probabilities of the parts: 0.008 over 3 bytes gives
// 0.2.
float dmt_learner_score(const dmt_model* m, uint32_t a, uint32_t b) {
  const dmt_learner* x = m->learner;
  const dmt_symbol& sa = x->table[a];
  const dmt_symbol& sb = x->table[b];
  const double exponent = 1.0 / (uint32_t{sa.length} + sb.length);
  if ((sa.flags & DMT_SYM_SINGLE) && (sb.flags & DMT_SYM_SINGLE))
    return static_cast<float>(std::pow(static_cast<double>(x->pair_probability[a * 256 + b]), exponent));
  const float product = Probability(m, a) * Probability(m, b);
  return static_cast<float>(std::pow(static_cast<double>(product), exponent));
}

// Replaces pairs by merged symbols in place, from the given position on, and repeats until a round
// changes nothing. Each merge shortens the buffer by one, so the rounds come to an end. The write
// position never passes the read position, as a step reads at least as many symbols as it writes.
void dmt_merge_sweep(dmt_model* m, uint32_t from) {
  dmt_learner* x = m->learner;
  uint32_t* s = x->exchange;
  for (bool changed = true; changed;) {
    changed = false;
    uint32_t out = from, i = from;
    const uint32_t n = x->exchange_fill;
    while (i < n) {
      const uint32_t a = s[i];
      if (i + 1 >= n) {
        s[out++] = a;
        ++i;
        continue;
      }
      const uint32_t b = s[i + 1];
      const uint32_t c = i + 2 < n ? s[i + 2] : kNone;
      const int32_t ab = dmt_find_pair(m, 0, a, b);
      uint32_t chosen = kNone;
      if (ab < 0) {
        chosen = Decide(m, a, b, c);
      } else {
        // A known pair skips the score and the threshold. It gives way only when b and c also form
        // a known symbol that is more probable; b then gets its turn in the next step.
        chosen = static_cast<uint32_t>(ab);
        const int32_t bc = c == kNone ? -1 : dmt_find_pair(m, 1, b, c);
        if (bc >= 0 && Probability(m, static_cast<uint32_t>(bc)) > Probability(m, chosen))
          chosen = kNone;
      }
      if (chosen == kNone) {
        s[out++] = a;
        ++i;
        continue;
      }
      // The parts keep the uses they were given earlier; a merge only adds to the new symbol and
      // to the total.
      ++x->table[chosen].uses;
      ++x->pass_uses;
      s[out++] = chosen;
      i += 2;
      changed = true;
    }
    x->exchange_fill = out;
  }
}

// Reads the sample from x->resume and merges it piece by piece. Returns 0 at the end of the
// sample, 1 when the table is full with resume set to the first byte not yet merged, or a negative
// error. After a 1 the caller can export, cut the table and call again.
int32_t dmt_merge_pass(dmt_model* m) {
  dmt_learner* x = m->learner;
  dmt_iocontext* io = m->io;
  dmt_learning* l = dmt_model_learning(m);
  if (!x->exchange) {
    x->exchange = static_cast<uint32_t*>(dmt_pool_alloc(io, 4 * DMT_EXCHANGE_SYMBOLS));
    if (!x->exchange) return DMT_E_NO_MEMORY;
  }
  if (io->seek(io->input, static_cast<int32_t>(x->resume), 0) < 0) return DMT_E_SHORT_READ;
  x->exchange_fill = 0;
  x->processed = 0;
  for (;;) {
    const int32_t got = dmt_read_full(io, io->input, x->piece, DMT_LEARNER_PIECE);
    if (got < 0) return got;
    uint32_t used = 0;
    while (used < static_cast<uint32_t>(got)) {
      // The only place a full table stops the pass: between the parts of a piece.
      if (x->capacity > DMT_SINGLE_SYMBOLS && x->symbols >= x->capacity) {
        // resume counted whole pieces up to here; adding the part of this piece already merged
        // lets the next pass go on without losing or repeating a byte.
        x->resume += used;
        MarkUsed(x, 0, x->exchange_fill);
        x->exchange_fill = 0;
        l->flags |= DMT_LF_EXISTING;
        return 1;
      }
      // Past the budget the observed uses replace the stored probabilities. The flag carries over
      // into later passes until dmt_begin_merging clears it.
      if (!(l->flags & DMT_LF_USE_RATIO) && x->processed >= x->pass_budget)
        l->flags |= DMT_LF_USE_RATIO;
      const uint32_t part = std::min(static_cast<uint32_t>(got) - used,
                                     DMT_EXCHANGE_SYMBOLS - x->exchange_fill);
      // What lies before the last merged symbol is settled.
      uint32_t from = x->exchange_fill;
      while (from > 0 && (x->table[x->exchange[from - 1]].flags & DMT_SYM_SINGLE)) --from;
      // The loop stopped just behind the last merged symbol; one step more includes that symbol,
      // since it may still join the new bytes. With merged symbols at 0 and 1 and single bytes at
      // 2 and 3, the sweep starts at 1.
      if (from > 0) --from;
      for (uint32_t k = 0; k < part; ++k) x->exchange[x->exchange_fill++] = x->piece[used + k];
      used += part;
      x->processed += part;
      x->learned += part;
      if (Stopped(io, x->processed, x->total_bytes)) return DMT_E_NOT_FOUND;
      dmt_merge_sweep(m, from);
      // Still full after a sweep means nothing could be joined. The buffer must be emptied here,
      // or the next part would have size 0 and the loop would not advance.
      if (x->exchange_fill == DMT_EXCHANGE_SYMBOLS) {
        MarkUsed(x, 0, x->exchange_fill);
        x->exchange_fill = 0;
      }
    }
    x->resume += static_cast<uint32_t>(got);
    if (got < static_cast<int32_t>(DMT_LEARNER_PIECE)) break;
  }
  MarkUsed(x, 0, x->exchange_fill);
  x->exchange_fill = 0;
  return 0;
}

// Gets a learner ready for a new sample: makes the table on first use, counts the sample, then
// resets the budget, the probability mode and the list. The input must stand at the start of the
// sample.
int32_t dmt_begin_merging(dmt_model* m) {
  dmt_learner* x = dmt_model_learner(m);
  if (!x) return DMT_E_NO_MEMORY;
  dmt_learning* l = dmt_model_learning(m);
  if (!x->table) {
    int32_t rc = dmt_prepare_symbols(m, l->pair_limit);
    if (rc != DMT_OK) return rc;
    x->list_start = DMT_SINGLE_SYMBOLS;
    rc = dmt_list_reset(m, l->field9);
    if (rc != DMT_OK) return rc;
  }
  // A learner loaded from its file gives the uses of its single-byte and two-byte symbols back
  // to the counts, so the new sample adds to what the old ones taught.
  for (uint32_t s = 0; s < x->symbols; ++s) {
    // A freshly prepared table has no symbols, so the loop does nothing for it. The parts of a
    // two-byte symbol are single bytes, so left and right index the pair counts directly.
    const dmt_symbol& y = x->table[s];
    if (y.flags & DMT_SYM_SINGLE) {
      x->byte_counts[s] += y.uses;
      x->total_bytes += y.uses;
    } else if (y.length == 2) x->pair_counts[y.left * 256 + y.right] += y.uses;
  }
  int32_t rc = dmt_learner_statistics_pass(m);
  if (rc != DMT_OK) return rc;
  x->pass_budget = l->learner[3];
  x->processed = 0;
  l->flags &= ~DMT_LF_USE_RATIO;
  x->list_fill = x->list_start = DMT_SINGLE_SYMBOLS;
  return DMT_OK;
}

// Merges until the sample ends or the table is full, then lists, in table order, the merged
// symbols that were used. The result of the merge pass is handed on, so 1 tells the caller that
// sample data is left.
int32_t dmt_end_merging_round(dmt_model* m) {
  dmt_learner* x = m->learner;
  if (!x || !x->table) return DMT_E_NO_SYMBOLS;
  const int32_t rc = dmt_merge_pass(m);
  if (rc < 0) return rc;
  if (x->symbols == 0) return DMT_E_NO_SYMBOLS;
  x->list_fill = x->list_start;
  for (uint32_t s = DMT_SINGLE_SYMBOLS; s < x->symbols; ++s) {
    if (!(x->table[s].flags & DMT_SYM_USED)) continue;
    if (dmt_list_append(m, s) != DMT_OK) return DMT_E_NO_MEMORY;
  }
  return rc;
}

int32_t dmt_cut_symbols(dmt_model* m) {
  dmt_learner* x = m->learner;
  // The single bytes keep their entries and counts; the merged symbols are dropped just by
  // lowering the count. The index has to be rebuilt as well, since the old expansions would still
  // hold the slots of the numbers about to be reused.
  x->symbols = DMT_SINGLE_SYMBOLS;
  for (uint32_t b = 0; b < DMT_SINGLE_SYMBOLS; ++b) x->table[b].flags &= ~DMT_SYM_USED;
  x->list_fill = x->list_start;
  m->learning.flags &= ~DMT_LF_EXISTING;
  return dmt_pair_index_create(m, x->capacity);
}

int32_t dmt_export_symbols(dmt_model* m, bool final_state) {
  dmt_learner* x = m->learner;
  dmt_learning* l = dmt_model_learning(m);
  // These start the wrong way round, so an empty list leaves largest below smallest and takes the
  // branch without insertions. Lengths 2, 5 and 3 give 2 and 5.
  uint32_t smallest = 2, largest = 1;
  for (uint32_t k = x->list_start; k < x->list_fill; ++k) {
    const uint32_t len = x->table[x->list[k]].length;
    if (k == x->list_start || len < smallest) smallest = len;
    if (k == x->list_start || len > largest) largest = len;
  }
  // The counting side takes the learner's lengths for the run and gives them back afterwards.
  const uint8_t kept_seed = l->smallest_m1;
  const uint32_t kept_largest = m->largest_phrase;
  int32_t rc = DMT_OK;
  if (largest >= smallest) {
    l->smallest_m1 = static_cast<uint8_t>(smallest - 1);
    m->largest_phrase = largest;
    rc = dmt_create_length_trees(m, 4);
    // Large enough for any symbol, as registered lengths end at 255.
    uint8_t bytes[256];
    for (uint32_t k = x->list_start; rc == DMT_OK && k < x->list_fill; ++k) {
      const uint32_t s = x->list[k];
      const uint32_t n = dmt_expand_symbol(x, s, bytes);
      dmt_ktree* t = &m->counting->trees[n];
      bool created = false;
      dmt_rbnode* node = dmt_ktree_insert(t, bytes, &created);
      if (!node) {
        rc = DMT_E_NO_MEMORY;
        break;
      }
      uint32_t count = 0;
      // The count is copied in and out instead of being used in place, so the payload needs no
      // particular alignment.
      std::memcpy(&count, dmt_knode_payload(t, node), 4);
      count += x->table[s].uses;
      std::memcpy(dmt_knode_payload(t, node), &count, 4);
      if (created) ++m->counting->distinct[n];
    }
  } else {
    rc = dmt_create_length_trees(m, 4);
  }
  if (rc == DMT_OK) {
    m->counting->run_size = x->processed;
    rc = dmt_write_learned_run(m, final_state);
  }
  // Reached on failure too: errors above set rc and do not return, so the model gets its own
  // lengths back in each case.
  l->smallest_m1 = kept_seed;
  m->largest_phrase = kept_largest;
  return rc;
}

// ---- Learner file ----

int32_t dmt_write_learner_file(dmt_model* m) {
  dmt_learner* x = m->learner;
  dmt_iocontext* io = m->io;
  if (!x || !x->table) return DMT_E_NO_SYMBOLS;
  void* out = io->output;
  const int32_t p = io->tell(out);
  // Leaves 25 bytes free for the header, whose length field is known only once the sections are
  // out. The output must therefore be seekable.
  if (p < 0 || io->seek(out, p + 25, 0) < 0) return DMT_E_SHORT_WRITE;
  uint8_t b[20];
  // The symbol section.
  dmt_put_be32(b, DMT_MAGIC_SYMBOLS);
  // Only the merged symbols are counted here, though records for the single bytes are written as
  // well.
  dmt_put_be32(b + 4, x->symbols - DMT_SINGLE_SYMBOLS);
  dmt_put_be32(b + 8, FloatBits(x->rank_single));
  dmt_put_be16(b + 12, DMT_SINGLE_SYMBOLS);
  b[14] = 1;
  b[15] = dmt_crc8(b, 15);
  int32_t rc = WriteAll(io->write, out, b, 16);
  for (uint32_t s = 0; rc == DMT_OK && s < x->symbols; ++s) {
    const dmt_symbol& y = x->table[s];
    dmt_put_be32(b, y.left);
    dmt_put_be32(b + 4, y.right);
    dmt_put_be32(b + 8, FloatBits(y.probability));
    dmt_put_be32(b + 12, y.uses);
    dmt_put_be16(b + 16, y.references);
    b[18] = y.length;
    b[19] = y.flags;
    rc = WriteAll(io->write, out, b, 20);
  }
  b[0] = b[1] = 0xFF;
  if (rc == DMT_OK) rc = WriteAll(io->write, out, b, 2);
  // The list section: the values packed at their width.
  const uint32_t c = x->list_fill - x->list_start;
  uint32_t most = 0;
  for (uint32_t k = x->list_start; k < x->list_fill; ++k) most = std::max(most, x->list[k]);
  // The narrowest width that holds the largest listed symbol: 300 needs 9 bits. The loader takes
  // the width from byte 9 of the list header.
  const uint32_t v = static_cast<uint32_t>(bit_length(most));
  dmt_put_be32(b, DMT_MAGIC_LIST);
  dmt_put_be32(b + 4, c);
  b[8] = static_cast<uint8_t>(bit_length(x->list_fill ? x->list_fill - 1 : 0));
  b[9] = static_cast<uint8_t>(v);
  b[10] = dmt_crc8(b, 10);
  if (rc == DMT_OK) rc = WriteAll(io->write, out, b, 11);
  uint16_t crc = 0xFFFF;
  uint64_t acc = 0;
  uint32_t bits = 0;
  // Runs one step past the last entry to flush a partly filled word.
  for (uint32_t k = x->list_start; rc == DMT_OK && k <= x->list_fill; ++k) {
    const bool last = k == x->list_fill;
    if (!last) {
      // Fewer than 32 bits are left over from the step before and v is at most 32, so the
      // accumulator never needs more than 63 bits.
      acc = (acc << v) | x->list[k];
      bits += v;
    } else if (bits) {
      // Pads the last word with zero bits at its low end. Three values of 9 bits make 27, which
      // move up by 5 to fill one word.
      acc <<= 32 - bits;
      bits = 32;
    }
    while (rc == DMT_OK && bits >= 32) {
      dmt_put_be32(b, static_cast<uint32_t>(acc >> (bits - 32)));
      bits -= 32;
      acc &= (uint64_t{1} << bits) - 1;
      crc = dmt_crc16(b, 4, crc);
      rc = WriteAll(io->write, out, b, 4);
    }
  }
  dmt_put_be16(b, crc);
  if (rc == DMT_OK) rc = WriteAll(io->write, out, b, 2);
  if (rc != DMT_OK) return rc;
  const int32_t end = io->tell(out);
  // The header, written last at p.
  uint8_t h[25] = {};
  dmt_put_be32(h, DMT_MAGIC_LEARNER_C);
  h[4] = 0;
  h[5] = 1;
  dmt_put_be64_low(h + 8, x->learned);
  // The length of everything after the header, which the loader checks the section sizes against.
  dmt_put_be32(h + 16, static_cast<uint32_t>(end - p - 25));
  h[24] = dmt_crc8(h, 24);
  if (io->seek(out, p, 0) < 0) return DMT_E_SHORT_WRITE;
  rc = WriteAll(io->write, out, h, 25);
  // Puts the output back behind the last section, so that whatever is written next does not
  // overwrite it.
  if (rc == DMT_OK && io->seek(out, end, 0) < 0) rc = DMT_E_SHORT_WRITE;
  return rc;
}

// Rebuilds the table, the index and the list from a file, reading straight through without
// seeking. Stored records are checked against the symbols before them, and the existing table is
// replaced once the headers have passed their tests.
int32_t dmt_load_learner(dmt_model* m) {
  dmt_iocontext* io = m->io;
  dmt_read_fn read = io->model_read ? io->model_read : io->read;
  void* in = io->model_input;
  auto get = [&](uint8_t* p, uint32_t n) {
    return read(in, p, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_READ;
  };
  uint8_t h[25];
  if (get(h, 25) != DMT_OK) return DMT_E_SHORT_READ;
  const uint32_t magic = dmt_be32(h);
  if (magic == DMT_MAGIC_DICT_PLAIN || magic == DMT_MAGIC_DICT_ONE || magic == DMT_MAGIC_STATISTICS)
    return DMT_E_MODEL_KIND;
  if (magic != DMT_MAGIC_LEARNER_A && magic != DMT_MAGIC_LEARNER_C) return DMT_E_DICT_MAGIC;
  // The sum runs over the stored check byte too, which brings a matching block to 0.
  if (dmt_crc8(h, 25) != 0) return DMT_E_DICT_HEADER_CRC;
  if (h[4] > 0) return DMT_E_DICT_VERSION;
  const uint32_t section_bytes = dmt_be32(h + 16);
  uint8_t s[16];
  if (get(s, 16) != DMT_OK) return DMT_E_SHORT_READ;
  if (dmt_be32(s) != DMT_MAGIC_SYMBOLS) return DMT_E_SYMBOL_MAGIC;
  if (dmt_crc8(s, 16) != 0) return DMT_E_DICT_HEADER_CRC;
  if (dmt_be16(s + 12) != DMT_SINGLE_SYMBOLS || s[14] != 1) return DMT_E_DICT_MAGIC;
  const uint32_t merged = dmt_be32(s + 4);
  const dmt_learning* l = dmt_model_learning(m);
  // The capacity must exceed the number of single symbols, or the subtraction in the test below
  // would wrap. That test also bounds merged before the sum is formed, so the sum cannot wrap
  // either; 300 symbols in all need at least 6000 + 31 = 6031 bytes.
  uint32_t capacity = l->pair_limit > DMT_SINGLE_SYMBOLS ? l->pair_limit : DMT_SYMBOL_CAPACITY_DEFAULT;
  // The symbols must fit both the file's sections (20 bytes each) and the capacity.
  if (merged > capacity - DMT_SINGLE_SYMBOLS ||
      uint64_t{merged + DMT_SINGLE_SYMBOLS} * 20 + 16 + 2 + 11 + 2 > section_bytes)
    return DMT_E_DICT_MAGIC;
  int32_t rc = dmt_prepare_symbols(m, capacity);
  if (rc != DMT_OK) return rc;
  dmt_learner* x = m->learner;
  x->rank_single = BitsFloat(dmt_be32(s + 8));
  const uint32_t total = merged + DMT_SINGLE_SYMBOLS;
  for (uint32_t k = 0; k < total; ++k) {
    uint8_t r[20];
    if (get(r, 20) != DMT_OK) return DMT_E_SHORT_READ;
    dmt_symbol y{dmt_be32(r), dmt_be32(r + 4), BitsFloat(dmt_be32(r + 8)), dmt_be32(r + 12),
                 dmt_be16(r + 16), r[18], r[19]};
    if (k < DMT_SINGLE_SYMBOLS) {
      // Number, byte and length are set from the position and not taken from the file, so they
      // agree with the expansions dmt_prepare_symbols has registered.
      y.flags |= DMT_SYM_SINGLE;
      y.left = k;
      y.length = 1;
      x->table[k] = y;
      x->symbols = k + 1;
      continue;
    }
    y.flags &= static_cast<uint8_t>(~DMT_SYM_SINGLE);
    // Both parts must come earlier in the table. Their expansions are then registered already, and
    // walking down the parts is sure to end at single bytes.
    if (y.left >= k || y.right >= k) return DMT_E_DICT_MAGIC;
    x->table[k] = y;
    rc = dmt_join_expansions(m, 0, y.left, y.right);
    // The joined length must match the stored one, because callers size their buffers and pick
    // thresholds by the stored length.
    if (rc == DMT_OK && (x->join_length[0] > 255 || x->join_length[0] != y.length))
      rc = DMT_E_DICT_MAGIC;
    if (rc == DMT_OK) rc = dmt_register_expansion(m, k, x->join[0], x->join_length[0]);
    // Bytes that an earlier symbol already stands for come back as 1, which is an error in a file.
    if (rc != DMT_OK) return rc == 1 ? DMT_E_DICT_MAGIC : rc;
    x->symbols = k + 1;
  }
  uint8_t tail[2];
  if (get(tail, 2) != DMT_OK) return DMT_E_SHORT_READ;
  uint8_t lh[11];
  if (get(lh, 11) != DMT_OK) return DMT_E_SHORT_READ;
  if (dmt_be32(lh) != DMT_MAGIC_LIST) return DMT_E_DICT_MAGIC;
  if (dmt_crc8(lh, 11) != 0) return DMT_E_DICT_HEADER_CRC;
  const uint32_t c = dmt_be32(lh + 4), v = lh[9];
  // Rounds the packed list up to whole 32-bit words: 3 values of 9 bits are 27 bits, so one word.
  const uint64_t words = (uint64_t{c} * v + 31) / 32;
  const uint64_t used = uint64_t{total} * 20 + 16 + 2 + 11;
  if (v < 1 || v > 32 || used + 4 * words + 2 > section_bytes) return DMT_E_DICT_MAGIC;
  x->list_start = DMT_SINGLE_SYMBOLS;
  // Gives room for exactly c entries behind list_start, so the loop below can store them without
  // growing the list.
  rc = dmt_list_reset(m, c);
  if (rc != DMT_OK) return rc;
  uint16_t crc = 0xFFFF;
  uint64_t acc = 0;
  uint32_t bits = 0;
  for (uint32_t k = 0; k < c; ++k) {
    // Loads another word when fewer than v bits are left. At most 31 bits remain at that point, so
    // 63 is the most the accumulator holds.
    while (bits < v) {
      uint8_t w[4];
      if (get(w, 4) != DMT_OK) return DMT_E_SHORT_READ;
      crc = dmt_crc16(w, 4, crc);
      acc = (acc << 32) | dmt_be32(w);
      bits += 32;
    }
    const uint32_t value = static_cast<uint32_t>((acc >> (bits - v)) & ((uint64_t{1} << v) - 1));
    bits -= v;
    acc &= (uint64_t{1} << bits) - 1;
    // A listed number must name a loaded symbol, as the list is later used to index the table
    // unchecked.
    if (value >= x->symbols) return DMT_E_DICT_MAGIC;
    x->list[x->list_fill++] = value;
  }
  uint8_t stored[2];
  if (get(stored, 2) != DMT_OK) return DMT_E_SHORT_READ;
  // Running the sum on over its own stored value gives 0 when the list words are intact.
  if (dmt_crc16(stored, 2, crc) != 0) return DMT_E_RUN_CRC;
  x->learned = dmt_be64_low(h + 8);
  m->learning.flags |= 0x1;
  return DMT_OK;
}
