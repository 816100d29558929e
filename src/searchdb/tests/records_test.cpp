/*
 * Checks how the search database's records and lists own their memory, calling them directly with
 * no search files behind them. The record tests pin the starting values and the difference between
 * null, empty and copied texts. The list tests put such records into lists and follow who has to
 * delete them after Add, InsertAt, RemoveAt, Clear and Detach. The last test arms
 * SCH_FailAllocationsFrom, a setting that outlives the call, so a guard object resets it before
 * another test allocates.
 */
#include <gtest/gtest.h>

#include <string>

#include "searchdb/sch_records.h"

namespace {

// Disarms failing allocations when the test's scope ends, also when an ASSERT returns early;
// otherwise a pending failure could strike in a later test.
struct FailNothing {
  ~FailNothing() { SCH_FailAllocationsFrom(-1); }
};

// Maps null to a text of its own, since building a u16string from null is undefined; null and
// empty thus compare as different.
std::u16string S(const WCHAR* s) { return s ? std::u16string(s) : u"(null)"; }

TEST(SearchRecords, InitialValues) {
  SCH_AddressRecord* a = SCH_AddressRecord::New();
  SCH_PoiRecord* p = SCH_PoiRecord::New();
  SCH_PoiPoint* pt = SCH_PoiPoint::New();
  SCH_GenreEntry* g = SCH_GenreEntry::New();
  ASSERT_TRUE(a && p && pt && g);
  struct Row {
    const char* what;
    int64_t got, want;
  } rows[] = {
      {"address longitude", a->GetLongitude(), -1}, {"address latitude", a->GetLatitude(), -1},
      {"address level", a->GetLevel(), 0},          {"address code", a->GetCode(), 0},
      {"address region", a->GetRegion(), -1},       {"address child offset", a->GetChildOffset(), -1},
      {"poi longitude", p->GetLongitude(), -1},     {"poi latitude", p->GetLatitude(), -1},
      {"poi second code", p->GetSecondCode(), -1},  {"poi class code", p->GetClassCode(), -1},
      {"poi tag", p->GetTag(), -1},                 {"poi genre node", p->GetGenreNode(), -1},
      {"point longitude", pt->GetLongitude(), -1},  {"point latitude", pt->GetLatitude(), -1},
      {"point kind", pt->GetKind(), 65535},         {"genre code", g->GetCode(), 0},
      {"genre child offset", g->GetChildOffset(), -1}, {"genre index", g->GetIndex(), 0},
  };
  // Both sides are int64_t, so a point kind of 65535 cannot pass for the -1 of the signed fields.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  // Address texts start as empty texts of their own; the others as null.
  for (const WCHAR* t : {a->GetName(), a->GetReading(), a->GetFullName(), a->GetFullReading(), a->GetZipCode(),
                         a->GetCodePath()}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0);
  }
  // Distinct pointers show that the empty texts are not one shared buffer.
  EXPECT_NE(a->GetName(), a->GetReading());
  for (const WCHAR* t : {p->GetName(), p->GetReading(), p->GetExtraText1(), p->GetAddress(), p->GetTelephone(),
                         p->GetNote(), p->GetExtraText2(), p->GetExtraText3(), p->GetTelephone2(), p->GetSubName(),
                         p->GetSubNameReading(), pt->GetName(), g->GetName()}) {
    EXPECT_EQ(t, nullptr);
  }
  EXPECT_EQ(p->PeekPointList(), nullptr);
  SCH_AddressRecord::Delete(a);
  SCH_PoiRecord::Delete(p);
  SCH_PoiPoint::Delete(pt);
  SCH_GenreEntry::Delete(g);
  SCH_PoiRecord::Delete(nullptr);
}

