#include "cp932text/cp932_text.h"

#include "wincompat/winnls.h"

bool Cp932_FromUtf16(const std::u16string& s, std::string* out) {
  out->clear();
  if (s.empty()) return true;
  const int n = static_cast<int>(s.size());
  std::string bytes(s.size() * 2 + 2, '\0');
  BOOL usedDefault = FALSE;
  const int m = WideCharToMultiByte(CP_SJIS, 0, s.data(), n, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, &usedDefault);
  if (m <= 0 || usedDefault) return false;
  bytes.resize(static_cast<size_t>(m));
  *out = std::move(bytes);
  return true;
}

bool Cp932_AppendLine(std::string* out, const std::u16string& line) {
  std::string bytes;
  if (!Cp932_FromUtf16(line, &bytes)) return false;
  *out += bytes;
  *out += "\r\n";
  return true;
}
