// The destination list of one route setting: twelve fixed point slots (start, departure point, via
// points and destination from a free list, four special points), their visiting order and a state
// per point, with the display and active tables and the counts derived from them.
#pragma once

#include <cstdint>

#include "navcontrol/uic_pt_path_point.h"
#include "platform/geo.h"
#include "platform/root_object.h"

constexpr uint16_t UIC_PT_NONE = 0xFFFF;  // no element; also the "-1" of the index lists
constexpr uint16_t UIC_PT_LIST_ELEMENTS = 12;
constexpr uint16_t UIC_PT_LIST_SENTINEL = 12;

// A doubly linked circular list of the element indices 0..11 in thirteen fixed nodes, node 12 the
// sentinel. Every walk is bounded by the nodes; a link that leaves them gives UIC_PT_NONE.
class UIC_PT_IndexList {
 public:
  struct Node {
    uint16_t id;
    uint16_t flag;
    uint16_t next;
    uint16_t prev;
  };

  UIC_PT_IndexList() { Init(); }
  UIC_PT_IndexList(const UIC_PT_IndexList& other) { Assign(other); }
  UIC_PT_IndexList& operator=(const UIC_PT_IndexList&) = delete;
  virtual ~UIC_PT_IndexList() = default;

  virtual void Init();
  // pos UIC_PT_NONE appends at the tail.
  virtual uint16_t InsertAfter(uint16_t element, uint16_t pos);
  // pos UIC_PT_NONE inserts at the head.
  virtual uint16_t InsertBefore(uint16_t element, uint16_t pos);
  virtual uint16_t GetLast() const;
  // The n-th element, counted from 1.
  virtual uint16_t GetAt(uint16_t n) const;
  virtual uint16_t Remove(uint16_t element);
  virtual uint16_t PopLast();
  virtual uint16_t GetCount() const { return count_; }
  virtual void Assign(const UIC_PT_IndexList& other);
  virtual bool IsInvalid(uint16_t element) const { return element >= UIC_PT_LIST_ELEMENTS; }
  // element between before and after.
  virtual void Link(uint16_t element, uint16_t before, uint16_t after);

  const Node& GetNode(uint16_t i) const { return nodes_[i]; }

 private:
  // A position argument: an element or the sentinel.
  static bool IsNode(uint16_t i) { return i <= UIC_PT_LIST_SENTINEL; }
  bool CanLink(uint16_t element, uint16_t pos) const;

  Node nodes_[UIC_PT_LIST_ELEMENTS + 1];
  uint16_t count_ = 0;
};

// Point states.
constexpr uint32_t UIC_PT_STATE_NONE = 0;
constexpr uint32_t UIC_PT_STATE_ACTIVE = 1;
constexpr uint32_t UIC_PT_STATE_SKIPPED = 2;
constexpr uint32_t UIC_PT_STATE_PASSED = 3;

class UIC_PT_DestEntry {
 public:
  UIC_PT_DestEntry() = default;
  UIC_PT_DestEntry(const UIC_PT_DestEntry&) = delete;
  UIC_PT_DestEntry& operator=(const UIC_PT_DestEntry&) = delete;
  virtual ~UIC_PT_DestEntry() = default;

  virtual void SetPoint(const UIC_PT_PathPointBase& point) { point_.Assign(point); }
  virtual UIC_PT_PathPointBase* GetPoint() { return &point_; }
  virtual void SetState(uint32_t state) { state_ = state; }
  virtual uint32_t GetState() const { return state_; }
  virtual void SetAux(uint32_t aux) { aux_ = aux; }
  virtual uint32_t GetAux() const { return aux_; }
  virtual void Assign(const UIC_PT_DestEntry& other);

 private:
  UIC_PT_PathPoint point_;
  uint32_t state_ = UIC_PT_STATE_NONE;
  uint32_t aux_ = 0;
};

// Point kinds of the list operations.
enum UIC_PT_PointKind : uint32_t {
  UIC_PT_KIND_START = 0,
  UIC_PT_KIND_DEPARTURE = 1,
  UIC_PT_KIND_VIA_FIRST = 2,  // inserted right after the departure point
  UIC_PT_KIND_VIA_NEXT = 3,   // inserted after the passed via points
  UIC_PT_KIND_VIA_LAST = 4,   // inserted before the destination
  UIC_PT_KIND_DESTINATION = 5,
  UIC_PT_KIND_SPECIAL_A = 6,  // also 8 and 10
  UIC_PT_KIND_SPECIAL_B = 7,  // also 9 and 11
  UIC_PT_KIND_SPECIAL_C = 12,
  UIC_PT_KIND_SPECIAL_D = 13,
};

// Counts of GetCount.
enum UIC_PT_CountKind : uint32_t {
  UIC_PT_COUNT_ALL = 0,
  UIC_PT_COUNT_NOT_PASSED = 1,
  UIC_PT_COUNT_VIA = 2,
  UIC_PT_COUNT_VIA_NOT_PASSED = 3,
  UIC_PT_COUNT_VIA_NEITHER = 4,
  UIC_PT_COUNT_NEITHER = 5,
};

constexpr uint32_t UIC_PT_SLOTS = 12;
constexpr int UIC_PT_NO_SLOT = -1;

