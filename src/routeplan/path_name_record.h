// A name and a 32-bit value that write themselves into a flat byte buffer and read themselves back,
// the name in the device's default code page: u32 value, u32 byte length n, n bytes, one zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class PATH_NameRecord {
 public:
  PATH_NameRecord() = default;
  PATH_NameRecord(std::u16string text, uint32_t value) : text_(std::move(text)), value_(value) {}
  virtual ~PATH_NameRecord() = default;

  // Bytes of the buffer form: 9 + the byte length of the converted text. A multi-byte code page
  // gives more bytes than characters, so the length is the converted one, measured first.
  virtual uint32_t Size() const;
  // 1 after writing the buffer form; 0, writing nothing, for a null or too small buffer.
  virtual uint32_t Write(uint8_t* buffer, uint32_t size) const;
  // 1 after taking text and value from the buffer form; 0, changing nothing, for a null buffer or
  // one whose stored length does not fit inside size with its zero byte.
  virtual uint32_t Read(const uint8_t* buffer, uint32_t size);

  const std::u16string& GetText() const { return text_; }
  uint32_t GetValue() const { return value_; }

 private:
  // The text in the default code page; false when it cannot be converted.
  bool Encode(std::string* bytes) const;

  std::u16string text_;
  uint32_t value_ = 0;
};

// The buffer form's 32-bit words, lowest byte first.
void PATH_PutU32LE(uint8_t* destination, uint32_t value);
void PATH_GetU32(const uint8_t* source, uint32_t* out);
