// The route network index (where the network file table lies and how each level's network data is
// laid out) and the network file table (per level, where each network data unit lies). Each is
// loaded once into its memory block; every object is a view on that block and the class-wide state.
#pragma once

#include <cstdint>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_header.h"

constexpr uint32_t KWI_NETINDEX_BLOCK_ID = 0x14020009u;
constexpr uint32_t KWI_NETFILES_BLOCK_ID = 0x14020005u;

constexpr uint32_t KWI_NIX_MODE = 2;
constexpr uint32_t KWI_NIX_TABLE_ADDR = 8;
constexpr uint32_t KWI_NIX_TABLE_SIZE = 12;
constexpr uint32_t KWI_NIX_NAME = 14;
constexpr uint32_t KWI_NIX_NAME_UNITS = 16;
constexpr uint32_t KWI_NIX_LEVEL_COUNT = 46;
constexpr uint32_t KWI_NIX_LEVEL_SIZE = 48;
constexpr uint32_t KWI_NIX_LEVELS = 50;
constexpr uint32_t KWI_NIX_LEVEL_WORDS = 8;  // words every level entry must hold
constexpr uint32_t KWI_NFT_ADDR = 18;
constexpr uint32_t KWI_NFT_SIZE = 22;
constexpr uint32_t KWI_NFT_NAME = 24;
constexpr uint32_t KWI_NFT_MIN_ENTRY = 24;

constexpr int32_t KWI_NET_MODE_SAME_FILE = 0;
constexpr int32_t KWI_NET_MODE_OWN_FILE = 1;
constexpr int32_t KWI_NET_MODE_NAMED_FILES = 100;

struct KWI_NetFileEntry {
  int64_t offset = 0;
  int64_t size = 0;
  WCHAR path[KWI_PATH_CHARS] = {};
};

class KWI_NetIndexBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path, uint32_t size, int64_t offset) = 0;
  virtual int GetFileTableEntry(KWI_NetFileEntry* out);
  virtual int64_t GetFileTableOffset();
  virtual int64_t GetFileTableSize();
  virtual int GetFileTableName(WCHAR* buffer, int32_t capacityBytes);
  virtual int32_t GetLevelEntryCount();
  virtual int32_t GetLevelEntrySize();
  virtual int32_t GetFileMode();
  virtual int32_t GetLevelCodeAt(int32_t i);
  virtual int32_t FindLevelEntry(int32_t levelCode);
  virtual int32_t GetFileEntryCount(int32_t i);
  virtual int32_t GetFileEntrySize(int32_t i);
  // which 3 to 7: the further sizes of level entry i, in bytes.
  virtual int32_t GetLevelSize(int32_t i, int32_t which);

 protected:
  bool Word(uint64_t at, uint16_t* v);
  // Word w of level entry i; false (status 0xF0580004) when i or the entry is outside the index.
  bool LevelWord(int32_t i, uint32_t w, uint16_t* v);

  KWI_AllDataHeader* header_ = nullptr;
  const WCHAR* path_ = nullptr;
};

class KWI_NetIndex : public KWI_NetIndexBase {
 public:
  KWI_NetIndex();
  uint32_t GetSize() override { return s_size; }
  void SetSize(uint32_t size) override {
    s_size = size;
    size_ = size;
  }

  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;
  int GetFileTableEntry(KWI_NetFileEntry* out) override;
  int64_t GetFileTableOffset() override;
  int64_t GetFileTableSize() override;
  int GetFileTableName(WCHAR* buffer, int32_t capacityBytes) override;
  int32_t GetLevelEntryCount() override;
  int32_t GetLevelEntrySize() override;
  int32_t GetFileMode() override;
  int32_t GetLevelCodeAt(int32_t i) override;
  int32_t FindLevelEntry(int32_t levelCode) override;
  int32_t GetFileEntryCount(int32_t i) override;
  int32_t GetFileEntrySize(int32_t i) override;
  int32_t GetLevelSize(int32_t i, int32_t which) override;

  bool IsLoaded();
  void SetPath(const WCHAR* path);
  KWI_AllDataHeader* GetHeader() { return &header_object_; }
  const WCHAR* GetPath() const { return path_; }
  static void ResetLoaded();

 private:
  KWI_AllDataHeader header_object_;
  static bool s_loaded;
  static uint32_t s_size;
  static WCHAR s_path[KWI_PATH_CHARS];
};

class KWI_NetFileTableBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path, uint32_t size, int64_t offset) = 0;
  virtual int GetEntry(int64_t offset, int32_t mode, KWI_NetFileEntry* out);
  virtual const uint8_t* GetTableData();

 protected:
  KWI_AllDataHeader* header_ = nullptr;
  const WCHAR* path_ = nullptr;
};

class KWI_NetFileTable : public KWI_NetFileTableBase {
 public:
  KWI_NetFileTable();
  uint32_t GetSize() override { return s_size; }
  void SetSize(uint32_t size) override {
    s_size = size;
    size_ = size;
  }
  int Load(const WCHAR* path, uint32_t size, int64_t offset) override;
  int GetEntry(int64_t offset, int32_t mode, KWI_NetFileEntry* out) override;
  const uint8_t* GetTableData() override;

  bool IsLoaded();
  void SetPath(const WCHAR* path);
  KWI_AllDataHeader* GetHeader() { return &header_object_; }
  static void ResetLoaded();

 private:
  KWI_AllDataHeader header_object_;
  static bool s_loaded;
  static uint32_t s_size;
  static WCHAR s_path[KWI_PATH_CHARS];
};

