/*
 * Reads the first 4,096 bytes of a map file into one shared memory block, brings its word fields
 * into host order once, and then answers from it: unit conversions, directory entries, texts,
 * flags and keyed values. Load has to succeed before the KWI_AllDataHeader readers give data;
 * until then they return their failure value. The base class holds the decoding and knows nothing
 * of the loaded flag, and the derived class puts that check in front of it. Flag, path and block
 * are shared, so a load through one object serves the others, and a reset ends it for them all.
 */
#include "mapdata/kwi_header.h"

#include <cstring>

#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_datafile.h"

bool KWI_AllDataHeader::s_loaded = false;
WCHAR KWI_AllDataHeader::s_path[KWI_PATH_CHARS] = {};

namespace {
int DigitValue(uint8_t c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to maxDigits digits, one per nibble; a NUL ends the value early, anything else that is not a
// digit makes it 0. The value text ends with its 28-byte field.
int64_t ParseDigits(const uint8_t* v, int maxDigits, bool hex) {
  // The digits are packed, not converted to a number: "2009" gives 0x2009, which is 8201 in
  // decimal. Compare results with hex constants or unpack the nibbles first.
  int64_t result = 0;
  for (int i = 0; i < maxDigits && i < 28; ++i) {
    if (v[i] == 0) break;
    int d = DigitValue(v[i], hex);
    if (d < 0) return 0;
    result = (result << 4) | d;
  }
  return result;
}
}  // namespace

// ---- Readers without the loaded check ----
const uint8_t* KWI_AllDataHeaderBase::GetExtraArea() {
  status_ = 0;
  return data_ ? data_ + KWI_HDR_EXTRA : nullptr;
}

const uint8_t* KWI_AllDataHeaderBase::GetKeyArea() {
  status_ = 0;
  return data_ ? data_ + KWI_HDR_KEYS : nullptr;
}

// The upper 24 bits count address units and the low 6 bits count size units on top; bits 6 and 7
// are ignored. With an address unit of 2048 and a size unit of 32, address 0x00000203 gives 2 *
// 2048 + 3 * 32 = 4192. The value 0xFFFFFFFF stands for no address.
int64_t KWI_AllDataHeaderBase::AddrToOffset(uint32_t address) {
  int32_t s = GetSizeUnit();
  int32_t a = GetAddrUnit();
  status_ = 0;
  if (s < 0 || a < 0 || address == 0xFFFFFFFFu) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  return static_cast<int64_t>(address >> 8) * a + static_cast<int64_t>(address & 63) * s;
}

// Only the low 16 bits count. The product is formed in 64 bits because 65535 units of 65535 bytes
// would not fit in 32.
int64_t KWI_AllDataHeaderBase::SizeToBytes(uint32_t size) {
  int32_t s = GetSizeUnit();
  status_ = 0;
  if (s < 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  return static_cast<int64_t>(size & 0xFFFF) * s;
}

// An entry with address 0xFFFFFFFF still answers 1, with offset -1 and status_ 0, so callers have
// to look at the offset as well as at the result.
int KWI_AllDataHeaderBase::GetDirEntry(KWI_DirEntry* entry, int32_t kind) {
  status_ = 0;
  if (!data_) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  // Kinds past the last whole entry would read beyond the header.
  if (!entry || kind < 0 || kind >= KWI_DIR_KINDS) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  // An entry is an address of two words, high word first, a size word and six name units: 4 + 2 +
  // 12 = 18 bytes. Kind 112 ends at 2048 + 18 * 113 = 4082, still inside the header.
  const uint8_t* e = data_ + KWI_HDR_DIR + KWI_DIR_ENTRY_SIZE * kind;
  uint32_t address = (static_cast<uint32_t>(KWI_Host16(e)) << 16) | KWI_Host16(e + 2);
  entry->offset = AddrToOffset(address);
  entry->size = SizeToBytes(KWI_Host16(e + 4));
  // Names of kinds 0 and 1 were swapped back at load; the others still lie swapped in the block.
  std::memset(entry->name, 0, sizeof entry->name);
  bool swapped = kind != 0 && kind != 1;
  for (int i = 0; i < 6; ++i) {
    uint8_t lo = e[6 + 2 * i], hi = e[7 + 2 * i];
    WCHAR c = swapped ? static_cast<WCHAR>((lo << 8) | hi) : static_cast<WCHAR>((hi << 8) | lo);
    // A name of six units has no NUL in the entry; the cleared buffer behind it ends the string.
    if (c == 0) break;
    entry->name[i] = c;
  }
  // The name is joined to the map root by whoever opens the file: one that could name a file
  // outside the data set (a separator, a drive mark, a dot component) is no usable entry.
  if (entry->name[0] != 0 && !KWI_IsPlainFileName(entry->name)) {
    std::memset(entry->name, 0, sizeof entry->name);
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  // An entry without a name gets the loaded file's own name, the part of path_ behind the last
  // backslash: for "C:\MAP\ALLDATA.KWI" start becomes 7 and the name "ALLDATA.KWI".
  if (entry->name[0] == 0 && path_) {
    size_t n = KWI_WLen(path_, KWI_PATH_CHARS - 1);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      if (path_[i] == u'\\') start = i + 1;
    }
    for (size_t i = start; i < n; ++i) entry->name[i - start] = path_[i];
  }
  status_ = 0;
  return 1;
}

int32_t KWI_AllDataHeaderBase::GetSizeUnit() {
  status_ = 0;
  if (!data_) return -1;
  return KWI_Host16(data_ + KWI_HDR_SIZE_UNIT);
}

int32_t KWI_AllDataHeaderBase::GetAddrUnit() {
  status_ = 0;
  if (!data_) return -1;
  return KWI_Host16(data_ + KWI_HDR_ADDR_UNIT);
}

// These blocks lie before the words that Load converts, so their numbers are still big-endian as
// in the file and must not be read with KWI_Host16. Byte 9 is skipped. textSize may be at most 52,
// the room in text; a shorter text leaves the rest zero.
int KWI_AllDataHeaderBase::GetIdBlock(uint32_t at, uint32_t textSize, KWI_IdBlock* out) {
  status_ = 0;
  if (!data_ || !out) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  const uint8_t* p = data_ + at;
  *out = KWI_IdBlock();
  out->values[0] = KWI_Be32(p);
  out->values[1] = KWI_Be32(p + 4);
  out->values[2] = p[8];
  out->values[3] = KWI_Be16(p + 10);
  std::memcpy(out->text, p + 12, textSize);
  return 1;
}

int KWI_AllDataHeaderBase::GetIdBlock1(KWI_IdBlock* out) { return GetIdBlock(KWI_HDR_ID1, 52, out); }
int KWI_AllDataHeaderBase::GetIdBlock2(KWI_IdBlock* out) { return GetIdBlock(KWI_HDR_ID2, 52, out); }
int KWI_AllDataHeaderBase::GetIdBlock3(KWI_IdBlock* out) { return GetIdBlock(KWI_HDR_ID3, 20, out); }

namespace {
// The field is copied whole and no terminator is added, so a text that fills its field arrives
// without a NUL.
int CopyOut(const uint8_t* data, uint32_t at, uint32_t size, uint8_t* out, AL_Status* status) {
  *status = 0;
  if (!data || !out) {
    *status = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  std::memcpy(out, data + at, size);
  return 1;
}
}  // namespace

int KWI_AllDataHeaderBase::GetInfoText(uint8_t out[64]) {
  return CopyOut(data_, KWI_HDR_INFO, 64, out, &status_);
}
int KWI_AllDataHeaderBase::GetVersionText(uint8_t out[64]) {
  return CopyOut(data_, KWI_HDR_VERSION, 64, out, &status_);
}
int KWI_AllDataHeaderBase::GetRegionText(uint8_t out[128]) {
  return CopyOut(data_, KWI_HDR_REGION, 128, out, &status_);
}
int KWI_AllDataHeaderBase::GetAttributeBlock(uint8_t out[32]) {
  return CopyOut(data_, KWI_HDR_ATTR_BLOCK, 32, out, &status_);
}

// A region text other than the two compared here is not a failure: the answer is 1 with *id left
// at -1.
int KWI_AllDataHeaderBase::GetRegion(int32_t* id) {
  status_ = KWI_ST_BUSY;
  if (!id) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  *id = -1;
  // One byte longer than the field, so strcmp finds a NUL even when the text uses all 128 bytes.
  uint8_t text[129] = {};
  if (!GetRegionText(text)) return 0;
  status_ = 0;
  const char* t = reinterpret_cast<const char*>(text);
  if (std::strcmp(t, "EU") == 0) *id = 1;
  if (std::strcmp(t, "US/Canada") == 0) *id = 2;
  return 1;
}

// The top three bits of the byte, highest first: 0xA0 gives 1, 0, 1.
int KWI_AllDataHeaderBase::GetAttributeFlags(uint8_t out[3]) {
  status_ = 0;
  if (!data_ || !out) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  uint8_t b = data_[KWI_HDR_ATTR_FLAGS];
  out[0] = (b >> 7) & 1;
  out[1] = (b >> 6) & 1;
  out[2] = (b >> 5) & 1;
  return 1;
}

// "DATA VERSION 01/02/03/04" gives 0x01020304, one nibble per digit. A text of another form still
// answers 1, with 0xFFFFFFFF, a value that decimal digits cannot produce.
int KWI_AllDataHeaderBase::GetDataVersion(KWI_DataVersion* out) {
  if (!out) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  status_ = 0;
  out->version = 0;
  if (!data_) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  std::memcpy(out->dataId, data_ + KWI_HDR_ID2, 12);
  static const char kPrefix[] = "DATA VERSION ";
  const uint8_t* t = data_ + KWI_HDR_VERSION;
  const uint32_t prefix = sizeof kPrefix - 1;
  uint32_t v = 0;
  bool ok = std::memcmp(t, kPrefix, prefix) == 0;
  uint32_t at = prefix;
  for (int g = 0; ok && g < 4; ++g) {
    for (int d = 0; d < 2; ++d) {
      int digit = DigitValue(t[at++], false);
      if (digit < 0) {
        ok = false;
        break;
      }
      v = (v << 4) | static_cast<uint32_t>(digit);
    }
    if (!ok) break;
    // Groups are separated by '/', and the last one ends the text (or its field).
    if (g < 3) {
      if (t[at++] != '/') ok = false;
    } else if (at < 64 && t[at] != 0) {
      ok = false;
    }
  }
  out->version = ok ? v : 0xFFFFFFFFu;
  return 1;
}

// Texts of another form share the version 0xFFFFFFFF, so between two of those the data id alone
// decides.
int KWI_AllDataHeaderBase::IsSameDataVersion(const KWI_DataVersion* version) {
  if (!version) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  KWI_DataVersion mine;
  if (!GetDataVersion(&mine)) return 0;
  return std::memcmp(mine.dataId, version->dataId, 12) == 0 && mine.version == version->version;
}

// Without data the answer is -1, which is also nonzero, so callers should compare with 1.
int32_t KWI_AllDataHeaderBase::GetOptionFlag7() {
  status_ = 0;
  if (!data_) return -1;
  return (data_[KWI_HDR_OPTION_FLAGS] >> 7) & 1;
}

int32_t KWI_AllDataHeaderBase::GetOptionFlag6() {
  status_ = 0;
  if (!data_) return -1;
  return (data_[KWI_HDR_OPTION_FLAGS] >> 6) & 1;
}

// An entry is a 4-character key followed by 28 bytes of value, and a zero first byte ends the
// list. The result points into the header block, and its text need not end with a NUL.
const uint8_t* KWI_AllDataHeaderBase::FindKey(const char key[4]) {
  const uint8_t* area = GetKeyArea();
  if (!area) return nullptr;
  // Only whole entries: the last 20 bytes of the area hold no entry.
  for (uint32_t at = 0; at + KWI_HDR_KEY_ENTRY <= KWI_HDR_KEYS_SIZE; at += KWI_HDR_KEY_ENTRY) {
    const uint8_t* e = area + at;
    if (e[0] == 0) return nullptr;
    if (std::memcmp(e, key, 4) == 0) return e + 4;
  }
  return nullptr;
}

int32_t KWI_AllDataHeaderBase::GetKeyDYER() {
  const uint8_t* v = FindKey("DYER");
  return v ? static_cast<int32_t>(ParseDigits(v, 4, false)) : -1;
}
// Two packed digits give at most 0x99, which is 153, so 255 can only mean that there is no value.
int32_t KWI_AllDataHeaderBase::GetKeyDMNT() {
  const uint8_t* v = FindKey("DMNT");
  return v ? static_cast<int32_t>(ParseDigits(v, 2, false)) : 255;
}
int32_t KWI_AllDataHeaderBase::GetKeyTYER() {
  const uint8_t* v = FindKey("TYER");
  return v ? static_cast<int32_t>(ParseDigits(v, 4, false)) : -1;
}
int32_t KWI_AllDataHeaderBase::GetKeyTMNT() {
  const uint8_t* v = FindKey("TMNT");
  return v ? static_cast<int32_t>(ParseDigits(v, 2, false)) : 255;
}
// The 64-bit result keeps the largest value, 0xFFFFFFFF, apart from the -1 of a missing key.
int64_t KWI_AllDataHeaderBase::GetKeyVDID() {
  const uint8_t* v = FindKey("VDID");
  return v ? ParseDigits(v, 8, true) : -1;
}
// Only the first character of the value counts; anything but '0' or '1' there gives 2.
int32_t KWI_AllDataHeaderBase::GetKeyDKNM() {
  const uint8_t* v = FindKey("DKNM");
  if (!v) return -1;
  return v[0] == '0' ? 0 : v[0] == '1' ? 1 : 2;
}

// ---- The header in its memory block ----
KWI_AllDataHeader::KWI_AllDataHeader() {
  // The block address may be null at this point; Load asks for it again. path_ points at the
  // shared buffer, so a path set through another object is seen here too.
  data_ = static_cast<uint8_t*>(KWI_HeaderBlockAddr());
  path_ = s_path;
  size_ = KWI_HEADER_SIZE;
}

void KWI_AllDataHeader::ResetLoaded() {
  s_loaded = false;
  std::memset(s_path, 0, sizeof s_path);
}

bool KWI_AllDataHeader::IsLoaded() {
  status_ = 0;
  if (s_loaded) return true;
  status_ = KWI_ST_FILE;
  return false;
}

const uint8_t* KWI_AllDataHeader::GetData() { return s_loaded ? data_ : nullptr; }

// The buffer is cleared before the copy, so path must not point into it. At most 127 units are
// kept, which leaves the terminator.
void KWI_AllDataHeader::SetPath(const WCHAR* path) {
  std::memset(s_path, 0, sizeof s_path);
  if (path) {
    size_t n = KWI_WLen(path, KWI_PATH_CHARS - 1);
    std::memcpy(s_path, path, n * sizeof(WCHAR));
  }
  path_ = s_path;
}

// Once a header is loaded, a further call answers 1 without looking at its path; loading another
// file takes ResetLoaded first. The file is read straight into the shared block, so a failed read
// may leave changed bytes there, and the flag stays false.
int KWI_AllDataHeader::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (s_loaded) {
    status_ = 0;
    return 1;
  }
  if (!data_) data_ = static_cast<uint8_t*>(KWI_HeaderBlockAddr());
  if (!data_) {
    status_ = KWI_ST_NO_MEMORY;
    return 0;
  }
  // A path that does not fit the class-wide buffer could not be handed out again.
  if (!path || KWI_WLen(path, KWI_PATH_CHARS) >= KWI_PATH_CHARS) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  KWI_DataFile file;
  if (KWI_HeaderBlockSize() < KWI_HEADER_SIZE) {
    status_ = KWI_ST_NO_MEMORY;
  } else {
    uint32_t got = 0;
    bool ok = file.Open(path) && file.Seek(0, 0) && file.Read(data_, KWI_HEADER_SIZE, &got);
    // A file shorter than the header is no header: its directory would be read from the zeroed tail.
    status_ = ok && got == KWI_HEADER_SIZE ? 0 : KWI_ST_FILE;
  }
  file.Close();
  if (status_ != 0) return 0;
  SetPath(path);
  // From here on the block is changed in place. Each swap undoes itself when repeated, so this
  // part has to run exactly once per read, which the loaded flag ensures.
  KWI_SwapWords(data_ + KWI_HDR_WORDS, 8);
  KWI_SwapWord(data_ + KWI_HDR_SIZE_UNIT);
  KWI_SwapWord(data_ + KWI_HDR_ADDR_UNIT);
  KWI_SwapWords(data_ + KWI_HDR_DIR, (KWI_HEADER_SIZE - KWI_HDR_DIR) / 2);
  // The directory was swapped as a whole for its address and size words. Swapping the names of
  // kinds 0 and 1 again restores them, and GetDirEntry relies on just these two being restored.
  KWI_SwapWords(data_ + KWI_HDR_DIR + 6, 6);
  KWI_SwapWords(data_ + KWI_HDR_DIR + KWI_DIR_ENTRY_SIZE + 6, 6);
  s_loaded = true;
  status_ = 0;
  return 1;
}

// ---- Readers with the loaded check ----
#define KWI_CHECKED(type, name, params, args, notLoaded) \
  type KWI_AllDataHeader::name params {                  \
    if (!IsLoaded()) return notLoaded;                   \
    return KWI_AllDataHeaderBase::name args;             \
  }

// The generated methods call the base version by its qualified name, which avoids calling
// themselves. Inside it, calls such as GetSizeUnit are virtual and pass the check again.
// GetKeyDKNM answers 2 when nothing is loaded but -1 when the key is missing.
KWI_CHECKED(const uint8_t*, GetExtraArea, (), (), nullptr)
KWI_CHECKED(const uint8_t*, GetKeyArea, (), (), nullptr)
KWI_CHECKED(int64_t, AddrToOffset, (uint32_t address), (address), -1)
KWI_CHECKED(int64_t, SizeToBytes, (uint32_t size), (size), -1)
KWI_CHECKED(int, GetDirEntry, (KWI_DirEntry * entry, int32_t kind), (entry, kind), 0)
KWI_CHECKED(int32_t, GetSizeUnit, (), (), -1)
KWI_CHECKED(int32_t, GetAddrUnit, (), (), -1)
KWI_CHECKED(int, GetIdBlock1, (KWI_IdBlock * out), (out), 0)
KWI_CHECKED(int, GetIdBlock2, (KWI_IdBlock * out), (out), 0)
KWI_CHECKED(int, GetIdBlock3, (KWI_IdBlock * out), (out), 0)
KWI_CHECKED(int, GetInfoText, (uint8_t out[64]), (out), 0)
KWI_CHECKED(int, GetVersionText, (uint8_t out[64]), (out), 0)
KWI_CHECKED(int, GetRegionText, (uint8_t out[128]), (out), 0)
KWI_CHECKED(int, GetRegion, (int32_t * id), (id), 0)
KWI_CHECKED(int, GetAttributeFlags, (uint8_t out[3]), (out), 0)
KWI_CHECKED(int, GetAttributeBlock, (uint8_t out[32]), (out), 0)
KWI_CHECKED(int, GetDataVersion, (KWI_DataVersion * out), (out), 0)
KWI_CHECKED(int, IsSameDataVersion, (const KWI_DataVersion* version), (version), 0)
KWI_CHECKED(int32_t, GetOptionFlag7, (), (), -1)
KWI_CHECKED(int32_t, GetOptionFlag6, (), (), -1)
KWI_CHECKED(int32_t, GetKeyDYER, (), (), -1)
KWI_CHECKED(int32_t, GetKeyDMNT, (), (), 255)
KWI_CHECKED(int32_t, GetKeyTYER, (), (), -1)
KWI_CHECKED(int32_t, GetKeyTMNT, (), (), 255)
KWI_CHECKED(int64_t, GetKeyVDID, (), (), -1)
KWI_CHECKED(int32_t, GetKeyDKNM, (), (), 2)

#undef KWI_CHECKED
