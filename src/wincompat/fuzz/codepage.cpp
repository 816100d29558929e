// Bytes from files (area lists, settings) reach the code-page decoders as they stand. Whatever they
// hold, a conversion stays inside the sizes it was given, the size query agrees with the conversion,
// and text that decodes strictly survives a trip back through the code page.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

std::u16string Decode(UINT cp, DWORD flags, const char* s, int n) {
  int need = MultiByteToWideChar(cp, flags, s, n, nullptr, 0);
  if (need <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(need), u'\0');
  Require(MultiByteToWideChar(cp, flags, s, n, out.data(), need) == need);
  if (need > 1) Require(MultiByteToWideChar(cp, flags, s, n, out.data(), need - 1) == 0);
  return out;
}

std::string Encode(UINT cp, const std::u16string& w) {
  int need = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  Require(need > 0);
  std::string out(static_cast<size_t>(need), '\0');
  Require(WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), out.data(), need, nullptr, nullptr) ==
          need);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const char* s = reinterpret_cast<const char*>(data);
  const int n = static_cast<int>(size);
  for (UINT cp : {CP_ACP, CP_UTF8}) {
    std::u16string lenient = Decode(cp, 0, s, n);
    Require(!lenient.empty());
    std::u16string strict = Decode(cp, MB_ERR_INVALID_CHARS, s, n);
    if (!strict.empty()) {
      Require(strict == lenient);
      std::string again = Encode(cp, strict);
      Require(Decode(cp, MB_ERR_INVALID_CHARS, again.data(), static_cast<int>(again.size())) == strict);
    }
    // Wide text of any content, lone surrogates included, encodes without fault.
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
    if (!wide.empty()) Encode(cp, wide);
  }
  // Narrow text through the formatter, bounded by a precision and by a small buffer.
  std::string terminated(s, size);
  WCHAR buf[16];
  swprintf(buf, 16, u"%S|%.3S", terminated.c_str(), terminated.c_str());
  return 0;
}
