#include "pellock/detail/block_writer.h"

#include <cstring>

#include "pellock/detail/bit_packer.h"
#include "pellock/detail/bytes.h"
#include "pellock/detail/dictionary.h"
#include "pellock/detail/match_index.h"
#include "pellock/dmt_errors.h"

namespace {

// The phrase of code at in the group: loaded as the decoders load it when the data stays in the
// file, so the comparison never reads outside what was loaded.
int32_t Compare(dmt_dict* d, dmt_section* s, uint32_t code, const uint8_t* in, uint32_t len,
                int* order) {
  const uint8_t* bytes = nullptr;
  uint8_t got = 0;
  const int32_t rc = dmt_section_phrase(s, d->source, code, &bytes, &got);
  if (rc != DMT_OK) return rc;
  *order = std::memcmp(bytes, in, len);
  return DMT_OK;
}

}  // namespace

int32_t dmt_sorted_phrase_search(dmt_model* m, const uint8_t* in, uint32_t* length) {
  return dmt_sorted_phrase_search_in(m, 0, in, length);
}

int32_t dmt_sorted_phrase_search_in(dmt_model* m, uint32_t section, const uint8_t* in,
                                    uint32_t* length) {
  dmt_dict* d = m ? m->dict : nullptr;
  dmt_section* s = d && section < 2 ? d->sections[section] : nullptr;
  if (!s || s->groups == 0) return -1;
  const uint32_t smallest = s->m1 + 1u;
  uint32_t l = *length;
  if (l < smallest) return -1;
  if (l > s->largest) l = s->largest;
  const bool indexed = m->match_index && (d->flags & DMT_MF_MATCH_INDEX);
  for (uint32_t len = l; len >= smallest; --len) {
    const uint32_t g = len - smallest;
    const uint32_t first = s->first_codes[g];
    int64_t hi = static_cast<int64_t>(s->first_codes[g + 1]) - first - 1;
    // At the fallback length the index holds the group's last phrases; only the first ones are
    // searched here.
    if (indexed && section == 0 && len == m->fallback_limit)
      hi = static_cast<int64_t>(m->fallback_left) - 1;
    if (hi < 0) continue;
    uint32_t lo = 0, top = static_cast<uint32_t>(hi);
    while (lo < top) {
      const uint32_t mid = (lo + top) / 2;
      int order = 0;
      const int32_t rc = Compare(d, s, first + mid, in, len, &order);
      if (rc != DMT_OK) return rc;
      if (order < 0) lo = mid + 1;
      else top = mid;
    }
    int order = 0;
    const int32_t rc = Compare(d, s, first + lo, in, len, &order);
    if (rc != DMT_OK) return rc;
    if (order == 0) {
      *length = len;
      return static_cast<int32_t>(first + lo);
    }
  }
  return -1;
}

int32_t dmt_write_block_gen1(dmt_codec* c, const uint8_t* in, uint32_t n, uint8_t* out) {
  dmt_model* m = c->model;
  dmt_dict* d = m ? m->dict : nullptr;
  const dmt_section* s0 = d ? d->sections[0] : nullptr;
  bool stored = !s0 || s0->count == 0;
  uint32_t tokens = 0;
  if (!stored) {
    // The code stream starts at bit 37: the 37 header bits are written last, the low 3 bits of
    // the token count into the top of word 1.
    dmt_packer p{0, 5, out + 4};
    uint32_t flags[(65536 + 31) / 32] = {};
    const uint32_t M = d->largest ? d->largest : 1;
    uint32_t at = 0;
    while (at < n) {
      uint32_t l = n - at < M ? n - at : M;
      int32_t code = -1;
      uint32_t section = 0;
      if (m->match_index && (d->flags & DMT_MF_MATCH_INDEX))
        code = dmt_match_index_lookup(m->match_index, in + at, &l, &section);
      if (code < 0 && (d->flags & DMT_MF_SORTED_SEARCH)) {
        l = n - at < m->fallback_limit ? n - at : m->fallback_limit;
        code = dmt_sorted_phrase_search(m, in + at, &l);
      }
      // Generation 1 blocks name section 0 only; a short read on demand is no match.
      if (code < 0 || section != 0) {
        dmt_bits_put(&p, in[at], 8);
        flags[tokens / 32] |= 0x80000000u >> (tokens % 32);
        l = 1;
      } else {
        dmt_bits_put(&p, static_cast<uint32_t>(code), s0->code_width);
      }
      ++tokens;
      at += l;
      const uint32_t written = static_cast<uint32_t>(p.out - out);
      if ((p.used + tokens + 7) / 8 + written >= n || tokens > 0xFFFF) {
        stored = true;
        break;
      }
    }
    const uint32_t code_end = 8 * static_cast<uint32_t>(p.out - out) + p.used;
    if (!stored && (code_end + tokens + 7) / 8 < n) {
      dmt_bits_append(&p, flags, tokens);
      dmt_bits_flush(&p);
      dmt_put_be32(p.out, 0);
      p.out += 4;  // the length entry counts one word beyond the data
      dmt_put_be32(out, (code_end << 13) | (tokens >> 3));
      out[4] = static_cast<uint8_t>(out[4] | ((tokens & 7) << 5));
      return static_cast<int32_t>((p.out - out) / 4);
    }
    stored = true;
  }
  std::memcpy(out, in, n);
  uint32_t padded = n;
  while (padded % 4) out[padded++] = 0;
  return static_cast<int32_t>(((padded + 4) / 4) | DMT_BE_STORED);
}