class UIC_PT_DestListBase : public RootObject {
 public:
  UIC_PT_DestListBase();
  ~UIC_PT_DestListBase() override;
  UIC_PT_DestListBase(const UIC_PT_DestListBase&) = delete;
  UIC_PT_DestListBase& operator=(const UIC_PT_DestListBase&) = delete;

  // pos is a display position (0-based).
  virtual uint32_t SetPointAt(uint32_t pos, const UIC_PT_PathPointBase& point);
  virtual uint32_t AddPoint(uint32_t kind, const UIC_PT_PathPointBase& point);
  virtual uint32_t GetPointAt(uint32_t pos, UIC_PT_PathPointBase* out);
  virtual uint32_t GetPointByKind(uint32_t kind, UIC_PT_PathPointBase* out);
  virtual uint32_t RemoveAt(uint32_t pos);
  virtual uint32_t RemoveByKind(uint32_t kind);
  virtual uint32_t RemovePassed();
  virtual uint32_t MarkPassedAll() { return MarkPassed(1); }
  // Marks the first via point not yet passed, and goes on through special points of kind 3
  // (passed when all is not 0, skipped otherwise); answers the number marked passed.
  virtual uint32_t MarkPassed(uint32_t all);
  // Orders the via points by nearest from the reference position of kind.
  virtual uint32_t SortVias(uint32_t kind);
  virtual uint32_t SetOrder(uint32_t count, const uint16_t* positions);
  virtual uint16_t GetCount(uint32_t which) const;
  virtual uint32_t GetChangeCount() const;
  virtual void SetListWord(uint16_t word) { listWord_ = word; }
  virtual uint16_t GetListWord() const { return listWord_; }
  virtual int GetOrderPosOfKind(uint32_t kind) const;
  virtual uint32_t SetStateAt(uint32_t pos, uint32_t state);
  virtual uint32_t SetStateByKind(uint32_t kind, uint32_t state);
  virtual uint32_t GetStateAt(uint32_t pos) const;
  virtual uint32_t GetStateByKind(uint32_t kind) const;
  virtual uint32_t SetAuxAt(uint32_t pos, uint32_t aux);
  virtual uint32_t SetAuxByKind(uint32_t kind, uint32_t aux);
  virtual uint32_t GetAuxAt(uint32_t pos) const;
  virtual uint32_t GetAuxByKind(uint32_t kind) const;
  virtual void Clear();
  virtual void Assign(const UIC_PT_DestListBase& other);
  // From the route storage: the via points left and passed.
  virtual uint16_t StoredViaRemaining() const;
  virtual uint16_t StoredViaPassed() const;
  virtual void ResetDisplayTable();
  virtual uint32_t RecomputeDisplayTable();
  virtual void ResetActiveTable();
  virtual uint32_t RecomputeActiveTable();
  virtual int SlotAtPos(uint32_t pos) const;
  virtual int SlotOfKind(uint32_t kind) const;
  virtual uint32_t CopyPointOut(int slot, UIC_PT_PathPointBase* out);
  virtual uint32_t StorePoint(int slot, const UIC_PT_PathPointBase& point);
  virtual uint32_t LinkSlot(uint32_t kind, int slot);
  virtual uint32_t Remove(int slot);
  virtual uint32_t GetReferencePosition(uint32_t kind, GEO_Pair* out);
  virtual uint32_t MoveLeadingPassed(UIC_PT_IndexList* src, UIC_PT_IndexList* dst);
  virtual uint32_t OrderByNearest(uint32_t kind, GEO_Pair reference, UIC_PT_IndexList* src,
                                  UIC_PT_IndexList* dst);

  const UIC_PT_IndexList& GetOrderList() const { return orderList_; }
  const UIC_PT_IndexList& GetFreeList() const { return freeList_; }
  uint16_t GetDisplaySlot(uint32_t pos) const { return pos < UIC_PT_SLOTS ? displayTable_[pos] : UIC_PT_NONE; }
  uint16_t GetActiveSlot(uint32_t pos) const { return pos < UIC_PT_SLOTS ? activeTable_[pos] : UIC_PT_NONE; }
  uint16_t GetActiveCount() const { return activeCount_; }
  uint16_t GetActiveState1Count() const { return activeState1Count_; }
  UIC_PT_DestEntry& GetEntry(uint32_t slot) { return entries_[slot % UIC_PT_SLOTS]; }

 private:
  uint32_t StateOf(uint16_t slot) const;

  UIC_PT_DestEntry entries_[UIC_PT_SLOTS];
  UIC_PT_IndexList freeList_;
  UIC_PT_IndexList orderList_;
  uint16_t displayTable_[UIC_PT_SLOTS] = {};
  uint16_t allCount_ = 0;
  uint16_t notPassedCount_ = 0;
  uint16_t neitherCount_ = 0;
  uint16_t viaCount_ = 0;
  uint16_t viaNotPassedCount_ = 0;
  uint16_t viaNeitherCount_ = 0;
  uint16_t activeTable_[UIC_PT_SLOTS] = {};
  uint16_t activeCount_ = 0;
  uint16_t activeState1Count_ = 0;
  uint16_t listWord_ = 0;
};
