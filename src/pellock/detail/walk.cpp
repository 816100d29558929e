// Walks through a coded block. A ranged read of a few bytes in the middle of a large block
// decodes only from the nearest of the block start, the block end, the token kept from the last
// read, or (generation 2) a checkpoint. Between calls the state is kept in forward form: the
// current token and every stream cursor just after it. Backward decoding works on cursors that
// stand at the start of the current token's elements, so that reading the token before it is a
// step down from each cursor; every step is checked against the stream's bounds first, so a
// damaged block gives a code and never a read outside the block buffer.
#include "pellock/detail/walk.h"

#include <cstring>

#include "pellock/detail/decode.h"
#include "pellock/detail/decoder_state.h"
#include "pellock/detail/dictionary.h"
#include "pellock/dmt_errors.h"

namespace {

dmt_walk_observer g_observer = nullptr;
void* g_observer_user = nullptr;

struct Cursors {
  uint32_t code_bit, sel_bit, lit_pos, chunk_pos;
};

Cursors ForwardCursors(const dmt_decoder* d) {
  return {d->code_bit, d->sel_bit, d->lit_pos, d->chunk_pos};
}

void Install(dmt_decoder* d, const Cursors& k) {
  d->code_bit = k.code_bit;
  d->sel_bit = k.sel_bit;
  d->lit_pos = k.lit_pos;
  d->chunk_pos = k.chunk_pos;
}

dmt_section* SectionOf(dmt_codec* c, dmt_decoder* d, uint32_t sel) {
  dmt_dict* dict = c->model ? c->model->dict : nullptr;
  if (d->gen == 2 && sel == 2) return &d->local;
  return dict && sel < 2 ? dict->sections[sel] : nullptr;
}

bool IsChunkSelector(const dmt_decoder* d, uint32_t sel) {
  return d->gen == 2 && sel == 2 && d->chunk_len != 0;
}

// The cursors at the start of the current token's elements (the kept token stepped over).
int32_t StepBackOverCurrent(dmt_codec* c, dmt_decoder* d, Cursors* k) {
  *k = ForwardCursors(d);
  if (d->tok_len == 0) return DMT_OK;
  const uint32_t sel = d->tok_sel;
  const uint32_t sel_width = d->gen == 1 ? 1 : 2;
  if (k->sel_bit < d->selector_start + sel_width) return DMT_E_BLOCK_LONG;
  k->sel_bit -= sel_width;
  if (sel == 3) {
    if (d->gen == 1) {
      if (k->code_bit < d->code_start + 8) return DMT_E_BLOCK_LONG;
      k->code_bit -= 8;
    } else {
      if (k->lit_pos <= d->literal_start) return DMT_E_BLOCK_LONG;
      k->lit_pos -= 1;
    }
  } else if (IsChunkSelector(d, sel)) {
    if (k->chunk_pos < d->chunk_start + d->chunk_len) return DMT_E_BLOCK_LONG;
    k->chunk_pos -= d->chunk_len;
  } else {
    const dmt_section* s = SectionOf(c, d, sel);
    if (!s) return DMT_E_BAD_CODE;
    if (k->code_bit < d->code_start + s->code_width) return DMT_E_BLOCK_LONG;
    k->code_bit -= s->code_width;
  }
  return DMT_OK;
}

struct BackToken {
  const uint8_t* bytes;
  uint32_t len;
  uint8_t sel;
};

// Reads the token that ends where the cursors stand and moves them to its start.
int32_t PreviousToken(dmt_codec* c, dmt_decoder* d, Cursors* k, BackToken* t) {
  const uint8_t* buf = d->buffer;
  uint32_t sel;
  if (d->gen == 1) {
    if (k->sel_bit <= d->selector_start) return DMT_E_BLOCK_LONG;
    k->sel_bit -= 1;
    if (dmt_bits(buf, k->sel_bit, 1)) {
      if (k->code_bit < d->code_start + 8) return DMT_E_BLOCK_LONG;
      k->code_bit -= 8;
      d->literal = static_cast<uint8_t>(dmt_bits(buf, k->code_bit, 8));
      *t = {&d->literal, 1, 3};
      return DMT_OK;
    }
    sel = 0;
  } else {
    if (k->sel_bit < d->selector_start + 2) return DMT_E_BLOCK_LONG;
    k->sel_bit -= 2;
    sel = dmt_bits(buf, k->sel_bit, 2);
    if (sel == 3) {
      if (k->lit_pos <= d->literal_start) return DMT_E_BLOCK_LONG;
      k->lit_pos -= 1;
      *t = {buf + k->lit_pos, 1, 3};
      return DMT_OK;
    }
    if (IsChunkSelector(d, sel)) {
      if (k->chunk_pos < d->chunk_start + d->chunk_len) return DMT_E_BLOCK_LONG;
      k->chunk_pos -= d->chunk_len;
      *t = {buf + k->chunk_pos, d->chunk_len, 2};
      return DMT_OK;
    }
  }
  dmt_section* s = SectionOf(c, d, sel);
  if (!s) return DMT_E_BAD_CODE;
  const uint32_t w = s->code_width;
  if (k->code_bit < d->code_start + w) return DMT_E_BLOCK_LONG;
  const uint32_t code = dmt_bits(buf, k->code_bit - w, w);
  const uint8_t* bytes = nullptr;
  uint8_t len = 0;
  dmt_dict* dict = c->model ? c->model->dict : nullptr;
  // Lengths come from the code-to-length table or, without one, by searching the first codes;
  // phrases kept in the file are loaded here.
  int32_t rc = dmt_section_phrase(s, dict ? dict->source : dmt_dict_source{}, code, &bytes, &len);
  if (rc != DMT_OK) return rc;
  if (len == 0) return DMT_E_BLOCK_LONG;
  k->code_bit -= w;
  *t = {bytes, len, static_cast<uint8_t>(sel)};
  return DMT_OK;
}

// Backward decoding of [o, o + n) into out. The current token is [pos, pos + cur_len) with its
// elements starting at k, and after its elements end at after; pos > o or the current token
// covers o. Ends in forward form with the token covering o as current token.
int32_t DecodeBackward(dmt_codec* c, dmt_decoder* d, uint32_t o, uint32_t n, uint8_t* out,
                       uint32_t pos, uint32_t cur_len, Cursors k, Cursors after) {
  const uint32_t end = o + n;
  const uint32_t span_to = pos + cur_len;
  if (cur_len > 0) dmt_keep_token(d, pos, d->tok_bytes, cur_len);
  // The current token may reach into the range (a checkpoint's token straddling its end).
  if (cur_len > 0 && pos < end && pos + cur_len > o) {
    const uint32_t lo = pos > o ? pos : o;
    const uint32_t hi = pos + cur_len < end ? pos + cur_len : end;
    std::memcpy(out + (lo - o), d->tok_bytes + (lo - pos), hi - lo);
  }
  BackToken last{d->tok_bytes, cur_len, d->tok_sel};
  uint32_t last_start = pos;
  while (pos > o) {
    BackToken t{};
    const Cursors before = k;
    int32_t rc = PreviousToken(c, d, &k, &t);
    if (rc == DMT_OK && t.len > pos) rc = DMT_E_BLOCK_LONG;
    if (rc != DMT_OK) {
      dmt_forget_block(d);
      return rc;
    }
    const uint32_t start = pos - t.len;
    dmt_keep_token(d, start, t.bytes, t.len);
    const uint32_t lo = start > o ? start : o;
    const uint32_t hi = pos < end ? pos : end;
    if (lo < hi) std::memcpy(out + (lo - o), t.bytes + (lo - start), hi - lo);
    last = t;
    last_start = start;
    after = before;
    pos = start;
  }
  d->decoded += n;
  dmt_keep_known(d, pos, span_to);
  if (d->gen == 1 && last.sel == 3) {
    // The older generation keeps no literal: nothing is current and the cursors stand at it.
    d->tok_start = last_start;
    d->tok_len = 0;
    Install(d, k);
    return DMT_OK;
  }
  d->tok_start = last_start;
  d->tok_len = last.len;
  d->tok_bytes = last.bytes;
  d->tok_sel = last.sel;
  Install(d, after);
  return DMT_OK;
}

Cursors EndCursors(const dmt_decoder* d) {
  Cursors k;
  k.code_bit = d->code_end;
  k.sel_bit = d->gen == 1 ? d->code_end + d->token_count : d->selector_start + 2 * d->token_count;
  k.lit_pos = d->literal_start + d->literal_count;
  k.chunk_pos = d->chunk_start + d->chunk_bytes;
  return k;
}

// Selector counts of tokens [a, b), read 16 selectors per 32-bit word.
void CountSelectors(const dmt_decoder* d, uint32_t a, uint32_t b, uint32_t counts[4]) {
  counts[0] = counts[1] = counts[2] = counts[3] = 0;
  uint32_t bit = d->selector_start + 2 * a;
  const uint32_t stop = d->selector_start + 2 * b;
  while (bit < stop) {
    const uint32_t word_at = bit & ~31u;
    const uint8_t* p = d->buffer + word_at / 8;
    uint32_t w = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    const uint32_t from = bit - word_at;  // even: selectors never straddle a word
    const uint32_t to = stop - word_at < 32 ? stop - word_at : 32;
    const uint32_t fields = (to - from) / 2;
    // Keep bits [from, to) of the word, most significant first.
    w <<= from;
    w &= fields == 16 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (2 * fields));
    const uint32_t hi = w & 0xAAAAAAAAu, lo = (w << 1) & 0xAAAAAAAAu;
    const uint32_t n3 = __builtin_popcount(hi & lo);
    const uint32_t n2 = __builtin_popcount(hi & ~lo);
    const uint32_t n1 = __builtin_popcount(~hi & lo & 0xAAAAAAAAu);
    counts[3] += n3;
    counts[2] += n2;
    counts[1] += n1;
    counts[0] += fields - n1 - n2 - n3;
    bit = word_at + to;
  }
}

