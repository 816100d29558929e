// Code pages and string mapping. CP_ACP is code page 932 (Shift_JIS), as on the Japanese device.
#pragma once

#include "wincompat/wintypes.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_SJIS 932u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// Both take a length of -1 for a terminated input (the output then counts the terminator) and an
// output size of 0 for a size query; a too small output gives 0 and ERROR_INSUFFICIENT_BUFFER.
// CP_ACP, CP_OEMCP and CP_SJIS are code page 932 with its vendor extensions; CP_UTF8 is UTF-8; any
// other page, an input length of 0 or a missing buffer gives 0 and ERROR_INVALID_PARAMETER.
// Broken input decodes to U+30FB ("・", code page 932) or U+FFFD (UTF-8), one per broken character;
// MB_ERR_INVALID_CHARS turns that into 0 and ERROR_NO_UNICODE_TRANSLATION. A character code page 932
// lacks (or, with WC_NO_BEST_FIT_CHARS, has only a look-alike for) becomes defaultChar (one or two
// bytes, '?' when null) and sets *usedDefault. Safe to call from any thread.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault);

// ---- String mapping ----
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LANG_JAPANESE_DEFAULT 0x0411u

#define LCMAP_LOWERCASE 0x00000100u
#define LCMAP_UPPERCASE 0x00000200u
#define LCMAP_HIRAGANA 0x00100000u
#define LCMAP_KATAKANA 0x00200000u
#define LCMAP_HALFWIDTH 0x00400000u
#define LCMAP_FULLWIDTH 0x00800000u

// The device is Japanese: every locale query answers 0x0411.
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

// The kana and width mappings the system folds search text with: hiragana <-> katakana, half-width
// <-> full-width (a half-width kana with its voiced mark becomes one full-width kana, and back), ASCII
// case. srcLen -1 maps up to and including the terminator; dstLen 0 asks for the size. A too small
// output gives 0 and ERROR_INSUFFICIENT_BUFFER; contradictory flags give 0 and ERROR_INVALID_FLAGS.
int LCMapStringW(LCID locale, DWORD flags, LPCWSTR src, int srcLen, LPWSTR dst, int dstLen);
