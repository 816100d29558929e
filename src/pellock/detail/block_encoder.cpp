/*
 * Compresses blocks of input against a loaded phrase dictionary and builds a whole file from them.
 * The file pass picks the header form first, since that fixes where the data starts and may change
 * the block size, then writes any embedded dictionary, the framed blocks, the block index and,
 * last, the header. One encoder object serves every block and reuses its buffers. A block is
 * parsed into items, the unmatched runs are priced as a local dictionary and as chunks, and the
 * cheaper choice becomes tokens. The output buffer stays untouched until the size is known to be a
 * gain; otherwise the block is stored.
 */
#include "pellock/detail/block_encoder.h"

#include <cstring>

#include "pellock/detail/bit_packer.h"
#include "pellock/detail/block_writer.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/crc.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/detail/phrase_tree.h"
#include "pellock/dmt_errors.h"

namespace {

// Kinds of parsed items. Sections and literals keep these numbers as their 2-bit selectors; a run
// becomes selector 2, selector 3 or a mix of both, depending on the choice made in step 4.
enum : uint8_t { kSection0 = 0, kSection1 = 1, kRun = 2, kLiteral = 3 };

}  // namespace

struct dmt_encoder {
  dmt_codec* c;
  uint32_t bs;
  // Field widths in bits, fixed for the life of the encoder because they follow from the block
  // size. The sizing in step 7 and the writing in step 8 must both use them, or the size check no
  // longer describes the output.
  uint32_t w_end, w_tokens, w_literals, w_chunks, w_cp_token, w_cp_offset, interval, header;
  // the parse
  uint32_t parsed;
  uint8_t* kind;
  uint32_t* value;
  uint8_t* length;
  // Filled only for items of kind kRun. The nodes belong to the tree, so these pointers hold only
  // until the next block clears it.
  dmt_vnode** run;
  dmt_vtree runs;
  // the block as written
  uint32_t tokens;
  // One entry per written token. Each token decodes to at least one byte, so a block has at most
  // as many tokens as bytes and the arrays cannot overflow.
  uint8_t* selector;
  uint32_t* code;
  uint8_t* code_width;
  uint8_t* token_len;
  uint8_t* literals;
  uint32_t literal_count;
  uint8_t* chunks;
  uint32_t chunk_bytes;
  // local dictionary selection
  uint32_t w, selected, coded_uses, uncoded_bytes, coded_bytes;
  // Local codes are handed out downwards; lowest_code ends as the last one given and is subtracted
  // when tokens are written, so written codes start at 0.
  int32_t next_code, lowest_code;
  uint32_t occurrences[256], per_length[256];
  uint8_t* phrase_out;
  dmt_encoder_counts counts;
};

namespace {

void* Alloc(dmt_codec* c, uint32_t n) { return dmt_pool_alloc(c->io, n ? n : 1); }

// Whether a phrase earns a place in the local dictionary. Coded, it costs w + 2 bits per use and 8
// bits per byte once; as literals it costs 10 bits per byte per use. A two-byte run seen once
// passes at w = 1 (3 + 16 = 19 < 20) but not at w = 2 (20 < 20 fails).
bool Passes(uint32_t w, uint32_t count, uint32_t len) {
  return (w + 2) * count + 8 * len < 10 * len * count;
}

int32_t Tally(void* user, dmt_vnode* n) {
  auto* e = static_cast<dmt_encoder*>(user);
  e->occurrences[n->length] += n->count;
  if (Passes(e->w, n->count, n->length)) ++e->selected;
  return 0;
}

// Repeats the test with the narrowed width, which can let through more phrases than Tally
// selected. The check on next_code stops the numbering when the codes run out, and the remaining
// phrases get -1 and are written as literals.
int32_t Number(void* user, dmt_vnode* n) {
  auto* e = static_cast<dmt_encoder*>(user);
  if (Passes(e->w, n->count, n->length) && e->next_code >= 0) {
    n->code = static_cast<int16_t>(e->next_code);
    e->lowest_code = e->next_code--;
    ++e->per_length[n->length];
    e->coded_uses += n->count;
    e->coded_bytes += n->length;
  } else {
    n->code = -1;
    e->uncoded_bytes += static_cast<uint32_t>(n->count) * n->length;
  }
  return 0;
}

// Writes the coded phrases at the phrase_out cursor. The walk up has to mirror the walk down that
// numbered them, since a token names its phrase only by its position in this sequence.
int32_t Emit(void* user, dmt_vnode* n) {
  auto* e = static_cast<dmt_encoder*>(user);
  if (n->code >= 0) {
    std::memcpy(e->phrase_out, n->key, n->length);
    e->phrase_out += n->length;
  }
  return 0;
}

// The next written token: its selector, code and width, and the bytes it decodes to.
void Put(dmt_encoder* e, uint8_t sel, uint32_t code, uint32_t width, uint32_t len) {
  e->selector[e->tokens] = sel;
  e->code[e->tokens] = code;
  e->code_width[e->tokens] = static_cast<uint8_t>(width);
  e->token_len[e->tokens] = static_cast<uint8_t>(len);
  ++e->tokens;
}

// The fallback for a block that cannot or should not be coded. Five bytes are padded to 8, which
// is two words, so the entry is 3 plus the stored bit. The padding stays within the 8 spare bytes
// the caller provides.
int32_t Stored(dmt_encoder* e, const uint8_t* in, uint32_t m, uint8_t* out) {
  ++e->counts.stored_blocks;
  std::memcpy(out, in, m);
  uint32_t padded = m;
  while (padded % 4 || padded < 8) out[padded++] = 0;
  return static_cast<int32_t>((padded / 4 + 1) | DMT_BE_STORED);
}

}  // namespace

