// A small height-balanced binary search tree of the caller's values (pointers, never copied),
// ordered by the caller's comparison. The pair-merging learner keeps one in every bucket of its
// expansion index. Nodes and their items are charged 12 and 8 bytes and the tree itself 20
// (where its owner allocates it), whatever their size on this host, so a learner fills its budget
// at the same point everywhere.
#pragma once

#include <cstdint>

#include "pellock/detail/iocontext.h"

// Negative when the new value sorts before the stored one, 0 when equal, positive after.
typedef int32_t (*dmt_btree_compare)(const void* fresh, const void* stored, void* scratch);
typedef void (*dmt_btree_release)(void* value, void* scratch);

struct dmt_btree_node;

struct dmt_btree {
  dmt_iocontext* io;
  uint32_t nodes;
  dmt_btree_compare compare;
  dmt_btree_release release;  // may be null
  void* scratch;              // handed to both operations
  dmt_btree_node* root;
};

enum : uint32_t { DMT_BTREE_CHARGE = 20, DMT_BTREE_NODE_CHARGE = 12 + 8 };

void dmt_btree_init(dmt_btree* t, dmt_iocontext* io, dmt_btree_compare compare,
                    dmt_btree_release release, void* scratch);
// 0 inserted, 1 an equal value is present (nothing inserted), -1 no memory (the tree keeps what
// it held).
int32_t dmt_btree_insert(dmt_btree* t, void* value);
// 0 with the stored equal value in *value, -1 when there is none.
int32_t dmt_btree_find(const dmt_btree* t, void** value);
// Releases every value once (children before their parent) and empties the tree, its operations
// cleared.
void dmt_btree_clear(dmt_btree* t);

// For the tests: the height of the tree, and whether every balance factor is -1..1 and equal to
// the difference of its subtrees' heights.
uint32_t dmt_btree_height(const dmt_btree* t);
bool dmt_btree_balanced(const dmt_btree* t);
