/*
 * Tests the memory plan in three layers: the constant tables of block ids and sizes, the arena
 * that cuts one buffer into chunks, and the memory system that places the planned blocks in two
 * arenas. The arena tests run on a small member buffer and compare the used and free lists after
 * each step. The system tests use process-wide state, so each one starts the system itself and the
 * fixture stops it afterwards. A last test covers the work layout, whose entry the system's start
 * and stop select and clear.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/al_status.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "platform/path_work_layout.h"

namespace {

// The sum is 64 bits wide so that wrong 32-bit sizes cannot wrap round to the expected total.
uint64_t Sum(const AL_PlanEntry* e, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += e[i].size;
  return s;
}

TEST(MemoryPlan, TablesHaveTheirCountsSumsAndUniqueWellFormedIds) {
  EXPECT_EQ(Sum(AL_PLAN_STATIC, AL_STATIC_BLOCK_COUNT), 6404096u);
  EXPECT_EQ(Sum(AL_PLAN_HEADER, AL_HEADER_BLOCK_COUNT), 508928u);
  EXPECT_EQ(Sum(AL_PLAN_ONDEMAND, AL_ONDEMAND_BLOCK_COUNT), 41655100u);
  EXPECT_EQ(AL_ONDEMAND_BLOCK_COUNT, 119u);

  // One set serves the three tables, so an id repeated in another table is caught as well.
  std::set<uint32_t> ids;
  struct Table {
    const AL_PlanEntry* e;
    size_t n;
    uint32_t kindBit;
  } tables[] = {{AL_PLAN_STATIC, AL_STATIC_BLOCK_COUNT, AL_ID_STATIC_BIT},
                {AL_PLAN_HEADER, AL_HEADER_BLOCK_COUNT, AL_ID_HEADER_BIT},
                {AL_PLAN_ONDEMAND, AL_ONDEMAND_BLOCK_COUNT, AL_ID_ONDEMAND_BIT}};
  for (const Table& t : tables) {
    for (size_t i = 0; i < t.n; ++i) {
      uint32_t id = t.e[i].id;
      EXPECT_TRUE(ids.insert(id).second) << "duplicate " << std::hex << id;
      // The top byte holds the plan bit and one kind bit, the next byte is 0x02, and the rest
      // tells blocks of a kind apart. For 0x12020047 that is 0x12 for a planned on-demand block,
      // then 0x02, then number 0x47.
      EXPECT_EQ(id & 0xFF000000u, AL_ID_PLAN_BIT | t.kindBit) << std::hex << id;
      EXPECT_EQ((id >> 16) & 0xFFu, 0x02u) << std::hex << id;
      EXPECT_GT(t.e[i].size, 0u);
      // Only a multiple of 4 holds for all three tables: the on-demand total of 41,655,100 is not
      // a multiple of 16, so at least one size there is not either.
      EXPECT_EQ(t.e[i].size % 4, 0u) << std::hex << id;
    }
  }
  // Positions and sizes that owners and neighbours rely on.
  EXPECT_EQ(AL_PLAN_STATIC[0].id, 0x11020000u);
  EXPECT_EQ(AL_PLAN_STATIC[8].id, 0x1102007Bu);
  EXPECT_EQ(AL_PLAN_HEADER[0].size, 4096u);
  EXPECT_EQ(AL_PLAN_HEADER[6].id, 0x14020009u);
  EXPECT_EQ(AL_PLAN_ONDEMAND[0].id, 0x12020000u);
  EXPECT_EQ(AL_PLAN_ONDEMAND[1].size, 57344u);    // demonstration-drive buffer
  EXPECT_EQ(AL_PLAN_ONDEMAND[33].id, 0x12020047u);  // route store area
  EXPECT_EQ(AL_PLAN_ONDEMAND[33].size, 307200u);
  EXPECT_EQ(AL_PLAN_ONDEMAND[40].id, 0x12020026u);  // the table is not in id order
  EXPECT_EQ(AL_PLAN_ONDEMAND[118].id, 0x120200C9u);
  EXPECT_EQ(AL_PLAN_ONDEMAND[118].size, 6291456u);
}

// ---- Arena over a small buffer ----
class ArenaTest : public ::testing::Test {
 protected:
  static constexpr uint32_t H = AL_CHUNK_HEADER_SIZE;
  static constexpr uint32_t C = AL_ARENA_CONTROL_SIZE;
  alignas(16) uint8_t buf_[2048];
  AL_MemArena arena_;

  // Compares both lists with the expected first offset, last offset and sum of data bytes, headers
  // not counted. An empty list has AL_NONE at both ends and a sum of 0. The step text tells which
  // call of a long sequence failed.
  void ExpectLists(AL_MemArenaList used, AL_MemArenaList free, const std::string& step) {
    AL_MemArenaList u = arena_.GetUsedList(), f = arena_.GetFreeList();
    EXPECT_EQ(u.first, used.first) << step;
    EXPECT_EQ(u.last, used.last) << step;
    EXPECT_EQ(u.sum, used.sum) << step;
    EXPECT_EQ(f.first, free.first) << step;
    EXPECT_EQ(f.last, free.last) << step;
    EXPECT_EQ(f.sum, free.sum) << step;
    // The links agree with the heads and are in ascending order.
    for (AL_MemArenaList l : {u, f}) {
      // The walk follows the next links and checks each back link against the chunk just left. For
      // an empty list the loop does not run and prev stays AL_NONE, which is then what last must
      // hold.
      uint32_t prev = AL_NONE;
      for (uint32_t c = l.first; c != AL_NONE; prev = c, c = arena_.ChunkNext(c)) {
        EXPECT_EQ(arena_.ChunkPrev(c), prev) << step;
        if (prev != AL_NONE) {
          EXPECT_LT(prev, c) << step;
        }
      }
      EXPECT_EQ(prev, l.last) << step;
    }
  }
};

TEST_F(ArenaTest, CreateFormatsOneFreeChunkAndRefusesTooSmallBuffers) {
  EXPECT_FALSE(arena_.Create(nullptr, 1024));
  EXPECT_FALSE(arena_.Create(buf_, C - 1));
  EXPECT_FALSE(arena_.Create(buf_ + 4, 1024)) << "block data would not be aligned";
  ASSERT_TRUE(arena_.Create(buf_, 1024));
  EXPECT_EQ(arena_.GetTotalSize(), 1024u);
  // The control block takes the first C bytes, so the single free chunk sits at offset C and loses
  // H bytes to its own header.
  ExpectLists({AL_NONE, AL_NONE, 0}, {C, C, 1024 - C - H}, "new");
}

TEST_F(ArenaTest, AnArenaWithoutRoomForAChunkRefusesEveryAllocation) {
  // Create accepts these sizes but makes no chunk, even at C + H, where a header would fit with no
  // data behind it. A free chunk of 0 bytes arises only later, from a split.
  for (uint32_t total : {C, C + H - 1, C + H}) {
    ASSERT_TRUE(arena_.Create(buf_, total));
    ExpectLists({AL_NONE, AL_NONE, 0}, {AL_NONE, AL_NONE, 0}, "tiny " + std::to_string(total));
    AL_MemChunkRef r;
    EXPECT_FALSE(arena_.Alloc(&r, 1));
    EXPECT_FALSE(r.IsValid());
  }
}

TEST_F(ArenaTest, RequestsRoundedToZeroOrWithoutAHeaderOfSpareRoomFail) {
  ASSERT_TRUE(arena_.Create(buf_, C + H + 64));  // one free chunk of 64 bytes
  AL_MemChunkRef r;
  EXPECT_FALSE(arena_.Alloc(&r, 0));
  // Rounding up to 16 adds 15, which carries 0xFFFFFFFF past the 32-bit limit to 14, and clearing
  // the low bits leaves 0. Without a check after rounding, a huge request would look like an empty
  // one that succeeds.
  EXPECT_FALSE(arena_.Alloc(&r, 0xFFFFFFFFu)) << "rounding wraps to 0";
  EXPECT_FALSE(arena_.Alloc(&r, 64)) << "an exact fit leaves no room for the split header";
  // With H at 32 this asks for 33 bytes, which round to 48. Together with the split header that
  // needs 80 of the 64 bytes available.
  EXPECT_FALSE(arena_.Alloc(&r, 64 - H + 1));
  // 32 bytes of data and a 32-byte header use up the 64 exactly, so the rest becomes a free chunk
  // of 0 bytes.
  ASSERT_TRUE(arena_.Alloc(&r, 64 - H));
  EXPECT_EQ(r.size, 64 - H);
  ExpectLists({C, C, 64 - H}, {C + H + 32, C + H + 32, 0}, "fit with header to spare");
}

TEST_F(ArenaTest, AllocFreeSequencesKeepBothListsAndMerge) {
  // F0 is the data size of the one free chunk in an empty arena. Getting back to it at the end
  // proves that no header was lost in the merges.
  const uint32_t T = 1024, F0 = T - C - H;
  ASSERT_TRUE(arena_.Create(buf_, T));
  AL_MemChunkRef a, b, c;
  // Sizes round to the alignment: 20 -> 32, 100 -> 112, 64 stays.
  ASSERT_TRUE(arena_.Alloc(&a, 20));
  // Each chunk starts where the previous one ends: its offset plus a header plus the rounded size.
  // R is the free remainder behind the three blocks.
  const uint32_t A = C, B = A + H + 32, Cc = B + H + 112, R = Cc + H + 64;
  EXPECT_EQ(a.offset, A);
  EXPECT_EQ(a.size, 32u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.GetAddr()) % AL_ARENA_ALIGN, 0u);
  ExpectLists({A, A, 32}, {B, B, F0 - 32 - H}, "alloc a");
  ASSERT_TRUE(arena_.Alloc(&b, 100));
  ExpectLists({A, B, 32 + 112}, {Cc, Cc, F0 - 32 - 112 - 2 * H}, "alloc b");
  ASSERT_TRUE(arena_.Alloc(&c, 64));
  // Each allocation splits the remainder and takes one more header out of it, hence 3 * H after
  // three.
  const uint32_t rest = F0 - 32 - 112 - 64 - 3 * H;
  ExpectLists({A, Cc, 32 + 112 + 64}, {R, R, rest}, "alloc c");

  // Freeing the middle: no neighbour in the free list touches it.
  arena_.Free(&b);
  EXPECT_FALSE(b.IsValid());
  ExpectLists({A, Cc, 32 + 64}, {B, R, 112 + rest}, "free b");
  // Freeing a stale copy of b's record changes nothing.
  AL_MemChunkRef stale;
  // Free has cleared b, so the record is rebuilt by hand with the values it held: the offset B and
  // the rounded size 112, not the 100 requested.
  stale.buffer = arena_.GetStart();
  stale.size = 112;
  stale.offset = B;
  arena_.Free(&stale);
  ExpectLists({A, Cc, 32 + 64}, {B, R, 112 + rest}, "stale free");
  // Freeing c merges with predecessor b and successor rest: two absorptions, +H each.
  arena_.Free(&c);
  // When chunks merge, the absorbed header turns into data, so the free sum grows by more than the
  // 64 bytes of c.
  ExpectLists({A, A, 32}, {B, B, 112 + 64 + rest + 2 * H}, "free c merges both sides");
  EXPECT_EQ(arena_.ChunkSize(B), 112 + 64 + rest + 2 * H);
  // Freeing a merges with its successor only (no predecessor): the arena is whole again.
  arena_.Free(&a);
  ExpectLists({AL_NONE, AL_NONE, 0}, {A, A, F0}, "free a");

  // Reverse order of freeing: each free merges with the free chunk behind it.
  ASSERT_TRUE(arena_.Alloc(&a, 32));
  ASSERT_TRUE(arena_.Alloc(&b, 32));
  ASSERT_TRUE(arena_.Alloc(&c, 32));
  arena_.Free(&c);
  ExpectLists({A, A + H + 32, 64}, {A + 2 * (H + 32), A + 2 * (H + 32), F0 - 2 * (32 + H)}, "rev c");
  // b still lies between a and the free tail, so a becomes a free chunk of its own: the sum grows
  // by 32 and no header is absorbed.
  arena_.Free(&a);
  ExpectLists({A + H + 32, A + H + 32, 32}, {A, A + 2 * (H + 32), 32 + F0 - 2 * (32 + H)}, "rev a");
  arena_.Free(&b);
  ExpectLists({AL_NONE, AL_NONE, 0}, {A, A, F0}, "rev b merges both");
}

TEST_F(ArenaTest, FirstFitTakesTheLowestFreeChunkLargeEnough) {
  ASSERT_TRUE(arena_.Create(buf_, 1024));
  AL_MemChunkRef a, b, c, d;
  ASSERT_TRUE(arena_.Alloc(&a, 32));
  ASSERT_TRUE(arena_.Alloc(&b, 96));
  ASSERT_TRUE(arena_.Alloc(&c, 32));
  // Saved first because Free invalidates the record.
  uint32_t bOffset = b.offset;
  arena_.Free(&b);
  // 96 bytes free at b: a 64-byte request fits with a header to spare, a 96-byte one does not.
  ASSERT_TRUE(arena_.Alloc(&d, 64));
  EXPECT_EQ(d.offset, bOffset);
  // The 64 bytes taken and a new 32-byte header fill the 96 bytes exactly, so the header left over
  // sits directly in front of c.
  EXPECT_EQ(arena_.ChunkSize(d.offset + H + 64), 0u) << "the split leaves a 0-byte free chunk";
  AL_MemChunkRef e;
  ASSERT_TRUE(arena_.Alloc(&e, 16));
  EXPECT_GT(e.offset, c.offset) << "the 0-byte chunk cannot hold it";
}

TEST_F(ArenaTest, FindUsedBindsByPositionAndSize) {
  ASSERT_TRUE(arena_.Create(buf_, 1024));
  AL_MemChunkRef a, b, r;
  ASSERT_TRUE(arena_.Alloc(&a, 32));
  ASSERT_TRUE(arena_.Alloc(&b, 64));
  // The last argument is the position in the used list, counted from 0 in address order, and the
  // size must match the chunk found there. This lets an existing block be picked up again without
  // its record.
  EXPECT_TRUE(arena_.FindUsed(&r, 64, 1));
  EXPECT_EQ(r.offset, b.offset);
  EXPECT_EQ(r.GetAddr(), b.GetAddr());
  EXPECT_FALSE(arena_.FindUsed(&r, 32, 1)) << "size must match at that position";
  EXPECT_FALSE(r.IsValid());
  EXPECT_FALSE(arena_.FindUsed(&r, 32, 2));
  arena_.Reset();
  // The chunk at position 0 had 32 bytes, so this call would have matched before the reset.
  EXPECT_FALSE(arena_.FindUsed(&r, 32, 0));
  EXPECT_FALSE(arena_.Alloc(&r, 32));
}

// ---- The memory system ----
class MemorySystemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AL_MemorySystem_Stop();
    AL_HeapBuffer_FailNextAllocs(0);
    LOG_SetAllCategoriesOff();
    LOG_SetSink(nullptr, nullptr);
  }
};

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

TEST_F(MemorySystemTest, StartPlacesEveryBlockZeroedAlignedAndInsideItsArena) {
  AL_MemorySystem_Start();
  ASSERT_TRUE(AL_MemorySystem_IsStarted());
  EXPECT_EQ(std::u16string(AL_MemorySystem_GetImageFileName()), u"MEMORY\\BMEM_N.DAT");

  const AL_MemArena& first = AL_MemSystem_FirstArena();
  const AL_MemArena& second = AL_MemSystem_SecondArena();
  // Nine blocks need ten headers: each allocation must leave room for the header of the chunk
  // split off, so the last block needs one behind it too. An arena sized without it would refuse
  // the ninth block.
  const uint32_t firstTotal = 6404096u + AL_MemArena_Overhead(9);
  // Blocks of the header kind carry an extra head in front of their data, which is paid for in the
  // arena but not counted in the block's size.
  const uint32_t secondTotal = 508928u + AL_HEADER_HEAD_SIZE * 7 + AL_MemArena_Overhead(7);
  EXPECT_EQ(first.GetTotalSize(), firstTotal);
  EXPECT_EQ(second.GetTotalSize(), secondTotal);
  EXPECT_EQ(firstTotal, 6404096u + AL_ARENA_CONTROL_SIZE + 10 * AL_CHUNK_HEADER_SIZE);
  EXPECT_TRUE(AL_MemSystem_SecondArenaFresh());

  struct Placed {
    uint32_t id, size;
    const AL_MemArena* arena;
  };
  std::vector<Placed> blocks;
  for (const AL_PlanEntry& e : AL_PLAN_STATIC) blocks.push_back({e.id, e.size, &first});
  for (const AL_PlanEntry& e : AL_PLAN_HEADER) blocks.push_back({e.id, e.size, &second});
  ASSERT_EQ(blocks.size(), 16u);
  // Start and end of each block's data. Once sorted by start, a block that ends after the next one
  // begins is an overlap.
  std::vector<std::pair<const uint8_t*, const uint8_t*>> spans;
  for (const Placed& b : blocks) {
    AL_MemAccessor* d = AL_MemLayout_FindDescriptor(b.id);
    ASSERT_NE(d, nullptr) << std::hex << b.id;
    EXPECT_EQ(d->GetSize(), b.size);
    auto* p = static_cast<const uint8_t*>(d->GetAddr());
    ASSERT_NE(p, nullptr) << std::hex << b.id;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << std::hex << b.id;
    const uint8_t* lo = b.arena->GetStart();
    EXPECT_GE(p, lo);
    EXPECT_LE(p + b.size, lo + b.arena->GetTotalSize()) << std::hex << b.id;
    EXPECT_TRUE(AllZero(p, b.size)) << std::hex << b.id;
    spans.push_back({p, p + b.size});
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);

  auto* s0 = static_cast<uint8_t*>(AL_MemLayout_FindDescriptor(0x11020000u)->GetAddr());
  auto* h0 = static_cast<uint8_t*>(AL_MemLayout_FindDescriptor(0x14020003u)->GetAddr());
  // The first block's data follows the control block and one chunk header. In the second arena the
  // block's own head lies in between as well.
  EXPECT_EQ(s0 - first.GetStart(), AL_ARENA_CONTROL_SIZE + AL_CHUNK_HEADER_SIZE);
  EXPECT_EQ(h0 - second.GetStart(),
            AL_ARENA_CONTROL_SIZE + AL_CHUNK_HEADER_SIZE + AL_HEADER_HEAD_SIZE);

  // Every block fits exactly: one free chunk of data size 0 is left at each arena's end.
  for (const AL_MemArena* a : {&first, &second}) {
    AL_MemArenaList f = a->GetFreeList();
    ASSERT_NE(f.first, AL_NONE);
    EXPECT_EQ(f.first, f.last);
    EXPECT_EQ(f.sum, 0u);
    EXPECT_EQ(a->ChunkSize(f.last), 0u);
    // The leftover header ends exactly at the arena's end, so the computed total has no byte too
    // many or too few.
    EXPECT_EQ(f.last + AL_CHUNK_HEADER_SIZE, a->GetTotalSize());
  }
  EXPECT_EQ(first.GetUsedList().sum, 6404096u);
  EXPECT_EQ(second.GetUsedList().sum, 508928u + 7 * AL_HEADER_HEAD_SIZE);
}

TEST_F(MemorySystemTest, FindDescriptorFollowsTheIdBits) {
  AL_MemorySystem_Start();
  struct Case {
    const char* what;
    uint32_t id;
    bool found;
    uint32_t size;
  };
  // The id bits choose the table and the whole id must then match. With both the static and
  // on-demand bits set, only the static table is searched, and 0x13020001 is still not found there
  // because the entry is 0x11020001.
  const Case cases[] = {
      {"static", 0x11020001u, true, 2048000u},
      {"header", 0x14020009u, true, 1024u},
      {"on-demand", 0x12020047u, true, 307200u},
      {"bit 28 clear", 0x01020001u, false, 0},
      {"work-layout bit only", 0x18020001u, false, 0},
      {"static and on-demand bits: static table only", 0x13020000u, false, 0},
      {"static and on-demand bits, id of the static table", 0x13020001u, false, 0},
      {"terminator id", 0xFFFFFFFFu, false, 0},
      {"absent number", 0x11020002u, false, 0},
  };
  for (const Case& c : cases) {
    AL_MemAccessor* d = AL_MemLayout_FindDescriptor(c.id);
    EXPECT_EQ(d != nullptr, c.found) << c.what;
    if (d) {
      EXPECT_EQ(d->GetSize(), c.size) << c.what;
    }
  }
}

TEST_F(MemorySystemTest, StartTwiceBuildsOnceAndStopTwiceReleasesOnce) {
  EXPECT_EQ(PATH_WorkLayout_GetEntryCount(), 0u);
  AL_MemorySystem_Start();
  // The first byte is marked after this. A rebuild could return the same address, so the address
  // alone would not prove that the second start left the block alone.
  void* s0 = AL_MemLayout_FindDescriptor(0x11020000u)->GetAddr();
  *static_cast<uint8_t*>(s0) = 0x5A;
  EXPECT_EQ(PATH_WorkLayout_GetEntryCount(), 1u);
  EXPECT_EQ(PATH_WorkLayout_FindSize(PATH_WORK_HEAP_ID), 3123200u);
  AL_MemorySystem_Start();
  EXPECT_EQ(AL_MemLayout_FindDescriptor(0x11020000u)->GetAddr(), s0);
  EXPECT_EQ(*static_cast<uint8_t*>(s0), 0x5A) << "a second start must not rebuild";
  AL_MemorySystem_Stop();
  EXPECT_FALSE(AL_MemorySystem_IsStarted());
  EXPECT_EQ(PATH_WorkLayout_GetEntryCount(), 0u);
  EXPECT_TRUE(AL_MemSystem_FirstArena().IsEmpty());
  // Once stopped, the lookup itself gives null. That differs from an arena refused at start, where
  // the descriptor exists but has no address.
  EXPECT_EQ(AL_MemLayout_FindDescriptor(0x11020000u), nullptr);
  EXPECT_EQ(std::u16string(AL_MemorySystem_GetImageFileName()), u"");
  AL_MemorySystem_Stop();
  EXPECT_FALSE(AL_MemorySystem_IsStarted());
  // A new start gives zeroed blocks again.
  AL_MemorySystem_Start();
  EXPECT_TRUE(AllZero(AL_MemLayout_FindDescriptor(0x11020000u)->GetAddr(), 3932160u));
}

// Only the first arena is refused, and the second must still be built. Its nine blocks share the
// one failed buffer, so one report is expected, not nine.
TEST_F(MemorySystemTest, ARefusedArenaIsReportedAndLeavesItsBlocksWithoutMemory) {
  struct Capture {
    std::vector<std::u16string> lines;
    static void Sink(void* ctx, const WCHAR* l) { static_cast<Capture*>(ctx)->lines.push_back(l); }
  } cap;
  LOG_SetSink(&Capture::Sink, &cap);
  LOG_SetCategoryOn(LOG_CAT_ERROR, true);
  AL_HeapBuffer_FailNextAllocs(1);  // the first arena
  AL_MemorySystem_Start();
  EXPECT_TRUE(AL_MemSystem_FirstArena().IsEmpty());
  EXPECT_EQ(AL_MemLayout_FindDescriptor(0x11020000u)->GetAddr(), nullptr);
  EXPECT_NE(AL_MemLayout_FindDescriptor(0x14020003u)->GetAddr(), nullptr);
  ASSERT_EQ(cap.lines.size(), 1u);
  // Option carries the refused size: 0x0061b970 is 6,404,464, which is the 6,404,096 bytes of
  // block data plus 368 for the control block and ten headers. The cut at 40 characters drops the
  // rest of the line.
  EXPECT_EQ(cap.lines[0].substr(0, 40), u"ERROR Code:0xf0470003 Option:0x0061b970 ");
}

TEST(PathWorkLayout, ModesSelectTheirLayoutAndCountItsEntries) {
  const struct {
    uint32_t mode, count;
    // Modes 2 and 3 select a layout that has no entries, so the pointer is set while the count is
    // 0. From 4 on nothing is selected, and the entry pointer is null even though the previous
    // pass had a layout selected.
    bool selected;
  } cases[] = {{0, 1, true}, {1, 1, true}, {2, 0, true}, {3, 0, true}, {4, 0, false}, {100, 0, false}};
  for (const auto& c : cases) {
    PATH_WorkLayout_Select(c.mode);
    EXPECT_EQ(PATH_WorkLayout_GetEntryCount(), c.count) << c.mode;
    EXPECT_EQ(PATH_WorkLayout_GetEntries() != nullptr, c.selected) << c.mode;
    EXPECT_EQ(PATH_WorkLayout_FindSize(PATH_WORK_HEAP_ID), c.count ? 3123200u : 0u) << c.mode;
  }
  // A layout with an entry is selected first so that Clear has something to remove.
  PATH_WorkLayout_Select(1);
  PATH_WorkLayout_Clear();
  EXPECT_EQ(PATH_WorkLayout_GetEntryCount(), 0u);
  EXPECT_EQ(PATH_WorkLayout_GetEntries(), nullptr);
}

}  // namespace
