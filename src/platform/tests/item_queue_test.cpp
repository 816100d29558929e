/*
 * Checks the doubly linked item queue, its priority order and its ownership rules, and the life
 * state that a root object keeps. Most list tests fill a queue with small integers posing as
 * pointers, apply one operation, and pass the result to Values, which verifies the links in both
 * directions as well as the order. Deletion tests use items whose destructors leave a trace, which
 * shows whether a call frees the values or just the nodes. NoMemoryQueue makes node creation fail.
 */
#include "platform/item_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/root_object.h"

namespace {

// Turns a number into a value pointer that is stored and compared but must not be dereferenced, so
// such queues may not be given to List_DeleteValues. V(0) is null, which the case tables use for
// "no anchor".
void* V(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Returns the values from head to tail and checks the structure on the way: each prev link, the
// tail and the count. On an empty queue prev stays null, so the tail must be null too.
std::vector<uintptr_t> Values(const ItemQueue& q) {
  std::vector<uintptr_t> out;
  const ItemQueueNode* prev = nullptr;
  for (const ItemQueueNode* n = q.head; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    prev = n;
    out.push_back(reinterpret_cast<uintptr_t>(n->value));
  }
  EXPECT_EQ(q.tail, prev);
  EXPECT_EQ(static_cast<size_t>(q.count), out.size());
  return out;
}

// A null anchor appends, which makes the queue first in, first out. Taking the last value must
// reset head and tail together, or the next insertion would link to a dead node.
TEST(ItemQueue, PopsInInsertionOrderAndEmptiesOnTheLast) {
  ItemQueue q;
  EXPECT_EQ(q.Pop(), nullptr);
  for (uintptr_t v : {1, 2, 3}) EXPECT_EQ(List_Insert(&q, V(v), nullptr), 1);
  EXPECT_EQ(Values(q), (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(q.Pop(), V(1));
  EXPECT_EQ(q.Pop(), V(2));
  EXPECT_EQ(q.Pop(), V(3));
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(q.Pop(), nullptr);
}

// An anchor that is not found is no error: the value goes to the end and the call still returns 1,
// just as without an anchor.
TEST(ItemQueue, InsertAfterAnAnchor) {
  struct Case {
    const char* what;
    uintptr_t after;
    std::vector<uintptr_t> want;
  } cases[] = {
      {"after the head", 1, {1, 9, 2, 3}},
      {"after a middle node", 2, {1, 2, 9, 3}},
      {"after the tail", 3, {1, 2, 3, 9}},
      {"anchor absent", 7, {1, 2, 3, 9}},
      {"no anchor", 0, {1, 2, 3, 9}},
  };
  for (const Case& c : cases) {
    ItemQueue q;
    for (uintptr_t v : {1, 2, 3}) List_Insert(&q, V(v), nullptr);
    EXPECT_EQ(List_Insert(&q, V(9), V(c.after)), 1);
    EXPECT_EQ(Values(q), c.want) << c.what;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.tail->value), c.want.back()) << c.what;
  }
}

// The three rounds remove the head, the middle and the tail, which each mend different links. A
// null node is ignored.
TEST(ItemQueue, RemoveUnlinksAnyNode) {
  for (int which = 0; which < 3; ++which) {
    ItemQueue q;
    for (uintptr_t v : {1, 2, 3}) List_Insert(&q, V(v), nullptr);
    ItemQueueNode* n = q.head;
    for (int k = 0; k < which; ++k) n = n->next;
    List_Remove(&q, n);
    std::vector<uintptr_t> want = {1, 2, 3};
    want.erase(want.begin() + which);
    EXPECT_EQ(Values(q), want) << which;
  }
  ItemQueue q;
  List_Insert(&q, V(1), nullptr);
  List_Remove(&q, nullptr);
  EXPECT_EQ(q.count, 1);
}

// The mirror image of inserting after: a missing or absent anchor puts the value at the front, not
// at the end.
TEST(ItemQueue, InsertBeforeAndPushFront) {
  struct Case {
    const char* what;
    uintptr_t before;
    std::vector<uintptr_t> want;
  } cases[] = {
      {"before the head", 1, {9, 1, 2, 3}},
      {"before a middle node", 2, {1, 9, 2, 3}},
      {"before the tail", 3, {1, 2, 9, 3}},
      {"anchor absent", 7, {9, 1, 2, 3}},
      {"no anchor", 0, {9, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    ItemQueue q;
    for (uintptr_t v : {1, 2, 3}) List_Insert(&q, V(v), nullptr);
    EXPECT_EQ(List_InsertBefore(&q, V(9), V(c.before)), 1);
    EXPECT_EQ(Values(q), c.want) << c.what;
  }
  ItemQueue q;
  EXPECT_EQ(List_PushFront(&q, V(2)), 1);
  EXPECT_EQ(List_PushFront(&q, V(1)), 1);
  EXPECT_EQ(Values(q), (std::vector<uintptr_t>{1, 2}));
  // Removing the only node empties the list.
  ItemQueue one;
  List_Insert(&one, V(4), nullptr);
  List_Remove(&one, one.head);
  EXPECT_EQ(one.head, nullptr);
  EXPECT_EQ(one.tail, nullptr);
  EXPECT_EQ(one.count, 0);
}

// Higher priorities come first, and an item goes behind those of equal priority: 5, 3, 3, 4 ends
// as 5, 4, 3, 3 with b still ahead of c.
TEST(ItemQueue, PriorityInsertionKeepsPostingOrderAmongEquals) {
  ItemQueue q;
  PriorityQueueItem a(5), b(3), c(3), d(4), e(9), f(0);
  for (PriorityQueueItem* item : {&a, &b, &c, &d}) EXPECT_EQ(List_InsertByPriority(&q, item), 1);
  std::vector<PriorityQueueItem*> order;
  for (ItemQueueNode* n = q.head; n != nullptr; n = n->next) order.push_back(static_cast<PriorityQueueItem*>(n->value));
  EXPECT_EQ(order, (std::vector<PriorityQueueItem*>{&a, &d, &b, &c}));
  EXPECT_EQ(List_InsertByPriority(&q, &e), 1);  // the new head
  EXPECT_EQ(List_InsertByPriority(&q, &f), 1);  // the new tail
  EXPECT_EQ(q.head->value, &e);
  EXPECT_EQ(q.tail->value, &f);
  EXPECT_EQ(q.count, 6);
  // A node without a value stops the walk: nothing is inserted.
  List_Insert(&q, nullptr, &d);
  PriorityQueueItem g(1);
  // Priority 1 belongs between c and f, so the walk has to get past the empty node behind d and
  // gives up there with 0.
  EXPECT_EQ(List_InsertByPriority(&q, &g), 0);
  EXPECT_EQ(q.count, 7);
  EXPECT_EQ(List_InsertByPriority(&q, nullptr), 0);
}

TEST(ItemQueue, DeleteValuesDeletesEveryItem) {
  struct Counted : QueueItem {
    explicit Counted(int* n) : deleted(n) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
  };
  int deleted = 0;
  ItemQueue q;
  for (int i = 0; i < 3; ++i) List_Insert(&q, new Counted(&deleted), nullptr);
  List_DeleteValues(&q);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(q.count, 0);
  List_DeleteValues(nullptr);
}

// Insertion obtains its nodes through the virtual NewNode, so returning null here imitates
// exhausted memory without touching the allocator.
class NoMemoryQueue : public ItemQueue {
 public:
  ItemQueueNode* NewNode() override { return nullptr; }
};

TEST(ItemQueue, NoNodeLeavesTheListUnchanged) {
  NoMemoryQueue q;
  EXPECT_EQ(List_Insert(&q, V(5), nullptr), 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(q.count, 0);
}

// Writes its id to the log when destroyed, so the log shows both how often and in which order
// items die. The log must outlive the item.
struct Recorded : QueueItem {
  Recorded(std::vector<int>* log, int id) : log(log), id(id) {}
  ~Recorded() override { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

// The inner block ends the queue's life before the log is checked; deletion runs from head to
// tail.
TEST(ItemQueue, OwnedQueueDeletesEachItemOnceInOrder) {
  std::vector<int> log;
  {
    OwnedItemQueue q;
    for (int id : {1, 2, 3}) List_Insert(&q, new Recorded(&log, id), nullptr);
  }
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// The item lives on the stack and is queued twice, so deleting it through the queue would be
// fatal. The log is declared first because kept still writes to it when the test ends.
TEST(ItemQueue, ClearDeletesOnlyTheNodes) {
  std::vector<int> log;
  Recorded kept(&log, 7);
  ItemQueue q;
  List_Insert(&q, &kept, nullptr);
  List_Insert(&q, &kept, nullptr);
  q.Clear();
  EXPECT_EQ(q.count, 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_TRUE(log.empty());
}

// Gives the test the address of the inherited state word, which GetState alone would not reveal.
struct Service : RootObject {
  const uint32_t* StateWord() const { return &state_; }
};

TEST(RootObject, LifeStateRunsFromZeroToFour) {
  // Raw storage with placement new separates the object's life from that of its memory: the
  // destructor is called by hand and the bytes stay in place.
  alignas(Service) unsigned char raw[sizeof(Service)];
  Service* s = new (raw) Service();
  EXPECT_EQ(s->GetState(), ROOT_STATE_CONSTRUCTED);
  const uint32_t* word = s->StateWord();
  s->~Service();
  // The word is read after the destructor only to see what it left behind; the storage is ours.
  // Hide the address from the optimiser, which takes the storage of an ended object as undefined.
  uintptr_t address = reinterpret_cast<uintptr_t>(word);
  asm volatile("" : "+r"(address));
  EXPECT_EQ(*reinterpret_cast<const volatile uint32_t*>(address), ROOT_STATE_DESTROYED);
}

}  // namespace
