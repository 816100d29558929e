// File access: the process-wide read-only file object with its one handle, the abstract file class and
// its reader, read requests, the memory-image header record and the map data root folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/al_status.h"
#include "platform/res_string.h"
#include "wincompat/wintypes.h"

constexpr uint32_t AL_PATH_CHARS = 260;     // longest path 259 characters and a terminator
constexpr uint32_t AL_BASE_DIR_CHARS = 30;  // base folder 29 characters and a terminator
constexpr uint32_t AL_READ_PIECE = 1048576; // reads are issued in pieces of at most 1 MiB

// The one file object of the process. Its handle is replaced whenever another path is opened; a read
// sequence (open, seek, read) of one thread must not be interleaved with another's, so each such
// sequence holds the object's lock (AL_FileLock); every single operation also takes it.
class AL_FileAccess {
 public:
  static AL_FileAccess* GetInstance();
  static void ReleaseInstance();
  // The file layer's own last error code: always 0 here.
  static uint32_t GetLastFileError() { return 0; }

  virtual ~AL_FileAccess();
  // path: wide text or a string-resource id; mode: a mode text starting with 'r'. Reopening the path
  // that is open keeps the handle (and its position).
  virtual int Open(NC_TextRef path, const WCHAR* mode);
  virtual int Close();
  virtual uint32_t GetAttributes(const WCHAR* path);
  // Size of the open file, 0xFFFFFFFF without one.
  virtual uint32_t GetSize();
  // Opens path, takes its size and closes it: 0xFFFFFFFF when it cannot be opened. Closes whatever was
  // open before.
  virtual uint32_t SizeOf(NC_TextRef path);
  // False only after a failed open.
  virtual bool IsOpen();
  // Moves by distance (forward) or -distance from origin 0 start, 1 current, 2 end.
  virtual bool SeekDir(uint32_t distance, uint32_t origin, bool forward);
  virtual bool Seek(int32_t distance, uint32_t origin);
  // Reads up to count bytes; got receives the number read and the unread tail of the buffer is
  // zero-filled. True unless the read fails.
  virtual bool Read(void* buffer, uint32_t count, uint32_t* got);
  virtual bool ReadItems(void* buffer, uint32_t size, uint32_t count);

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  const std::u16string& GetOpenPath() const { return path_; }

 protected:
  AL_FileAccess() = default;

 private:
  HANDLE handle_ = nullptr;  // null: none; INVALID_HANDLE_VALUE: the last open failed
  std::u16string path_;
  std::recursive_mutex mutex_;
};

// Holds the file object's lock over one open-seek-read sequence.
class AL_FileLock {
 public:
  AL_FileLock() : file_(AL_FileAccess::GetInstance()) { file_->Lock(); }
  ~AL_FileLock() { file_->Unlock(); }
  AL_FileLock(const AL_FileLock&) = delete;
  AL_FileLock& operator=(const AL_FileLock&) = delete;

 private:
  AL_FileAccess* file_;
};

// One piece of a segment read.
struct AL_FileSegment {
  uint32_t size;
  uint32_t offset;
  void* buffer;
};

// A read request: a whole-file read (size and buffer) or a segment read (count and segment array).
class AL_FileReadDesc {
 public:
  void Set(const WCHAR* name, uint32_t sizeOrCount, void* bufferOrSegments) {
    name_ = name;
    sizeOrCount_ = sizeOrCount;
    data_ = bufferOrSegments;
  }
  const WCHAR* GetName() const { return name_; }
  uint32_t GetSize() const { return sizeOrCount_; }
  uint32_t GetCount() const { return sizeOrCount_; }
  void* GetBuffer() const { return data_; }
  AL_FileSegment* GetSegments() const { return static_cast<AL_FileSegment*>(data_); }

 private:
  const WCHAR* name_ = nullptr;
  uint32_t sizeOrCount_ = 0;
  void* data_ = nullptr;
};

// The abstract file class: a base folder put in front of names, and a last error. Operations a class
// does not provide set AL_FILE_ERR_UNSUPPORTED and return 0.
class AL_FileBase {
 public:
  AL_FileBase() = default;
  virtual ~AL_FileBase() = default;
  AL_FileBase(const AL_FileBase&) = delete;
  AL_FileBase& operator=(const AL_FileBase&) = delete;

