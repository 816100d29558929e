// The writer of the drawing formats from their readable sources:
//   tilewrite palette SOURCE.txt OUT.plx        a palette (normal, night, outdoor)
//   tilewrite logos LOGOS.txt OUTDIR            one "<kind>.pli" logo icon library per logo kind
//   tilewrite marks MAP.map LOGOS.txt OUTDIR    one "NNNN.plm" mark tile file per first-level square,
//                                               from the facilities of the map source
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tilewriter/drawing_source.h"
#include "tilewriter/tile_writer.h"

namespace {

// Binary mode hands the bytes over unchanged, so the parsers see the line ends as they lie in the
// file. *text is assigned only once the file has opened; on failure it keeps its old value.
bool ReadText(const std::string& path, std::string* text, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream s;
  // An empty file inserts nothing and only sets the stream's fail bit, so the result is an empty
  // text and still true.
  s << f.rdbuf();
  *text = s.str();
  return true;
}

bool Palette(const std::string& src, const std::string& out, std::string* error) {
  std::string text;
  std::vector<uint32_t> colors;
  std::vector<uint8_t> bytes;
  // The && chain stops at the first step that fails, so that step's message is the one left in
  // *error, and the output is not touched unless reading, parsing and encoding have all succeeded.
  return ReadText(src, &text, error) && ParsePaletteText(text, &colors, error) &&
         WritePlx(colors, &bytes, error) && WriteFileBytes(out, bytes, error);
}

bool Logos(const std::string& src, const std::string& dir, std::string* error) {
  std::string text;
  LogoSource logos;
  if (!ReadText(src, &text, error) || !ParseLogoText(text, &logos, error)) return false;
  // Each library is encoded and written in turn, so a failure part way leaves the files of the
  // earlier kinds in place.
  for (const auto& [kind, lib] : logos.libraries) {
    std::vector<uint8_t> bytes;
    if (!WritePli(lib, &bytes, error) || !WriteFileBytes(dir + "/" + PliFileName(kind), bytes, error))
      return false;
  }
  return true;
}

bool Marks(const std::string& mapPath, const std::string& logoPath, const std::string& dir, std::string* error) {
  MapText map;
  std::string text;
  LogoSource logos;
  if (!MapText_ParseFile(mapPath, &map, error)) return false;
  if (!ReadText(logoPath, &text, error) || !ParseLogoText(text, &logos, error)) return false;
  std::map<int32_t, std::vector<PlmSourceTile>> files;
  // All tiles are built before the first file is written, so a failure here leaves no output. The
  // map's key is the first-level code that later names the file.
  if (!MarkTilesFromFacilities(map, logos, &files, error)) return false;
  for (const auto& [first, tiles] : files) {
    std::vector<uint8_t> bytes;
    if (!WritePlmFile(tiles, &bytes, error) || !WriteFileBytes(dir + "/" + PlmFileName(first), bytes, error))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  std::string error;
  bool ok;
  // argc counts the program name and the command too, so 4 means two operands.
  if (cmd == "palette" && argc == 4) {
    ok = Palette(argv[2], argv[3], &error);
  } else if (cmd == "logos" && argc == 4) {
    ok = Logos(argv[2], argv[3], &error);
  } else if (cmd == "marks" && argc == 5) {
    ok = Marks(argv[2], argv[3], argv[4], &error);
  } else {
    fprintf(stderr,
            "usage: tilewrite palette SOURCE.txt OUT.plx\n"
            "       tilewrite logos LOGOS.txt OUTDIR\n"
            "       tilewrite marks MAP.map LOGOS.txt OUTDIR\n");
    // Exit status 2 means a wrong command line, 1 that the work itself failed.
    return 2;
  }
  if (!ok) {
    fprintf(stderr, "tilewrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
