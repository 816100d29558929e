// Route planning's own work-heap layout, selected by the memory system when it starts.
#pragma once

#include <cstddef>
#include <cstdint>

struct PATH_WorkLayoutEntry {
  uint32_t id;
  uint32_t size;
};

constexpr uint32_t PATH_WORK_HEAP_ID = 0x18020001u;
constexpr uint32_t PATH_WORK_HEAP_SIZE = 3123200u;

// Mode 0 or 1: the layout with the work heap; 2 or 3: empty layouts; other modes select none. The
// selected layout's entries are counted into a process-wide counter.
void PATH_WorkLayout_Select(uint32_t mode);
// Forgets the selected layout; the counter becomes 0.
void PATH_WorkLayout_Clear();

// The selected layout's entries (null when none is selected) and the counter.
const PATH_WorkLayoutEntry* PATH_WorkLayout_GetEntries();
uint32_t PATH_WorkLayout_GetEntryCount();
// The size of a work-layout id of the selected layout, 0 when it has none.
uint32_t PATH_WorkLayout_FindSize(uint32_t id);
