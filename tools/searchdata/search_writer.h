// Writers of the search database's files from readable sources: facility records and the grid
// facility files from a map text, the address index and record files from an address text, the area
// file and the address level files of the address screen, ".psc" family files of records at given
// offsets, and the stream-file wrapping of stored blocks. Everything little-endian except the class
// bytes of a grid point entry, as the reader expects (src/searchdb/README.md).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "maptext/maptext.h"

namespace search_writer {

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes* b, uint32_t v);
void PutLe32(Bytes* b, uint32_t v);
void PutUtf16Le(Bytes* b, const std::u16string& s);
std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& s);

// ---- Tagged facility records ----

struct TaggedRecord {
  struct Field {
    uint8_t type = 0;
    Bytes value;
    int lengthBytes = 0;  // 1-4; 0 takes the narrowest that holds the length
  };
  std::vector<Field> fields;

  void Number16(uint8_t type, int16_t v);
  void Number32(uint8_t type, uint32_t v);
  void Text(uint8_t type, const std::u16string& s);
  // Digits and '-' packed two a byte; an odd count ends in the NUL nibble.
  void Digits(uint8_t type, const std::string& digits);
  void Point(int32_t lon, int32_t lat, uint16_t kind, const std::u16string& name);
  void Raw(uint8_t type, const Bytes& value, int lengthBytes = 0);
  Bytes Encode() const;
};

Bytes PackDigits(const std::string& digits);
// The national form of a map text's telephone number: "+33" and nine digits become "0" and the
// digits grouped as the source grouped them, with '-'; any other number keeps its digits and '-'.
std::string NationalTelephone(const std::string& source);

// ---- Grid facility files ----

struct GridFacility {
  int32_t lon = 0;
  int32_t lat = 0;
  uint16_t classCode = 0;
  Bytes record;  // the encoded tagged record
};

// Where a facility went: its reference (second-level code, point entry offset within the block),
// the record's absolute offset in its file and the file's first-level code.
struct GridPlacement {
  uint32_t secondCode = 0;
  uint32_t entryOffset = 0;
  uint32_t recordOffset = 0;
  uint32_t firstCode = 0;
};

// One file per first-level square; placements in the order of the facilities.
std::map<uint32_t, Bytes> BuildGridFiles(const std::vector<GridFacility>& facilities,
                                         std::vector<GridPlacement>* placements);
std::string GridFileName(uint32_t firstCode);

// ---- Genre table ----

struct GenreClass {
  uint16_t code = 0;  // major classes: 0-255; minor classes: the full class code
  std::u16string name;
  std::u16string reading;
  std::vector<std::string> kinds;  // the map text's facility kinds of a minor class ("*": the rest)
};

struct GenreTable {
  std::vector<GenreClass> majors;
  std::vector<GenreClass> minors;
  // The class of a facility: its own genre key when set, else the minor class of its kind; false
  // when neither gives one.
  bool ClassOf(const MapFacility& f, uint16_t* code) const;
};

bool ParseGenreTable(const std::string& text, GenreTable* out, std::string* error);

// ---- Address text ----

// One element: level 1-5, the codes of the levels above it, its code (or number), name and reading,
// postal code (level 3; 0 for none), position.
struct AddressElement {
  int level = 0;
  std::vector<uint32_t> path;
  uint32_t code = 0;
  std::u16string name;
  std::u16string reading;
  uint32_t postalCode = 0;
  MapPoint pos;
};

struct AddressText {
  std::vector<AddressElement> elements;
  // The municipality (prefecture code, municipality code) whose town areas are laid over the map.
  std::vector<uint32_t> overlay;
};

// Lines: "<level>\t<code path or ->\t<code>\t<name>\t<reading>\t<postal code or ->\t<lon>,<lat>"
// (degrees), "overlay\t<prefecture>,<municipality>", '#' comments.
bool ParseAddressText(const std::string& text, AddressText* out, std::string* error);
std::string WriteAddressText(const AddressText& text);

// The index and record files of region 0 and of every prefecture with elements, by file name
// ("Zenkoku.lid.mdf", "Tokyo.dat.mdf", ...). childOffsets gets, per prefecture code, the offset of
// its child block in its index file (absent: 0xFFFFFFFF). False with a message when an element's
// parent is missing, a code repeats or a name is too long.
bool BuildAddressFiles(const AddressText& text, std::map<std::string, Bytes>* files,
                       std::map<uint32_t, uint32_t>* childOffsets, std::string* error);

// "area.dat" and the level file of each regional block, in code page 932 with CR LF, by file name.
bool BuildAreaFiles(const AddressText& text, const std::map<uint32_t, uint32_t>& childOffsets,
                    std::map<std::string, std::string>* files, std::string* error);

// One CP 932 line per element: postal code, full name, full reading.
bool BuildAddressListing(const AddressText& text, std::string* out, std::string* error);

// ---- The laid-over municipality ----

// The map's bounding rectangle cut into a grid of at least as many cells as the municipality has town
// areas, given to them in postal-code order row by row from the north-west; each cell 2 x 2
// districts, each district 2 x 2 blocks, numbered 1-4 row by row from the north-west.
class AddressOverlay {
 public:
  bool Build(const MapText& map, const AddressText& text, std::string* error);
  bool Empty() const { return towns_.empty(); }
  // The address codes (prefecture, municipality, town area, district, block) of the block holding
  // the point; false outside every town area.
  bool CodesAt(const MapPoint& p, std::vector<uint32_t>* codes) const;
  // Positions for the town areas and new elements for their districts and blocks: each takes the
  // map node in its cell nearest the cell's centre (the centre when the cell holds none).
  void LayOut(const MapText& map, AddressText* text) const;
  const std::vector<uint32_t>& towns() const { return towns_; }
  const std::vector<uint32_t>& prefix() const { return prefix_; }
  int columns() const { return cols_; }
  int rows() const { return rows_; }
  // The rectangle of the town-area cell (west, south, east, north).
  void CellBounds(size_t index, int64_t* west, int64_t* south, int64_t* east, int64_t* north) const {
    Rect r = CellRect(index, 0, 0, 0);
    *west = r.west, *south = r.south, *east = r.east, *north = r.north;
  }