TEST(SearchRecords, NullAndEmptyTexts) {
  SCH_PoiRecord p;
  p.SetName(u"名前");
  EXPECT_EQ(S(p.GetName()), u"名前");
  p.SetName(nullptr);
  EXPECT_EQ(p.GetName(), nullptr);
  p.SetName(u"");
  ASSERT_NE(p.GetName(), nullptr);
  EXPECT_EQ(p.GetName()[0], 0);
  // An address text set to null is an empty text, never null.
  SCH_AddressRecord a;
  a.SetName(u"中根");
  a.SetName(nullptr);
  ASSERT_NE(a.GetName(), nullptr);
  EXPECT_EQ(a.GetName()[0], 0);
  // FreeStrings drops texts and points and keeps the numbers.
  p.SetTelephone(u"03-1234");
  p.SetClassCode(0x1000);
  // A fresh record has no point list, so this call comes first to give FreeStrings one to drop.
  p.GetPointList();
  p.FreeStrings();
  EXPECT_EQ(p.GetTelephone(), nullptr);
  EXPECT_EQ(p.PeekPointList(), nullptr);
  EXPECT_EQ(p.GetClassCode(), 0x1000);
}

TEST(SearchRecords, FacilityCopyLeavesPointListsOnBoth) {
  SCH_PoiRecord a, b;
  a.SetName(u"店");
  a.SetLongitude(5);
  // The source has no point list yet; copying leaves an empty one on it as well as on the target,
  // and the two are separate objects.
  b.CopyFrom(a);
  ASSERT_NE(a.PeekPointList(), nullptr);
  ASSERT_NE(b.PeekPointList(), nullptr);
  EXPECT_NE(a.PeekPointList(), b.PeekPointList());
  EXPECT_EQ(b.PeekPointList()->GetCount(), 0u);
  EXPECT_EQ(S(b.GetName()), u"店");
  EXPECT_NE(a.GetName(), b.GetName());
  EXPECT_EQ(b.GetLongitude(), 5);
  SCH_PoiPoint* pt = SCH_PoiPoint::New();
  pt->SetName(u"入口");
  // The list takes the point over, so the test does not delete it.
  a.GetPointList()->Add(pt);
  b.CopyFrom(a);
  ASSERT_EQ(b.PeekPointList()->GetCount(), 1u);
  EXPECT_EQ(S(b.PeekPointList()->At(0)->GetName()), u"入口");
  b.SetPointList(nullptr);
  EXPECT_EQ(b.PeekPointList(), nullptr);
}

// The caller owns the entry until a list accepts it. The result of New is used unchecked, so no
// allocation failure may be pending here.
SCH_GenreEntry* Genre(WORD code) {
  SCH_GenreEntry* g = SCH_GenreEntry::New();
  g->SetCode(code);
  return g;
}

TEST(SearchLists, GrowthIndexesInsertRemoveDetach) {
  SCH_GenreList list;
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.GetCapacity(), 0u);
  for (WORD c = 1; c <= 3; ++c) {
    EXPECT_EQ(list.Add(Genre(c)), LONG(c - 1));
    EXPECT_EQ(list.GetCapacity(), c);  // exactly one slot more each time
  }
  EXPECT_EQ(list.At(3), nullptr);
  // -1 becomes the largest DWORD, which must count as past the end and not wrap round to a slot.
  EXPECT_EQ(list.At(static_cast<DWORD>(-1)), nullptr);
  EXPECT_EQ(list.InsertAt(list.GetCount(), Genre(4)), 3);  // at the count: like Add
  // The return value is the new last index, not the place of insertion: four entries become five,
  // so inserting at 0 gives 4.
  EXPECT_EQ(list.InsertAt(0, Genre(9)), 4);
  std::u16string order;
  for (DWORD i = 0; i < list.GetCount(); ++i) order += static_cast<char16_t>(u'0' + list.At(i)->GetCode());
  EXPECT_EQ(order, u"91234");
  // Removing the last index hands the record over; the slot is cleared, so Clear frees nothing twice.
  SCH_GenreEntry* last = list.At(4);
  // RemoveAt returns the count from before the removal, here 5 and then 4 for the next one, or -1
  // for an index past the end.
  EXPECT_EQ(list.RemoveAt(4), 5);
  EXPECT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(last->GetCode(), 4);
  SCH_GenreEntry* first = list.At(0);
  EXPECT_EQ(list.RemoveAt(0), 4);
  EXPECT_EQ(list.At(0)->GetCode(), 1);
  EXPECT_EQ(list.RemoveAt(7), -1);
  list.Clear();
  SCH_GenreEntry::Delete(last);
  SCH_GenreEntry::Delete(first);

  SCH_PoiList pois;
  SCH_PoiRecord held;
  // This record lives on the stack, so Detach must forget it without deleting it, before the
  // list's destructor runs.
  pois.Add(&held);
  pois.Detach();
  EXPECT_EQ(pois.GetCount(), 0u);
  EXPECT_EQ(pois.At(0), nullptr);
}

