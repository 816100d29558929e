#include "osm2maptext/kana_reading.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A sound: a consonant ("" none; "N" the nasal, "Q" a doubled consonant) and its vowel (a, i, u, e,
// o; y for the French u; 0 for a consonant without a vowel).
struct Sound {
  std::string c;
  char v = 0;
};

// Katakana of consonant + vowel, in the order a, i, u, e, o, ü.
struct Row {
  const char* c;
  const char* kana[6];
};
const Row kRows[] = {
    {"", {"ア", "イ", "ウ", "エ", "オ", "ユ"}},
    {"k", {"カ", "キ", "ク", "ケ", "コ", "キュ"}},
    {"g", {"ガ", "ギ", "グ", "ゲ", "ゴ", "ギュ"}},
    {"s", {"サ", "シ", "ス", "セ", "ソ", "シュ"}},
    {"z", {"ザ", "ジ", "ズ", "ゼ", "ゾ", "ジュ"}},
    {"t", {"タ", "ティ", "トゥ", "テ", "ト", "テュ"}},
    {"d", {"ダ", "ディ", "ドゥ", "デ", "ド", "デュ"}},
    {"n", {"ナ", "ニ", "ヌ", "ネ", "ノ", "ニュ"}},
    {"f", {"ファ", "フィ", "フ", "フェ", "フォ", "フュ"}},
    {"b", {"バ", "ビ", "ブ", "ベ", "ボ", "ビュ"}},
    {"p", {"パ", "ピ", "プ", "ペ", "ポ", "ピュ"}},
    {"v", {"ヴァ", "ヴィ", "ヴ", "ヴェ", "ヴォ", "ヴュ"}},
    {"m", {"マ", "ミ", "ム", "メ", "モ", "ミュ"}},
    {"y", {"ヤ", "イ", "ユ", "イェ", "ヨ", "ユ"}},
    {"r", {"ラ", "リ", "ル", "レ", "ロ", "リュ"}},
    {"l", {"ラ", "リ", "ル", "レ", "ロ", "リュ"}},
    {"w", {"ワ", "ウィ", "ウ", "ウェ", "ウォ", "ユ"}},
    {"sh", {"シャ", "シ", "シュ", "シェ", "ショ", "シュ"}},
    {"j", {"ジャ", "ジ", "ジュ", "ジェ", "ジョ", "ジュ"}},
    {"ch", {"チャ", "チ", "チュ", "チェ", "チョ", "チュ"}},
    {"ts", {"ツァ", "ツィ", "ツ", "ツェ", "ツォ", "ツュ"}},
    {"ny", {"ニャ", "ニ", "ニュ", "ニェ", "ニョ", "ニュ"}},
};

// A consonant without its vowel.
const std::map<std::string, const char*>& Lone() {
  static const std::map<std::string, const char*> m = {
      {"k", "ク"}, {"g", "グ"}, {"s", "ス"}, {"z", "ズ"}, {"t", "ト"}, {"d", "ド"}, {"n", "ヌ"},
      {"f", "フ"}, {"b", "ブ"}, {"p", "プ"}, {"v", "ヴ"}, {"m", "ム"}, {"y", "イ"}, {"r", "ル"}, {"l", "ル"},
      {"w", "ウ"}, {"sh", "シュ"}, {"j", "ジュ"}, {"ch", "チ"}, {"ts", "ツ"}, {"ny", "ニュ"},
      {"N", "ン"}, {"Q", "ッ"}, {"L", "ー"},
  };
  return m;
}

std::string Render(const std::vector<Sound>& sounds) {
  std::string out;
  for (const Sound& s : sounds) {
    if (s.v == 0) {
      auto it = Lone().find(s.c);
      if (it != Lone().end()) out += it->second;
      continue;
    }
    const char* vowels = "aiueoy";
    const char* at = std::strchr(vowels, s.v);
    if (!at) continue;
    for (const Row& r : kRows)
      if (s.c == r.c) out += r.kana[at - vowels];
  }
  return out;
}

