/*
 * Converts a name and its value to and from a flat buffer. Writing and measuring share one
 * conversion to the code page, so the measured size agrees with the bytes written; reading checks
 * the stored length before it touches the text.
 */
#include "routeplan/path_name_record.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "wincompat/winnls.h"

namespace {
constexpr uint32_t kHead = 8;  // value and length
}  // namespace

void PATH_PutU32LE(uint8_t* destination, uint32_t value) { PATH_PutLe32(destination, value); }

void PATH_GetU32(const uint8_t* source, uint32_t* out) { *out = PATH_Le32(source); }

bool PATH_NameRecord::Encode(std::string* bytes) const {
  bytes->clear();
  // Empty text is settled here because the conversion call reports failure for a length of zero.
  if (text_.empty()) return true;
  int length = static_cast<int>(text_.size());
  int n = WideCharToMultiByte(CP_ACP, 0, text_.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  bytes->assign(static_cast<size_t>(n), '\0');
  return WideCharToMultiByte(CP_ACP, 0, text_.data(), length, bytes->data(), n, nullptr, nullptr) == n;
}

uint32_t PATH_NameRecord::Size() const {
  std::string bytes;
  Encode(&bytes);
  return kHead + static_cast<uint32_t>(bytes.size()) + 1;
}

uint32_t PATH_NameRecord::Write(uint8_t* buffer, uint32_t size) const {
  std::string bytes;
  if (buffer == nullptr || !Encode(&bytes)) return 0;
  // Summed in 64 bits so it cannot wrap; a 5-byte name needs 8 + 5 + 1 = 14 bytes.
  uint64_t needed = uint64_t{kHead} + bytes.size() + 1;
  if (size < needed) return 0;
  PATH_PutU32LE(buffer, value_);
  PATH_PutU32LE(buffer + 4, static_cast<uint32_t>(bytes.size()));
  std::memcpy(buffer + kHead, bytes.data(), bytes.size());
  buffer[kHead + bytes.size()] = 0;
  return 1;
}

uint32_t PATH_NameRecord::Read(const uint8_t* buffer, uint32_t size) {
  // Nine bytes is the shortest form: two words and the zero byte of an empty name.
  if (buffer == nullptr || size < kHead + 1) return 0;
  uint32_t value = 0, length = 0;
  PATH_GetU32(buffer, &value);
  PATH_GetU32(buffer + 4, &length);
  // The length comes from the buffer: it must leave room for the text and its zero byte.
  if (uint64_t{kHead} + length + 1 > size || buffer[kHead + length] != 0) return 0;
  std::u16string text;
  if (length > 0) {
    const char* src = reinterpret_cast<const char*>(buffer + kHead);
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, src, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return 0;
    text.assign(static_cast<size_t>(n), u'\0');
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, src, static_cast<int>(length), text.data(), n) != n) return 0;
  }
  // The members change only after the conversion has succeeded, so a failed read keeps the old
  // name and value together.
  text_ = std::move(text);
  value_ = value;
  return 1;
}
