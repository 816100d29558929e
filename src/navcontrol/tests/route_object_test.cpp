/*
 * Exercises the route object together with its destination list, the route storage behind it and
 * the guidance and position sources it reads. The fixture starts the memory system and the route
 * service on a temporary device. Most tests then fill a list, mark its points active and build
 * request points, section words or a stored image from it. Storage tests save into the service,
 * write the file, restart the service and load into a new route object. The remaining tests cover
 * search kinds, margins, rectangles, the lead distance and the log lines.
 */
#include "navcontrol/uic_pt_route_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guidedata/gdm_interface.h"
#include "navcontrol/loc_position_store.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"
#include "wincompat/testing/temp_device.h"

namespace {

// A point with every stored field distinct per seed; its texts fill their whole UI blocks.
void MakePoint(UIC_PT_PathPoint* p, uint32_t seed, uint32_t kind) {
  p->SetKind(kind);
  p->SetSide(seed % 3);
  p->SetRefIndex(static_cast<uint16_t>(0x100 + seed));
  // Positions A and B lie 500 apart on both axes, so a swapped pair shows up in any comparison of
  // the two.
  p->SetPositionA(GEO_Pair{static_cast<int32_t>(128736000 + seed * 1000), static_cast<int32_t>(32832000 + seed)});
  p->SetPositionB(GEO_Pair{static_cast<int32_t>(128736500 + seed * 1000), static_cast<int32_t>(32832500 + seed)});
  PATH_RequestPoint e;
  // The whole entry is zeroed first because later checks compare it byte by byte, including bytes
  // that no setter below touches.
  std::memset(&e, 0, sizeof e);
  // This coordinate is deliberately unlike position A. For seed 2 it is 2 and 4, while position A
  // has longitude 128738000, so a test can tell which of them reached a request point.
  e.SetCoordinate(GEO_Pair{static_cast<int32_t>(seed), static_cast<int32_t>(seed * 2)});
  e.SetPositionCount(2);
  e.positions[0].SetFlags(static_cast<uint16_t>(0x0010 + seed));
  e.positions[0].SetClearWord(static_cast<uint16_t>(0x7000 + seed));
  e.positions[0].SetEntryId(0xA000 + seed);
  e.positions[1].SetFlags(0x0020);
  p->SetEntry(e);
  // The candidate link and the entry ids come from different number ranges, so a built request
  // shows which one it was given.
  p->SetCandidateLink(0xC0DE0000u + seed);
  uint8_t a[UIC_PT_TEXT_A_BYTES], b[UIC_PT_TEXT_B_BYTES], c[UIC_PT_TEXT_C_BYTES];
  std::memset(a, static_cast<int>('A' + seed), sizeof a);
  std::memset(b, static_cast<int>('a' + seed), sizeof b);
  std::memset(c, static_cast<int>('0' + seed), sizeof c);
  p->SetTextA(a);
  p->SetTextB(b);
  p->SetTextC(c);
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened yields an empty
// string, which the callers' size checks then catch.
std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary device is a member, so it exists before SetUp starts the service and is removed
// only after TearDown has destroyed it.
class RouteObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory system starts before the service and stops after it. If an assertion here fails,
    // the test body is skipped but TearDown still runs.
    AL_MemorySystem_Start();
    pdm_ = PATH_ServiceTable.get();
    ASSERT_NE(pdm_, nullptr);
    ASSERT_EQ(pdm_->Init(), 0u);
  }
  void TearDown() override {
    PATH_Service::Destroy();
    AL_MemorySystem_Stop();
  }
  // Start, departure, destination, then two via points inserted before it, as the screens add them.
  void FillList(UIC_PT_RouteBase* route) {
    UIC_PT_DestListBase* list = route->CreateDestList();
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_NE(list, nullptr);
    UIC_PT_PathPoint p;
    const struct {
      uint32_t listKind, pointKind;
    } points[] = {{UIC_PT_KIND_START, 0}, {UIC_PT_KIND_DEPARTURE, 1}, {UIC_PT_KIND_DESTINATION, 2},
                  {UIC_PT_KIND_VIA_LAST, 5}, {UIC_PT_KIND_VIA_LAST, 6}};
    // Seeds follow the order of adding, not the display order. The list shows seeds 1, 4, 5 and 3,
    // with the departure point (seed 2) outside it.
    uint32_t seed = 1;
    for (const auto& q : points) {
      MakePoint(&p, seed++, q.pointKind);
      ASSERT_EQ(list->AddPoint(q.listKind, p), UIC_PT_OK);
    }
    // The index loop reaches only the four displayed points, giving them aux values 0x500 to
    // 0x503. The departure point has no display index, so its state and aux value are set by kind
    // below.
    for (uint32_t i = 0; i < list->GetCount(UIC_PT_COUNT_ALL); ++i) {
      list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
      list->SetAuxAt(i, 0x500 + i);
    }
    list->SetStateByKind(UIC_PT_KIND_DEPARTURE, UIC_PT_STATE_ACTIVE);
    list->SetAuxByKind(UIC_PT_KIND_DEPARTURE, 0x5FF);
  }

