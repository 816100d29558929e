// The country's addresses from two public dictionaries: the seven-digit postal code dictionary of
// SKK (every town area with its postal code) and readings from SKK's place-name dictionary and from
// the place-name table of the IPA morphological dictionary. Positions are laid out (the
// dictionaries carry none): see address text's overlay and the prefectures table.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "maptext/maptext.h"
#include "searchdata/search_writer.h"

namespace search_writer {

struct ConvertSources {
  std::string zipcodePath;     // SKK-JISYO.zipcode, EUC-JIS-2004
  std::string geoPath;         // SKK-JISYO.geo, EUC-JIS-2004
  std::string placePath;       // Noun.place.csv of mecab-ipadic, EUC-JP
  std::string naistPath;       // naist-jdic.csv of mecab-naist-jdic-eucjp, EUC-JP
  std::string prefecturesPath; // assets/search/prefectures.txt
  std::string readingsPath;    // assets/search/readings.txt, or empty
  std::u16string overlayName;  // the municipality laid over the map, with its prefecture ("東京都目黒区")
};

// Where a reading came from: the whole name in one of the three dictionaries, the name's own kana,
// the list checked by hand, the known names it is made of, or a reading derived from its
// characters by naist-jdic's words.
enum class ReadingSource { kGeo, kIpadic, kNaist, kChecked, kKana, kComposed, kDerived, kCount };
const char* ReadingSourceName(ReadingSource s);

struct ConvertCounts {
  size_t read = 0;      // addresses (postal code entries and their alternatives) read
  size_t written = 0;   // elements written, every level
  size_t leftOut = 0;   // elements left out (none since every name gets a reading)
  size_t unread = 0;    // elements no source reads at all, kept under their name's kana
  size_t towns = 0;     // town areas written
  size_t municipalities = 0;
  size_t designatedCities = 0;  // cities written above their wards (each counted in municipalities)
  size_t municipalitySources[static_cast<size_t>(ReadingSource::kCount)] = {};
  size_t townSources[static_cast<size_t>(ReadingSource::kCount)] = {};
};

// The readings of the prefectures table ("code\tname\treading\tlon,lat" per line, JIS X 0401 order).
struct Prefecture {
  uint32_t code = 0;
  std::u16string name;
  std::u16string reading;
  MapPoint office;
};
bool ParsePrefectures(const std::string& text, std::vector<Prefecture>* out, std::string* error);

struct Reading {
  std::u16string text;
  ReadingSource source = ReadingSource::kDerived;
};

// Reads names from the dictionaries. Readings are full-width katakana.
class ReadingDictionary {
 public:
  // Names are read whole first; the pieces of a name not known whole are at most this long.
  static constexpr size_t kLongestPiece = 12;
  bool Load(const std::string& geoPath, const std::string& placePath, const std::string& naistPath,
            std::string* error);
  // A place name's reading (geo, ipadic or naist-jdic's place names), or any noun's (naist-jdic's
  // other nouns: only for reading the pieces of names no place-name entry knows).
  void Add(const std::u16string& name, const std::u16string& reading, ReadingSource source, int cost = 0);
  void AddWord(const std::u16string& name, const std::u16string& reading, int cost);
  // The place-name readings of the whole name: geo's, then ipadic's, then naist-jdic's (cheapest
  // first); geo's last when the morphological dictionaries' ranking should decide.
  std::vector<Reading> Candidates(const std::u16string& name, bool morphologicalFirst = false) const;
  // One reading of a known name: one that geo and ipadic both give, else the first candidate, else
  // a number word or name suffix; empty when unknown.
  Reading Known(const std::u16string& name) const;
  // The whole name known, else the fewest known pieces, else pieces from any noun, the kana as
  // written and letters by their names (symbols are not read). Empty only for a name of symbols.
  Reading Read(const std::u16string& name) const;

 private:
  struct Entry {
    std::u16string reading;
    int cost;
  };
  std::unordered_map<std::u16string, std::vector<Entry>> place_[3];  // geo, ipadic, naist-jdic
  std::unordered_map<std::u16string, Entry> words_;                  // naist-jdic's other nouns
  void NoteLength(const std::u16string& name);
  // The longest name known that begins with a character, at most kLongestPiece.
  std::unordered_map<char16_t, size_t> longestFrom_;
};

// Kana, digits and symbols as code page 932 holds them: U+2212 as the full-width hyphen-minus,
// U+301C as the full-width tilde (and their like), so that a name survives the device's text files.
std::u16string Cp932Forms(const std::u16string& s);

bool ConvertAddresses(const ConvertSources& sources, const MapText& map, AddressText* out, ConvertCounts* counts,
                      std::string* error);

}  // namespace search_writer
