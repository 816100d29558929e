// The registry of the host layer: keys under the four roots, matched without regard to letter case,
// kept in one text file in the device root. The file is read on first use and rewritten on every
// change (a new file, flushed to the disk, renamed over the old one), so a crash mid-write leaves the
// previous contents. A change whose file cannot be written is reported and not kept.
//
// The file, UTF-8, one line each:
//   orvik-registry 1
//   key "HKEY_CURRENT_USER" "Software" "Orvik"     a key, its path one quoted component each
//   value "Title" sz "Orvik"                        text: the terminator is implied
//   value "Count" dword 42                          a 32-bit number
//   value "Blob" bin 3 0102ff                       any other data: its type and bytes in hex
// Quoted text escapes \\ \" \n \r \t, other control bytes as \xHH and a lone UTF-16 surrogate as
// \uXXXX, so that every name and text reads back unit for unit.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wincompat/detail/registry.h"
#include "wincompat/detail/utf8.h"
#include "wincompat/host.h"
#include "wincompat/winreg.h"
#include "wincompat/wstring.h"

namespace {

constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxValueName = 16383;
constexpr uintptr_t kFirstKey = 0x100;
constexpr uintptr_t kKeyStep = 4;

const char16_t* const kRootNames[4] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                       u"HKEY_USERS"};

// Letter case as the registry ignores it: the case pairs of the runtime's towlower (ASCII, Latin-1,
// Greek, Cyrillic and the full-width forms). Keys are stored as written and folded when read, so
// the fold can change without touching a stored file.
std::u16string Fold(const std::u16string& s) {
  std::u16string out(s);
  for (char16_t& c : out) c = towlower(c);
  return out;
}

struct RegValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct RegKey {
  std::vector<std::u16string> path;  // as first written, the root's name first
  std::map<std::u16string, RegValue> values;  // by folded name
};

// Keys by folded path ("hkey_current_user\software\orvik"); a component never holds a backslash,
// so the keys below one key are those whose path starts with its path and a backslash.
typedef std::map<std::u16string, RegKey> Store;

struct OpenKey {
  std::u16string folded;
  std::vector<std::u16string> path;
};

struct Registry {
  std::mutex lock;
  bool loaded = false;
  std::string file;
  Store store;
  std::unordered_map<uintptr_t, OpenKey> open;
  uintptr_t next = kFirstKey;
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

std::u16string Join(const std::vector<std::u16string>& path) {
  std::u16string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += u'\\';
    out += path[i];
  }
  return out;
}

// ---- Text of the file ----

std::string Quote(const std::u16string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      Utf8_Append(&out, 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      Utf8_Append(&out, c);
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a run of n hex digits at *pos.
bool ReadHex(const std::string& line, size_t* pos, int n, uint32_t* value) {
  if (*pos + n > line.size()) return false;
  *value = 0;
  for (int k = 0; k < n; ++k) {
    int d = HexDigit(line[*pos + k]);
    if (d < 0) return false;
    *value = (*value << 4) | static_cast<uint32_t>(d);
  }
  *pos += n;
  return true;
}

// Reads one UTF-8 character at *pos; false on a broken sequence.
bool ReadUtf8(const std::string& line, size_t* pos, uint32_t* c) {
  size_t used;
  if (!Utf8_Decode(reinterpret_cast<const unsigned char*>(line.data()) + *pos, line.size() - *pos, c, &used))
    return false;
  *pos += used;
  return true;
}

// One token of a line: a quoted text (unescaped) or a bare word.
bool NextToken(const std::string& line, size_t* pos, std::u16string* text, std::string* word, bool* quoted) {
  while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == '\t')) ++*pos;
  if (*pos >= line.size()) return false;
  text->clear();
  word->clear();
  if (line[*pos] != '"') {
    *quoted = false;
    while (*pos < line.size() && line[*pos] != ' ' && line[*pos] != '\t') *word += line[(*pos)++];
    return true;
  }
  *quoted = true;
  ++*pos;
  while (*pos < line.size()) {
    char ch = line[*pos];
    if (ch == '"') {
      ++*pos;
      return true;
    }
    if (ch == '\\') {
      if (*pos + 1 >= line.size()) return false;
      char e = line[*pos + 1];
      *pos += 2;
      uint32_t v;
      switch (e) {
        case '\\': *text += u'\\'; break;
        case '"': *text += u'"'; break;
        case 'n': *text += u'\n'; break;
        case 'r': *text += u'\r'; break;
        case 't': *text += u'\t'; break;
        case 'x':
          if (!ReadHex(line, pos, 2, &v)) return false;
          *text += static_cast<char16_t>(v);
          break;
        case 'u':
          if (!ReadHex(line, pos, 4, &v)) return false;
          *text += static_cast<char16_t>(v);
          break;
        default: return false;
      }
      continue;
    }
    uint32_t c;
    if (!ReadUtf8(line, pos, &c)) return false;
    Utf16_Append(text, c);
  }
  return false;  // no closing quote
}

