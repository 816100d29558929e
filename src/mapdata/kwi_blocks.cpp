#include "mapdata/kwi_blocks.h"

#include "platform/memory_block.h"

namespace {
void* BlockAddr(uint32_t id) {
  AL_MemBlockHandle h(id);
  return h.GetAddr();
}
uint32_t BlockSize(uint32_t id) {
  AL_MemBlockHandle h(id);
  return h.GetAddr() ? h.GetSize() : 0;
}
}  // namespace

void* KWI_HeaderBlockAddr() { return BlockAddr(KWI_HEADER_BLOCK_ID); }
uint32_t KWI_HeaderBlockSize() { return BlockSize(KWI_HEADER_BLOCK_ID); }
void* KWI_MgmtBlockAddr() { return BlockAddr(KWI_MGMT_BLOCK_ID); }
uint32_t KWI_MgmtBlockSize() { return BlockSize(KWI_MGMT_BLOCK_ID); }
