// Interim device-path mapping used only until the file layer's Host_MapPath is linked into this
// library: the real definition replaces this weak one. It maps "\a\b" to <root>/a/b and refuses any
// ".." component, so no path can leave the device root. Remove once the file layer has landed.
#include <string>

#include "wincompat/host.h"
#include "wincompat/winerror.h"

__attribute__((weak)) bool Host_MapPath(LPCWSTR devicePath, std::string* hostPath) {
  if (!devicePath || !hostPath) return false;
  std::string out = Host_GetDeviceRoot();
  std::string comp;
  auto flush = [&]() -> bool {
    if (comp.empty() || comp == ".") {
      comp.clear();
      return true;
    }
    if (comp == ".." || comp.find(':') != std::string::npos) return false;
    out += "/" + comp;
    comp.clear();
    return true;
  };
  for (size_t i = 0; devicePath[i]; ++i) {
    char16_t c = devicePath[i];
    if (c == u'\\' || c == u'/') {
      if (!flush()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      continue;
    }
    if (c < 0x80) {
      comp.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      comp.push_back(static_cast<char>(0xC0 | (c >> 6)));
      comp.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      comp.push_back(static_cast<char>(0xE0 | (c >> 12)));
      comp.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      comp.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  if (!flush()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *hostPath = out;
  return true;
}
