#include "searchdata/address_convert.h"

#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

namespace search_writer {

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// The whole text decoded from a legacy encoding to UTF-16 through iconv; a sequence it cannot decode
// is skipped byte by byte.
std::u16string Decode(const std::string& bytes, const char* encoding) {
  std::u16string out;
  iconv_t cd = iconv_open("UTF-16LE", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::string buffer(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = buffer.data();
  size_t oLeft = buffer.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
      if (inLeft == 0 || oLeft < 4) break;
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  size_t n = (buffer.size() - oLeft) / 2;
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(buffer[2 * i]) | (static_cast<uint8_t>(buffer[2 * i + 1]) << 8));
  }
  return out;
}

std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::vector<std::u16string> Split(const std::u16string& s, char16_t sep) {
  std::vector<std::u16string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return out;
    start = at + 1;
  }
}

std::u16string Katakana(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= 0x3041 && c <= 0x3096) c = static_cast<char16_t>(c + 0x60);
  return out;
}

bool IsKatakanaReading(const std::u16string& s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (!((c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC)) return false;
  return true;
}

// Number words and the suffixes that names of town areas are built with.
const std::unordered_map<std::u16string, std::u16string>& Words() {
  static const std::unordered_map<std::u16string, std::u16string> words = {
      {u"〇", u"ゼロ"}, {u"一", u"イチ"},   {u"二", u"ニ"},       {u"三", u"サン"},   {u"四", u"ヨン"},
      {u"五", u"ゴ"},   {u"六", u"ロク"},   {u"七", u"ナナ"},     {u"八", u"ハチ"},   {u"九", u"キュウ"},
      {u"十", u"ジュウ"}, {u"百", u"ヒャク"}, {u"千", u"セン"},    {u"０", u"ゼロ"},   {u"１", u"イチ"},
      {u"２", u"ニ"},   {u"３", u"サン"},   {u"４", u"ヨン"},     {u"５", u"ゴ"},     {u"６", u"ロク"},
      {u"７", u"ナナ"}, {u"８", u"ハチ"},   {u"９", u"キュウ"},   {u"市", u"シ"},     {u"区", u"ク"},
      {u"郡", u"グン"}, {u"町", u"チョウ"}, {u"村", u"ムラ"},     {u"条", u"ジョウ"}, {u"丁目", u"チョウメ"},
      {u"丁", u"チョウ"}, {u"線", u"セン"}, {u"東", u"ヒガシ"},   {u"西", u"ニシ"},   {u"南", u"ミナミ"},
      {u"北", u"キタ"}, {u"中", u"ナカ"},   {u"上", u"カミ"},     {u"下", u"シモ"},   {u"新", u"シン"},
      {u"本", u"ホン"}, {u"通", u"ドオリ"}, {u"地割", u"チワリ"}, {u"番", u"バン"},   {u"号", u"ゴウ"},
      {u"ノ", u"ノ"},   {u"の", u"ノ"},     {u"ケ", u"ガ"},       {u"ヶ", u"ガ"},     {u"が", u"ガ"},
  };
  return words;
}

}  // namespace

const char* ReadingSourceName(ReadingSource s) {
  switch (s) {
    case ReadingSource::kGeo: return "SKK-JISYO.geo";
    case ReadingSource::kIpadic: return "mecab-ipadic";
    case ReadingSource::kNaist: return "mecab-naist-jdic";
    case ReadingSource::kChecked: return "the list checked by hand";
    case ReadingSource::kKana: return "the name's kana";
    case ReadingSource::kComposed: return "known names it is made of";
    case ReadingSource::kDerived: return "derived by mecab-naist-jdic";
    case ReadingSource::kCount: break;
  }
  return "";
}

namespace {

size_t Slot(ReadingSource s) { return static_cast<size_t>(s); }

bool IsIdeograph(char16_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xD800 && c <= 0xDFFF) || c == 0x3005;
}

