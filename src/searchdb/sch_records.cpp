/*
 * Manages the memory of the result records and of the lists that hold them. Records own private
 * copies of their texts, made by SCH_DupText, and their New functions return null when memory runs
 * out instead of throwing. SCH_RecordList owns the records in its slots: Clear deletes them, while
 * RemoveAtIndex hands one back to the caller. Every slot up to the capacity is either null or an
 * owned record, and all list operations have to keep it so.
 */
#include "searchdb/sch_records.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "wincompat/wstring.h"

namespace {

// -1 means off; otherwise the number of allocations that still succeed before one is refused.
std::atomic<int> g_failCountdown{-1};

}  // namespace

void SCH_FailAllocationsFrom(int n) { g_failCountdown.store(n < 0 ? -1 : n); }

// Every allocation of the module passes here, so that the failure hook reaches records, texts and
// list arrays alike.
static bool SCH_AllocationRefused() {
  int c = g_failCountdown.load();
  while (c >= 0) {
    // A failed exchange reloads c, so threads allocating at once each take their own step of the
    // countdown. Starting from 2, two calls pass, the third is refused and the counter rests at
    // -1, after which allocations succeed again.
    if (g_failCountdown.compare_exchange_weak(c, c - 1)) return c == 0;
  }
  return false;
}

// A request for 0 bytes becomes 1, since malloc(0) may return null and would look like a failure.
static void* SCH_Malloc(size_t n) { return SCH_AllocationRefused() ? nullptr : std::malloc(n ? n : 1); }

// As with a failed realloc, a refusal leaves the old block valid and still owned by the caller.
static void* SCH_Realloc(void* p, size_t n) {
  return SCH_AllocationRefused() ? nullptr : std::realloc(p, n ? n : 1);
}

