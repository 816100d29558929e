// Wide stdio over device paths: a C stream (made with fopencookie over the host file) that also
// knows its encoding, so that the wide functions convert as the device's text mode does.
#include "wincompat/wstdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "wincompat/host.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

// Ansi is the default when a mode names no encoding. Utf16 and Binary both carry plain 16-bit
// units; they differ in that Binary keeps line ends and a leading byte order mark as they are.
enum class Enc { Ansi, Utf8, Utf16, Binary };

// Per-stream state, created by _wfopen, owned by the C stream as its cookie and freed in
// CookieClose.
struct Stream {
  int fd = -1;
  Enc enc = Enc::Ansi;
  int pending = -1;  // the second half of a surrogate pair decoded from UTF-8
  bool atStart = true;
};

// The lock and the table are allocated once and never destroyed, so a stream closed while the
// process is exiting still finds them alive.
std::mutex& TableLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<FILE*, Stream*>& Table() {
  static auto* t = new std::map<FILE*, Stream*>;
  return *t;
}

// Null for a stream that _wfopen did not open. The lock covers the lookup alone, so the caller
// must not let another thread close the stream while it uses the result.
Stream* Find(FILE* f) {
  std::lock_guard<std::mutex> l(TableLock());
  auto it = Table().find(f);
  return it == Table().end() ? nullptr : it->second;
}

