/*
 * Builds a facility record from a list of tagged fields in a file. The record is found either by
 * file code and offset, for grid files through a point entry, or by position and absolute offset.
 * ReadTaggedRecord walks the fields and ReadField stores most values straight into the record,
 * while address codes and address text wait in FieldsRead until ComposeAddress joins them at the
 * end. The public functions take the query lock and call the Inner ones, which expect their caller
 * to hold it.
 */
#include "searchdb/sch_poi.h"

#include <cstring>
#include <string>

#include "searchdb/detail/sch_inner.h"
#include "searchdb/sch_records.h"
#include "wincompat/wstring.h"

namespace {

constexpr int kMaxAddressCodes = 5;
constexpr uint32_t kPointEntryBytes = 14;
constexpr uint32_t kPointFixedBytes = 10;  // longitude, latitude, kind before the point's name

// A UTF-16LE text of the file: the first SCH_MAX_TEXT_BYTES bytes in whole units.
bool ReadText(SCH_File& f, uint64_t at, uint64_t length, std::u16string* out) {
  // The 64-bit length is limited before it is narrowed. A length of 7 reads 6 bytes, or 3
  // characters; a length of 5000 reads 2048 bytes.
  uint32_t n = static_cast<uint32_t>(length < SCH_MAX_TEXT_BYTES ? length : SCH_MAX_TEXT_BYTES) & ~1u;
  uint8_t bytes[SCH_MAX_TEXT_BYTES];
  if (!f.Read(at, bytes, n)) return false;
  out->resize(n / 2);
  for (uint32_t i = 0; i < n / 2; ++i) (*out)[i] = static_cast<char16_t>(SCH_Le16(bytes + 2 * i));
  return true;
}

// What the fields of one record gave beyond the record's own setters.
struct FieldsRead {
  DWORD codes[kMaxAddressCodes] = {};
  int codeCount = 0;
  bool hasAddressText = false;
  std::u16string addressText;
};

// Continues a name or reading that an earlier field has set; without one the tail becomes the
// whole text. The field order in the file matters, because types 33 and 34 replace the text
// instead of extending it.
void AppendText(SCH_PoiRecord* r, bool reading, const std::u16string& tail) {
  const WCHAR* head = reading ? r->GetReading() : r->GetName();
  std::u16string joined = (head ? std::u16string(head) : std::u16string()) + tail;
  if (reading) r->SetReading(joined.c_str());
  else r->SetName(joined.c_str());
}

// A value that does not fit its type or cannot be read leaves the record as it was. The caller
// moves on by the stored length either way, so nothing here has to report how much was used.
void ReadField(SCH_File& f, uint32_t type, uint64_t at, uint64_t length, SCH_PoiRecord* r, FieldsRead* got) {
  uint8_t v[4];
  switch (type) {
    case 1:
    case 2:
      // A number whose length is not its type's width is not a number of that type: skip it.
      if (length != 2 || !f.Read(at, v, 2)) return;
      if (type == 1) r->SetClassCode(static_cast<SHORT>(SCH_Le16(v)));
      else r->SetSecondCode(static_cast<SHORT>(SCH_Le16(v)));
      return;
    case 3:
    case 4:
      if (length != 4 || !f.Read(at, v, 4)) return;
      if (type == 3) r->SetLongitude(static_cast<LONG>(SCH_Le32(v)));
      else r->SetLatitude(static_cast<LONG>(SCH_Le32(v)));
      return;
    // The five types share one array, filled in file order and not by type number; codes beyond
    // the fifth are dropped.
    case 5: case 6: case 7: case 8: case 9:
      if (length != 4 || !f.Read(at, v, 4)) return;
      if (got->codeCount < kMaxAddressCodes) got->codes[got->codeCount++] = SCH_Le32(v);
      return;
    case 36:
    case 42: {
      uint8_t bcd[SCH_MAX_BCD_CHARS / 2];
      uint32_t n = static_cast<uint32_t>(length < sizeof bcd ? length : sizeof bcd);
      if (!f.Read(at, bcd, n)) return;
      WCHAR digits[SCH_MAX_BCD_CHARS + 1];
      SCH_UnpackBcdDigits(bcd, static_cast<int>(n), digits);
      if (type == 36) r->SetTelephone(digits);
      else r->SetTelephone2(digits);
      return;
    }
    case 63: {
      uint8_t fixed[kPointFixedBytes];
      // The minimum length also keeps the subtraction for the name from wrapping below zero.
      if (length < kPointFixedBytes || !f.Read(at, fixed, kPointFixedBytes)) return;
      std::u16string name;
      // The name is read before the point is created, so a failed read leaves nothing to free.
      if (!ReadText(f, at + kPointFixedBytes, length - kPointFixedBytes, &name)) return;
      SCH_PoiPointList* list = r->GetPointList();
      SCH_PoiPoint* p = list ? SCH_PoiPoint::New() : nullptr;
      if (!p) return;
      p->SetLongitude(static_cast<LONG>(SCH_Le32(fixed)));
      p->SetLatitude(static_cast<LONG>(SCH_Le32(fixed + 4)));
      p->SetKind(SCH_Le16(fixed + 8));
      p->SetName(name.c_str());
      // A point the list did not accept still belongs to this function.
      if (list->Add(p) < 0) SCH_PoiPoint::Delete(p);
      return;
    }
    case 10: case 20: case 21: case 33: case 34: case 35: case 37: case 40: case 41: case 53: case 54: {
      std::u16string text;
      if (!ReadText(f, at, length, &text)) return;
      switch (type) {
        case 10: r->SetExtraText1(text.c_str()); break;
        case 20: r->SetSubName(text.c_str()); break;
        case 21: r->SetSubNameReading(text.c_str()); break;
        case 33: r->SetName(text.c_str()); break;
        case 34: r->SetReading(text.c_str()); break;
        case 35:
          // The flag tells an empty address field from none: without address codes, the first sets
          // an empty address and the second leaves the record's address alone.
          got->hasAddressText = true;
          got->addressText = text;
          break;
        case 37: r->SetNote(text.c_str()); break;
        case 40: r->SetExtraText2(text.c_str()); break;
        case 41: r->SetExtraText3(text.c_str()); break;
        case 53: AppendText(r, false, text); break;
        case 54: AppendText(r, true, text); break;
        default: break;
      }
      return;
    }
    default:
      // 11-19 (numbers not kept), 38, 39 and unknown types: skipped by their length.
      return;
  }
}

// Fields in file order; a field whose length leaves the file ends the record with what was read.
void ReadTaggedRecord(SCH_File& f, uint64_t at, SCH_PoiRecord* r, FieldsRead* got) {
  uint8_t count = 0;
  // Failures in here are not reported: the record keeps the fields read so far, and the callers
  // still return SCH_OK.
  if (!f.Read(at, &count, 1)) return;
  ++at;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t tag = 0;
    if (!f.Read(at, &tag, 1)) return;
    ++at;
    // The tag's upper two bits give the number of length bytes less one, and the low six the type.
    // Tag 0x61 is type 33 with two length bytes; 0x10 0x01 then mean 0x0110 = 272, lowest byte
    // first.
    uint32_t lengthBytes = (tag >> 6) + 1u;
    uint8_t lb[4] = {};
    if (!f.Read(at, lb, lengthBytes)) return;
    at += lengthBytes;
    uint64_t length = 0;
    for (uint32_t k = lengthBytes; k-- > 0;) length = (length << 8) | lb[k];
    if (!f.Holds(at, length)) return;
    ReadField(f, tag & 0x3F, at, length, r, got);
    // Advances by the full length even when the value was shortened or skipped, which keeps the
    // next tag aligned.
    at += length;
  }
}