  virtual int ReadSegments(const AL_FileReadDesc* desc);
  virtual int ReadDesc(const AL_FileReadDesc* desc);
  virtual int Open(const WCHAR* name);
  virtual int Close();
  virtual bool ReadItems(void* buffer, uint32_t size, uint32_t count);
  virtual int SeekDir(uint32_t distance, uint32_t origin, bool forward);
  virtual int Seek(int32_t distance, uint32_t origin);
  // Size in bytes, or 0xFFFFFFFF.
  virtual uint32_t GetFileSize(const WCHAR* name);
  // A text query of the open file into a caller's buffer.
  virtual int QueryText(WCHAR* buffer, uint32_t length);
  virtual bool IsOpen();
  // This system's attribute bits, or 0xFFFFFFFF.
  virtual uint32_t GetAttributes(const WCHAR* name);
  // A query on a name: 0, or 0xFFFFFFFF for a missing name.
  virtual uint32_t QueryName(const WCHAR* name);
  // A text query on a name into a caller's buffer.
  virtual int QueryNameText(WCHAR* buffer, uint32_t length, const WCHAR* name);
  virtual AL_Status GetLastError() const { return lastError_; }

  // Copies the folder (ending with a separator when not empty). A null folder, or one longer than
  // AL_BASE_DIR_CHARS - 1 characters, leaves the base folder unchanged (false).
  bool SetBaseDir(const WCHAR* folder);
  const WCHAR* GetBaseDir() const { return baseDir_; }
  // Joins base folder and name into destination (AL_PATH_CHARS): a leading '/' or '\' of the name is
  // dropped, every '/' becomes '\'. False with AL_FILE_ERR_BAD_ARGUMENT (no name) or
  // AL_FILE_ERR_PATH_TOO_LONG (both together 260 characters or more).
  bool JoinPath(WCHAR* destination, const WCHAR* name);

 protected:
  int Unsupported();
  // The error rule after a failed file-object operation: translates the file layer's code into the
  // last error and files the report its severity asks for.
  void ApplyErrorRule(uint32_t line);

  AL_Status lastError_ = AL_FILE_OK;
  WCHAR baseDir_[AL_BASE_DIR_CHARS] = {};
};

// The reader over the process-wide file object.
class AL_ReadFile : public AL_FileBase {
 public:
  AL_ReadFile() = default;
  ~AL_ReadFile() override = default;

  // Opens desc's file and reads each segment at its offset; a short segment sets
  // AL_FILE_ERR_SHORT_READ. 1 when all were read (also with 0 segments).
  int ReadSegments(const AL_FileReadDesc* desc) override;
  // Opens desc's file and reads it from its start into desc's buffer; fewer bytes than desc's size set
  // AL_FILE_ERR_SHORT_READ.
  int ReadDesc(const AL_FileReadDesc* desc) override;
  // Checks the joined length, then opens the name as given (mode "r").
  int Open(const WCHAR* name) override;
  // Leaves the file open in the file object, so that the next open of the same path is cheap.
  int Close() override;
  bool ReadItems(void* buffer, uint32_t size, uint32_t count) override;
  int SeekDir(uint32_t distance, uint32_t origin, bool forward) override;
  int Seek(int32_t distance, uint32_t origin) override;
  // With a name: the size of the joined path (closes the shared handle); without: the open file's.
  uint32_t GetFileSize(const WCHAR* name) override;
  int QueryText(WCHAR* buffer, uint32_t length) override;
  bool IsOpen() override;
  uint32_t GetAttributes(const WCHAR* name) override;
  uint32_t QueryName(const WCHAR* name) override;
  int QueryNameText(WCHAR* buffer, uint32_t length, const WCHAR* name) override;
  // Mode index 0 "rw", 1 "r", 2 "r+", 3 "w", 4 "w+", 5 "a", 6 "a+"; only 0-2 can succeed (read-only).
  virtual int OpenMode(const WCHAR* name, uint32_t mode);

  // Reads count bytes in pieces of at most AL_READ_PIECE until end of file; got receives the total
  // and the unread tail is zero-filled. 1 unless a piece fails.
  int ReadBytes(void* buffer, uint32_t count, uint32_t* got);
};
inline int AL_ReadFile_Read(AL_ReadFile* f, void* buffer, uint32_t count, uint32_t* got) {
  return f->ReadBytes(buffer, count, got);
}

