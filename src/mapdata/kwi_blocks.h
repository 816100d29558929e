// Where the start-up tables live: the address and usable size of each table's memory block. The
// table classes know nothing of the memory system beyond these functions.
#pragma once

#include <cstdint>

constexpr uint32_t KWI_HEADER_BLOCK_ID = 0x14020003u;
constexpr uint32_t KWI_MGMT_BLOCK_ID = 0x14020004u;

// Address and usable size of the memory block of any id; null and 0 when it is not there.
void* KWI_BlockAddr(uint32_t id);
uint32_t KWI_BlockSize(uint32_t id);

void* KWI_HeaderBlockAddr();
uint32_t KWI_HeaderBlockSize();
void* KWI_MgmtBlockAddr();
uint32_t KWI_MgmtBlockSize();