// The address: the composed names of the record's address levels followed by its own address text.
void ComposeAddress(const WCHAR* addressFolder, const FieldsRead& got, SCH_PoiRecord* r) {
  if (got.codeCount == 0) {
    if (got.hasAddressText) r->SetAddress(got.addressText.c_str());
    return;
  }
  WCHAR composed[SCH_ADDRESS_TEXT_CHARS];
  // Terminated beforehand, so the text can be joined below even if the composer writes nothing.
  composed[0] = 0;
  SCH_ComposeAddressTextInner(addressFolder, got.codes, got.codeCount, composed, SCH_ADDRESS_TEXT_CHARS);
  std::u16string address = std::u16string(composed) + got.addressText;
  r->SetAddress(address.c_str());
}

// A null head counts as empty, but tail must not be null; the callers test it first.
std::u16string WithParenthesised(const WCHAR* head, const WCHAR* tail) {
  return std::u16string(head ? head : u"") + u"（" + tail + u"）";
}

}  // namespace

int SCH_UnpackBcdDigits(const uint8_t* bytes, int count, WCHAR* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    for (int nibble : {bytes[i] >> 4, bytes[i] & 0x0F}) {
      // The bytes 0x03 0xAF give "03-" and then NUL. A nibble of 15 thus ends the text for anyone
      // reading up to the terminator, although the returned count still includes it.
      out[n++] = nibble <= 9 ? static_cast<WCHAR>(u'0' + nibble) : nibble <= 14 ? u'-' : u'\0';
    }
  }
  out[n] = 0;
  return n;
}

