#include "vistrel/detail/tile_file.h"

#include "wincompat/winbase.h"

bool Vistrel_ReadAt(HANDLE file, uint64_t offset, void* out, uint32_t n) {
  // The files are read with 32-bit signed positions: nothing at or past 2 GB belongs to them.
  if (offset > 0x7FFFFFFFu) return false;
  const DWORD at = static_cast<DWORD>(offset);
  if (SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN) != at) return false;
  DWORD got = 0;
  return ReadFile(file, out, n, &got, nullptr) && got == n;
}
