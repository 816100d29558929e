// Text files in code page 932 (Shift_JIS) with CR LF line ends, as the device's multibyte text
// files are: the area lists of the address search and the sample's other text files.
#pragma once

#include <string>

// s in code page 932; false when a character has no form there.
bool Cp932_FromUtf16(const std::u16string& s, std::string* out);
// Appends the line and CR LF; false (nothing appended) when a character has no form there.
bool Cp932_AppendLine(std::string* out, const std::u16string& line);

// The Latin letters with diacritics that code page 932 has no form for, as their plain letters
// (é e, ô o, ç c, œ oe, ß ss): the extract's French and Italian names, read on the device's screens
// as a Japanese reader of Latin letters writes them without accents. Other characters are kept.
std::u16string Cp932_FoldLatin(const std::u16string& s);
