// The ALLDATA.KWI header (its first 4,096 bytes) and its data directory. The bytes live once, in
// memory block 0x14020003; every KWI_AllDataHeader is a view on that block and on the class-wide
// loaded flag and path.
#pragma once

#include <cstdint>

#include "mapdata/kwi_base.h"

constexpr uint32_t KWI_HEADER_SIZE = 4096;
constexpr uint32_t KWI_HDR_ID1 = 0;
constexpr uint32_t KWI_HDR_ID2 = 64;
constexpr uint32_t KWI_HDR_ID3 = 128;
constexpr uint32_t KWI_HDR_INFO = 160;
constexpr uint32_t KWI_HDR_VERSION = 224;
constexpr uint32_t KWI_HDR_REGION = 288;
constexpr uint32_t KWI_HDR_ATTR_FLAGS = 416;
constexpr uint32_t KWI_HDR_ATTR_BLOCK = 424;
constexpr uint32_t KWI_HDR_WORDS = 456;
constexpr uint32_t KWI_HDR_SIZE_UNIT = 472;
constexpr uint32_t KWI_HDR_ADDR_UNIT = 474;
constexpr uint32_t KWI_HDR_OPTION_FLAGS = 476;
constexpr uint32_t KWI_HDR_EXTRA = 492;
constexpr uint32_t KWI_HDR_KEYS = 748;
constexpr uint32_t KWI_HDR_KEYS_SIZE = 1300;
constexpr uint32_t KWI_HDR_KEY_ENTRY = 32;
constexpr uint32_t KWI_HDR_DIR = 2048;
constexpr uint32_t KWI_DIR_ENTRY_SIZE = 18;
constexpr int32_t KWI_DIR_KINDS = 113;  // whole entries inside the header: kinds 0-112
constexpr uint32_t KWI_PATH_CHARS = 128;

struct KWI_DirEntry {
  int64_t offset = 0;  // bytes; -1 when the address could not be converted
  int64_t size = 0;
  WCHAR name[KWI_PATH_CHARS] = {};
};

struct KWI_DataVersion {
  uint8_t dataId[12] = {};
  uint32_t version = 0;  // 0xFFFFFFFF when the version text has another form
};

// An identification block: two numbers, a byte, a 16-bit number and the text part as stored.
struct KWI_IdBlock {
  uint32_t values[4] = {};
  uint8_t text[52] = {};
};

class KWI_AllDataHeaderBase : public KWI_DataAccessBase {
 public:
  virtual int Load(const WCHAR* path) = 0;
  virtual const uint8_t* GetExtraArea();
  virtual const uint8_t* GetKeyArea();
  // Byte offset of a data address; -1 on failure.
  virtual int64_t AddrToOffset(uint32_t address);
  virtual int64_t SizeToBytes(uint32_t size);
  virtual int GetDirEntry(KWI_DirEntry* entry, int32_t kind);
  virtual int32_t GetSizeUnit();
  virtual int32_t GetAddrUnit();
  virtual int GetIdBlock1(KWI_IdBlock* out);
  virtual int GetIdBlock2(KWI_IdBlock* out);
  virtual int GetIdBlock3(KWI_IdBlock* out);
  virtual int GetInfoText(uint8_t out[64]);
  virtual int GetVersionText(uint8_t out[64]);
  virtual int GetRegionText(uint8_t out[128]);
  virtual int GetRegion(int32_t* id);
  virtual int GetAttributeFlags(uint8_t out[3]);
  virtual int GetAttributeBlock(uint8_t out[32]);
  virtual int GetDataVersion(KWI_DataVersion* out);
  virtual int IsSameDataVersion(const KWI_DataVersion* version);
  virtual int32_t GetOptionFlag7();
  virtual int32_t GetOptionFlag6();
  virtual int32_t GetKeyDYER();
  virtual int32_t GetKeyDMNT();
  virtual int32_t GetKeyTYER();
  virtual int32_t GetKeyTMNT();
  virtual int64_t GetKeyVDID();
  virtual int32_t GetKeyDKNM();

 protected:
  int GetIdBlock(uint32_t at, uint32_t textSize, KWI_IdBlock* out);
  // The value text of a key, or null when the key is missing.
  const uint8_t* FindKey(const char key[4]);

  const WCHAR* path_ = nullptr;
};

class KWI_AllDataHeader : public KWI_AllDataHeaderBase {
 public:
  KWI_AllDataHeader();
  ~KWI_AllDataHeader() override = default;

  uint32_t GetSize() override { return KWI_HEADER_SIZE; }

  int Load(const WCHAR* path) override;
  const uint8_t* GetExtraArea() override;
  const uint8_t* GetKeyArea() override;
  int64_t AddrToOffset(uint32_t address) override;
  int64_t SizeToBytes(uint32_t size) override;
  int GetDirEntry(KWI_DirEntry* entry, int32_t kind) override;
  int32_t GetSizeUnit() override;
  int32_t GetAddrUnit() override;
  int GetIdBlock1(KWI_IdBlock* out) override;
  int GetIdBlock2(KWI_IdBlock* out) override;
  int GetIdBlock3(KWI_IdBlock* out) override;
  int GetInfoText(uint8_t out[64]) override;
  int GetVersionText(uint8_t out[64]) override;
  int GetRegionText(uint8_t out[128]) override;
  int GetRegion(int32_t* id) override;
  int GetAttributeFlags(uint8_t out[3]) override;
  int GetAttributeBlock(uint8_t out[32]) override;
  int GetDataVersion(KWI_DataVersion* out) override;
  int IsSameDataVersion(const KWI_DataVersion* version) override;
  int32_t GetOptionFlag7() override;
  int32_t GetOptionFlag6() override;
  int32_t GetKeyDYER() override;
  int32_t GetKeyDMNT() override;
  int32_t GetKeyTYER() override;
  int32_t GetKeyTMNT() override;
  int64_t GetKeyVDID() override;
  int32_t GetKeyDKNM() override;

  bool IsLoaded();
  const uint8_t* GetData();
  void SetPath(const WCHAR* path);

  // Back to "not loaded" for every object (the data service's teardown and tests): the block may
  // have been freed and zeroed since the load.
  static void ResetLoaded();
  static bool LoadedFlag() { return s_loaded; }

 private:
  static bool s_loaded;
  static WCHAR s_path[KWI_PATH_CHARS];
};