ssize_t CookieRead(void* c, char* buf, size_t size) {
  ssize_t n;
  do n = ::read(static_cast<Stream*>(c)->fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t CookieWrite(void* c, const char* buf, size_t size) {
  size_t done = 0;
  // Announced once per non-empty write, before the first byte reaches the file, however many
  // ::write calls follow.
  if (size) Host_FileStep(HOST_STEP_WRITE);
  while (done < size) {
    ssize_t n = ::write(static_cast<Stream*>(c)->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int CookieSeek(void* c, off64_t* pos, int whence) {
  off64_t r = ::lseek64(static_cast<Stream*>(c)->fd, *pos, whence);
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

// Called by fclose. The cookie does not know its FILE*, so the table is searched by value. The
// entry has to go before the Stream is deleted, or Find could return a dead pointer once the C
// library reuses the FILE address.
int CookieClose(void* c) {
  Stream* s = static_cast<Stream*>(c);
  {
    std::lock_guard<std::mutex> l(TableLock());
    for (auto it = Table().begin(); it != Table().end(); ++it)
      if (it->second == s) {
        Table().erase(it);
        break;
      }
  }
  int r = ::close(s->fd);
  delete s;
  return r;
}

// Lead bytes of double-byte characters in code page 932. The gap from 0xA0 to 0xDF holds
// single-byte codes such as half-width katakana.
bool LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Low byte first, whatever the host order: 42 30 gives 0x3042.
int ReadUnit16(FILE* f) {
  int a = getc(f);
  if (a == EOF) return -1;
  int b = getc(f);
  if (b == EOF) return -1;  // half a unit at the end is not a character
  return a | (b << 8);
}

// Decodes one UTF-16 unit, or -1 at the end. Malformed input yields a substitute character instead
// of an error, so reading goes on. Byte order marks and line ends are left to GetW.
int ReadRaw(FILE* f, Stream* s) {
  switch (s->enc) {
    case Enc::Binary:
    case Enc::Utf16: return ReadUnit16(f);
    case Enc::Ansi: {
      int a = getc(f);
      if (a == EOF) return -1;
      char bytes[2] = {static_cast<char>(a), 0};
      int n = 1;
      if (LeadByte(static_cast<unsigned char>(a))) {
        int b = getc(f);
        if (b == EOF) return 0x30FB;  // a lead byte cut off by the end of the file
        bytes[1] = static_cast<char>(b);
        n = 2;
      }
      WCHAR out[2] = {0, 0};
      if (MultiByteToWideChar(CP_ACP, 0, bytes, n, out, 2) < 1) return 0x30FB;
      return out[0];
    }
    case Enc::Utf8: {
      // The low half owed from the previous call goes out before any new byte is read.
      if (s->pending >= 0) {
        int p = s->pending;
        s->pending = -1;
        return p;
      }
      int a = getc(f);
      if (a == EOF) return -1;
      if (a < 0x80) return a;
      // 0xF8 and above never start a character; checking them first keeps them out of the
      // three-byte case.
      int extra = a >= 0xF8 ? -1 : a >= 0xF0 ? 3 : a >= 0xE0 ? 2 : a >= 0xC0 ? 1 : -1;
      if (extra < 0) return 0xFFFD;
      // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or
      // three bytes to follow. E3 81 82 starts as 3, becomes 0xC1, then 0x3042.
      uint32_t cp = static_cast<uint32_t>(a) & (0x3Fu >> extra);
      for (int i = 0; i < extra; ++i) {
        int b = getc(f);
        if (b == EOF || (b & 0xC0) != 0x80) {
          // The byte that broke the sequence may start the next character, so it is put back: E3
          // 41 reads as U+FFFD, then "A".
          if (b != EOF) ungetc(b, f);
          return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<uint32_t>(b) & 0x3F);
      }
      // An overlong form ("C0 80" for a NUL) would let a byte sequence stand for a character it
      // does not spell.
      static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
      if (cp < kMin[extra] || cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
      if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600 here: 0xD83D is returned now and 0xDE00 waits in pending.
        cp -= 0x10000;
        s->pending = static_cast<int>(0xDC00 + (cp & 0x3FF));
        return static_cast<int>(0xD800 + (cp >> 10));
      }
      return static_cast<int>(cp);
    }
  }
  return -1;
}

// Goes back to where the character read ahead began. That character can take several bytes (a
// double-byte 932 character, a UTF-8 sequence, a UTF-16 unit), which ungetc cannot push back, so
// the stream returns to the position taken before it was read.
void Unread(FILE* f, Stream* s, long before) {
  s->pending = -1;  // a surrogate half decoded from the character read ahead goes with it
  fseek(f, before, SEEK_SET);
}

// Adds the text-mode rules to ReadRaw. A stream missing from the table is decoded as UTF-8,
// without mark skipping or line-end folding.
int GetW(FILE* f) {
  Stream* s = Find(f);
  if (!s) {
    Stream plain;
    plain.enc = Enc::Utf8;
    return ReadRaw(f, &plain);
  }
  int c = ReadRaw(f, s);
  // Only the first character can be a byte order mark; a later U+FEFF is returned as text.
  if (s->atStart) {
    s->atStart = false;
    if (c == 0xFEFF && (s->enc == Enc::Utf8 || s->enc == Enc::Utf16)) c = ReadRaw(f, s);
  }
  if (c == '\r' && s->enc != Enc::Binary) {
    // The position must be taken before the look-ahead, since Unread returns to it when a lone CR
    // is followed by something other than LF. At the end of the file there is nothing to undo and
    // the CR is returned.
    long before = ftell(f);
    int n = ReadRaw(f, s);
    if (n == '\n') return '\n';
    if (n >= 0 && before >= 0) Unread(f, s, before);
  }
  return c;
}

bool WriteBytes(FILE* f, const void* p, size_t n) { return n == 0 || fwrite(p, 1, n, f) == n; }

bool WriteUnits(FILE* f, const WCHAR* t, size_t n) {
  std::vector<unsigned char> b(n * 2);
  for (size_t i = 0; i < n; ++i) {
    b[2 * i] = static_cast<unsigned char>(t[i] & 0xFF);
    b[2 * i + 1] = static_cast<unsigned char>(t[i] >> 8);
  }
  return WriteBytes(f, b.data(), b.size());
}

bool WriteSegment(FILE* f, Enc enc, const WCHAR* t, size_t n) {
  if (n == 0) return true;
  switch (enc) {
    case Enc::Binary:
    case Enc::Utf16: return WriteUnits(f, t, n);
    case Enc::Ansi:
    case Enc::Utf8: {
      UINT cp = enc == Enc::Ansi ? CP_ACP : CP_UTF8;
      // The first call only measures; the second fills a buffer of exactly that size. The length
      // is passed explicitly, so no terminator is written.
      int need = WideCharToMultiByte(cp, 0, t, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
      if (need <= 0) return false;
      std::string out(static_cast<size_t>(need), '\0');
      WideCharToMultiByte(cp, 0, t, static_cast<int>(n), &out[0], need, nullptr, nullptr);
      return WriteBytes(f, out.data(), out.size());
    }
  }
  return false;
}

// Writes the runs between line feeds, with CR LF for each line feed in text modes: "a\nb" goes out
// as "a", CR LF, "b". Whole runs are converted at once, which keeps a surrogate pair within the
// text together. Answers 0 or EOF.
int PutText(FILE* f, const WCHAR* text, size_t len) {
  Stream* s = Find(f);
  Enc enc = s ? s->enc : Enc::Utf8;
  if (s) s->atStart = false;
  bool crlf = s && enc != Enc::Binary;
  size_t from = 0;
  // The extra round at i == len writes the tail after the last line feed.
  for (size_t i = 0; i <= len; ++i) {
    if (i < len && !(crlf && text[i] == u'\n')) continue;
    if (!WriteSegment(f, enc, text + from, i - from)) return EOF;
    if (i < len) {
      static const WCHAR kCrLf[2] = {u'\r', u'\n'};
      if (!WriteSegment(f, enc, kCrLf, 2)) return EOF;
    }
    from = i + 1;
  }
  return 0;
}

}  // namespace

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  if (!path || !mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m = WStr_ToUtf8(mode);
  Enc enc = Enc::Ansi;
  std::string base;
  // In "r, ccs=UTF-8" the part from "ccs=" on picks the encoding and is cut off, leaving the
  // access letters. An unknown encoding name fails with EINVAL.
  size_t ccs = m.find("ccs=");
  if (ccs != std::string::npos) {
    std::string name = m.substr(ccs + 4);
    for (auto& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (name.rfind("UTF-8", 0) == 0)
      enc = Enc::Utf8;
    else if (name.rfind("UTF-16LE", 0) == 0 || name.rfind("UNICODE", 0) == 0)
      enc = Enc::Utf16;
    else {
      errno = EINVAL;
      return nullptr;
    }
    m = m.substr(0, ccs);
  }
  bool plus = m.find('+') != std::string::npos;
  bool binary = m.find('b') != std::string::npos;
  // A "b" overrides an encoding given with ccs.
  if (binary) enc = Enc::Binary;
  int flags;
  // The first letter alone decides the access. base is rebuilt from it, so fopencookie sees only a
  // standard mode and never the other letters.
  switch (m[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; base = plus ? "r+" : "r"; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; base = plus ? "w+" : "w"; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; base = plus ? "a+" : "a"; break;
    default: errno = EINVAL; return nullptr;
  }
  std::string host;
  if (!Host_MapPath(path, &host)) {
    errno = EACCES;
    return nullptr;
  }
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  Stream* s = new Stream;
  s->fd = fd;
  s->enc = enc;
  cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
  FILE* f = fopencookie(s, base.c_str(), io);
  // No C stream exists to call CookieClose, so the descriptor and the state are released here.
  if (!f) {
    ::close(fd);
    delete s;
    return nullptr;
  }
  // Registered before the caller gets the stream, so its first wide call already finds the
  // encoding.
  std::lock_guard<std::mutex> l(TableLock());
  Table()[f] = s;
  return f;
}

int Host_fgetwc(FILE* stream) { return stream ? GetW(stream) : -1; }

int Host_fputwc(WCHAR c, FILE* stream) {
  if (!stream) return -1;
  return PutText(stream, &c, 1) == 0 ? c : -1;
}

// size counts the terminator, and a line feed is kept. When nothing was read, or size is 1, the
// answer is null and the buffer is untouched.
WCHAR* fgetws(WCHAR* buffer, int size, FILE* stream) {
  if (!buffer || size <= 0 || !stream) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = GetW(stream);
    if (c < 0) break;
    buffer[n++] = static_cast<WCHAR>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = 0;
  return buffer;
}

int fputws(const WCHAR* text, FILE* stream) {
  if (!text || !stream) return EOF;
  return PutText(stream, text, wcslen(text));
}

int vfwprintf(FILE* stream, const WCHAR* format, va_list args) {
  if (!stream || !format) return -1;
  std::vector<WCHAR> buf(512);
  for (;;) {
    va_list copy;
    // Each attempt consumes its argument list, so it works on a fresh copy.
    va_copy(copy, args);
    int n = vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0) return PutText(stream, buf.data(), static_cast<size_t>(n)) == 0 ? n : -1;
    // A negative result is taken as a buffer too small, which grows fourfold from 512 units. The
    // last try has 2097152; a format that fails for another reason also ends here.
    if (buf.size() >= (1u << 20)) return -1;
    buf.resize(buf.size() * 4);
  }
}

int fwprintf(FILE* stream, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vfwprintf(stream, format, args);
  va_end(args);
  return n;
}

// fflush must come first: it moves the C buffer through CookieWrite into the descriptor, and fsync
// can only push out what has arrived there. A stream not opened by _wfopen is flushed but answers
// EOF.
int Host_FlushToDisk(FILE* stream) {
  if (!stream || fflush(stream) != 0) return EOF;
  // The stream is a cookie over the host file: its descriptor is the cookie's, not fileno's.
  Stream* s = Find(stream);
  if (s) Host_FileStep(HOST_STEP_FLUSH);
  return s && fsync(s->fd) == 0 ? 0 : EOF;
}
