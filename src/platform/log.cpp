/*
 * Builds report and trace lines in a 256-character stack buffer and hands them to one process-wide
 * sink. The report functions and LOG_Printf first test their category against two atomic masks, so
 * nothing is formatted while both are 0. At load an environment variable may install the stderr
 * sink and switch categories on, and the setters can change both later. The buffer dies when the
 * call returns, so a sink that keeps a line must copy it.
 */
#include "platform/log.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wincompat/wstring.h"

namespace {
size_t Length(const WCHAR* s) { return std::char_traits<char16_t>::length(s); }
}  // namespace

namespace {

// LOG_GetCategoryTag walks until id 0, so the last entry must stay; loops bounded by
// LOG_CATEGORY_COUNT leave it out.
const LOG_CategoryEntry kCategories[LOG_CATEGORY_COUNT + 1] = {
    {LOG_CAT_LOC, u"LOC  "},   {LOG_CAT_MAP, u"MAP  "},   {LOG_CAT_PATH, u"PATH "},
    {LOG_CAT_GUIDE, u"GUIDE"}, {LOG_CAT_SRCH, u"SRCH "},  {LOG_CAT_VICS, u"VICS "},
    {LOG_CAT_HWAY, u"HWAY "},  {LOG_CAT_AV, u"AV   "},    {LOG_CAT_MSV, u"MSV  "},
    {LOG_CAT_HMIM, u"HMIM "},  {LOG_CAT_UI, u"UI   "},    {LOG_CAT_AGENT, u"AGENT"},
    {LOG_CAT_COM, u"COM  "},   {LOG_CAT_VOICE, u"VOICE"}, {LOG_CAT_VOPLY, u"VOPLY"},
    {LOG_CAT_APPM, u"APPM "},  {LOG_CAT_ALSYS, u"ALSYS"}, {LOG_CAT_SVACC, u"SVACC"},
    {LOG_CAT_DATAS, u"DATAS"}, {LOG_CAT_PRGD, u"PRGD "},  {LOG_CAT_MEM, u"MEM  "},
    {LOG_CAT_MEMBL, u"MEMBL"}, {LOG_CAT_MSTAT, u"MSTAT"}, {LOG_CAT_MSDSP, u"MSDSP"},
    {LOG_CAT_FILE, u"FILE "},  {LOG_CAT_ERROR, u"ERROR"}, {LOG_CAT_OPM, u"OPM  "},
    {LOG_CAT_SCM, u"SCM  "},   {LOG_CAT_HXEVT, u"HXEVT"}, {LOG_CAT_HXEVM, u"HXEVM"},
    {LOG_CAT_HXLAM, u"HXLAM"}, {LOG_CAT_HXLBD, u"HXLBD"}, {LOG_CAT_HXLRD, u"HXLRD"},
    {LOG_CAT_HXLRQ, u"HXLRQ"}, {LOG_CAT_HXRPS, u"HXRPS"}, {LOG_CAT_HXCC, u"HXCC "},
    {LOG_CAT_HXCTL, u"HXCTL"}, {LOG_CAT_HXWIN, u"HXWIN"}, {LOG_CAT_TEL, u"TEL  "},
    {LOG_CAT_PCLNK, u"PCLNK"}, {LOG_CAT_SWC, u"SWC  "},   {LOG_CAT_UPDAT, u"UPDAT"},
    {LOG_CAT_ANY, u"ANY  "},   {LOG_CAT_TMC, u"TMC  "},   {LOG_CAT_DTV, u"DTV  "},
    {LOG_CAT_POINT, u"POINT"}, {0, u"     "},
};

// Categories that are on, one mask per group (bit 28 group, bit 29 group). Both 0 in the delivered
// configuration, which is all the entry points look at before returning.
std::atomic<uint32_t> g_group28{0};
std::atomic<uint32_t> g_group29{0};
std::atomic<LOG_Sink> g_sink{nullptr};
std::atomic<void*> g_sinkContext{nullptr};

constexpr uint32_t kGroup28 = 0x10000000u;
constexpr uint32_t kGroup29 = 0x20000000u;
constexpr uint32_t kGroupBits = 0x0FFFFFFFu;

bool IsOn(uint32_t category) {
  uint32_t g28 = g_group28.load(std::memory_order_relaxed);
  uint32_t g29 = g_group29.load(std::memory_order_relaxed);
  if ((g28 | g29) == 0) return false;
  // Each bit asked for must be on, and an id with no such bit, with neither group or with both
  // groups counts as off. LOG_CAT_ERROR, 0x12000000, tests bit 0x02000000 in g_group28.
  uint32_t bits = category & kGroupBits;
  if (bits == 0) return false;
  switch (category & ~kGroupBits) {
    case kGroup28: return (g28 & bits) == bits;
    case kGroup29: return (g29 & bits) == bits;
    default: return false;
  }
}

void Deliver(const WCHAR* line) {
  LOG_Sink sink = g_sink.load(std::memory_order_acquire);
  if (sink) sink(g_sinkContext.load(std::memory_order_acquire), line);
}

void StderrSink(void*, const WCHAR* line) {
  std::string text = WStr_ToUtf8(line);
  // Lines end in CR LF; the terminal wants LF alone.
  if (text.size() >= 2 && text[text.size() - 2] == '\r') text.erase(text.size() - 2, 1);
  // A report line cut at its limit has lost its line end, so one is added here.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void Report(bool fatal, const WCHAR* source, uint32_t line, uint32_t code, uint32_t option) {
  if (!IsOn(LOG_CAT_ERROR)) return;
  WCHAR buffer[LOG_LINE_CHARS];
  LOG_FormatReport(buffer, fatal, source, line, code, option);
  Deliver(buffer);
}

// Reads ORVIK_TRACE once when the library is loaded; nothing is on without it.
struct TraceSettingFromEnvironment {
  // Runs during static initialisation; the masks, the sink and the table it works on are defined
  // above it and so are ready by then.
  TraceSettingFromEnvironment() {
    const char* setting = std::getenv("ORVIK_TRACE");
    if (setting && *setting) {
      LOG_SetSink(&StderrSink, nullptr);
      LOG_ApplyTraceSetting(setting);
    }
  }
} g_traceFromEnvironment;

}  // namespace

