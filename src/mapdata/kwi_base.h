// The bases of every object that holds a piece of map data, the file reader of the map data files,
// and the byte-order helpers for their big-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapdata/kwi_status.h"
#include "platform/file_access.h"

// Data pointer, data size and status word.
class KWI_DataAccessBase {
 public:
  KWI_DataAccessBase() = default;
  virtual ~KWI_DataAccessBase() = default;
  KWI_DataAccessBase(const KWI_DataAccessBase&) = delete;
  KWI_DataAccessBase& operator=(const KWI_DataAccessBase&) = delete;

  virtual void SetStatus(AL_Status code) { status_ = code; }
  virtual AL_Status GetStatus() { return status_; }
  virtual uint32_t GetSize() { return size_; }
  virtual void SetSize(uint32_t size) { size_ = size; }

  uint8_t* GetData() const { return data_; }
  void SetData(void* data) { data_ = static_cast<uint8_t*>(data); }

 protected:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  AL_Status status_ = 0;
};

// Base of the parcel record accessors: the record mode (0 or 1) given at construction.
class KWI_Accessor : public KWI_DataAccessBase {
 public:
  explicit KWI_Accessor(int32_t mode) : mode_(mode) {}
  virtual int Read() = 0;
  virtual int ReadEx() = 0;
  virtual uint32_t GetDataSize() { return GetSize(); }
  // out[0] := word 1 << 16 | word 2, out[1] := word 3 << 16 | word 4 of the held block.
  virtual int GetIds(uint32_t out[2]);
  uint8_t* GetDataPtr() const { return GetData(); }
  int32_t GetMode() const { return mode_; }

 private:
  int32_t mode_;
};

// Base of the network record accessor.
class KWI_NetAccessorBase : public KWI_DataAccessBase {
 public:
  virtual int Read() = 0;
};

// Base of the parcel locator: the parcel's place in the directory block of its second-grid cell
// (the held block, in host word order) and the sub-block layouts of its level.
class KWI_ParcelLocatorBase : public KWI_DataAccessBase {
 public:
  virtual int Locate() = 0;

  void SetParcelNumber(int32_t v) { values_[0] = v; }
  void SetGrid3Columns(int32_t v) { values_[1] = v; }
  void SetGrid3Rows(int32_t v) { values_[2] = v; }
  void SetSubColumns1(int32_t v) { values_[3] = v; }
  void SetSubRows1(int32_t v) { values_[4] = v; }
  void SetSubColumns0(int32_t v) { values_[5] = v; }
  void SetSubRows0(int32_t v) { values_[6] = v; }
  // Value n (1-7) in the order of the setters above; -1 for any other n.
  int32_t GetValue(int32_t n) const { return n >= 1 && n <= 7 ? values_[n - 1] : -1; }

  // out := {kind (1 divided, 2 shares its block with a neighbour, 0 alone), sub-block count,
  // columns, rows}; 1, or 0 with the status.
  int GetParcelLayout(int32_t mode, int32_t out[4]);
  // The parcel sub-division (1-3) of a divided parcel; -1 when undivided (status 0) or on failure.
  int GetSubDivision(int32_t mode, int32_t cell);

 private:
  // The entry of cell in the table of mode; null with the status on failure.
  const uint8_t* Entry(int32_t mode, int64_t cell);

  int32_t values_[7] = {};
};

// The reader of the map data files: paths are used as given (empty base folder). A file that cannot
// be opened leaves AL_FILE_ERR_MAP_FILE_OPEN as its last error, so that callers can tell a missing
// file from a failed read.
class KWI_FileReader : public AL_ReadFile {
 public:
  KWI_FileReader() { SetBaseDir(u""); }
  ~KWI_FileReader() override = default;
  int Open(const WCHAR* name) override;
};

uint16_t KWI_SwapWord(void* p);
void KWI_SwapWords(void* p, int32_t count);
uint32_t KWI_SwapDword(void* p);
void KWI_SwapDwords(void* p, int32_t count);

// Host-order reads of unaligned words in memory.
inline uint16_t KWI_Host16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Two host words in memory, the high one first (an address or count field of a converted block).
inline uint32_t KWI_Host32Pair(const uint8_t* p) {
  return (static_cast<uint32_t>(KWI_Host16(p)) << 16) | KWI_Host16(p + 2);
}
// Big-endian reads of file bytes.
inline uint16_t KWI_Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t KWI_Be32(const uint8_t* p) { return (static_cast<uint32_t>(KWI_Be16(p)) << 16) | KWI_Be16(p + 2); }
// The signed level code held in the top 6 bits of a stored word (0xFC00 is level -1).
inline int16_t KWI_LevelCodeOf(uint16_t word) {
  return static_cast<int16_t>(static_cast<int16_t>(word) >> 10);
}
// A 24-bit sign-magnitude value of 1/8 arc-second, in 1/256 arc-second.
inline int32_t KWI_SignMag24(const uint8_t* p) {
  int32_t mag = ((p[0] & 0x7F) << 16) | (p[1] << 8) | p[2];
  return (p[0] & 0x80) ? -(mag * 32) : mag * 32;
}

// A file name taken from the map data is used only when it names a file in the map root itself:
// printable units, no separator, drive mark or dot component.
bool KWI_IsPlainFileName(const WCHAR* name);

// Length of a text in a buffer of max units that need not hold a terminator.
inline size_t KWI_WLen(const WCHAR* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}
