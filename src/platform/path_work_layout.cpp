/*
 * Keeps a pointer to one constant table of work-layout entries and an atomic count beside it; a
 * selection sets both, and the size lookup walks the table only as far as the count allows.
 */
#include "platform/path_work_layout.h"

#include <atomic>

namespace {
const PATH_WorkLayoutEntry kLayoutWithHeap[] = {{PATH_WORK_HEAP_ID, PATH_WORK_HEAP_SIZE}};
// The count stored with this table is 0, so the lookup never reaches its one placeholder entry.
const PATH_WorkLayoutEntry kEmptyLayout[1] = {{0, 0}};

const PATH_WorkLayoutEntry* g_selected = nullptr;
std::atomic<uint32_t> g_entryCount{0};
}  // namespace

void PATH_WorkLayout_Select(uint32_t mode) {
  switch (mode) {
    case 0: case 1:
      g_selected = kLayoutWithHeap;
      g_entryCount.store(1);
      break;
    case 2: case 3:
      g_selected = kEmptyLayout;
      g_entryCount.store(0);
      break;
    default:
      g_selected = nullptr;
      g_entryCount.store(0);
      break;
  }
}

void PATH_WorkLayout_Clear() {
  g_selected = nullptr;
  g_entryCount.store(0);
}

const PATH_WorkLayoutEntry* PATH_WorkLayout_GetEntries() { return g_selected; }
uint32_t PATH_WorkLayout_GetEntryCount() { return g_entryCount.load(); }

uint32_t PATH_WorkLayout_FindSize(uint32_t id) {
  if (!g_selected) return 0;
  uint32_t n = g_entryCount.load();
  for (uint32_t i = 0; i < n; ++i) {
    if (g_selected[i].id == id) return g_selected[i].size;
  }
  return 0;
}
