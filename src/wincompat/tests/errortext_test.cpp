// FormatMessageW: the system texts of the error numbers this layer sets.
#include <gtest/gtest.h>

#include <string>

#include "wincompat/winbase.h"
#include "wincompat/winuser.h"

namespace {

// The ignore-inserts flag leaves any insert sequence in a text as it stands, so the calls below
// can pass a null argument list.
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

TEST(FormatMessage, EveryErrorTheLayerSetsHasATextEndingInCrLf) {
  const DWORD codes[] = {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                         ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
                         ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME, ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND,
                         ERROR_NEGATIVE_SEEK, ERROR_ALREADY_EXISTS, ERROR_NOT_OWNER, ERROR_INVALID_FLAGS,
                         ERROR_FILE_INVALID, ERROR_CANTREAD, ERROR_NO_UNICODE_TRANSLATION, ERROR_INVALID_WINDOW_HANDLE,
                         ERROR_CANNOT_FIND_WND_CLASS, ERROR_CLASS_ALREADY_EXISTS, ERROR_CLASS_DOES_NOT_EXIST,
                         ERROR_INVALID_THREAD_ID, ERROR_DISK_FULL, ERROR_SHARING_VIOLATION, ERROR_DIR_NOT_EMPTY};
  for (DWORD code : codes) {
    SCOPED_TRACE(code);
    // Starts null so that the assertion after the call can tell whether a buffer was handed back.
    LPWSTR text = nullptr;
    // With the allocate flag the buffer argument is the address of a pointer, hence the cast, and
    // the size of 0 is only a minimum for the allocation.
    const DWORD length = FormatMessageW(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
                                        nullptr);
    ASSERT_NE(text, nullptr);
    const std::u16string s(text);
    // The string stops at the first NUL, so equal lengths show both that the count leaves out the
    // terminator and that no NUL sits inside the text.
    EXPECT_EQ(length, s.size());
    // A text of nothing but the line ending would satisfy the next check, so it has to be longer
    // than two characters.
    EXPECT_GT(s.size(), 2u);
    EXPECT_EQ(s.substr(s.size() - 2), u"\r\n");
    // The caller owns the allocated text; LocalFree answers null when it has released it.
    EXPECT_EQ(LocalFree(text), nullptr);
  }
}

TEST(FormatMessage, RefusalsSetTheirErrors) {
  WCHAR small[4] = {u'x'};
  WCHAR big[200] = {};
  struct Case {
    const char* what;
    DWORD flags, code, language;
    LPWSTR buffer;
    DWORD size;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown number", kSystem, 0x7654, 0, big, 200, ERROR_MR_MID_NOT_FOUND},
      {"another language", kSystem, ERROR_FILE_NOT_FOUND, 0x411, big, 200, ERROR_RESOURCE_LANG_NOT_FOUND},
      {"buffer too small", kSystem, ERROR_FILE_NOT_FOUND, 0, small, 4, ERROR_INSUFFICIENT_BUFFER},
      {"not from the system", FORMAT_MESSAGE_FROM_STRING, 0, 0, big, 200, ERROR_INVALID_PARAMETER},
      {"no buffer", kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_FILE_NOT_FOUND, 0, nullptr, 0,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each time, so an error left by the previous row cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, c.language, c.buffer, c.size, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(small[0], u'x') << "a refused text leaves the buffer alone";
  // Into a caller's buffer the text and its terminator fit exactly.
  const DWORD length = FormatMessageW(kSystem, nullptr, ERROR_FILE_NOT_FOUND, 0, big, 200, nullptr);
  // A length of 0 would make the refusal checked at the end indistinguishable from success.
  ASSERT_GT(length, 0u);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_FILE_NOT_FOUND, 0, big, length + 1, nullptr), length);
  // A size equal to the length is one character short, because the terminator counts too; the call
  // refuses instead of cutting the text.
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_FILE_NOT_FOUND, 0, big, length, nullptr), 0u);
}

}  // namespace
