// Device paths to host paths. The device's card is FAT: names compare without regard to ASCII case,
// and "\" is the top of everything. Here the top is the device root folder, and no path, whatever a
// file or setting says, may reach past it.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "wincompat/detail/paths.h"
#include "wincompat/host.h"
#include "wincompat/winerror.h"
#include "wincompat/wstring.h"

namespace {

bool Refuse() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

std::string RealPath(const std::string& hostPath) {
  char resolved[PATH_MAX];
  return realpath(hostPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsUnder(const std::string& path, const std::string& top) {
  if (top == "/") return !path.empty() && path[0] == '/';
  return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                         path[top.size()] == '/');
}

// The stored name in folder that matches name: the exact name first, else the ASCII-folded match
// (the smallest of several, so that the answer does not depend on the folder's order).
bool FindStored(const std::string& folder, const std::string& name, std::string* stored) {
  if (Exists(folder + "/" + name)) {
    *stored = name;
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (HostPath_FoldEqual(entry, name) && (!found || entry < *stored)) {
      *stored = std::string(entry);
      found = true;
    }
  }
  closedir(dir);
  return found;
}

// A path such as "/etc/passwd" or "/tmp/<root>/x" is a host path that reached a device call, not a
// device path: its first folder is not in the device root but is one of the host's own. Mapping it
// into the root would answer for a different file than the caller meant, so it is refused instead.
bool IsHostAbsolute(std::u16string_view path, const std::string& root, const std::string& first) {
  if (path.empty() || path[0] != u'/' || first.empty()) return false;
  std::string rootSlash = root + "/";
  std::string asHost = WStr_ToUtf8(std::u16string(path));
  if (asHost == root || asHost.compare(0, rootSlash.size(), rootSlash) == 0) return true;
  std::string stored;
  if (FindStored(root, first, &stored)) return false;
  return Exists("/" + first);
}

bool MapPath(std::u16string_view path, std::string* hostPath) {
  if (!hostPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A NUL inside would cut the host name short of what the caller checked.
  if (path.find(u'\0') != std::u16string_view::npos) return Refuse();
  // "\\server\share" and "//host" name places outside any device folder.
  if (path.size() >= 2 && HostPath_IsSeparator(path[0]) && HostPath_IsSeparator(path[1])) return Refuse();

  std::vector<std::string> parts;
  std::string firstRaw;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && HostPath_IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !HostPath_IsSeparator(path[i])) ++i;
    if (i == start) break;
    std::u16string_view comp = path.substr(start, i - start);
    // FAT names never hold ':'; here it would be a drive ("C:\...") or a stream form of another system.
    if (comp.find(u':') != std::u16string_view::npos) return Refuse();
    std::string utf8 = WStr_ToUtf8(std::u16string(comp));
    if (comp == u".") continue;
    if (firstRaw.empty()) firstRaw = utf8;
    if (comp == u"..") {
      if (parts.empty()) return Refuse();
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(utf8));
  }

  std::string root = Host_GetDeviceRoot();
  if (IsHostAbsolute(path, root, firstRaw)) return Refuse();

  std::string out = root;
  std::string deepestExisting = root;
  bool existing = true;
  for (const std::string& part : parts) {
    std::string stored;
    if (existing && FindStored(out, part, &stored)) {
      out += "/" + stored;
      deepestExisting = out;
    } else {
      existing = false;
      out += "/" + part;
    }
  }

  // Every symlink on the way must land inside the root; a dangling one is refused too, since
  // creating through it would write wherever it points.
  if (deepestExisting != root) {
    std::string realRoot = RealPath(root);
    std::string real = RealPath(deepestExisting);
    if (realRoot.empty() || real.empty() || !IsUnder(real, realRoot)) return Refuse();
  }
  *hostPath = std::move(out);
  return true;
}

}  // namespace

bool HostPath_FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool HostPath_InsideRoot(const std::string& hostPath) {
  std::string realRoot = RealPath(Host_GetDeviceRoot());
  std::string real = RealPath(hostPath);
  return !realRoot.empty() && !real.empty() && IsUnder(real, realRoot);
}

bool Host_MapPath(LPCWSTR devicePath, std::string* hostPath) {
  if (!devicePath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return MapPath(std::u16string_view(devicePath), hostPath);
}

bool Host_MapPath(const std::u16string& devicePath, std::string* hostPath) {
  return MapPath(std::u16string_view(devicePath), hostPath);
}
