// The records and lists every query of the search database hands back, and the currency of the
// search screens and the user files: address elements, facilities with their extra points, genres.
// Records are plain value holders; the lists own what they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "wincompat/wintypes.h"

// Records and list arrays come from the runtime allocator (malloc), as the lists' arrays and the
// records' texts do, so that one failure hook covers every allocation of the module.
class SCH_Allocated {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
};

class SCH_AddressRecord : public SCH_Allocated {
 public:
  SCH_AddressRecord();
  virtual ~SCH_AddressRecord();
  SCH_AddressRecord(const SCH_AddressRecord&) = delete;
  SCH_AddressRecord& operator=(const SCH_AddressRecord&) = delete;

  static SCH_AddressRecord* New();
  static void Delete(SCH_AddressRecord* r);
  void CopyFrom(const SCH_AddressRecord& source);

  LONG GetLongitude() const { return longitude_; }
  void SetLongitude(LONG v) { longitude_ = v; }
  LONG GetLatitude() const { return latitude_; }
  void SetLatitude(LONG v) { latitude_ = v; }
  LONG GetLevel() const { return level_; }
  void SetLevel(LONG v) { level_ = v; }
  DWORD GetCode() const { return code_; }
  void SetCode(DWORD v) { code_ = v; }
  // Address texts are never null: a null or unallocatable argument leaves an empty text where one
  // can be had (the initial empty texts are allocated with the record).
  const WCHAR* GetName() const { return Text(name_); }
  void SetName(const WCHAR* s) { SetText(&name_, s); }
  const WCHAR* GetReading() const { return Text(reading_); }
  void SetReading(const WCHAR* s) { SetText(&reading_, s); }
  const WCHAR* GetFullName() const { return Text(fullName_); }
  void SetFullName(const WCHAR* s) { SetText(&fullName_, s); }
  const WCHAR* GetFullReading() const { return Text(fullReading_); }
  void SetFullReading(const WCHAR* s) { SetText(&fullReading_, s); }
  const WCHAR* GetZipCode() const { return Text(zipCode_); }
  void SetZipCode(const WCHAR* s) { SetText(&zipCode_, s); }
  const WCHAR* GetCodePath() const { return Text(codePath_); }
  void SetCodePath(const WCHAR* s) { SetText(&codePath_, s); }
  LONG GetRegion() const { return region_; }
  void SetRegion(LONG v) { region_ = v; }
  LONG GetChildOffset() const { return childOffset_; }
  void SetChildOffset(LONG v) { childOffset_ = v; }

 private:
  static void SetText(WCHAR** field, const WCHAR* s);
  static const WCHAR* Text(const WCHAR* field) { return field ? field : u""; }
  bool Complete() const;
  LONG longitude_ = -1;
  LONG latitude_ = -1;
  LONG level_ = 0;
  DWORD code_ = 0;
  WCHAR* name_ = nullptr;
  WCHAR* reading_ = nullptr;
  WCHAR* fullName_ = nullptr;
  WCHAR* fullReading_ = nullptr;
  WCHAR* zipCode_ = nullptr;
  WCHAR* codePath_ = nullptr;
  LONG region_ = -1;
  LONG childOffset_ = -1;
};

class SCH_PoiPoint : public SCH_Allocated {
 public:
  SCH_PoiPoint() = default;
  virtual ~SCH_PoiPoint();
  SCH_PoiPoint(const SCH_PoiPoint&) = delete;
  SCH_PoiPoint& operator=(const SCH_PoiPoint&) = delete;

  static SCH_PoiPoint* New();
  static void Delete(SCH_PoiPoint* p);
  void CopyFrom(const SCH_PoiPoint& source);

  LONG GetLongitude() const { return longitude_; }
  void SetLongitude(LONG v) { longitude_ = v; }
  LONG GetLatitude() const { return latitude_; }
  void SetLatitude(LONG v) { latitude_ = v; }
  WORD GetKind() const { return kind_; }
  void SetKind(WORD v) { kind_ = v; }
  const WCHAR* GetName() const { return name_; }
  void SetName(const WCHAR* s);

 private:
  LONG longitude_ = -1;
  LONG latitude_ = -1;
  WORD kind_ = 0xFFFF;
  WCHAR* name_ = nullptr;
};

