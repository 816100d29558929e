// make_voice_table <table text> <output .cpp>: writes the voice sentence table image (header, the
// 294-entry index of record offsets, the records in number order at multiples of 4, zero-padded to
// the image size) as the definition of RG_VOICE_DATA. Refuses a table that does not fit its format.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kImageSize = 16672;
constexpr uint32_t kIndexStart = 100;
constexpr uint32_t kIndexEnd = 688;
constexpr uint32_t kIndexEntries = (kIndexEnd - kIndexStart) / 2;
constexpr uint32_t kMaxSentenceItems = 150;
constexpr uint32_t kListEntryWords = 6;
constexpr uint32_t kHeaderWords[13] = {12, 114, 1, 4, 8, 11, 16, 3, 2, 293, 294, 247, 57};

[[noreturn]] void Fail(int line, const std::string& what) {
  std::fprintf(stderr, "voice table line %d: %s\n", line, what.c_str());
  std::exit(1);
}

bool ParseNumber(const std::string& text, int base, uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0' || value > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// A phrase number, or P<hex> for the placeholder 0xFFFF<hex>.
bool ParseItem(const std::string& text, uint32_t* out) {
  if (!text.empty() && text[0] == 'P') {
    uint32_t code = 0;
    if (!ParseNumber(text.substr(1), 16, &code) || code > 0xFFFF) return false;
    *out = 0xFFFF0000u | code;
    return true;
  }
  return ParseNumber(text, 10, out) && *out != 0 && *out < 0xFFFF0000u;
}

bool IsPairTable(uint32_t number) { return number == 260 || number == 290; }

// Each record as its u32 words, header first.
std::map<uint32_t, std::vector<uint32_t>> ReadTable(std::istream& in) {
  std::map<uint32_t, std::vector<uint32_t>> records;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::string kind, numberText;
    if (!(words >> kind)) continue;
    uint32_t number = 0;
    if (!(words >> numberText) || !ParseNumber(numberText, 10, &number) || number == 0 || number >= kIndexEntries)
      Fail(line, "record number missing or outside 1.." + std::to_string(kIndexEntries - 1));
    if (records.count(number) != 0) Fail(line, "record " + std::to_string(number) + " given twice");
    std::vector<uint32_t> words32{0};
    std::string word;
    if (kind == "sentence") {
      if (number > 255) Fail(line, "sentence numbers lie in 1..255");
      while (words >> word) {
        if (word == "provisional") {
          if (words >> word) Fail(line, "\"provisional\" ends the row");
          break;
        }
        uint32_t item = 0;
        if (!ParseItem(word, &item)) Fail(line, "bad item \"" + word + "\"");
        words32.push_back(item);
      }
      const size_t n = words32.size() - 1;
      if (n == 0 || n > kMaxSentenceItems) Fail(line, "a sentence has 1 to 150 items");
      words32[0] = static_cast<uint32_t>(n);
    } else if (kind == "list") {
      if (number < 256 || IsPairTable(number)) Fail(line, "phrase-list tables are 256..293 but 260 and 290");
      uint32_t count = 0;
      uint32_t first = 0;
      std::string countText, firstText;
      if (!(words >> countText >> firstText) || !ParseNumber(countText, 10, &count) || count == 0 ||
          count > 0xFFFF || firstText.rfind("first=", 0) != 0 || !ParseNumber(firstText.substr(6), 10, &first) ||
          first == 0 || (words >> word))
        Fail(line, "expected: list <number> <count> first=<phrase>");
      words32[0] = count;
      for (uint32_t k = 0; k < count; ++k) {
        std::vector<uint32_t> entry(kListEntryWords, 0);
        if (k > 0) {
          entry[0] = 1;
          entry[1] = first + k - 1;
        }
        words32.insert(words32.end(), entry.begin(), entry.end());
      }
    } else if (kind == "pair") {
      if (!IsPairTable(number)) Fail(line, "pair tables are 260 and 290");
      while (words >> word) {
        const size_t colon = word.find(':');
        uint32_t value = 0;
        uint32_t phrase = 0;
        if (colon == std::string::npos || !ParseNumber(word.substr(0, colon), 10, &value) ||
            !ParseNumber(word.substr(colon + 1), 10, &phrase))
          Fail(line, "bad pair \"" + word + "\"");
        words32.push_back(value);
        words32.push_back(phrase);
      }
      if (words32.size() == 1) Fail(line, "a pair table has at least one pair");
      words32[0] = static_cast<uint32_t>((words32.size() - 1) / 2);
    } else {
      Fail(line, "unknown record kind \"" + kind + "\"");
    }
    records[number] = std::move(words32);
  }
  return records;
}

void Put16(std::vector<uint8_t>& image, size_t at, uint32_t value) {
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
  Put16(image, at, value & 0xFFFF);
  Put16(image, at + 2, value >> 16);
}

std::vector<uint8_t> BuildImage(const std::map<uint32_t, std::vector<uint32_t>>& records) {
  std::vector<uint8_t> image(kImageSize, 0);
  auto putText = [&](size_t at, const char* text) {
    for (size_t i = 0; text[i] != '\0'; ++i) image[at + i] = static_cast<uint8_t>(text[i]);
  };
  putText(0, "RG_VOICE_DATA");
  putText(16, "2005/01/18");
  putText(28, "2.1");
  Put32(image, 32, 0);
  Put32(image, 36, 288);
  Put32(image, 40, kIndexStart);
  Put32(image, 44, kIndexEnd);
  for (size_t i = 0; i < 13; ++i) Put32(image, 48 + 4 * i, kHeaderWords[i]);
  for (uint32_t n = 0; n < kIndexEntries; ++n) Put16(image, kIndexStart + 2 * n, 0xFFFF);
  size_t at = kIndexEnd;
  for (const auto& [number, words] : records) {
    const size_t bytes = 4 * words.size();
    if (at + bytes > kImageSize || at > 0xFFFC) {
      std::fprintf(stderr, "voice table: record %u does not fit the %zu-byte image\n", number, kImageSize);
      std::exit(1);
    }
    Put16(image, kIndexStart + 2 * number, static_cast<uint32_t>(at));
    for (uint32_t word : words) {
      Put32(image, at, word);
      at += 4;
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_voice_table <table text> <output .cpp>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "voice table: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> image = BuildImage(ReadTable(in));
  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Generated by make_voice_table from src/guidance/data/voice_table.txt; do not edit.\n"
         "#include \"guidance/gud_voice_table.h\"\n\n"
         "alignas(4) const uint8_t RG_VOICE_DATA[RG_VOICE_DATA_SIZE] = {\n";
  for (size_t i = 0; i < image.size(); ++i) {
    out << static_cast<unsigned>(image[i]) << (i + 1 == image.size() ? "" : ",");
    if (i % 24 == 23) out << "\n";
  }
  out << "};\n";
  return out ? 0 : 1;
}