LONG SCH_ReadPoiRecord(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD fileCode, DWORD offset,
                          SCH_PoiRecord* record) {
  SCH_QueryLock lock;
  return SCH_ReadPoiRecordInner(poiFolder, addressFolder, fileCode, offset, record);
}

LONG SCH_ReadPoiRecordAt(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG longitude, LONG latitude,
                            DWORD recordOffset, SCH_PoiRecord* record) {
  SCH_QueryLock lock;
  return SCH_ReadPoiRecordAtInner(poiFolder, addressFolder, longitude, latitude, recordOffset, record);
}

LONG SCH_ReadPoiRecordInner(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD fileCode, DWORD offset,
                            SCH_PoiRecord* record) {
  WCHAR path[MAX_PATH];
  // A negative family means the code names no file. Family 0 is a grid file, where the offset
  // leads to a point entry; in the others it is the record's own position.
  int family = SCH_MakePoiFileName(poiFolder, addressFolder, fileCode, path);
  SCH_File f;
  if (family < 0 || !f.Open(path)) return SCH_FAIL;
  uint64_t recordAt = offset;
  if (family == 0) {
    DWORD lat2 = (fileCode % 100) / 10;
    DWORD lon2 = fileCode % 10;
    uint32_t block = 0;
    uint8_t entry[kPointEntryBytes];
    // A reference into a square without a block, or to an entry beyond the file, names no
    // facility: it fails as a missing file does.
    if (!f.ReadLe32(4 * (lat2 + lon2 * 8), &block) || block == SCH_ABSENT ||
        !f.Read(uint64_t(block) + offset, entry, kPointEntryBytes)) {
      return SCH_FAIL;
    }
    // The class code is stored high byte first, unlike the other numbers of the entry. These
    // values are set before the tagged fields are read, so fields of types 1, 3 and 4 replace
    // them.
    record->SetClassCode(static_cast<SHORT>(SCH_Be16(entry)));
    record->SetLongitude(static_cast<LONG>(SCH_Le32(entry + 2)));
    record->SetLatitude(static_cast<LONG>(SCH_Le32(entry + 6)));
    // The entry's last number counts from the start of the block, not of the file.
    recordAt = uint64_t(block) + SCH_Le32(entry + 10);
  }
  FieldsRead got;
  ReadTaggedRecord(f, recordAt, record, &got);
  f.Close();
  ComposeAddress(addressFolder, got, record);
  return SCH_OK;
}

LONG SCH_ReadPoiRecordAtInner(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG longitude, LONG latitude,
                              DWORD recordOffset, SCH_PoiRecord* record) {
  WCHAR path[MAX_PATH];
  SCH_GridCell cell(longitude, latitude);
  SCH_File f;
  if (SCH_MakePoiFileName(poiFolder, addressFolder, static_cast<DWORD>(cell.SecondCode()), path) < 0 ||
      !f.Open(path)) {
    return SCH_FAIL;
  }
  FieldsRead got;
  ReadTaggedRecord(f, recordOffset, record, &got);
  f.Close();
  // Done only after the whole record is read, since the sub-name may come before the name or its
  // continuation. SCH_ReadPoiRecordInner leaves the names without this addition.
  if (record->GetSubName() && record->GetSubName()[0]) {
    record->SetName(WithParenthesised(record->GetName(), record->GetSubName()).c_str());
  }
  if (record->GetSubNameReading() && record->GetSubNameReading()[0]) {
    record->SetReading(WithParenthesised(record->GetReading(), record->GetSubNameReading()).c_str());
  }
  ComposeAddress(addressFolder, got, record);
  return SCH_OK;
}
