#include "vistrel/labels.h"

#include <stdlib.h>

#include <algorithm>

CLabelGrid::CLabelGrid() : occupancy_(kLabelCells * kLabelCells, 0) {}

void CLabelGrid::Reset(int x, int y) {
  spanX = x > 0 ? x : kLabelSpanX;
  spanY = y > 0 ? y : kLabelSpanY;
  std::fill(occupancy_.begin(), occupancy_.end(), 0);
  pieces_.clear();
  overflow_ = false;
}

void CLabelGrid::Begin(HDC d, double sx, double sy) {
  dc = d;
  scaleX = sx;
  scaleY = sy;
  pieces_.clear();
  overflow_ = false;
}

void CLabelGrid::AddPiece(const char16_t* text, int count, RECT* box, UINT format) {
  const int h = abs(static_cast<int>(font.lfHeight));
  const int w = h * count;
  RECT r = *box;
  switch (format & 3) {
    case 1: r.left = r.left + (r.right - r.left) / 2 - w / 2; break;
    case 2: r.left = r.right - w; break;
    default: break;
  }
  r.right = r.left + w;
  switch (format & 12) {
    case 4: {
      // The half height rounded down, so that an odd pixel falls below the middle.
      const int half = h >> 1;
      r.top = r.top + (r.bottom - r.top) / 2 - half;
      break;
    }
    case 8: r.top = r.bottom - h; break;
    default: break;
  }
  r.bottom = r.top + h;
  *box = r;
  if (static_cast<int>(pieces_.size()) >= kLabelMaxPieces) {
    overflow_ = true;
    return;
  }
  pieces_.push_back(Piece{std::u16string(text, count > 0 ? count : 0), r});
}

template <typename Visit>
bool CLabelGrid::WalkCells(int l, int t, int r, int b, Visit visit) const {
  const int x0 = (((l * 256) / spanX) + 1) * spanX / 256;
  const int y0 = (((t * 256) / spanY) + 1) * spanY / 256;
  if (y0 >= b) return true;
  // The cells of the box's pixels: a pixel's cell only grows with the pixel, so each column and row
  // of cells is taken once, not once for every pixel it holds.
  int columns[kLabelCells];
  const int columnCount = CellsOf(x0, r, spanX, columns);
  int rows[kLabelCells];
  const int rowCount = CellsOf(y0, b, spanY, rows);
  for (int j = 0; j < rowCount; ++j)
    for (int i = 0; i < columnCount; ++i)
      if (!visit(rows[j] * kLabelCells + columns[i])) return false;
  return true;
}

int CLabelGrid::CellsOf(int from, int to, int span, int* out) {
  int count = 0;
  if (from >= to) return 0;
  if (span >= 256) {
    // A cell is at least a pixel wide, so the pixels' cells are every cell from the first pixel's
    // to the last one's: two divisions instead of one a pixel (labels are tried by the hundred).
    const int first = std::max((from * 256) / span, 0), last = std::min(((to - 1) * 256) / span, kLabelCells - 1);
    for (int c = first; c <= last; ++c) out[count++] = c;
    return count;
  }
  for (int p = from, previous = -1; p < to; ++p) {
    const int c = (p * 256) / span;
    if (c == previous || c < 0 || c >= kLabelCells) continue;
    previous = c;
    out[count++] = c;
  }
  return count;
}

bool CLabelGrid::Collides(const RECT& box) const {
  return !WalkCells(box.left, box.top, box.right, box.bottom,
                    [&](int cell) { return occupancy_[cell] == 0; });
}

void CLabelGrid::Mark(const RECT& box) {
  std::vector<uint8_t>& occ = occupancy_;
  WalkCells(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2, [&](int cell) {
    occ[cell] = 1;
    return true;
  });
}

int CLabelGrid::TakenCount() const {
  int n = 0;
  for (uint8_t v : occupancy_) n += v != 0;
  return n;
}

namespace {
bool BoxTouches(const RECT& b, const RECT& clip) {
  return b.right >= clip.left && b.left <= clip.right && b.bottom >= clip.top && b.top <= clip.bottom;
}
}  // namespace

int CLabelGrid::Flush() {
  // A label of more pieces than the list holds is dropped whole rather than drawn in part.
  if (overflow_) {
    pieces_.clear();
    overflow_ = false;
    return 0;
  }
  for (const Piece& p : pieces_)
    if (Collides(p.box)) {
      pieces_.clear();
      return 0;
    }
  const bool exact = scaleX == 1.0 && scaleY == 1.0;
  for (const Piece& p : pieces_) {
    const RECT grown{p.box.left - 1, p.box.top - 1, p.box.right + 1, p.box.bottom + 1};
    if (exact && !BoxTouches(grown, clip)) continue;
    if (dc)
      ExtTextOutW(dc, p.box.left, p.box.top, 0, &p.box, reinterpret_cast<LPCWSTR>(p.text.data()),
                  static_cast<UINT>(p.text.size()), nullptr);
  }
  for (const Piece& p : pieces_) Mark(p.box);
  pieces_.clear();
  return 1;
}
