/*
 * Checks a store of six route records behind a 16-byte header, the current-route area and the work
 * stores a search fills. A route goes from a work slot to the main slot of the same number with
 * LoadRouteFromArea, and from there to the current area with SR_SaveTempRoute; the header goes
 * along both times. The tests compare raw bytes at fixed offsets as well as return values, so a
 * moved field shows up even when getter and setter still agree. The fixture starts the memory
 * system before the store and stops it after each test.
 */
#include "routeplan/pdm_route_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory_plan.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

class RouteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AL_MemorySystem_Start();
    // The area is reached through a static call, not through impl_, so it is zeroed here: a
    // counter left by another test would spoil the checks that expect it to start at 0.
    std::memset(PATH_RouteStoreImpl::GetCurrentArea(), 0, PATH_CURRENT_AREA_SIZE);
    impl_.Start();
    // Slot k begins with 0x10 + k, so a copy of slot 3 is known by 0x13.
    for (uint16_t k = 0; k < 6; ++k) MainSlot(k)[0] = static_cast<uint8_t>(0x10 + k);
  }
  void TearDown() override { AL_MemorySystem_Stop(); }
  uint8_t* MainSlot(uint16_t k) {
    uint8_t* r = nullptr;
    EXPECT_EQ(impl_.GetRouteSlot(k, &r), 0u);
    return r;
  }
  uint8_t* CurrentArea() { return PATH_RouteStoreImpl::GetCurrentArea(); }

  PATH_RouteStoreImpl impl_;
};

TEST_F(RouteStoreTest, RouteNumbersReachTheSlotsAndTheCurrentRoute) {
  // 0 to 5 are main slots and 65535 names the current route. 6 and 65534 sit just outside those
  // values, and a refusal has to leave the caller's pointer null.
  struct Case {
    uint16_t number;
    AL_Status want;
  } cases[] = {{0, 0}, {5, 0}, {6, 0xF00A0103u}, {65534, 0xF00A0103u}, {65535, 0}};
  for (const Case& c : cases) {
    uint8_t* r = nullptr;
    EXPECT_EQ(impl_.GetRouteSlot(c.number, &r), c.want) << c.number;
    if (c.want != 0) {
      EXPECT_EQ(r, nullptr);
    }
  }
  uint8_t* current = nullptr;
  impl_.GetRouteSlot(65535, &current);
  EXPECT_EQ(current, CurrentArea() + 40);
  // The main slots follow the 16-byte header, 45,140 bytes apart.
  EXPECT_EQ(MainSlot(1) - MainSlot(0), 45140);
  EXPECT_EQ(impl_.GetMainStore()->GetBase() + 16, MainSlot(0));
}

TEST_F(RouteStoreTest, StoreAndHeaderBindings) {
  PATH_RouteStore store;
  std::vector<uint8_t> buf(PATH_STORE_BUFFER_SIZE, 0);
  uint32_t needed = 0;
  // One byte short is refused, but the needed size is still reported: 16 + 6 * 45,140 = 270,856.
  EXPECT_EQ(store.Init(buf.data(), PATH_STORE_BUFFER_SIZE - 1, &needed), 0xF00A0100u);
  EXPECT_EQ(needed, 270856u);
  EXPECT_EQ(store.GetCount(), 0);
  ASSERT_EQ(store.Init(buf.data(), PATH_STORE_BUFFER_SIZE, nullptr), 0u);
  ASSERT_EQ(store.Init(buf.data(), PATH_STORE_BUFFER_SIZE, nullptr), 0u);
  EXPECT_EQ(store.GetCount(), 6);
  PDM_RouteRecord* h = nullptr;
  EXPECT_EQ(store.GetSlot(6, &h), 0xF00A0103u);

  // Clearing the header leaves byte 13 of its reference as it was.
  std::memset(buf.data(), 0xAB, 16);
  store.GetHeader()->Clear();
  const uint8_t cleared[16] = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0xAB, 0xFF, 0};
  EXPECT_EQ(std::memcmp(buf.data(), cleared, 16), 0);
  uint32_t id = 0;
  uint16_t value = 0;
  // A cleared header has no item. Both outputs are filled all the same: the id from the 0xFF bytes
  // 2 to 5, the value from 0xFF 0x7F at 6, which is 32,767.
  EXPECT_FALSE(store.GetHeader()->GetItemId(&id, &value));
  EXPECT_EQ(id, 0xFFFFFFFFu);
  EXPECT_EQ(value, 32767);
  // The mark is the top bit of byte 1.
  store.GetHeader()->SetMark(true);
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_TRUE(store.GetHeader()->IsMarked());
  PDM_RouteStoreHeader unbound;
  EXPECT_FALSE(unbound.GetItemId(&id, &value));
  EXPECT_EQ(unbound.Bind(buf.data(), 15), 0xF00A0100u);

  PATH_CurrentRoute current;
  // 45,160 is the counter (4) plus the header (16) plus one record (45,140), that is, the current
  // area from byte 20 on.
  EXPECT_EQ(current.Bind(buf.data(), 45159, &needed), 0xF00A0100u);
  EXPECT_EQ(needed, 45160u);
}

