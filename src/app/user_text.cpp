/*
 * Reads a text file into a vector of lines, counts its lines or rewrites it whole, and converts
 * line breaks to and from visible escapes. Loading and counting share one piece size, so a line of
 * any length is handled alike. Escaping is left to the caller: the writer puts out each string as
 * it stands and adds no line feed.
 */
#include "app/user_text.h"

#include <new>

#include "wincompat/winbase.h"
#include "wincompat/wstdio.h"

namespace {

// Lines are read in pieces of this many characters and joined.
constexpr int kPiece = 511;

void (*gRewriteHook)(int step) = nullptr;

void Step(int step) {
  if (gRewriteHook) gRewriteHook(step);
}

// Replaces every occurrence of from by to.
std::u16string ReplaceAll(const WCHAR* text, const std::u16string& from, const std::u16string& to) {
  // from must not be empty: at would then never advance.
  std::u16string out;
  if (!text) return out;
  const std::u16string in(text);
  for (size_t at = 0; at < in.size();) {
    if (in.compare(at, from.size(), from) == 0) {
      out += to;
      at += from.size();
    } else {
      out += in[at++];
    }
  }
  return out;
}

}  // namespace

int LoadTextLines(const WCHAR* path, std::vector<std::u16string>* lines) {
  lines->clear();
  FILE* f = _wfopen(path, u"r");
  if (!f) return 1;
  WCHAR piece[kPiece + 1];
  try {
    std::u16string line;
    while (fgetws(piece, kPiece + 1, f)) {
      line += piece;
      // Only the piece that ends a line carries the line feed: a line of 600 characters comes as
      // 511 and the rest, and is stored once.
      if (!line.empty() && line.back() == u'\n') {
        lines->push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines->push_back(line);
  } catch (const std::bad_alloc&) {
    // The lines read so far stand.
  }
  fclose(f);
  return 1;
}

int CountTextLines(const WCHAR* path) {
  FILE* f = _wfopen(path, u"r");
  if (!f) return 0;
  WCHAR piece[kPiece + 1];
  int count = 0;
  while (fgetws(piece, kPiece + 1, f)) {
    size_t n = 0;
    while (piece[n]) ++n;
    // A last line without a line feed is not counted, though LoadTextLines returns it.
    if (n && piece[n - 1] == u'\n') ++count;
  }
  fclose(f);
  return count;
}

void UTX_SetRewriteHookForTest(void (*hook)(int step)) { gRewriteHook = hook; }

int WriteTextLines(const WCHAR* path, const std::vector<std::u16string>& lines) {
  const std::u16string fresh = std::u16string(path) + u".new";
  FILE* f = _wfopen(fresh.c_str(), u"w");
  if (!f) return 0;
  bool ok = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == lines.size() / 2 && gRewriteHook) {
      fflush(f);
      Step(UTX_STEP_INSIDE_TEXT);
    }
    ok = ok && fputws(lines[i].c_str(), f) >= 0;
  }
  // "&& ok" stands last so that flush and close run even after a failed write; the file must be
  // closed before it is moved or deleted.
  ok = Host_FlushToDisk(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (ok) Step(UTX_STEP_BEFORE_REPLACE);
  if (!ok || !MoveFileExW(fresh.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return 0;
  }
  Step(UTX_STEP_AFTER_REPLACE);
  return 1;
}

std::u16string EscapeLineBreaks(const WCHAR* text) {
  std::u16string out;
  if (!text) return out;
  for (const WCHAR* p = text; *p; ++p) {
    if (p[0] == u'\r' && p[1] == u'\n') {
      out += u"\\r\\n";
      // Skips the line feed too, so that a pair gives one escape, not two.
      ++p;
    } else if (*p == u'\n') {
      out += u"\\r\\n";
    } else {
      out += *p;
    }
  }
  return out;
}

std::u16string SplitLinesCRLF(const WCHAR* text) { return ReplaceAll(text, u"\\r\\n", u"\r\n"); }

std::u16string UnescapeLF(const WCHAR* text) { return ReplaceAll(text, u"\\n", u"\n"); }
