// Entry lookup and entry reading of containers, used by the stream calls on entry streams.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

struct dmt_file;

// Code-unit order in which a proper prefix sorts first: <0, 0, >0.
int32_t dmt_compare_names(const char16_t* a, uint32_t na, const char16_t* b, uint32_t nb);
// The entry index of name: -39 wrong access kind, -50 no directory, -51 not loaded, -13 null
// name, -1 no entry of that name.
int32_t dmt_find_entry(const dmt_codec* c, const char16_t* name);
// n bytes of the entry at the stream's position, clipped at the entry's end: bytes or a code.
int32_t dmt_entry_read(dmt_file* s, void* out, uint32_t n);
// The entry's size, or -39 / -13.
int32_t dmt_entry_size(dmt_file* s);
