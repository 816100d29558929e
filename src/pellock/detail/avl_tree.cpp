/*
 * Keeps the caller's pointers in a height-balanced search tree whose nodes are charged through the
 * tree's I/O context. Insertion recurses down by the caller's comparison, then corrects balance
 * factors on the way back up until a subtree's height is unchanged. Lookup is a plain descent that
 * never alters the links.
 */
#include "pellock/detail/avl_tree.h"

#include <algorithm>

struct dmt_btree_node {
  // the item: the caller's value and the balance factor (+1 left higher, -1 right higher)
  void* value;
  int32_t balance;
  dmt_btree_node* left;
  dmt_btree_node* right;
};

namespace {

dmt_btree_node* NewNode(dmt_btree* t, void* value) {
  auto* n = static_cast<dmt_btree_node*>(
      dmt_pool_alloc_charged(t->io, sizeof(dmt_btree_node), DMT_BTREE_NODE_CHARGE));
  if (!n) return nullptr;
  *n = dmt_btree_node{value, 0, nullptr, nullptr};
  ++t->nodes;
  return n;
}

// A left-heavy node out of balance: a single right rotation when its left child leans left, else
// a double rotation through that child's right child.
dmt_btree_node* RotateLeftHeavy(dmt_btree_node* a) {
  dmt_btree_node* b = a->left;
  if (b->balance == 1) {
    a->left = b->right;
    b->right = a;
    a->balance = b->balance = 0;
    return b;
  }
  dmt_btree_node* c = b->right;
  b->right = c->left;
  a->left = c->right;
  c->left = b;
  c->right = a;
  // The taller half of c decides the factors: with c at +1, b receives that half and ends at 0,
  // while a receives the shorter one and ends at -1.
  a->balance = c->balance == 1 ? -1 : 0;
  b->balance = c->balance == -1 ? 1 : 0;
  c->balance = 0;
  return c;
}

// Mirror image of RotateLeftHeavy. The caller must put the returned node in the link that held a,
// since a now hangs below it.
dmt_btree_node* RotateRightHeavy(dmt_btree_node* a) {
  dmt_btree_node* b = a->right;
  if (b->balance == -1) {
    a->right = b->left;
    b->left = a;
    a->balance = b->balance = 0;
    return b;
  }
  dmt_btree_node* c = b->left;
  b->left = c->right;
  a->right = c->left;
  c->right = b;
  c->left = a;
  a->balance = c->balance == -1 ? 1 : 0;
  b->balance = c->balance == 1 ? -1 : 0;
  c->balance = 0;
  return c;
}

// Inserts below *link; *grew tells the caller whether the subtree got higher.
int32_t Insert(dmt_btree* t, dmt_btree_node** link, void* value, bool* grew) {
  dmt_btree_node* n = *link;
  if (!n) {
    n = NewNode(t, value);
    if (!n) return -1;
    *link = n;
    *grew = true;
    return 0;
  }
  const int32_t order = t->compare(value, n->value, t->scratch);
  if (order == 0) return 1;
  const bool left = order < 0;
  int32_t rc = Insert(t, left ? &n->left : &n->right, value, grew);
  // A duplicate or a failed allocation leaves here before any balance factor has changed.
  if (rc != 0 || !*grew) return rc;
  const int32_t lean = left ? 1 : -1;
  if (n->balance == -lean) {
    n->balance = 0;
    *grew = false;
  } else if (n->balance == 0) {
    // An even node becomes one higher, so grew stays true for the parent. A node already leaning
    // this way is rotated instead, which restores the height from before the insertion.
    n->balance = lean;
  } else {
    *link = left ? RotateLeftHeavy(n) : RotateRightHeavy(n);
    *grew = false;
  }
  return 0;
}

void Clear(dmt_btree* t, dmt_btree_node* n) {
  if (!n) return;
  Clear(t, n->left);
  Clear(t, n->right);
  if (t->release) t->release(n->value, t->scratch);
  dmt_pool_free_charged(t->io, n, DMT_BTREE_NODE_CHARGE);
  --t->nodes;
}

// Recomputes heights from the links alone. A mismatch only ever clears ok, so the caller must
// start it as true.
int32_t Height(const dmt_btree_node* n, bool* ok) {
  if (!n) return 0;
  const int32_t l = Height(n->left, ok), r = Height(n->right, ok);
  if (n->balance != l - r || n->balance < -1 || n->balance > 1) *ok = false;
  return 1 + std::max(l, r);
}

}  // namespace

void dmt_btree_init(dmt_btree* t, dmt_iocontext* io, dmt_btree_compare compare,
                    dmt_btree_release release, void* scratch) {
  *t = dmt_btree{io, 0, compare, release, scratch, nullptr};
}

int32_t dmt_btree_insert(dmt_btree* t, void* value) {
  bool grew = false;
  return Insert(t, &t->root, value, &grew);
}

// The key goes in through value, which stays unchanged when nothing matches.
int32_t dmt_btree_find(const dmt_btree* t, void** value) {
  for (dmt_btree_node* n = t->root; n;) {
    const int32_t order = t->compare(*value, n->value, t->scratch);
    if (order == 0) {
      *value = n->value;
      return 0;
    }
    n = order < 0 ? n->left : n->right;
  }
  return -1;
}

void dmt_btree_clear(dmt_btree* t) {
  Clear(t, t->root);
  // This nulls the comparison too, so the tree needs dmt_btree_init again before it is refilled.
  dmt_btree_init(t, t->io, nullptr, nullptr, nullptr);
}

uint32_t dmt_btree_height(const dmt_btree* t) {
  bool ok = true;
  return static_cast<uint32_t>(Height(t->root, &ok));
}

bool dmt_btree_balanced(const dmt_btree* t) {
  bool ok = true;
  Height(t->root, &ok);
  return ok;
}