int32_t dmt_longest_phrase(dmt_model* m, const uint8_t* in, uint32_t limit, uint32_t* len,
                           uint32_t* section) {
  dmt_dict* d = m->dict;
  int32_t code = -1;
  *len = limit;
  *section = 0;
  if (m->match_index && (d->flags & DMT_MF_MATCH_INDEX))
    code = dmt_match_index_lookup(m->match_index, in, len, section);
  if (code < 0 && (d->flags & DMT_MF_SORTED_SEARCH)) {
    // The sorted search overwrites its length argument, so each section gets its own copy of the
    // limit. A negative result, a failed read included, counts as no match in that section.
    const uint32_t l = limit < m->fallback_limit ? limit : m->fallback_limit;
    uint32_t l0 = l, l1 = l;
    const int32_t c0 = dmt_sorted_phrase_search_in(m, 0, in, &l0);
    const int32_t c1 = dmt_sorted_phrase_search_in(m, 1, in, &l1);
    if (c0 >= 0 && (c1 < 0 || l0 >= l1)) {
      code = c0;
      *len = l0;
      *section = 0;
    } else if (c1 >= 0) {
      code = c1;
      *len = l1;
      *section = 1;
    }
  }
  // A one-byte match is refused; the parser then treats the byte as part of a run.
  if (code < 0 || *len < 2) return -1;
  return code;
}