// The whole checkpoint table, checked once per fetched block before any entry is trusted: the
// deltas add up to the token count, every running count is one a token start can give at its
// position, and every back offset names a start inside the block.
bool TableHolds(const dmt_decoder* d) {
  const uint32_t wt = d->w_cp_token, wo = d->w_cp_offset, ew = wt + wo;
  const uint32_t table = d->selector_start + 2 * d->token_count;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < d->checkpoints; ++i) {
    sum += dmt_bits(d->buffer, table + i * ew, wt);
    const uint64_t at = uint64_t{i + 1} * d->interval;
    const uint32_t back = dmt_bits(d->buffer, table + i * ew + wt, wo) & 0xFF;
    if (sum == 0 || sum > d->token_count || sum > at + 1 || back > at || at >= d->block_len)
      return false;
  }
  sum += dmt_bits(d->buffer, table + d->checkpoints * ew, wt);
  return sum == d->token_count;
}

// Reads the length of the token at the cursors and steps over it, without its bytes.
bool NextLength(dmt_codec* c, const dmt_decoder* d, Cursors* k, uint32_t* len) {
  if (k->sel_bit + 2 > d->selector_start + 2 * d->token_count) return false;
  const uint32_t sel = dmt_bits(d->buffer, k->sel_bit, 2);
  k->sel_bit += 2;
  if (sel == 3) {
    if (k->lit_pos >= d->literal_start + d->literal_count) return false;
    k->lit_pos += 1;
    *len = 1;
    return true;
  }
  if (IsChunkSelector(d, sel)) {
    if (k->chunk_pos + d->chunk_len > d->chunk_start + d->chunk_bytes) return false;
    k->chunk_pos += d->chunk_len;
    *len = d->chunk_len;
    return true;
  }
  const dmt_section* s = SectionOf(c, const_cast<dmt_decoder*>(d), sel);
  if (!s || k->code_bit + s->code_width > d->code_end) return false;
  const uint32_t code = dmt_bits(d->buffer, k->code_bit, s->code_width);
  if (code >= s->count) return false;
  k->code_bit += s->code_width;
  *len = dmt_section_length(s, code);
  return *len != 0;
}

