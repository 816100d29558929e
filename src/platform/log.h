// The error report and the log facility. Both format their line into a bounded wide buffer and, in
// the delivered configuration, drop it: every category is off and the entry points return at once.
// The environment setting ORVIK_TRACE sends lines to stderr for diagnosis: a list of category tags
// or hexadecimal ids separated by ',' or blanks, or "all" ("ERROR" enables the report lines).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "wincompat/wintypes.h"

// Capacity of a report or log line in characters, terminator included.
constexpr size_t LOG_LINE_CHARS = 256;
// Where CR LF stand when a log message did not fit.
constexpr size_t LOG_OVERFLOW_CR_POS = 253;

// Category ids: exactly one bit inside the group of bit 28 or the group of bit 29.
constexpr uint32_t LOG_CAT_LOC = 0x10000001u;
constexpr uint32_t LOG_CAT_MAP = 0x10000002u;
constexpr uint32_t LOG_CAT_PATH = 0x10000004u;
constexpr uint32_t LOG_CAT_GUIDE = 0x10000008u;
constexpr uint32_t LOG_CAT_SRCH = 0x10000010u;
constexpr uint32_t LOG_CAT_VICS = 0x10000020u;
constexpr uint32_t LOG_CAT_HWAY = 0x10000040u;
constexpr uint32_t LOG_CAT_AV = 0x10000080u;
constexpr uint32_t LOG_CAT_MSV = 0x10000100u;
constexpr uint32_t LOG_CAT_HMIM = 0x10000200u;
constexpr uint32_t LOG_CAT_UI = 0x10000400u;
constexpr uint32_t LOG_CAT_AGENT = 0x10000800u;
constexpr uint32_t LOG_CAT_COM = 0x10001000u;
constexpr uint32_t LOG_CAT_VOICE = 0x10002000u;
constexpr uint32_t LOG_CAT_VOPLY = 0x10004000u;
constexpr uint32_t LOG_CAT_APPM = 0x10008000u;
constexpr uint32_t LOG_CAT_ALSYS = 0x10010000u;
constexpr uint32_t LOG_CAT_SVACC = 0x10020000u;
constexpr uint32_t LOG_CAT_DATAS = 0x10040000u;
constexpr uint32_t LOG_CAT_PRGD = 0x10080000u;
constexpr uint32_t LOG_CAT_MEM = 0x10100000u;
constexpr uint32_t LOG_CAT_MEMBL = 0x10200000u;
constexpr uint32_t LOG_CAT_MSTAT = 0x10400000u;
constexpr uint32_t LOG_CAT_MSDSP = 0x10800000u;
constexpr uint32_t LOG_CAT_FILE = 0x11000000u;
constexpr uint32_t LOG_CAT_ERROR = 0x12000000u;
constexpr uint32_t LOG_CAT_OPM = 0x14000000u;
constexpr uint32_t LOG_CAT_SCM = 0x18000000u;
constexpr uint32_t LOG_CAT_HXEVT = 0x20000001u;
constexpr uint32_t LOG_CAT_HXEVM = 0x20000002u;
constexpr uint32_t LOG_CAT_HXLAM = 0x20000004u;
constexpr uint32_t LOG_CAT_HXLBD = 0x20000008u;
constexpr uint32_t LOG_CAT_HXLRD = 0x20000010u;
constexpr uint32_t LOG_CAT_HXLRQ = 0x20000020u;
constexpr uint32_t LOG_CAT_HXRPS = 0x20000040u;
constexpr uint32_t LOG_CAT_HXCC = 0x20000080u;
constexpr uint32_t LOG_CAT_HXCTL = 0x20000100u;
constexpr uint32_t LOG_CAT_HXWIN = 0x20000200u;
constexpr uint32_t LOG_CAT_TEL = 0x20000400u;
constexpr uint32_t LOG_CAT_PCLNK = 0x20000800u;
constexpr uint32_t LOG_CAT_SWC = 0x20001000u;
constexpr uint32_t LOG_CAT_UPDAT = 0x20002000u;
constexpr uint32_t LOG_CAT_ANY = 0x20004000u;
constexpr uint32_t LOG_CAT_TMC = 0x20008000u;
constexpr uint32_t LOG_CAT_DTV = 0x20010000u;
constexpr uint32_t LOG_CAT_POINT = 0x20020000u;

// One entry of the category table: id and its tag padded with blanks to five characters.
struct LOG_CategoryEntry {
  uint32_t id;
  const WCHAR* tag;
};
// The table: 46 categories followed by the terminating entry {0, "     "}.
constexpr size_t LOG_CATEGORY_COUNT = 46;
const LOG_CategoryEntry* LOG_GetCategoryTable();

// Tag of a category; an unknown id and 0 give the blank tag "     ".
const WCHAR* LOG_GetCategoryTag(uint32_t category);

// Error reports: source names the reporting module and its revision, line is the source line, code
// the status and option a detail (AL_NO_OPTION when there is none). Nothing changes state.
void LOG_ReportError(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option);
void LOG_ReportFatal(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option);
// The on-demand allocator's once-per-run out-of-memory report: the same line as LOG_ReportError.
void LOG_ReportNoMemory(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option);

// False for every category in the delivered configuration. Trace sites with costly arguments ask it
// first.
bool LOG_IsCategoryOn(uint32_t category);

// One trace line under a category; returns 0.
int LOG_Printf(uint32_t category, const WCHAR* format, ...);

// ---- The formatters, usable on their own ----
// Formats "ERROR Code:0x%08x Option:0x%08x Line:%u FileInfo:%s\r\n" (or "FATAL ...") into buffer
// (LOG_LINE_CHARS characters); an over-long line is cut at 255 characters. Returns the length.
size_t LOG_FormatReport(WCHAR* buffer, bool fatal, const WCHAR* source, uint32_t line, uint32_t code,
                        uint32_t option);
// Formats "[%5s : " with the category's tag, then the message behind it in what is left of the first
// 253 characters, then CR LF: directly behind the message, or at 253/254 when the message did not fit.
// buffer holds LOG_LINE_CHARS characters. Returns the length.
size_t LOG_FormatLine(WCHAR* buffer, uint32_t category, const WCHAR* format, va_list args);
size_t LOG_FormatLinef(WCHAR* buffer, uint32_t category, const WCHAR* format, ...);

// ---- Diagnosis ----
// Receiver of the lines that are delivered (the stderr writer when ORVIK_TRACE is set). A null sink
// drops them.
typedef void (*LOG_Sink)(void* context, const WCHAR* line);
void LOG_SetSink(LOG_Sink sink, void* context);
// Switches one category on or off; LOG_CAT_ERROR carries the report lines.
void LOG_SetCategoryOn(uint32_t category, bool on);
void LOG_SetAllCategoriesOff();
// Applies a trace setting in the form of ORVIK_TRACE (also what start-up does with the variable).
void LOG_ApplyTraceSetting(const char* setting);