// File-layer code -> last error and severity (0 ERROR report, 1 FATAL report, 2 none).
AL_Status AL_ReadFile_MapError(uint32_t fileLayerCode, uint32_t* severity);
// Platform attribute bits -> this system's attribute bits.
uint32_t AL_ReadFile_MapAttributes(uint32_t platformAttributes);

// The header record of a memory image stored in a file.
class AL_MemImageHeader {
 public:
  AL_MemImageHeader() = default;
  virtual ~AL_MemImageHeader() = default;
  void SetFileName(const WCHAR* name) { fileName_ = name; }
  void SetMagic(const WCHAR* magic);      // up to 4 characters
  void SetVersion(const WCHAR* version);  // up to 7 characters
  void SetDataSize(uint32_t size) { dataSize_ = size; }
  void SetFileSize(uint32_t size) { fileSize_ = size; }
  virtual void SetAll(const WCHAR* name, const WCHAR* magic, const WCHAR* version, uint32_t dataSize,
                      uint32_t fileSize);

  const WCHAR* GetFileName() const { return fileName_; }
  const WCHAR* GetMagic() const { return magic_; }  // terminated
  const WCHAR* GetVersion() const { return version_; }
  uint32_t GetDataSize() const { return dataSize_; }
  uint32_t GetFileSize() const { return fileSize_; }

 private:
  const WCHAR* fileName_ = nullptr;
  WCHAR magic_[5] = {};
  WCHAR version_[8] = {};
  uint32_t dataSize_ = 0;
  uint32_t fileSize_ = 0;
};

// Whole-file helpers for the user data files. Read: false, with text emptied, when the file cannot
// be opened or read completely. Write: creates or truncates the file, flushes it; false on any
// failure. Replace: puts fresh in place of path in one step, on the disk when it returns: the name
// always holds the whole old or the whole new file, even when power fails between the steps.
bool AL_File_ReadWhole(const std::u16string& path, std::string* text);
bool AL_File_WriteWhole(const std::u16string& path, const std::string& text);
bool AL_File_Replace(const std::u16string& fresh, const std::u16string& path);

// A device file that is there but damaged (a part it names lies beyond its end, a count that does not
// fit what was read): told by its reader where it is found, once per file and run, to the log and to
// the function set here (null: nobody), as "<path>: <what is wrong>". Called on the reader's thread,
// inside its work: the listener must not show a window or wait. A missing file is no damage.
using AL_DamageListener = void (*)(const WCHAR* text);
void AL_File_SetDamageListener(AL_DamageListener listener);
void AL_File_TellDamage(const std::u16string& path, const std::u16string& what);
// The same to a listener of the reader's own (null: nobody) and in its log category, for damage that
// means something of its own to the user; a file is still told once, whoever tells it.
void AL_File_TellDamageTo(AL_DamageListener listener, uint32_t logCategory, const std::u16string& path,
                          const std::u16string& what);
// A user file that is there but damaged, before its reader repairs it, takes its defaults or lets a
// later save write over it: its bytes are kept beside it as "<path>.bad" (the name it had with ".bad"
// added), so that nothing the user had is thrown away. An empty file has nothing to keep and leaves
// an older "<path>.bad" as it was. False when the file is not there or the copy cannot be made;
// *badPath (when not null) receives the kept file's path, "" when none was kept.
bool AL_File_KeepAsBad(const std::u16string& path, std::u16string* badPath);
// For a user file whose reader then goes on without it: kept as "<path>.bad" as above and told as
// damage (AL_File_TellDamage, once per file and run), what followed by where its bytes were kept.
void AL_File_KeepAndTellDamage(const std::u16string& path, const std::u16string& what);
// The size of a file that is there, false when there is none (or it is a folder).
bool AL_File_SizeOf(const std::u16string& path, uint64_t* size);
// Tests: every file may be told again.
void AL_File_ForgetDamageForTest();

// The map data root folder, "\Storage Card\kiwi\" from process start.
std::u16string DataRoot_Get();
void DataRoot_Set(const WCHAR* text);
// Root followed directly by name (no separator is inserted).
std::u16string DataRoot_MakePath(const WCHAR* name);
