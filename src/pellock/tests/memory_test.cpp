// Memory accounting: the budget, the pool functions, the life cycles of codec contexts under a
// counting allocator with failure injection, the memory stream and the region copy.
#include <gtest/gtest.h>

#include <cstring>

#include "pellock_test_util.h"

namespace pw = pellock_writer;

namespace {

dmt_iocontext* MakeIo(CountingAllocator* a = nullptr) {
  dmt_iocontext* io = dmt_io_create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    a ? CountingAllocator::Alloc : nullptr,
                                    a ? CountingAllocator::Release : nullptr, a);
  dmt_io_addref(io);
  return io;
}

void EightGiB(dmt_memory_figures* f) {
  f->total_phys = 8ull << 30;
  f->avail_virtual = 128ull << 40;
}

}  // namespace

TEST(PellockMemory, BudgetEdges) {
  dmt_iocontext* io = MakeIo();
  io->budget = 10000;
  uint32_t room = io->budget - io->in_use;
  // The sum must stay below the budget: exactly the room left is refused.
  EXPECT_EQ(dmt_pool_alloc_plain(io, room), nullptr);
  void* p = dmt_pool_alloc_plain(io, room - 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(io->in_use, io->budget - 1);
  // Releasing more than is in use leaves 0, not a wrapped count.
  dmt_pool_free_plain(io, p, io->budget * 2);
  EXPECT_EQ(io->in_use, 0u);
  EXPECT_EQ(io->peak, io->budget - 1);

  io->in_use = 1000;
  void* b = dmt_pool_alloc(io, 100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(io->in_use, 1104u);  // n + 4, as the device's size word costs
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  std::memset(b, 0x5A, 100);
  b = dmt_pool_resize(io, b, 200);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(io->in_use, 1204u);  // growth adds 100
  EXPECT_EQ(static_cast<uint8_t*>(b)[99], 0x5A);
  b = dmt_pool_resize(io, b, 100);
  EXPECT_EQ(io->in_use, 1204u);  // shrinking leaves it
  dmt_pool_free(io, b);
  // The release gives back the block's current size; the shrink's difference stays charged.
  EXPECT_EQ(io->in_use, 1100u);
  dmt_io_release(io);
}

TEST(PellockMemory, BudgetFromMemoryFigures) {
  EXPECT_EQ(dmt_budget_from({64ull << 20, 32ull << 20}), (32u << 20) - 512);
  EXPECT_EQ(dmt_budget_from({512, 1u << 30}), 0u);
  EXPECT_EQ(dmt_budget_from({513, 1u << 30}), 1u);
  // A host with 8 GiB must not wrap to a budget of 0.
  EXPECT_EQ(dmt_budget_from({8ull << 30, 128ull << 40}), 0xFFFFFFFFu - 512);
  dmt_set_memory_source(EightGiB);
  CodecOver c(pw::BuildStream([] {
    pw::Stream s;
    s.header.block_size = 16;
    s.header.decoded_size = 16;
    s.blocks = {{2, {}}};
    return s;
  }()));
  dmt_set_memory_source(DeviceFigures);
  EXPECT_EQ(c.error, DMT_OK);
  EXPECT_EQ(c.io->budget, 0xFFFFFFFFu - 512);
  // No memory at all: every pool allocation fails, and with it the codec context.
  dmt_iocontext* io = MakeIo();
  io->budget = dmt_budget_from({100, 100});
  int32_t err = 0;
  EXPECT_EQ(dmt_codec_create(1, DMT_AK_EXPLICIT, io, &err), nullptr);
  EXPECT_EQ(err, DMT_E_NO_MEMORY);
  EXPECT_EQ(io->references, 1);
  dmt_io_release(io);
}

TEST(PellockMemory, AllocationCallbackNeedsRelease) {
  EXPECT_EQ(dmt_io_create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          CountingAllocator::Alloc, nullptr, nullptr),
            nullptr);
}

// Creating and destroying codec contexts leaves nothing behind, also when any one allocation on
// the way fails; the I/O context's references come back to where they were.
TEST(PellockMemory, CodecContextsLeakNothingUnderInjectedFailures) {
  pw::Stream container;
  container.header.block_size = 16;
  container.header.decoded_size = 32;
  container.header.flags = pw::kNamed | pw::kLocalDict;
  container.header.name = u"dict.msd";
  container.blocks = {{3, {}}, {3, {}}};
  container.directory = true;
  container.entries = {{u"one", 10}, {u"two", 22}};
  Bytes stream = pw::BuildStream(container);
  pw::Stream updated;
  updated.header.block_size = 16;
  updated.header.decoded_size = 48;
  updated.blocks = {{3, {}}, {3, {}}};
  updated.updated = true;
  updated.update.main_entries = 2;
  updated.update.appended = {{static_cast<uint16_t>(DMT_AE_FREE | 3), {}}, {3, {}}};
  updated.update.map = {1};
  Bytes update_file = pw::BuildStream(updated);
  Bytes dictionary = {0xAC, 0x7F, 0x44, 0x54, 0x01, 0, 0, 0, 0};
  dictionary[8] = pw::Crc8(dictionary.data(), 8);
  // One empty section behind the header.
  Bytes section = {0xAC, 0x7F, 0x44, 0x54, 0, 0, 0, 0, 2, 0, 0};
  section.push_back(pw::Crc8(section.data() + 4, 7));
  dictionary.insert(dictionary.end(), section.begin(), section.end());
  Bytes raw = {'p', 'l', 'a', 'i', 'n'};
  struct Row {
    uint8_t access;
    const Bytes* bytes;
  };
  const Row rows[] = {{DMT_AK_LEARN_INPUT, &raw},      {DMT_AK_EXPLICIT, &raw},
                      {DMT_AK_MODEL_INPUT, &dictionary}, {DMT_AK_ENCODE_INPUT, &raw},
                      {DMT_AK_READ, &stream},         {DMT_AK_READ, &update_file},
                      {DMT_AK_UPDATE, &stream},        {DMT_AK_CONVERT_SOURCE, &stream},
                      {DMT_AK_REOPENED_OUTPUT, &stream}, {DMT_AK_CONTAINER, &stream},
                      {DMT_AK_SEQUENTIAL, &update_file}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.access));
    CountingAllocator a;
    {
      CodecOver whole(*r.bytes, r.access, 1, &a);
      ASSERT_EQ(whole.error, DMT_OK);
    }
    EXPECT_EQ(a.outstanding, 0);
    int needed = a.calls;
    for (int k = 0; k < needed; ++k) {
      CountingAllocator f;
      {
        Bytes copy = *r.bytes;
        dmt_iocontext* io = nullptr;
        dmt_memstream* ms = dmt_memstream_create(copy.data(), static_cast<uint32_t>(copy.size()),
                                                 &io, CountingAllocator::Alloc,
                                                 CountingAllocator::Release, &f);
        ASSERT_NE(ms, nullptr);
        int32_t refs = io->references;
        f.fail_at = f.calls + k;  // the k-th allocation of the creation
        int32_t err = 0;
        dmt_codec* c = dmt_codec_create(1, r.access, io, &err);
        if (c) {
          dmt_codec_destroy(c);
        } else {
          EXPECT_EQ(err, DMT_E_NO_MEMORY) << "failing allocation " << k;
        }
        EXPECT_EQ(io->references, refs);
        dmt_memstream_release(ms);
      }
      EXPECT_EQ(f.outstanding, 0) << "failing allocation " << k;
    }
  }
}

