#include "codrant_code.h"

namespace codrant {

namespace {

// A first-level square is one degree of longitude by 40 minutes of latitude; its code is the
// latitude code (latitude x 1.5) followed by the longitude code (longitude - 100), two digits each.
constexpr long kDegree = 921600;
constexpr long kSquareWidth = kDegree;
constexpr long kSquareHeight = kDegree * 2 / 3;
constexpr long kFirstLongitude = 100 * kDegree;
constexpr long kColumns = kSquareWidth / kCellSize;  // 9600
constexpr long kRows = kSquareHeight / kCellSize;    // 6400
constexpr int kCellDigits = 8;                        // kColumns x kRows = 61,440,000 cells

// The Damm quasigroup of order 10 (weakly totally anti-symmetric): one changed digit and one swap
// of neighbouring digits always change the check digit.
constexpr signed char kDamm[10][10] = {
    {0, 3, 1, 7, 5, 9, 8, 6, 4, 2}, {7, 0, 9, 2, 1, 5, 4, 8, 6, 3}, {4, 2, 0, 6, 8, 7, 1, 3, 5, 9},
    {1, 7, 5, 0, 9, 8, 3, 4, 2, 6}, {6, 1, 2, 3, 0, 4, 5, 9, 7, 8}, {3, 6, 7, 4, 2, 0, 9, 5, 8, 1},
    {5, 8, 6, 9, 7, 2, 0, 1, 3, 4}, {8, 9, 4, 5, 3, 6, 2, 0, 1, 7}, {9, 4, 3, 8, 6, 1, 7, 2, 0, 5},
    {2, 5, 8, 1, 4, 3, 6, 7, 9, 0},
};

void PutNumber(long value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

long Number(const char* digits, int count) {
  long value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

}  // namespace

int CheckDigit(const char* digits, int count) {
  int interim = 0;
  for (int i = 0; i < count; ++i) interim = kDamm[interim][digits[i] - '0'];
  return interim;
}

bool Encode(long longitude, long latitude, char* code) {
  if (longitude < kFirstLongitude || latitude < 0) return false;
  const long column = (longitude - kFirstLongitude) / kSquareWidth;
  const long row = latitude / kSquareHeight;
  if (column > 99 || row > 99) return false;
  const long x = (longitude - kFirstLongitude - column * kSquareWidth) / kCellSize;
  const long y = (latitude - row * kSquareHeight) / kCellSize;
  char digits[kCodeDigits + 1];
  PutNumber(row, 2, digits);
  PutNumber(column, 2, digits + 2);
  PutNumber(y * kColumns + x, kCellDigits, digits + 4);
  digits[kCodeDigits - 1] = static_cast<char>('0' + CheckDigit(digits, kCodeDigits - 1));
  digits[kCodeDigits] = 0;
  for (int i = 0; i <= kCodeDigits; ++i) code[i] = digits[i];
  return true;
}

bool Decode(const char16_t* code, long* longitude, long* latitude) {
  if (!code) return false;
  char digits[kCodeDigits];
  int n = 0;
  for (; code[n]; ++n) {
    if (n == kCodeDigits || code[n] < u'0' || code[n] > u'9') return false;
    digits[n] = static_cast<char>(code[n]);
  }
  if (n != kCodeDigits || CheckDigit(digits, kCodeDigits) != 0) return false;
  const long cell = Number(digits + 4, kCellDigits);
  if (cell >= kColumns * kRows) return false;
  const long row = Number(digits, 2), column = Number(digits + 2, 2);
  *longitude = kFirstLongitude + column * kSquareWidth + (cell % kColumns) * kCellSize + kCellSize / 2;
  *latitude = row * kSquareHeight + (cell / kColumns) * kCellSize + kCellSize / 2;
  return true;
}

}  // namespace codrant
