// Writing blocks: the generation 1 block writer, and the sorted phrase search the block writers
// fall back to where the match index does not hold every phrase.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

// The code of the section 0 phrase equal to the input's first L bytes for the largest L <= *length
// found, with *length set to L; -1 when no phrase of at least the smallest length matches; -7 for a
// short read of phrases kept in the file.
int32_t dmt_sorted_phrase_search(dmt_model* m, const uint8_t* in, uint32_t* length);
// The same search in section 0 or 1 (the generation 2 encoder searches both).
int32_t dmt_sorted_phrase_search_in(dmt_model* m, uint32_t section, const uint8_t* in,
                                    uint32_t* length);

// Writes the generation 1 block of the n input bytes (n at most the block size) at out, which has
// room for n + 8 bytes: the block length entry (words of data + 1, with 0x4000 for a stored
// block). A block that does not come out strictly shorter than its input is stored.
int32_t dmt_write_block_gen1(dmt_codec* c, const uint8_t* in, uint32_t n, uint8_t* out);
