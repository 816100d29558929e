/*
 * Forwards file access to one reader, made by the first Open and reused by later ones. Before
 * that, Seek, Read and GetSize fail with KWI_ST_BUSY.
 */
#include "mapdata/kwi_datafile.h"

#include <new>

#include "wincompat/winbase.h"

bool KWI_DataFile::Open(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (!reader_) reader_.reset(new (std::nothrow) KWI_FileReader());
  if (!reader_) {
    status_ = KWI_ST_NO_READER;
    return false;
  }
  if (reader_->Open(path)) {
    status_ = 0;
    return true;
  }
  status_ = reader_->GetLastError();
  return false;
}

bool KWI_DataFile::Seek(uint32_t origin, int32_t offset) {
  status_ = KWI_ST_BUSY;
  if (!reader_) return false;
  uint32_t o = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  // A backward seek passes its distance as a magnitude. Widening before negating keeps the lowest
  // offset valid: -2147483648 becomes 2147483648, which fits uint32_t but not int32_t.
  int ok = offset < 0
               ? reader_->SeekDir(static_cast<uint32_t>(-static_cast<int64_t>(offset)), o, false)
               : reader_->Seek(offset, o);
  if (ok) {
    status_ = 0;
    return true;
  }
  status_ = reader_->GetLastError();
  return false;
}

bool KWI_DataFile::Read(void* buffer, uint32_t size, uint32_t* got) {
  status_ = KWI_ST_BUSY;
  if (!reader_) return false;
  uint32_t n = 0;
  if (AL_ReadFile_Read(reader_.get(), buffer, size, &n)) {
    if (got) *got = n;
    status_ = 0;
    return true;
  }
  // The count is handed out on failure too, but without a reader got stays untouched.
  if (got) *got = n;
  status_ = reader_->GetLastError();
  return false;
}

bool KWI_DataFile::Close() {
  status_ = KWI_ST_BUSY;
  return false;
}

int64_t KWI_DataFile::GetSize() {
  status_ = 0;
  if (!reader_) {
    status_ = KWI_ST_BUSY;
    return -1;
  }
  // 0xFFFFFFFF is the reader's failure value, hence no size.
  uint32_t s = reader_->GetFileSize(nullptr);
  return s == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(s);
}
