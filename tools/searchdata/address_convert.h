// The country's addresses from two public dictionaries: the seven-digit postal code dictionary of
// SKK (every town area with its postal code) and readings from SKK's place-name dictionary and from
// the place-name table of the IPA morphological dictionary. Positions are laid out (the
// dictionaries carry none): see address text's overlay and the prefectures table.
#pragma once

#include <string>
#include <unordered_map>

#include "maptext/maptext.h"
#include "searchdata/search_writer.h"

namespace search_writer {

struct ConvertSources {
  std::string zipcodePath;     // SKK-JISYO.zipcode, EUC-JIS-2004
  std::string geoPath;         // SKK-JISYO.geo, EUC-JIS-2004
  std::string placePath;       // Noun.place.csv, EUC-JP
  std::string prefecturesPath; // assets/search/prefectures.txt
  std::u16string overlayName;  // the municipality laid over the map, with its prefecture ("東京都目黒区")
};

struct ConvertCounts {
  size_t read = 0;      // addresses (postal code entries and their alternatives) read
  size_t written = 0;   // elements written, every level
  size_t leftOut = 0;   // elements left without a reading
  size_t towns = 0;     // town areas written
  size_t municipalities = 0;
};

// The readings of the prefectures table ("code\tname\treading\tlon,lat" per line, JIS X 0401 order).
struct Prefecture {
  uint32_t code = 0;
  std::u16string name;
  std::u16string reading;
  MapPoint office;
};
bool ParsePrefectures(const std::string& text, std::vector<Prefecture>* out, std::string* error);

// Reads a name from the dictionaries: a reading both give, else the place-name dictionary's first,
// else the table's first, else the longest known names and number words it is made of; empty when
// none reads it. Readings are full-width katakana.
class ReadingDictionary {
 public:
  // Names are read whole first; the pieces of a name not known whole are at most this long.
  static constexpr size_t kLongestPiece = 12;
  bool Load(const std::string& geoPath, const std::string& placePath, std::string* error);
  void Add(const std::u16string& name, const std::u16string& reading, bool fromGeo);
  std::u16string Read(const std::u16string& name) const;
  std::u16string Known(const std::u16string& name) const;

 private:
  std::unordered_map<std::u16string, std::vector<std::u16string>> geo_;
  std::unordered_map<std::u16string, std::vector<std::u16string>> place_;
  size_t longest_ = 1;  // the longest name known, at most kLongestPiece
};

bool ConvertAddresses(const ConvertSources& sources, const MapText& map, AddressText* out, ConvertCounts* counts,
                      std::string* error);

}  // namespace search_writer
