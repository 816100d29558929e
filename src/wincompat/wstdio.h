// The platform C runtime's wide stdio over device paths, as the user-file code uses it.
//
// _wfopen opens a device path (mapped into the device root like every file of the layer) with the
// usual modes "r", "w", "a", "r+", "w+", "a+", each with "t" (text, the default) or "b" (binary).
// In text mode the wide functions convert between UTF-16 in memory and the ANSI code page 932 on
// disk, and between a line feed in memory and CR LF on disk, as the device does; a lone CR is kept.
// A "ccs=UTF-8" or "ccs=UTF-16LE" (also "ccs=UNICODE") mode stores that encoding instead, still with
// CR LF. In binary mode the wide functions read and write UTF-16 code units as they are.
//
// The stream is a C FILE: fclose, fread, fwrite, fseek, ftell and feof work on it as usual. The wide
// functions below are overloads on WCHAR (char16_t) beside the C library's wchar_t ones.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "wincompat/wintypes.h"

FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
// Reads up to size - 1 characters, up to and including a line feed; null at the end of the file
// (with nothing read) or on an error.
WCHAR* fgetws(WCHAR* buffer, int size, FILE* stream);
// Writes a terminated text; a non-negative number on success, EOF (-1) on an error.
int fputws(const WCHAR* text, FILE* stream);
// Formats with the layer's wide formatter (the formats of swprintf) and writes the result; the number
// of characters written, or a negative number on an error.
int fwprintf(FILE* stream, const WCHAR* format, ...);
int vfwprintf(FILE* stream, const WCHAR* format, va_list args);
// One character: the unit read (0..0xFFFF), or -1 at the end of the file.
int Host_fgetwc(FILE* stream);
int Host_fputwc(WCHAR c, FILE* stream);
// fflush, then the stream's bytes on the disk (what a rename that puts the file in place needs
// first); 0, or EOF on an error.
int Host_FlushToDisk(FILE* stream);
