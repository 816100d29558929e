// Recording of drawing calls, for tests that assert on what a panel or a screen drew rather than on
// its pixels. While recording is on for a DC (or for every DC), each drawing call on it still draws
// and is also appended, with its arguments and the DC state it used, to a log the test reads back.
#pragma once

#include <string>
#include <vector>

#include "wincompat/wingdi.h"

enum class GdiOp {
  BitBlt,
  StretchBlt,
  StretchDIBits,
  TransparentImage,
  MaskBlt,
  PatBlt,
  FillRect,
  Rectangle,
  RoundRect,
  Ellipse,
  LineTo,
  Polyline,
  Polygon,
  SetPixel,
  ExtTextOut,
  DrawText,
  DrawIconEx,
};

struct GdiRecord {
  GdiOp op = GdiOp::BitBlt;
  HDC hdc = nullptr;
  RECT dst = {0, 0, 0, 0};  // destination rectangle (left, top, right, bottom); for text, its rect
  RECT src = {0, 0, 0, 0};  // source rectangle of blits
  HBITMAP srcBitmap = nullptr;  // bitmap selected into the source DC (null for DIB bits)
  int srcTag = 0;               // tag of that bitmap (Gdi_SetBitmapTag), e.g. an image id
  DWORD rop = 0;
  COLORREF color = 0;  // transparent colour, pixel colour, or brush colour of fills
  std::u16string text;
  UINT flags = 0;  // DrawTextW format, ExtTextOutW options, DrawIconEx flags
  COLORREF textColor = 0;
  int bkMode = 0;
  std::u16string fontFace;
  int fontHeight = 0;
  int fontWeight = 0;
  std::vector<POINT> points;  // polyline and polygon points; LineTo: from, to
  int penStyle = 0;
  int penWidth = 0;
  COLORREF penColor = 0;
  HICON icon = nullptr;

  bool operator==(const GdiRecord& o) const;
  std::string ToString() const;  // for test failure messages
};

// Starts recording on hdc (null: on every DC, also DCs made later), dropping what was recorded.
void Gdi_StartRecording(HDC hdc);
void Gdi_StopRecording();
// The calls recorded since the start, in order.
std::vector<GdiRecord> Gdi_Recorded();
void Gdi_ClearRecorded();

// A tag the records carry for blits from a bitmap, so that a test can name the image that was drawn.
void Gdi_SetBitmapTag(HBITMAP bitmap, int tag);
int Gdi_GetBitmapTag(HBITMAP bitmap);