// Letters of a word, lower case, accents folded but for é è ê ë ('E', a pronounced e) and ç ('C').
std::string Fold(const std::u32string& w) {
  std::string out;
  for (char32_t c : w) {
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      continue;
    }
    switch (c) {
      case U'é': case U'è': case U'ê': case U'ë': case U'É': case U'È': case U'Ê': out += 'E'; break;
      case U'ç': case U'Ç': out += 'C'; break;
      case U'à': case U'â': case U'ä': case U'á': case U'À': case U'Â': out += 'a'; break;
      case U'î': case U'ï': case U'í': case U'Î': out += 'i'; break;
      case U'ô': case U'ö': case U'ó': case U'ò': case U'Ô': out += 'o'; break;
      case U'ù': case U'û': case U'ü': case U'ú': case U'Û': out += 'u'; break;
      case U'ÿ': out += 'y'; break;
      case U'œ': case U'Œ': out += "oe"; break;
      case U'æ': case U'Æ': out += "ae"; break;
      case U'ñ': out += "ny"; break;
      default: break;
    }
  }
  return out;
}

bool IsVowel(char c) { return c && std::strchr("aeiouyE", c) != nullptr; }

class Reader {
 public:
  explicit Reader(const std::string& w) : w_(w) {}

  char At(size_t k) const { return k < w_.size() ? w_[k] : 0; }
  bool VowelAt(size_t k) const { return IsVowel(At(k)); }
  bool Front(size_t k) const { return At(k) == 'e' || At(k) == 'i' || At(k) == 'y' || At(k) == 'E'; }

  void Consonant(const std::string& c) {
    Flush();
    pending_ = c;
  }
  void Vowel(char v) {
    out_.push_back({pending_, v});
    pending_.clear();
  }
  void Flush() {
    if (!pending_.empty()) out_.push_back({pending_, 0});
    pending_.clear();
  }
  void Mark(const char* c) {
    Flush();
    out_.push_back({c, 0});
  }
  std::vector<Sound> Done() {
    Flush();
    return out_;
  }

 protected:
  std::string w_;
  std::string pending_;
  std::vector<Sound> out_;
};

class French : public Reader {
 public:
  using Reader::Reader;

  std::vector<Sound> Read() {
    const size_t n = w_.size();
    size_t i = 0;
    while (i < n) {
      const char c = w_[i];
      if (IsVowel(c)) {
        i = VowelGroup(i);
        continue;
      }
      i = ConsonantAt(i);
    }
    return Done();
  }

 private:
  // True when the letters from k to the end are silent final letters.
  bool SilentTail(size_t k) const {
    const std::string tail = w_.substr(k);
    const bool xAfterU = tail == "x" && k > 0 && w_[k - 1] == 'u';  // aux, eux, oux
    const bool afterNasal = !out_.empty() && out_.back().c == "N" && pending_.empty();  // champ
    return tail == "s" || tail == "t" || tail == "d" || xAfterU || tail == "z" || (afterNasal && tail == "p") ||
           tail == "ts" || tail == "ds" || tail == "ps" || tail == "ls" || tail == "es" || tail == "e";
  }

