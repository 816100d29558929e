// The variable-key ordered phrase tree: a red-black tree with top-down insertion holding byte
// strings of any length (shorter first, then unsigned byte order) with an occurrence count each.
// The generation 2 block encoder collects a block's literal runs in it and picks its local
// dictionary by walking it. Nodes come from chunks of 64 and are charged 20 bytes each (1,280 per
// chunk), whatever their size on this host; the key bytes stay in the caller's buffer.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

struct dmt_vnode {
  dmt_vnode* left;
  dmt_vnode* right;
  uint8_t red;
  uint16_t length;
  int16_t code;      // local code, -1 when not selected
  uint16_t count;    // occurrences
  const uint8_t* key;
};

struct dmt_vtree {
  dmt_iocontext* io;
  int32_t error;     // -3 after a failed allocation
  uint32_t nodes;
  dmt_vnode nil;
  dmt_vnode head;    // above every key: recognised by its address, never by its key bytes
  dmt_vnode** chunks;
  uint32_t chunk_count, chunk_cap, left_in_chunk;
};

void dmt_vtree_init(dmt_vtree* t, dmt_iocontext* io);
// Frees every chunk and empties the tree.
void dmt_vtree_clear(dmt_vtree* t);
// The node of the key: found (its count grows by 1) or new (count 1); null when memory fails,
// with the error word -3 and the tree unchanged.
dmt_vnode* dmt_vtree_insert(dmt_vtree* t, const uint8_t* key, uint32_t length);

typedef int32_t (*dmt_vvisit)(void* user, dmt_vnode* n);
// In-order walks, ascending or descending; a visit result other than 0 ends the walk and is
// returned.
int32_t dmt_vtree_walk_up(dmt_vtree* t, dmt_vvisit visit, void* user);
int32_t dmt_vtree_walk_down(dmt_vtree* t, dmt_vvisit visit, void* user);
// Depth of the deepest node (tests).
uint32_t dmt_vtree_depth(const dmt_vtree* t);
