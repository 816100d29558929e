// The system's texts of the error numbers this layer sets, for FormatMessageW.
#include <cstring>

#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

namespace {

// Turns an error number into a fixed English text by looking it up in a constant table.
// FormatMessageW checks its flags and language first, then finds the text through TextOf and
// copies it, either into the caller's buffer or into a block it allocates. Each refusal returns 0
// with the last error set, and the table is never modified, so lookups need no lock.
struct ErrorText {
  DWORD code;
  const char16_t* text;
};

// Written for this layer; each ends in CR LF as a system text does.
const ErrorText kTexts[] = {
    {ERROR_SUCCESS, u"The operation completed.\r\n"},
    {ERROR_INVALID_FUNCTION, u"The function is not valid here.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The file was not found.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The path was not found.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access was denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory for this operation.\r\n"},
    {ERROR_OUTOFMEMORY, u"There is not enough memory to complete the operation.\r\n"},
    {ERROR_NO_MORE_FILES, u"No more files match.\r\n"},
    {ERROR_WRITE_PROTECT, u"The medium is write-protected.\r\n"},
    {ERROR_SHARING_VIOLATION, u"The file is in use by another process.\r\n"},
    {ERROR_HANDLE_EOF, u"The end of the file was reached.\r\n"},
    {ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists already.\r\n"},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid.\r\n"},
    {ERROR_DISK_FULL, u"The storage is full.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer given is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The file name, folder name or volume label is not valid.\r\n"},
    {ERROR_MOD_NOT_FOUND, u"The library was not found.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The library has no such function.\r\n"},
    {ERROR_NEGATIVE_SEEK, u"The file position would lie before the start of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, u"The folder is not empty.\r\n"},
    {ERROR_ALREADY_EXISTS, u"The object exists already.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, u"The setting was not found.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {WAIT_TIMEOUT, u"The wait timed out.\r\n"},
    {ERROR_NOT_OWNER, u"The caller does not own the object.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, u"There is no text for this error number.\r\n"},
    {ERROR_INVALID_FLAGS, u"The flags are not valid.\r\n"},
    {ERROR_FILE_INVALID, u"The file is not valid for this operation.\r\n"},
    {ERROR_BADKEY, u"The registry key is not valid.\r\n"},
    {ERROR_CANTOPEN, u"The registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The registry key could not be written.\r\n"},
    {ERROR_KEY_DELETED, u"The registry key has been deleted.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION, u"The text has no mapping in the target code page.\r\n"},
    {ERROR_NOT_FOUND, u"The element was not found.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, u"The window handle is not valid.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, u"The window class was not found.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, u"The window class exists already.\r\n"},
    {ERROR_CLASS_DOES_NOT_EXIST, u"The window class does not exist.\r\n"},
    {ERROR_INVALID_THREAD_ID, u"The thread id is not valid.\r\n"},
    {ERROR_TIMEOUT, u"The operation timed out.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, u"There is no text in the language asked for.\r\n"},
};

// Scans the table in order, so the first entry wins if two constants share a value. Null means
// that the number has no entry; 0 does have one, the success text.
const char16_t* TextOf(DWORD code) {
  for (const ErrorText& t : kTexts)
    if (t.code == code) return t.text;
  return nullptr;
}

}  // namespace

// Returns the length in UTF-16 units without the terminator, or 0 on failure. The source pointer
// and the insert arguments are ignored, since the table texts contain no inserts. Flags not tested
// here have no effect.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size, void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only the neutral ids pass: 0 and the neutral language with the default sublanguage (0x0400).
  // An explicit one such as 0x0409 is refused, even though the texts are English.
  if (languageId != 0 && languageId != MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  const char16_t* text = TextOf(messageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  size_t length = 0;
  while (text[length]) ++length;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
  // which receives the new block; otherwise it is the destination itself.
  LPWSTR out = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // When allocating, size is a minimum and not a limit: a text of 20 units gets 21 with size 0,
    // but 64 with size 64.
    size_t units = length + 1 > size ? length + 1 : size;
    // The block passes to the caller, who releases it with LocalFree.
    out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, units * sizeof(WCHAR)));
    if (!out) return 0;  // LocalAlloc set the error
    *reinterpret_cast<LPWSTR*>(buffer) = out;
  } else if (length + 1 > size) {
    // Nothing has been written at this point; the text is never truncated. "Access was denied."
    // with its CR LF is 20 units, so size 20 fails and 21 is enough.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The extra unit copies the terminator, which the returned length leaves out.
  std::memcpy(out, text, (length + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(length);
}