  // The vowel (and any nasal) at i; returns the index after it.
  size_t VowelGroup(size_t i) {
    auto starts = [&](const char* s) { return w_.compare(i, std::strlen(s), s) == 0; };
    const size_t n = w_.size();
    char v = 0;
    size_t j = i + 1;
    if (starts("aill") || starts("eill")) {
      Vowel(w_[i] == 'a' ? 'a' : 'e');
      Vowel('i');
      pending_ = "y";
      j = i + 4;
      if (At(j) == 'e' && SilentTail(j)) {
        Vowel('u');
        return n;
      }
      return j;
    }
    if ((starts("eil") || starts("ail")) && i + 3 == n) {
      Vowel(w_[i] == 'a' ? 'a' : 'e');
      Vowel('i');
      pending_ = "y";
      Vowel('u');
      return n;
    }
    if (starts("ouill")) {
      Vowel('u');
      Vowel('i');
      pending_ = "y";
      return i + 5;
    }
    if (starts("eau")) {
      v = 'o';
      j = i + 3;
    } else if (starts("au")) {
      v = 'o';
      j = i + 2;
    } else if (starts("ou")) {
      v = 'u';
      j = i + 2;
    } else if (starts("oi") || (starts("oy") && VowelAt(i + 2))) {
      Vowel('o');
      pending_ = "w";
      v = 'a';
      j = i + 2;
      if (w_[i + 1] == 'y') {
        Vowel('a');
        Vowel('i');
        return j;
      }
    } else if (starts("ai") || starts("ei")) {
      v = 'e';
      j = i + 2;
    } else if (starts("ay")) {
      Vowel('e');
      v = 'i';
      j = i + 2;
    } else if (starts("eu") || starts("oeu")) {
      v = 'u';
      j = i + (w_[i] == 'o' ? 3 : 2);
    } else if (starts("oe")) {
      v = 'e';
      j = i + 2;
    } else {
      switch (w_[i]) {
        case 'a': v = 'a'; break;
        case 'i': case 'y': v = 'i'; break;
        case 'o': v = 'o'; break;
        case 'u': v = 'y'; break;
        case 'E': v = 'e'; break;
        default: {
          // A plain e: silent at the end, read e before an end consonant (er, ez, et), mute between a
          // consonant and one consonant before a vowel, else e.
          if (SilentTail(i)) {
            Lengthen();
            return n;
          }
          if (j + 1 == n && (At(j) == 'r' || At(j) == 'z' || At(j) == 't')) {
            Vowel('e');
            return n;
          }
          // The u of qu and gu is no vowel.
          const bool afterConsonant =
              i > 0 && (!IsVowel(w_[i - 1]) || (w_[i - 1] == 'u' && i > 1 && (w_[i - 2] == 'q' || w_[i - 2] == 'g')));
          const char next = At(j);
          // One consonant before a vowel, or past the first syllable one with l or r behind it
          // (Roquebrune, but Metropole).
          bool later = false;
          for (size_t k = 0; k + 1 < i; ++k) later = later || (IsVowel(w_[k]) && !(w_[k] == 'u' && k > 0 && w_[k - 1] == 'q'));
          const size_t vowelAt =
              later && (At(j + 1) == 'l' || At(j + 1) == 'r') && next != 'l' && next != 'r' ? j + 2 : j + 1;
          if (afterConsonant && next && !IsVowel(next) && next != 'n' && next != 'm' && VowelAt(vowelAt) &&
              next != 'x')
            return j;
          v = 'e';
          break;
        }
      }
    }
    // A nasal: n or m behind the vowel, with neither a vowel nor a second n or m after it.
    const char m = At(j);
    if ((m == 'n' || m == 'm') && !VowelAt(j + 1)) {
      // A doubled n or m before the final e is both nasal and read (Moyenne); elsewhere it is one n.
      const bool doubled = At(j + 1) == m && At(j + 2) == 'e' && j + 3 == n;
      if (At(j + 1) == m && !doubled) {
        Vowel(v);
        return j + 1;
      }
      if (!doubled && v != 'o' && v != 'u' && !(v == 'a' && w_[i] == 'o')) v = 'a';
      if (v == 'y') v = 'a';
      Vowel(v);
      Mark("N");
      return j + 1;
    }
    Vowel(v);
    return j;
  }

  // Before a final mute e, an i, o or u followed by one plain consonant reads long (ルート, ニース).
  void Lengthen() {
    static const char* const kPlain[] = {"t", "d", "s", "z", "v", "r", "l", "k", "p", "b", "g", "m", "n", "f"};
    if (out_.empty() || pending_.empty()) return;
    const char v = out_.back().v;
    if (v == 'e' && pending_ == "r") out_.push_back({"L", 0});
    if (v != 'i' && v != 'o' && v != 'u') return;
    for (const char* c : kPlain)
      if (pending_ == c) out_.push_back({"L", 0});
  }