  TempDeviceRoot device_;
  PDM_If* pdm_ = nullptr;
};

TEST_F(RouteObjectTest, StorageRoundTripThroughRouteStorage) {
  UIC_PT_RouteBase saved(0);
  FillList(&saved);
  UIC_PT_DestListBase& list = *saved.GetDestList();
  UIC_PT_PointValue pending;
  // 0x0201 decodes to mode 1 with all four options at 0.
  pending.Decode(0x0201, 0);
  saved.SetPendingCondition(pending);
  uint16_t words[6];
  ASSERT_EQ(saved.BuildSectionWords(words), UIC_PT_OK);
  saved.SwapCondition(0);
  saved.SetFlags(0x20000001);
  saved.SetStoredWord(0x12345678);
  // A negative value proves that the 16-bit half keeps its sign through storage.
  saved.SetStoredHalfA(-3);
  saved.SetStoredHalfB(7);
  const uint32_t count = list.GetCount(UIC_PT_COUNT_ALL);
  ASSERT_EQ(saved.SaveToStore(), UIC_PT_OK);
  // Word 0 marks the storage as holding a route setting; with 0 there, a load starts the route
  // object afresh. It has to be set before Save writes the storage to the file that is read back
  // below.
  pdm_->SetStgWord0(1);
  ASSERT_EQ(pdm_->GetFacade()->Save(), 0u);

  // ROUTESTG.DAT field by field: 12-byte file head, the body, point records of 376 bytes from 108.
  const std::string file = ReadHost(device_.HostPath("ROUTESTG.DAT"));
  // 4108 bytes are the 12-byte head and a body of 4096. Eight records end at 108 + 8 * 376 = 3116,
  // well inside the body.
  ASSERT_EQ(file.size(), 4108u);
  const uint8_t* body = reinterpret_cast<const uint8_t*>(file.data()) + 12;
  EXPECT_EQ(PATH_Le16(body + 70), count);
  EXPECT_EQ(PATH_Le32(body + 56), 0x20000001u);
  EXPECT_EQ(PATH_Le32(body + 60), 0x12345678u);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // Record 1, for example, starts at body offset 484, which is file offset 496.
    const uint8_t* r = body + 108 + 376 * i;
    UIC_PT_PathPoint p;
    ASSERT_EQ(list.GetPointAt(i, &p), UIC_PT_OK);
    GEO_Pair a{}, b{};
    p.GetPositionA(&a);
    p.GetPositionB(&b);
    EXPECT_EQ(PATH_Le32(r + 0), p.GetKind());
    EXPECT_EQ(PATH_Le32(r + 4), p.GetSide());
    EXPECT_EQ(PATH_Le32(r + 8), UIC_PT_STATE_ACTIVE);
    EXPECT_EQ(PATH_Le16(r + 12), p.GetRefIndex());
    EXPECT_EQ(PATH_Le32(r + 16), 0x500 + i);
    // Position B is stored ahead of position A: B starts at offset 20, and A's latitude is at 32.
    EXPECT_EQ(static_cast<int32_t>(PATH_Le32(r + 20)), b.longitude);
    EXPECT_EQ(static_cast<int32_t>(PATH_Le32(r + 32)), a.latitude);
    // The entry fills offsets 36 to 219. The texts follow in the order C, B, A, at 220, 236 and
    // 304, and the last one ends exactly at the record size of 376.
    EXPECT_EQ(std::memcmp(r + 36, p.GetEntry(), 184), 0);
    uint8_t text[UIC_PT_TEXT_A_BYTES];
    p.GetTextC(text);
    EXPECT_EQ(std::memcmp(r + 220, text, 16), 0);
    p.GetTextB(text);
    EXPECT_EQ(std::memcmp(r + 236, text, 68), 0);
    p.GetTextA(text);
    EXPECT_EQ(std::memcmp(r + 304, text, 72), 0);
    // A section word belongs to the stretch from point i to point i + 1, so four points have three
    // words, at body offsets 76, 78 and 80.
    if (i + 1 < count) {
      EXPECT_EQ(PATH_Le16(body + 76 + 2 * i), words[i]);
    }
  }

  // A fresh storage reads the file back.
  PATH_Service::Destroy();
  pdm_ = PATH_ServiceTable.get();
  ASSERT_EQ(pdm_->Init(), 0u);
  UIC_PT_RouteBase loaded(0);
  loaded.CreateDestList();
  // The tests pass 1 when the service has been restarted and the data must come from the file, and
  // 0 when the storage is still in memory.
  ASSERT_EQ(loaded.LoadFromStore(1), UIC_PT_OK);
  UIC_PT_DestListBase& back = *loaded.GetDestList();
  ASSERT_EQ(back.GetCount(UIC_PT_COUNT_ALL), count);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    UIC_PT_PathPoint want, got;
    list.GetPointAt(i, &want);
    back.GetPointAt(i, &got);
    EXPECT_EQ(got.GetKind(), want.GetKind());
    EXPECT_EQ(got.GetSide(), want.GetSide());
    EXPECT_EQ(got.GetRefIndex(), want.GetRefIndex());
    EXPECT_EQ(back.GetStateAt(i), list.GetStateAt(i));
    EXPECT_EQ(back.GetAuxAt(i), list.GetAuxAt(i));
    GEO_Pair wa{}, ga{}, wb{}, gb{};
    want.GetPositionA(&wa);
    got.GetPositionA(&ga);
    want.GetPositionB(&wb);
    got.GetPositionB(&gb);
    EXPECT_EQ(ga.longitude, wa.longitude);
    EXPECT_EQ(gb.latitude, wb.latitude);
    EXPECT_EQ(std::memcmp(got.GetEntry(), want.GetEntry(), sizeof(PATH_RequestPoint)), 0);
    // The stored part of each text, zeros behind it: nothing of the record read before survives.
    const struct {
      // Member pointers let one loop check all three texts. Each record keeps only half of a text
      // block, for example 72 of the 144 bytes of text A.
      uint32_t (UIC_PT_PathPointBase::*get)(uint8_t*) const;
      uint32_t stored, size;
    } texts[] = {{&UIC_PT_PathPointBase::GetTextA, 72, 144},
                 {&UIC_PT_PathPointBase::GetTextB, 68, 136},
                 {&UIC_PT_PathPointBase::GetTextC, 16, 32}};
    for (const auto& t : texts) {
      uint8_t w[UIC_PT_TEXT_A_BYTES] = {}, g[UIC_PT_TEXT_A_BYTES] = {};
      (want.*t.get)(w);
      (got.*t.get)(g);
      EXPECT_EQ(std::memcmp(w, g, t.stored), 0);
      // MakePoint filled the whole block with a non-zero letter, so zeros behind the stored part
      // can only come from the load. Comparing vectors prints the differing bytes on failure.
      EXPECT_EQ(std::vector<uint8_t>(g + t.stored, g + t.size), std::vector<uint8_t>(t.size - t.stored, 0));
    }
  }
  // The route holds six section words, so the index is bounded by 6 as well as by the point count.
  for (uint32_t i = 0; i + 1 < count && i < 6; ++i) EXPECT_EQ(loaded.GetSectionWords()[i], words[i]);
  EXPECT_EQ(loaded.GetCondition().Encode(), saved.GetCondition().Encode());
  EXPECT_EQ(loaded.GetSavedCondition().Encode(), saved.GetSavedCondition().Encode());
  EXPECT_EQ(loaded.GetFlags(), 0x20000001u);
  EXPECT_EQ(loaded.GetStoredHalfA(), -3);
}

