/*
 * Collects short trace texts into one line per logger and hands the line to the log when the next
 * text would no longer fit. Open must come first, since Write keeps nothing until a line exists
 * and is active. Writef and WritePositionStatus both end in Write. Text still held at Reset or
 * destruction is dropped.
 */
#include "guidance/gud_trace.h"

#include <cstdarg>
#include <new>

#include "guidance/gud_clock.h"
#include "guidance/gud_engine_state.h"
#include "platform/log.h"
#include "wincompat/wstring.h"

namespace {
constexpr uint32_t kNameKept = GUD_TRACE_NAME_CHARS - 2;  // the blank and the terminator follow
constexpr uint32_t kRoom = 4;                             // what the fit test keeps free
}  // namespace

void GUD_TraceLine::SetName(const WCHAR* name) {
  uint32_t n = 0;
  if (name != nullptr) {
    while (n < kNameKept && name[n] != 0) {
      name_[n] = name[n];
      ++n;
    }
  }
  name_[n++] = u' ';
  while (n < GUD_TRACE_NAME_CHARS) name_[n++] = 0;
  Clear();
}

void GUD_TraceLine::Clear() {
  length_ = 0;
  for (WCHAR& c : text_) c = 0;
}

void GUD_TraceLine::Append(const WCHAR* text) {
  for (; *text != 0 && length_ + 1u < GUD_TRACE_TEXT_CHARS; ++text) text_[length_++] = *text;
  text_[length_] = 0;
}

GUD_TraceLogger::~GUD_TraceLogger() { delete line_; }

void GUD_TraceLogger::Reset() {
  active_ = 0;
  delete line_;
  line_ = nullptr;
}

void GUD_TraceLogger::Open(const WCHAR* name) {
  if (line_ == nullptr) line_ = new (std::nothrow) GUD_TraceLine();
  if (line_ == nullptr) return;
  line_->SetName(name);
  active_ = 1;
}

int GUD_TraceLogger::Write(const WCHAR* text) {
  if (text == nullptr) return 0;
  if (active_ == 0 || line_ == nullptr || !LOG_IsCategoryOn(LOG_CAT_GUIDE)) return 1;
  const size_t n = wcslen(text);
  // The 4 kept free are the blank after the text, the two characters of the continuation mark and
  // the terminator. With 190 held, a text of 7 makes 201, so the line goes out first.
  if (n + line_->Length() + kRoom > GUD_TRACE_TEXT_CHARS) {
    line_->Append(u" C");
    LOG_Printf(LOG_CAT_GUIDE, u"%s", line_->Text());
    line_->Clear();
  }
  if (line_->Length() == 0) line_->Append(line_->Name());
  // Tested again because the name now takes part of the line; a text too long even for a fresh
  // line is dropped.
  if (n + line_->Length() + kRoom > GUD_TRACE_TEXT_CHARS) {
    line_->Clear();
    return 1;
  }
  line_->Append(text);
  line_->Append(u" ");
  return 1;
}

int GUD_TraceLogger::Writef(const WCHAR* format, ...) {
  if (active_ == 0 || !LOG_IsCategoryOn(LOG_CAT_GUIDE)) return format == nullptr ? 0 : 1;
  WCHAR text[GUD_TRACE_TEXT_CHARS + 8];
  va_list args;
  va_start(args, format);
  vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  return Write(text);
}

void GUD_TraceLogger::WritePositionStatus() {
  if (!LOG_IsCategoryOn(LOG_CAT_GUIDE)) return;
  const uint32_t now = GUD_GetTickCount();
  // A tick count that has not moved past the remembered one restarts the interval, so the next
  // line is due 10 seconds from now.
  if (now <= lastPositionStatus_) lastPositionStatus_ = now;
  if (GUD_TicksSince(lastPositionStatus_, now) < GUD_POSITION_STATUS_INTERVAL_MS) return;
  switch (GUD_State().routeMatchState) {
    case -1: Write(u"->POS_REN OFF "); break;
    case 0: Write(u"->POS_REN NEAR "); break;
    case 1: Write(u"->POS_REN ON"); break;
    default: Write(u"->POS_REN ELSE"); break;
  }
  lastPositionStatus_ = now;
}