TEST_F(RouteStoreTest, CopyRouteChecksTheDestinationAndTakesTheRebuiltList) {
  std::vector<uint8_t> dst(PDM_CURRENT_ROUTE_COPY_SIZE, 0xEE);
  // The size is checked before anything is written, so the filler 0xEE survives.
  EXPECT_EQ(impl_.CopyRoute(3, dst.data(), 45139), 0xF00A0100u);
  EXPECT_EQ(dst[0], 0xEE);
  EXPECT_EQ(impl_.CopyRoute(6, dst.data(), 45140), 0xF00A0103u);
  ASSERT_EQ(impl_.CopyRoute(3, dst.data(), 45140), 0u);
  EXPECT_EQ(dst[0], 0x13);
  EXPECT_EQ(dst[45140], 0xEE);  // only the record

  // A current route whose links were rebuilt behind the record.
  RRB_Link l;
  l.lengthCode = 5;
  // The builder lays out the whole current area, so it is copied in from the first byte and its
  // record is found at 40.
  std::vector<uint8_t> area = RouteRecordBuilder().Parcel(1, 2).Links(1500, l).BuildCurrentRoute(1);
  std::memcpy(CurrentArea(), area.data(), area.size());
  std::fill(dst.begin(), dst.end(), 0xEE);
  EXPECT_EQ(impl_.CopyRoute(65535, dst.data(), 45140), 0xF00A0100u);  // its links would point past it
  EXPECT_EQ(dst[0], 0xEE);
  ASSERT_EQ(impl_.CopyRoute(65535, dst.data(), PDM_CURRENT_ROUTE_COPY_SIZE), 0u);
  EXPECT_EQ(std::memcmp(dst.data(), area.data() + 40, PDM_CURRENT_ROUTE_EXTENT), 0);
  // Links take 18 bytes each and follow the record directly at 45,140; the last of 1,500 has index
  // 1,499.
  EXPECT_EQ(PATH_LinkRefFirst(dst.data() + 45140 + 18 * 1499), 1499u);
}

TEST_F(RouteStoreTest, SaveTempRouteCopiesRecordAndHeaderAndAdvancesTheCounter) {
  uint8_t* header = impl_.GetMainStore()->GetBase();
  impl_.GetMainStore()->GetHeader()->Clear();
  // The id is stored as two halves, the high one first: 0x1234 at 2 and 0x5678 at 4 read back as
  // 0x12345678. The value is at 6.
  PATH_PutLe16(header + 2, 0x1234);
  PATH_PutLe16(header + 4, 0x5678);
  PATH_PutLe16(header + 6, 9);
  impl_.GetMainStore()->GetHeader()->SetMark(true);
  uint32_t before = 0;
  impl_.GetCurrentRouteWord(&before);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(impl_.IsCurrentRouteMarked(), 0);
  ASSERT_EQ(impl_.SR_SaveTempRoute(2), 0u);
  uint32_t after = 0;
  impl_.GetCurrentRouteWord(&after);
  EXPECT_EQ(after, 1u);
  EXPECT_EQ(CurrentArea()[40], 0x12);
  // The header lands at 24, right before the record at 40, so the mark and the item id can then be
  // read from the current route.
  EXPECT_EQ(std::memcmp(CurrentArea() + 24, header, 16), 0);
  EXPECT_EQ(impl_.IsCurrentRouteMarked(), 1);
  uint32_t id = 0;
  uint16_t value = 0;
  EXPECT_TRUE(impl_.GetCurrentRouteItemId(&id, &value));
  EXPECT_EQ(id, 0x12345678u);
  EXPECT_EQ(value, 9);
  uint8_t ref[8];
  impl_.GetCurrentRouteRef(ref);
  // The reference is header bytes 8 to 15, so ref[6] is byte 14, which Clear had set to 0xFF.
  EXPECT_EQ(ref[6], 255);

  // The source has to be a main slot; 65535 is the target itself. A refused save must not advance
  // the counter.
  EXPECT_EQ(impl_.SR_SaveTempRoute(65535), 0xF00A0103u);
  EXPECT_EQ(impl_.SR_SaveTempRoute(6), 0xF00A0103u);
  impl_.GetCurrentRouteWord(&after);
  EXPECT_EQ(after, 1u);

  // The counter skips the top values: 0xFFFFFFEF, 0xFFFFFFF0, then 1.
  PATH_PutLe32(CurrentArea() + 20, 0xFFFFFFEFu);
  impl_.SR_SaveTempRoute(0);
  impl_.GetCurrentRouteWord(&after);
  EXPECT_EQ(after, 0xFFFFFFF0u);
  impl_.SR_SaveTempRoute(0);
  impl_.GetCurrentRouteWord(&after);
  EXPECT_EQ(after, 1u);
  EXPECT_EQ(impl_.ResetCurrentArea(), 0u);
}

