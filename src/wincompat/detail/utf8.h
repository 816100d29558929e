// The one UTF-8 / UTF-16 codec of the host layer, shared by the host-side conversions, code page
// 65001 and the registry file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-8 bytes of one code point (at most U+10FFFF, no surrogate).
void Utf8_Append(std::string* out, uint32_t c);
// Appends one code point as one unit or a surrogate pair.
void Utf16_Append(std::u16string* out, uint32_t c);
// Decodes the character at the start of s[0, len). True with its code point and length; false for
// a broken sequence, an overlong form, a surrogate or a value past U+10FFFF, with *used the bytes
// that make one fault (a sequence cut short counts once, so that it gives one replacement).
bool Utf8_Decode(const unsigned char* s, size_t len, uint32_t* c, size_t* used);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. True when one did.
bool Utf16_ToUtf8(const char16_t* s, size_t len, std::string* out);
// UTF-8 to UTF-16; each fault becomes U+FFFD, or with strict the conversion stops: false.
bool Utf8_ToUtf16(const char* s, size_t len, bool strict, std::u16string* out);
