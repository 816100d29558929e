#include "vistrel/labels.h"

#include <stdlib.h>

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
  int columnCount = 0;
  for (int x = x0, last = -1; x < r; ++x) {
    const int cx = (x * 256) / spanX;
    if (cx == last || cx < 0 || cx >= kLabelCells) continue;
    last = cx;
    columns[columnCount++] = cx;
  }
  for (int y = y0, last = -1; y < b; ++y) {
    const int cy = (y * 256) / spanY;
    if (cy == last || cy < 0 || cy >= kLabelCells) continue;
    last = cy;
    for (int i = 0; i < columnCount; ++i)
      if (!visit(cy * kLabelCells + columns[i])) return false;
  }
  return true;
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
