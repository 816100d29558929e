// The bit packer the block writers share: fields packed most significant bit first into
// big-endian 32-bit words, as every stream inside a block is laid out.
#pragma once

#include <cstdint>

struct dmt_packer {
  uint32_t word;  // the word being filled, its first field in the top bits
  uint32_t used;  // bits of it taken, 0 to 32
  uint8_t* out;   // where the next full word is stored
};

// Appends value in width (0 to 32) bits: 0, or -73 when value has a bit at or above width, and
// nothing is written then.
int32_t dmt_bits_put(dmt_packer* p, uint32_t value, uint32_t width);
// Appends count bits of words, each word's most significant bit first.
void dmt_bits_append(dmt_packer* p, const uint32_t* words, uint32_t count);
// Stores the word being filled when it holds any bits; the packer then starts a fresh word.
void dmt_bits_flush(dmt_packer* p);
