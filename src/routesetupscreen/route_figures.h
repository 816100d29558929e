// The route confirmation's pure rules, apart from the screen so that each can be checked on its own:
// the figures' texts, the route condition's point flags, the route setting file's point lines, the
// preview's choice of scale and the marks' placement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "wincompat/wingdi.h"

// "＊＊＊＊" for a fee of 0 or below (unknown), else the fee's digits grouped by "," every three from
// the right; the caller writes it into "%s円".
std::u16string RSS_FeeDigits(int32_t fee);
// The three figure texts as the screen draws them, into buffers of `count` units: the fee "%s円",
// the distance "%.1fkm" of metres x 0.001 and the time "%ld時間%ld分".
void RSS_FeeText(int32_t fee, WCHAR* out, size_t count);
void RSS_DistanceText(uint32_t metres, WCHAR* out, size_t count);
void RSS_TimeText(uint32_t minutes, WCHAR* out, size_t count);

// The point flags of a condition line "a,b,c,d": a 1/2 -> 0x4000/0x8000, b 1/2 -> 0x1000/0x2000,
// c 1/2 -> 0x0400/0x0800, or-ed with d; false when the line does not hold four numbers.
bool RSS_ConditionFlags(const std::u16string& line, uint16_t* flags);
// Longitude, latitude and kind of a point line "lon,lat,kind,name": false when it does not begin
// with three numbers. Each number is read as a signed decimal and saturates at the 32-bit range.
bool RSS_ParsePointLine(const std::u16string& line, int32_t* longitude, int32_t* latitude, int32_t* kind);

// The preview's eleven scales, smallest first.
constexpr int RSS_PREVIEW_SCALE_COUNT = 11;
extern const long RSS_PREVIEW_SCALES[RSS_PREVIEW_SCALE_COUNT];

// Screen point of a map point at a scale in the screen rectangle: the drawing engine's projection,
// or a test's.
using RSS_Projection = std::function<void(const RECT& screen, long longitude, long latitude, long scale, long* x,
                                          long* y)>;

// The preview geometry from the screen size, the preview item's size and the start mark's size.
struct RSS_PreviewFrame {
  RECT screen;  // (0, 0, W, H)
  long cropX, cropY;  // where the preview's middle lies in the drawn map
  RECT test;    // the corners of the route's box must fall inside this
  RECT view;    // the part of the drawn map the preview shows
};
RSS_PreviewFrame RSS_MakePreviewFrame(long screenWidth, long screenHeight, long previewWidth, long previewHeight,
                                      long startMarkWidth, long startMarkHeight);
// The smallest scale of the table at which both corners of bounds (left/top smallest longitude and
// latitude) project inside frame.test; 0 when none does.
long RSS_ChoosePreviewScale(const RECT& bounds, const RSS_PreviewFrame& frame, const RSS_Projection& project);
// Inside r, right and bottom edges excluded.
bool RSS_Inside(const RECT& r, long x, long y);
