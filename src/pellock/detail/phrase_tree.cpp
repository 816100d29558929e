/*
 * Stores byte-string keys in two red-black trees that share one insertion algorithm and one
 * chunked node pool. An insert first looks the key up, then takes a node from the pool, and only
 * then links it, recolouring and rotating on a single way down. Two sentinels live inside the tree
 * object: nil stands for a missing child, and head holds the root as its left child. Nodes are not
 * freed singly; clearing a tree gives back its chunks together. Init must come first, and a
 * cleared tree can be filled again.
 */
#include "pellock/detail/phrase_tree.h"

#include <cstring>

#include "pellock/dmt_errors.h"

namespace {

constexpr uint32_t kChunkNodes = 64;
constexpr uint32_t kListStep = 8;
constexpr uint32_t kListCharge = 8 * 4;
constexpr uint32_t kVnodeCharge = 20;
constexpr uint32_t kKnodeHeader = 9;  // two links and the colour, as the format counts them

void PoolInit(dmt_node_chunks* p, dmt_iocontext* io, uint32_t node_size, uint32_t charge) {
  *p = dmt_node_chunks{io, node_size, charge, nullptr, 0, 0, 0};
}

// The list's own charge is worked out from its capacity: 16 entries are two steps of 8 and give
// back 64. The closing PoolInit keeps io, node size and charge, so the pool can be used again.
void PoolClear(dmt_node_chunks* p) {
  for (uint32_t i = 0; i < p->chunk_count; ++i) dmt_pool_free_charged(p->io, p->chunks[i], p->charge);
  if (p->chunks) p->io->release(p->io->user, p->chunks);
  dmt_pool_uncharge(p->io, kListCharge * (p->chunk_cap / kListStep));
  PoolInit(p, p->io, p->node_size, p->charge);
}

// Nodes come in order from the newest chunk: the first take has offset 0, the third (62 left)
// offset 2 * node_size. Only the list of chunk pointers is regrown, so a node keeps its address
// until PoolClear. The caller must fill in the node.
uint8_t* PoolTake(dmt_node_chunks* p) {
  if (p->left_in_chunk == 0) {
    if (p->chunk_count == p->chunk_cap &&
        !dmt_pool_grow_list(p->io, &p->chunks, p->chunk_count,
                            &p->chunk_cap, kListStep, kListCharge))
      return nullptr;
    auto* chunk = static_cast<uint8_t*>(dmt_pool_alloc_charged(p->io, kChunkNodes * p->node_size, p->charge));
    if (!chunk) return nullptr;
    p->chunks[p->chunk_count++] = chunk;
    p->left_in_chunk = kChunkNodes;
  }
  return static_cast<uint8_t*>(p->chunks[p->chunk_count - 1]) +
         (kChunkNodes - p->left_in_chunk--) * p->node_size;
}

// Top-down insertion shared by both trees. Order is the caller's; the head sorts above every
// key by its address.
template <typename Order>
struct Insertion {
  dmt_rbnode* head;
  dmt_rbnode* nil;
  const Order& order;
  dmt_rbnode *x, *p, *g, *gg;

  // Testing head by address first matters: it has no key behind it that order.Below could read.
  bool Below(const dmt_rbnode* n) const { return n == head || order.Below(n); }
  // Returns the link itself, so Rotate and Link can replace the child through it.
  dmt_rbnode*& ChildToward(dmt_rbnode* y) { return Below(y) ? y->left : y->right; }

  // Lifts y's grandchild on the search path over its parent and into y's link, then returns it.
  // Which sides are involved follows from comparing the key again, and colours are left to Split.
  dmt_rbnode* Rotate(dmt_rbnode* y) {
    dmt_rbnode*& link = ChildToward(y);
    dmt_rbnode* c = link;
    dmt_rbnode* gc;
    if (Below(c)) {
      gc = c->left;
      c->left = gc->right;
      gc->right = c;
    } else {
      gc = c->right;
      c->right = gc->left;
      gc->left = c;
    }
    link = gc;
    return gc;
  }

  // A node with two red children becomes red, they black; a red parent is rotated back into
  // balance, once when the node and its parent lean the same way, twice otherwise.
  void Split() {
    x->red = 1;
    x->left->red = 0;
    x->right->red = 0;
    nil->red = 0;
    if (p->red) {
      g->red = 1;
      // Inserting a, b, c leans right twice, so one rotation puts b on top of red a and c.
      // Inserting a, c, b turns back: the first rotation lifts b over c, the second lifts it over
      // a.
      if (Below(g) != Below(p)) p = Rotate(g);
      x = Rotate(gg);
      x->red = 0;
    }
  }

