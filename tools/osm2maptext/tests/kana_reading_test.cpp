// Readings of the sample's kinds of names, each as a Japanese reader says it, rule by rule.
#include "osm2maptext/kana_reading.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a name its whole expected reading, so the rules listed beside it are tested
// together. Words come out joined by ・, while the parts of a hyphenated word run together, as in
// モンテカルロ. The last rows hold the edges: a name without letters reads as an empty string, and a
// UTF-8 lead byte with nothing behind it ends the word.
TEST(KanaReading, FrenchAndItalianNamesReadAsAJapaneseReaderSaysThem) {
  struct Case {
    const char* name;
    const char* reading;
    // Printed on a mismatch; it takes no part in the comparison.
    const char* rule;
  } cases[] = {
      // French
      {"Route de la Moyenne Corniche", "ルート・ド・ラ・モワイエンヌ・コルニシュ", "ou, long vowel, oy, enne, ch, mute e"},
      {"Boulevard Princesse Grace", "ブルヴァル・プランセス・グラス", "mute e, silent d, nasal in, soft c"},
      {"Jardin Exotique", "ジャルダン・エクソティーク", "final nasal, x, qu"},
      {"Avenue Jean Monnet", "アヴェニュ・ジャン・モネ", "u as ü, je before a, nn single, final et"},
      {"Avenue Pierre Curie", "アヴェニュ・ピエール・キュリ", "e before r long, cu"},
      {"Rue Comte Félix Gastaldi", "リュ・コント・フェリクス・ガスタルディ", "accented e, final x read"},
      {"Fontvieille", "フォントヴィエイユ", "eille"},
      {"Beausoleil", "ボゾレイユ", "eau, s between vowels, final eil"},
      {"Allée Marie Henriette", "アレ・マリ・アンリエット", "h mute, held tt"},
      {"Avenue André Maurois", "アヴェニュ・アンドレ・モロワ", "au, oi, final s"},
      {"Avenue Camille Blanc", "アヴェニュ・カミール・ブラン", "final c behind a nasal"},
      {"Quai Antoine", "ケ・アントワヌ", "qu, ai"},
      {"Bordeaux", "ボルド", "final x after u"},
      {"Chapelle des Pénitents", "シャペル・ド・ペニタン", "elle short, final ts"},
      {"Metropole", "メトロポール", "o before l and the final e long"},
      {"Roquebrune", "ロクブリュヌ", "the e behind qu mute"},
      {"Avenue Sacha Guitry", "アヴェニュ・サシャ・ギトリ", "cha is French, gu before i"},
      {"Boulevard du Larvotto", "ブルヴァル・デュ・ラルヴォット", "du French, Larvotto Italian"},
      // Italian
      {"Monaco", "モナコ", "final o"},
      {"Rue Grimaldi", "リュ・グリマルディ", "final i"},
      {"Moneghetti", "モネゲッティ", "gh, doubled t"},
      {"Piazza San Giorgio", "ピアッツァ・サン・ジョルジョ", "zz, gi before a vowel"},
      {"Pizzeria Pulcinella", "ピッツェリア・プルチネッラ", "ci, doubled l"},
      {"Monte-Carlo", "モンテカルロ", "an unaccented part beside an Italian one"},
      {"Avenue Crovetto-Frères", "アヴェニュ・クロヴェットフレール", "an accented part stays French"},
      // Numbers
      {"Boulevard Albert Ier", "ブルヴァル・アルベール・1世", "Ier"},
      {"Boulevard Rainier III", "ブルヴァル・レニエ・3世", "Roman numerals"},
      {"Tunnel vers Nationale 7", "テュネル・ヴェール・ナシオナル・7", "digits kept, tion, ers"},
      {"I", "イ", "a lone I is a letter"},
      {"", "", "nothing"},
      {"  --  ", "", "no letters"},
      {"Caf\xC3", "カフ", "a broken sequence ends the word"},
  };
  for (const Case& c : cases) EXPECT_EQ(KanaReading(c.name), c.reading) << c.name << " (" << c.rule << ")";
}

}  // namespace

#include <string>

#include "maptext/maptext.h"

namespace {

// Katakana (U+30A0-U+30FF), digits and 世 only, and something for every name with a letter.
bool KanaOnly(const std::string& s) {
  // The loop has no step of its own: a digit moves on by one byte, a kana or 世 by three.
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= '0' && b <= '9') {
      ++i;
      continue;
    }
    // In UTF-8 the lead byte E3 covers U+3000 to U+3FFF, where katakana lies, and E4 covers U+4000
    // to U+4FFF, where 世 lies. A space, hyphen or Latin letter ends the check here.
    if (b != 0xE3 && b != 0xE4) return false;
    // A character cut off by the end of the string fails before its missing bytes are read.
    if (i + 3 > s.size()) return false;
    // For ア, E3 82 A2, the parts 0x3000, 0x80 and 0x22 make 0x30A2.
    const unsigned code = (b & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    // The range takes in the separator ・ and the long mark ー; 0x4E16 is 世.
    if (!(code >= 0x30A0 && code <= 0x30FF) && code != 0x4E16) return false;
    i += 3;
  }
  // An empty string passes, so the caller tests for emptiness separately.
  return true;
}

bool HasLetter(const std::string& s) {
  // Only ASCII letters count: the bytes of an accented letter are 0x80 or above, so Félix is found
  // by its F.
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

TEST(KanaReading, EveryNameOfTheSampleHasAKatakanaReading) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  size_t names = 0;
  auto check = [&](const std::string& name, const std::string& kana) {
    if (name.empty()) return;
    ++names;
    // A change to the reading rules fails here until the sample is converted again.
    EXPECT_EQ(kana, KanaReading(name)) << name << ": the sample is the converter's output";
    EXPECT_TRUE(KanaOnly(kana)) << name << " -> " << kana;
    if (HasLetter(name)) {
      EXPECT_FALSE(kana.empty()) << name;
    }
  };
  for (const MapRoad& r : map.roads) check(r.name, r.kana);
  for (const MapFacility& f : map.facilities) check(f.name, f.kana);
  for (const MapNode& n : map.nodes) check(n.junctionName, n.junctionKana);
  // Without this floor the test would pass on a map that yields no names at all.
  EXPECT_GT(names, 1000u);
}

}  // namespace
