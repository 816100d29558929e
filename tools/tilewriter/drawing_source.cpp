/*
 * Turns logo text into palettes, pixel images and lookup tables, then uses those tables to give
 * map facilities their logo codes and sort them into grid-square tiles. The two halves meet in
 * LogoSource: the parser fills its name and brand tables and the tile maker reads them, so a logo
 * text has to be parsed first. Both stop at the first error and describe it in the error string.
 */
#include "tilewriter/drawing_source.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "gridsquare/gridsquare.h"

namespace {

// Refuses an empty word, trailing characters and values outside 0..max. strtol clamps an
// overflowing number to the limits of long, so the range test catches that too.
bool Hex(const std::string& w, long max, long* v) {
  char* end = nullptr;
  *v = strtol(w.c_str(), &end, 16);
  return !w.empty() && *end == '\0' && *v >= 0 && *v <= max;
}

}  // namespace

// The current kind and its colour characters carry over from line to line, so a kind must precede
// its colours, and colours the images that use them. Results are added to what out already holds,
// and a failure leaves the lines read so far in it.
bool ParseLogoText(const std::string& text, LogoSource* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0, kind = -1;
  std::map<char, uint8_t> indexOf;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    long v = 0;
    if (word == "kind") {
      std::string k;
      if (!(words >> k) || !Hex(k, 0x7F, &v)) return fail("a logo kind is 1..7F in hexadecimal");
      if (v == 0) return fail("kind 0 would name its files by the logo code");
      kind = static_cast<int>(v);
      // Indexing alone creates the library, so a kind without colours or images still gets an
      // entry. Returning to an earlier kind keeps its palette but forgets its characters.
      out->libraries[kind];
      indexOf.clear();
    } else if (word == "color") {
      std::string name;
      int r = -1, g = -1, b = -1;
      if (kind < 0) return fail("a colour before its kind");
      if (!(words >> name >> r >> g >> b) || name.size() != 1 || name == "." || r < 0 || r > 255 || g < 0 ||
          g > 255 || b < 0 || b > 255)
        return fail("color <char> <r> <g> <b>");
      PliLibrary& lib = out->libraries[kind];
      // Pixel value 255 means transparent, which leaves indexes 0 to 254 for colours.
      if (lib.palette.size() >= 255 || indexOf.count(name[0])) return fail("too many or repeated colours");
      indexOf[name[0]] = static_cast<uint8_t>(lib.palette.size());
      lib.palette.push_back(PliRgb{uint8_t(r), uint8_t(g), uint8_t(b)});
    } else if (word == "image") {
      std::string index, name, brand;
      if (kind < 0) return fail("an image before its kind");
      if (!(words >> index >> name) || !Hex(index, 0xFF, &v)) return fail("image <hex> <name> [<brand>]");
      std::getline(words >> std::ws, brand);
      while (!brand.empty() && std::isspace(static_cast<unsigned char>(brand.back()))) brand.pop_back();
      if (!brand.empty()) {
        auto own = out->codeOfName.find(name);
        if (own == out->codeOfName.end() || own->second >> 8 != kind)
          return fail("the image of brand " + brand + " is not in the logo kind of " + name + "'s own image");
      }
      std::array<uint8_t, 256> pixels;
      for (int row = 0; row < 16; ++row) {
        std::string p;
        ++lineNo;
        // Rows are read raw, without cutting comments; characters past the sixteenth, such as a
        // carriage return, are ignored.
        if (!std::getline(in, p) || p.size() < 16) return fail("16 rows of 16 characters follow an image");
        for (int x = 0; x < 16; ++x) {
          if (p[x] == '.') {
            pixels[row * 16 + x] = 255;
            continue;
          }
          auto it = indexOf.find(p[x]);
          if (it == indexOf.end()) return fail(std::string("no colour '") + p[x] + "'");
          pixels[row * 16 + x] = it->second;
        }
      }
      out->libraries[kind].images[static_cast<int>(v)] = pixels;
      // Kind 0x12 with image 0x34 gives 0x1234. The kind limit of 0x7F keeps codes within the
      // signed 16-bit id of a tile point.
      const uint16_t code = static_cast<uint16_t>((kind << 8) | v);
      if (brand.empty())
        out->codeOfName[name] = code;
      else
        out->codeOfBrand[{name, brand}] = code;
    } else {
      return fail("unknown line: " + word);
    }
  }
  return true;
}

bool MarkTilesFromFacilities(const MapText& map, const std::map<std::string, uint16_t>& codeOfName,
                             std::map<int32_t, std::vector<PlmSourceTile>>* byFirstLevel, std::string* error) {
  LogoSource logos;
  logos.codeOfName = codeOfName;
  return MarkTilesFromFacilities(map, logos, byFirstLevel, error);
}

bool MarkTilesFromFacilities(const MapText& map, const LogoSource& logos,
                             std::map<int32_t, std::vector<PlmSourceTile>>* byFirstLevel,
                             std::string* error) {
  std::map<int32_t, std::vector<PlmSourcePoint>> bySquare;
  for (const MapFacility& f : map.facilities) {
    long code = -1;
    auto it = logos.codeOfName.find(f.kind);
    // A brand without an image of its own falls back to the image of its kind.
    auto branded = f.brand.empty() ? logos.codeOfBrand.end() : logos.codeOfBrand.find({f.kind, f.brand});
    if (branded != logos.codeOfBrand.end()) {
      code = branded->second;
    } else if (it != logos.codeOfName.end()) {
      code = it->second;
    } else if (f.kind.rfind("0x", 0) == 0) {
      char* end = nullptr;
      code = strtol(f.kind.c_str() + 2, &end, 16);
      if (*end != '\0' || code <= 0 || code > 0x7FFF) {
        *error = "facility " + f.name + ": a logo code is 0x1..0x7FFF";
        return false;
      }
    }
    if (code <= 0) continue;  // a facility without a logo
    int32_t mesh = 0, sx = 0, sy = 0;
    if (!GridToMesh(f.pos.lon / kGridUnitX, f.pos.lat / kGridUnitY, 7, &mesh, &sx, &sy)) {
      *error = "facility " + f.name + " lies outside the grid";
      return false;
    }
    bySquare[mesh].push_back(PlmSourcePoint{static_cast<int16_t>(code), f.pos.lon, f.pos.lat});
  }
  // Cleared only after every facility is placed, so an error leaves the caller's old tiles
  // untouched.
  byFirstLevel->clear();
  // bySquare is ordered, so tiles join their group in ascending mesh order; mesh 533945 goes under
  // 533945 / 100 = 5339.
  for (auto& [mesh, points] : bySquare) {
    std::stable_sort(points.begin(), points.end(),
                     [](const PlmSourcePoint& a, const PlmSourcePoint& b) { return a.id < b.id; });
    PlmSourceTile tile;
    tile.mesh = mesh;
    tile.points = points;
    (*byFirstLevel)[mesh / 100].push_back(tile);
  }
  return true;
}
