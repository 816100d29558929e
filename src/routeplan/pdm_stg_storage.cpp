/*
 * Keeps a 4,096-byte settings body in memory and moves it to and from a small file with a 12-byte
 * header of magic, version and body size. Getters load the body on first use, from the file if it
 * passes the header checks and otherwise from defaults; setters compare and write in memory
 * without loading, and the file changes on a save. Init or Load therefore has to come before
 * setters and saves, because the first load replaces the whole body. Point accessors turn an index
 * or key into a body offset that depends on the stored point count, so the count must be set
 * before the points.
 */
#include "routeplan/pdm_stg_storage.h"

#include <cstring>
#include <string>

#include "platform/log.h"
#include "routeplan/path_bytes.h"
#include "wincompat/winbase.h"

namespace {

const WCHAR kSource[] = u"PDM_STG_Storage";
const WCHAR kFileName[] = u"\\ROUTESTG.DAT";
// Magic and version are four bare characters without a terminating zero, so they are compared and
// copied with a length of 4 and must not be handled as C strings.
const char kMagic[4] = {'R', 'S', 'T', 'G'};
const char kVersion[4] = {'2', '.', '0', '1'};
constexpr uint32_t kStateCounted = 3;
// Offset within a point record, unlike kPointCount below, which is an offset in the body.
constexpr uint32_t kPointState = 8;
constexpr uint32_t kPointCount = 70;
constexpr uint16_t kMaxPointIndex = PDM_STG_POINT_RECORDS - 1;

// Ties a value at a body offset to its trace text; SetTracedWord looks for a row where both offset
// and value match.
struct StatusText {
  uint32_t offset;
  uint32_t value;
  const char16_t* text;
};
const StatusText kStatusTexts[] = {
    {0, PDM_STG_ROUTE_STATUS_NONE, u"RouteStatus => PDM_STG_ROUTE_STATUS_NONE"},
    {0, PDM_STG_ROUTE_STATUS_COMP, u"RouteStatus => PDM_STG_ROUTE_STATUS_COMP"},
    {0, PDM_STG_ROUTE_STATUS_HALF, u"RouteStatus => PDM_STG_ROUTE_STATUS_HALF"},
    {4, PDM_STG_CURRENT_GUIDE_OFF, u"CurrentGuide => PDM_STG_CURRENT_GUIDE_OFF"},
    {4, PDM_STG_CURRENT_GUIDE_ON, u"CurrentGuide => PDM_STG_CURRENT_GUIDE_ON"},
    {4, PDM_STG_CURRENT_GUIDE_STOP, u"CurrentGuide => PDM_STG_CURRENT_GUIDE_STOP"},
};

// Reads a 2- or 4-byte little-endian field. The cast back to T restores the sign for the int16_t
// rows; a type of another size than 4 would be read as 2 bytes, so new field types need one of
// these two sizes.
template <typename T>
T ReadLe(const uint8_t* p) {
  if constexpr (sizeof(T) == 4) {
    return static_cast<T>(PATH_Le32(p));
  } else {
    return static_cast<T>(PATH_Le16(p));
  }
}

template <typename T>
void WriteLe(uint8_t* p, T v) {
  if constexpr (sizeof(T) == 4) {
    PATH_PutLe32(p, static_cast<uint32_t>(v));
  } else {
    PATH_PutLe16(p, static_cast<uint16_t>(v));
  }
}

// std::to_string yields ASCII digits, so widening them one by one gives valid UTF-16.
std::u16string Number(size_t n) {
  std::u16string text;
  for (const char c : std::to_string(n)) text.push_back(static_cast<char16_t>(c));
  return text;
}

// Why the file's bytes are not a route setting of this version: "" when they are. The body has no
// check of its own: a changed byte inside it is taken as it stands.
std::u16string FileFault(bool read, const std::string& file) {
  if (!read) return u"the file cannot be read";
  // The length test has to precede the header tests: they read bytes 0 to 11 directly, which is in
  // range once the file is known to hold 12 + 4096 = 4108 bytes.
  if (file.size() != PDM_STG_FILE_SIZE)
    return u"the file has " + Number(file.size()) + u" bytes, not " + Number(PDM_STG_FILE_SIZE);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
  if (std::memcmp(bytes, kMagic, 4) != 0) return u"its magic is not RSTG";
  if (std::memcmp(bytes + 4, kVersion, 4) != 0) return u"its version is not 2.01";
  if (PATH_Le32(bytes + 8) != PDM_STG_BODY_SIZE) return u"its body size is not " + Number(PDM_STG_BODY_SIZE);
  return std::u16string();
}

}  // namespace