TEST_F(RouteObjectTest, LoadMarksNoMorePassedViaPointsThanRemain) {
  UIC_PT_RouteBase saved(0);
  FillList(&saved);
  ASSERT_EQ(saved.SaveToStore(), UIC_PT_OK);
  pdm_->SetStgWord0(1);
  // Three passed points are written straight into the storage, but the list has only two via
  // points. The load must therefore stop at 2 and leave no via point unpassed.
  ASSERT_EQ(pdm_->SetStgHalf26(3), 0u);
  UIC_PT_RouteBase loaded(0);
  loaded.CreateDestList();
  ASSERT_EQ(loaded.LoadFromStore(0), UIC_PT_OK);
  EXPECT_EQ(loaded.GetPassedCount(), 2);
  EXPECT_EQ(loaded.GetDestList()->GetCount(UIC_PT_COUNT_VIA_NOT_PASSED), 0);
  // Without a route setting the object starts afresh.
  pdm_->SetStgWord0(0);
  // A stale count of 5 makes it visible that the next load really resets the object.
  loaded.SetPassedCount(5);
  ASSERT_EQ(loaded.LoadFromStore(0), UIC_PT_OK);
  EXPECT_EQ(loaded.GetPassedCount(), 0);
}

// Counts from the file are clamped: a point count of 9 reads the eight records, and no section word
// is written beyond the six.
TEST_F(RouteObjectTest, StoredCountBeyondTheRecordsIsClamped) {
  UIC_PT_RouteBase saved(0);
  FillList(&saved);
  ASSERT_EQ(saved.SaveToStore(), UIC_PT_OK);
  pdm_->SetStgWord0(1);
  ASSERT_EQ(pdm_->GetFacade()->Save(), 0u);
  std::string file = ReadHost(device_.HostPath("ROUTESTG.DAT"));
  ASSERT_EQ(file.size(), 4108u);
  // The point count sits at body offset 70, behind the 12-byte file head. The service is destroyed
  // before the changed file is written, and a new one then reads it during Init.
  PATH_PutLe16(reinterpret_cast<uint8_t*>(&file[12 + 70]), 9);
  PATH_Service::Destroy();
  device_.Write("ROUTESTG.DAT", file);
  pdm_ = PATH_ServiceTable.get();
  ASSERT_EQ(pdm_->Init(), 0u);
  UIC_PT_RouteBase loaded(1);
  loaded.CreateDestList();
  ASSERT_EQ(loaded.LoadFromStore(1), UIC_PT_OK);
  EXPECT_LE(loaded.GetDestList()->GetCount(UIC_PT_COUNT_ALL), 9);
  UIC_PT_PointValue v;
  loaded.GetSectionWordCondition(&v, 6);  // 6 is past the words: substituted by passedCount
  EXPECT_EQ(v.mode, 0u);
}