dmt_encoder* dmt_encoder_create(dmt_codec* c, int32_t* error) {
  *error = DMT_OK;
  const uint32_t bs = c->block_size;
  // At the upper bound a stored block has 65528 / 4 = 16382 words, and its entry of 16383 is the
  // largest value that stays below the stored bit 0x4000.
  if (bs < 16 || bs > 65528) {
    *error = DMT_E_ARGUMENT;
    return nullptr;
  }
  auto* e = static_cast<dmt_encoder*>(dmt_pool_zalloc(c->io, 1, sizeof(dmt_encoder)));
  if (!e) {
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  e->c = c;
  e->bs = bs;
  // With a block size of 65528 the widths are 19 for the end of the codes, 16 for tokens, 16 for
  // literals and 15 for chunks, as chunks of at least two bytes number at most 32764. The header
  // then takes 19 + 16 + 16 + 4 = 55 bits.
  const uint32_t lb = static_cast<uint32_t>(bit_length(bs));
  e->w_end = lb + 3;
  e->w_tokens = static_cast<uint32_t>(bit_length((bs + 1) * 2 / 3));
  e->w_literals = lb;
  e->w_chunks = static_cast<uint32_t>(bit_length((bs + 1) / 2));
  const uint32_t exp = c->checkpoint_exp & 15u;
  e->w_cp_token = dmt_checkpoint_token_width(bs, exp);
  const uint32_t M = c->model && c->model->dict && c->model->dict->largest ? c->model->dict->largest : 16;
  // A checkpoint offset lies inside a token, and no token is longer than the longest phrase, so M
  // - 1 is the largest value to hold.
  e->w_cp_offset = static_cast<uint32_t>(bit_length(M - 1));
  // Rounded up: a block size of 1000 with exponent 4 gives 1015 >> 4 = 63. Exponent 0 means no
  // checkpoints, marked by interval 0.
  e->interval = exp ? (bs + (1u << exp) - 1) >> exp : 0;
  e->header = e->w_end + e->w_tokens + e->w_literals + 4;
  const uint32_t n = bs + 1;
  e->kind = static_cast<uint8_t*>(Alloc(c, n));
  e->value = static_cast<uint32_t*>(Alloc(c, 4 * n));
  e->length = static_cast<uint8_t*>(Alloc(c, n));
  e->run = static_cast<dmt_vnode**>(Alloc(c, n * static_cast<uint32_t>(sizeof(dmt_vnode*))));
  e->selector = static_cast<uint8_t*>(Alloc(c, n));
  e->code = static_cast<uint32_t*>(Alloc(c, 4 * n));
  e->code_width = static_cast<uint8_t*>(Alloc(c, n));
  e->token_len = static_cast<uint8_t*>(Alloc(c, n));
  e->literals = static_cast<uint8_t*>(Alloc(c, n));
  e->chunks = static_cast<uint8_t*>(Alloc(c, n));
  // Must come before the allocation check, because dmt_encoder_free clears this tree even when an
  // array is missing.
  dmt_vtree_init(&e->runs, c->io);
  if (!e->kind || !e->value || !e->length || !e->run || !e->selector || !e->code ||
      !e->code_width || !e->token_len || !e->literals || !e->chunks) {
    dmt_encoder_free(e);
    *error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  return e;
}

// Reads the I/O context through the codec, so the codec must still exist when its encoder is
// freed.
void dmt_encoder_free(dmt_encoder* e) {
  if (!e) return;
  dmt_iocontext* io = e->c->io;
  dmt_vtree_clear(&e->runs);
  for (void* p : {static_cast<void*>(e->kind), static_cast<void*>(e->value),
                  static_cast<void*>(e->length), static_cast<void*>(e->run),
                  static_cast<void*>(e->selector), static_cast<void*>(e->code),
                  static_cast<void*>(e->code_width), static_cast<void*>(e->token_len),
                  static_cast<void*>(e->literals), static_cast<void*>(e->chunks)})
    dmt_pool_free(io, p);
  dmt_pool_free(io, e);
}

dmt_encoder_counts dmt_encoder_get_counts(const dmt_encoder* e) { return e->counts; }

int32_t dmt_encode_block(dmt_encoder* e, const uint8_t* in, uint32_t m, uint8_t* out) {
  // The buffers and field widths were sized for e->bs, so a longer block would run past them.
  if (m == 0 || m > e->bs) return DMT_E_ARGUMENT;
  dmt_model* model = e->c->model;
  dmt_dict* d = model ? model->dict : nullptr;
  // An empty model (no dictionary loaded) has nothing to code with: every block is stored.
  if (!d) return Stored(e, in, m, out);
  const dmt_section* s0 = d->sections[0];
  const dmt_section* s1 = d->sections[1];
  if (!s0 || !s1) return DMT_E_NO_SECTION;
  if (s0->count == 0 && s1->count == 0) return Stored(e, in, m, out);
  const uint32_t M = d->largest ? d->largest : 1;

  // 1. Parse into phrases, single literals and literal runs of up to M bytes.
  dmt_vtree_clear(&e->runs);
  e->parsed = 0;
  uint32_t run_start = 0, run_len = 0;
  // Turns the open run into one parsed item; with no open run it does nothing. A single byte
  // becomes a literal, since neither a chunk nor a local phrase is tried for it. False means the
  // tree could not take the run.
  auto close_run = [&]() -> bool {
    if (run_len == 0) return true;
    const uint32_t t = e->parsed++;
    e->length[t] = static_cast<uint8_t>(run_len);
    if (run_len == 1) {
      e->kind[t] = kLiteral;
      e->value[t] = in[run_start];
    } else {
      dmt_vnode* node = dmt_vtree_insert(&e->runs, in + run_start, run_len);
      if (!node) return false;
      e->kind[t] = kRun;
      e->run[t] = node;
    }
    run_len = 0;
    return true;
  };
  for (uint32_t at = 0; at < m;) {
    const uint32_t limit = m - at < M ? m - at : M;
    uint32_t len = 0, section = 0;
    const int32_t code = dmt_longest_phrase(model, in + at, limit, &len, &section);
    if (code >= 0) {
      // The pending run must be closed before the phrase is appended: items stand in input order,
      // and step 5 finds their bytes by adding up lengths.
      if (!close_run()) return DMT_E_NO_MEMORY;
      const uint32_t t = e->parsed++;
      e->kind[t] = static_cast<uint8_t>(section);
      e->value[t] = static_cast<uint32_t>(code);
      e->length[t] = static_cast<uint8_t>(len);
      at += len;
      continue;
    }
    if (run_len == 0) run_start = at;
    ++run_len;
    ++at;
    // Splits long runs so that none exceeds the longest phrase. With M = 8, 19 unmatched bytes
    // become runs of 8, 8 and 3.
    if (run_len == M && !close_run()) return DMT_E_NO_MEMORY;
  }
  if (!close_run()) return DMT_E_NO_MEMORY;

  // 2. The local dictionary estimate.
  e->w = static_cast<uint32_t>(bit_length(e->runs.nodes ? e->runs.nodes - 1 : 0));
  e->selected = e->coded_uses = e->uncoded_bytes = e->coded_bytes = 0;
  std::memset(e->occurrences, 0, sizeof e->occurrences);
  std::memset(e->per_length, 0, sizeof e->per_length);
  dmt_vtree_walk_up(&e->runs, Tally, e);
  e->w = static_cast<uint32_t>(bit_length(e->selected ? e->selected - 1 : 0));
  e->next_code = (1 << e->w) - 1;
  e->lowest_code = 0;
  dmt_vtree_walk_down(&e->runs, Number, e);
  // Gathers the table of phrase counts by length, including empty lengths between the smallest and
  // the largest. Five phrases of length 2 and one of length 4 make 3 groups (5, 0, 1) of C = 3
  // bits, and six phrases need codes of 3 bits.
  uint32_t smallest = 0, largest = 0, most = 0, phrases = 0;
  for (uint32_t l = 0; l < 256; ++l) {
    if (!e->per_length[l]) continue;
    if (!smallest) smallest = l;
    largest = l;
    phrases += e->per_length[l];
    if (e->per_length[l] > most) most = e->per_length[l];
  }
  const uint32_t C = most ? static_cast<uint32_t>(bit_length(most)) : 0;
  const uint32_t groups = phrases ? largest - smallest + 1 : 0;
  const uint32_t local_width = static_cast<uint32_t>(bit_length(phrases ? phrases - 1 : 0));

  // 3. The chunk estimate: the first chunk length with the fewest tokens.
  uint64_t run_bytes = 0;
  uint64_t best_tokens = ~uint64_t{0}, best_chunks = 0;
  uint32_t k_best = 2;
  for (uint32_t k = 2; k <= 8; ++k) {
    uint64_t tokens = 0, chunks = 0;
    for (uint32_t t = 0; t < e->parsed; ++t) {
      if (e->kind[t] != kRun) continue;
      const uint32_t r = e->length[t];
      // Bytes that do not fill a chunk cost one literal token each. Runs of 6 and 4 bytes give 5
      // tokens at k = 2 and 4 tokens at both k = 3 and k = 4; the strict comparison below keeps 3.
      tokens += r / k + r % k;
      chunks += r / k;
    }
    if (tokens < best_tokens) {
      best_tokens = tokens;
      best_chunks = chunks;
      k_best = k;
    }
  }
  for (uint32_t t = 0; t < e->parsed; ++t)
    if (e->kind[t] == kRun) run_bytes += e->length[t];

  // 4. The choice.
  const uint64_t local_cost = uint64_t{e->w + 2} * e->coded_uses + 10ull * e->uncoded_bytes +
                              8ull * e->coded_bytes + 20 + uint64_t{groups} * C;
  const uint64_t chunk_cost = e->w_chunks + 2 * best_tokens + 8 * run_bytes;
  const bool use_chunks = local_cost >= chunk_cost;
  (void)best_chunks;

  // 5. The tokens as written, with the literal and chunk streams.
  e->tokens = 0;
  e->literal_count = 0;
  e->chunk_bytes = 0;
  const uint32_t w0 = s0->code_width, w1 = s1->code_width;
  uint64_t code_bits = 0;
  uint32_t at = 0;
  for (uint32_t t = 0; t < e->parsed; ++t) {
    const uint32_t len = e->length[t];
    switch (e->kind[t]) {
      case kSection0:
      case kSection1: {
        const uint32_t w = e->kind[t] == kSection0 ? w0 : w1;
        Put(e, e->kind[t], e->value[t], w, len);
        code_bits += w;
        break;
      }
      case kLiteral:
        Put(e, 3, 0, 0, 1);
        e->literals[e->literal_count++] = in[at];
        break;
      default: {
        const dmt_vnode* node = e->run[t];
        if (use_chunks) {
          uint32_t r = 0;
          // Whole chunks come first, then the rest as literals: 7 bytes at k = 3 give two chunk
          // tokens and one literal.
          for (; r + k_best <= len; r += k_best) {
            Put(e, 2, 0, 0, k_best);
            std::memcpy(e->chunks + e->chunk_bytes, in + at + r, k_best);
            e->chunk_bytes += k_best;
          }
          for (; r < len; ++r) {
            Put(e, 3, 0, 0, 1);
            e->literals[e->literal_count++] = in[at + r];
          }
        } else if (node->code >= 0) {
          // Selector 2 serves both choices; a reader tells them apart by the 3-bit field in the
          // header. The code is rebased to start at 0, which lets local_width depend on the
          // phrases really numbered.
          Put(e, 2, static_cast<uint32_t>(node->code - e->lowest_code), local_width, len);
          code_bits += local_width;
        } else {
          for (uint32_t r = 0; r < len; ++r) {
            Put(e, 3, 0, 0, 1);
            e->literals[e->literal_count++] = in[at + r];
          }
        }
      }
    }
    at += len;
  }

  // 6. Checkpoints: the tokens started at or before each multiple of the interval.
  const uint32_t checkpoints = e->interval ? (m - 1) / e->interval : 0;
  // Without a width for the token counts the table cannot be written, so the block is stored.
  if (checkpoints && e->w_cp_token == 0) return Stored(e, in, m, out);

  // 7. The size check.
  uint64_t bits = e->header + code_bits;
  if (bits % 2) ++bits;
  bits += 2ull * e->tokens;
  if (checkpoints) bits += uint64_t{checkpoints + 1} * e->w_cp_token + uint64_t{checkpoints} * e->w_cp_offset;
  bits += use_chunks ? e->w_chunks : 20 + uint64_t{groups} * C;
  const uint64_t bytes = (bits + 7) / 8 + e->literal_count + (use_chunks ? e->chunk_bytes : e->coded_bytes);
  // Besides having to shrink, the block must have token and literal counts that fit their header
  // fields; a larger count would be cut off when packed.
  if (bytes >= m || e->tokens >= (1u << e->w_tokens) || e->literal_count >= (1u << e->w_literals))
    return Stored(e, in, m, out);

  // 8. Writing: header, codes, selectors, checkpoint table, chunks or local dictionary, literals.
  dmt_packer p{0, 0, out};
  const uint32_t code_end = e->header + static_cast<uint32_t>(code_bits);
  dmt_bits_put(&p, 0, 1);
  dmt_bits_put(&p, code_end, e->w_end);
  dmt_bits_put(&p, e->tokens, e->w_tokens);
  dmt_bits_put(&p, e->literal_count, e->w_literals);
  // Values 1 to 7 stand for chunk lengths 2 to 8, which leaves 0 to mark a local dictionary.
  dmt_bits_put(&p, use_chunks ? k_best - 1 : 0, 3);
  for (uint32_t t = 0; t < e->tokens; ++t)
    if (e->code_width[t]) dmt_bits_put(&p, e->code[t], e->code_width[t]);
  if (code_end % 2) dmt_bits_put(&p, 0, 1);
  for (uint32_t t = 0; t < e->tokens; ++t) dmt_bits_put(&p, e->selector[t], 2);
  if (checkpoints) {
    uint32_t start = 0, before = 0, t = 0, counted = 0;
    for (uint32_t i = 0; i < checkpoints; ++i) {
      // The token index and start carry over, so the tokens are walked once. For token lengths 5,
      // 3, 8 and interval 6, position 6 lies in the second token (count 2, offset 1) and position
      // 12 in the third (count 1 more, offset 4); the closing count is 0.
      const uint32_t P = (i + 1) * e->interval;
      // Advance to the token covering P: the tokens whose start is at or before it.
      while (t < e->tokens && start + e->token_len[t] <= P) start += e->token_len[t++];
      counted = t + 1;
      dmt_bits_put(&p, counted - before, e->w_cp_token);
      dmt_bits_put(&p, P - start, e->w_cp_offset);
      before = counted;
    }
    dmt_bits_put(&p, e->tokens - before, e->w_cp_token);
  }
  if (use_chunks) {
    dmt_bits_put(&p, e->chunk_bytes / k_best, e->w_chunks);
  } else {
    dmt_bits_put(&p, phrases ? smallest : 0, 8);
    dmt_bits_put(&p, groups, 8);
    dmt_bits_put(&p, C, 4);
    for (uint32_t l = smallest; phrases && l <= largest; ++l) dmt_bits_put(&p, e->per_length[l], C);
  }
  // Byte-aligned streams follow: finish the packer's word and rewind to the byte after the bits.
  const uint32_t bit_end = 8 * static_cast<uint32_t>(p.out - out) + p.used;
  dmt_bits_flush(&p);
  uint8_t* tail = out + (bit_end + 7) / 8;
  if (use_chunks) {
    std::memcpy(tail, e->chunks, e->chunk_bytes);
    tail += e->chunk_bytes;
    ++e->counts.chunk_blocks;
  } else {
    e->phrase_out = tail;
    dmt_vtree_walk_up(&e->runs, Emit, e);
    tail = e->phrase_out;
    ++e->counts.local_blocks;
  }
  std::memcpy(tail, e->literals, e->literal_count);
  tail += e->literal_count;
  while ((tail - out) % 4) *tail++ = 0;
  // A single word of data would make the entry 2, which the index keeps for a block of zeros
  // (a short last block of two narrow phrases gets there): a second zero word, which no stream
  // reaches, keeps the entry at 3. Stored blocks are padded to two words for the same reason.
  if (tail - out == 4) {
    std::memset(tail, 0, 4);
    tail += 4;
  }
  // What remains after codes and selectors are taken away: header fields, the padding bit, the
  // checkpoint table and the chunk count or phrase table. Stored blocks have returned earlier and
  // add nothing here.
  e->counts.header_bits += bits - code_bits - 2ull * e->tokens;
  e->counts.literal_bytes += e->literal_count;
  return static_cast<int32_t>((tail - out) / 4 + 1);
}

// ---- The whole file ----

namespace {

constexpr uint32_t kFullHeader = 29;

int32_t WriteAll(dmt_iocontext* io, const void* p, uint32_t n) {
  if (n == 0) return DMT_OK;
  return io->write(io->output, p, n) == static_cast<int32_t>(n) ? DMT_OK : DMT_E_SHORT_WRITE;
}

// Reads until n bytes are in or the input ends: the bytes read.
uint32_t Fill(dmt_iocontext* io, uint8_t* buf, uint32_t n) {
  // Short reads are joined, so a block is not cut merely because the reader delivered less than
  // asked.
  uint32_t got = 0;
  while (got < n) {
    const int32_t r = io->read(io->input, buf + got, n - got);
    if (r <= 0) break;
    got += static_cast<uint32_t>(r);
  }
  return got;
}

}  // namespace

// The block size must not be zero. This has to run before an encoder is created, since the tiny
// form sets the block size that the encoder's buffers and widths depend on.
uint32_t dmt_choose_header_form(dmt_codec* c, uint32_t n, uint32_t h, uint32_t d) {
  const uint32_t bs = c->block_size;
  // Allows 6 bytes per block: the entry and CRC-16 around the data, and the entry's copy in the
  // index. For 10000 bytes in blocks of 4096 this gives 20, a little above the 18 that three
  // blocks take.
  const uint64_t T = (uint64_t{bs} + n - 1) * 6 / bs;
  const bool embedded = (c->flags & DMT_CF_EMBEDDED) != 0;
  c->header_flags &= static_cast<uint16_t>(~(DMT_HF_FORM_SHORT | DMT_HF_FORM_TINY));
  bool full = c->checkpoint_exp != 0 || n >= 32768;
  if (!full) {
    const uint64_t need = T + n + h - 15 + (embedded ? d : 0);
    full = embedded ? need >= 0x7FFFFFFFu : need >= 65536;
  }
  if (full) {
    c->form = DMT_FORM_FULL;
    return h;
  }
  const uint64_t tiny = uint64_t{n} + h - 16 + (embedded ? d : 0);
  // The tiny form has no block index, so the input must fit in a single block.
  if (n < 4096 && n <= bs && (embedded ? tiny < 0x07FFFFFFu : tiny < 4096)) {
    c->form = DMT_FORM_TINY;
    c->header_flags |= DMT_HF_FORM_TINY;
    c->block_size = 4096;
    return h - 20;
  }
  c->form = DMT_FORM_SHORT;
  c->header_flags |= DMT_HF_FORM_SHORT;
  return h - 17;
}

// The caller sets decoded_size to the input length beforehand, because the header form is chosen
// from it before anything is read; at the end it is replaced by the bytes really encoded. Returns
// early until the encoder exists, and afterwards leaves through the common cleanup.
int32_t dmt_encode_pass(dmt_codec* c) {
  if (c->block_size < 16 || c->block_size > 65528) return DMT_E_ARGUMENT;
  dmt_model* m = c->model;
  if (!m) return DMT_E_NO_DICT;
  dmt_iocontext* io = c->io;
  dmt_dict* d = m->dict;
  if (d && (d->flags & DMT_MF_EMBED)) c->flags |= DMT_CF_EMBEDDED;
  const bool embedded = (c->flags & DMT_CF_EMBEDDED) != 0;
  uint32_t h = kFullHeader;
  if ((c->flags & DMT_CF_NAME_SET) && c->dict_name && !embedded) {
    uint32_t units = 0;
    while (c->dict_name[units]) ++units;
    h = 28 + 2 * units;  // count byte, the units, CRC-8 (the name extension)
  }
  // Without a dictionary an embedded one has two empty sections, so that a reader finds a model
  // for the stored blocks.
  uint8_t empty[4 + 2 * 8] = {0xAC, 0x7F, 0x44, 0x55};
  for (int i = 0; i < 2; ++i) {
    // This h points at one 8-byte section header and hides the outer header length. The CRC in the
    // last byte covers the seven before it, so it is set last.
    uint8_t* h = empty + 4 + 8 * i;
    h[4] = 2;
    h[7] = dmt_crc8(h, 7);
  }
  // What the embedded dictionary will take, for the choice of header form.
  uint32_t dict_bytes = embedded && !d ? static_cast<uint32_t>(sizeof empty) : 0;
  if (embedded && d) {
    // Stands in for a write function and only adds up sizes. It reports each piece as fully
    // written, so the dictionary writer runs to its end and leaves its total in dict_bytes.
    auto count = [](void* handle, const void*, uint32_t n) -> int32_t {
      *static_cast<uint32_t*>(handle) += n;
      return static_cast<int32_t>(n);
    };
    const int32_t rc = dmt_write_dictionary(d, count, &dict_bytes, false);
    if (rc != DMT_OK) return rc;
  }
  const uint32_t n = c->decoded_size;
  const uint32_t start = dmt_choose_header_form(c, n, h, dict_bytes);
  if (io->seek(io->input, 0, 0) < 0) return DMT_E_SHORT_READ;
  if (io->seek(io->output, static_cast<int32_t>(start), 0) < 0) return DMT_E_SHORT_WRITE;
  // A dictionary needs both sections; without one every block is stored.
  if (d && (!d->sections[0] || !d->sections[1])) return DMT_E_NO_SECTION;
  int32_t rc = DMT_OK;
  if (embedded) rc = d ? dmt_write_dictionary(d, io->write, io->output, false)
                      : WriteAll(io, empty, sizeof empty);
  if (rc != DMT_OK) return rc;
  if (d && !m->match_index && (d->sections[0]->count || d->sections[1]->count)) {
    rc = dmt_build_match_index(m, 2, 255);
    if (rc != DMT_OK) return rc;
  }
  int32_t err = DMT_OK;
  dmt_encoder* e = dmt_encoder_create(c, &err);
  if (!e) return err;
  const uint32_t bs = c->block_size;
  auto* in = static_cast<uint8_t*>(dmt_pool_alloc(io, bs + 4));
  // Two bytes for the entry, the block size plus 8 for dmt_encode_block, and two for the CRC.
  auto* out = static_cast<uint8_t*>(dmt_pool_alloc(io, bs + 12));
  uint16_t* entries = nullptr;
  uint32_t count = 0, cap = 0;
  uint64_t total = 0;
  if (!in || !out) rc = DMT_E_NO_MEMORY;
  while (rc == DMT_OK) {
    const uint32_t got = Fill(io, in, bs);
    if (got == 0) break;
    int32_t entry = dmt_encode_block(e, in, got, out + 2);
    if (entry < 1) {
      rc = entry == 0 ? DMT_E_ENCODER_EMPTY : entry;
      break;
    }
    // The frame: the entry, the data, and the CRC-16 over both.
    const uint32_t frame = 4 * (static_cast<uint32_t>(entry) & DMT_BE_LENGTH);
    dmt_put_be16(out, static_cast<uint16_t>(entry));
    dmt_put_be16(out + frame - 2, dmt_crc16(out, frame - 2));
    rc = WriteAll(io, out, frame);
    if (rc != DMT_OK) break;
    if (count == cap) {
      cap += 64;
      // The result goes to a separate pointer so that the old array can still be freed below if
      // growing fails.
      auto* grown = static_cast<uint16_t*>(dmt_pool_resize(io, entries, 2 * cap));
      if (!grown) {
        rc = DMT_E_NO_MEMORY;
        break;
      }
      entries = grown;
    }
    entries[count++] = static_cast<uint16_t>(entry);
    total += got;
    // A progress callback that returns 0 stops the pass after the current block.
    if (io->progress && io->progress(io->progress_value, 0, 0, io) == 0) rc = DMT_E_NOT_FOUND;
  }
  if (rc == DMT_OK && c->form != DMT_FORM_TINY && count > 0) {
    uint8_t* table = static_cast<uint8_t*>(dmt_pool_alloc(io, 2 * count + 2));
    if (!table) {
      rc = DMT_E_NO_MEMORY;
    } else {
      for (uint32_t i = 0; i < count; ++i) dmt_put_be16(table + 2 * i, entries[i]);
      dmt_put_be16(table + 2 * count, dmt_crc16(table, 2 * count));
      rc = WriteAll(io, table, 2 * count + 2);
      dmt_pool_free(io, table);
    }
  }
  if (rc == DMT_OK) {
    const int32_t end = io->tell ? io->tell(io->output) : -1;
    if (end < 0) rc = DMT_E_SHORT_WRITE;
    c->data_end = static_cast<uint32_t>(end);
    c->size_behind = 0;
    c->decoded_size = static_cast<uint32_t>(total);
    // The tiny header carries the stored bit of its one block.
    dmt_block_index saved = c->index;
    c->index.entries = entries;
    c->index.count = count;
    if (rc == DMT_OK && io->seek(io->output, 0, 0) < 0) rc = DMT_E_SHORT_WRITE;
    if (rc == DMT_OK) rc = dmt_write_header(c, c->form, 2);
    c->index = saved;
  }
  // Copied out while the encoder still exists, and added to the codec's totals even when the pass
  // failed.
  const dmt_encoder_counts k = e->counts;
  c->encoded_local += k.local_blocks;
  c->encoded_chunks += k.chunk_blocks;
  c->encoded_stored += k.stored_blocks;
  c->encoded_literals += k.literal_bytes;
  c->encoded_table_bits += k.header_bits;
  dmt_pool_free(io, entries);
  dmt_pool_free(io, in);
  dmt_pool_free(io, out);
  dmt_encoder_free(e);
  return rc == DMT_OK ? static_cast<int32_t>(total) : rc;
}