bool IsKana(char16_t c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

// What a character gives when no word holds it: kana as written, a letter by its name; nothing for
// a symbol (spaces, brackets, dashes).
std::u16string CharacterReading(char16_t c) {
  static const char16_t* const kLetters[26] = {
      u"エー",   u"ビー", u"シー", u"ディー", u"イー",   u"エフ",   u"ジー",   u"エイチ", u"アイ",
      u"ジェー", u"ケー", u"エル", u"エム",   u"エヌ",   u"オー",   u"ピー",   u"キュー", u"アール",
      u"エス",   u"ティー", u"ユー", u"ブイ", u"ダブリュー", u"エックス", u"ワイ", u"ゼット"};
  if (IsKana(c)) return Katakana(std::u16string(1, c));
  if (c >= u'Ａ' && c <= u'Ｚ') return kLetters[c - u'Ａ'];
  if (c >= u'ａ' && c <= u'ｚ') return kLetters[c - u'ａ'];
  if (c >= u'A' && c <= u'Z') return kLetters[c - u'A'];
  if (c >= u'a' && c <= u'z') return kLetters[c - u'a'];
  return {};
}

}  // namespace

std::u16string Cp932Forms(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out) {
    switch (c) {
      case 0x2212: c = 0xFF0D; break;  // minus sign
      case 0x301C: c = 0xFF5E; break;  // wave dash
      case 0x2016: c = 0x2225; break;  // double vertical line
      case 0x2014: c = 0x2015; break;  // em dash
      case 0x00A2: c = 0xFFE0; break;  // cent, pound, not
      case 0x00A3: c = 0xFFE1; break;
      case 0x00AC: c = 0xFFE2; break;
      default: break;
    }
  }
  return out;
}

void ReadingDictionary::Add(const std::u16string& name, const std::u16string& reading, ReadingSource source,
                            int cost) {
  if (name.empty() || !IsKatakanaReading(reading) || Slot(source) > 2) return;
  auto& list = place_[Slot(source)][name];
  for (const Entry& e : list)
    if (e.reading == reading) return;
  // Cheapest first: the morphological dictionaries' costs rank a name's readings; geo keeps its order.
  auto at = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.cost > cost; });
  list.insert(at, {reading, cost});
  NoteLength(name);
}

void ReadingDictionary::NoteLength(const std::u16string& name) {
  size_t& longest = longestFrom_[name[0]];
  longest = std::min(kLongestPiece, std::max(longest, name.size()));
}

void ReadingDictionary::AddWord(const std::u16string& name, const std::u16string& reading, int cost) {
  if (name.empty() || name.size() > kLongestPiece || !IsKatakanaReading(reading)) return;
  auto it = words_.find(name);
  NoteLength(name);
  if (it == words_.end()) words_.emplace(name, Entry{reading, cost});
  else if (cost < it->second.cost) it->second = {reading, cost};
}

bool ReadingDictionary::Load(const std::string& geoPath, const std::string& placePath, const std::string& naistPath,
                             std::string* error) {
  std::string bytes;
  if (!ReadFile(geoPath, &bytes)) return *error = "cannot read " + geoPath, false;
  for (const std::u16string& line : Lines(Decode(bytes, "EUC-JISX0213"))) {
    if (line.empty() || line[0] == u';') continue;
    size_t space = line.find(u' ');
    if (space == std::u16string::npos) continue;
    std::u16string reading = Katakana(line.substr(0, space));
    for (std::u16string cand : Split(line.substr(space + 1), u'/')) {
      size_t note = cand.find(u';');
      // A note beginning ※ marks a reading as a common mistake.
      if (note != std::u16string::npos && cand.find(u'※', note) == note + 1) continue;
      if (note != std::u16string::npos) cand.resize(note);
      Add(cand, reading, ReadingSource::kGeo);
    }
  }
  if (!ReadFile(placePath, &bytes)) return *error = "cannot read " + placePath, false;
  for (const std::u16string& line : Lines(Decode(bytes, "EUC-JP"))) {
    std::vector<std::u16string> f = Split(line, u',');
    if (f.size() >= 12) Add(f[0], f[11], ReadingSource::kIpadic, std::atoi(Utf8(f[3]).c_str()));
  }
  if (!ReadFile(naistPath, &bytes)) return *error = "cannot read " + naistPath, false;
  // naist-jdic: surface, left and right context, cost, four parts of speech, conjugation (2), base
  // form, reading, pronunciation. Its place names rank with ipadic's; its other nouns only read pieces.
  // The fields are cut in place: the file has half a million lines.
  const std::u16string text = Decode(bytes, "EUC-JP");
  std::u16string_view f[12];
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find(u'\n', start), text.size());
    std::u16string_view line(text.data() + start, end - start);
    start = end + 1;
    size_t n = 0, from = 0;
    for (; n < 12; ++n) {
      size_t comma = line.find(u',', from);
      f[n] = line.substr(from, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - from);
      if (comma == std::u16string_view::npos) break;
      from = comma + 1;
    }
    if (n < 11 || f[4] != u"名詞") continue;
    int cost = 0;
    for (char16_t c : f[3]) cost = c >= u'0' && c <= u'9' ? cost * 10 + (c - u'0') : cost;
    if (!f[3].empty() && f[3][0] == u'-') cost = -cost;
    if (f[5] == u"固有名詞" && f[6] == u"地域") {
      Add(std::u16string(f[0]), std::u16string(f[11]), ReadingSource::kNaist, cost);
    } else if (f[5] != u"数") {
      AddWord(std::u16string(f[0]), std::u16string(f[11]), cost);
    }
  }
  return true;
}