TEST(SearchLists, ReserveAndCopyQuirks) {
  SCH_AddressList src;
  EXPECT_EQ(src.Reserve(3), 3u);
  EXPECT_EQ(src.GetCount(), 0u);
  SCH_AddressRecord* r = SCH_AddressRecord::New();
  r->SetName(u"一");
  src.Add(r);
  // A null is a valid slot and counts towards GetCount, so readers of a list have to check what At
  // returns.
  src.Add(nullptr);
  SCH_AddressRecord* r3 = SCH_AddressRecord::New();
  src.Add(r3);
  // The address, genre and point lists stop at the first null and keep the source's count.
  SCH_AddressList copy;
  copy.CopyFrom(src);
  EXPECT_EQ(copy.GetCount(), 3u);
  ASSERT_NE(copy.At(0), nullptr);
  EXPECT_EQ(S(copy.At(0)->GetName()), u"一");
  EXPECT_EQ(copy.At(1), nullptr);
  EXPECT_EQ(copy.At(2), nullptr);
  // The facility list copies every slot.
  SCH_PoiList pois, poiCopy;
  pois.Add(SCH_PoiRecord::New());
  pois.Add(nullptr);
  pois.Add(SCH_PoiRecord::New());
  pois.At(2)->SetName(u"三");
  poiCopy.CopyFrom(pois);
  EXPECT_EQ(poiCopy.GetCount(), 3u);
  EXPECT_EQ(poiCopy.At(1), nullptr);
  ASSERT_NE(poiCopy.At(2), nullptr);
  EXPECT_EQ(S(poiCopy.At(2)->GetName()), u"三");
}

TEST(SearchLists, AllocationFailuresKeepListsUsable) {
  FailNothing restore;
  SCH_GenreList list;
  list.Add(Genre(1));
  SCH_GenreEntry* g = Genre(2);
  SCH_FailAllocationsFrom(0);
  EXPECT_EQ(list.Add(g), -1);  // unchanged, the record stays the caller's
  EXPECT_EQ(list.GetCount(), 1u);
  // Armed again because the failed Add has already met the previous failure.
  SCH_FailAllocationsFrom(0);
  EXPECT_EQ(list.InsertAt(0, g), -1);
  EXPECT_EQ(list.At(0)->GetCode(), 1);
  SCH_GenreEntry::Delete(g);

  SCH_FailAllocationsFrom(0);
  // A failed Reserve does not keep the old content: the one entry held until now is gone, and
  // count and capacity are both 0.
  EXPECT_EQ(list.Reserve(5), 0u);
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.GetCapacity(), 0u);
  // Nothing disarms the failure after Reserve, so this line relies on a failure being used up once
  // it has struck.
  EXPECT_EQ(list.Add(Genre(3)), 0);  // still usable

  // A copy that runs out in the middle keeps null slots behind the failure.
  SCH_GenreList src;
  for (WORD c = 1; c <= 3; ++c) src.Add(Genre(c));
  SCH_GenreList copy;
  SCH_FailAllocationsFrom(2);  // the array, the first entry, then the second entry fails
  copy.CopyFrom(src);
  EXPECT_EQ(copy.GetCount(), 3u);
  ASSERT_NE(copy.At(0), nullptr);
  EXPECT_EQ(copy.At(1), nullptr);
  EXPECT_EQ(copy.At(2), nullptr);

  SCH_FailAllocationsFrom(0);
  EXPECT_EQ(SCH_AddressRecord::New(), nullptr);
}

}  // namespace