  dmt_rbnode* Find() const {
    for (dmt_rbnode* n = head->left; n != nil; n = Below(n) ? n->left : n->right)
      if (order.Same(n)) return n;
    return nullptr;
  }

  // Links fresh (its key already set) in below the leaves, splitting on the way down.
  void Link(dmt_rbnode* fresh) {
    // The key must be absent, as after a Find that returned null; an equal key would go to the
    // right as a second node. Starting all four at head gives the root valid ancestors.
    x = p = g = gg = head;
    while (x != nil) {
      gg = g;
      g = p;
      p = x;
      x = ChildToward(x);
      // When x has reached nil this reads nil's own links, which lead back to nil; being black, it
      // is not split.
      if (x->left->red && x->right->red) Split();
    }
    fresh->left = fresh->right = nil;
    x = fresh;
    ChildToward(p) = fresh;
    Split();
    // A split may have left the root red; blackening it adds one to every path alike.
    head->left->red = 0;
  }
};

// Length decides before content, so "b" sorts before "aa".
struct VOrder {
  const uint8_t* key;
  uint32_t length;
  bool Below(const dmt_rbnode* n) const {
    const auto* v = reinterpret_cast<const dmt_vnode*>(n);
    if (length != v->length) return length < v->length;
    return std::memcmp(key, v->key, length) < 0;
  }
  bool Same(const dmt_rbnode* n) const {
    const auto* v = reinterpret_cast<const dmt_vnode*>(n);
    return length == v->length && std::memcmp(key, v->key, length) == 0;
  }
};

struct KOrder {
  const uint8_t* key;
  uint32_t length;
  bool Below(const dmt_rbnode* n) const {
    return std::memcmp(key, dmt_knode_key(const_cast<dmt_rbnode*>(n)), length) < 0;
  }
  bool Same(const dmt_rbnode* n) const {
    return std::memcmp(key, dmt_knode_key(const_cast<dmt_rbnode*>(n)), length) == 0;
  }
};

uint32_t Depth(const dmt_rbnode* nil, const dmt_rbnode* n) {
  if (n == nil) return 0;
  const uint32_t l = Depth(nil, n->left), r = Depth(nil, n->right);
  return 1 + (l > r ? l : r);
}

// The second subtree's link is read after the visit, so a visitor may change counts or payloads
// but not links or keys. The recursion goes as deep as the tree.
template <typename Visit>
int32_t Walk(const dmt_rbnode* nil, dmt_rbnode* n, bool up, Visit visit, void* user) {
  if (n == nil) return 0;
  int32_t rc = Walk(nil, up ? n->left : n->right, up, visit, user);
  if (rc == 0) rc = visit(user, n);
  if (rc == 0) rc = Walk(nil, up ? n->right : n->left, up, visit, user);
  return rc;
}

// The sentinels and nodes hold the address of nil, which lies inside the tree object, so an
// initialised tree must not be copied or moved.
void Empty(dmt_rbnode* nil, dmt_rbnode* head) {
  *nil = dmt_rbnode{nil, nil, 0};
  *head = dmt_rbnode{nil, nil, 0};
}

}  // namespace

// ---- Variable-key tree ----

void dmt_vtree_init(dmt_vtree* t, dmt_iocontext* io) {
  t->error = 0;
  t->nodes = 0;
  Empty(&t->nil, &t->head);
  PoolInit(&t->pool, io, sizeof(dmt_vnode), kChunkNodes * kVnodeCharge);
}

void dmt_vtree_clear(dmt_vtree* t) {
  PoolClear(&t->pool);
  t->error = 0;
  t->nodes = 0;
  Empty(&t->nil, &t->head);
}