// Checkpoint i, restored as the token [start, start + len) with the cursors after it, agrees with
// what follows it: the next checkpoint's token count and back offset, or for the last one the
// block's end. The token lengths between them decide, so a back offset or a delta that is off by
// one is found before any byte is delivered from it.
bool SegmentHolds(dmt_codec* c, const dmt_decoder* d, uint32_t i, uint32_t count_i, Cursors k,
                  uint32_t start, uint32_t len) {
  uint32_t pos = start + len;
  if (i + 1 >= d->checkpoints) {
    for (uint32_t t = count_i; t < d->token_count; ++t) {
      uint32_t l = 0;
      if (!NextLength(c, d, &k, &l)) return false;
      pos += l;
    }
    return pos == d->block_len;
  }
  const uint32_t wt = d->w_cp_token, wo = d->w_cp_offset, ew = wt + wo;
  const uint32_t at = d->selector_start + 2 * d->token_count + (i + 1) * ew;
  const uint32_t count_next = count_i + dmt_bits(d->buffer, at, wt);
  const uint32_t p_next = (i + 2) * d->interval;
  const uint32_t back = dmt_bits(d->buffer, at + wt, wo) & 0xFF;
  if (back > p_next) return false;
  const uint32_t start_next = p_next - back;
  if (count_next == count_i) return start_next == start && start + len > p_next;
  for (uint32_t t = count_i; t + 1 < count_next; ++t) {
    uint32_t l = 0;
    if (!NextLength(c, d, &k, &l)) return false;
    pos += l;
  }
  uint32_t last = 0;
  return pos == start_next && NextLength(c, d, &k, &last) && pos + last > p_next;
}

