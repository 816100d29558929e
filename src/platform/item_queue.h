// A doubly linked first-in-first-out list of pointer values, used as a queue of polymorphic items
// (jobs, commands, pending requests).
#pragma once

#include <cstdint>

struct ItemQueueNode {
  virtual ~ItemQueueNode() = default;
  ItemQueueNode* prev = nullptr;
  ItemQueueNode* next = nullptr;
  void* value = nullptr;
};

// The base of the values of an owning queue.
class QueueItem {
 public:
  // Hands the item to its own handler of the target; nothing in the base.
  virtual void Act(void* target);
  virtual ~QueueItem() = default;
};

class ItemQueue {
 public:
  ItemQueue() = default;
  ItemQueue(const ItemQueue&) = delete;
  ItemQueue& operator=(const ItemQueue&) = delete;
  virtual ~ItemQueue();

  // A node with null links and value; null when memory is exhausted.
  virtual ItemQueueNode* NewNode();
  // The insertion hook of derived queues; the item queue itself does nothing with it.
  virtual void Insert(void* value);

  // The head's value after unlinking and deleting its node; 0 when empty.
  void* Pop();
  // Deletes every node, not the values.
  void Clear();
  // Pops every value and deletes it as a queue item.
  void DeleteItems();

  ItemQueueNode* head = nullptr;
  ItemQueueNode* tail = nullptr;
  int32_t count = 0;
};

// A queue that owns its items: its destructor deletes every item in queue order, then the nodes.
class OwnedItemQueue : public ItemQueue {
 public:
  ~OwnedItemQueue() override;
};

// Adds value behind the first node (from the head) whose value equals after, or at the tail when
// after is null or not found. 1, or 0 with the list unchanged when no node could be made.
int List_Insert(ItemQueue* list, void* value, void* after);
// Adds value before the first node (from the head) whose value equals before, or as the new head
// when before is null or not found. 1, or 0 with the list unchanged when no node could be made.
int List_InsertBefore(ItemQueue* list, void* value, void* before);
// Adds value as the new head; 1, or 0 when no node could be made.
int List_PushFront(ItemQueue* list, void* value);
// Unlinks and deletes the node (not its value); nothing for a null node.
void List_Remove(ItemQueue* list, ItemQueueNode* node);
// Pops every value and deletes it as a queue item.
void List_DeleteValues(ItemQueue* list);

// An item that a priority list orders: higher priorities first.
class PriorityQueueItem : public QueueItem {
 public:
  explicit PriorityQueueItem(int32_t itemPriority) : priority(itemPriority) {}
  int32_t priority;
};
// Puts item before the first item of lower priority (items of equal priority keep their posting
// order). 0, inserting nothing, for a null item, when a node of the list holds no value or when no
// node could be made.
int List_InsertByPriority(ItemQueue* list, PriorityQueueItem* item);