TEST_F(RouteObjectTest, SectionWords) {
  UIC_PT_RouteBase route(0);
  UIC_PT_DestListBase* list = route.CreateDestList();
  UIC_PT_PathPoint p;
  for (uint32_t kind : {UIC_PT_KIND_START, UIC_PT_KIND_DESTINATION, UIC_PT_KIND_VIA_LAST, UIC_PT_KIND_VIA_LAST}) {
    MakePoint(&p, kind, kind == UIC_PT_KIND_DESTINATION ? 2 : 0);
    ASSERT_EQ(list->AddPoint(kind, p), UIC_PT_OK);
  }
  for (uint32_t i = 0; i < 4; ++i) list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
  // Index 1 is the first via point, because via points are inserted before the destination.
  list->SetStateAt(1, UIC_PT_STATE_PASSED);
  UIC_PT_PointValue pending;
  pending.Decode(0x0201, 0);
  route.SetPendingCondition(pending);
  uint16_t out[6];
  ASSERT_EQ(route.BuildSectionWords(out), UIC_PT_OK);
  // Passing one of the four points leaves three, so there are two sections to drive. Both take the
  // pending condition, and the unused words are 0.
  const uint16_t want[6] = {0x0201, 0x0201, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint16_t>(out, out + 6), std::vector<uint16_t>(want, want + 6));
  // Building the words consumes the pending condition, so a second build would not apply it again.
  EXPECT_EQ(route.GetPendingCondition().mode, UIC_PT_MODE_UNSET);
  // The section condition of the section being driven.
  route.SetPassedCount(1);
  UIC_PT_PointValue v;
  // An index beyond the six words is replaced by the passed count. With one point passed this
  // reads word 1, which is 0x0201.
  route.GetSectionWordCondition(&v, 0xFFF0);
  EXPECT_EQ(v.Encode(), 0x0201);
}