void Report(int mode, int32_t checkpoint) {
  if (g_observer) g_observer(g_observer_user, mode, checkpoint);
}

}  // namespace

void dmt_set_walk_observer(dmt_walk_observer observer, void* user) {
  g_observer = observer;
  g_observer_user = user;
}

int32_t dmt_restore_checkpoint(dmt_codec* c, uint32_t i) {
  dmt_decoder* d = c->decoder;
  if (!d || d->gen != 2 || i >= d->checkpoints) return DMT_E_BAD_CODE;
  if (d->table_state == 0) d->table_state = TableHolds(d) ? 1 : 2;
  if (d->table_state != 1) return DMT_E_BAD_CODE;
  const uint8_t* buf = d->buffer;
  const uint32_t wt = d->w_cp_token, wo = d->w_cp_offset, ew = wt + wo;
  const uint32_t table = d->selector_start + 2 * d->token_count;
  uint64_t ti = 0;
  if (i > d->checkpoints / 2) {
    uint64_t sub = 0;
    for (uint32_t j = d->checkpoints; j > i; --j) sub += dmt_bits(buf, table + j * ew, wt);
    if (sub > d->token_count) return DMT_E_BAD_CODE;
    ti = d->token_count - sub;
  } else {
    for (uint32_t j = 0; j <= i; ++j) ti += dmt_bits(buf, table + j * ew, wt);
  }
  const uint32_t back = dmt_bits(buf, table + i * ew + wt, wo) & 0xFF;
  const uint32_t P = (i + 1) * d->interval;
  if (ti == 0 || ti > d->token_count || back > P) return DMT_E_BAD_CODE;
  const uint32_t Ti = static_cast<uint32_t>(ti);
  uint32_t n[4];
  Cursors k;
  k.sel_bit = d->selector_start + 2 * Ti;
  const dmt_section* s0 = SectionOf(c, d, 0);
  const dmt_section* s1 = SectionOf(c, d, 1);
  const uint32_t w0 = s0 ? s0->code_width : 0, w1 = s1 ? s1->code_width : 0;
  const uint32_t w2 = d->chunk_len == 0 ? d->local.code_width : 0;
  if (2 * Ti <= d->token_count) {
    CountSelectors(d, 0, Ti, n);
    k.code_bit = d->code_start + n[0] * w0 + n[1] * w1 + n[2] * w2;
    k.lit_pos = d->literal_start + n[3];
    k.chunk_pos = d->chunk_start + d->chunk_len * n[2];
  } else {
    CountSelectors(d, Ti, d->token_count, n);
    const uint64_t tail = uint64_t{n[0]} * w0 + uint64_t{n[1]} * w1 + uint64_t{n[2]} * w2;
    const uint64_t chunk_tail = uint64_t{d->chunk_len} * n[2];
    if (tail > d->code_end || n[3] > d->literal_count || chunk_tail > d->chunk_bytes) return DMT_E_BAD_CODE;
    k.code_bit = d->code_end - static_cast<uint32_t>(tail);
    k.lit_pos = d->literal_start + d->literal_count - n[3];
    k.chunk_pos = d->chunk_start + d->chunk_bytes - static_cast<uint32_t>(chunk_tail);
  }
  if (k.code_bit < d->code_start || k.code_bit > d->code_end ||
      k.lit_pos > d->literal_start + d->literal_count || k.chunk_pos > d->chunk_start + d->chunk_bytes)
    return DMT_E_BAD_CODE;
  // The token just before the cursors is the current token. Its length is checked against the
  // checkpoint's position before any phrase is loaded, so a refused checkpoint leaves the kept
  // token's bytes untouched.
  const uint32_t sel = dmt_bits(buf, k.sel_bit - 2, 2);
  uint32_t len;
  if (sel == 3) {
    len = 1;
  } else if (IsChunkSelector(d, sel)) {
    len = d->chunk_len;
  } else {
    const dmt_section* s = SectionOf(c, d, sel);
    if (!s || k.code_bit < d->code_start + s->code_width) return DMT_E_BAD_CODE;
    const uint32_t code = dmt_bits(buf, k.code_bit - s->code_width, s->code_width);
    if (code >= s->count) return DMT_E_BAD_CODE;
    len = dmt_section_length(s, code);
  }
  const uint32_t start = P - back;
  // A token that does not reach the checkpoint's position means the table is damaged.
  if (len == 0 || start + len <= P) return DMT_E_BAD_CODE;
  const uint64_t bit = i < 64 ? uint64_t{1} << i : 0;
  if (!(d->segments_held & bit)) {
    if (!SegmentHolds(c, d, i, Ti, k, start, len)) return DMT_E_BAD_CODE;
    d->segments_held |= bit;
  }
  Cursors back_k = k;
  BackToken t{};
  const int32_t rc = PreviousToken(c, d, &back_k, &t);
  // A phrase that cannot be loaded from the file is a failure of the read, not of the checkpoint.
  if (rc == DMT_E_SHORT_READ) return rc;
  if (rc != DMT_OK || t.len != len) return DMT_E_BAD_CODE;
  d->tok_start = start;
  d->tok_len = t.len;
  d->tok_bytes = t.bytes;
  d->tok_sel = t.sel;
  Install(d, k);
  return DMT_OK;
}