// The reference written after a search lands in the search's work store and in the main and
// current-route headers, and nothing else of the headers changes; a work store the registry does
// not know is not written.
TEST_F(RouteStoreTest, TheReferenceGoesToTheSearchStoreTheMainStoreAndTheCurrentRoute) {
  PATH_RouteStoreArea* area = impl_.CreateStoreArea();
  ASSERT_NE(area, nullptr);
  PATH_WorkStore work(area);
  uint8_t* workHeader = work.GetStore().GetBase();
  uint8_t* mainHeader = impl_.GetMainStore()->GetBase();
  uint8_t* currentHeader = CurrentArea() + 24;
  // The filler shows which bytes the call touches: the upper eight change and the lower eight keep
  // 0x33.
  for (uint8_t* h : {workHeader, mainHeader, currentHeader}) std::memset(h, 0x33, 16);
  const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  impl_.SetCurrentRouteRef(record, area);
  std::vector<uint8_t> expected(8, 0x33);
  expected.insert(expected.end(), record, record + 8);
  for (uint8_t* h : {workHeader, mainHeader, currentHeader}) EXPECT_EQ(std::vector<uint8_t>(h, h + 16), expected);
  uint8_t ref[8];
  impl_.GetCurrentRouteRef(ref);
  EXPECT_EQ(std::memcmp(ref, record, 8), 0);

  const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  std::vector<uint8_t> memory(PATH_STORE_BUFFER_SIZE, 0x44);
  PATH_RouteStoreArea stranger(0x12020047);
  stranger.SetUp(memory.data(), static_cast<uint32_t>(memory.size()));
  // This area has memory of its own but did not come from CreateStoreArea. Its header keeps 0x44,
  // while the main and current headers still take the new reference.
  impl_.SetCurrentRouteRef(other, &stranger);
  EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 16), std::vector<uint8_t>(16, 0x44));
  EXPECT_EQ(std::memcmp(mainHeader + 8, other, 8), 0);
  EXPECT_EQ(std::memcmp(currentHeader + 8, other, 8), 0);
  stranger.TearDown();
  impl_.RemoveStoreArea(area);
}

