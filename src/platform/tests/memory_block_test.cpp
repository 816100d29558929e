/*
 * Exercises the handles through which callers reach blocks of the memory plan: fixed blocks that
 * exist while the memory system runs, and on-demand blocks that a caller allocates and frees. A
 * handle may outlive a start or a stop, so the tests create handles in one phase and use them in
 * another. Results are judged by the address, the block state, the handle's last error and the
 * captured log lines. On-demand blocks move between state 2, free, and state 1, allocated.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/al_status.h"
#include "platform/log.h"
#include "platform/memory_block.h"
#include "platform/memory_plan.h"

namespace {

constexpr uint32_t kRouteStoreArea = 0x12020047u;  // on-demand, 307,200 bytes
constexpr uint32_t kDemoBuffer = 0x12020001u;      // on-demand, 57,344 bytes
constexpr uint32_t kMapPool = 0x11020000u;         // static
constexpr uint32_t kAllDataHeader = 0x14020003u;   // header block

// Collects log lines in memory. The sink is a plain function, so the object to fill arrives
// through the context pointer.
struct Capture {
  std::vector<std::u16string> lines;
  static void Sink(void* ctx, const WCHAR* l) { static_cast<Capture*>(ctx)->lines.push_back(l); }
  // Lines are matched by their beginning only, since some end in addresses that differ from run to
  // run.
  size_t Count(const std::u16string& prefix) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::u16string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

class MemoryBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LOG_SetSink(&Capture::Sink, &cap_);
    LOG_SetCategoryOn(LOG_CAT_ERROR, true);
    LOG_SetCategoryOn(LOG_CAT_MEM, true);
  }
  // A test's local handles are destroyed before this runs, so they release their blocks while the
  // system is in the state the test left. Resetting the refusal count keeps unused refusals out of
  // the next test, and the sink is detached before cap_ goes away.
  void TearDown() override {
    AL_MemorySystem_Stop();
    AL_HeapBuffer_FailNextAllocs(0);
    LOG_SetAllCategoriesOff();
    LOG_SetSink(nullptr, nullptr);
  }
  Capture cap_;
};

TEST_F(MemoryBlockTest, AHandleMadeBeforeStartResolvesOnItsFirstUseAfterStart) {
  AL_MemBlockHandle pool(kMapPool);
  AL_MemBlockHandle header(kAllDataHeader);
  EXPECT_EQ(pool.GetAddr(), nullptr);
  EXPECT_EQ(pool.GetSize(), 0u);
  EXPECT_EQ(pool.GetLastError(), 0u) << "no error before the memory system runs";
  EXPECT_FALSE(pool.IsAttached());
  AL_MemorySystem_Start();
  EXPECT_EQ(pool.GetAddr(), AL_MemLayout_FindDescriptor(kMapPool)->GetAddr());
  EXPECT_NE(pool.GetAddr(), nullptr);
  EXPECT_EQ(pool.GetSize(), 3932160u);
  EXPECT_EQ(header.GetSize(), 4096u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(header.GetAddr()) % 16, 0u);
  EXPECT_EQ(pool.Enter(7), 0);
  pool.Leave();
  // After a stop the handle lets go instead of keeping a stale address.
  AL_MemorySystem_Stop();
  EXPECT_EQ(pool.GetAddr(), nullptr);
  EXPECT_FALSE(pool.IsAttached());
  // Created while the system is stopped, so it too has to resolve on its first use after the
  // second start.
  AL_WorkMemHandle work(0x1102000Au);
  AL_MemorySystem_Start();
  EXPECT_NE(work.GetAddr(), nullptr);
  EXPECT_EQ(work.GetSize(), 307200u);
  EXPECT_TRUE(cap_.lines.empty());
}

TEST_F(MemoryBlockTest, AnIdOutsideThePlanSetsAndReportsItsErrorOnEveryUse) {
  AL_MemorySystem_Start();
  for (uint32_t id : {0x11020002u, 0x01020001u, 0xFFFFFFFFu}) {
    cap_.lines.clear();
    AL_MemBlockHandle h(id);
    EXPECT_EQ(h.GetAddr(), nullptr);
    EXPECT_EQ(h.GetLastError(), AL_MEM_ERR_NOT_IN_PLAN);
    EXPECT_EQ(h.GetSize(), 0u);
    AL_DynamicMemory d(id);
    EXPECT_EQ(d.AllocClear(), nullptr);
    EXPECT_EQ(d.GetLastError(), AL_MEM_ERR_NOT_IN_PLAN);
    // The three uses that look up the block, GetAddr, GetSize and AllocClear, each report. Repeats
    // are not folded here, unlike the run of heap refusals tested below.
    EXPECT_EQ(cap_.Count(u"ERROR Code:0xf0470001"), 3u) << std::hex << id;
  }
}

// Walks one block through free, allocated and free again. Asking a free block for its address, or
// allocating it twice, is a state error, but neither changes the block.
TEST_F(MemoryBlockTest, AnOnDemandBlockGoesFreeAllocatedFreeAndChecksItsState) {
  AL_MemorySystem_Start();
  AL_DynamicMemory d(kRouteStoreArea);
  EXPECT_EQ(d.GetState(), 2u);
  EXPECT_EQ(d.GetAddr(), nullptr);
  EXPECT_EQ(d.GetLastError(), AL_MEM_ERR_WRONG_STATE) << "address of a block not allocated";

  auto* p = static_cast<uint8_t*>(d.AllocClear());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(d.GetState(), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_TRUE(std::all_of(p, p + 307200, [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(d.GetAddr(), p);
  EXPECT_EQ(cap_.Count(u"[MEM   : Alloc() --- ID:0x12020047H Size:307200[bytes] Addr:"), 1u);
  // Dirties the block so that the zero check after the second allocation cannot pass on bytes left
  // from the first.
  std::memset(p, 0xAB, 307200);

  // Drops the earlier lines so that the count below covers only the refused second allocation.
  cap_.lines.clear();
  EXPECT_EQ(d.Alloc(), nullptr);
  EXPECT_EQ(d.GetLastError(), AL_MEM_ERR_WRONG_STATE);
  EXPECT_EQ(d.GetAddr(), p) << "a refused second allocation leaves the block as it is";
  EXPECT_EQ(cap_.Count(u"ERROR Code:0xf0470008 Option:0x12020047 "), 1u);

  d.Free();
  EXPECT_EQ(d.GetState(), 2u);
  EXPECT_EQ(cap_.Count(u"[MEM   : Free() --- ID:0x12020047H this:"), 1u);
  // A new allocation is zeroed again.
  p = static_cast<uint8_t*>(d.AllocClear());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::all_of(p, p + 307200, [](uint8_t v) { return v == 0; }));
}

TEST_F(MemoryBlockTest, HeapRefusalGivesNoMemoryWithOneReportPerRun) {
  AL_MemorySystem_Start();
  AL_DynamicMemory d(kDemoBuffer);
  // AllocClear uses up the first refusal and Alloc the second, so the third attempt succeeds. Both
  // refusals set the error, but only one line is logged for the two.
  AL_HeapBuffer_FailNextAllocs(2);
  EXPECT_EQ(d.AllocClear(), nullptr) << "nothing to zero after a failed allocation";
  EXPECT_EQ(d.GetLastError(), AL_MEM_ERR_NO_MEMORY);
  EXPECT_EQ(d.GetState(), 2u);
  EXPECT_EQ(d.Alloc(), nullptr);
  EXPECT_EQ(d.GetLastError(), AL_MEM_ERR_NO_MEMORY);
  EXPECT_EQ(cap_.Count(u"ERROR Code:0xf0470003 Option:0x12020001 "), 1u);
  EXPECT_NE(d.Alloc(), nullptr) << "the heap gives memory again";
  EXPECT_EQ(d.GetState(), 1u);
}

TEST_F(MemoryBlockTest, FreeOfANeverAllocatedBlockDoesNothingAndLogsNothing) {
  AL_MemorySystem_Start();
  AL_DynamicMemory d(kRouteStoreArea);
  d.Free();
  EXPECT_EQ(d.GetState(), 2u);
  EXPECT_TRUE(cap_.lines.empty());
  EXPECT_EQ(d.GetLastError(), 0u);
}

TEST_F(MemoryBlockTest, TheDestructorFreesAnAllocatedBlock) {
  AL_MemorySystem_Start();
  // The descriptor outlives the handle, so the block's state can still be read once the handle is
  // gone.
  AL_MemAccessor* desc = AL_MemLayout_FindDescriptor(kRouteStoreArea);
  {
    AL_DynamicMemory d(kRouteStoreArea);
    ASSERT_NE(d.Alloc(), nullptr);
    EXPECT_EQ(desc->GetState(), 1u);
  }
  EXPECT_EQ(desc->GetState(), 2u);
  EXPECT_EQ(desc->GetAddr(), nullptr);
  AL_DynamicMemory again(kRouteStoreArea);
  EXPECT_NE(again.Alloc(), nullptr);
}

TEST_F(MemoryBlockTest, OnDemandBlocksAreUntouchedByStopAndUsableAfterARestart) {
  AL_MemorySystem_Start();
  AL_DynamicMemory d(kDemoBuffer);
  ASSERT_NE(d.AllocClear(), nullptr);
  AL_MemorySystem_Stop();
  // GetState has to be checked before GetAddr: reading the state leaves the block alone, whereas
  // the address request releases it.
  EXPECT_EQ(d.GetState(), 1u) << "stop leaves on-demand blocks to their owners";
  // The first use while stopped lets the memory go; a restart can allocate afresh.
  EXPECT_EQ(d.GetAddr(), nullptr);
  EXPECT_EQ(d.GetState(), 2u);
  AL_MemorySystem_Start();
  EXPECT_NE(d.AllocClear(), nullptr);
}

TEST_F(MemoryBlockTest, BeforeStartEveryOperationAnswersNothingWithoutError) {
  AL_DynamicMemory d(kRouteStoreArea);
  EXPECT_EQ(d.Alloc(), nullptr);
  EXPECT_EQ(d.AllocClear(), nullptr);
  EXPECT_EQ(d.GetAddr(), nullptr);
  EXPECT_EQ(d.GetSize(), 0u);
  // Lock and Unlock must return without effect too, since no block is resolved yet.
  d.Lock();
  d.Unlock();
  EXPECT_EQ(d.GetLastError(), 0u);
  EXPECT_TRUE(cap_.lines.empty());
}

}  // namespace
