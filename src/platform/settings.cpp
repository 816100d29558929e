/*
 * Reads and writes "key=value" settings in sectioned text files whose bytes are in code page 932.
 * A read resolves the path, loads the whole file, searches it line by line and falls back to the
 * caller's default; wide results are converted last, and app strings are first rotated back to
 * plain bytes. A write rebuilds the whole text in memory and puts a fresh file in place of the old
 * one. The state shared between calls is a mutex-guarded set of refused values, which reads treat
 * as missing and a successful write takes out again.
 */
#include "platform/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "platform/file_access.h"
#include "wincompat/winbase.h"
#include "wincompat/winnls.h"

namespace {

// The device's system code page, whatever the host's own default is.
constexpr UINT kCodePage = 932;

std::u16string ProgramPath() {
  WCHAR buffer[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return std::u16string();
  return std::u16string(buffer, n);
}

// Offsets into the text, not copies, so they hold only while the text is unchanged. In "ab\r\ncd"
// the first line has start 0, end 2 and next 4.
struct Line {
  size_t start;
  size_t end;   // behind the line's last byte
  size_t next;  // start of the next line
};

// Lines end with CR LF only; a lone CR or LF is part of the line.
bool NextLine(const std::string& text, size_t pos, Line* line) {
  // A text that ends in CR LF stops here and yields no extra empty line.
  if (pos >= text.size()) return false;
  size_t crlf = text.find("\r\n", pos);
  line->start = pos;
  line->end = crlf == std::string::npos ? text.size() : crlf;
  line->next = crlf == std::string::npos ? text.size() : crlf + 2;
  return true;
}

// The length test keeps a match from running into the next line. Bytes are compared exactly, so
// case counts and "key =" does not match "key=".
bool BeginsWith(const std::string& text, const Line& line, const std::string& prefix) {
  return line.end - line.start >= prefix.size() && text.compare(line.start, prefix.size(), prefix) == 0;
}

// A line with a "[" somewhere before a "]" ends a section, whatever else it holds.
bool EndsSection(const std::string& text, const Line& line) {
  size_t open = text.find('[', line.start);
  // The search runs on through the whole text, so a bracket found in a later line must be ruled
  // out.
  if (open == std::string::npos || open >= line.end) return false;
  size_t close = text.find(']', open + 1);
  return close != std::string::npos && close < line.end;
}

bool BreaksLine(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// Returns the value's length in bytes; 0 stands for an empty value as well as a missing one.
int FindIn(const std::string& section, const std::string& key, const std::string& text, std::string* out) {
  const std::string header = "[" + section + "]";
  const std::string keyLine = key + "=";
  bool inSection = false;
  Line line;
  for (size_t pos = 0; NextLine(text, pos, &line); pos = line.next) {
    if (!inSection) {
      inSection = BeginsWith(text, line, header);
      continue;
    }
    // Tested before the key, so a line such as "Name=a[1]" closes the section instead of giving a
    // value. The search ends here, and a later section of the same name is not looked at.
    if (EndsSection(text, line)) break;
    if (BeginsWith(text, line, keyLine)) {
      size_t valueStart = line.start + keyLine.size();
      if (out) out->assign(text, valueStart, line.end - valueStart);
      return static_cast<int>(line.end - valueStart);
    }
  }
  if (out) out->clear();
  return 0;
}

std::mutex gRefusedMutex;
std::set<std::u16string>& Refused() {
  static std::set<std::u16string> values;
  return values;
}
// The line breaks keep the parts apart: section "ab" with key "c" and section "a" with key "bc"
// give different names.
std::u16string RefusedName(const std::u16string& path, const char* section, const char* key) {
  std::u16string name = path;
  for (const char* part : {section, key}) {
    name += u'\n';
    // Without the unsigned step a byte such as 0x83 would be sign-extended to 0xFF83 where char is
    // signed.
    for (const char* c = part; *c; ++c) name += static_cast<char16_t>(static_cast<unsigned char>(*c));
  }
  return name;
}
bool IsRefused(const std::u16string& path, const char* section, const char* key) {
  std::lock_guard<std::mutex> l(gRefusedMutex);
  return !Refused().empty() && Refused().count(RefusedName(path, section, key)) != 0;
}

// The value (empty when missing or refused), from an already read text of the file at path.
void FindValue(const std::u16string& path, const char* section, const char* key, const std::string& text,
               std::string* value) {
  value->clear();
  if (section == nullptr || key == nullptr || IsRefused(path, section, key)) return;
  FindIn(section, key, text, value);
}

// The value or the default, from an already read text (or none) of the file at path.
std::string ValueOrDefault(const std::u16string& path, const char* section, const char* key, const char* defaultText,
                           const std::string* text) {
  std::string value;
  if (text != nullptr) FindValue(path, section, key, *text, &value);
  // An empty value in the file counts as missing, so the default replaces it too.
  if (value.empty() && defaultText != nullptr) value = defaultText;
  return value;
}

// Converts all or nothing and returns the count with the terminator: five characters need room for
// six and return 6. An empty value returns 0 and leaves the output untouched.
int ToWide(const std::string& value, WCHAR* out, int outCount) {
  if (out == nullptr || outCount <= 0 || value.empty()) return 0;
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  int n = MultiByteToWideChar(kCodePage, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
  if (n <= 0 || n + 1 > outCount) return 0;
  int done = MultiByteToWideChar(kCodePage, 0, value.data(), static_cast<int>(value.size()), out, n);
  if (done != n) return 0;
  // With an explicit input length the conversion writes no terminator of its own.
  out[n] = 0;
  return n + 1;
}

int GetStringFrom(const std::u16string& path, bool rotated, const char* section, const char* key,
                  const char* defaultText, WCHAR* out, int outCount) {
  std::string text;
  bool read = !path.empty() && AL_File_ReadWhole(path, &text);
  if (read && rotated) {
    // The stored file holds every byte rotated one bit to the left.
    for (char& c : text) {
      uint8_t b = static_cast<uint8_t>(c);
      // Rotates right by one, the low bit moving to the top: 0xB6 becomes 0x5B, "[", and 0x07
      // becomes 0x03 | 0x80 = 0x83.
      c = static_cast<char>(static_cast<uint8_t>((b >> 1) | ((b & 1) << 7)));
    }
  }
  std::string value = ValueOrDefault(path, section, key, defaultText, read ? &text : nullptr);
  // The limit counts bytes before conversion and holds for the default text as well.
  if (value.size() > SETTING_MAX_VALUE) return 0;
  return ToWide(value, out, outCount);
}

// atoi's reading (blanks, sign, digits), with values beyond 32 bits held at the limits.
int ReadDecimal(const std::string& value) {
  // Text without leading digits gives 0; 3000000000 is held at 2147483647.
  long long v = std::strtoll(value.c_str(), nullptr, 10);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace

std::u16string SETTING_FilePath(const WCHAR* file, const char16_t* extension) {
  // The settings name user files such as "\My Flash Disk\Maintain.ini" by their device paths;
  // joined to the program folder they would name files that do not exist.
  if (file != nullptr && file[0] == u'\\') return file;
  std::u16string program = ProgramPath();
  if (program.empty()) return program;
  size_t slash = program.find_last_of(u"\\/");
  if (file == nullptr) {
    size_t dot = program.rfind(u'.');
    // Only a dot behind the last slash starts an extension: "C:\Nav\App.exe" becomes
    // "C:\Nav\App.ini", while "C:\v1.2\App" is not cut at its folder's dot.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) program.resize(dot);
    return program + extension;
  }
  std::u16string folder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
  return folder + u"\\" + file;
}

int SETTING_FindValue(const char* section, const char* key, const char* text, size_t length, std::string* out) {
  if (text == nullptr) return -1;
  if (section == nullptr || key == nullptr) {
    if (out) out->clear();
    return 0;
  }
  return FindIn(section, key, std::string(text, length), out);
}

// Returns the length without the terminator, unlike the wide readers, which count it. The bytes
// stay in the file's code page, and a value that does not fit is not cut but gives 0.
int SETTING_ReadValue(const char* section, const char* key, const char* defaultText, char* out, int outSize,
                      const WCHAR* file) {
  std::u16string path = SETTING_FilePath(file, u".ini");
  std::string text;
  bool read = !path.empty() && AL_File_ReadWhole(path, &text);
  std::string value = ValueOrDefault(path, section, key, defaultText, read ? &text : nullptr);
  // Room is kept for the terminator.
  if (out == nullptr || outSize <= 0 || value.size() + 1 > static_cast<size_t>(outSize)) return 0;
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return static_cast<int>(value.size());
}

int SETTING_GetString(const char* section, const char* key, const char* defaultText, WCHAR* out, int outCount,
                      const WCHAR* file) {
  return GetStringFrom(SETTING_FilePath(file, u".ini"), false, section, key, defaultText, out, outCount);
}

int SETTING_GetAppString(const char* section, const char* key, const char* defaultText, WCHAR* out, int outCount,
                         const WCHAR* file) {
  return GetStringFrom(SETTING_FilePath(file, u".bin"), true, section, key, defaultText, out, outCount);
}

int SETTING_GetInt(const char* section, const char* key, int defaultValue, const WCHAR* file) {
  std::u16string path = SETTING_FilePath(file, u".ini");
  std::string text;
  if (path.empty() || !AL_File_ReadWhole(path, &text)) return defaultValue;
  std::string value;
  FindValue(path, section, key, text, &value);
  // With a default of -1, a file that cannot be read returns -1 above, but a readable file without
  // the key returns 0 here.
  if (value.empty()) return defaultValue < 0 ? 0 : defaultValue;
  int v = ReadDecimal(value);
  return v < 0 ? 0 : v;
}

void SETTING_RefuseValue(const WCHAR* file, const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return;
  const std::u16string path = SETTING_FilePath(file, u".ini");
  std::lock_guard<std::mutex> l(gRefusedMutex);
  Refused().insert(RefusedName(path, section, key));
}

void SETTING_ForgetRefusedForTest() {
  std::lock_guard<std::mutex> l(gRefusedMutex);
  Refused().clear();
}

// Builds the new text aside and swaps it in at the end, so a failure leaves the caller's text as
// it was. Setting y to 2 in section A of "[A]\r\nx=1\r\n[B]\r\n" gives
// "[A]\r\nx=1\r\ny=2\r\n[B]\r\n".
int SETTING_RewriteText(const char* section, const char* key, const char* value, std::string* text) {
  if (text == nullptr || section == nullptr || key == nullptr || *key == '\0') return -1;
  const std::string header = std::string("[").append(section).append("]");
  const std::string keyLine = std::string(key) + "=";
  const std::string newLine = keyLine + (value ? value : "") + "\r\n";
  std::string out;
  out.reserve(text->size() + newLine.size() + header.size() + 4);
  bool inSection = false;
  bool sawSection = false;
  bool written = false;
  Line line;
  for (size_t pos = 0; NextLine(*text, pos, &line); pos = line.next) {
    if (inSection) {
      if (EndsSection(*text, line)) {
        // A key not met so far goes in ahead of the line that closes the section. That line is
        // then copied below and may itself open the section again.
        if (!written) out += newLine;
        written = true;
        inSection = false;
      } else if (BeginsWith(*text, line, keyLine)) {
        out += newLine;
        written = true;
        // Skips copying the old line. Further lines with the same key in the section are replaced
        // in the same way.
        continue;
      }
    }
    out.append(*text, line.start, line.end - line.start);
    // A last line without CR LF gains one, so text added after the loop starts on its own line.
    out += "\r\n";
    if (!inSection && BeginsWith(*text, line, header)) {
      inSection = true;
      sawSection = true;
    }
  }
  // The section ran to the end of the text, so no closing line triggered the insertion.
  if (inSection && !written) out += newLine;
  if (!sawSection) out += header + "\r\n" + newLine;
  if (out.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  text->swap(out);
  return static_cast<int>(text->size());
}

int SETTING_WriteString(const char* section, const char* key, const WCHAR* value, const WCHAR* file) {
  if (section == nullptr || key == nullptr || *key == '\0') return -1;
  // A line break in any part would make lines of its own, possibly keys of other settings.
  if (BreaksLine(section) || BreaksLine(key)) return -1;
  std::string bytes;
  if (value != nullptr && *value != 0) {
    char buffer[SETTING_MAX_VALUE + 1];
    int n = WideCharToMultiByte(kCodePage, 0, value, -1, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) return -1;  // does not fit 1,023 bytes, or not convertible
    // The input length of -1 makes n include the terminator, which is dropped here.
    bytes.assign(buffer, static_cast<size_t>(n - 1));
  }
  if (bytes.find_first_of("\r\n") != std::string::npos) return -1;

  std::u16string path = SETTING_FilePath(file, u".ini");
  std::string text;
  // A file that cannot be read is an error, so a write does not create a missing settings file.
  if (path.empty() || !AL_File_ReadWhole(path, &text)) return -1;
  if (SETTING_RewriteText(section, key, bytes.c_str(), &text) < 0) return -1;
  // The new text goes to a file beside the old one, which stays in place until the whole text has
  // been written.
  std::u16string fresh = path + u".new";
  if (!AL_File_WriteWhole(fresh, text) || !AL_File_Replace(fresh, path)) {
    DeleteFileW(fresh.c_str());
    return -1;
  }
  // A value written anew is read again, refused or not before.
  std::lock_guard<std::mutex> l(gRefusedMutex);
  Refused().erase(RefusedName(path, section, key));
  return 0;
}
