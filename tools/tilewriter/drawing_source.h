// The readable sources of the drawing formats: logo pictures as text, and the logo mark tiles made
// from the facilities of the map source.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "maptext/maptext.h"
#include "tilewriter/tile_writer.h"

// A logo text, line by line ('#' starts a comment):
//   kind <hex>                 the logo kind that the following lines fill (the file "<hex>.pli")
//   color <char> <r> <g> <b>   a palette colour of the kind, named by one character; '.' is transparent
//   image <hex> <name> [<brand>]
//                              image <hex> of the kind, for facilities of kind <name>; with a brand (the
//                              rest of the line, as the map text's brand key writes it) for that
//                              brand's facilities of the kind, in the logo kind of the facility kind's
//                              own image, which comes first, so that the icon settings switch a brand
//                              with its kind; then 16 lines of 16 characters, top row first
struct LogoSource {
  std::map<int, PliLibrary> libraries;        // by logo kind
  std::map<std::string, uint16_t> codeOfName;  // facility kind name -> logo code
  std::map<std::pair<std::string, std::string>, uint16_t> codeOfBrand;  // (kind name, brand) -> logo code
};
bool ParseLogoText(const std::string& text, LogoSource* out, std::string* error);

// The mark tiles of every facility whose kind names a logo (or is a logo code written "0x...."), one
// tile per second-level square, grouped by first-level square; a facility of a brand with an image of
// its own takes that image. Equal codes lie next to each other, so each code of a square is one shape.
bool MarkTilesFromFacilities(const MapText& map, const LogoSource& logos,
                             std::map<int32_t, std::vector<PlmSourceTile>>* byFirstLevel, std::string* error);
bool MarkTilesFromFacilities(const MapText& map, const std::map<std::string, uint16_t>& codeOfName,
                             std::map<int32_t, std::vector<PlmSourceTile>>* byFirstLevel, std::string* error);