void* SCH_Allocated::operator new(size_t size) {
  void* p = SCH_Malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* SCH_Allocated::operator new(size_t size, const std::nothrow_t&) noexcept { return SCH_Malloc(size); }

void SCH_Allocated::operator delete(void* p) noexcept { std::free(p); }

// Null comes back both for a null text and for a failed allocation, so callers cannot tell the two
// apart.
WCHAR* SCH_DupText(const WCHAR* s) {
  if (!s) return nullptr;
  size_t n = wcslen(s);
  auto* copy = static_cast<WCHAR*>(SCH_Malloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, s, (n + 1) * sizeof(WCHAR));
  return copy;
}

// ---- Address record ----

SCH_AddressRecord::SCH_AddressRecord() {
  // Address texts start as empty strings, not null. A null among them after construction therefore
  // means a failed allocation, which is what Complete looks for.
  for (WCHAR** f : {&name_, &reading_, &fullName_, &fullReading_, &zipCode_, &codePath_}) *f = SCH_DupText(u"");
}

SCH_AddressRecord::~SCH_AddressRecord() {
  for (WCHAR* f : {name_, reading_, fullName_, fullReading_, zipCode_, codePath_}) std::free(f);
}

bool SCH_AddressRecord::Complete() const {
  return name_ && reading_ && fullName_ && fullReading_ && zipCode_ && codePath_;
}

SCH_AddressRecord* SCH_AddressRecord::New() {
  auto* r = new (std::nothrow) SCH_AddressRecord();
  if (r && !r->Complete()) {
    // The destructor frees the texts that were made; freeing the null ones does nothing.
    delete r;
    return nullptr;
  }
  return r;
}

void SCH_AddressRecord::Delete(SCH_AddressRecord* r) { delete r; }

void SCH_AddressRecord::SetText(WCHAR** field, const WCHAR* s) {
  // The old text is freed before the new one is copied, so s must not point into this field. That
  // is why CopyFrom has to return early for the same object.
  std::free(*field);
  *field = SCH_DupText(s ? s : u"");
}

void SCH_AddressRecord::CopyFrom(const SCH_AddressRecord& o) {
  if (&o == this) return;
  longitude_ = o.longitude_;
  latitude_ = o.latitude_;
  level_ = o.level_;
  code_ = o.code_;
  SetName(o.GetName());
  SetReading(o.GetReading());
  SetFullName(o.GetFullName());
  SetFullReading(o.GetFullReading());
  SetZipCode(o.GetZipCode());
  SetCodePath(o.GetCodePath());
  region_ = o.region_;
  childOffset_ = o.childOffset_;
}

// ---- Point ----

SCH_PoiPoint::~SCH_PoiPoint() { std::free(name_); }
SCH_PoiPoint* SCH_PoiPoint::New() { return new (std::nothrow) SCH_PoiPoint(); }
void SCH_PoiPoint::Delete(SCH_PoiPoint* p) { delete p; }

void SCH_PoiPoint::SetName(const WCHAR* s) {
  // Copied before the old name is freed, so a name may be set from itself. A null text clears it.
  WCHAR* copy = SCH_DupText(s);
  std::free(name_);
  name_ = copy;
}

void SCH_PoiPoint::CopyFrom(const SCH_PoiPoint& o) {
  if (&o == this) return;
  longitude_ = o.longitude_;
  latitude_ = o.latitude_;
  kind_ = o.kind_;
  SetName(o.name_);
}

// ---- Genre ----

SCH_GenreEntry::~SCH_GenreEntry() { std::free(name_); }
SCH_GenreEntry* SCH_GenreEntry::New() { return new (std::nothrow) SCH_GenreEntry(); }
void SCH_GenreEntry::Delete(SCH_GenreEntry* g) { delete g; }

void SCH_GenreEntry::SetName(const WCHAR* s) {
  WCHAR* copy = SCH_DupText(s);
  std::free(name_);
  name_ = copy;
}

void SCH_GenreEntry::CopyFrom(const SCH_GenreEntry& o) {
  if (&o == this) return;
  code_ = o.code_;
  SetName(o.name_);
  childOffset_ = o.childOffset_;
  index_ = o.index_;
}

// ---- Facility ----

SCH_PoiRecord::~SCH_PoiRecord() { FreeStrings(); }
SCH_PoiRecord* SCH_PoiRecord::New() { return new (std::nothrow) SCH_PoiRecord(); }
void SCH_PoiRecord::Delete(SCH_PoiRecord* r) { delete r; }

void SCH_PoiRecord::SetText(Text which, const WCHAR* s) {
  // If the copy fails, the text becomes null and the old one is gone, so readers must expect null
  // from the getters.
  WCHAR* copy = SCH_DupText(s);
  std::free(text_[which]);
  text_[which] = copy;
}

// Drops the point list as well as the texts. The pointers are reset, so a second call does no
// harm.
void SCH_PoiRecord::FreeStrings() {
  for (WCHAR*& t : text_) {
    std::free(t);
    t = nullptr;
  }
  delete points_;
  points_ = nullptr;
}

SCH_PoiPointList* SCH_PoiRecord::GetPointList() {
  // Created on first use. Null means the allocation failed, and the next call tries again.
  if (!points_) points_ = new (std::nothrow) SCH_PoiPointList();
  return points_;
}

void SCH_PoiRecord::SetPointList(const SCH_PoiPointList* list) {
  if (!list) {
    delete points_;
    points_ = nullptr;
    return;
  }
  // Copying a list onto itself is pointless, and a null list was handled above as a request to
  // drop the points.
  if (list == points_) return;
  if (SCH_PoiPointList* mine = GetPointList()) mine->CopyFrom(*list);
}

void SCH_PoiRecord::CopyFrom(SCH_PoiRecord& o) {
  if (&o == this) return;
  longitude_ = o.longitude_;
  latitude_ = o.latitude_;
  secondCode_ = o.secondCode_;
  classCode_ = o.classCode_;
  for (int i = 0; i < kTextCount; ++i) SetText(static_cast<Text>(i), o.text_[i]);
  tag_ = o.tag_;
  genreNode_ = o.genreNode_;
  // GetPointList may create an empty list in the source, which is why o is not const.
  SetPointList(o.GetPointList());
}

// ---- Lists ----

template <class T>
void SCH_RecordList<T>::Clear() {
  // Runs over the capacity rather than the count; deleting the null slots has no effect.
  for (DWORD i = 0; i < capacity_; ++i) delete items_[i];
  std::free(items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}

template <class T>
DWORD SCH_RecordList<T>::Reserve(DWORD n) {
  Clear();
  if (n == 0) return 0;
  auto* items = static_cast<T**>(SCH_Malloc(size_t(n) * sizeof(T*)));
  if (!items) return 0;
  // Clear deletes whatever the slots hold, so they must be null before the array is adopted.
  for (DWORD i = 0; i < n; ++i) items[i] = nullptr;
  items_ = items;
  capacity_ = n;
  return n;
}

// Exactly one slot more: the queries reserve their known counts first, so growth is rare.
template <class T>
bool SCH_RecordList<T>::Grow() {
  if (capacity_ >= count_ + 1) return true;
  // One more slot would wrap the 32-bit capacity to 0.
  if (capacity_ == 0xFFFFFFFFu) return false;
  auto* items = static_cast<T**>(SCH_Realloc(items_, (size_t(capacity_) + 1) * sizeof(T*)));
  if (!items) return false;
  items_ = items;
  items_[capacity_++] = nullptr;
  return true;
}

template <class T>
LONG SCH_RecordList<T>::InsertAtIndex(DWORD index, T* record) {
  // Growth comes before any change, so on -1 the list is intact and the record still belongs to
  // the caller. An index past the end appends. The result is the count before the insertion, not
  // the index: inserting at 0 into a list of 3 returns 3.
  if (!Grow()) return -1;
  if (index > count_) index = count_;
  for (DWORD i = count_; i > index; --i) items_[i] = items_[i - 1];
  items_[index] = record;
  return static_cast<LONG>(count_++);
}

template <class T>
LONG SCH_RecordList<T>::RemoveAtIndex(DWORD index) {
  // The removed record is not deleted, so the caller needs its pointer beforehand. The result is
  // the count before removal.
  if (index >= count_) return -1;
  DWORD before = count_;
  for (DWORD i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
  // The vacated slot must not keep a pointer: Clear deletes every non-null slot.
  items_[--count_] = nullptr;
  return static_cast<LONG>(before);
}

template <class T>
void SCH_RecordList<T>::CopyList(const SCH_RecordList& o, bool stopAtNull) {
  if (&o == this) return;
  DWORD n = o.count_;
  // Reserve has already emptied the list, so a failed allocation leaves it empty. An empty source
  // passes with 0 == 0.
  if (Reserve(n) != n) return;
  // The count matches the source from the start, even if some copies fail: those slots stay null,
  // and with stopAtNull so do all the slots after the first null one.
  count_ = n;
  for (DWORD i = 0; i < n; ++i) {
    T* copy = o.items_[i] ? T::New() : nullptr;
    if (copy) copy->CopyFrom(*o.items_[i]);
    items_[i] = copy;
    if (!copy && stopAtNull) break;
  }
}

// The list bodies exist only in this source file, so a list of another record type needs its own
// line here to link.
template class SCH_RecordList<SCH_AddressRecord>;
template class SCH_RecordList<SCH_PoiPoint>;
template class SCH_RecordList<SCH_GenreEntry>;
template class SCH_RecordList<SCH_PoiRecord>;