  size_t ConsonantAt(size_t i) {
    const char c = w_[i];
    auto starts = [&](const char* s) { return w_.compare(i, std::strlen(s), s) == 0; };
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != 'C') return i + 1;
    // Silent endings (a final ert reads エール); a final c behind a nasal (blanc).
    if (SilentTail(i)) {
      if (pending_ == "r" && !out_.empty() && out_.back().v == 'e') out_.push_back({"L", 0});
      return w_.size();
    }
    if (c == 'c' && i + 1 == w_.size() && pending_.empty() && !out_.empty() && out_.back().c == "N") return i + 1;
    if (starts("sch")) {
      Consonant("sh");
      return i + 3;
    }
    if (starts("ch")) {
      Consonant("sh");
      return i + 2;
    }
    if (starts("ph")) {
      Consonant("f");
      return i + 2;
    }
    if (starts("th")) {
      Consonant("t");
      return i + 2;
    }
    if (starts("qu")) {
      Consonant("k");
      return i + 2;
    }
    if (starts("gn")) {
      Consonant("ny");
      return i + 2;
    }
    if (starts("gu") && Front(i + 2)) {
      Consonant("g");
      return i + 2;
    }
    if (starts("tion")) {
      Consonant("s");
      return i + 1;
    }
    if (starts("cc") && Front(i + 2)) {
      Consonant("k");
      Flush();
      Consonant("s");
      return i + 2;
    }
    if (starts("ck")) {
      Consonant("k");
      return i + 2;
    }
    // A doubled consonant reads once; a doubled t, p or c is held (ッ).
    if (At(i + 1) == c && c != 's') {
      if (c == 't' || c == 'p' || c == 'c') Mark("Q");
      return i + 1;
    }
    switch (c) {
      case 'c':
        Consonant(Front(i + 1) ? "s" : "k");
        if (At(i + 1) == 'e' && (At(i + 2) == 'a' || At(i + 2) == 'o')) return i + 2;
        return i + 1;
      case 'C':
        Consonant("s");
        return i + 1;
      case 'g':
        Consonant(Front(i + 1) ? "j" : "g");
        if (At(i + 1) == 'e' && (At(i + 2) == 'a' || At(i + 2) == 'o')) return i + 2;
        return i + 1;
      case 's':
        if (At(i + 1) == 's') {
          Consonant("s");
          return i + 2;
        }
        Consonant(i > 0 && IsVowel(w_[i - 1]) && VowelAt(i + 1) ? "z" : "s");
        return i + 1;
      case 'x':
        Consonant("k");
        Consonant("s");
        return i + 1;
      case 'h':
        return i + 1;
      case 'j':
        Consonant("j");
        if (At(i + 1) == 'e' && (At(i + 2) == 'a' || At(i + 2) == 'o')) return i + 2;
        return i + 1;
      case 'q':
        Consonant("k");
        return i + 1;
      default:
        Consonant(std::string(1, c));
        return i + 1;
    }
  }
};

class Italian : public Reader {
 public:
  using Reader::Reader;

  std::vector<Sound> Read() {
    const size_t n = w_.size();
    size_t i = 0;
    while (i < n) {
      const char c = w_[i];
      if (IsVowel(c)) {
        const char v = c == 'E' ? 'e' : c == 'y' ? 'i' : c;
        Vowel(v);
        ++i;
        continue;
      }
      i = ConsonantAt(i);
    }
    return Done();
  }

 private:
  // After a soft c, g or sc: an i before another vowel only softens it.
  size_t Soft(size_t k) const { return At(k) == 'i' && VowelAt(k + 1) ? k + 1 : k; }

  size_t ConsonantAt(size_t i) {
    auto starts = [&](const char* s) { return w_.compare(i, std::strlen(s), s) == 0; };
    const char c = w_[i];
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != 'C') return i + 1;
    if (starts("cch") || starts("ggh")) {
      Mark("Q");
      Consonant(c == 'c' ? "k" : "g");
      return i + 3;
    }
    if (starts("ch") || starts("gh")) {
      Consonant(c == 'c' ? "k" : "g");
      return i + 2;
    }
    if (starts("gli")) {
      Consonant("l");
      return i + 2;
    }
    if (starts("gn")) {
      Consonant("ny");
      return i + 2;
    }
    if (starts("sc") && Front(i + 2)) {
      Consonant("sh");
      return Soft(i + 2);
    }
    if (starts("qu")) {
      Consonant("k");
      return i + 1;
    }
    if (c == 'h') return i + 1;
    const bool doubled = At(i + 1) == c;
    const size_t after = doubled ? i + 2 : i + 1;
    if (doubled) Mark("Q");
    switch (c) {
      case 'c':
        Consonant(Front(after) ? "ch" : "k");
        return Front(after) ? Soft(after) : after;
      case 'g':
        Consonant(Front(after) ? "j" : "g");
        return Front(after) ? Soft(after) : after;
      case 'z':
        Consonant("ts");
        return after;
      case 'n':
      case 'm':
        if (!doubled && !VowelAt(i + 1) && i + 1 < w_.size()) {
          Mark("N");
          return i + 1;
        }
        Consonant(std::string(1, c));
        return after;
      case 'l':
        Consonant("l");
        return after;
      case 'j':
        Consonant("y");
        return after;
      case 'x':
        Consonant("k");
        Consonant("s");
        return after;
      case 's':
        Consonant(!doubled && i > 0 && IsVowel(w_[i - 1]) && VowelAt(i + 1) ? "z" : "s");
        return after;
      case 'C':
        Consonant("s");
        return after;
      default:
        Consonant(std::string(1, c));
        return after;
    }
  }
};

