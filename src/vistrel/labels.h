// Label placement: every text is cut into pieces (a line or one character) with boxes computed from
// the character height, and the pieces of one label are drawn together or not at all, against a
// coarse occupancy map of the screen that the labels placed earlier in the same draw have marked.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wincompat/wingdi.h"

// Text drawing formats of the piece boxes: centred (293), right-aligned (294) and left-aligned (292),
// all vertically centred on one line without clipping.
constexpr UINT kLabelCentre = 293, kLabelRight = 294, kLabelLeft = 292;
constexpr int kLabelMaxPieces = 60;
constexpr int kLabelCells = 256;
constexpr int kLabelSpanX = 640, kLabelSpanY = 480;

class CLabelGrid {
 public:
  CLabelGrid();

  struct Piece {
    std::u16string text;
    RECT box;
  };

  // The map a draw starts from: nothing taken, over spanX by spanY pixels.
  void Reset(int spanX = kLabelSpanX, int spanY = kLabelSpanY);
  // Starts a label; the scale factors decide whether pieces are tested against the clip rect.
  void Begin(HDC dc, double scaleX, double scaleY);
  // Computes the piece's box from the box given (by the character height of `font`) and appends the
  // piece; the box is replaced by the piece's. A label that would get more than 60 pieces is spoilt
  // and dropped whole at its flush.
  void AddPiece(const char16_t* text, int count, RECT* box, UINT format);
  // Draws and marks the pending pieces unless one of them collides; 1 when drawn, 0 when dropped.
  int Flush();

  bool Collides(const RECT& box) const;
  void Mark(const RECT& box);
  bool Taken(int cellX, int cellY) const { return occupancy_[cellY * kLabelCells + cellX] != 0; }
  int TakenCount() const;
  int pieceCount() const { return static_cast<int>(pieces_.size()); }
  const std::vector<Piece>& pieces() const { return pieces_; }

  LOGFONTW font{};
  RECT clip{0, 0, 0, 0};
  double scaleX = 1.0, scaleY = 1.0;
  HDC dc = nullptr;
  int spanX = kLabelSpanX, spanY = kLabelSpanY;

 private:
  // The walk of the collision test and of the marking: every cell from the first pixel of the next
  // cell after (l, t) up to (r, b); false from the visitor stops the walk.
  template <typename Visit>
  bool WalkCells(int l, int t, int r, int b, Visit visit) const;
  // The cells (of kLabelCells along a side of span pixels over 256 cells) that pixels from..to-1 fall
  // in, in order, into out; their count.
  static int CellsOf(int from, int to, int span, int* out);

  std::vector<uint8_t> occupancy_;
  std::vector<Piece> pieces_;
  bool overflow_ = false;
};
