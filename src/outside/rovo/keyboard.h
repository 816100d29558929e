// The software keyboard's layout and its kana rules, apart from the window that draws it, so that a
// tap's key and a mark's effect can be told without a screen.
#pragma once

#include "wincompat/wintypes.h"

// What a key does.
enum RovoKeyKind {
  ROVO_KEY_NONE,     // a blank place in the table
  ROVO_KEY_CHAR,     // types its character
  ROVO_KEY_VOICED,   // ゛ on the character before the caret
  ROVO_KEY_SEMI,     // ゜ on it
  ROVO_KEY_SMALL,    // 小: small kana and back
  ROVO_KEY_MODE,     // kana <-> alphanumerics
  ROVO_KEY_DELETE,   // the character before the caret
  ROVO_KEY_SPACE,
  ROVO_KEY_DONE,     // the typed text into the box, the keyboard away
};

enum RovoMode { ROVO_MODE_KANA, ROVO_MODE_ALNUM };

struct RovoKey {
  RovoKeyKind kind = ROVO_KEY_NONE;
  WCHAR ch = 0;           // ROVO_KEY_CHAR
  WCHAR label[3] = {};    // what the key shows
  RECT rect{};            // in the keyboard's own window
};

// The keyboard's size: ten character columns of 40 x 27 pixels, then two columns of the other keys.
constexpr int ROVO_KEY_W = 40, ROVO_KEY_H = 27, ROVO_COLUMNS = 12, ROVO_ROWS = 5;
constexpr int ROVO_WIDTH = ROVO_KEY_W * ROVO_COLUMNS, ROVO_HEIGHT = ROVO_KEY_H * ROVO_ROWS;

// The keys of the mode, in drawing order; count receives how many.
const RovoKey* ROVO_Keys(RovoMode mode, int* count);
// The key at the point of the keyboard's window, or null.
const RovoKey* ROVO_KeyAt(RovoMode mode, int x, int y);
// The character that the mark key makes of ch (゛ か->が->か, ゜ は->ぱ->は, 小 つ->っ->つ), or 0 when
// the mark does not apply to it.
WCHAR ROVO_Mark(RovoKeyKind mark, WCHAR ch);