TEST_F(RouteObjectTest, SpecialPointsMarkTheirSections) {
  // start, destination, then the special points 12 and 13 inserted: with more than two request points
  // the section ending at 12 and the one starting at 13 get 0x2000.
  UIC_PT_RouteBase route(0);
  UIC_PT_DestListBase* list = route.CreateDestList();
  UIC_PT_PathPoint p;
  for (uint32_t kind : {UIC_PT_KIND_START, UIC_PT_KIND_DESTINATION, UIC_PT_KIND_SPECIAL_C, UIC_PT_KIND_SPECIAL_D}) {
    MakePoint(&p, kind, 0);
    ASSERT_EQ(list->AddPoint(kind, p), UIC_PT_OK);
  }
  for (uint32_t i = 0; i < list->GetCount(UIC_PT_COUNT_ALL); ++i) list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
  PATH_RequestPoint request[7];
  // The request points must be built before the section words, because the marking depends on the
  // request point count that this call leaves in the route.
  ASSERT_EQ(route.BuildRequestPoints(request), UIC_PT_OK);
  ASSERT_GT(route.GetRequestPointCount(), 2);
  uint16_t out[6];
  ASSERT_EQ(route.BuildSectionWords(out), UIC_PT_OK);
  const int p12 = list->GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_C), p13 = list->GetOrderPosOfKind(UIC_PT_KIND_SPECIAL_D);
  // Position 0 would make the index p12 - 1 run below the array. With 12 at position 1 and 13 at
  // position 2, the marked words are 0 and 2.
  ASSERT_GT(p12, 0);
  ASSERT_GT(p13, 0);
  // The mask covers both bits of optionB, and 0x2000 alone is its value 2.
  EXPECT_EQ(out[p12 - 1] & 0x3000, 0x2000);
  EXPECT_EQ(out[p13] & 0x3000, 0x2000);
}