TEST(PellockMemoryStream, PagesBeyondTheOwnedBaseAndSeekFromEnd) {
  CountingAllocator a;
  dmt_iocontext* io = nullptr;
  dmt_memstream* ms =
      dmt_memstream_create(nullptr, 0, &io, CountingAllocator::Alloc, CountingAllocator::Release, &a);
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->base_size, 4096u);
  Bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(dmt_memstream_write(ms, data.data(), 5000), 5000);
  EXPECT_EQ(ms->page_slots, 16u);
  EXPECT_NE(ms->pages[1], nullptr);  // 904 bytes beyond the base: two 512-byte pages
  EXPECT_EQ(ms->pages[2], nullptr);
  EXPECT_EQ(dmt_memstream_seek(ms, 0, 0), 0);
  Bytes back(6000);
  EXPECT_EQ(dmt_memstream_read(ms, back.data(), 6000), 5000);
  back.resize(5000);
  EXPECT_EQ(back, data);
  // Origin 2 counts back from the end of the base area.
  EXPECT_EQ(dmt_memstream_seek(ms, 10, 2), 4086);
  // A write far beyond grows the page table in steps of 16.
  dmt_memstream_seek(ms, 4096 + 20 * 512, 0);
  EXPECT_EQ(dmt_memstream_write(ms, "x", 1), 1);
  EXPECT_EQ(ms->page_slots, 32u);
  dmt_memstream_release(ms);
  EXPECT_EQ(a.outstanding, 0);
}

namespace {

// A handle whose writes stop after a limit.
struct Limited {
  Bytes data;
  uint32_t pos = 0;
  uint32_t write_limit = 0xFFFFFFFF;
};
int32_t LRead(void* h, void* b, uint32_t n) {
  auto* l = static_cast<Limited*>(h);
  uint32_t k = l->pos >= l->data.size() ? 0 : std::min<uint32_t>(n, l->data.size() - l->pos);
  std::memcpy(b, l->data.data() + l->pos, k);
  l->pos += k;
  return static_cast<int32_t>(k);
}
int32_t LWrite(void* h, const void* b, uint32_t n) {
  auto* l = static_cast<Limited*>(h);
  uint32_t k = std::min(n, l->write_limit - static_cast<uint32_t>(l->data.size()));
  l->data.insert(l->data.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + k);
  return static_cast<int32_t>(k);
}
int32_t LSeek(void* h, int32_t off, int32_t) {
  static_cast<Limited*>(h)->pos = static_cast<uint32_t>(off);
  return 0;
}

}  // namespace

TEST(PellockMemory, CopyRegionShortReadsAndWrites) {
  dmt_iocontext* io = dmt_io_create(nullptr, nullptr, LRead, LWrite, LSeek, nullptr, nullptr,
                                    nullptr, nullptr);
  dmt_io_addref(io);
  Limited from{Bytes(1000, 3)};
  Limited to;
  EXPECT_EQ(dmt_copy_region(io, &from, &to, 100, 600), DMT_OK);
  EXPECT_EQ(to.data, Bytes(600, 3));
  Limited to2;
  EXPECT_EQ(dmt_copy_region(io, &from, &to2, 900, 200), DMT_E_SHORT_READ);
  Limited small;
  small.write_limit = 300;
  EXPECT_EQ(dmt_copy_region(io, &from, &small, 0, 600), DMT_E_SHORT_WRITE);
  uint32_t in_use = io->in_use;
  EXPECT_EQ(in_use, sizeof(dmt_iocontext));  // the copy buffer went back
  dmt_io_release(io);
}