 private:
  struct Rect {
    int64_t west, south, east, north;
    int64_t x, y;  // column from the west and row from the north at the rectangle's depth
    int depth;
  };
  Rect CellRect(size_t index, int depth, int sub1, int sub2) const;
  // The column and row of the point's rectangle at a depth (0 cells, 1 districts, 2 blocks), the
  // map's east and north borders belonging to the last ones; false off the map.
  bool IndexAt(const MapPoint& p, int depth, int64_t* x, int64_t* y) const;
  std::vector<uint32_t> prefix_;  // prefecture, municipality
  std::vector<uint32_t> towns_;   // codes in order
  MapPoint sw_, ne_;
  int cols_ = 0, rows_ = 0;
};

// ---- Facilities of a map text ----

// Tagged records of the map's facilities: class, position, name and reading, national telephone,
// the address codes of their block and the map's address text.
bool FacilitiesFromMap(const MapText& map, const GenreTable& genres, const AddressOverlay* overlay,
                       std::vector<GridFacility>* out, std::string* error);

// ---- Telephone and genre indexes ----

// "Telephone.pti": every national number that begins with "0" and has at most 11 digits, with the
// reference of its facility, sorted by number and then by reference.
struct PhoneRef {
  std::string national;  // digits and '-'
  uint32_t fileCode = 0;
  uint32_t offset = 0;
};
Bytes BuildTelephoneIndex(const std::vector<PhoneRef>& refs);
// The index number of a national number (its digits without the leading zero); false when it is not
// indexed.
bool TelephoneKey(const std::string& national, uint64_t* key);

// "Genre.pli" (top node with its key-40 entry, the majors' node, each major's minors' node, each
// minor's facilities' node), "Genre.psc" (the genre rows: name, reading, class) and "GenreCode.glc"
// (majors and their minors), for the facilities of the given classes at the given references. Only
// genres with facilities are in the tree; every genre of the table is in the name list.
struct GenreFiles {
  Bytes pli, psc, glc;
};
GenreFiles BuildGenreFiles(const GenreTable& genres, const std::vector<uint16_t>& classes,
                           const std::vector<GridPlacement>& refs);

// ---- Name index ----

// "Genre%02ld.psi": for every character of the facilities' readings folded to full-width katakana,
// its postings (reference and position from 0), characters ascending, postings by reference and
// position.
struct NameRef {
  std::u16string reading;  // as the facility's record holds it
  uint32_t fileCode = 0;
  uint32_t offset = 0;
};
Bytes BuildNameIndex(const std::vector<NameRef>& refs);
std::u16string FoldedReading(const std::u16string& reading);

// ---- Land-name areas ----

// One item of a land-name file: its groups of arcs (points in the square's local coordinates
// 0-4079) and polygons (arc references, each forwards or backwards, within the group).
struct LandPolygon {
  std::vector<std::pair<uint32_t, bool>> arcs;  // (arc number in the group, backwards)
  uint8_t prefecture = 0;
  std::string nameCp932;  // 1-128 bytes
};
struct LandArc {
  std::vector<MapPoint> points;  // x, y; at least 2
  bool skipMarker = false;       // written behind a 255 header and two skipped bytes
};
struct LandGroup {
  std::vector<LandArc> arcs;
  std::vector<LandPolygon> polygons;
};
struct LandItem {
  uint8_t kind = 1;
  int mode = 1;  // 0: bytes x 16, 1: packed 12-bit pairs, 2: big-endian 16-bit pairs
  std::vector<LandGroup> groups;
};
Bytes EncodeLandItem(const LandItem& item);
// A land-name file: the 64 index entries (lon2 + lat2 * 8) and each square's items ended by a 0.
Bytes BuildLandNameFile(const std::map<int, std::vector<LandItem>>& squares);

// The land-name files of the laid-over ward: per first-level code, one item per second-level
// square with one polygon per town-area cell (cut at the square's borders), named "<municipality>
// <town area>"; neighbouring cells share their edges as arcs.
bool BuildLandNameFiles(const AddressText& text, const AddressOverlay& overlay, std::map<uint32_t, Bytes>* files,
                        std::string* error);
std::string LandNameFileName(uint32_t firstCode);

// ---- Others ----

// A ".psc" family file: each record at its offset, the gaps filled with 0xFF.
Bytes BuildPscFile(const std::vector<std::pair<uint32_t, Bytes>>& records);

// The bytes as a stream file of stored blocks, which the stream functions decode to the same bytes.
Bytes WrapStored(const Bytes& plain);

// The search folder of a map's facilities over an address text (the device's "\SEARCH"): the grid
// facility files, the telephone index, the genre files, each prefecture's name index, the address
// index and record files (binary, by file name, into data), and the area file with the address
// level files (code page 932 text, into text). False with a message when a part cannot be built.
struct SearchFolderFiles {
  std::map<std::string, Bytes> data;
  std::map<std::string, std::string> text;
};
bool BuildSearchFolder(const MapText& map, const AddressText& addresses, const GenreTable& genres,
                       const AddressOverlay& overlay, const std::vector<GridFacility>& facilities,
                       SearchFolderFiles* out, std::string* error);

}  // namespace search_writer
