// The walk through a coded block: which end, kept token or checkpoint a ranged read of a block
// part starts decoding from, and the backward decoders that read a block from its end.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

enum { DMT_WALK_START = 0, DMT_WALK_ON = 1, DMT_WALK_END = 2, DMT_WALK_BACK = 3,
       DMT_WALK_SPLIT = 4 };

// Decodes [o, o + n) of the current coded block (decoded length L) into out, choosing the walk.
int32_t dmt_walk_decode(dmt_codec* c, uint32_t o, uint32_t n, uint32_t L, uint8_t* out);
// The walk itself, for mode 0-4 and the kept token start p.
int32_t dmt_walk_block(dmt_codec* c, uint32_t o, uint32_t n, uint32_t L, uint32_t p, int mode,
                       uint8_t* out);
// Makes the token covering checkpoint i's position the current token (generation 2): 0, -12 for a
// checkpoint that cannot be restored, -7 when its phrase cannot be loaded from the file.
int32_t dmt_restore_checkpoint(dmt_codec* c, uint32_t i);

// Tells a test which walk a block part took and which checkpoint it restored (-1 none).
typedef void (*dmt_walk_observer)(void* user, int mode, int32_t checkpoint);
void dmt_set_walk_observer(dmt_walk_observer observer, void* user);
