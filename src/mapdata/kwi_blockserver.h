// The block servers' common base (reading a block from its file into a pool buffer, converting it to
// host order, releasing it) and the route network block server with its request and key, plus the
// network record accessor through which readers reach it.
#pragma once

#include <cstdint>
#include <mutex>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_bufferpool.h"
#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_netindex.h"

constexpr AL_Status KWI_ST_NO_REQUEST = 0xF0580005u;
constexpr AL_Status KWI_ST_REQUEST_NOT_MADE = 0xF058000Au;

class KWI_BlockServerBase {
 public:
  KWI_BlockServerBase() = default;
  virtual ~KWI_BlockServerBase() = default;
  KWI_BlockServerBase(const KWI_BlockServerBase&) = delete;
  KWI_BlockServerBase& operator=(const KWI_BlockServerBase&) = delete;

  virtual int SetIo(KWI_DataFile* file, KWI_BlockPool* pool);
  virtual bool ReadBlock(const WCHAR* path, int64_t offset, uint32_t size, void* buffer,
                         KWI_Completion* completion, int32_t priority);
  virtual void SetStatus(AL_Status s) { status_ = s; }
  virtual AL_Status GetStatus() { return status_; }

  void Release(const void* address);

 protected:
  // Requests of the route search's worker thread and of guidance on the interface thread may meet
  // here; the pool and the shared file object are not safe to interleave.
  static std::recursive_mutex& Lock();

  KWI_DataFile* file_ = nullptr;
  KWI_BlockPool* pool_ = nullptr;
  AL_Status status_ = 0;
};

class KWI_NetServer;

class KWI_Request {
 public:
  virtual ~KWI_Request() = default;
  virtual void Execute(KWI_NetServer* /*server*/) {}
};

class KWI_NetReadRequest : public KWI_Request {
 public:
  KWI_NetReadRequest(int32_t level, int32_t unit, KWI_Completion* completion, int32_t priority)
      : level(level), unit(unit), completion(completion), priority(priority) {}
  void Execute(KWI_NetServer* server) override;

  int32_t level;
  int32_t unit;
  KWI_Completion* completion;
  int32_t priority;
};

class KWI_NetBlockKey : public KWI_BlockKey {
 public:
  KWI_NetBlockKey(int32_t level, int32_t unit) : words_{level, unit} {
    length_ = sizeof words_;
    data_ = words_;
  }
  bool Equals(const KWI_BlockKey& other) const override;
  KWI_BlockKey* Clone() const override;
  uint32_t Hash() const override;

 private:
  int32_t words_[2];
};

class KWI_NetServer : public KWI_BlockServerBase {
 public:
  static KWI_NetServer* Instance();
  static void Destroy();

  // 0, or 0xF058000A when the request could not be made; the outcome is in the completion.
  virtual AL_Status Read(int32_t level, int32_t unit, KWI_Completion* completion, int32_t priority);
  void HandleRead(KWI_NetReadRequest* request);

  KWI_NetIndex* GetIndex() { return &index_; }
  KWI_NetFileTable* GetFileTable() { return &files_; }

 private:
  KWI_NetServer() = default;
  void Handle(KWI_NetReadRequest* r);

  KWI_AllDataHeader header_;
  KWI_NetIndex index_;
  KWI_NetFileTable files_;
  static KWI_NetServer* s_instance;
};

class KWI_NetAccessor : public KWI_NetAccessorBase {
 public:
  KWI_NetAccessor() : server_(KWI_NetServer::Instance()) {}
  ~KWI_NetAccessor() override { Release(); }
  int Read() override { return 0; }
  // The unit of the route network data of the level; true when the block is held.
  bool Read(int32_t levelCode, int32_t unit);
  void Release();

 private:
  KWI_NetServer* server_;
  int32_t priority_ = 254;
};