dmt_vnode* dmt_vtree_insert(dmt_vtree* t, const uint8_t* key, uint32_t length) {
  const VOrder order{key, length};
  Insertion<VOrder> in{&t->head, &t->nil, order, nullptr, nullptr, nullptr, nullptr};
  // A key already present changes nothing but its count; a failed allocation must leave the tree
  // as it was, so no split happens before the new node exists.
  if (dmt_rbnode* n = in.Find()) {
    auto* v = reinterpret_cast<dmt_vnode*>(n);
    ++v->count;
    return v;
  }
  // The node will hold only a pointer to the key, and later comparisons read through it, so those
  // bytes must stay unchanged until the tree is cleared.
  auto* fresh = reinterpret_cast<dmt_vnode*>(PoolTake(&t->pool));
  if (!fresh) {
    t->error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  *fresh = dmt_vnode{{nullptr, nullptr, 0}, static_cast<uint16_t>(length), -1, 1, key};
  in.Link(&fresh->link);
  ++t->nodes;
  return fresh;
}

int32_t dmt_vtree_walk_up(dmt_vtree* t, dmt_vvisit visit, void* user) {
  auto adapt = [visit](void* u, dmt_rbnode* n) { return visit(u, reinterpret_cast<dmt_vnode*>(n)); };
  const int32_t rc = Walk(&t->nil, t->head.left, true, adapt, user);
  // A visitor's nonzero result replaces the error word; a completed walk leaves it as it was.
  if (rc) t->error = rc;
  return rc;
}

int32_t dmt_vtree_walk_down(dmt_vtree* t, dmt_vvisit visit, void* user) {
  auto adapt = [visit](void* u, dmt_rbnode* n) { return visit(u, reinterpret_cast<dmt_vnode*>(n)); };
  const int32_t rc = Walk(&t->nil, t->head.left, false, adapt, user);
  if (rc) t->error = rc;
  return rc;
}

uint32_t dmt_vtree_depth(const dmt_vtree* t) { return Depth(&t->nil, t->head.left); }

// ---- Fixed-key tree ----

uint8_t* dmt_knode_payload(const dmt_ktree* t, dmt_rbnode* n) {
  // A key of 5 bytes puts the payload 8 bytes after the key's start.
  return dmt_knode_key(n) + ((t->key_length + 3) & ~3u);
}

int32_t dmt_ktree_init(dmt_ktree* t, dmt_iocontext* io, uint32_t key_length, uint32_t payload) {
  // For a 5-byte key and a 4-byte payload, 9 + 5 + 4 = 18 is charged as 20.
  return dmt_ktree_init_charged(t, io, key_length, payload,
                                (kKnodeHeader + key_length + payload + 3) & ~3u);
}

int32_t dmt_ktree_init_charged(dmt_ktree* t, dmt_iocontext* io, uint32_t key_length,
                               uint32_t payload, uint32_t node_charge) {
  // Checked before anything is written, so a refused call leaves the tree untouched.
  if (key_length < 1 || key_length > 255) return DMT_E_ARGUMENT;
  t->error = 0;
  t->nodes = 0;
  t->key_length = key_length;
  t->payload = payload;
  Empty(&t->nil, &t->head);
  // With a 24-byte dmt_rbnode, a 5-byte key and a 4-byte payload take 24 + 8 + 4 = 36, rounded to
  // 40. The multiple of 8 keeps the links of the next node in the chunk aligned.
  const uint32_t real = (sizeof(dmt_rbnode) + ((key_length + 3) & ~3u) + payload + 7) & ~7u;
  PoolInit(&t->pool, io, real, kChunkNodes * node_charge);
  return DMT_OK;
}

void dmt_ktree_clear(dmt_ktree* t) {
  PoolClear(&t->pool);
  t->error = 0;
  t->nodes = 0;
  Empty(&t->nil, &t->head);
}

dmt_rbnode* dmt_ktree_find(const dmt_ktree* t, const uint8_t* key) {
  const KOrder order{key, t->key_length};
  // The casts only satisfy Insertion's pointer types; Find changes no node.
  Insertion<KOrder> in{const_cast<dmt_rbnode*>(&t->head), const_cast<dmt_rbnode*>(&t->nil), order,
                       nullptr, nullptr, nullptr, nullptr};
  return in.Find();
}

dmt_rbnode* dmt_ktree_insert(dmt_ktree* t, const uint8_t* key, bool* created) {
  const KOrder order{key, t->key_length};
  Insertion<KOrder> in{&t->head, &t->nil, order, nullptr, nullptr, nullptr, nullptr};
  *created = false;
  if (dmt_rbnode* n = in.Find()) return n;
  auto* fresh = reinterpret_cast<dmt_rbnode*>(PoolTake(&t->pool));
  if (!fresh) {
    t->error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  // Must come before the key is copied; it also zeroes the padding between key and payload.
  std::memset(fresh, 0, t->pool.node_size);
  std::memcpy(dmt_knode_key(fresh), key, t->key_length);
  in.Link(fresh);
  ++t->nodes;
  *created = true;
  return fresh;
}

int32_t dmt_ktree_walk_up(dmt_ktree* t, dmt_kvisit visit, void* user) {
  const int32_t rc = Walk(&t->nil, t->head.left, true, visit, user);
  if (rc) t->error = rc;
  return rc;
}

uint32_t dmt_ktree_depth(const dmt_ktree* t) { return Depth(&t->nil, t->head.left); }