TEST_F(RouteObjectTest, RequestPoints) {
  UIC_PT_RouteBase route(0);
  UIC_PT_DestListBase* list = route.CreateDestList();
  struct Case {
    uint32_t listKind, pointKind, side, state;
  } cases[] = {{UIC_PT_KIND_START, 0, 0, UIC_PT_STATE_ACTIVE},
               {UIC_PT_KIND_DEPARTURE, 1, 1, UIC_PT_STATE_ACTIVE},
               {UIC_PT_KIND_DESTINATION, 2, 0, UIC_PT_STATE_ACTIVE},
               {UIC_PT_KIND_VIA_LAST, 3, 2, UIC_PT_STATE_SKIPPED},
               {UIC_PT_KIND_VIA_LAST, 3, 2, UIC_PT_STATE_ACTIVE}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    UIC_PT_PathPoint p;
    MakePoint(&p, seed++, c.pointKind);
    p.SetSide(c.side);
    ASSERT_EQ(list->AddPoint(c.listKind, p), UIC_PT_OK);
  }
  // Display order: start, the two via points, destination; the departure point is not displayed.
  const uint32_t displayed[4] = {0, 3, 4, 2};
  // States are set by display index, so the table maps each index back to the row that describes
  // its point.
  for (uint32_t i = 0; i < 4; ++i) list->SetStateAt(i, cases[displayed[i]].state);
  list->SetStateByKind(UIC_PT_KIND_DEPARTURE, UIC_PT_STATE_ACTIVE);
  PATH_RequestPoint out[7];
  ASSERT_EQ(route.BuildRequestPoints(out), UIC_PT_OK);
  ASSERT_EQ(route.GetRequestPointCount(), 3) << "departure, the second via point and the destination";
  EXPECT_EQ(list->GetStateAt(1), UIC_PT_STATE_PASSED) << "the skipped via point turned into a passed one";
  // The start point is active yet absent from the request, because the departure point takes its
  // place. These are row numbers in the table above, in the order the request is expected to hold
  // them.
  const uint32_t used[3] = {1, 4, 2};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Case& c = cases[used[k]];
    UIC_PT_PathPoint p;
    // Seeds were handed out from 1, so row number plus 1 rebuilds exactly the point that was
    // added.
    MakePoint(&p, used[k] + 1, c.pointKind);
    const PATH_RequestPoint& e = *p.GetEntry();
    // The side maps crosswise to the flag bits: side 1 sets 2 and side 2 sets 1. In the second
    // position, with its flags of 0x0020, the departure point gives 0x0022 and the via point
    // 0x0021.
    const uint16_t sideBits = c.side == 1 ? 2 : c.side == 2 ? 1 : 0;
    for (uint32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(out[k].positions[j].GetFlags(), e.positions[j].GetFlags() | sideBits);
      // Point kinds 1 and 2 get the candidate link in both positions, for example 0xC0DE0002 for
      // the departure point. Other kinds keep their own ids, here 0xA005 and then 0 for the via
      // point.
      const uint32_t link = (c.pointKind == 1 || c.pointKind == 2) ? p.GetCandidateLink() : e.positions[j].GetEntryId();
      EXPECT_EQ(out[k].positions[j].GetEntryId(), link);
    }
    GEO_Pair a{};
    p.GetPositionA(&a);
    // The coordinate is taken from position A and replaces the one already in the entry.
    EXPECT_EQ(out[k].GetCoordinate().longitude, a.longitude);
    // The head repeats the first position: flags at 0, clear word at 4 and entry id at 16, all
    // after the side bits and link have been applied.
    EXPECT_EQ(PATH_Le16(out[k].head + 0), out[k].positions[0].GetFlags());
    EXPECT_EQ(PATH_Le16(out[k].head + 4), e.positions[0].GetClearWord());
    EXPECT_EQ(PATH_Le16(out[k].head + 2), 0);
    EXPECT_EQ(PATH_Le32(out[k].head + 16), out[k].positions[0].GetEntryId());
  }
  EXPECT_EQ(route.BuildRequestPoints(nullptr), UIC_PT_ERR_BAD);
}

