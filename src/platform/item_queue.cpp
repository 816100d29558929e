/*
 * Keeps pointer values in doubly linked nodes. Popping or clearing frees nodes only; the values
 * are freed by DeleteItems, which the owning queue's destructor also runs. Insertion may link a
 * node anywhere, while Pop takes from the head. Each change keeps head, tail and count in step, so
 * an empty list has two null ends and a count of 0.
 */
#include "platform/item_queue.h"

#include <new>

void QueueItem::Act(void*) {}

ItemQueue::~ItemQueue() { Clear(); }

ItemQueueNode* ItemQueue::NewNode() { return new (std::nothrow) ItemQueueNode(); }

void ItemQueue::Insert(void*) {}

void* ItemQueue::Pop() {
  ItemQueueNode* node = head;
  if (node == nullptr) return nullptr;
  head = node->next;
  if (head != nullptr) {
    head->prev = nullptr;
  } else {
    // The last node is going, so tail would otherwise point at freed memory.
    tail = nullptr;
  }
  void* value = node->value;
  delete node;
  --count;
  return value;
}

void ItemQueue::Clear() {
  ItemQueueNode* node = head;
  while (node != nullptr) {
    ItemQueueNode* next = node->next;
    delete node;
    node = next;
  }
  head = nullptr;
  tail = nullptr;
  count = 0;
}

// Each item is unlinked before its destructor runs, so a destructor that looks at the list no
// longer finds it there. Values must be QueueItem pointers or null.
void ItemQueue::DeleteItems() {
  while (head != nullptr) delete static_cast<QueueItem*>(Pop());
}

// Has to come before the base destructor, whose Clear frees the nodes and would lose the pointers
// to the items.
OwnedItemQueue::~OwnedItemQueue() { DeleteItems(); }

namespace {

// The first node (from the head) holding value; null for a null value or none.
ItemQueueNode* FindValue(ItemQueue* list, void* value) {
  if (value == nullptr) return nullptr;
  for (ItemQueueNode* n = list->head; n != nullptr; n = n->next) {
    if (n->value == value) return n;
  }
  return nullptr;
}

}  // namespace

int List_Insert(ItemQueue* list, void* value, void* after) {
  if (list == nullptr) return 0;
  ItemQueueNode* node = list->NewNode();
  if (node == nullptr) return 0;
  node->value = value;
  ++list->count;
  // The new node is not linked yet, so the search cannot return it even when value equals after.
  ItemQueueNode* anchor = FindValue(list, after);
  if (anchor == nullptr) anchor = list->tail;
  if (anchor == nullptr) {
    list->head = node;
    list->tail = node;
    return 1;
  }
  node->prev = anchor;
  node->next = anchor->next;
  if (anchor->next != nullptr) {
    anchor->next->prev = node;
  } else {
    list->tail = node;
  }
  anchor->next = node;
  return 1;
}

namespace {

// Links node in before anchor, or as the new head when anchor is null.
void LinkBefore(ItemQueue* list, ItemQueueNode* node, ItemQueueNode* anchor) {
  ++list->count;
  if (anchor == nullptr) anchor = list->head;
  if (anchor == nullptr) {
    list->head = node;
    list->tail = node;
    return;
  }
  node->next = anchor;
  node->prev = anchor->prev;
  if (anchor->prev != nullptr) {
    anchor->prev->next = node;
  } else {
    list->head = node;
  }
  anchor->prev = node;
}

}  // namespace

int List_InsertBefore(ItemQueue* list, void* value, void* before) {
  if (list == nullptr) return 0;
  ItemQueueNode* node = list->NewNode();
  if (node == nullptr) return 0;
  node->value = value;
  LinkBefore(list, node, FindValue(list, before));
  return 1;
}

int List_PushFront(ItemQueue* list, void* value) { return List_InsertBefore(list, value, nullptr); }

int List_InsertByPriority(ItemQueue* list, PriorityQueueItem* item) {
  if (list == nullptr || item == nullptr) return 0;
  ItemQueueNode* lower = nullptr;
  // Stops at the first strictly lower priority: a 5 put into 9, 5, 3 lands before the 3. A null
  // value met on the way has no priority to compare and refuses the insertion.
  for (ItemQueueNode* n = list->head; n != nullptr; n = n->next) {
    if (n->value == nullptr) return 0;
    if (static_cast<PriorityQueueItem*>(n->value)->priority < item->priority) {
      lower = n;
      break;
    }
  }
  if (lower == nullptr) return List_Insert(list, item, nullptr);
  ItemQueueNode* node = list->NewNode();
  if (node == nullptr) return 0;
  node->value = item;
  LinkBefore(list, node, lower);
  return 1;
}

void List_DeleteValues(ItemQueue* list) {
  if (list != nullptr) list->DeleteItems();
}

// The node must belong to this list, because the list's ends and count are changed without a
// search for it.
void List_Remove(ItemQueue* list, ItemQueueNode* node) {
  if (list == nullptr || node == nullptr) return;
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    list->head = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    list->tail = node->prev;
  }
  delete node;
  --list->count;
}