// The body is zeroed but not loaded, and loaded_ stays 0 until Init, Load or a getter runs.
// Loading from here would also miss a derived class's ImagePresent, since virtual calls in a
// constructor do not reach overrides.
PDM_STG_Storage::PDM_STG_Storage() {
  std::memset(body_, 0, sizeof body_);
  image_.SetAll(kFileName, u"RSTG", u"2.01", PDM_STG_BODY_SIZE, PDM_STG_FILE_SIZE);
}

// Dropping the loaded mark forces a fresh load even on a second call, which discards changes that
// were not saved.
void PDM_STG_Storage::Init() {
  loaded_ = 0;
  EnsureLoaded();
}

// The zero fill also sets the point count to 0, so after defaults the point accessors refuse with
// an index or key error until SetHalf70 stores at least 2. Works on a caller's buffer, which must
// hold the full 4,096 bytes.
void PDM_STG_Storage::SetDefaults(uint8_t* body) {
  std::memset(body, 0, PDM_STG_BODY_SIZE);
  PATH_PutLe32(body + 100, 500);
  PATH_PutLe32(body + 104, 100);
  for (uint32_t r = 0; r < PDM_STG_POINT_RECORDS; ++r) {
    PATH_PutLe16(body + PDM_STG_POINTS + PDM_STG_POINT_SIZE * r + 12, 0xFFFF);
  }
}

void PDM_STG_Storage::EnsureLoaded() {
  if (!loaded_) LoadStep();
}

// The body counts as loaded even when the file was refused. Later getters then work on the
// defaults and return 0 without reading the file again; the failure remains visible through
// loadStatus_.
AL_Status PDM_STG_Storage::LoadStep() {
  loadStatus_ = ImagePresent() ? ReadStep() : DefaultsStep();
  loaded_ = 1;
  return loadStatus_;
}

AL_Status PDM_STG_Storage::DefaultsStep() {
  SetDefaults(body_);
  return 0;
}

// A failed attribute query counts as no file, whatever the reason, and leads to defaults without a
// damage report.
bool PDM_STG_Storage::ImagePresent() const {
  return GetFileAttributesW(image_.GetFileName()) != INVALID_FILE_ATTRIBUTES;
}

AL_Status PDM_STG_Storage::ReadStep() {
  const std::u16string path = image_.GetFileName();
  std::string file;
  // FileFault takes the file by reference, so it sees the bytes just read whichever argument is
  // evaluated first; passing it by value would lose that guarantee.
  const std::u16string fault = FileFault(AL_File_ReadWhole(path, &file), file);
  // A file from elsewhere or cut short is not taken: the body keeps its defaults, and the damaged
  // file is kept aside before the next save writes over it.
  if (!fault.empty()) {
    SetDefaults(body_);
    LOG_ReportError(kSource, __LINE__, PDM_STG_ERR_FILE_DAMAGED, AL_NO_OPTION);
    AL_File_KeepAndTellDamage(path, fault);
    return PDM_STG_ERR_FILE_DAMAGED;
  }
  std::memcpy(body_, file.data() + PDM_STG_FILE_HEADER_SIZE, PDM_STG_BODY_SIZE);
  return 0;
}

// Mode 1 reports success without touching the file; other modes write the body. Save passes 0.
AL_Status PDM_STG_Storage::SaveStep(uint32_t mode) {
  if (mode == 1) return 0;
  return WriteImage(body_);
}