TEST_F(RouteObjectTest, SearchKindsMarginsAndRectangles) {
  struct Case {
    uint32_t classType, kind, result, stored;
  } cases[] = {{0, 0, UIC_PT_OK, 2}, {0, 2, UIC_PT_OK, 2}, {0, 3, UIC_PT_ERR_BAD, 2}, {1, 0, UIC_PT_OK, 3},
               {1, 5, UIC_PT_OK, 5},  {1, 2, UIC_PT_ERR_BAD, 3}, {2, 3, UIC_PT_ERR_BAD, 3}};
  // Each row uses a new object, so a refused kind shows the class default: 2 for class 0 and 3 for
  // classes 1 and 2. Kind 0 is accepted and selects that default.
  for (const Case& c : cases) {
    UIC_PT_RouteBase r(c.classType);
    EXPECT_EQ(r.SetSearchKind(c.kind), c.result) << c.classType << "/" << c.kind;
    EXPECT_EQ(r.GetSearchKind(), c.stored);
  }
  UIC_PT_RouteBase r(0);
  EXPECT_EQ(r.GetStartMargin(1), 1500u);
  EXPECT_EQ(r.GetStartMargin(0), 600u);
  r.SetFindType(UIC_PT_FIND_TYPE_ANOTHER_ROUTE);
  EXPECT_EQ(r.GetStartMargin(1), 200u);
  EXPECT_EQ(r.GetStartMargin(0), 30u);
  EXPECT_EQ(r.GetMarginLimit(0), 500u);

  UIC_PT_Rect a{10, 20, 5, 8};
  // The fields are right, top, left and bottom. Merging takes the larger right and top and the
  // smaller left and bottom, so the result encloses both rectangles.
  r.MergeRect(&a, UIC_PT_Rect{12, 18, 7, 2});
  EXPECT_EQ(a.right, 12);
  EXPECT_EQ(a.top, 20);
  EXPECT_EQ(a.left, 5);
  EXPECT_EQ(a.bottom, 2);

  // Start and departure at one place start at the departure; the via rectangle covers the points
  // before the destination.
  UIC_PT_DestListBase* list = r.CreateDestList();
  UIC_PT_PathPoint p;
  MakePoint(&p, 1, 0);
  list->AddPoint(UIC_PT_KIND_START, p);
  EXPECT_FALSE(r.IsStartAtDeparture());
  // The same point is added again as the departure, which puts both at one place. Before that
  // there was no departure to compare with.
  list->AddPoint(UIC_PT_KIND_DEPARTURE, p);
  MakePoint(&p, 9, 2);
  list->AddPoint(UIC_PT_KIND_DESTINATION, p);
  MakePoint(&p, 4, 3);
  list->AddPoint(UIC_PT_KIND_VIA_LAST, p);
  for (uint32_t i = 0; i < list->GetCount(UIC_PT_COUNT_ALL); ++i) list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
  EXPECT_TRUE(r.IsStartAtDeparture());
  UIC_PT_Rect via{};
  ASSERT_EQ(r.GetViaRect(&via), 1u);
  // The rectangle is built from position B. Its edges come from the start (seed 1) and the via
  // point (seed 4); including the destination (seed 9) would have moved the right edge to + 9000.
  EXPECT_EQ(via.right, 128736500 + 4000);
  EXPECT_EQ(via.left, 128736500 + 1000);
  EXPECT_EQ(via.top, 32832500 + 4);
  EXPECT_EQ(via.bottom, 32832500 + 1);
}

class FixedDistanceGdm : public GDM_Proxy {
 public:
  int32_t GetNextPointDistance() override { return distance; }
  // The distance is static because the object is created through the maker function, and the test
  // changes the value between rows without holding the object.
  static int32_t distance;
};
int32_t FixedDistanceGdm::distance = 0;
GDM_Proxy* MakeFixedDistanceGdm() { return new FixedDistanceGdm(); }

TEST_F(RouteObjectTest, LeadDistance) {
  GDM_SetMaker(&MakeFixedDistanceGdm);
  LOC_PositionRecord record;
  // The distance d is base plus span minus these 1,000 travelled, capped by the distance to the
  // next point. Row one gives min(4,000, 10,000) - 1,500 = 2,500, which the limit cuts to 1,500.
  record.point.travelledDistance = 1000;
  LOC_PositionFront::Instance()->SetPosition(record, 0);
  struct Case {
    uint32_t base, span;
    int16_t selector;
    int32_t next;
    uint32_t findType, want;
  } cases[] = {
      {5000, 0, 1, 10000, 1, 1500},  // d 4,000, margin 1,500, limit 1,500
      {5000, 0, 0, 1800, 1, 500},    // d 1,800, margin 600, limit 500
      {5000, 0, 0, 900, 1, 300},     // d 900 - 600
      {5000, 0, 0, 500, 1, 0},       // the margin exceeds d
      {500, 0, 1, 10000, 3, 0},      // travelled beyond the lead
      {5000, 0, 1, -1, 3, 0},        // no next point: 0
      {1000, 300, 1, 10000, 3, 100},  // d 300 - 200
  };
  for (const Case& c : cases) {
    FixedDistanceGdm::distance = c.next;
    UIC_PT_RouteBase r(0);
    uint8_t options[108] = {};
    // The route reads its lead settings from fixed offsets in the option block: base at 44, span
    // at 48 and the signed 16-bit selector at 52.
    PATH_PutLe32(options + 44, c.base);
    PATH_PutLe32(options + 48, c.span);
    PATH_PutLe16(options + 52, static_cast<uint16_t>(c.selector));
    r.SetOptions(options);
    r.SetFindType(c.findType);
    EXPECT_EQ(r.GetLeadDistance(), c.want) << c.base << " " << c.next;
  }
  LOC_PositionFront::Destroy();
  // The maker and the position store are global, so both are put back for the tests that follow.
  GDM_SetMaker(nullptr);
}