bool ParseNumber(const std::string& word, uint32_t* value) {
  if (word.empty() || word.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// The data of a text value as the text it stands for, when it is one: UTF-16 units ending in the
// one terminator.
bool AsText(const RegValue& v, std::u16string* text) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
  size_t units = v.data.size() / 2;
  text->clear();
  for (size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<unsigned char>(v.data[2 * i]) |
                                       (static_cast<unsigned char>(v.data[2 * i + 1]) << 8));
    if (c == 0) return i + 1 == units;
    *text += c;
  }
  return false;
}

std::string Serialise(const Store& store) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "orvik-registry 1\n";
  for (const auto& [folded, key] : store) {
    out += "key";
    for (const std::u16string& c : key.path) out.append(" ").append(Quote(c));
    out += '\n';
    for (const auto& [vfolded, v] : key.values) {
      out += "value " + Quote(v.name) + " ";
      std::u16string text;
      if (AsText(v, &text)) {
        out += "sz " + Quote(text);
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        out += "dword " + std::to_string(n);
      } else {
        out += "bin " + std::to_string(v.type);
        if (!v.data.empty()) out += ' ';
        for (unsigned char b : v.data) {
          out += kHex[b >> 4];
          out += kHex[b & 15];
        }
      }
      out += '\n';
    }
  }
  return out;
}

int RootIndex(const std::u16string& name) {
  std::u16string f = Fold(name);
  for (int i = 0; i < 4; ++i) {
    if (f == Fold(kRootNames[i])) return i;
  }
  return -1;
}

bool ValidComponent(const std::u16string& c) {
  return !c.empty() && c.size() <= kMaxComponent && c.find(u'\\') == std::u16string::npos;
}

// Reads the store; a line that does not parse is skipped (and dropped at the next write), so one
// damaged line never costs the rest.
Store Parse(std::istream& in) {
  Store store;
  RegKey* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    std::u16string text;
    std::string word;
    bool quoted = false;
    if (!NextToken(line, &pos, &text, &word, &quoted) || quoted) continue;
    if (word == "key") {
      current = nullptr;
      std::vector<std::u16string> path;
      bool ok = true;
      while (ok && NextToken(line, &pos, &text, &word, &quoted)) {
        ok = quoted && ValidComponent(text);
        path.push_back(text);
      }
      if (!ok || path.empty() || RootIndex(path[0]) < 0) continue;
      path[0] = kRootNames[RootIndex(path[0])];
      RegKey& k = store[Fold(Join(path))];
      k.path = path;
      current = &k;
    } else if (word == "value" && current) {
      RegValue v;
      std::string kind;
      if (!NextToken(line, &pos, &v.name, &word, &quoted) || !quoted || v.name.size() > kMaxValueName) continue;
      if (!NextToken(line, &pos, &text, &kind, &quoted) || quoted) continue;
      if (kind == "sz") {
        if (!NextToken(line, &pos, &text, &word, &quoted) || !quoted) continue;
        v.type = REG_SZ;
        for (char16_t c : text) {
          v.data += static_cast<char>(c & 0xFF);
          v.data += static_cast<char>(c >> 8);
        }
        v.data.append(2, '\0');
      } else if (kind == "dword") {
        uint32_t n;
        if (!NextToken(line, &pos, &text, &word, &quoted) || quoted || !ParseNumber(word, &n)) continue;
        v.type = REG_DWORD;
        for (int i = 0; i < 4; ++i) v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
      } else if (kind == "bin") {
        if (!NextToken(line, &pos, &text, &word, &quoted) || quoted || !ParseNumber(word, &v.type)) continue;
        std::string hex;
        if (NextToken(line, &pos, &text, &hex, &quoted) && quoted) continue;
        if (hex.size() % 2) continue;
        bool ok = true;
        for (size_t i = 0; ok && i < hex.size(); i += 2) {
          int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
          ok = hi >= 0 && lo >= 0;
          v.data += static_cast<char>((hi << 4) | lo);
        }
        if (!ok) continue;
      } else {
        continue;
      }
      std::u16string f = Fold(v.name);
      current->values[f] = std::move(v);
    }
  }
  return store;
}