// Builds the whole 4,108-byte image in memory, with the same header fields that FileFault tests; a
// change to one side must be made to the other, or saved files are refused at the next load.
AL_Status PDM_STG_Storage::WriteImage(const uint8_t* body) {
  std::string file(PDM_STG_FILE_SIZE, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(file.data());
  std::memcpy(bytes, kMagic, 4);
  std::memcpy(bytes + 4, kVersion, 4);
  PATH_PutLe32(bytes + 8, PDM_STG_BODY_SIZE);
  std::memcpy(bytes + PDM_STG_FILE_HEADER_SIZE, body, PDM_STG_BODY_SIZE);
  std::u16string path = image_.GetFileName();
  std::u16string fresh = path + u".new";
  // The replacement is tried only after the write succeeded. If either step fails the .new file is
  // deleted, while the body in memory is unchanged, so the save can be tried again.
  if (!AL_File_WriteWhole(fresh, file) || !AL_File_Replace(fresh, path)) {
    DeleteFileW(fresh.c_str());
    LOG_ReportError(kSource, __LINE__, PDM_STG_ERR_FILE_WRITE, AL_NO_OPTION);
    return PDM_STG_ERR_FILE_WRITE;
  }
  return 0;
}

bool PDM_STG_Storage::IsTraceOn() const { return LOG_IsCategoryOn(PDM_STG_TRACE_CATEGORY); }

void PDM_STG_Storage::Trace(const char16_t* text) const {
  if (!IsTraceOn()) return;
  std::u16string line = u"PDM_STG: ";
  line += text;
  // The limit covers the 9-character prefix too, which leaves 190 characters for the text.
  if (line.size() > PDM_STG_TRACE_CHARS) line.resize(PDM_STG_TRACE_CHARS);
  LOG_Printf(PDM_STG_TRACE_CATEGORY, u"%s", line.c_str());
}

// Setting the value already held neither traces nor writes, so the trace shows changes only. A
// value without a row in kStatusTexts is still stored, just without a trace line.
void PDM_STG_Storage::SetTracedWord(uint32_t offset, uint32_t value) {
  if (PATH_Le32(body_ + offset) == value) return;
  if (IsTraceOn()) {
    for (const StatusText& t : kStatusTexts) {
      if (t.offset == offset && t.value == value) Trace(t.text);
    }
  }
  PATH_PutLe32(body_ + offset, value);
}

void PDM_STG_Storage::SetRouteStatus(uint32_t value) { SetTracedWord(0, value); }

AL_Status PDM_STG_Storage::GetRouteStatus(uint32_t* value) { return GetValue(0, value); }

void PDM_STG_Storage::SetCurrentGuide(uint32_t value) { SetTracedWord(4, value); }

AL_Status PDM_STG_Storage::GetCurrentGuide(uint32_t* value) { return GetValue(4, value); }

// Does no range check and always returns 0: the offset must come from an accessor row or from a
// successful PointOffset or KeyOffset.
template <typename T>
AL_Status PDM_STG_Storage::SetValue(uint32_t offset, T value) {
  if (ReadLe<T>(body_ + offset) != value) WriteLe<T>(body_ + offset, value);
  return 0;
}

// A null value pointer is accepted: the body is still loaded and the status is 0.
template <typename T>
AL_Status PDM_STG_Storage::GetValue(uint32_t offset, T* value) {
  EnsureLoaded();
  if (value != nullptr) *value = ReadLe<T>(body_ + offset);
  return 0;
}

// A null input leaves the block as it is and still returns 0. The memmove allows the input to lie
// inside the body itself, as a pointer derived from GetBody does, even where the two ranges
// overlap.
AL_Status PDM_STG_Storage::SetBlock(uint32_t offset, const uint8_t* in, uint32_t bytes) {
  if (in != nullptr && std::memcmp(body_ + offset, in, bytes) != 0) std::memmove(body_ + offset, in, bytes);
  return 0;
}

AL_Status PDM_STG_Storage::GetBlock(uint32_t offset, uint8_t* out, uint32_t bytes) {
  EnsureLoaded();
  if (out != nullptr) std::memmove(out, body_ + offset, bytes);
  return 0;
}

// Keys name positions relative to the point count. With a count of 4, key 0 gives record 0, key 5
// gives record 3 and key 1 gives record 4. The result is not held to the eight records here;
// CheckPointIndex does that when KeyOffset passes it on.
uint16_t PDM_STG_Storage::FindPointByKey(uint16_t key) const {
  uint16_t count = PATH_Le16(body_ + kPointCount);
  if (count < 2) return PDM_STG_KEY_NONE;
  switch (key) {
    case 0: return 0;
    case 1: return count;
    case 5: return static_cast<uint16_t>(count - 1);
    default: return PDM_STG_KEY_NONE;
  }
}

AL_Status PDM_STG_Storage::CheckPointIndex(uint16_t index) const {
  uint16_t count = PATH_Le16(body_ + kPointCount);
  // The count is a free value of the body (and of a loaded file): the eighth record is the last.
  if (count < 2 || index > count || index > kMaxPointIndex) return PDM_STG_ERR_INDEX;
  return 0;
}

// Index 2 with field 12 gives 108 + 376 * 2 + 12 = 872. On failure the offset is not written, so
// callers must test the status before using it.
AL_Status PDM_STG_Storage::PointOffset(uint16_t index, uint32_t field, uint32_t* offset) const {
  AL_Status s = CheckPointIndex(index);
  if (s == 0) *offset = PDM_STG_POINTS + PDM_STG_POINT_SIZE * index + field;
  return s;
}

AL_Status PDM_STG_Storage::KeyOffset(uint16_t key, uint32_t field, uint32_t* offset) const {
  uint16_t index = FindPointByKey(key);
  if (index == PDM_STG_KEY_NONE) return PDM_STG_ERR_KEY;
  return PointOffset(index, field, offset);
}

// Changing the count moves no records, but it changes which ones keys 1 and 5 reach and which
// indexes are accepted.
AL_Status PDM_STG_Storage::SetHalf70(uint16_t value) {
  if (value > kMaxPointIndex) return PDM_STG_ERR_INDEX;
  return SetValue<uint16_t>(kPointCount, value);
}

AL_Status PDM_STG_Storage::GetHalf70(uint16_t* value) { return GetValue(kPointCount, value); }

AL_Status PDM_STG_Storage::SetRouteHalf76(uint16_t index, uint16_t value) {
  // The six values fill bytes 76 to 87; index 6 would land on the block at 88.
  if (index >= PDM_STG_ROUTE_HALF_COUNT) return PDM_STG_ERR_SLOT_INDEX;
  return SetValue<uint16_t>(PDM_STG_ROUTE_HALVES + 2u * index, value);
}

AL_Status PDM_STG_Storage::GetRouteHalf76(uint16_t index, uint16_t* value) {
  if (index >= PDM_STG_ROUTE_HALF_COUNT) return PDM_STG_ERR_SLOT_INDEX;
  return GetValue(PDM_STG_ROUTE_HALVES + 2u * index, value);
}

uint32_t PDM_STG_Storage::CountPointsInState3() {
  EnsureLoaded();
  uint16_t count = PATH_Le16(body_ + kPointCount);
  uint32_t n = 0;
  // Record 0 and the record at index count are left out: a count of 5 examines records 1 to 4. The
  // second bound keeps a larger count from a loaded file within the eight records.
  for (uint32_t r = 1; r < count && r < PDM_STG_POINT_RECORDS; ++r) {
    if (PATH_Le32(body_ + PDM_STG_POINTS + PDM_STG_POINT_SIZE * r + kPointState) == kStateCounted) ++n;
  }
  return n;
}

// The explicit template argument fixes the field width to the row's type, so SetValue and GetValue
// access the same number of bytes.
#define PDM_STG_DEFINE_VALUE(name, offset, type)                                                  \
  AL_Status PDM_STG_Storage::Set##name(type value) { return SetValue<type>(offset, value); }     \
  AL_Status PDM_STG_Storage::Get##name(type* value) { return GetValue<type>(offset, value); }
#define PDM_STG_DEFINE_BLOCK(name, offset, bytes)                                                  \
  AL_Status PDM_STG_Storage::Set##name(const uint8_t* in) { return SetBlock(offset, in, bytes); } \
  AL_Status PDM_STG_Storage::Get##name(uint8_t* out) { return GetBlock(offset, out, bytes); }
// Getters load before the index or key is looked at, since both depend on the loaded count.
#define PDM_STG_DEFINE_POINT_VALUE(name, field, type)                                   \
  AL_Status PDM_STG_Storage::SetPoint##name(uint16_t index, type value) {               \
    uint32_t at = 0;                                                                    \
    AL_Status s = PointOffset(index, field, &at);                                       \
    return s != 0 ? s : SetValue<type>(at, value);                                      \
  }                                                                                     \
  AL_Status PDM_STG_Storage::SetPoint##name##ByKey(uint16_t key, type value) {          \
    uint32_t at = 0;                                                                    \
    AL_Status s = KeyOffset(key, field, &at);                                           \
    return s != 0 ? s : SetValue<type>(at, value);                                      \
  }                                                                                     \
  AL_Status PDM_STG_Storage::GetPoint##name(uint16_t index, type* value) {              \
    EnsureLoaded();                                                                     \
    uint32_t at = 0;                                                                    \
    AL_Status s = PointOffset(index, field, &at);                                       \
    return s != 0 ? s : GetValue<type>(at, value);                                      \
  }                                                                                     \
  AL_Status PDM_STG_Storage::GetPoint##name##ByKey(uint16_t key, type* value) {         \
    EnsureLoaded();                                                                     \
    uint32_t at = 0;                                                                    \
    AL_Status s = KeyOffset(key, field, &at);                                           \
    return s != 0 ? s : GetValue<type>(at, value);                                      \
  }
