/*
 * Decodes entries of held blocks, swaps byte order in place and vets file names. The locator's
 * queries go through Entry, which finds a cell's entry and checks its bounds: two words of it form
 * an address, and a zero third word marks a divided parcel. GetParcelLayout also needs the seven
 * values set beforehand. The queries expect words already in host order.
 */
#include "mapdata/kwi_base.h"

#include <cstring>

int KWI_Accessor::GetIds(uint32_t out[2]) {
  status_ = 0;
  // Word 4 ends at byte 9, hence the minimum of 10 bytes.
  if (!data_ || size_ < 10 || !out) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  out[0] = (static_cast<uint32_t>(KWI_Host16(data_ + 2)) << 16) | KWI_Host16(data_ + 4);
  out[1] = (static_cast<uint32_t>(KWI_Host16(data_ + 6)) << 16) | KWI_Host16(data_ + 8);
  return 1;
}

const uint8_t* KWI_ParcelLocatorBase::Entry(int32_t mode, int64_t cell) {
  if (size_ < 4) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return nullptr;
  }
  // The table of mode 0 follows the first two words. For another mode, word 1 gives the start in
  // 2-byte units, so 50 means byte 100, and 0xFFFF means there is no table.
  uint32_t start = 4;
  if (mode != 0) {
    uint16_t w1 = KWI_Host16(data_ + 2);
    if (w1 == 0xFFFF) {
      status_ = KWI_ST_EMPTY_ENTRY;
      return nullptr;
    }
    start = 2u * w1;
  }
  uint32_t entrySize;
  switch (data_[0]) {
    case 0: entrySize = 6; break;
    case 1:
    case 2: entrySize = 8; break;
    case 100: entrySize = 30; break;
    default: status_ = KWI_ST_BUSY; return nullptr;
  }
  // The cell and the table offset come from the data: an entry outside the block is an unusable one.
  int64_t at = static_cast<int64_t>(start) + cell * entrySize;
  // Only the 6 bytes that callers read must fit, not the whole entry. With 8-byte entries in mode
  // 0, cell 3 starts at 4 + 3 * 8 = 28 and needs a block of at least 34 bytes.
  if (cell < 0 || at + 6 > static_cast<int64_t>(size_)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return nullptr;
  }
  return data_ + at;
}

int KWI_ParcelLocatorBase::GetParcelLayout(int32_t mode, int32_t out[4]) {
  status_ = KWI_ST_BUSY;
  if (!data_ || !out) return 0;
  // Zero columns or rows are tested before the negative values, so a mode without data reports an
  // empty entry even if another value is unknown.
  if ((mode == 1 && (values_[3] == 0 || values_[4] == 0)) ||
      (mode == 0 && (values_[5] == 0 || values_[6] == 0))) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  for (int32_t v : values_) {
    if (v < 0) {
      status_ = KWI_ST_NO_MEMORY;
      return 0;
    }
  }
  const uint8_t* e = Entry(mode, values_[0]);
  if (!e) return 0;
  uint32_t value = KWI_Host32Pair(e);
  if (value == 0xFFFFFFFFu) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  // A divided parcel with 2 columns and 3 rows gives {1, 6, 2, 3}.
  if (KWI_Host16(e + 4) == 0) {
    int32_t cols = mode == 0 ? values_[5] : values_[3];
    int32_t rows = mode == 0 ? values_[6] : values_[4];
    out[0] = 1;
    out[1] = cols * rows;
    out[2] = cols;
    out[3] = rows;
    status_ = 0;
    return 1;
  }
  int64_t i = values_[0], c = values_[1], r = values_[2];
  auto same = [&](int64_t j) {
    AL_Status keep = status_;
    const uint8_t* n = Entry(mode, j);
    status_ = keep;
    return n && KWI_Host32Pair(n) == value;
  };
  // Cells are numbered row by row, c to a row: i + c and i - c are in the adjoining rows, i + 1
  // and i - 1 in the same one. The remainder tests stop a step across a row end: with c = 4, cell
  // 3 is not compared with cell 4.
  bool shares = (i < c * r - c && same(i + c)) || (i >= c && same(i - c)) ||
                (i < c * r && c != 0 && (i + 1) % c != 0 && same(i + 1)) ||
                (c != 0 && i % c != 0 && same(i - 1));
  out[0] = shares ? 2 : 0;
  out[1] = 1;
  out[2] = 1;
  out[3] = 1;
  status_ = 0;
  return 1;
}

int KWI_ParcelLocatorBase::GetSubDivision(int32_t mode, int32_t cell) {
  status_ = KWI_ST_BUSY;
  if (!data_) return -1;
  if (cell < 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  const uint8_t* e = Entry(mode, cell);
  if (!e) return -1;
  if (KWI_Host16(e + 4) != 0) {
    status_ = 0;
    return -1;
  }
  uint32_t value = KWI_Host32Pair(e);
  if (value == 0xFFFFFFFFu) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return -1;
  }
  // The address counts 2-byte words, so 100 means byte 200. Doubling in 64 bits keeps a large
  // address from wrapping past the size check.
  uint64_t table = 2ull * value;
  if (table + 2 > size_) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return -1;
  }
  status_ = 0;
  // Bits 8 and 9 hold the sub-division: 0x0200 gives 2.
  return (KWI_Host16(data_ + table) >> 8) & 3;
}

int KWI_FileReader::Open(const WCHAR* name) {
  if (AL_ReadFile::Open(name)) return 1;
  lastError_ = AL_FILE_ERR_MAP_FILE_OPEN;
  return 0;
}

// Changes the bytes in memory as well as returning the value, so a second call on the same word
// undoes the first.
uint16_t KWI_SwapWord(void* p) {
  uint8_t* b = static_cast<uint8_t*>(p);
  uint8_t t = b[0];
  b[0] = b[1];
  b[1] = t;
  return KWI_Host16(b);
}

// Here count is in words, not bytes.
void KWI_SwapWords(void* p, int32_t count) {
  if (!p || count < 1) return;
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < count; ++i) KWI_SwapWord(b + 2 * i);
}

uint32_t KWI_SwapDword(void* p) {
  uint8_t* b = static_cast<uint8_t*>(p);
  uint8_t t0 = b[0], t1 = b[1];
  b[0] = b[3];
  b[1] = b[2];
  b[2] = t1;
  b[3] = t0;
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

void KWI_SwapDwords(void* p, int32_t count) {
  if (!p || count < 1) return;
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < count; ++i) KWI_SwapDword(b + 4 * i);
}

// Expects a terminated, non-null name. Only the exact names "." and ".." are refused for their
// dots; a dot within a longer name is accepted.
bool KWI_IsPlainFileName(const WCHAR* name) {
  size_t n = 0;
  for (; name[n]; ++n) {
    WCHAR c = name[n];
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':') return false;
  }
  if (n == 0) return false;
  return !((n == 1 && name[0] == u'.') || (n == 2 && name[0] == u'.' && name[1] == u'.'));
}
