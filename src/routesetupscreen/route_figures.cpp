/*
 * Turns route figures into display text, reads comma-separated setting lines and picks the map
 * scale that fits a route, with a constant table as its only shared data. Both line parsers draw
 * their fields in order from NextNumber and write their outputs only after the last needed field
 * has been read. For the preview, RSS_MakePreviewFrame comes first, and RSS_ChoosePreviewScale
 * then tests the route's box against that frame.
 */
#include "routesetupscreen/route_figures.h"

#include <climits>

#include "wincompat/wstring.h"

const long RSS_PREVIEW_SCALES[RSS_PREVIEW_SCALE_COUNT] = {6250,   12500,  25000,   50000,   100000, 200000,
                                                          400000, 800000, 1600000, 3200000, 6400000};

std::u16string RSS_FeeDigits(int32_t fee) {
  if (fee <= 0) return u"＊＊＊＊";
  WCHAR digits[16];
  swprintf(digits, 16, u"%ld", static_cast<LONG>(fee));
  std::u16string plain(digits), grouped;
  // A comma goes before a digit when the number of digits left, itself included, is a multiple of
  // three: 12345 has three left at i = 2 and becomes 12,345. Without i > 0, 123 would start with a
  // comma.
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) grouped.push_back(u',');
    grouped.push_back(plain[i]);
  }
  return grouped;
}

void RSS_FeeText(int32_t fee, WCHAR* out, size_t count) {
  swprintf(out, count, u"%s円", RSS_FeeDigits(fee).c_str());
}

void RSS_DistanceText(uint32_t metres, WCHAR* out, size_t count) {
  swprintf(out, count, u"%.1fkm", static_cast<double>(metres) * 0.001);
}

void RSS_TimeText(uint32_t minutes, WCHAR* out, size_t count) {
  // 135 minutes gives 2 hours 15 minutes; below 60 the hours are still written, as 0.
  swprintf(out, count, u"%ld時間%ld分", static_cast<LONG>(minutes / 60), static_cast<LONG>(minutes % 60));
}

namespace {

// Splits off the next comma-separated field as a saturated 32-bit number; false when the field is
// not a (signed) decimal number.
bool NextNumber(const std::u16string& line, size_t* at, int32_t* value) {
  size_t i = *at;
  while (i < line.size() && line[i] == u' ') ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == u'-' || line[i] == u'+')) negative = line[i++] == u'-';
  const size_t digitsFrom = i;
  int64_t v = 0;
  // Digits are dropped once v exceeds INT64_MAX / 16, so v * 10 + 9 cannot overflow. By then v is
  // far outside 32 bits, and the clamp below still yields the correct limit.
  for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i)
    if (v <= INT64_MAX / 16) v = v * 10 + (line[i] - u'0');
  // Catches an empty field, a lone sign and a call made after the last field, when *at is the
  // line's size; this is how a line with too few numbers is rejected.
  if (i == digitsFrom) return false;
  while (i < line.size() && line[i] == u' ') ++i;
  // The field ends at a comma or at the line's end.
  if (i < line.size() && line[i] != u',' && line[i] != u'\r' && line[i] != u'\n') return false;
  if (negative) v = -v;
  *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  *at = i < line.size() && line[i] == u',' ? i + 1 : line.size();
  return true;
}

}  // namespace

bool RSS_ParsePointLine(const std::u16string& line, int32_t* longitude, int32_t* latitude, int32_t* kind) {
  size_t at = 0;
  int32_t v[3];
  for (int32_t& x : v)
    if (!NextNumber(line, &at, &x)) return false;
  *longitude = v[0];
  *latitude = v[1];
  *kind = v[2];
  return true;
}

bool RSS_ConditionFlags(const std::u16string& line, uint16_t* flags) {
  size_t at = 0;
  int32_t v[4];
  for (int32_t& x : v)
    if (!NextNumber(line, &at, &x)) return false;
  // Example: 2,1,0,3 gives 0x8000 | 0x1000 | 3 = 0x9003. In the first three fields, values other
  // than 1 and 2 set no bit.
  uint32_t f = 0;
  if (v[0] == 1) f |= 0x4000;
  if (v[0] == 2) f |= 0x8000;
  if (v[1] == 1) f |= 0x1000;
  if (v[1] == 2) f |= 0x2000;
  if (v[2] == 1) f |= 0x0400;
  if (v[2] == 2) f |= 0x0800;
  f |= static_cast<uint32_t>(v[3]);
  *flags = static_cast<uint16_t>(f);
  return true;
}

RSS_PreviewFrame RSS_MakePreviewFrame(long w, long h, long pw, long ph, long sw, long sh) {
  RSS_PreviewFrame f{};
  f.screen = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  f.cropX = (w - pw) / 2;
  f.cropY = (h - ph) / 2;
  // The test area is the view shrunk by half a start mark on each side, so a mark of that size
  // centred inside it stays in view. With a width of 800, a preview of 400 and a mark of 32, cropX
  // is 200, the view spans 200 to 600 and the test area 216 to 584.
  f.test = RECT{static_cast<LONG>(f.cropX + sw / 2), static_cast<LONG>(f.cropY + sh / 2),
                static_cast<LONG>(w - sw / 2 - f.cropX), static_cast<LONG>(h - sh / 2 - f.cropY)};
  f.view = RECT{static_cast<LONG>(f.cropX), static_cast<LONG>(f.cropY), static_cast<LONG>(w - f.cropX),
                static_cast<LONG>(h - f.cropY)};
  return f;
}

bool RSS_Inside(const RECT& r, long x, long y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

long RSS_ChoosePreviewScale(const RECT& bounds, const RSS_PreviewFrame& frame, const RSS_Projection& project) {
  // The table ascends, so the first scale that fits is the smallest. Each corner is checked by
  // itself, so it does not matter which one projects higher on the screen.
  for (long scale : RSS_PREVIEW_SCALES) {
    long x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    project(frame.screen, bounds.left, bounds.top, scale, &x1, &y1);
    project(frame.screen, bounds.right, bounds.bottom, scale, &x2, &y2);
    if (RSS_Inside(frame.test, x1, y1) && RSS_Inside(frame.test, x2, y2)) return scale;
  }
  return 0;
}