// Setters check against the count in memory and do not load, so before a load they meet the
// constructor's count of 0 and are refused.
#define PDM_STG_DEFINE_POINT_BLOCK(name, field, bytes)                                  \
  AL_Status PDM_STG_Storage::SetPoint##name(uint16_t index, const uint8_t* in) {        \
    uint32_t at = 0;                                                                    \
    AL_Status s = PointOffset(index, field, &at);                                       \
    return s != 0 ? s : SetBlock(at, in, bytes);                                        \
  }                                                                                     \
  AL_Status PDM_STG_Storage::SetPoint##name##ByKey(uint16_t key, const uint8_t* in) {   \
    uint32_t at = 0;                                                                    \
    AL_Status s = KeyOffset(key, field, &at);                                           \
    return s != 0 ? s : SetBlock(at, in, bytes);                                        \
  }                                                                                     \
  AL_Status PDM_STG_Storage::GetPoint##name(uint16_t index, uint8_t* out) {             \
    EnsureLoaded();                                                                     \
    uint32_t at = 0;                                                                    \
    AL_Status s = PointOffset(index, field, &at);                                       \
    return s != 0 ? s : GetBlock(at, out, bytes);                                       \
  }                                                                                     \
  AL_Status PDM_STG_Storage::GetPoint##name##ByKey(uint16_t key, uint8_t* out) {        \
    EnsureLoaded();                                                                     \
    uint32_t at = 0;                                                                    \
    AL_Status s = KeyOffset(key, field, &at);                                           \
    return s != 0 ? s : GetBlock(at, out, bytes);                                       \
  }
// Expands the header's row lists, which also produce the declarations, so a new row adds both. The
// point row Half12 yields four methods: set and get by index, and set and get by key.
PDM_STG_BODY_VALUES(PDM_STG_DEFINE_VALUE)
PDM_STG_BODY_BLOCKS(PDM_STG_DEFINE_BLOCK)
PDM_STG_POINT_VALUES(PDM_STG_DEFINE_POINT_VALUE)
PDM_STG_POINT_BLOCKS(PDM_STG_DEFINE_POINT_BLOCK)