class SCH_GenreEntry : public SCH_Allocated {
 public:
  SCH_GenreEntry() = default;
  virtual ~SCH_GenreEntry();
  SCH_GenreEntry(const SCH_GenreEntry&) = delete;
  SCH_GenreEntry& operator=(const SCH_GenreEntry&) = delete;

  static SCH_GenreEntry* New();
  static void Delete(SCH_GenreEntry* g);
  void CopyFrom(const SCH_GenreEntry& source);

  WORD GetCode() const { return code_; }
  void SetCode(WORD v) { code_ = v; }
  const WCHAR* GetName() const { return name_; }
  void SetName(const WCHAR* s);
  LONG GetChildOffset() const { return childOffset_; }
  void SetChildOffset(LONG v) { childOffset_ = v; }
  DWORD GetIndex() const { return index_; }
  void SetIndex(DWORD v) { index_ = v; }

 private:
  WORD code_ = 0;
  WCHAR* name_ = nullptr;
  LONG childOffset_ = -1;
  DWORD index_ = 0;
};

// The list layout shared by the four list classes: the array of entry pointers (null while the
// list has never held anything), the count in use and the capacity; slots from count to capacity
// are null. Results and quirks are those of each list class below.
template <class T>
class SCH_RecordList : public SCH_Allocated {
 public:
  SCH_RecordList() = default;
  virtual ~SCH_RecordList() { Clear(); }
  SCH_RecordList(const SCH_RecordList&) = delete;
  SCH_RecordList& operator=(const SCH_RecordList&) = delete;

  DWORD GetCount() const { return count_; }
  DWORD GetCapacity() const { return capacity_; }
  T* At(DWORD index) const { return index < count_ ? items_[index] : nullptr; }
  // The index stored at, or -1 when the array cannot grow: then nothing changed and the record
  // stays the caller's.
  LONG Add(T* record) { return InsertAtIndex(count_, record) < 0 ? -1 : static_cast<LONG>(count_ - 1); }
  void Clear();
  // n on success; 0 when the array cannot be had, leaving an empty usable list.
  DWORD Reserve(DWORD n);

 protected:
  // Returns the count before insertion, or -1 when the array cannot grow.
  LONG InsertAtIndex(DWORD index, T* record);
  LONG RemoveAtIndex(DWORD index);
  // stopAtNull: the copy ends at the first null source slot or the first record that cannot be
  // had, the slots behind it staying null while the count is the source's.
  void CopyList(const SCH_RecordList& source, bool stopAtNull);
  // The slots are cleared too: Clear deletes every non-null slot up to the capacity, which would
  // otherwise free records the caller now owns.
  void DetachAll() {
    for (DWORD i = 0; i < count_; ++i) items_[i] = nullptr;
    count_ = 0;
  }

 private:
  bool Grow();
  T** items_ = nullptr;
  DWORD count_ = 0;
  DWORD capacity_ = 0;
};

class SCH_AddressList : public SCH_RecordList<SCH_AddressRecord> {
 public:
  void CopyFrom(const SCH_AddressList& source) { CopyList(source, true); }
  // The count before removal, or -1 for an index beyond the list; the record passes to the caller.
  LONG RemoveAt(DWORD index) { return RemoveAtIndex(index); }
};

class SCH_PoiPointList : public SCH_RecordList<SCH_PoiPoint> {
 public:
  void CopyFrom(const SCH_PoiPointList& source) { CopyList(source, true); }
};

class SCH_GenreList : public SCH_RecordList<SCH_GenreEntry> {
 public:
  void CopyFrom(const SCH_GenreList& source) { CopyList(source, true); }
  LONG RemoveAt(DWORD index) { return RemoveAtIndex(index); }
  // The count before insertion (an index beyond the count inserts at the count), or -1 when the
  // array cannot grow.
  LONG InsertAt(DWORD index, SCH_GenreEntry* record) { return InsertAtIndex(index, record); }
};

class SCH_PoiRecord;

class SCH_PoiList : public SCH_RecordList<SCH_PoiRecord> {
 public:
  void CopyFrom(const SCH_PoiList& source) { CopyList(source, false); }
  LONG RemoveAt(DWORD index) { return RemoveAtIndex(index); }
  LONG InsertAt(DWORD index, SCH_PoiRecord* record) { return InsertAtIndex(index, record); }
  // Forgets the records without deleting them: they have been handed elsewhere.
  void Detach() { DetachAll(); }
};

