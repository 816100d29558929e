// The match index: a byte-wise trie of a model's phrases that finds the longest phrase starting at
// an input position in one pass over its bytes. Phrase tails are kept on one entry (inline up to 4
// bytes) until another phrase shares them; child arrays are pooled in chunks of 256 entries. Links
// are 32-bit indices into the entry pool and the tail arena, and every structure is charged at the
// size the format's arithmetic gives (5 x M + 4,459 bytes at creation, 40 per root growth, 3,072
// per chunk, tails above 4 bytes), so the fall back to the sorted search happens at the same budget
// on every host.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

struct dmt_match_index;

// Model flags of the encoder's search.
enum : uint32_t {
  DMT_MF_MATCH_INDEX = 0x10,    // the match index holds the phrases
  DMT_MF_SORTED_SEARCH = 0x20,  // phrases beyond the index are found by the sorted search
};

// Creates the model's index with one chunk, or empties the one it has (chunks kept). The counters
// give the codes of the phrases inserted next: with a nonzero counter the codes count down from it
// (the builder inserts from the last phrase back), else up from 0.
int32_t dmt_match_index_create_or_reset(dmt_model* m, uint32_t first0, uint32_t first1);
// Inserts a phrase of n >= 1 bytes of section (0 or 1) with the section counter's next code.
// -3 with everything this call added taken out again.
int32_t dmt_match_index_insert(dmt_model* m, uint32_t section, const uint8_t* key, uint32_t n);
// The code of the longest phrase that begins the input's first *length bytes (at least 2), with
// *length set to its length and *section to its section; -1 with *length 0 when none does.
int32_t dmt_match_index_lookup(const dmt_match_index* x, const uint8_t* in, uint32_t* length,
                               uint32_t* section);
// Frees the index; the model's usage returns to 0 and its peak stays.
void dmt_match_index_free(dmt_model* m);

// Builds the index of the phrases of lengths smallest..largest of the model's sections (clamped to
// what they hold): longest length first, within a length section 0 then 1, from the group's last
// phrase back. Without memory for the index the model gets flag 0x20 instead of 0x10 and the
// fallback limit is the largest length; when the index fills up it gets 0x20 besides 0x10, the
// fallback limit is the length whose insertion failed and the number of its section 0 phrases not
// inserted is kept.
int32_t dmt_build_match_index(dmt_model* m, uint32_t smallest, uint32_t largest);