int32_t dmt_walk_block(dmt_codec* c, uint32_t o, uint32_t n, uint32_t L, uint32_t p, int mode,
                       uint8_t* out) {
  dmt_decoder* d = c->decoder;
  switch (mode) {
    case DMT_WALK_START:
      dmt_reset_cursors(d);
      return dmt_decode_forward(c, o, n, out);
    case DMT_WALK_ON:
      return dmt_decode_forward(c, o, n, out);
    case DMT_WALK_END: {
      const Cursors k = EndCursors(d);
      return DecodeBackward(c, d, o, n, out, L, 0, k, k);
    }
    case DMT_WALK_BACK: {
      Cursors k{};
      int32_t rc = StepBackOverCurrent(c, d, &k);
      if (rc != DMT_OK) {
        dmt_forget_block(d);
        return rc;
      }
      return DecodeBackward(c, d, o, n, out, p, d->tok_len, k, ForwardCursors(d));
    }
    case DMT_WALK_SPLIT: {
      // The part from the kept token on goes forward, the part before it backward from the
      // cursors the kept token starts at.
      Cursors k{};
      int32_t rc = StepBackOverCurrent(c, d, &k);
      if (rc != DMT_OK) {
        dmt_forget_block(d);
        return rc;
      }
      rc = dmt_decode_forward(c, p, o + n - p, out + (p - o));
      if (rc != DMT_OK) return rc;
      return DecodeBackward(c, d, o, p - o, out, p, 0, k, k);
    }
    default:
      return DMT_E_ARGUMENT;
  }
}

