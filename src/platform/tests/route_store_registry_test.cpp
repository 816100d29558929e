/*
 * Covers the registry that owns at most one route store area, and the binding of a route area to a
 * caller's buffer. The registry takes its memory from an on-demand block of the memory plan, so
 * the memory system must be running when an area is created. Identifiers come from a counter that
 * lives as long as the process, so most tests compare them with each other, and one test starts a
 * new process to see the first values.
 */
#include "platform/route_store_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/memory_plan.h"
#include "platform/route_work_area.h"

namespace {

class RouteStoreRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { AL_MemorySystem_Start(); }
  void TearDown() override {
    // Released before the stop, so that the area gives its block back while the memory system
    // still runs.
    PATH_RouteStoreRegistry::ReleaseInstance();
    AL_MemorySystem_Stop();
  }
};

TEST_F(RouteStoreRegistryTest, OneSlotWithRisingIdentifiers) {
  PATH_RouteStoreRegistry* r = PATH_RouteStoreRegistry::GetInstance();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(PATH_RouteStoreRegistry::GetInstance(), r);
  PATH_RouteStoreArea* first = r->Create();
  ASSERT_NE(first, nullptr);
  int32_t id = r->IdentifierOf(first);
  // The exact value depends on the tests that ran earlier in this process, so only the lower bound
  // is checked.
  EXPECT_GE(id, 1);
  EXPECT_EQ(r->Find(id), first);
  EXPECT_EQ(r->Contains(first), 1);
  EXPECT_EQ(first->GetBlockId(), PATH_ROUTE_STORE_BLOCK_ID);
  // The work memory is the whole on-demand block, zero-filled.
  ASSERT_NE(first->GetStoreMemory(), nullptr);
  EXPECT_EQ(first->GetStoreSize(), 307200u);
  const uint8_t* m = static_cast<const uint8_t*>(first->GetStoreMemory());
  EXPECT_EQ(std::vector<uint8_t>(m, m + 64), std::vector<uint8_t>(64, 0));

  EXPECT_EQ(r->Create(), nullptr);  // one slot only
  EXPECT_EQ(r->Find(id + 1), nullptr);
  EXPECT_EQ(r->Find(0), nullptr);
  EXPECT_EQ(r->Contains(nullptr), 0);

  r->Remove(first);
  EXPECT_EQ(r->Find(id), nullptr);
  PATH_RouteStoreArea* second = r->Create();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(r->IdentifierOf(second), id + 1);  // identifiers rise across removals
  r->Remove(nullptr);
  // It has the same block id but was not created by the registry. Removing it must leave the
  // registered area in place, so a match on the block id would not be enough.
  PATH_RouteStoreArea stranger(PATH_ROUTE_STORE_BLOCK_ID);
  r->Remove(&stranger);
  EXPECT_EQ(r->Contains(second), 1);
}

TEST(RouteStoreRegistryFresh, FirstAreaOfTheProcessIsOne) {
  // The counter is process-wide: the "threadsafe" style runs the statement in a freshly started copy
  // of this binary, where no identifier has been handed out yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, since checks made there would not reach the parent.
  // It starts and stops the memory system itself because this test has no fixture.
  EXPECT_EXIT(
      {
        AL_MemorySystem_Start();
        PATH_RouteStoreRegistry* r = PATH_RouteStoreRegistry::GetInstance();
        PATH_RouteStoreArea* a = r->Create();
        bool ok = a != nullptr && r->IdentifierOf(a) == 1 && r->Find(1) == a;
        r->Remove(a);
        PATH_RouteStoreArea* b = r->Create();
        ok = ok && b != nullptr && r->IdentifierOf(b) == 2;
        PATH_RouteStoreRegistry::ReleaseInstance();
        AL_MemorySystem_Stop();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The step goes from INT32_MAX to INT32_MIN and runs up through the negative values. From -1 it
// goes to 1, as 0 is not an identifier and Find(0) gives null.
TEST(RouteStoreIdentifiers, TheCounterWrapsPastTheLargestAndSkipsZero) {
  const struct {
    int32_t from, next;
  } cases[] = {{0, 1}, {1, 2}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MIN + 1}, {-2, -1}, {-1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(PATH_RouteStoreRegistry_StepIdentifier(c.from), c.next) << c.from;
  }
}

TEST_F(RouteStoreRegistryTest, AllocationFailureLeavesTheSlotFree) {
  PATH_RouteStoreRegistry* r = PATH_RouteStoreRegistry::GetInstance();
  AL_MemorySystem_Stop();  // no memory plan: the block cannot be had
  EXPECT_EQ(r->Create(), nullptr);
  AL_MemorySystem_Start();
  PATH_RouteStoreArea* a = r->Create();
  // With only one slot, this success shows that the failed Create did not occupy it.
  EXPECT_NE(a, nullptr);
}

TEST_F(RouteStoreRegistryTest, ReleaseFreesTheBlockSoItCanBeTakenAgain) {
  PATH_RouteStoreRegistry* r = PATH_RouteStoreRegistry::GetInstance();
  ASSERT_NE(r->Create(), nullptr);
  PATH_RouteStoreRegistry::ReleaseInstance();
  PATH_RouteStoreArea area(PATH_ROUTE_STORE_BLOCK_ID);
  // Both areas use the same block, and an allocated block refuses a second allocation, so this
  // succeeds only if the release freed it.
  EXPECT_NE(area.Alloc(), nullptr);
  EXPECT_EQ(area.Alloc(), nullptr);  // already holds its memory
  area.Free();
  EXPECT_EQ(area.GetStoreMemory(), nullptr);
  area.Free();  // nothing held: nothing happens
}

TEST(RouteArea, BindNeedsAWholeStoredRoute) {
  std::vector<uint8_t> buffer(PATH_ROUTE_AREA_SIZE);
  PATH_RouteArea area;
  uint32_t needed = 0;
  // One byte short of the minimum: the call fails, tells the size it needs and leaves the area
  // unbound.
  EXPECT_EQ(area.Bind(buffer.data(), 45179, &needed), PATH_ERR_ROUTE_AREA_TOO_SMALL);
  EXPECT_EQ(needed, 45180u);
  EXPECT_EQ(area.GetBuffer(), nullptr);
  EXPECT_EQ(area.Bind(buffer.data(), 45180, nullptr), 0u);
  void* start = nullptr;
  uint32_t size = 0;
  area.GetUsable(&start, &size);
  // The usable part starts 20 bytes into the buffer, which leaves 45,180 - 20 = 45,160 bytes.
  EXPECT_EQ(start, buffer.data() + 20);
  EXPECT_EQ(size, 45160u);
  EXPECT_EQ(area.Reset(), 0u);
  // Reset keeps the binding, so the buffer need not be bound again.
  EXPECT_EQ(area.GetBuffer(), buffer.data());
}

}  // namespace
