/*
 * Loads string resources into a caller's string and wraps one Win32 file handle for reading.
 * Reads, seeks and size queries report failure until Open has succeeded, and the destructor closes
 * a handle still held.
 */
#include "platform/res_string.h"

#include "wincompat/winbase.h"

bool LoadResString(std::u16string& string, NC_TextRef source) {
  if (!source.IsResourceId()) return false;
  WCHAR buffer[1024];
  int n = LoadStringW(nullptr, source.GetResourceId(), buffer, 1024);
  string.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

NC_ReadFile::~NC_ReadFile() { Close(); }

bool NC_ReadFile::Open(const WCHAR* path) {
  Close();
  if (!path || !*path) return false;
  // Share mode 0 makes this fail while the file is open elsewhere, and keeps others out until
  // Close.
  HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  handle_ = h;
  path_ = path;
  return true;
}

int NC_ReadFile::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  path_.clear();
  return 1;
}

uint32_t NC_ReadFile::Read(void* buffer, uint32_t count) {
  if (!handle_ || !buffer || count == 0) return 0;
  DWORD got = 0;
  if (!ReadFile(handle_, buffer, count, &got, nullptr)) return 0;
  return got;
}

uint32_t NC_ReadFile::Seek(int32_t distance, uint32_t origin) {
  if (!handle_ || origin > FILE_END) return 0xFFFFFFFFu;
  // The high half carries the sign into the 64-bit distance: -10 goes in as low 0xFFFFFFF6, high
  // -1.
  LONG high = distance < 0 ? -1 : 0;
  SetLastError(NO_ERROR);
  DWORD pos = SetFilePointer(handle_, distance, &high, origin);
  if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0xFFFFFFFFu;
  return pos;
}

uint32_t NC_ReadFile::Tell() { return Seek(0, FILE_CURRENT); }

uint32_t NC_ReadFile::Size() {
  if (!handle_) return 0xFFFFFFFFu;
  DWORD high = 0;
  DWORD size = GetFileSize(handle_, &high);
  // Sizes of 4 GB and more do not fit the result and read as failure.
  return high != 0 ? 0xFFFFFFFFu : size;
}