std::string StoreFile() { return Host_GetDeviceRoot() + "/.registry"; }

// The store of the current device root, read when first needed. Caller holds the lock.
Store& Loaded(Registry& r) {
  std::string file = StoreFile();
  if (!r.loaded || file != r.file) {
    std::ifstream in(file, std::ios::binary);
    r.store = in ? Parse(in) : Store();
    r.file = file;
    r.loaded = true;
  }
  return r.store;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file with the new store: written beside it, flushed, renamed over it, and the folder
// flushed so the rename itself survives a power cut.
bool Save(const std::string& file, const Store& store) {
  std::string tmp = file + ".new." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, Serialise(store)) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Applies a change to a copy of the store and keeps it only once the file holds it.
template <class F>
LONG Change(Registry& r, F&& change) {
  Store next = Loaded(r);
  LONG result = change(next);
  if (result != ERROR_SUCCESS) return result;
  if (!Save(r.file, next)) return ERROR_CANTWRITE;
  r.store = std::move(next);
  return ERROR_SUCCESS;
}

// The key a handle stands for. Caller holds the lock.
LONG Resolve(Registry& r, HKEY key, OpenKey* out) {
  uintptr_t value = reinterpret_cast<uintptr_t>(key);
  if (value >= 0x80000000u && value <= 0x80000003u) {
    out->path = {kRootNames[value - 0x80000000u]};
    out->folded = Fold(out->path[0]);
    return ERROR_SUCCESS;
  }
  auto it = r.open.find(value);
  if (it == r.open.end()) return ERROR_INVALID_HANDLE;
  if (!Loaded(r).count(it->second.folded)) return ERROR_KEY_DELETED;
  *out = it->second;
  return ERROR_SUCCESS;
}

bool IsRoot(const OpenKey& k) { return k.path.size() == 1; }

bool KeyExists(Registry& r, const OpenKey& k) { return IsRoot(k) || Loaded(r).count(k.folded); }

// Appends a sub-key path ("Software\Orvik") to a key; empty components are skipped.
LONG Descend(const OpenKey& base, LPCWSTR subKey, OpenKey* out) {
  *out = base;
  if (!subKey) return ERROR_SUCCESS;
  std::u16string part;
  for (const WCHAR* p = subKey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (!part.empty()) {
        if (part.size() > kMaxComponent) return ERROR_INVALID_PARAMETER;
        out->path.push_back(part);
        out->folded += u'\\';
        out->folded += Fold(part);
        part.clear();
      }
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return ERROR_SUCCESS;
}

HKEY NewHandle(Registry& r, const OpenKey& k) {
  uintptr_t value;
  do {
    value = r.next;
    r.next += kKeyStep;
    if (r.next >= 0x7FFFFFF0u) r.next = kFirstKey;
  } while (r.open.count(value));
  r.open[value] = k;
  return reinterpret_cast<HKEY>(value);
}

std::u16string ValueName(LPCWSTR name) {
  std::u16string out;
  if (name) {
    for (const WCHAR* p = name; *p; ++p) out += *p;
  }
  return out;
}

}  // namespace

void HostRegistry_DropCache() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  r.loaded = false;
  r.store.clear();
}