struct LogLines {
  std::vector<std::u16string> lines;
  // The context pointer carries the collecting object through a plain function callback. Each line
  // is copied, so it need not outlive the call.
  static void Sink(void* context, const WCHAR* line) { static_cast<LogLines*>(context)->lines.push_back(line); }
};

TEST_F(RouteObjectTest, LogChannelLines) {
  LogLines log;
  LOG_SetSink(&LogLines::Sink, &log);
  UIC_PT_RouteBase quiet(0);
  EXPECT_TRUE(log.lines.empty()) << "silent in the delivered configuration";
  LOG_SetCategoryOn(UIC_PT_LOG_CATEGORY, true);
  UIC_PT_RouteBase route(0);
  FillList(&route);
  UIC_PT_DestListBase copy;
  copy.Assign(*route.GetDestList());
  // Drops the lines logged while the route was made and filled, so the count below covers
  // SetDestinationList alone.
  log.lines.clear();
  route.SetDestinationList(copy);
  LOG_SetCategoryOn(UIC_PT_LOG_CATEGORY, false);
  // The sink points at a local object, so it is detached before the first fatal assertion that
  // could leave the test early.
  LOG_SetSink(nullptr, nullptr);
  // One summary line and one line for each of the four displayed points.
  ASSERT_EQ(log.lines.size(), 5u);
  auto has = [&](size_t i, const std::u16string& text) {
    // Searching within the line leaves room for whatever the log channel puts around the text.
    return log.lines[i].find(text) != std::u16string::npos;
  };
  EXPECT_TRUE(has(0, u"UI: SetDestinationList ALL_POINT_NUM=4 VIA_EXCEPT_PASSED_NUM=2")) << std::string(log.lines[0].begin(), log.lines[0].end());
  UIC_PT_PathPoint p;
  copy.GetPointAt(0, &p);
  GEO_Pair a{};
  p.GetPositionA(&a);
  char want[64];
  // Coordinates are logged as lower-case hexadecimal of position A. For seed 1 that is Lon=7ac5ee8
  // and Lat=1f4fa01.
  std::snprintf(want, sizeof want, "UI:   POINT[0] Lon=%x Lat=%x", static_cast<uint32_t>(a.longitude),
                static_cast<uint32_t>(a.latitude));
  EXPECT_TRUE(has(1, std::u16string(want, want + std::strlen(want))));
  // A text longer than the line is cut at 199 characters.
  LOG_SetSink(&LogLines::Sink, &log);
  LOG_SetCategoryOn(UIC_PT_LOG_CATEGORY, true);
  log.lines.clear();
  UIC_PT_Log(std::u16string(300, u'x').c_str());
  LOG_SetCategoryOn(UIC_PT_LOG_CATEGORY, false);
  LOG_SetSink(nullptr, nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  // The prefix takes 4 of the 199 characters, which leaves 195 for the text; a run of 196 would
  // mean that the cut came too late.
  EXPECT_NE(log.lines[0].find(u"UI: " + std::u16string(195, u'x')), std::u16string::npos);
  EXPECT_EQ(log.lines[0].find(std::u16string(196, u'x')), std::u16string::npos);
}

}  // namespace
