// The keyboard's two tables and the voiced, semi-voiced and small marks.
#include "outside/rovo/keyboard.h"

#include <vector>

namespace {

// The 50-sound table read as it is printed for children: one column a consonant, あいうえお downwards,
// here from the left; blanks (u' ') where the table has none.
constexpr const WCHAR* kKanaColumns[10] = {u"あいうえお", u"かきくけこ", u"さしすせそ", u"たちつてと", u"なにぬねの",
                                           u"はひふへほ", u"まみむめも", u"や ゆ よ", u"らりるれろ", u"わをんー "};
// Alphanumerics by rows.
constexpr const WCHAR* kAlnumRows[5] = {u"1234567890", u"ABCDEFGHIJ", u"KLMNOPQRST", u"UVWXYZ-.,/", u"          "};

RECT Cell(int column, int row, int columns = 1) {
  return RECT{column * ROVO_KEY_W, row * ROVO_KEY_H, (column + columns) * ROVO_KEY_W, (row + 1) * ROVO_KEY_H};
}

// A key; a character key without a label shows its character.
RovoKey Key(RovoKeyKind kind, WCHAR ch, const WCHAR* label, RECT rect) {
  RovoKey key;
  key.kind = kind;
  key.ch = ch;
  key.rect = rect;
  if (!label) {
    key.label[0] = ch;
  } else {
    for (int i = 0; i < 2 && label[i]; ++i) key.label[i] = label[i];
  }
  return key;
}

std::vector<RovoKey> Build(RovoMode mode) {
  std::vector<RovoKey> keys;
  for (int column = 0; column < 10; ++column) {
    for (int row = 0; row < ROVO_ROWS; ++row) {
      const WCHAR ch = mode == ROVO_MODE_KANA ? kKanaColumns[column][row] : kAlnumRows[row][column];
      if (ch == u' ') continue;
      keys.push_back(Key(ROVO_KEY_CHAR, ch, nullptr, Cell(column, row)));
    }
  }
  if (mode == ROVO_MODE_KANA) {
    keys.push_back(Key(ROVO_KEY_VOICED, 0, u"濁点", Cell(10, 0)));
    keys.push_back(Key(ROVO_KEY_SEMI, 0, u"半濁", Cell(11, 0)));
    keys.push_back(Key(ROVO_KEY_SMALL, 0, u"小", Cell(10, 1)));
  }
  keys.push_back(Key(ROVO_KEY_SPACE, u' ', u"空白", Cell(11, 1)));
  keys.push_back(Key(ROVO_KEY_MODE, 0, mode == ROVO_MODE_KANA ? u"英数" : u"かな", Cell(10, 2, 2)));
  keys.push_back(Key(ROVO_KEY_DELETE, 0, u"削除", Cell(10, 3, 2)));
  keys.push_back(Key(ROVO_KEY_DONE, 0, u"確定", Cell(10, 4, 2)));
  return keys;
}

const std::vector<RovoKey>& Table(RovoMode mode) {
  static const std::vector<RovoKey> kana = Build(ROVO_MODE_KANA), alnum = Build(ROVO_MODE_ALNUM);
  return mode == ROVO_MODE_KANA ? kana : alnum;
}

// Pairs of the same length: a character of the first becomes the one at its place in the second.
WCHAR Swap(WCHAR ch, const WCHAR* from, const WCHAR* to) {
  for (int i = 0; from[i]; ++i)
    if (from[i] == ch) return to[i];
  return 0;
}

constexpr const WCHAR* kPlain = u"かきくけこさしすせそたちつてとはひふへほう";
constexpr const WCHAR* kVoiced = u"がぎぐげござじずぜぞだぢづでどばびぶべぼゔ";
constexpr const WCHAR* kHa = u"はひふへほ";
constexpr const WCHAR* kBa = u"ばびぶべぼ";
constexpr const WCHAR* kPa = u"ぱぴぷぺぽ";
constexpr const WCHAR* kLarge = u"あいうえおつやゆよわ";
constexpr const WCHAR* kSmall = u"ぁぃぅぇぉっゃゅょゎ";

}  // namespace

const RovoKey* ROVO_Keys(RovoMode mode, int* count) {
  const std::vector<RovoKey>& keys = Table(mode);
  if (count) *count = static_cast<int>(keys.size());
  return keys.data();
}

const RovoKey* ROVO_KeyAt(RovoMode mode, int x, int y) {
  for (const RovoKey& key : Table(mode))
    if (x >= key.rect.left && x < key.rect.right && y >= key.rect.top && y < key.rect.bottom) return &key;
  return nullptr;
}

WCHAR ROVO_Mark(RovoKeyKind mark, WCHAR ch) {
  switch (mark) {
    case ROVO_KEY_VOICED:
      if (WCHAR v = Swap(ch, kPlain, kVoiced)) return v;
      if (WCHAR v = Swap(ch, kVoiced, kPlain)) return v;
      return Swap(ch, kPa, kBa);
    case ROVO_KEY_SEMI:
      if (WCHAR v = Swap(ch, kHa, kPa)) return v;
      if (WCHAR v = Swap(ch, kPa, kHa)) return v;
      return Swap(ch, kBa, kPa);
    case ROVO_KEY_SMALL:
      if (WCHAR v = Swap(ch, kLarge, kSmall)) return v;
      return Swap(ch, kSmall, kLarge);
    default:
      return 0;
  }
}
