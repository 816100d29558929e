// The trace logger of a task. Trace lines go to the log facility under the GUIDE category only, and
// nothing is written while that category is off (the delivered configuration): some lines carry the
// vehicle's coordinates.
#pragma once

#include <cstdint>

#include "wincompat/wintypes.h"

constexpr uint32_t GUD_TRACE_NAME_CHARS = 10;
constexpr uint32_t GUD_TRACE_TEXT_CHARS = 200;
constexpr uint32_t GUD_POSITION_STATUS_INTERVAL_MS = 10000;

class GUD_TraceLine {
 public:
  virtual ~GUD_TraceLine() = default;
  // The name becomes at most 8 characters of the given one and one blank; the line is cleared.
  virtual void SetName(const WCHAR* name);

  void Clear();
  // Appends as much of the text as fits (the text array keeps its terminator).
  void Append(const WCHAR* text);
  const WCHAR* Name() const { return name_; }
  const WCHAR* Text() const { return text_; }
  uint16_t Length() const { return length_; }

 private:
  WCHAR name_[GUD_TRACE_NAME_CHARS] = {};
  uint16_t length_ = 0;
  WCHAR text_[GUD_TRACE_TEXT_CHARS] = {};
};

class GUD_TraceLogger {
 public:
  GUD_TraceLogger() = default;
  GUD_TraceLogger(const GUD_TraceLogger&) = delete;
  GUD_TraceLogger& operator=(const GUD_TraceLogger&) = delete;
  virtual ~GUD_TraceLogger();
  virtual void Reset();
  virtual void Open(const WCHAR* name);

  // 0 for a null text, else 1 (whether or not anything was kept).
  int Write(const WCHAR* text);
  // printf-style Write.
  int Writef(const WCHAR* format, ...);
  // The position-status line, at most once every 10 seconds.
  void WritePositionStatus();

  bool IsActive() const { return active_ != 0; }
  const GUD_TraceLine* Line() const { return line_; }

 private:
  GUD_TraceLine* line_ = nullptr;
  uint32_t lastPositionStatus_ = 0;
  uint32_t active_ = 0;
};