const LOG_CategoryEntry* LOG_GetCategoryTable() { return kCategories; }

const WCHAR* LOG_GetCategoryTag(uint32_t category) {
  const LOG_CategoryEntry* e = kCategories;
  while (e->id != 0 && e->id != category) ++e;
  return e->tag;
}

size_t LOG_FormatReport(WCHAR* buffer, bool fatal, const WCHAR* source, uint32_t line, uint32_t code,
                        uint32_t option) {
  const WCHAR* format = fatal ? u"FATAL Code:0x%08x Option:0x%08x Line:%u FileInfo:%s\r\n"
                              : u"ERROR Code:0x%08x Option:0x%08x Line:%u FileInfo:%s\r\n";
  swprintf(buffer, LOG_LINE_CHARS, format, static_cast<unsigned>(code), static_cast<unsigned>(option),
           static_cast<unsigned>(line), source ? source : u"");
  // Measured in the buffer, so the result is the length of what was stored even when the line was
  // cut.
  return Length(buffer);
}

size_t LOG_FormatLine(WCHAR* buffer, uint32_t category, const WCHAR* format, va_list args) {
  swprintf(buffer, LOG_LINE_CHARS, u"[%5s : ", LOG_GetCategoryTag(category));
  size_t prefix = Length(buffer);
  // The message may fill the characters up to LOG_OVERFLOW_CR_POS; one more slot takes the formatter's
  // terminator, which CR then overwrites.
  size_t room = LOG_OVERFLOW_CR_POS - prefix + 1;
  int n = format ? vswprintf(buffer + prefix, room, format, args) : 0;
  // A cut message fills the room, except where the cut fell inside a surrogate pair and stopped one
  // short: CR LF go behind what was written, never behind a terminator.
  size_t end = n < 0 ? Length(buffer) : prefix + static_cast<size_t>(n);
  // With a 9-character prefix, room is 245. A message of 2 characters gives end 11 and length 13.
  // One that fills the room gives end 253, so CR, LF and the terminator take 253 to 255, the last
  // slots of the buffer.
  buffer[end] = u'\r';
  buffer[end + 1] = u'\n';
  buffer[end + 2] = 0;
  return end + 2;
}

