// The ordered phrase trees: red-black trees with top-down insertion. The variable-key tree holds
// byte strings of any length (shorter first, then unsigned byte order) with an occurrence count
// each; the generation 2 block encoder collects a block's literal runs in it and picks its local
// dictionary by walking it. Its nodes are charged 20 bytes each (1,280 per chunk of 64) whatever
// their size on this host, and the key bytes stay in the caller's buffer. The fixed-key tree holds
// strings of one length K, copied into its nodes, with a payload each (a count or positions); the
// substring counters of learning fill one per length. In both the head is known by its address,
// never by its key bytes, so a key of 0xFF bytes is found like any other.
#pragma once

#include <cstdint>

#include "pellock/detail/codec.h"

// The links every node of both trees starts with.
struct dmt_rbnode {
  dmt_rbnode* left;
  dmt_rbnode* right;
  uint8_t red;
};

struct dmt_vnode {
  dmt_rbnode link;
  uint16_t length;
  int16_t code;      // local code, -1 when not selected
  uint16_t count;    // occurrences
  const uint8_t* key;
};

// Nodes in chunks of 64, charged at the node size the format gives.
struct dmt_node_chunks {
  dmt_iocontext* io;
  uint32_t node_size, charge;   // real bytes of a node; what a chunk of 64 is charged
  void** chunks;
  uint32_t chunk_count, chunk_cap, left_in_chunk;
};

struct dmt_vtree {
  int32_t error;     // -3 after a failed allocation
  uint32_t nodes;
  dmt_rbnode nil;
  dmt_rbnode head;   // above every key: recognised by its address, never by its key bytes
  dmt_node_chunks pool;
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

// ---- Fixed-key tree ----

struct dmt_ktree {
  int32_t error;
  uint32_t nodes;
  uint32_t key_length;    // K, 1 to 255
  uint32_t payload;       // bytes behind the key: a 32-bit count, or positions
  dmt_rbnode nil;
  dmt_rbnode head;
  dmt_node_chunks pool;
};

// A node's key (K bytes) and its payload, 4-byte aligned behind it.
inline uint8_t* dmt_knode_key(dmt_rbnode* n) { return reinterpret_cast<uint8_t*>(n + 1); }
uint8_t* dmt_knode_payload(const dmt_ktree* t, dmt_rbnode* n);

// A tree for keys of K bytes whose nodes carry payload bytes; charged (9 + K + payload) bytes a
// node rounded up to a multiple of 4. -13 for a key length outside 1..255.
int32_t dmt_ktree_init(dmt_ktree* t, dmt_iocontext* io, uint32_t key_length, uint32_t payload);
// The same with the node charged node_charge bytes (the learning counters' node size).
int32_t dmt_ktree_init_charged(dmt_ktree* t, dmt_iocontext* io, uint32_t key_length,
                               uint32_t payload, uint32_t node_charge);
void dmt_ktree_clear(dmt_ktree* t);
dmt_rbnode* dmt_ktree_find(const dmt_ktree* t, const uint8_t* key);
// The node of the key: the one present (*created false) or a new one with its key copied and its
// payload zeroed (*created true); null when memory fails, with the error word -3.
dmt_rbnode* dmt_ktree_insert(dmt_ktree* t, const uint8_t* key, bool* created);
typedef int32_t (*dmt_kvisit)(void* user, dmt_rbnode* n);
int32_t dmt_ktree_walk_up(dmt_ktree* t, dmt_kvisit visit, void* user);
uint32_t dmt_ktree_depth(const dmt_ktree* t);
