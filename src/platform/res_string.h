// A text given either as a string-resource id or as wide text itself, and the small read-only file
// object of the navigation control layer.
#pragma once

#include <cstdint>
#include <string>

#include "wincompat/wintypes.h"

// A text argument that may name a string resource: an id 1..0xFFFF, or a wide text (which may be
// null). The tag is explicit, so no pointer value is ever mistaken for an id.
class NC_TextRef {
 public:
  NC_TextRef(const WCHAR* text) : text_(text) {}  // NOLINT: text converts implicitly
  static NC_TextRef ResourceId(uint16_t id) {
    NC_TextRef r(nullptr);
    r.id_ = id;
    return r;
  }
  bool IsResourceId() const { return id_ != 0; }
  uint16_t GetResourceId() const { return id_; }
  const WCHAR* GetText() const { return text_; }

 private:
  const WCHAR* text_ = nullptr;
  uint16_t id_ = 0;
};

// When source is a resource id, loads that string of the application's resources into string and
// returns true (the string is left empty when the resource is missing); otherwise returns false,
// leaves string unchanged, and the caller takes source as the text itself.
bool LoadResString(std::u16string& string, NC_TextRef source);

// Read-only file object.
class NC_ReadFile {
 public:
  NC_ReadFile() = default;
  virtual ~NC_ReadFile();
  NC_ReadFile(const NC_ReadFile&) = delete;
  NC_ReadFile& operator=(const NC_ReadFile&) = delete;

  // Bytes read, 0 on failure.
  virtual uint32_t Read(void* buffer, uint32_t count);
  // origin 0 start, 1 current, 2 end; the new position, 0xFFFFFFFF on failure.
  virtual uint32_t Seek(int32_t distance, uint32_t origin);
  virtual uint32_t Tell();
  // The file size, 0xFFFFFFFF without a handle.
  virtual uint32_t Size();

  // Closes any open handle, then opens path for reading, existing files only.
  bool Open(const WCHAR* path);
  int Close();
  bool IsOpen() const { return handle_ != nullptr; }
  const std::u16string& GetPath() const { return path_; }

 private:
  HANDLE handle_ = nullptr;
  std::u16string path_;
};
