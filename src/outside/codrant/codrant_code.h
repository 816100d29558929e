// The map code of the map-code library's stand-in: 13 digits for any position of the first-level
// grid squares, reversible to the middle of a cell of 96 x 96 (1/256 arc-second), with a check digit
// (README.md beside this file). Positions are in 1/256 arc-second.
#pragma once

namespace codrant {

// Digits of a code, without a terminator.
constexpr int kCodeDigits = 13;
// The side of a cell, 1/256 arc-second (0.375 arc-second).
constexpr long kCellSize = 96;

// The code of the cell holding the position into code (kCodeDigits + 1 characters, terminated);
// false, with code untouched, for a position outside every first-level square.
bool Encode(long longitude, long latitude, char* code);

// The middle of the code's cell; false when the text is not a code: not 13 digits, a cell outside
// its square, or a check digit that does not match. code is a terminated UTF-16 text.
bool Decode(const char16_t* code, long* longitude, long* latitude);

// The check digit of the digits given (the Damm quasigroup's).
int CheckDigit(const char* digits, int count);

}  // namespace codrant