size_t LOG_FormatLinef(WCHAR* buffer, uint32_t category, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = LOG_FormatLine(buffer, category, format, args);
  va_end(args);
  return n;
}

void LOG_ReportError(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option) {
  Report(false, source, line, code, option);
}

// Fatal changes only the first word of the line: the call returns like the others and also depends
// on LOG_CAT_ERROR being on.
void LOG_ReportFatal(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option) {
  Report(true, source, line, code, option);
}

void LOG_ReportNoMemory(const WCHAR* source, uint32_t line, uint32_t code, uint32_t option) {
  Report(false, source, line, code, option);
}

bool LOG_IsCategoryOn(uint32_t category) { return IsOn(category); }

int LOG_Printf(uint32_t category, const WCHAR* format, ...) {
  if (!IsOn(category)) return 0;
  WCHAR buffer[LOG_LINE_CHARS];
  va_list args;
  va_start(args, format);
  LOG_FormatLine(buffer, category, format, args);
  va_end(args);
  Deliver(buffer);
  return 0;
}

void LOG_SetSink(LOG_Sink sink, void* context) {
  // The context goes first: the release store of sink pairs with the acquire load in Deliver, so a
  // thread that sees the new sink also sees the context stored before it.
  g_sinkContext.store(context, std::memory_order_release);
  g_sink.store(sink, std::memory_order_release);
}

void LOG_SetCategoryOn(uint32_t category, bool on) {
  uint32_t bits = category & kGroupBits;
  // Anything but exactly one group leaves mask null, and the call does nothing. Several bits can
  // be switched at once, and the atomic operations keep changes that other threads make to the
  // remaining bits.
  std::atomic<uint32_t>* mask = nullptr;
  if ((category & ~kGroupBits) == kGroup28) mask = &g_group28;
  if ((category & ~kGroupBits) == kGroup29) mask = &g_group29;
  if (!mask || bits == 0) return;
  if (on) {
    mask->fetch_or(bits, std::memory_order_relaxed);
  } else {
    mask->fetch_and(~bits, std::memory_order_relaxed);
  }
}

void LOG_SetAllCategoriesOff() {
  g_group28.store(0, std::memory_order_relaxed);
  g_group29.store(0, std::memory_order_relaxed);
}

void LOG_ApplyTraceSetting(const char* setting) {
  if (!setting) return;
  std::string s(setting);
  size_t pos = 0;
  // Words only switch categories on; what was on before stays on. "map, error" gives MAP, an empty
  // word between the comma and the blank, and ERROR.
  while (pos < s.size()) {
    size_t end = s.find_first_of(", ", pos);
    if (end == std::string::npos) end = s.size();
    std::string word = s.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word == "ALL" || word == "*") {
      for (size_t i = 0; i < LOG_CATEGORY_COUNT; ++i) LOG_SetCategoryOn(kCategories[i].id, true);
      continue;
    }
    if (word.size() > 2 && word[0] == '0' && word[1] == 'X') {
      // An id may carry several bits of one group: 0x10000003 switches on LOC and MAP. strtoul
      // accepts the upper-cased 0X prefix as well.
      LOG_SetCategoryOn(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16)), true);
      continue;
    }
    for (size_t i = 0; i < LOG_CATEGORY_COUNT; ++i) {
      // Table tags are padded to five characters, so the blanks come off before comparing; a word
      // that matches no tag is ignored.
      std::string tag = WStr_ToUtf8(kCategories[i].tag);
      while (!tag.empty() && tag.back() == ' ') tag.pop_back();
      if (tag == word) LOG_SetCategoryOn(kCategories[i].id, true);
    }
  }
}
