// The parcel block server: the data block of one parcel (the finest grid cell of a level) and the
// directory block of the second-grid cell that lists where each of its parcels lies, both cached in
// the parcel buffer pool. Requests run at once on the caller's thread under the map-data lock.
#pragma once

#include <cstdint>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_mgmt.h"

constexpr uint32_t KWI_DIVISION_ENTRIES = 4;
constexpr uint32_t KWI_DIVISION_PATH_CHARS = 64;

class KWI_ParcelServer;

class KWI_ParcelReadRequest : public KWI_Request {
 public:
  KWI_ParcelReadRequest(int32_t level, int32_t sx, int32_t sy, uint32_t latWord, uint32_t lonWord,
                        int32_t mode, KWI_Completion* completion, int32_t priority)
      : level(level), selectorX(sx), selectorY(sy), latWord(latWord), lonWord(lonWord), mode(mode),
        completion(completion), priority(priority) {}
  void Run(KWI_ParcelServer* server);

  int32_t level, selectorX, selectorY;
  uint32_t latWord, lonWord;
  int32_t mode;
  KWI_Completion* completion;
  int32_t priority;
};

class KWI_ParcelLocateRequest : public KWI_Request {
 public:
  KWI_ParcelLocateRequest(int32_t level, uint32_t latWord, uint32_t lonWord, KWI_Completion* completion,
                          int32_t priority)
      : level(level), latWord(latWord), lonWord(lonWord), completion(completion), priority(priority) {}
  void Run(KWI_ParcelServer* server);

  int32_t level;
  uint32_t latWord, lonWord;
  KWI_Completion* completion;
  int32_t priority;
};

// Tag of a cached directory block: the second-grid cell of a level.
class KWI_ParcelRecordKey : public KWI_BlockKey {
 public:
  KWI_ParcelRecordKey(int32_t cell1, int32_t cell2, int32_t level) : words_{cell1, cell2, level} {
    length_ = sizeof words_;
    data_ = words_;
  }
  bool Equals(const KWI_BlockKey& other) const override;
  KWI_BlockKey* Clone() const override;
  uint32_t Hash() const override;

 private:
  int32_t words_[3];
};

// Tag of a cached parcel data block. The selectors count only when the stored key is of a divided
// parcel, so the block of an undivided parcel is found for any quadrant.
class KWI_ParcelBlockKey : public KWI_BlockKey {
 public:
  KWI_ParcelBlockKey(int32_t cell1, int32_t cell2, int32_t cell3, int32_t level, int32_t sx, int32_t sy,
                     int32_t mode, bool divided)
      : words_{cell1, cell2, cell3, level, sx, sy, mode, divided ? 1 : 0} {
    length_ = sizeof words_;
    data_ = words_;
  }
  bool Equals(const KWI_BlockKey& other) const override;
  KWI_BlockKey* Clone() const override;
  // Only the words every comparison looks at: the block of an undivided parcel answers for every
  // quadrant, and the divided flag of the searched key is never compared.
  uint32_t Hash() const override;
  void SetDivided(bool divided) { words_[7] = divided ? 1 : 0; }

 private:
  int32_t words_[8];
};

struct KWI_DivisionEntry {
  int64_t offset = 0;
  int64_t size = 0;
  WCHAR path[KWI_DIVISION_PATH_CHARS] = {};
};

struct KWI_BlockDivision {
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t count = 0;
  KWI_DivisionEntry entries[KWI_DIVISION_ENTRIES];
};

// Turns the path of a directory block's file into the path of the file a type-100 entry names; false
// when the name is not a plain file name or the result does not fit capacity characters.
bool KWI_ResolveDataFileName(const uint8_t* entry, int32_t capacity, WCHAR* path);

class KWI_ParcelServer : public KWI_BlockServerBase {
 public:
  static KWI_ParcelServer* Instance();
  static void Destroy();
  // Puts another server (a test's recording stand-in, derived from this class) in the instance's
  // place and hands back the one it replaces, whose owner the caller then is. Accessors and locators
  // made afterwards reach the new one; a null argument leaves no instance until the next Instance().
  static KWI_ParcelServer* Replace(KWI_ParcelServer* server);

  // 0, or 0xF058000A when the request could not be made; the outcome is in the completion.
  virtual AL_Status Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t mode,
                         KWI_Completion* completion, int32_t selectorX, int32_t selectorY, int32_t priority);
  // Read with the quadrant of the parcel-relative position (x, y) as selectors.
  virtual AL_Status ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y,
                           int32_t mode, KWI_Completion* completion, int32_t priority);
  // Hands back (holds) the directory block of the parcel's second-grid cell.
  virtual AL_Status Locate(int32_t level, uint32_t latWord, uint32_t lonWord, KWI_Completion* completion,
                           int32_t priority);
  // The entry of parcel n of a directory block of blockSize bytes (host order) as a division; path is
  // the directory block's file.
  virtual bool ParseDirectory(const uint8_t* block, uint32_t blockSize, int32_t n, int32_t level,
                              int32_t mode, KWI_BlockDivision* division, const WCHAR* path);
  void Release(const void* address) { KWI_BlockServerBase::Release(address); }

  void HandleRead(KWI_ParcelReadRequest* r);
  void HandleLocate(KWI_ParcelLocateRequest* r);

  KWI_MgmtData* GetMgmtData() { return &mgmt_; }

 protected:
  KWI_ParcelServer() = default;

 private:
  bool CellLookup(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t cells[3]);
  bool BeginRequest(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t cells[3]);
  // Finds or reads the directory block of a second-grid cell; the block is held on success.
  bool GetDirectoryBlock(int32_t level, int32_t cell1, int32_t cell2, KWI_BlockInfo* block, WCHAR* path);
  void Read(KWI_ParcelReadRequest* r);
  void Locate(KWI_ParcelLocateRequest* r);

  KWI_AllDataHeader header_;
  KWI_MgmtData mgmt_;
  static KWI_ParcelServer* s_instance;
};
