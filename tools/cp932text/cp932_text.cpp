/*
 * Turns UTF-16 text into code page 932 bytes and refuses text that does not fit, instead of
 * keeping substitute characters. Cp932_AppendLine builds on that conversion for whole lines.
 * Cp932_FoldLatin is a separate, table-driven step that stays in UTF-16, so it has to run before
 * the conversion if accented letters are to come through as plain ones.
 */
#include "cp932text/cp932_text.h"

#include "wincompat/winnls.h"

bool Cp932_FromUtf16(const std::u16string& s, std::string* out) {
  out->clear();
  // An empty text converts to no bytes, which the m <= 0 test below would take for a failure.
  if (s.empty()) return true;
  const int n = static_cast<int>(s.size());
  // A UTF-16 unit takes at most two bytes in this code page.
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

namespace {

// U+00C0..U+00FF, one entry each: its plain letters, or null where the character is kept (× and ÷,
// which the code page has).
const char* const kLatin1[64] = {
    "A", "A", "A",  "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O",  "O", "O", "O", "O",  nullptr, "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a",  "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o",  "o", "o", "o", "o",  nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};

// U+0100..U+017F in runs of one base letter, capital and small alternating from the run's first.
struct ExtendedRun {
  char16_t first, last;
  const char* capital;
  const char* small;
};
// Capitals must sit at even offsets from a run's first, so a new run starts wherever that parity
// shifts: U+0138 stands alone, and the next run begins at the capital U+0139.
const ExtendedRun kExtendedA[] = {
    {0x0100, 0x0105, "A", "a"},   {0x0106, 0x010D, "C", "c"},   {0x010E, 0x0111, "D", "d"},
    {0x0112, 0x011B, "E", "e"},   {0x011C, 0x0123, "G", "g"},   {0x0124, 0x0127, "H", "h"},
    {0x0128, 0x0131, "I", "i"},   {0x0132, 0x0133, "IJ", "ij"}, {0x0134, 0x0135, "J", "j"},
    {0x0136, 0x0137, "K", "k"},   {0x0138, 0x0138, "k", "k"},   {0x0139, 0x0142, "L", "l"},
    {0x0143, 0x0148, "N", "n"},   {0x0149, 0x0149, "n", "n"},   {0x014A, 0x014B, "N", "n"},
    {0x014C, 0x0151, "O", "o"},   {0x0152, 0x0153, "OE", "oe"}, {0x0154, 0x0159, "R", "r"},
    {0x015A, 0x0161, "S", "s"},   {0x0162, 0x0167, "T", "t"},   {0x0168, 0x0173, "U", "u"},
    {0x0174, 0x0175, "W", "w"},   {0x0176, 0x0177, "Y", "y"},   {0x0178, 0x0178, "Y", "Y"},
    {0x0179, 0x017E, "Z", "z"},   {0x017F, 0x017F, "s", "s"},
};

const char* PlainLetters(char16_t ch) {
  if (ch >= 0x00C0 && ch <= 0x00FF) return kLatin1[ch - 0x00C0];
  // U+0153 is at offset 1 in the run from U+0152, so it gives "oe".
  for (const ExtendedRun& r : kExtendedA)
    if (ch >= r.first && ch <= r.last) return (ch - r.first) % 2 == 0 ? r.capital : r.small;
  return nullptr;
}

}  // namespace

std::u16string Cp932_FoldLatin(const std::u16string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t ch : s) {
    const char* plain = PlainLetters(ch);
    if (!plain) {
      out.push_back(ch);
      continue;
    }
    // One character can become two (ß is pushed as s, s), so the result may outgrow the reserved
    // length.
    for (; *plain; ++plain) out.push_back(static_cast<char16_t>(*plain));
  }
  return out;
}