int32_t dmt_walk_decode(dmt_codec* c, uint32_t o, uint32_t n, uint32_t L, uint8_t* out) {
  dmt_decoder* d = c->decoder;
  const uint32_t p = d->tok_start, t = d->tok_len;
  int mode;
  int64_t s = 0;
  const uint32_t dist_end = (L - o - n) & 0xFFFF;
  bool consider = true;
  if (o == 0) {
    mode = DMT_WALK_START;
    consider = false;
  } else if (dist_end == 0) {
    mode = DMT_WALK_END;
    consider = false;
  } else if (p == 0) {
    if (o < dist_end) {
      mode = DMT_WALK_START;
      s = o;
    } else {
      mode = DMT_WALK_END;
      s = dist_end;
    }
  } else if (p > o) {
    if (p < o + n) {
      mode = DMT_WALK_SPLIT;
      consider = false;
    } else {
      s = static_cast<int64_t>(p) - o - n;
      if (s >= o) {
        mode = DMT_WALK_START;
        s = o;
      } else {
        mode = DMT_WALK_BACK;
      }
    }
  } else if (o - p >= dist_end) {
    mode = DMT_WALK_END;
    s = dist_end;
  } else {
    mode = DMT_WALK_ON;
    s = static_cast<int64_t>(o) - p - t;
  }
  int32_t restored = -1;
  // Checkpoints exist in generation 2 only; a generation 1 block with an exponent walks without.
  if (consider && s > 16 && c->checkpoint_exp != 0 && d->gen == 2 && d->checkpoints > 0) {
    const uint32_t I = d->interval;
    const uint32_t q = o / I, r = o % I;
    uint32_t cand = 0, g = 0;
    int cmode;
    if (r == 0) {
      cand = q;
      cmode = DMT_WALK_ON;
    } else if (I - r > n) {
      const uint32_t g1 = I - r - n;
      if (g1 >= r) {
        cand = q;
        cmode = DMT_WALK_ON;
        g = r;
      } else {
        cand = q + 1;
        cmode = DMT_WALK_BACK;
        g = g1;
      }
    } else if (I - r == n) {
      cand = q + 1;
      cmode = DMT_WALK_BACK;
    } else {
      cand = q + 1;
      cmode = DMT_WALK_SPLIT;
    }
    const int32_t rc =
        g + 16 < s && cand != 0 ? dmt_restore_checkpoint(c, cand - 1) : DMT_E_BAD_CODE;
    if (rc == DMT_E_SHORT_READ) {
      dmt_forget_block(d);
      return rc;
    }
    if (rc == DMT_OK) {
      mode = cmode;
      restored = static_cast<int32_t>(cand - 1);
      if (mode == DMT_WALK_SPLIT && d->tok_start <= o) mode = DMT_WALK_ON;
    }
  }
  Report(mode, restored);
  const int32_t rc = dmt_walk_block(c, o, n, L, d->tok_start, mode, out);
  if (rc != DMT_OK) dmt_forget_block(d);
  return rc;
}
