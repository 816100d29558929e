#include "pellock/detail/phrase_tree.h"

#include <cstring>

#include "pellock/dmt_errors.h"

namespace {

constexpr uint32_t kChunkNodes = 64;
constexpr uint32_t kChunkCharge = 64 * 20;
constexpr uint32_t kListStep = 8;
constexpr uint32_t kListCharge = 8 * 4;

// Shorter keys first, then unsigned bytes. The head sorts above every key by identity.
bool Below(const dmt_vtree* t, const uint8_t* key, uint32_t length, const dmt_vnode* n) {
  if (n == &t->head) return true;
  if (length != n->length) return length < n->length;
  return std::memcmp(key, n->key, length) < 0;
}

bool Same(const uint8_t* key, uint32_t length, const dmt_vnode* n) {
  return length == n->length && std::memcmp(key, n->key, length) == 0;
}

dmt_vnode* NewNode(dmt_vtree* t) {
  if (t->left_in_chunk == 0) {
    if (t->chunk_count == t->chunk_cap) {
      if (!dmt_pool_charge(t->io, kListCharge)) return nullptr;
      auto** grown = static_cast<dmt_vnode**>(
          t->io->allocate(t->io->user, (t->chunk_cap + kListStep) * sizeof(dmt_vnode*)));
      if (!grown) {
        dmt_pool_uncharge(t->io, kListCharge);
        return nullptr;
      }
      if (t->chunk_count) std::memcpy(grown, t->chunks, t->chunk_count * sizeof(dmt_vnode*));
      if (t->chunks) t->io->release(t->io->user, t->chunks);
      t->chunks = grown;
      t->chunk_cap += kListStep;
    }
    auto* chunk = static_cast<dmt_vnode*>(
        dmt_pool_alloc_charged(t->io, kChunkNodes * sizeof(dmt_vnode), kChunkCharge));
    if (!chunk) return nullptr;
    t->chunks[t->chunk_count++] = chunk;
    t->left_in_chunk = kChunkNodes;
  }
  return &t->chunks[t->chunk_count - 1][kChunkNodes - t->left_in_chunk--];
}

struct Insertion {
  dmt_vtree* t;
  const uint8_t* key;
  uint32_t length;
  dmt_vnode *x, *p, *g, *gg;

  dmt_vnode*& ChildToward(dmt_vnode* y) { return Below(t, key, length, y) ? y->left : y->right; }

  // Rotates the child of y toward the key with its own child toward the key.
  dmt_vnode* Rotate(dmt_vnode* y) {
    dmt_vnode*& link = ChildToward(y);
    dmt_vnode* c = link;
    dmt_vnode* gc;
    if (Below(t, key, length, c)) {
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
    t->nil.red = 0;
    if (p->red) {
      g->red = 1;
      if (Below(t, key, length, g) != Below(t, key, length, p)) p = Rotate(g);
      x = Rotate(gg);
      x->red = 0;
    }
  }
};

uint32_t Depth(const dmt_vtree* t, const dmt_vnode* n) {
  if (n == &t->nil) return 0;
  const uint32_t l = Depth(t, n->left), r = Depth(t, n->right);
  return 1 + (l > r ? l : r);
}

int32_t Walk(dmt_vtree* t, dmt_vnode* n, bool up, dmt_vvisit visit, void* user) {
  if (n == &t->nil) return 0;
  int32_t rc = Walk(t, up ? n->left : n->right, up, visit, user);
  if (rc == 0) rc = visit(user, n);
  if (rc == 0) rc = Walk(t, up ? n->right : n->left, up, visit, user);
  return rc;
}

}  // namespace

void dmt_vtree_init(dmt_vtree* t, dmt_iocontext* io) {
  std::memset(t, 0, sizeof *t);
  t->io = io;
  t->nil.left = t->nil.right = &t->nil;
  t->head.left = t->head.right = &t->nil;
}

void dmt_vtree_clear(dmt_vtree* t) {
  for (uint32_t i = 0; i < t->chunk_count; ++i) dmt_pool_free_charged(t->io, t->chunks[i], kChunkCharge);
  if (t->chunks) t->io->release(t->io->user, t->chunks);
  dmt_pool_uncharge(t->io, kListCharge * (t->chunk_cap / kListStep));
  dmt_iocontext* io = t->io;
  dmt_vtree_init(t, io);
}

dmt_vnode* dmt_vtree_insert(dmt_vtree* t, const uint8_t* key, uint32_t length) {
  Insertion in{t, key, length, &t->head, &t->head, &t->head, &t->head};
  dmt_vnode* const nil = &t->nil;
  // Find first: a key already present changes nothing but its count, and a failed allocation
  // below must leave the tree as it was, so no split happens before the node exists.
  for (dmt_vnode* n = t->head.left; n != nil; n = Below(t, key, length, n) ? n->left : n->right)
    if (Same(key, length, n)) {
      ++n->count;
      return n;
    }
  dmt_vnode* fresh = NewNode(t);
  if (!fresh) {
    t->error = DMT_E_NO_MEMORY;
    return nullptr;
  }
  while (in.x != nil) {
    in.gg = in.g;
    in.g = in.p;
    in.p = in.x;
    in.x = in.ChildToward(in.x);
    if (in.x->left->red && in.x->right->red) in.Split();
  }
  *fresh = dmt_vnode{nil, nil, 0, static_cast<uint16_t>(length), -1, 1, key};
  in.x = fresh;
  in.ChildToward(in.p) = fresh;
  in.Split();
  t->head.left->red = 0;
  ++t->nodes;
  return fresh;
}

int32_t dmt_vtree_walk_up(dmt_vtree* t, dmt_vvisit visit, void* user) {
  const int32_t rc = Walk(t, t->head.left, true, visit, user);
  if (rc) t->error = rc;
  return rc;
}

int32_t dmt_vtree_walk_down(dmt_vtree* t, dmt_vvisit visit, void* user) {
  const int32_t rc = Walk(t, t->head.left, false, visit, user);
  if (rc) t->error = rc;
  return rc;
}

uint32_t dmt_vtree_depth(const dmt_vtree* t) { return Depth(t, t->head.left); }
