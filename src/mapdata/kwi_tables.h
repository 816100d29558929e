// The start-up tables that travel as files of their own (FACIL.TBL facility names, ROAD.TBL road
// names, HWYID.TBL highway ids), each loaded once into its memory block and read in place, and the
// block fronts through which the start-up job loads every start-up table.
#pragma once

#include <cstdint>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_netindex.h"
#include "platform/memory_block.h"

constexpr uint32_t KWI_ROAD_BLOCK_ID = 0x14020006u;
constexpr uint32_t KWI_FACILITY_BLOCK_ID = 0x14020007u;
constexpr uint32_t KWI_HWYID_BLOCK_ID = 0x14020008u;

// Block functions: address, and usable size (for the three file tables the block size - 4: the last
// 4 bytes hold the loaded size).
void* KWI_NetIndexBlockAddr();
uint32_t KWI_NetIndexBlockSize();
void* KWI_NetFileBlockAddr();
uint32_t KWI_NetFileBlockSize();
void* KWI_FacilityBlockAddr();
uint32_t KWI_FacilityBlockSize();
void* KWI_RoadBlockAddr();
uint32_t KWI_RoadBlockSize();
void* KWI_HwyIdBlockAddr();
uint32_t KWI_HwyIdBlockSize();

// Ordering of two 4-byte entries {u16, u16}: by the first word, then the second.
int KWI_CompareEntries(const void* a, const void* b);

// Class-wide state of one file table.
struct KWI_TableState {
  bool loaded = false;
  uint32_t size = 0;
  WCHAR path[KWI_PATH_CHARS] = {};
};

// ---- Facility names ----
class KWI_FacilityTableBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path) = 0;
  // The name of facility key (bit 15 ignored) in at most capacity - 1 characters; 1, or 0 with the status.
  virtual int GetText(uint32_t key, WCHAR* buffer, int32_t capacity);
  bool Convert();
  void SetPath(const WCHAR* path) { path_ = path; }

 protected:
  const WCHAR* path_ = nullptr;
};

class KWI_TableData : public KWI_FacilityTableBase {
 public:
  KWI_TableData();
  uint32_t GetSize() override { return s_state.size; }
  void SetSize(uint32_t size) override {
    s_state.size = size;
    size_ = size;
  }
  int Load(const WCHAR* path) override;
  virtual int Read(uint32_t key, WCHAR* buffer, int32_t capacity);
  bool IsLoaded();
  static void ResetLoaded() { s_state = KWI_TableState(); }

 private:
  static KWI_TableState s_state;
};

// ---- Road names ----
class KWI_RoadTableBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path) = 0;
  // Name id & 0x3FFF (1..N) from exactly n bytes of text; out[n - 1] is 0.
  virtual bool Read(uint32_t id, WCHAR* out, int32_t n);
  bool Convert();

 protected:
  const WCHAR* path_ = nullptr;
};

class KWI_RoadTableData : public KWI_RoadTableBase {
 public:
  KWI_RoadTableData();
  uint32_t GetSize() override { return s_state.size; }
  void SetSize(uint32_t size) override {
    s_state.size = size;
    size_ = size;
  }
  int Load(const WCHAR* path) override;
  bool Read(uint32_t id, WCHAR* out, int32_t n) override;
  bool IsLoaded();
  static void ResetLoaded() { s_state = KWI_TableState(); }

 private:
  static KWI_TableState s_state;
};

class KWI_RoadTable : public KWI_RoadTableData {
 public:
  KWI_RoadTable() : handle_(KWI_ROAD_BLOCK_ID) {}
  int Load(const WCHAR* path) override;

 private:
  AL_MemBlockHandle handle_;
};

// ---- Highway ids ----
class KWI_HwyIdTableBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path) = 0;
  virtual bool Lookup(uint32_t key, uint32_t* value);
  bool Convert();

 protected:
  const WCHAR* path_ = nullptr;
};

class KWI_HwyIdTableData : public KWI_HwyIdTableBase {
 public:
  KWI_HwyIdTableData();
  uint32_t GetSize() override { return s_state.size; }
  void SetSize(uint32_t size) override {
    s_state.size = size;
    size_ = size;
  }
  int Load(const WCHAR* path) override;
  bool Lookup(uint32_t key, uint32_t* value) override;
  bool IsLoaded();
  static void ResetLoaded() { s_state = KWI_TableState(); }

 private:
  static KWI_TableState s_state;
};

class KWI_HwyIdTable : public KWI_HwyIdTableData {
 public:
  KWI_HwyIdTable() : handle_(KWI_HWYID_BLOCK_ID) {}
  int Load(const WCHAR* path) override;

 private:
  AL_MemBlockHandle handle_;
};

// ---- Block fronts of the start-up job ----
class KWI_AllDataHeaderFront : public KWI_AllDataHeader {
 public:
  KWI_AllDataHeaderFront() : handle_(KWI_HEADER_BLOCK_ID) {}
  int Load(const WCHAR* path) override;

 private:
  AL_MemBlockHandle handle_;
};

class KWI_MgmtDataFront : public KWI_MgmtData {
 public:
  KWI_MgmtDataFront() : handle_(KWI_MGMT_BLOCK_ID) {}
  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;

 private:
  AL_MemBlockHandle handle_;
};

class KWI_NetIndexFront : public KWI_NetIndex {
 public:
  KWI_NetIndexFront() : handle_(KWI_NETINDEX_BLOCK_ID) {}
  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;

 private:
  AL_MemBlockHandle handle_;
};

class KWI_NetFileTableFront : public KWI_NetFileTable {
 public:
  KWI_NetFileTableFront() : handle_(KWI_NETFILES_BLOCK_ID) {}
  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;

 private:
  AL_MemBlockHandle handle_;
};

class KWI_FacilityFront : public KWI_TableData {
 public:
  KWI_FacilityFront() : handle_(KWI_FACILITY_BLOCK_ID) {}
  int Load(const WCHAR* path) override;

 private:
  AL_MemBlockHandle handle_;
};

// Every class-wide loaded flag and the level table back to "not loaded": the memory they describe
// goes with the memory system's stop.
void KWI_ResetStartupTables();