std::vector<Reading> ReadingDictionary::Candidates(const std::u16string& name, bool morphologicalFirst) const {
  std::vector<Reading> out;
  const ReadingSource geoFirst[3] = {ReadingSource::kGeo, ReadingSource::kIpadic, ReadingSource::kNaist};
  const ReadingSource geoLast[3] = {ReadingSource::kIpadic, ReadingSource::kNaist, ReadingSource::kGeo};
  const ReadingSource* sources = morphologicalFirst ? geoLast : geoFirst;
  for (size_t s = 0; s < 3; ++s) {
    auto it = place_[Slot(sources[s])].find(name);
    if (it == place_[s].end()) continue;
    for (const Entry& e : it->second) {
      bool seen = false;
      for (const Reading& r : out) seen = seen || r.text == e.reading;
      if (!seen) out.push_back({e.reading, sources[s]});
    }
  }
  return out;
}

Reading ReadingDictionary::Known(const std::u16string& name) const {
  auto g = place_[0].find(name);
  auto p = place_[1].find(name);
  if (g != place_[0].end() && p != place_[1].end()) {
    for (const Entry& r : g->second)
      for (const Entry& q : p->second)
        if (q.reading == r.reading) return {r.reading, ReadingSource::kGeo};
  }
  std::vector<Reading> c = Candidates(name);
  if (!c.empty()) return c.front();
  auto w = Words().find(name);
  return w == Words().end() ? Reading{} : Reading{w->second, ReadingSource::kComposed};
}

Reading ReadingDictionary::Read(const std::u16string& name) const {
  Reading whole = Known(name);
  if (!whole.text.empty() || name.empty()) return whole;
  bool kana = true;
  for (char16_t c : name) kana = kana && IsKana(c);
  if (kana) return {Katakana(name), ReadingSource::kKana};
  // Cheapest pieces: a known name costs least, any other noun more, a character alone most; a
  // symbol is passed over. A reading built only of known names counts as composed.
  constexpr int kKnownPiece = 10, kWordPiece = 14, kCharacter = 20, kSymbol = 1, kUnreadIdeograph = 60;
  const size_t n = name.size();
  struct Best {
    int cost = INT32_MAX;
    bool derived = false;
    std::u16string reading;
  };
  std::vector<Best> best(n + 1);
  best[0].cost = 0;
  auto offer = [&](size_t from, size_t to, int cost, const std::u16string& r, bool derived) {
    int total = best[from].cost + cost;
    if (total < best[to].cost) best[to] = {total, best[from].derived || derived, best[from].reading + r};
  };
  for (size_t i = 0; i < n; ++i) {
    if (best[i].cost == INT32_MAX) continue;
    auto from = longestFrom_.find(name[i]);
    const size_t longest = std::max<size_t>(2, from == longestFrom_.end() ? 0 : from->second);  // number words
    for (size_t len = std::min(longest, n - i); len >= 1; --len) {
      std::u16string piece = name.substr(i, len);
      Reading r = Known(piece);
      if (!r.text.empty()) {
        offer(i, i + len, kKnownPiece, r.text, false);
        continue;
      }
      auto w = words_.find(piece);
      if (w != words_.end()) offer(i, i + len, kWordPiece, w->second.reading, true);
    }
    std::u16string c = CharacterReading(name[i]);
    if (!c.empty()) offer(i, i + 1, kCharacter, c, true);
    else offer(i, i + 1, IsIdeograph(name[i]) ? kUnreadIdeograph : kSymbol, u"", IsIdeograph(name[i]));
  }
  const Best& b = best[n];
  if (b.reading.empty()) return {};
  return {b.reading, b.derived ? ReadingSource::kDerived : ReadingSource::kComposed};
}