TEST_F(RouteStoreTest, WorkStoresAreClearedAndCommittedSlotBySlot) {
  PATH_RouteStoreArea* area = impl_.CreateStoreArea();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(impl_.ContainsStoreArea(area), 1);
  EXPECT_EQ(impl_.FindStoreArea(PATH_RouteStoreRegistry::GetInstance()->IdentifierOf(area)), area);
  PATH_WorkStore work(area);
  EXPECT_EQ(work.GetStore().GetCount(), 6);
  auto linkCount = [&](uint16_t k) {
    PDM_RouteRecord* h = nullptr;
    EXPECT_EQ(work.GetSlot(k, &h), 0u);
    return PATH_Le16(h->GetGuideData());
  };
  for (uint16_t k = 0; k < 6; ++k) {
    PDM_RouteRecord* h = nullptr;
    work.GetSlot(k, &h);
    PATH_PutLe16(h->GetGuideData(), static_cast<uint16_t>(50 + k));
  }
  uint8_t* header = work.GetStore().GetBase();
  std::memset(header, 0x33, 16);
  // The argument is the number of slots to clear from slot 0 on, not a slot number: 0 resets the
  // header alone, 3 also empties slots 0, 1 and 2.
  work.ClearSlots(0);
  for (uint16_t k = 0; k < 6; ++k) EXPECT_EQ(linkCount(k), 50 + k);
  EXPECT_EQ(PATH_Le16(header + 6), 0x7FFF);
  work.ClearSlots(3);
  for (uint16_t k = 0; k < 6; ++k) EXPECT_EQ(linkCount(k), k < 3 ? 0 : 50 + k);
  work.MarkHeader(true);
  PATH_PutLe16(header + 6, 77);

  // Committing route 4 copies its slot and replaces the main header.
  ASSERT_EQ(impl_.LoadRouteFromArea(4, area), 0u);
  EXPECT_EQ(PATH_Le16(MainSlot(4) + 23508), 54);
  EXPECT_EQ(MainSlot(3)[0], 0x13);
  EXPECT_EQ(std::memcmp(impl_.GetMainStore()->GetBase(), header, 16), 0);
  EXPECT_EQ(impl_.LoadRouteFromArea(6, area), 0xF00A0103u);
  EXPECT_EQ(impl_.LoadRouteFromArea(0, nullptr), 0xF00A0600u);

  // The slot operations write where the record's byte table says and refuse bad indexes.
  uint8_t bytes[134];
  for (int i = 0; i < 134; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  PDM_RouteRecord* h = nullptr;
  work.GetSlot(1, &h);
  uint8_t* r = h->Data();
  // The record keeps its section count plus one at 250, so 4 allows the section numbers 0 to 2.
  PATH_PutLe16(r + 250, 4);  // three sections
  EXPECT_EQ(work.SetSlotSection(1, 2, bytes), 0u);
  // Sections are 16 bytes each from the start of the record, so section 2 is at 2 * 16 = 32.
  EXPECT_EQ(std::memcmp(r + 32, bytes, 16), 0);
  EXPECT_EQ(work.SetSlotSection(1, 3, bytes), 0xF00A0101u);
  EXPECT_EQ(work.SetSlotSection(6, 0, bytes), 0xF00A0103u);
  EXPECT_EQ(work.SetSlotSummary(1, bytes), 0u);
  EXPECT_EQ(std::memcmp(r + 96, bytes, 20), 0);
  EXPECT_EQ(work.SetSlotHighway(1, bytes), 0u);
  EXPECT_EQ(std::memcmp(r + 116, bytes, 134), 0);
  EXPECT_EQ(work.SetSlotSectionBox(1, 1, bytes), 0u);
  EXPECT_EQ(std::memcmp(r + 364, bytes, 16), 0);
  EXPECT_EQ(work.SetSlotBoundingBox(1, bytes), 0u);
  EXPECT_EQ(std::memcmp(r + 444, bytes, 16), 0);
  EXPECT_EQ(work.SetSlotSectionStart(1, 2, 300, 7), 0u);
  EXPECT_EQ(PATH_Le16(r + 330), 300);
  EXPECT_EQ(work.SetSlotStatus2(1, 0xBEEF), 0u);
  EXPECT_EQ(PATH_Le16(r + 23506), 0xBEEF);
  // Both flags share the word at 23,504; clearing 0x4000 has to leave 0x1000 in place.
  EXPECT_EQ(work.SetSlotFlag4000(1, true), 0u);
  EXPECT_EQ(work.SetSlotFlag1000(1, true), 0u);
  EXPECT_EQ(work.SetSlotFlag4000(1, false), 0u);
  EXPECT_EQ(PATH_Le16(r + 23504), 0x1000);
  uint8_t out[20];
  EXPECT_EQ(work.GetSlotSummary(1, out), 0u);
  EXPECT_EQ(std::memcmp(out, bytes, 20), 0);
  EXPECT_EQ(work.GetSlotSection(1, 2, out), 0u);
  uint8_t *guide = nullptr, *words = nullptr, *shapes = nullptr, *toll = nullptr;
  // A null output is accepted, so a caller can ask for some of the areas only.
  EXPECT_EQ(work.GetSlotAreas(1, &guide, nullptr, &shapes), 0u);
  EXPECT_EQ(guide, r + 23508);
  EXPECT_EQ(shapes, r + 4556);
  EXPECT_EQ(words, nullptr);
  EXPECT_EQ(work.GetSlotTollList(1, &toll), 0u);
  EXPECT_EQ(toll, r + 22988);
  // The target comes first: slot 5 becomes a full copy of slot 1.
  EXPECT_EQ(work.CopySlot(5, 1), 0u);
  PDM_RouteRecord* five = nullptr;
  work.GetSlot(5, &five);
  EXPECT_EQ(std::memcmp(five->Data(), r, PDM_ROUTE_RECORD_SIZE), 0);
  EXPECT_EQ(work.CopySlot(6, 1), 0xF00A0103u);

  // A work store without memory has no slots.
  PATH_WorkStore none(nullptr);
  EXPECT_EQ(none.SetSlotStatus2(0, 1), 0xF00A0103u);
  // These two calls only have to return when there is no store behind them.
  none.ClearSlots(6);
  none.MarkHeader(true);

  impl_.RemoveStoreArea(area);
  EXPECT_EQ(impl_.ContainsStoreArea(area), 0);
}

}  // namespace