bool LooksItalian(const std::string& w) {
  if (w.empty()) return false;
  // Spellings no Italian word has.
  for (const char* french : {"cha", "cho", "chu", "ou", "eau", "oi", "ai", "y", "w", "ph", "th", "E", "C", "k"})
    if (w.find(french) != std::string::npos) return false;
  const char last = w.back();
  if (last == 'a' || last == 'i' || last == 'o') return true;
  for (const char* mark : {"zz", "cci", "cchi", "gli"})
    if (w.find(mark) != std::string::npos) return true;
  return false;
}

// UTF-8 to code points; a broken sequence reads as a space.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
      out += U' ';
      ++i;
      continue;
    }
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      ok = ok && (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    out += ok ? c : U' ';
    i += ok ? static_cast<size_t>(len) : 1;
  }
  return out;
}

bool IsLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// The value of a regnal number written in capital Roman numerals (II to XX; I alone is a letter) or
// as Ier / 1er; 0 for any other word.
int Regnal(const std::u32string& w) {
  if (w == U"Ier" || w == U"1er") return 1;
  if (w.size() < 2 || w.size() > 5) return 0;
  int value = 0, last = 1000;
  for (size_t i = 0; i < w.size(); ++i) {
    const int v = w[i] == U'I' ? 1 : w[i] == U'V' ? 5 : w[i] == U'X' ? 10 : 0;
    if (v == 0) return 0;
    const int next = i + 1 < w.size() ? (w[i + 1] == U'I' ? 1 : w[i + 1] == U'V' ? 5 : w[i + 1] == U'X' ? 10 : 0) : 0;
    value += v < next ? -v : v;
    if (v > last) return 0;
    last = v < next ? last : v;
  }
  return value >= 2 && value <= 20 ? value : 0;
}

}  // namespace

std::string KanaReading(const std::string& utf8) {
  // Names: runs of letters and apostrophes, with hyphens inside a name; digits stand alone.
  const std::u32string text = Decode(utf8);
  std::vector<std::vector<std::string>> names;  // each name: its hyphen-joined parts, folded
  std::vector<std::string> digits;              // the digits behind each name
  std::vector<std::string> current;
  std::string part;
  auto endPart = [&] {
    if (!part.empty()) current.push_back(part);
    part.clear();
  };
  auto endName = [&] {
    endPart();
    if (!current.empty()) {
      names.push_back(current);
      digits.emplace_back();
    }
    current.clear();
  };
  std::u32string word;
  auto foldWord = [&] {
    if (word.empty()) return;
    // A regnal number (Albert II, Albert Ier) reads as its figure and 世.
    const int regnal = Regnal(word);
    if (regnal > 0 && part.empty()) {
      word.clear();
      endName();
      if (names.empty()) {
        names.push_back({});
        digits.emplace_back();
      }
      digits.back() += std::to_string(regnal) + "世";
      return;
    }
    part += Fold(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (IsLetter(c)) {
      word += c;
    } else if (c == U'\'' || c == U'’') {
      foldWord();  // l'Église reads as one word
    } else if (c == U'-' && !word.empty() && i + 1 < text.size() && IsLetter(text[i + 1])) {
      foldWord();
      endPart();
    } else if (c >= U'0' && c <= U'9') {
      foldWord();
      endName();
      if (names.empty()) {
        names.push_back({});
        digits.emplace_back();
      }
      digits.back() += static_cast<char>(c);
    } else {
      foldWord();
      endName();
    }
  }
  foldWord();
  endName();

  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    // A part without French accents reads in Italian beside an Italian part (Monte-Carlo).
    bool italian = false;
    for (const std::string& p : names[k]) italian = italian || LooksItalian(p);
    std::string reading;
    for (const std::string& p : names[k]) {
      const bool accented = p.find('E') != std::string::npos || p.find('C') != std::string::npos;
      reading += LooksItalian(p) || (italian && !accented) ? Render(Italian(p).Read()) : Render(French(p).Read());
    }
    if (!reading.empty()) {
      if (!out.empty()) out += "・";
      out += reading;
    }
    if (!digits[k].empty()) {
      if (!out.empty()) out += "・";
      out += digits[k];
    }
  }
  return out;
}