bool ParsePrefectures(const std::string& text, std::vector<Prefecture>* out, std::string* error) {
  out->clear();
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::u16string> f = Split(Utf16(line), u'\t');
    Prefecture p;
    double lon = 0, lat = 0;
    if (f.size() != 4 || std::sscanf(Utf8(f[3]).c_str(), "%lf,%lf", &lon, &lat) != 2) {
      *error = "line " + std::to_string(number) + ": expected code, name, reading, lon,lat";
      return false;
    }
    p.code = static_cast<uint32_t>(std::stoul(Utf8(f[0])));
    p.name = f[1];
    p.reading = f[2];
    p.office = {static_cast<int32_t>(lon * kMapUnitsPerDegree + 0.5), static_cast<int32_t>(lat * kMapUnitsPerDegree + 0.5)};
    if (p.code != out->size() + 1) {
      *error = "line " + std::to_string(number) + ": prefectures go in JIS X 0401 order from 1";
      return false;
    }
    out->push_back(p);
  }
  if (out->size() != 47) return *error = "the table must list the 47 prefectures", false;
  return true;
}

namespace {

bool EndsWithAny(const std::u16string& s, const std::u16string& chars) {
  return !s.empty() && chars.find(s.back()) != std::u16string::npos;
}

// The municipality at the start of rest: the longest known one, else a district and its town or
// village, a designated city and its ward, a city, a ward, a town or a village.
std::u16string MunicipalityOf(const std::u16string& rest, const std::set<std::u16string>& known) {
  for (size_t len = std::min<size_t>(rest.size(), 16); len >= 2; --len) {
    if (known.count(rest.substr(0, len))) return rest.substr(0, len);
  }
  size_t gun = rest.find(u'郡');
  if (gun != std::u16string::npos && gun >= 1) {
    size_t end = rest.find_first_of(u"町村", gun + 2);
    if (end != std::u16string::npos) return rest.substr(0, end + 1);
  }
  size_t shi = rest.find(u'市', 1);
  if (shi != std::u16string::npos) {
    size_t ku = rest.find(u'区', shi + 2);
    if (ku != std::u16string::npos && ku <= shi + 5) return rest.substr(0, ku + 1);
    return rest.substr(0, shi + 1);
  }
  size_t end = rest.find_first_of(u"区町村", 1);
  return end == std::u16string::npos ? std::u16string() : rest.substr(0, end + 1);
}

}  // namespace

