// The result record of a block request and the file object through which map data blocks and the
// start-up tables are read.
#pragma once

#include <cstdint>
#include <memory>

#include "mapdata/kwi_base.h"

class KWI_Completion {
 public:
  KWI_Completion() = default;
  virtual ~KWI_Completion() = default;
  void SetData(void* address, uint32_t size) {
    data_ = address;
    size_ = size;
  }
  void* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  void SetStatus(AL_Status s) { status_ = s; }
  AL_Status GetStatus() const { return status_; }
  // Every request completes before the server's read returns: nothing to wait for.
  bool Wait(uint32_t /*timeout*/) { return true; }
  void Signal() {}

 private:
  AL_Status status_ = 0;
  void* data_ = nullptr;
  uint32_t size_ = 0;
};

class KWI_StatusHolder {
 public:
  virtual ~KWI_StatusHolder() = default;
  AL_Status GetStatus() const { return status_; }

 protected:
  AL_Status status_ = 0;
};

class KWI_DataFile : public KWI_StatusHolder {
 public:
  KWI_DataFile() = default;
  ~KWI_DataFile() override = default;
  KWI_DataFile(const KWI_DataFile&) = delete;
  KWI_DataFile& operator=(const KWI_DataFile&) = delete;

  // A file that cannot be opened leaves the reader's AL_FILE_ERR_MAP_FILE_OPEN as the status.
  virtual bool Open(const WCHAR* path);
  // origin 0 start, 1 current, any other the end.
  virtual bool Seek(uint32_t origin, int32_t offset);
  // A short read at the end of the file succeeds; the unread tail of the buffer is zero-filled.
  virtual bool Read(void* buffer, uint32_t size, uint32_t* got = nullptr);
  // Leaves the file open in the file layer, which reuses the handle for the next open of the path.
  virtual bool Close();
  virtual int64_t GetSize();

 private:
  std::unique_ptr<KWI_FileReader> reader_;
};
