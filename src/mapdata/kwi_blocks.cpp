/*
 * Finds a memory block by its id through a handle that lasts for one call, and serves the header
 * and management tables through two fixed ids.
 */
#include "mapdata/kwi_blocks.h"

#include "platform/memory_block.h"

void* KWI_BlockAddr(uint32_t id) {
  AL_MemBlockHandle h(id);
  return h.GetAddr();
}
uint32_t KWI_BlockSize(uint32_t id) {
  AL_MemBlockHandle h(id);
  return h.GetAddr() ? h.GetSize() : 0;
}

void* KWI_HeaderBlockAddr() { return KWI_BlockAddr(KWI_HEADER_BLOCK_ID); }
uint32_t KWI_HeaderBlockSize() { return KWI_BlockSize(KWI_HEADER_BLOCK_ID); }
void* KWI_MgmtBlockAddr() { return KWI_BlockAddr(KWI_MGMT_BLOCK_ID); }
uint32_t KWI_MgmtBlockSize() { return KWI_BlockSize(KWI_MGMT_BLOCK_ID); }