namespace {

// The readings of the suffixes of municipalities: a town is チョウ or マチ and a village ソン or
// ムラ as the place itself says it.
std::vector<std::u16string> SuffixReadings(char16_t suffix) {
  switch (suffix) {
    case u'市': return {u"シ"};
    case u'区': return {u"ク"};
    case u'町': return {u"チョウ", u"マチ"};
    case u'村': return {u"ソン", u"ムラ"};
    default: return {};
  }
}

bool EndsWith(const std::u16string& s, const std::u16string& end) {
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// One unit of a municipality's name (a city, a ward, a town or a village: "菰野町") and how its
// suffix is read in the prefecture where the dictionaries leave it open.
class UnitReader {
 public:
  UnitReader(const ReadingDictionary& dict, size_t prefectures) : dict_(dict), usual_(prefectures + 1) {}

  // Readings of the unit that end in a reading of its suffix, best first: the stem read as a
  // place name before a stem read otherwise. prefix: the names before the unit in the full form
  // ("三重郡", "札幌市"), whose readings come off the front of the full form's readings.
  std::vector<Reading> Whole(const std::u16string& unit, const std::u16string& prefix, bool* specific = nullptr) const {
    std::vector<Reading> out;
    const std::vector<std::u16string> suffixes = SuffixReadings(unit.back());
    auto take = [&](const Reading& r) {
      for (const std::u16string& s : suffixes) {
        if (!EndsWith(r.text, s)) continue;
        for (const Reading& o : out)
          if (o.text == r.text) return;
        out.push_back(r);
        return;
      }
    };
    if (!prefix.empty()) {
      for (const Reading& full : dict_.Candidates(prefix + unit))
        for (const Reading& p : dict_.Candidates(prefix))
          if (full.text.size() > p.text.size() && full.text.rfind(p.text, 0) == 0)
            take({full.text.substr(p.text.size()), full.source});
    }
    // The full form names this very place: its readings outrank those of every place of the name.
    if (specific) *specific = !out.empty();
    if (out.empty())
      for (const Reading& r : dict_.Candidates(unit)) take(r);
    std::vector<Reading> stems = StemReadings(unit.substr(0, unit.size() - 1));
    std::stable_sort(out.begin(), out.end(), [&](const Reading& a, const Reading& b) {
      return StemRank(a.text, unit.back(), stems) < StemRank(b.text, unit.back(), stems);
    });
    return out;
  }

  // Counts the suffix readings of the units that the dictionaries read one way only.
  void Note(uint32_t prefecture, const std::u16string& unit, const std::u16string& prefix) {
    if (unit.back() != u'町' && unit.back() != u'村') return;
    std::set<std::u16string> seen;
    for (const Reading& r : Whole(unit, prefix)) seen.insert(SuffixOf(r.text, unit.back()));
    if (seen.size() == 1) ++usual_[prefecture][*seen.begin()];
  }

  Reading Read(uint32_t prefecture, const std::u16string& unit, const std::u16string& prefix) const {
    const char16_t suffix = unit.back();
    bool specific = false;
    std::vector<Reading> whole = Whole(unit, prefix, &specific);
    const std::u16string usual = Usual(prefecture, suffix);
    if (specific) return whole.front();
    if (!whole.empty()) {
      // Of the readings of the best stem, the one with the prefecture's usual suffix.
      const Reading& first = whole.front();
      const std::u16string stem = first.text.substr(0, first.text.size() - SuffixOf(first.text, suffix).size());
      for (const Reading& r : whole)
        if (r.text == stem + usual) return r;
      return first;
    }
    std::vector<Reading> stems = StemReadings(unit.substr(0, unit.size() - 1));
    Reading r = stems.empty() ? dict_.Read(unit.substr(0, unit.size() - 1)) : stems.front();
    r.text += usual;
    return r;
  }

 private:
  static std::u16string SuffixOf(const std::u16string& reading, char16_t suffix) {
    for (const std::u16string& s : SuffixReadings(suffix))
      if (EndsWith(reading, s)) return s;
    return {};
  }
  // A stem's place-name readings, the morphological dictionaries' first (cheapest first), then
  // geo's, whose order is only its own sort order.
  std::vector<Reading> StemReadings(const std::u16string& stem) const { return dict_.Candidates(stem, true); }
  static size_t StemRank(const std::u16string& reading, char16_t suffix, const std::vector<Reading>& stems) {
    std::u16string s = SuffixOf(reading, suffix);
    for (size_t i = 0; i < stems.size(); ++i)
      if (reading.size() == stems[i].text.size() + s.size() && reading.rfind(stems[i].text, 0) == 0) return i;
    return stems.size();
  }
  std::u16string Usual(uint32_t prefecture, char16_t suffix) const {
    std::vector<std::u16string> options = SuffixReadings(suffix);
    if (options.size() == 1) return options[0];
    std::u16string best = options[suffix == u'町' ? 0 : 1];
    size_t most = 0;
    for (const std::u16string& o : options) {
      auto it = usual_[prefecture].find(o);
      if (it != usual_[prefecture].end() && it->second > most) most = it->second, best = o;
    }
    return best;
  }

  const ReadingDictionary& dict_;
  std::vector<std::map<std::u16string, size_t>> usual_;
};

// A municipality's name in its units: a county town or village ("三重郡", "菰野町"), a designated
// city's ward ("札幌市", "北区"), or a unit alone.
struct MunicipalityName {
  std::u16string county;  // read nowhere: a driver knows the town by its own name
  std::u16string city;    // the designated city of a ward
  std::u16string unit;
};

// The name of a town-area element that stands for its whole municipality: the address search
// gives it its parent's name and reading.
const std::u16string kWholeMunicipality = u"（番地へ）";

// A reading as kana order compares it first: voiced and half-voiced kana as their plain kana, small
// kana as their full-size ones, ヴ as ウ (ハバパ and カガ side by side, as a dictionary has them).
std::u16string KanaOrderKey(const std::u16string& reading) {
  std::u16string key = reading;
  for (char16_t& c : key) {
    if (c == u'ヴ') c = u'ウ';
    else if (c == u'ヵ') c = u'カ';
    else if (c == u'ヶ') c = u'ケ';
    else if (c == u'ッ') c = u'ツ';
    else if (c == u'ヮ') c = u'ワ';
    else if (c >= u'ァ' && c <= u'ォ' && (c - u'ァ') % 2 == 0) ++c;  // ァィゥェォ
    else if (c >= u'ャ' && c <= u'ョ' && (c - u'ャ') % 2 == 0) ++c;  // ャュョ
    else if (c >= u'カ' && c <= u'ヂ') c = static_cast<char16_t>(u'カ' + (c - u'カ') / 2 * 2);
    else if (c >= u'ツ' && c <= u'ド') c = static_cast<char16_t>(u'ツ' + (c - u'ツ') / 2 * 2);
    else if (c >= u'ハ' && c <= u'ポ') c = static_cast<char16_t>(u'ハ' + (c - u'ハ') / 3 * 3);
  }
  return key;
}

// Whether reading a comes before reading b in kana order; readings alike there are told apart by
// their own text (カ before ガ), so the order is total.
bool ReadsBefore(const std::u16string& a, const std::u16string& b) {
  const std::u16string ka = KanaOrderKey(a), kb = KanaOrderKey(b);
  return ka != kb ? ka < kb : a < b;
}

MunicipalityName SplitMunicipality(const std::u16string& name) {
  MunicipalityName m;
  m.unit = name;
  if (name.size() < 3) return m;
  size_t gun = name.find(u'郡', 1);
  if ((name.back() == u'町' || name.back() == u'村') && gun != std::u16string::npos && gun + 2 < name.size()) {
    m.county = name.substr(0, gun + 1);
    m.unit = name.substr(gun + 1);
    return m;
  }
  size_t shi = name.find(u'市', 1);
  if (name.back() == u'区' && shi != std::u16string::npos && shi + 2 < name.size()) {
    m.city = name.substr(0, shi + 1);
    m.unit = name.substr(shi + 1);
  }
  return m;
}

}  // namespace

bool ConvertAddresses(const ConvertSources& src, const MapText& map, AddressText* out, ConvertCounts* counts,
                      std::string* error) {
  *out = AddressText{};
  *counts = ConvertCounts{};
  std::string bytes;
  std::vector<Prefecture> prefs;
  if (!ReadFile(src.prefecturesPath, &bytes) || !ParsePrefectures(bytes, &prefs, error)) {
    if (error->empty()) *error = "cannot read " + src.prefecturesPath;
    return false;
  }
  ReadingDictionary dict;
  if (!dict.Load(src.geoPath, src.placePath, src.naistPath, error)) return false;
  if (!ReadFile(src.zipcodePath, &bytes)) return *error = "cannot read " + src.zipcodePath, false;

  struct Entry {
    uint32_t postal;
    std::u16string address;
  };
  std::vector<Entry> entries;
  for (const std::u16string& line : Lines(Decode(bytes, "EUC-JISX0213"))) {
    if (line.size() < 10 || line[0] == u';' || line[7] != u' ') continue;
    uint32_t postal = static_cast<uint32_t>(std::stoul(Utf8(line.substr(0, 7))));
    for (const std::u16string& a : Split(line.substr(8), u'/'))
      if (!a.empty()) entries.push_back({postal, Cp932Forms(a)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.postal < b.postal; });
  counts->read = entries.size();

  // The municipalities the dictionary names on their own (the entries for the rest of a
  // municipality, whose codes end in 00).
  std::set<std::u16string> known;
  for (const Entry& e : entries) {
    if (e.postal % 100 != 0) continue;
    for (const Prefecture& p : prefs) {
      if (e.address.rfind(p.name, 0) == 0 && EndsWithAny(e.address, u"市区町村")) {
        known.insert(e.address.substr(p.name.size()));
        break;
      }
    }
  }

  struct Muni {
    std::u16string name;
    MunicipalityName parts;
    uint32_t postal = 0;  // the first postal code met
    Reading reading;
    std::vector<AddressElement> towns;
    std::vector<ReadingSource> townSources;  // one per town area, counted once the list has spoken
    std::set<std::pair<std::u16string, uint32_t>> seen;
  };
  std::vector<std::vector<Muni>> munis(prefs.size() + 1);
  std::map<std::pair<uint32_t, std::u16string>, size_t> muniIndex;
  for (const Entry& e : entries) {
    const Prefecture* pref = nullptr;
    for (const Prefecture& p : prefs)
      if (e.address.rfind(p.name, 0) == 0) pref = &p;
    if (!pref) continue;
    std::u16string rest = e.address.substr(pref->name.size());
    std::u16string muniName = MunicipalityOf(rest, known);
    if (muniName.empty()) continue;
    std::u16string townName = rest.substr(muniName.size());
    std::vector<Muni>& list = munis[pref->code];
    auto seen = muniIndex.find({pref->code, muniName});
    if (seen == muniIndex.end()) {
      seen = muniIndex.emplace(std::make_pair(pref->code, muniName), list.size()).first;
      Muni fresh;
      fresh.name = muniName;
      fresh.parts = SplitMunicipality(muniName);
      fresh.postal = e.postal;
      list.push_back(std::move(fresh));
    }
    Muni& m = list[seen->second];
    // A code of the whole municipality other than its xx00 one (a village of one code, a second
    // code for the rest of a city) is kept by an element that stands for the municipality itself.
    if (townName.empty() && e.postal % 100 != 0) townName = kWholeMunicipality;
    if (townName.empty() || !m.seen.insert({townName, e.postal}).second) continue;
    AddressElement t;
    t.level = 3;
    t.name = townName;
    t.postalCode = e.postal;
    t.pos = pref->office;
    if (townName == kWholeMunicipality) {
      m.towns.push_back(std::move(t));  // read as its municipality once that is read
      m.townSources.push_back(ReadingSource::kChecked);
      continue;
    }
    Reading r = dict.Read(townName);
    if (r.text.empty()) {
      // A name of symbols alone: kept under its own text, found by nothing but its postal code.
      r = {townName, ReadingSource::kDerived};
      ++counts->unread;
    }
    t.reading = r.text;
    m.towns.push_back(std::move(t));
    m.townSources.push_back(r.source);
  }

  // Readings: the suffixes the dictionaries settle first, so that the prefecture's usual reading
  // of 町 and 村 can decide the rest.
  UnitReader units(dict, prefs.size());
  for (const Prefecture& p : prefs)
    for (const Muni& m : munis[p.code])
      if (m.parts.city.empty()) units.Note(p.code, m.parts.unit, m.parts.county);
  std::map<std::pair<uint32_t, std::u16string>, Reading> cities;
  for (const Prefecture& p : prefs) {
    for (Muni& m : munis[p.code]) {
      if (m.parts.city.empty()) {
        m.reading = units.Read(p.code, m.parts.unit, m.parts.county);
        continue;
      }
      auto city = cities.find({p.code, m.parts.city});
      if (city == cities.end()) city = cities.emplace(std::make_pair(p.code, m.parts.city), units.Read(p.code, m.parts.city, u"")).first;
      Reading ward = units.Read(p.code, m.parts.unit, m.parts.city);
      m.reading = {city->second.text + ward.text, std::max(city->second.source, ward.source)};
    }
  }

  if (!src.readingsPath.empty()) {
    if (!ReadFile(src.readingsPath, &bytes)) return *error = "cannot read " + src.readingsPath, false;
    std::map<std::pair<std::u16string, std::u16string>, std::u16string> checked;
    // A town area's line names its municipality as a municipality's line does, then the town area.
    std::map<std::tuple<std::u16string, std::u16string, std::u16string>, std::u16string> checkedTowns;
    int number = 0;
    for (const std::u16string& line : Lines(Utf16(bytes))) {
      ++number;
      if (line.empty() || line[0] == u'#') continue;
      std::vector<std::u16string> f = Split(line, u'\t');
      if ((f.size() != 3 && f.size() != 4) || !IsKatakanaReading(f.back())) {
        return *error = src.readingsPath + ": line " + std::to_string(number) +
                        ": expected prefecture, name, reading or prefecture, name, town area, reading",
               false;
      }
      if (f.size() == 4) checkedTowns[{f[0], f[1], f[2]}] = f[3];
      else checked[{f[0], f[1]}] = f[2];
    }
    for (const Prefecture& p : prefs) {
      for (Muni& m : munis[p.code]) {
        auto c = checked.find({p.name, m.parts.city + m.parts.unit});
        if (c == checked.end()) continue;
        if (!m.parts.city.empty() && c->second.rfind(cities[{p.code, m.parts.city}].text, 0) != 0) {
          return *error = Utf8(p.name + m.name) + ": the checked reading does not begin with the city's", false;
        }
        m.reading = {c->second, ReadingSource::kChecked};
        checked.erase(c);
      }
      for (Muni& m : munis[p.code])
        for (size_t i = 0; i < m.towns.size(); ++i) {
          auto c = checkedTowns.find({p.name, m.parts.city + m.parts.unit, m.towns[i].name});
          if (c == checkedTowns.end()) continue;
          m.towns[i].reading = c->second;
          m.townSources[i] = ReadingSource::kChecked;
          checkedTowns.erase(c);
        }
    }
    // A line that names no municipality is a slip in the list.
    if (!checked.empty()) {
      return *error = src.readingsPath + ": no municipality " + Utf8(checked.begin()->first.first + checked.begin()->first.second), false;
    }
    if (!checkedTowns.empty()) {
      const auto& [pref, muni, town] = checkedTowns.begin()->first;
      return *error = src.readingsPath + ": no town area " + Utf8(pref + muni + town), false;
    }
  }

  // Codes count from 1 under their parent in kana order of the readings: the address search lists a
  // parent's children in code order and splits them into kana rows in that order, so each row reads
  // as a driver looks a name up. Children that read alike keep their postal-code order. A designated
  // city (read as the city alone) sorts just before its wards and lists its wards (each a leaf) as
  // its own children.
  for (const Prefecture& p : prefs) {
    out->elements.push_back({1, {}, p.code, p.name, p.reading, 0, p.office});
    ++counts->written;
    // The prefecture's children: each designated city once (muni null), and every municipality.
    struct Child {
      const std::u16string* reading;
      const std::u16string* city;  // a designated city's name
      Muni* muni;
    };
    std::vector<Child> children;
    std::set<std::u16string> citiesSeen;
    for (Muni& m : munis[p.code]) {
      if (!m.parts.city.empty() && citiesSeen.insert(m.parts.city).second)
        children.push_back({&cities[{p.code, m.parts.city}].text, &m.parts.city, nullptr});
      children.push_back({&m.reading.text, nullptr, &m});
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return ReadsBefore(*a.reading, *b.reading); });
    uint32_t next = 0;
    for (const Child& child : children) {
      const uint32_t code = ++next;
      if (!child.muni) {
        const std::u16string& city = *child.city;
        const Reading& r = cities[{p.code, city}];
        out->elements.push_back({2, {p.code}, code, city, r.text, 0, p.office});
        ++counts->written;
        ++counts->municipalities;
        ++counts->designatedCities;
        ++counts->municipalitySources[Slot(r.source)];
        std::vector<AddressElement> wards;
        for (const Muni& m : munis[p.code])
          if (m.parts.city == city)
            wards.push_back({3, {p.code, code}, 0, m.parts.unit, m.reading.text.substr(r.text.size()), m.postal, p.office});
        std::stable_sort(wards.begin(), wards.end(),
                         [](const AddressElement& a, const AddressElement& b) { return ReadsBefore(a.reading, b.reading); });
        uint32_t ward = 0;
        for (AddressElement& w : wards) {
          w.code = ++ward;
          out->elements.push_back(std::move(w));
          ++counts->written;
        }
        continue;
      }
      Muni& m = *child.muni;
      out->elements.push_back({2, {p.code}, code, m.name, m.reading.text, 0, p.office});
      ++counts->written;
      ++counts->municipalities;
      ++counts->municipalitySources[Slot(m.reading.source)];
      if (p.name + m.name == src.overlayName) out->overlay = {p.code, code};
      for (size_t i = 0; i < m.towns.size(); ++i) {
        AddressElement& t = m.towns[i];
        if (t.name == kWholeMunicipality) {
          t.reading = m.reading.text;
          ++counts->townSources[Slot(m.reading.source)];
        } else {
          ++counts->townSources[Slot(m.townSources[i])];
        }
        t.path = {p.code, code};
      }
      std::stable_sort(m.towns.begin(), m.towns.end(),
                       [](const AddressElement& a, const AddressElement& b) { return ReadsBefore(a.reading, b.reading); });
      uint32_t town = 0;
      for (AddressElement& t : m.towns) {
        t.code = ++town;
        out->elements.push_back(std::move(t));
        ++counts->written;
        ++counts->towns;
      }
    }
  }
  if (!src.overlayName.empty()) {
    if (out->overlay.empty()) return *error = "no municipality " + Utf8(src.overlayName), false;
    AddressOverlay overlay;
    if (!overlay.Build(map, *out, error)) return false;
    size_t before = out->elements.size();
    overlay.LayOut(map, out);
    counts->written += out->elements.size() - before;
  }
  return true;
}

}  // namespace search_writer