class SCH_PoiRecord : public SCH_Allocated {
 public:
  SCH_PoiRecord() = default;
  virtual ~SCH_PoiRecord();
  SCH_PoiRecord(const SCH_PoiRecord&) = delete;
  SCH_PoiRecord& operator=(const SCH_PoiRecord&) = delete;

  static SCH_PoiRecord* New();
  static void Delete(SCH_PoiRecord* r);
  // Copies the point list too, so that both records hold one afterwards (an empty one where the
  // source had none).
  void CopyFrom(SCH_PoiRecord& source);
  // Frees the eleven texts and the point list; the numbers stay and the record stays usable.
  void FreeStrings();

  LONG GetLongitude() const { return longitude_; }
  void SetLongitude(LONG v) { longitude_ = v; }
  LONG GetLatitude() const { return latitude_; }
  void SetLatitude(LONG v) { latitude_ = v; }
  SHORT GetSecondCode() const { return secondCode_; }
  void SetSecondCode(SHORT v) { secondCode_ = v; }
  SHORT GetClassCode() const { return classCode_; }
  void SetClassCode(SHORT v) { classCode_ = v; }
  const WCHAR* GetName() const { return text_[kName]; }
  void SetName(const WCHAR* s) { SetText(kName, s); }
  const WCHAR* GetReading() const { return text_[kReading]; }
  void SetReading(const WCHAR* s) { SetText(kReading, s); }
  const WCHAR* GetExtraText1() const { return text_[kExtra1]; }
  void SetExtraText1(const WCHAR* s) { SetText(kExtra1, s); }
  const WCHAR* GetAddress() const { return text_[kAddress]; }
  void SetAddress(const WCHAR* s) { SetText(kAddress, s); }
  const WCHAR* GetTelephone() const { return text_[kTelephone]; }
  void SetTelephone(const WCHAR* s) { SetText(kTelephone, s); }
  const WCHAR* GetNote() const { return text_[kNote]; }
  void SetNote(const WCHAR* s) { SetText(kNote, s); }
  const WCHAR* GetExtraText2() const { return text_[kExtra2]; }
  void SetExtraText2(const WCHAR* s) { SetText(kExtra2, s); }
  const WCHAR* GetExtraText3() const { return text_[kExtra3]; }
  void SetExtraText3(const WCHAR* s) { SetText(kExtra3, s); }
  const WCHAR* GetTelephone2() const { return text_[kTelephone2]; }
  void SetTelephone2(const WCHAR* s) { SetText(kTelephone2, s); }
  const WCHAR* GetSubName() const { return text_[kSubName]; }
  void SetSubName(const WCHAR* s) { SetText(kSubName, s); }
  const WCHAR* GetSubNameReading() const { return text_[kSubNameReading]; }
  void SetSubNameReading(const WCHAR* s) { SetText(kSubNameReading, s); }
  LONG GetTag() const { return tag_; }
  void SetTag(LONG v) { tag_ = v; }
  LONG GetGenreNode() const { return genreNode_; }
  void SetGenreNode(LONG v) { genreNode_ = v; }

  // Creates an empty list first when there is none (null only when memory runs out).
  SCH_PoiPointList* GetPointList();
  SCH_PoiPointList* PeekPointList() const { return points_; }
  // Null deletes the record's list; otherwise the record's list becomes a copy of the given one.
  void SetPointList(const SCH_PoiPointList* list);

 private:
  enum Text { kName, kReading, kExtra1, kAddress, kTelephone, kNote, kExtra2, kExtra3, kTelephone2,
              kSubName, kSubNameReading, kTextCount };
  void SetText(Text which, const WCHAR* s);
  LONG longitude_ = -1;
  LONG latitude_ = -1;
  SHORT secondCode_ = -1;
  SHORT classCode_ = -1;
  WCHAR* text_[kTextCount] = {};
  LONG tag_ = -1;
  LONG genreNode_ = -1;
  SCH_PoiPointList* points_ = nullptr;
};

// A copy of s from the runtime allocator (null for a null s or when memory runs out); freed with
// free(). Shared by the records and the readers that build texts.
WCHAR* SCH_DupText(const WCHAR* s);

// Test hook: the n-th allocation of the module from now (0 = the next) fails; a negative n turns
// the hook off.
void SCH_FailAllocationsFrom(int n);
