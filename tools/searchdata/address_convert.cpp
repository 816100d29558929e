#include "searchdata/address_convert.h"

#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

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

void ReadingDictionary::Add(const std::u16string& name, const std::u16string& reading, bool fromGeo) {
  if (name.empty() || !IsKatakanaReading(reading)) return;
  auto& list = (fromGeo ? geo_ : place_)[name];
  if (std::find(list.begin(), list.end(), reading) == list.end()) list.push_back(reading);
  longest_ = std::min(kLongestPiece, std::max(longest_, name.size()));
}

bool ReadingDictionary::Load(const std::string& geoPath, const std::string& placePath, std::string* error) {
  std::string bytes;
  if (!ReadFile(geoPath, &bytes)) return *error = "cannot read " + geoPath, false;
  for (const std::u16string& line : Lines(Decode(bytes, "EUC-JISX0213"))) {
    if (line.empty() || line[0] == u';') continue;
    size_t space = line.find(u' ');
    if (space == std::u16string::npos) continue;
    std::u16string reading = Katakana(line.substr(0, space));
    for (std::u16string cand : Split(line.substr(space + 1), u'/')) {
      size_t note = cand.find(u';');
      if (note != std::u16string::npos) cand.resize(note);
      Add(cand, reading, true);
    }
  }
  if (!ReadFile(placePath, &bytes)) return *error = "cannot read " + placePath, false;
  for (const std::u16string& line : Lines(Decode(bytes, "EUC-JP"))) {
    std::vector<std::u16string> f = Split(line, u',');
    if (f.size() >= 12) Add(f[0], f[11], false);
  }
  return true;
}

std::u16string ReadingDictionary::Known(const std::u16string& name) const {
  auto g = geo_.find(name);
  auto p = place_.find(name);
  if (g != geo_.end() && p != place_.end()) {
    for (const std::u16string& r : g->second)
      if (std::find(p->second.begin(), p->second.end(), r) != p->second.end()) return r;
  }
  if (g != geo_.end()) return g->second.front();
  if (p != place_.end()) return p->second.front();
  auto w = Words().find(name);
  return w == Words().end() ? std::u16string() : w->second;
}

std::u16string ReadingDictionary::Read(const std::u16string& name) const {
  std::u16string whole = Known(name);
  if (!whole.empty() || name.empty()) return whole;
  // Fewest pieces, each the longest known name or number word it can be.
  const size_t n = name.size();
  std::vector<size_t> pieces(n + 1, SIZE_MAX);
  std::vector<std::u16string> reading(n + 1);
  pieces[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    if (pieces[i] == SIZE_MAX) continue;
    for (size_t len = std::min(longest_, n - i); len >= 1; --len) {
      std::u16string r = Known(name.substr(i, len));
      if (r.empty()) continue;
      if (pieces[i] + 1 < pieces[i + len]) {
        pieces[i + len] = pieces[i] + 1;
        reading[i + len] = reading[i] + r;
      }
    }
  }
  return pieces[n] == SIZE_MAX ? std::u16string() : reading[n];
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
  if (!dict.Load(src.geoPath, src.placePath, error)) return false;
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
      if (!a.empty()) entries.push_back({postal, a});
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
    uint32_t code;
    std::u16string name;
    std::u16string reading;
    std::set<std::pair<std::u16string, uint32_t>> towns;
  };
  std::vector<std::vector<Muni>> munis(prefs.size() + 1);
  std::map<std::pair<uint32_t, std::u16string>, size_t> muniIndex;
  std::vector<AddressElement> towns;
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
    auto m = seen == muniIndex.end() ? list.end() : list.begin() + static_cast<std::ptrdiff_t>(seen->second);
    if (m == list.end()) {
      muniIndex[{pref->code, muniName}] = list.size();
      Muni fresh{static_cast<uint32_t>(list.size() + 1), muniName, {}, {}};
      fresh.reading = dict.Known(muniName);
      if (fresh.reading.empty()) {
        // The full form often has a reading where the municipality alone has none.
        std::u16string full = dict.Known(pref->name + muniName);
        if (full.rfind(pref->reading, 0) == 0 && full.size() > pref->reading.size()) {
          fresh.reading = full.substr(pref->reading.size());
        }
      }
      if (fresh.reading.empty()) fresh.reading = dict.Read(muniName);
      list.push_back(fresh);
      m = list.end() - 1;
    }
    if (townName.empty() || !m->towns.insert({townName, e.postal}).second) continue;
    AddressElement t;
    t.level = 3;
    t.path = {pref->code, m->code};
    t.code = static_cast<uint32_t>(m->towns.size());
    t.name = townName;
    t.reading = dict.Read(townName);
    t.postalCode = e.postal;
    t.pos = pref->office;
    towns.push_back(t);
  }

  // Codes count from 1 under their parent among the elements written, in postal-code order.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> muniCode;
  for (const Prefecture& p : prefs) {
    out->elements.push_back({1, {}, p.code, p.name, p.reading, 0, p.office});
    ++counts->written;
    uint32_t next = 0;
    for (const Muni& m : munis[p.code]) {
      if (m.reading.empty()) {
        ++counts->leftOut;
        continue;
      }
      muniCode[{p.code, m.code}] = ++next;
      out->elements.push_back({2, {p.code}, next, m.name, m.reading, 0, p.office});
      ++counts->written;
      ++counts->municipalities;
      if (p.name + m.name == src.overlayName) out->overlay = {p.code, next};
    }
  }
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> townCount;
  for (AddressElement& t : towns) {
    auto m = muniCode.find({t.path[0], t.path[1]});
    if (t.reading.empty() || m == muniCode.end()) {
      ++counts->leftOut;
      continue;
    }
    t.path[1] = m->second;
    t.code = ++townCount[{t.path[0], m->second}];
    out->elements.push_back(std::move(t));
    ++counts->written;
    ++counts->towns;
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
