/*
 * Gathers bit fields in a 32-bit word and stores it once a later field, an append or a flush needs
 * it out. A word filled to exactly 32 bits therefore stays pending.
 */
#include "pellock/detail/bit_packer.h"

#include "pellock/detail/bytes.h"
#include "pellock/dmt_errors.h"

namespace {

void Store(dmt_packer* p) {
  dmt_put_be32(p->out, p->word);
  p->out += 4;
}

}  // namespace

int32_t dmt_bits_put(dmt_packer* p, uint32_t value, uint32_t width) {
  if (width > 32 || (width < 32 && (value >> width) != 0)) return DMT_E_FIELD_WIDE;
  if (width == 0) return DMT_OK;
  p->used += width;
  if (p->used <= 32) {
    p->word |= value << (32 - p->used);
    return DMT_OK;
  }
  // The field straddles two words: with 28 bits used, the 8-bit value 0xAB leaves 0xA in this word
  // and 0xB on top of the next.
  p->used -= 32;
  p->word |= value >> p->used;
  Store(p);
  p->word = value << (32 - p->used);
  return DMT_OK;
}

void dmt_bits_append(dmt_packer* p, const uint32_t* words, uint32_t count) {
  if (p->used == 32) {
    Store(p);
    p->word = 0;
    p->used = 0;
  }
  const uint32_t whole = count / 32, rest = count % 32;
  if (p->used == 0) {
    for (uint32_t i = 0; i < whole; ++i) {
      p->word = words[i];
      Store(p);
    }
    // Bits below the rest are cleared because later fields are merged with OR.
    p->word = rest ? words[whole] & ~(0xFFFFFFFFu >> rest) : 0;
    p->used = rest;
    return;
  }
  for (uint32_t i = 0; i < whole; ++i) dmt_bits_put(p, words[i], 32);
  if (rest) dmt_bits_put(p, words[whole] >> (32 - rest), rest);
}

void dmt_bits_flush(dmt_packer* p) {
  if (p->used == 0) return;
  Store(p);
  p->word = 0;
  p->used = 0;
}