std::string HostRegistry_FilePath() { return StoreFile(); }

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey base, target;
  LONG rc = Resolve(r, key, &base);
  if (rc == ERROR_SUCCESS) rc = Descend(base, subKey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  bool existed = KeyExists(r, target);
  if (!existed) {
    rc = Change(r, [&](Store& s) {
      // Every key on the way is made too, so each of them can be opened on its own.
      OpenKey k;
      k.path = {target.path[0]};
      k.folded = Fold(target.path[0]);
      for (size_t i = 1; i < target.path.size(); ++i) {
        k.path.push_back(target.path[i]);
        k.folded += u'\\';
        k.folded += Fold(target.path[i]);
        RegKey& made = s[k.folded];
        if (made.path.empty()) made.path = k.path;
      }
      return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  *result = IsRoot(target) ? key : NewHandle(r, target);
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey base, target;
  LONG rc = Resolve(r, key, &base);
  if (rc == ERROR_SUCCESS) rc = Descend(base, subKey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  if (!KeyExists(r, target)) return ERROR_FILE_NOT_FOUND;
  *result = IsRoot(target) ? key : NewHandle(r, target);
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size > 0) return ERROR_INVALID_PARAMETER;
  std::u16string name = ValueName(valueName);
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey k;
  LONG rc = Resolve(r, key, &k);
  if (rc != ERROR_SUCCESS) return rc;
  return Change(r, [&](Store& s) {
    RegKey& target = s[k.folded];
    if (target.path.empty()) target.path = k.path;  // a root gets its record with its first value
    RegValue& v = target.values[Fold(name)];
    v.name = name;
    v.type = type;
    v.data.assign(reinterpret_cast<const char*>(data), size);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey k;
  LONG rc = Resolve(r, key, &k);
  if (rc != ERROR_SUCCESS) return rc;
  Store& s = Loaded(r);
  auto kit = s.find(k.folded);
  if (kit == s.end()) return ERROR_FILE_NOT_FOUND;
  auto vit = kit->second.values.find(Fold(ValueName(valueName)));
  if (vit == kit->second.values.end()) return ERROR_FILE_NOT_FOUND;
  const RegValue& v = vit->second;
  if (type) *type = v.type;
  DWORD need = static_cast<DWORD>(v.data.size());
  if (!size) return ERROR_SUCCESS;
  if (!data) {
    *size = need;
    return ERROR_SUCCESS;
  }
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (need) std::memcpy(data, v.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey k;
  LONG rc = Resolve(r, key, &k);
  if (rc != ERROR_SUCCESS) return rc;
  std::u16string folded = Fold(ValueName(valueName));
  return Change(r, [&](Store& s) {
    auto kit = s.find(k.folded);
    if (kit == s.end() || !kit->second.values.erase(folded)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  OpenKey base, target;
  LONG rc = Resolve(r, key, &base);
  if (rc == ERROR_SUCCESS) rc = Descend(base, subKey, &target);
  if (rc != ERROR_SUCCESS) return rc;
  if (IsRoot(target)) return ERROR_ACCESS_DENIED;
  return Change(r, [&](Store& s) {
    auto it = s.find(target.folded);
    if (it == s.end()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // The key goes with everything below it, as on the device.
    s.erase(it);
    std::u16string below = target.folded + u'\\';
    it = s.lower_bound(below);
    while (it != s.end() && it->first.compare(0, below.size(), below) == 0) it = s.erase(it);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegCloseKey(HKEY key) {
  uintptr_t value = reinterpret_cast<uintptr_t>(key);
  if (value >= 0x80000000u && value <= 0x80000003u) return ERROR_SUCCESS;
  Registry& r = Reg();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.open.erase(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
