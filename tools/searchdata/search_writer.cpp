/*
 * Turns a parsed map, the address text and a genre table into the files of a search database, held
 * in memory as byte buffers. The text parsers come first; the builders then append to a buffer,
 * note its size as an offset and patch that offset into a table reserved earlier.
 * BuildSearchFolder ties the parts together: the grid files are built first, because the
 * telephone, genre and name indexes refer to facilities by the placements that step returns. The
 * address files come before the area files, which repeat their child offsets. Facilities are
 * matched to the map's own list by index, so the two must stay in the same order.
 */
#include "searchdata/search_writer.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>

#include "cp932text/cp932_text.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "pellockwriter/pellock_writer.h"
#include "searchdb/sch_address.h"
#include "searchdb/sch_files.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace search_writer {

namespace pw = pellock_writer;

// Keeps the low 16 bits and drops the rest, so callers may pass a wider value or a signed one cast
// to unsigned.
void PutLe16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(Bytes* b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
// Overwrites four bytes that are already in the buffer. The builders reserve an offset field,
// append what it refers to, then fill it in here; the buffer must already reach at + 4.
static void PatchLe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes neither a length nor a terminator. Each format counts its text in its own way, so the
// caller writes the count first or lets the enclosing field's length end the text.
void PutUtf16Le(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) PutLe16(b, c);
}
std::u16string Utf16(const std::string& utf8) { return WStr_FromUtf8(utf8); }
std::string Utf8(const std::u16string& s) { return WStr_ToUtf8(s); }

// ---- Tagged records ----

void TaggedRecord::Number16(uint8_t type, int16_t v) {
  // The trailing 0 leaves the width of the length to Encode, which takes the narrowest that fits.
  Field f{type, {}, 0};
  PutLe16(&f.value, static_cast<uint16_t>(v));
  fields.push_back(f);
}
void TaggedRecord::Number32(uint8_t type, uint32_t v) {
  Field f{type, {}, 0};
  PutLe32(&f.value, v);
  fields.push_back(f);
}
void TaggedRecord::Text(uint8_t type, const std::u16string& s) {
  Field f{type, {}, 0};
  PutUtf16Le(&f.value, s);
  fields.push_back(f);
}
void TaggedRecord::Digits(uint8_t type, const std::string& digits) { fields.push_back({type, PackDigits(digits), 0}); }
// The name needs no length of its own: the first ten bytes are fixed, so it runs to the end of the
// field.
void TaggedRecord::Point(int32_t lon, int32_t lat, uint16_t kind, const std::u16string& name) {
  Field f{63, {}, 0};
  PutLe32(&f.value, static_cast<uint32_t>(lon));
  PutLe32(&f.value, static_cast<uint32_t>(lat));
  PutLe16(&f.value, kind);
  PutUtf16Le(&f.value, name);
  fields.push_back(f);
}
void TaggedRecord::Raw(uint8_t type, const Bytes& value, int lengthBytes) {
  fields.push_back({type, value, lengthBytes});
}

// Writes the field count in one byte, so a record holds at most 255 fields. Each field then has a
// head byte with the length's width less one in the top two bits and the type in the low six, the
// length in little-endian order, and the value. Type 33 with 300 bytes becomes 61 2C 01 and then
// the value; with 10 bytes it becomes 21 0A.
Bytes TaggedRecord::Encode() const {
  Bytes out;
  out.push_back(static_cast<uint8_t>(fields.size()));
  for (const Field& f : fields) {
    uint64_t n = f.value.size();
    int width = f.lengthBytes;
    // A width given through Raw is kept as it is, even when a shorter one would do; 0 asks for the
    // smallest.
    if (width == 0) width = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
    out.push_back(static_cast<uint8_t>(((width - 1) << 6) | (f.type & 0x3F)));
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), f.value.begin(), f.value.end());
  }
  return out;
}

// Packs two digits to a byte, high half first, with 10 for a hyphen and 15 to fill an odd count.
// "03-12" becomes 03 A1 2F. Other characters are dropped.
Bytes PackDigits(const std::string& digits) {
  std::vector<uint8_t> nibbles;
  for (char c : digits) {
    if (c >= '0' && c <= '9') nibbles.push_back(static_cast<uint8_t>(c - '0'));
    else if (c == '-') nibbles.push_back(10);
  }
  if (nibbles.size() % 2) nibbles.push_back(15);
  Bytes out;
  for (size_t i = 0; i < nibbles.size(); i += 2) out.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  return out;
}

// Brings a number to its national form. "+33 1 23 45 67 89" has eleven digits and becomes
// "01-23-45-67-89"; anything else keeps its digits and hyphens and loses the rest, a leading plus
// included.
std::string NationalTelephone(const std::string& source) {
  std::string digits;
  for (char c : source)
    if (c >= '0' && c <= '9') digits += c;
  if (source.rfind("+33", 0) == 0 && digits.size() == 11) {
    // The source's groups after the country code become the groups of the national form.
    std::string out = "0";
    // Keeps the first group joined to the leading 0: a hyphen is put before a group only once a
    // digit has been written.
    bool first = true;
    bool inGroup = false;
    for (size_t i = 3; i < source.size(); ++i) {
      char c = source[i];
      if (c >= '0' && c <= '9') {
        if (!inGroup && !first) out += '-';
        out += c;
        inGroup = true;
        first = false;
      } else {
        inGroup = false;
      }
    }
    return out;
  }
  std::string out;
  for (char c : source)
    if ((c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

// ---- Grid files ----

std::string GridFileName(uint32_t firstCode) {
  char name[32];
  std::snprintf(name, sizeof name, "%04u.ppc.mdf", firstCode);
  return name;
}

// Each file opens with 64 block offsets counted from the file's start. A block opens with 64 cell
// offsets, then come the cell lists and the records, all with offsets counted from the block's
// start. Unused table slots stay 0xFFFFFFFF. The two tables number their squares differently:
// blocks by lat2 + lon2 * 8, cells by lon3 + lat3 * 8.
std::map<uint32_t, Bytes> BuildGridFiles(const std::vector<GridFacility>& facilities,
                                         std::vector<GridPlacement>* placements) {
  // first code -> block (lat2 + lon2 * 8) -> cell (lon3 + lat3 * 8) -> facility indexes
  std::map<uint32_t, std::map<int, std::map<int, std::vector<size_t>>>> tree;
  for (size_t i = 0; i < facilities.size(); ++i) {
    SCH_GridCell c(facilities[i].lon, facilities[i].lat);
    tree[static_cast<uint32_t>(c.FirstCode())][c.lat2 + c.lon2 * 8][c.lon3 + c.lat3 * 8].push_back(i);
  }
  // Sized up front because the tree is walked in code order while placements are stored by the
  // facility's index in the input.
  placements->assign(facilities.size(), GridPlacement{});
  std::map<uint32_t, Bytes> files;
  for (auto& [first, blocks] : tree) {
    Bytes file(256, 0xFF);
    for (auto& [blockIndex, cells] : blocks) {
      size_t block = file.size();
      PatchLe32(&file, 4 * blockIndex, static_cast<uint32_t>(block));
      file.resize(block + 256, 0xFF);
      // Cell lists first, then the records they point to.
      std::vector<std::pair<size_t, size_t>> entryAt;  // (entry position in file, facility)
      for (auto& [cellIndex, list] : cells) {
        PatchLe32(&file, block + 4 * cellIndex, static_cast<uint32_t>(file.size() - block));
        PutLe32(&file, static_cast<uint32_t>(list.size()));
        for (size_t f : list) {
          entryAt.push_back({file.size(), f});
          // Reserves the 14-byte entry. Its record's offset is not known until all the lists of
          // the block are laid out, so the entry is filled in by the loop below.
          file.resize(file.size() + 14, 0);
        }
      }
      for (auto& [at, f] : entryAt) {
        const GridFacility& g = facilities[f];
        uint32_t recordOffset = static_cast<uint32_t>(file.size() - block);
        file.insert(file.end(), g.record.begin(), g.record.end());
        // The class code is stored high byte first, unlike the little-endian numbers after it.
        file[at] = static_cast<uint8_t>(g.classCode >> 8);
        file[at + 1] = static_cast<uint8_t>(g.classCode);
        PatchLe32(&file, at + 2, static_cast<uint32_t>(g.lon));
        PatchLe32(&file, at + 6, static_cast<uint32_t>(g.lat));
        PatchLe32(&file, at + 10, recordOffset);
        // The placement mixes two bases: the entry's offset counts from its block, to go with the
        // second-level code, while the record's offset counts from the start of the file.
        SCH_GridCell c(g.lon, g.lat);
        (*placements)[f] = {static_cast<uint32_t>(c.SecondCode()), static_cast<uint32_t>(at - block),
                            static_cast<uint32_t>(block + recordOffset), first};
      }
    }
    files[first] = std::move(file);
  }
  return files;
}

// ---- Genre table ----

namespace {

// Fields between separators, without the streams' allocations: the address text has a hundred
// thousand lines.
std::vector<std::string> SplitChar(const std::string& s, char sep) {
  // Keeps empty fields, so columns hold their places: "a\t\tb" gives three fields and an empty
  // string gives one empty field.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.emplace_back(s, start, at == std::string::npos ? std::string::npos : at - start);
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::vector<std::string> SplitTabs(const std::string& line) { return SplitChar(line, '\t'); }

// Calls each for every line that is neither blank nor a comment and stops at the first one
// refused. The callback puts its reason in the string it is handed, and the line number is added
// here.
template <class F>
bool ForEachLine(const std::string& text, std::string* error, F each) {
  std::string line;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line.assign(text, start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that the number in an error matches
    // the line in the text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string what;
    if (!each(line, &what)) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    }
  }
  return true;
}

// The string must be a number to its last character and fit 32 bits. On failure *v is left as it
// was.
bool ParseU32(const std::string& s, uint32_t* v, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s.c_str(), &end, base);
  if (*end || x > 0xFFFFFFFFull) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

}  // namespace

// Reads major and minor classes in any order; a minor belongs to the major that equals its high
// byte, which is not checked here. On failure *out keeps the rows read before the bad line.
bool ParseGenreTable(const std::string& text, GenreTable* out, std::string* error) {
  *out = GenreTable{};
  return ForEachLine(text, error, [&](const std::string& line, std::string* what) {
    // "major\t<hex>\t<name>\t<reading>" or "minor\t<hex>\t<name>\t<reading>\t<kind,kind,...>"
    std::vector<std::string> f = SplitTabs(line);
    GenreClass g;
    uint32_t code = 0;
    // The comma operator sets the message and then yields false; the other refusals in these
    // parsers do the same.
    if (f.size() < 4 || !ParseU32(f[1], &code, 16)) return *what = "expected kind, code, name, reading", false;
    // Cuts the code to 16 bits before its range is checked. The checks below look at the uncut
    // code, so a row that was cut is refused and never stored.
    g.code = static_cast<uint16_t>(code);
    g.name = Utf16(f[2]);
    g.reading = Utf16(f[3]);
    if (f[0] == "major") {
      if (code > 0xFF) return *what = "a major class is one byte", false;
      out->majors.push_back(g);
    } else if (f[0] == "minor") {
      // ClassOf leaves out the same 0x60FF when it takes a facility's own genre number, so the two
      // conditions must change together.
      if (code > 0xFFFF || code == 0x60FF) return *what = "bad minor class", false;
      if (f.size() > 4) g.kinds = SplitChar(f[4], ',');
      out->minors.push_back(g);
    } else {
      return *what = "unknown line kind " + f[0], false;
    }
    return true;
  });
}

// Chooses in three steps: the facility's own genre number if usable, else the first minor class in
// table order that names its kind, else the class marked "*". False means that none applied, and
// *code is then not set.
bool GenreTable::ClassOf(const MapFacility& f, uint16_t* code) const {
  if (f.genre > 0 && f.genre <= 0xFFFF && f.genre != 0x60FF) {
    *code = static_cast<uint16_t>(f.genre);
    return true;
  }
  const GenreClass* rest = nullptr;
  for (const GenreClass& g : minors) {
    for (const std::string& k : g.kinds) {
      if (k == f.kind) {
        *code = g.code;
        return true;
      }
      // Only remembered, not returned, because a later row may still name the kind exactly. If
      // several rows carry "*", the last one counts.
      if (k == "*") rest = &g;
    }
  }
  if (rest) *code = rest->code;
  return rest != nullptr;
}

// ---- Address text ----

namespace {

std::string Degrees(int32_t units) {
  char s[32];
  std::snprintf(s, sizeof s, "%.7f", units / double(kMapUnitsPerDegree));
  return s;
}

bool ParseDegrees(const std::string& s, int32_t* units) {
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused along
  // with values out of range.
  if (s.empty() || *end || !(d > -360 && d < 360)) return false;
  *units = static_cast<int32_t>(std::lround(d * kMapUnitsPerDegree));
  return true;
}


}  // namespace

namespace {

// The fields of one line as views into it: the country's address text has over a hundred thousand
// lines, so its parser makes no strings but the names.
size_t SplitViews(std::string_view line, char sep, std::string_view* out, size_t most) {
  // Returns the number of fields, or most + 1 when there are more, without writing past out[most -
  // 1]. With most = 2, "1,2,3" fills two views and returns 3. The views point into the line and
  // are valid only as long as it is.
  size_t n = 0;
  for (;;) {
    size_t at = line.find(sep);
    if (n == most) return most + 1;
    out[n++] = line.substr(0, at);
    if (at == std::string_view::npos) return n;
    line.remove_prefix(at + 1);
  }
}

// Stricter than strtoul: no blanks, signs or prefixes, and a value over 32 bits fails. *v may
// already be changed when the result is false, as "12x" stores 12 before the trailing character is
// noticed.
bool ViewU32(std::string_view s, uint32_t* v) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Reads an "overlay" line of two fields or element lines of seven. Elements are kept in the order
// of the text; whether parents exist and codes are unique is checked later by BuildTree.
bool ParseAddressText(const std::string& text, AddressText* out, std::string* error) {
  *out = AddressText{};
  return ForEachLine(text, error, [&](const std::string& line, std::string* what) {
    std::string_view f[8];
    size_t n = SplitViews(line, '\t', f, 7);
    if (f[0] == "overlay") {
      std::string_view codes[3];
      if (n != 2 || SplitViews(f[1], ',', codes, 2) != 2) return *what = "overlay takes prefecture,municipality", false;
      for (std::string_view c : {codes[0], codes[1]}) {
        uint32_t v;
        if (!ViewU32(c, &v)) return *what = "bad overlay code", false;
        out->overlay.push_back(v);
      }
      return true;
    }
    if (n != 7) return *what = "expected 7 tab-separated fields", false;
    AddressElement e;
    uint32_t level;
    if (!ViewU32(f[0], &level) || level < 1 || level > 5) return *what = "level must be 1-5", false;
    e.level = static_cast<int>(level);
    // A lone "-" stands for the empty path of a prefecture.
    if (f[1] != "-") {
      std::string_view codes[5];
      size_t m = SplitViews(f[1], ',', codes, 4);
      if (m > 4) return *what = "bad code path", false;
      e.path.resize(m);
      for (size_t k = 0; k < m; ++k)
        if (!ViewU32(codes[k], &e.path[k])) return *what = "bad code path", false;
    }
    // The path names the ancestors from the prefecture down, so its length follows from the level:
    // a town area at level 3 needs two codes, a block at level 5 needs four. PutRecord writes the
    // path without a count and relies on this.
    if (e.path.size() != level - 1) return *what = "the code path must hold level - 1 codes", false;
    if (!ViewU32(f[2], &e.code)) return *what = "bad code", false;
    // Districts and blocks go by their numbers. Their two name fields must be present to make up
    // the seven but are not kept.
    if (level <= 3) {
      e.name = Utf16(std::string(f[3]));
      e.reading = Utf16(std::string(f[4]));
    }
    if (f[5] != "-" && !ViewU32(f[5], &e.postalCode)) return *what = "bad postal code", false;
    std::string_view pos[3];
    if (SplitViews(f[6], ',', pos, 2) != 2 || !ParseDegrees(std::string(pos[0]), &e.pos.lon) ||
        !ParseDegrees(std::string(pos[1]), &e.pos.lat)) {
      return *what = "bad position", false;
    }
    out->elements.push_back(std::move(e));
    return true;
  });
}

// Writes what ParseAddressText reads back. A postal code is padded to seven digits, so 600001 is
// written as 0600001 and parsed to the same number; levels other than 3 get "-", and the code of
// such an element is not kept.
std::string WriteAddressText(const AddressText& t) {
  std::string out;
  if (t.overlay.size() == 2) {
    out += "overlay\t" + std::to_string(t.overlay[0]) + "," + std::to_string(t.overlay[1]) + "\n";
  }
  for (const AddressElement& e : t.elements) {
    std::string path;
    for (uint32_t c : e.path) path += (path.empty() ? "" : ",") + std::to_string(c);
    char postal[16];
    std::snprintf(postal, sizeof postal, "%07u", e.postalCode);
    out += std::to_string(e.level) + "\t" + (path.empty() ? "-" : path) + "\t" + std::to_string(e.code) + "\t" +
           Utf8(e.name) + "\t" + Utf8(e.reading) + "\t" + (e.level == 3 ? std::string(postal) : "-") + "\t" +
           Degrees(e.pos.lon) + "," + Degrees(e.pos.lat) + "\n";
  }
  return out;
}

namespace {

// Points into the AddressText it was built from, which must outlive the tree and keep its element
// vector unchanged. Only the root has a null e.
struct Node {
  const AddressElement* e = nullptr;
  std::map<uint32_t, Node> children;  // by code: the index blocks are sorted by code
};

// Arranges the flat list as a tree and checks what the file writers rely on: each parent present,
// codes unique among siblings, and texts short enough for a one-byte length.
bool BuildTree(const AddressText& t, Node* root, std::string* error) {
  std::vector<const AddressElement*> order;
  for (const AddressElement& e : t.elements) order.push_back(&e);
  // Parents must be in the tree before their children are looked up, and the text may list them in
  // any order. Sorting by level is enough, since a parent is one level higher.
  std::stable_sort(order.begin(), order.end(),
                   [](const AddressElement* a, const AddressElement* b) { return a->level < b->level; });
  for (const AddressElement* e : order) {
    Node* at = root;
    for (uint32_t c : e->path) {
      auto it = at->children.find(c);
      if (it == at->children.end()) {
        *error = "element " + Utf8(e->name) + " has no parent";
        return false;
      }
      at = &it->second;
    }
    if (at->children.count(e->code)) {
      *error = "code " + std::to_string(e->code) + " repeats under one parent (" + Utf8(e->name) + ")";
      return false;
    }
    if (e->level == 1 && !SCH_RegionName(e->code)) {
      *error = "a prefecture's code is its region 1-47";
      return false;
    }
    // PutText8 stores the length in bytes in one byte: 127 characters make 254, while 128 would
    // make 256 and wrap to 0.
    if (e->name.size() > 127 || e->reading.size() > 127) {
      *error = "name or reading over 127 characters: " + Utf8(e->name);
      return false;
    }
    at->children[e->code].e = e;
  }
  return true;
}

// The count is in bytes, two for each UTF-16 unit, and BuildTree keeps it within one byte.
void PutText8(Bytes* b, const std::u16string& s) {
  b->push_back(static_cast<uint8_t>(s.size() * 2));
  PutUtf16Le(b, s);
}

// Returns the record's offset in the file. The length at its head leaves out its own four bytes
// and a town area's postal code. A level 4 record has three path codes, its own code and a
// position, so the length says 24 and the record takes 28 bytes.
uint32_t PutRecord(Bytes* dat, const AddressElement& e) {
  uint32_t at = static_cast<uint32_t>(dat->size());
  PutLe32(dat, 0);  // the body length, set below
  for (uint32_t c : e.path) PutLe32(dat, c);
  PutLe32(dat, e.code);
  if (e.level <= 3) {
    PutText8(dat, e.name);
    PutText8(dat, e.reading);
  }
  PutLe32(dat, static_cast<uint32_t>(e.pos.lon));
  PutLe32(dat, static_cast<uint32_t>(e.pos.lat));
  PatchLe32(dat, at, static_cast<uint32_t>(dat->size() - at - 4));
  // The postal code of a town area stands behind its counted body.
  if (e.level == 3) PutLe32(dat, e.postalCode);
  return at;
}

// The block of a node's children at the end of the index file; their own blocks follow it.
uint32_t PutBlock(Bytes* lid, Bytes* dat, const Node& n) {
  // Rows are 12 bytes: code, record offset, and the offset of the child block or SCH_ABSENT. All
  // of them are reserved before the loop, because each recursive call appends the child's block to
  // the same buffer, and the rows must stay together.
  size_t at = lid->size();
  PutLe32(lid, static_cast<uint32_t>(n.children.size()));
  lid->resize(at + 4 + 12 * n.children.size(), 0);
  size_t i = 0;
  // The map hands out children in ascending code, so the rows come out sorted. Records go to the
  // other file depth first, each element directly ahead of its descendants.
  for (const auto& [code, child] : n.children) {
    uint32_t record = PutRecord(dat, *child.e);
    uint32_t childBlock = child.children.empty() ? SCH_ABSENT : PutBlock(lid, dat, child);
    // The row is found again by its offset after the recursion; a pointer taken earlier could
    // dangle once the buffer has grown.
    size_t e = at + 4 + 12 * i++;
    PatchLe32(lid, e, code);
    PatchLe32(lid, e + 4, record);
    PatchLe32(lid, e + 8, childBlock);
  }
  return static_cast<uint32_t>(at);
}

std::string RegionFile(uint32_t region, const char* ext) { return Utf8(SCH_RegionName(region)) + ext; }

}  // namespace

bool BuildAddressFiles(const AddressText& t, std::map<std::string, Bytes>* files,
                       std::map<uint32_t, uint32_t>* childOffsets, std::string* error) {
  // The tree is checked before the outputs are cleared, so a refused text leaves *files and
  // *childOffsets as they were.
  Node root;
  if (!BuildTree(t, &root, error)) return false;
  files->clear();
  childOffsets->clear();
  Bytes top;
  PutLe32(&top, static_cast<uint32_t>(root.children.size()));
  for (const auto& [region, pref] : root.children) {
    // Every prefecture starts with fresh buffers, so its own record stands at 0 of its data file
    // and its block of municipalities at 0 of its index file. All offsets below it are local to
    // this pair.
    Bytes lid, dat;
    uint32_t record = PutRecord(&dat, *pref.e);
    uint32_t block = pref.children.empty() ? SCH_ABSENT : PutBlock(&lid, &dat, pref);
    (*childOffsets)[region] = block;
    // A row of the top index carries the region, the record's offset and the block's offset; the
    // last two refer to the prefecture's own files, so region 0's data file stays empty.
    PutLe32(&top, region);
    PutLe32(&top, record);
    PutLe32(&top, block);
    (*files)[RegionFile(region, ".lid.mdf")] = std::move(lid);
    (*files)[RegionFile(region, ".dat.mdf")] = std::move(dat);
  }
  (*files)[RegionFile(0, ".lid.mdf")] = std::move(top);
  (*files)[RegionFile(0, ".dat.mdf")] = Bytes{};
  return true;
}

namespace {

// A run of consecutive prefecture codes, both ends included. The runs cover 1 to 47 without a gap,
// and an area's place in the table gives the number of its file, so reordering them renames files.
struct AreaBlock {
  const char16_t* name;
  const char16_t* reading;
  uint32_t first, last;  // prefecture codes
};
const AreaBlock kAreaBlocks[] = {
    {u"北海道", u"ホッカイドウ", 1, 1},    {u"東北", u"トウホク", 2, 7},   {u"関東", u"カントウ", 8, 14},
    {u"中部", u"チュウブ", 15, 23},       {u"近畿", u"キンキ", 24, 30},   {u"中国", u"チュウゴク", 31, 35},
    {u"四国", u"シコク", 36, 39},         {u"九州・沖縄", u"キュウシュウ・オキナワ", 40, 47},
};

std::u16string Dec(int64_t v) { return Utf16(std::to_string(v)); }

}  // namespace

// Writes area.dat, a list of areas with their file names, and one AREAnn.txt for each, holding a
// line per prefecture. An area without prefectures in the text still gets its file, left empty,
// because area.dat names it.
bool BuildAreaFiles(const AddressText& t, const std::map<uint32_t, uint32_t>& childOffsets,
                    std::map<std::string, std::string>* files, std::string* error) {
  files->clear();
  std::string area;
  for (size_t b = 0; b < std::size(kAreaBlocks); ++b) {
    const AreaBlock& block = kAreaBlocks[b];
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "AREA%02zu.txt", b + 1);
    if (!Cp932_AppendLine(&area, std::u16string(block.name) + u"," + Utf16(fileName))) {
      *error = "an area name has no code page 932 form";
      return false;
    }
    std::string level;
    for (const AddressElement& e : t.elements) {
      if (e.level != 1 || e.code < block.first || e.code > block.last) continue;
      auto it = childOffsets.find(e.code);
      // -1 stands for a prefecture with nothing below it. The offset is widened to 64 bits first,
      // so that it is printed unsigned and cannot be taken for the -1.
      int64_t child = it == childOffsets.end() || it->second == SCH_ABSENT ? -1 : int64_t(it->second);
      std::u16string line = Dec(e.pos.lon) + u"," + Dec(e.pos.lat) + u",1," + Dec(e.code) + u"," + e.name + u"," +
                            e.reading + u"," + e.name + u"," + e.reading + u"," + Dec(e.code) + u"," + Dec(child);
      if (!Cp932_AppendLine(&level, line)) {
        *error = "prefecture " + Utf8(e.name) + " has no code page 932 form";
        return false;
      }
    }
    (*files)[fileName] = level;
  }
  (*files)["area.dat"] = area;
  return true;
}

// Lists every element in code order with its names joined from the prefecture down, one
// "postal,name,reading" line each. It uses the same tree as the binary files, so a text they
// refuse is refused here too.
bool BuildAddressListing(const AddressText& t, std::string* out, std::string* error) {
  Node root;
  if (!BuildTree(t, &root, error)) return false;
  out->clear();
  // A std::function, since the lambda has to call itself.
  std::function<void(const Node&, const std::u16string&, const std::u16string&, uint32_t)> walk =
      [&](const Node& n, const std::u16string& name, const std::u16string& reading, uint32_t postal) {
        for (const auto& [code, child] : n.children) {
          const AddressElement& e = *child.e;
          std::u16string childName = e.name, childReading = e.reading;
          if (e.level >= 4) {
            WCHAR digits[16];
            SCH_FormatFullWidthNumber(e.code, digits);
            childName = childReading = digits;
          }
          // As the address search composes it: "（番地へ）" stands for its parent and adds nothing.
          if (e.level <= 3 && e.name == u"（番地へ）") childName = childReading = u"";
          // A block is always set off from its district. A district takes the dash only where the
          // name so far ends in a full-width digit, as two numbers would otherwise run together;
          // after a town ending in a kanji it follows directly.
          bool dash = e.level == 5 || (e.level == 4 && !name.empty() && name.back() >= u'０' && name.back() <= u'９');
          std::u16string fullName = name + (dash ? u"ー" : u"") + childName;
          std::u16string fullReading = reading + (dash ? u"ー" : u"") + childReading;
          // A town area's postal code is handed down to its districts and blocks. Prefectures and
          // municipalities, which stand above it, are listed with 0000000.
          uint32_t zip = e.level == 3 ? e.postalCode : postal;
          char z[16];
          std::snprintf(z, sizeof z, "%07u", zip);
          std::string line;
          if (!Cp932_FromUtf16(Utf16(z) + u"," + fullName + u"," + fullReading, &line)) {
            // Only this line is left out; the walk still goes on to the element's children.
            line.clear();
          } else {
            *out += line + "\r\n";
          }
          walk(child, fullName, fullReading, zip);
        }
      };
  walk(root, u"", u"", 0);
  return true;
}

// ---- Overlay ----

bool AddressOverlay::Build(const MapText& map, const AddressText& t, std::string* error) {
  // An empty towns_ is the mark of no overlay, and CodesAt and LayOut then do nothing. A text
  // without a pair of overlay codes ends that way and is not an error.
  towns_.clear();
  prefix_ = t.overlay;
  if (prefix_.size() != 2) return true;
  // Cells in postal-code order: the codes follow the readings, and the map keeps its town areas
  // where they were whichever order the list shows them in.
  std::vector<std::pair<uint32_t, uint32_t>> byPostal;  // postal code, code
  for (const AddressElement& e : t.elements) {
    if (e.level == 3 && e.path == prefix_) byPostal.push_back({e.postalCode, e.code});
  }
  // Where town areas share a postal code the pair's second member, the code, decides, so the cells
  // do not depend on the order of the text.
  std::sort(byPostal.begin(), byPostal.end());
  for (const auto& town : byPostal) towns_.push_back(town.second);
  if (towns_.empty()) {
    *error = "the laid-over municipality has no town areas";
    return false;
  }
  map.Bounds(&sw_, &ne_);
  // IndexAt divides by the map's width and height, so neither may be zero.
  if (ne_.lon <= sw_.lon || ne_.lat <= sw_.lat) {
    *error = "the map has no extent to lay town areas over";
    return false;
  }
  // A grid close to square: ten town areas give 4 columns and 3 rows, and the last two cells stay
  // empty.
  cols_ = static_cast<int>(std::ceil(std::sqrt(double(towns_.size()))));
  rows_ = static_cast<int>((towns_.size() + cols_ - 1) / cols_);
  return true;
}

// Finds a town's cell, or at depth 1 and 2 the quarter of it and the quarter of that. With 4
// columns, index 5 is column 1 of row 1; its quarter 4 is column 3 of row 3 in the grid of 8
// columns.
AddressOverlay::Rect AddressOverlay::CellRect(size_t index, int depth, int sub1, int sub2) const {
  int64_t width = int64_t(ne_.lon) - sw_.lon, height = int64_t(ne_.lat) - sw_.lat;
  int row = static_cast<int>(index / cols_), col = static_cast<int>(index % cols_);
  int64_t div = 1;
  int64_t x = col, y = row;  // y counted from the north
  for (int d = 0; d < depth; ++d) {
    int sub = d == 0 ? sub1 : sub2;  // 1-4 row by row from the north-west
    x = x * 2 + (sub - 1) % 2;
    y = y * 2 + (sub - 1) / 2;
    div *= 2;
  }
  int64_t nx = cols_ * div, ny = rows_ * div;
  Rect r;
  r.x = x;
  r.y = y;
  r.depth = depth;
  // Each edge is worked out from the whole width and not from the neighbour's edge, so the east of
  // one cell equals the west of the next and rounding does not add up. The products need 64 bits.
  r.west = sw_.lon + width * x / nx;
  r.east = sw_.lon + width * (x + 1) / nx;
  r.north = ne_.lat - height * y / ny;
  r.south = ne_.lat - height * (y + 1) / ny;
  return r;
}

// Gives the column from the west and the row from the north in the grid divided depth times. A
// point off the map returns false and leaves *x and *y alone.
bool AddressOverlay::IndexAt(const MapPoint& p, int depth, int64_t* x, int64_t* y) const {
  int64_t width = int64_t(ne_.lon) - sw_.lon, height = int64_t(ne_.lat) - sw_.lat;
  // A point exactly on the east or south edge would come out one past the end, so the results
  // below are held to n - 1 and m - 1.
  int64_t n = int64_t(cols_) << depth, m = int64_t(rows_) << depth;
  if (p.lon < sw_.lon || p.lon > ne_.lon || p.lat < sw_.lat || p.lat > ne_.lat) return false;
  *x = std::min((int64_t(p.lon) - sw_.lon) * n / width, n - 1);
  *y = std::min((int64_t(ne_.lat) - p.lat) * m / height, m - 1);
  return true;
}

// The inverse of CellRect at block depth: one pair of indexes holds all three levels. With 4
// columns, x = 7 and y = 2 give cell 1, district 4 and block 2.
bool AddressOverlay::CodesAt(const MapPoint& p, std::vector<uint32_t>* codes) const {
  int64_t x = 0, y = 0;
  if (towns_.empty() || !IndexAt(p, 2, &x, &y)) return false;
  size_t cell = static_cast<size_t>((y / 4) * cols_ + x / 4);
  // The last row may have cells with no town area; a point there has no address.
  if (cell >= towns_.size()) return false;
  uint32_t district = static_cast<uint32_t>(((y / 2) % 2) * 2 + (x / 2) % 2 + 1);
  uint32_t block = static_cast<uint32_t>((y % 2) * 2 + x % 2 + 1);
  *codes = {prefix_[0], prefix_[1], towns_[cell], district, block};
  return true;
}

// Gives the laid-over town areas their positions and adds four districts to each, with four blocks
// in every district. The text must hold the same towns that Build saw, as a cell is found by the
// town's place in towns_.
void AddressOverlay::LayOut(const MapText& map, AddressText* t) const {
  if (towns_.empty()) return;
  // Takes the map node nearest the rectangle's centre among those inside it, or the centre itself
  // when none is. Every call scans all the nodes, which makes 21 scans for each town area.
  auto place = [&](const Rect& r) {
    MapPoint centre{static_cast<int32_t>((r.west + r.east) / 2), static_cast<int32_t>((r.south + r.north) / 2)};
    MapPoint best = centre;
    int64_t bestD = -1;
    for (const MapNode& node : map.nodes) {
      const MapPoint& q = node.pos;
      int64_t x = 0, y = 0;
      // Membership is tested with IndexAt, the rule CodesAt also uses, so that a chosen node is
      // assigned to the cell it was chosen for.
      if (!IndexAt(q, r.depth, &x, &y) || x != r.x || y != r.y) continue;
      int64_t dx = q.lon - centre.lon, dy = q.lat - centre.lat;
      int64_t d = dx * dx + dy * dy;
      // The strict comparison keeps the first of equally near nodes, so the same map gives the
      // same position each time.
      if (bestD < 0 || d < bestD) {
        bestD = d;
        best = q;
      }
    }
    return best;
  };
  // Collected apart, because appending to t->elements inside the loop over it would invalidate the
  // loop's iterators.
  std::vector<AddressElement> added;
  for (AddressElement& e : t->elements) {
    if (e.level != 3 || e.path != prefix_) continue;
    size_t cell = static_cast<size_t>(std::find(towns_.begin(), towns_.end(), e.code) - towns_.begin());
    e.pos = place(CellRect(cell, 0, 0, 0));
    for (uint32_t d = 1; d <= 4; ++d) {
      AddressElement district;
      district.level = 4;
      district.path = {prefix_[0], prefix_[1], e.code};
      district.code = d;
      district.pos = place(CellRect(cell, 1, static_cast<int>(d), 0));
      added.push_back(district);
      for (uint32_t b = 1; b <= 4; ++b) {
        AddressElement block;
        block.level = 5;
        block.path = {prefix_[0], prefix_[1], e.code, d};
        block.code = b;
        block.pos = place(CellRect(cell, 2, static_cast<int>(d), static_cast<int>(b)));
        added.push_back(block);
      }
    }
  }
  // Drop district and block elements laid out before, so that a second lay-out gives the same text.
  std::vector<AddressElement> kept;
  for (AddressElement& e : t->elements) {
    // Only levels 4 and 5 of the laid-over municipality go; the town areas themselves and other
    // municipalities' districts stay. The additions then go to the end, which does no harm, as
    // BuildTree sorts by level.
    bool under = e.level >= 4 && e.path.size() >= 2 && e.path[0] == prefix_[0] && e.path[1] == prefix_[1];
    if (!under) kept.push_back(std::move(e));
  }
  kept.insert(kept.end(), added.begin(), added.end());
  t->elements = std::move(kept);
}

// ---- Facilities ----

bool FacilitiesFromMap(const MapText& map, const GenreTable& genres, const AddressOverlay* overlay,
                       std::vector<GridFacility>* out, std::string* error) {
  // Gives one facility for each of the map's, in the same order; BuildSearchFolder pairs the two
  // lists by index. The first facility without a class stops the run.
  out->clear();
  for (const MapFacility& f : map.facilities) {
    GridFacility g;
    if (!genres.ClassOf(f, &g.classCode)) {
      *error = "facility " + f.name + " of kind \"" + f.kind + "\" has no class in the genre table";
      return false;
    }
    g.lon = f.pos.lon;
    g.lat = f.pos.lat;
    TaggedRecord r;
    r.Number16(1, static_cast<int16_t>(g.classCode));
    r.Number32(3, static_cast<uint32_t>(f.pos.lon));
    r.Number32(4, static_cast<uint32_t>(f.pos.lat));
    std::vector<uint32_t> codes;
    // The address codes are optional: without an overlay, or with the facility off its cells, the
    // fields are left out of the record.
    if (overlay && overlay->CodesAt(f.pos, &codes)) {
      // Prefecture to block take the types 5 to 9 in turn.
      for (size_t i = 0; i < codes.size(); ++i) r.Number32(static_cast<uint8_t>(5 + i), codes[i]);
    }
    r.Text(33, Utf16(f.name));
    // Missing texts are left out and not written as empty fields.
    if (!f.kana.empty()) r.Text(34, Utf16(f.kana));
    if (!f.address.empty()) r.Text(35, Utf16(f.address));
    if (!f.tel.empty()) r.Digits(36, NationalTelephone(f.tel));
    g.record = r.Encode();
    out->push_back(std::move(g));
  }
  return true;
}

// ---- Telephone and genre indexes ----

bool TelephoneKey(const std::string& national, uint64_t* key) {
  // The key is the number's decimal value, so "01-23-45-67-89" gives 123456789 and the leading 0
  // is implied. Eleven digits can exceed 32 bits, hence the 64-bit key.
  std::string digits;
  for (char c : national)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty() || digits[0] != '0' || digits.size() > 11) return false;
  *key = 0;
  for (char c : digits) *key = *key * 10 + uint64_t(c - '0');
  return true;
}

// Writes an eight-byte head, the row count and a zero, then 16-byte rows sorted by key, so row n
// stands at 8 + 16 * n. Numbers that give no key are dropped before counting.
Bytes BuildTelephoneIndex(const std::vector<PhoneRef>& refs) {
  struct Row {
    uint64_t key;
    uint32_t code, offset;
  };
  std::vector<Row> rows;
  for (const PhoneRef& r : refs) {
    uint64_t key;
    if (TelephoneKey(r.national, &key)) rows.push_back({key, r.fileCode, r.offset});
  }
  // File code and offset settle equal keys, so facilities that share a number come in a fixed
  // order.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.key, a.code, a.offset) < std::tie(b.key, b.code, b.offset);
  });
  Bytes out;
  PutLe32(&out, static_cast<uint32_t>(rows.size()));
  PutLe32(&out, 0);
  for (const Row& r : rows) {
    PutLe32(&out, static_cast<uint32_t>(r.key));
    PutLe32(&out, static_cast<uint32_t>(r.key >> 32));
    PutLe32(&out, r.code);
    PutLe32(&out, r.offset);
  }
  return out;
}

// Fills three buffers: a tree of nodes leading from the top through major and minor classes to the
// facilities, the records that name its classes, and a separate list of class names. classes and
// refs run in parallel, one entry for each facility.
GenreFiles BuildGenreFiles(const GenreTable& genres, const std::vector<uint16_t>& classes,
                           const std::vector<GridPlacement>& refs) {
  GenreFiles g;
  // Stands in an entry's code field when its offset refers to a name record in psc; a facility's
  // entry holds the second-level code of its grid block there.
  constexpr uint32_t kGenreFile = 0x30000000;
  auto row = [&](uint16_t code, const std::u16string& name, const std::u16string& reading) {
    TaggedRecord r;
    r.Number16(1, static_cast<int16_t>(code));
    r.Text(33, name);
    r.Text(34, reading);
    uint32_t at = static_cast<uint32_t>(g.psc.size());
    Bytes b = r.Encode();
    g.psc.insert(g.psc.end(), b.begin(), b.end());
    return at;
  };
  struct Entry {
    uint32_t key, code, offset, node;
  };
  auto putNode = [&](const std::vector<Entry>& entries) {
    uint32_t at = static_cast<uint32_t>(g.pli.size());
    PutLe32(&g.pli, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      PutLe32(&g.pli, e.key);
      PutLe32(&g.pli, e.code);
      PutLe32(&g.pli, e.offset);
      PutLe32(&g.pli, e.node);
    }
    return at;
  };
  // The top node first, at offset 0, its entry patched once the majors' node is placed.
  uint32_t topRow = row(0, u"ジャンル", u"ジャンル");
  // The node's offset is not known yet. It stands at byte 16, after the count, key, code and
  // offset of four bytes each, and is patched there after the loop.
  putNode({{40, kGenreFile, topRow, SCH_ABSENT}});
  std::vector<Entry> majors;
  for (const GenreClass& major : genres.majors) {
    std::vector<Entry> minors;
    for (const GenreClass& minor : genres.minors) {
      // A minor class belongs to the major given by its high byte: 0x0102 goes under 0x01.
      if ((minor.code >> 8) != major.code) continue;
      std::vector<Entry> facilities;
      for (size_t i = 0; i < classes.size(); ++i) {
        if (classes[i] == minor.code) facilities.push_back({minor.code, refs[i].secondCode, refs[i].entryOffset, SCH_ABSENT});
      }
      // Classes without facilities are left out of the tree, and so is a major left with no
      // minors. The name list further down still carries them.
      if (facilities.empty()) continue;
      // Children are written before their parent, because the parent's entry needs their offset.
      uint32_t node = putNode(facilities);
      minors.push_back({minor.code, kGenreFile, row(minor.code, minor.name, minor.reading), node});
    }
    if (minors.empty()) continue;
    uint32_t node = putNode(minors);
    majors.push_back({major.code, kGenreFile, row(major.code, major.name, major.reading), node});
  }
  // Growing the buffer inside putNode does no harm here, since PatchLe32 gets the vector and not a
  // pointer into its bytes. With no facilities at all this points to a node of zero entries.
  PatchLe32(&g.pli, 16, putNode(majors));
  // The name list: the majors at 0, each major's minors in a child list behind.
  auto putList = [&](const std::vector<const GenreClass*>& list, std::vector<size_t>* childAt) {
    uint32_t at = static_cast<uint32_t>(g.glc.size());
    PutLe16(&g.glc, static_cast<uint32_t>(list.size()));
    for (const GenreClass* c : list) {
      PutLe16(&g.glc, c->code);
      PutLe32(&g.glc, 0);  // name, patched
      if (childAt) childAt->push_back(g.glc.size());
      PutLe32(&g.glc, SCH_ABSENT);
    }
    for (size_t i = 0; i < list.size(); ++i) {
      // Skips the two-byte count, i whole entries and the entry's own code to reach its name
      // offset.
      PatchLe32(&g.glc, at + 2 + 10 * i + 2, static_cast<uint32_t>(g.glc.size()));
      PutLe16(&g.glc, static_cast<uint32_t>(list[i]->name.size() * 2));
      PutUtf16Le(&g.glc, list[i]->name);
    }
    return at;
  };
  std::vector<const GenreClass*> top;
  for (const GenreClass& m : genres.majors) top.push_back(&m);
  std::vector<size_t> childAt;
  putList(top, &childAt);
  for (size_t i = 0; i < top.size(); ++i) {
    std::vector<const GenreClass*> minors;
    for (const GenreClass& c : genres.minors)
      if ((c.code >> 8) == top[i]->code) minors.push_back(&c);
    // A major without minors keeps SCH_ABSENT as its child.
    if (minors.empty()) continue;
    PatchLe32(&g.glc, childAt[i], putList(minors, nullptr));
  }
  return g;
}

// ---- Name index ----

std::u16string FoldedReading(const std::u16string& reading) {
  // Brings a reading to full-width katakana, so that readings written in hiragana or half-width
  // kana share one index key. The length passed counts the terminator, which is therefore mapped
  // too and ends the result. A failed mapping gives an empty string, and the name then gets no
  // postings.
  std::vector<WCHAR> out(reading.size() * 2 + 2);
  int n = LCMapStringW(GetUserDefaultLCID(), LCMAP_KATAKANA | LCMAP_FULLWIDTH, reading.c_str(),
                       static_cast<int>(reading.size() + 1), out.data(), static_cast<int>(out.size()));
  return n > 0 ? std::u16string(out.data()) : std::u16string();
}

// Keeps, for each character, every place where it occurs in any reading: a reading of カナカ gives カ
// two postings, at 0 and 2. The file is a count, ten-byte rows sorted by character (character,
// offset, number of postings), then the ten-byte postings.
Bytes BuildNameIndex(const std::vector<NameRef>& refs) {
  struct Posting {
    uint32_t code, offset;
    uint16_t position;
  };
  std::map<char16_t, std::vector<Posting>> byChar;
  for (const NameRef& r : refs) {
    std::u16string folded = FoldedReading(r.reading);
    for (size_t i = 0; i < folded.size() && i < 0x8000; ++i)
      byChar[folded[i]].push_back({r.fileCode, r.offset, static_cast<uint16_t>(i)});
  }
  Bytes out;
  PutLe16(&out, static_cast<uint32_t>(byChar.size()));
  size_t entries = out.size();
  // The rows are reserved first, so the size of the buffer is already the offset of the first
  // posting list.
  out.resize(entries + 10 * byChar.size());
  size_t k = 0;
  for (auto& [c, postings] : byChar) {
    std::sort(postings.begin(), postings.end(), [](const Posting& a, const Posting& b) {
      return std::tie(a.code, a.offset, a.position) < std::tie(b.code, b.offset, b.position);
    });
    size_t e = entries + 10 * k++;
    out[e] = static_cast<uint8_t>(c);
    out[e + 1] = static_cast<uint8_t>(c >> 8);
    PatchLe32(&out, e + 2, static_cast<uint32_t>(out.size()));
    PatchLe32(&out, e + 6, static_cast<uint32_t>(postings.size()));
    for (const Posting& p : postings) {
      PutLe32(&out, p.code);
      PutLe32(&out, p.offset);
      PutLe16(&out, p.position);
    }
  }
  return out;
}

// ---- Land-name areas ----

namespace {

// Land items hold their numbers high byte first, unlike the other writers here; the table at the
// head of their file is little-endian.
void PutBe16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}

// The mode sets the precision: two bytes a point with the low four bits lost, three bytes with 12
// bits for each coordinate, or four bytes with 16 bits each. In mode 1 the point 0x123, 0x456
// becomes 12 34 56.
void PutPoint(Bytes* b, int mode, const MapPoint& p) {
  switch (mode) {
    case 0:
      b->push_back(static_cast<uint8_t>(p.lon / 16));
      b->push_back(static_cast<uint8_t>(p.lat / 16));
      break;
    case 1:
      b->push_back(static_cast<uint8_t>(p.lon >> 4));
      b->push_back(static_cast<uint8_t>(((p.lon & 15) << 4) | ((p.lat >> 8) & 15)));
      b->push_back(static_cast<uint8_t>(p.lat));
      break;
    default:
      PutBe16(b, static_cast<uint32_t>(p.lon));
      PutBe16(b, static_cast<uint32_t>(p.lat));
      break;
  }
}

}  // namespace

// Writes groups of arcs followed by the polygons that refer to them by index. No counts are
// stored; the top bit marks the last group, arc and polygon. An arc needs at least two points, a
// polygon at least one arc and a name of 1 to 256 bytes, because those lengths are stored less two
// or less one.
Bytes EncodeLandItem(const LandItem& item) {
  Bytes body(12, 0);  // origin and stamp, which the reader skips
  body.push_back(static_cast<uint8_t>(item.mode << 4));
  for (size_t g = 0; g < item.groups.size(); ++g) {
    const LandGroup& group = item.groups[g];
    body.push_back(g + 1 == item.groups.size() ? 0x80 : 0x00);
    for (size_t a = 0; a < group.arcs.size(); ++a) {
      const LandArc& arc = group.arcs[a];
      uint8_t last = a + 1 == group.arcs.size() ? 0x80 : 0x00;
      if (arc.skipMarker) body.insert(body.end(), {0xFF, 0xAA, 0xBB});
      // Only the points beyond the first two are counted. Up to 15 fit in the head byte; more set
      // 0x40 and use 12 bits, so 20 points give 18 and the bytes 40 12, before the last-arc bit.
      uint32_t extra = static_cast<uint32_t>(arc.points.size() - 2);
      if (extra < 16) {
        body.push_back(static_cast<uint8_t>(last | extra));
      } else {
        body.push_back(static_cast<uint8_t>(last | 0x40 | ((extra >> 8) & 15)));
        body.push_back(static_cast<uint8_t>(extra));
      }
      for (const MapPoint& p : arc.points) PutPoint(&body, item.mode, p);
    }
    for (size_t k = 0; k < group.polygons.size(); ++k) {
      const LandPolygon& poly = group.polygons[k];
      uint8_t last = k + 1 == group.polygons.size() ? 0x80 : 0x00;
      uint32_t m = static_cast<uint32_t>(poly.arcs.size() - 1);
      if (m < 32) {
        body.push_back(static_cast<uint8_t>(last | m));
      } else {
        // 31 with 0x20 set announces a second byte with the remainder: 40 arcs give m = 39,
        // written as 3F 08 before the last-polygon bit.
        body.push_back(static_cast<uint8_t>(last | 0x20 | 31));
        body.push_back(static_cast<uint8_t>(m - 31));
      }
      // Two arcs share three bytes, each with a direction bit and an 11-bit index, so a group can
      // address 2048 arcs. Arc 0x12 forwards and arc 3 backwards make 01 28 03. An odd last arc is
      // paired with zeros.
      for (size_t r = 0; r < poly.arcs.size(); r += 2) {
        uint32_t a0 = poly.arcs[r].first, a1 = r + 1 < poly.arcs.size() ? poly.arcs[r + 1].first : 0;
        bool b0 = poly.arcs[r].second, b1 = r + 1 < poly.arcs.size() && poly.arcs[r + 1].second;
        body.push_back(static_cast<uint8_t>((b0 ? 0x80 : 0) | ((a0 >> 4) & 127)));
        body.push_back(static_cast<uint8_t>(((a0 & 15) << 4) | (b1 ? 0x08 : 0) | ((a1 >> 8) & 7)));
        body.push_back(static_cast<uint8_t>(a1));
      }
      body.push_back(poly.prefecture & 63);
      body.push_back(static_cast<uint8_t>(poly.nameCp932.size() - 1));
      body.insert(body.end(), poly.nameCp932.begin(), poly.nameCp932.end());
    }
  }
  // The length counts the whole item, its own bytes among them.
  for (uint32_t further = 0; further <= 3; ++further) {
    uint64_t total = 1 + 1 + further + body.size();
    if (total >= (uint64_t(64) << (8 * further))) continue;
    Bytes out;
    out.push_back(item.kind);
    out.push_back(static_cast<uint8_t>((further << 6) | (total >> (8 * further))));
    for (uint32_t k = further; k-- > 0;) out.push_back(static_cast<uint8_t>(total >> (8 * k)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  // Reached only by an item of 2^30 bytes or more.
  return {};
}

// Opens with 64 rows of six bytes, a four-byte offset and a two-byte length; squares without items
// keep 0xFF throughout. The index must be below 64.
Bytes BuildLandNameFile(const std::map<int, std::vector<LandItem>>& squares) {
  Bytes file(64 * 6, 0xFF);
  for (const auto& [index, items] : squares) {
    uint32_t at = static_cast<uint32_t>(file.size());
    for (const LandItem& item : items) {
      Bytes b = EncodeLandItem(item);
      file.insert(file.end(), b.begin(), b.end());
    }
    // A zero byte ends the list of items; it is counted in the length.
    file.push_back(0);
    PatchLe32(&file, 6 * index, at);
    file[6 * index + 4] = static_cast<uint8_t>((file.size() - at) & 0xFF);
    file[6 * index + 5] = static_cast<uint8_t>((file.size() - at) >> 8);
  }
  return file;
}

bool BuildLandNameFiles(const AddressText& text, const AddressOverlay& overlay, std::map<uint32_t, Bytes>* files,
                        std::string* error) {
  files->clear();
  // Without a laid-over municipality there is nothing to draw, which is a success with no files.
  if (overlay.Empty()) return true;
  const std::vector<uint32_t>& prefix = overlay.prefix();
  std::u16string municipality;
  std::map<uint32_t, std::u16string> townNames;
  for (const AddressElement& e : text.elements) {
    if (e.level == 2 && e.path.size() == 1 && e.path[0] == prefix[0] && e.code == prefix[1]) municipality = e.name;
    if (e.level == 3 && e.path == prefix) townNames[e.code] = e.name;
  }
  // The squares the cells reach, and in each the clipped grid of the cells.
  struct Cut {
    int64_t west, south, east, north;
    size_t cell;
  };
  std::map<uint32_t, std::vector<Cut>> bySquare;  // second-level code
  for (size_t i = 0; i < overlay.towns().size(); ++i) {
    int64_t w, s, e, n;
    overlay.CellBounds(i, &w, &s, &e, &n);
    // A second-level square is 115200 units wide and 76800 high. The loops start at the square
    // that holds the cell's south-west corner, and a cell that crosses a border is cut into one
    // piece per square.
    for (int64_t lat = s - s % 76800; lat < n; lat += 76800) {
      for (int64_t lon = w - w % 115200; lon < e; lon += 115200) {
        SCH_GridCell c(static_cast<LONG>(lon), static_cast<LONG>(lat));
        bySquare[static_cast<uint32_t>(c.SecondCode())].push_back(
            {std::max(w, lon), std::max(s, lat), std::min(e, lon + 115200), std::min(n, lat + 76800), i});
      }
    }
  }
  std::map<uint32_t, std::map<int, std::vector<LandItem>>> byFile;
  for (const auto& [code, cuts] : bySquare) {
    // Any piece lies inside its square, so the corner of the first one is enough to find the
    // square again.
    SCH_GridCell c(static_cast<LONG>(cuts[0].west), static_cast<LONG>(cuts[0].south));
    // Rebuilds the square's south-west corner from its code. With lon1 = 39 and lon2 = 4, the west
    // edge is (139 * 8 + 4) * 115200 = 128563200.
    int64_t west = (int64_t(c.lon1 + 100) * 8 + c.lon2) * 115200, south = (int64_t(c.lat1) * 8 + c.lat2) * 76800;
    // Scales a position within the square to 0-4079. The middle, 57600 units in, comes to 2039.
    // Neighbouring cells have the same edge in map units and so get the same number here, which
    // the lookup of shared arcs relies on.
    auto lx = [&](int64_t lon) { return static_cast<int32_t>(std::clamp<int64_t>((lon - west) * 4079 / 115200, 0, 4079)); };
    auto ly = [&](int64_t lat) { return static_cast<int32_t>(std::clamp<int64_t>((lat - south) * 4079 / 76800, 0, 4079)); };
    // Edges shared by neighbours: one arc per distinct segment, south edges and east edges stored
    // forwards, each cell walking its north and west edges backwards.
    LandGroup group;
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, uint32_t> arcOf;
    // The end points are the key in the order given, so an edge is shared only if both cells ask
    // for it in the same direction: west to east, or south to north.
    auto arc = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      auto key = std::make_tuple(x0, y0, x1, y1);
      auto it = arcOf.find(key);
      if (it != arcOf.end()) return it->second;
      uint32_t n = static_cast<uint32_t>(group.arcs.size());
      group.arcs.push_back({{MapPoint{x0, y0}, MapPoint{x1, y1}}, false});
      arcOf[key] = n;
      return n;
    };
    for (const Cut& cut : cuts) {
      int32_t x0 = lx(cut.west), x1 = lx(cut.east), y0 = ly(cut.south), y1 = ly(cut.north);
      // A piece too thin for this scale falls together to a line and is dropped.
      if (x0 == x1 || y0 == y1) continue;
      LandPolygon poly;
      // The ring runs south, east, north, west; the last two arcs are walked backwards, so that
      // each starts where the one before it ended.
      poly.arcs = {{arc(x0, y0, x1, y0), false}, {arc(x1, y0, x1, y1), false}, {arc(x0, y1, x1, y1), true},
                   {arc(x0, y0, x0, y1), true}};
      poly.prefecture = static_cast<uint8_t>(prefix[0]);
      // The item stores the name's length less one, so an empty name must not get through.
      if (!Cp932_FromUtf16(municipality + townNames[overlay.towns()[cut.cell]], &poly.nameCp932) ||
          poly.nameCp932.empty() || poly.nameCp932.size() > 128) {
        *error = "a town area's name has no code page 932 form of 1-128 bytes";
        return false;
      }
      group.polygons.push_back(poly);
    }
    if (group.polygons.empty()) continue;
    LandItem item;
    item.groups.push_back(std::move(group));
    // Splits the second-level code into the file's code and a square from 0 to 63: 533945 goes to
    // file 5339, square 5 + 4 * 8 = 37.
    byFile[code / 100][static_cast<int>((code % 10) + ((code / 10) % 10) * 8)].push_back(std::move(item));
  }
  for (const auto& [first, squares] : byFile) (*files)[first] = BuildLandNameFile(squares);
  return true;
}

std::string LandNameFileName(uint32_t firstCode) {
  char name[32];
  std::snprintf(name, sizeof name, "%04u.pvp.mdf", firstCode);
  return name;
}

// ---- Others ----

Bytes BuildPscFile(const std::vector<std::pair<uint32_t, Bytes>>& records) {
  // Puts each record at the offset it comes with, in any order. Gaps are filled with 0xFF, and
  // where two records overlap the later one in the list stays.
  Bytes out;
  for (const auto& [offset, record] : records) {
    if (out.size() < offset + record.size()) out.resize(offset + record.size(), 0xFF);
    std::copy(record.begin(), record.end(), out.begin() + offset);
  }
  return out;
}

// Wraps the bytes in a pellock stream without compressing them: blocks of 4096 bytes, the last one
// shorter if need be, and none for empty input.
Bytes WrapStored(const Bytes& plain) {
  constexpr uint32_t kBlock = 4096;
  pw::Stream s;
  s.header.version = 2;
  s.header.block_size = kBlock;
  s.header.decoded_size = static_cast<uint32_t>(plain.size());
  s.header.flags = pw::kEmbedded;
  // The reading set-up needs a model even when every block is stored.
  s.dictionary = pw::EncodePlainDictionary({pw::DictSection{}, pw::DictSection{}});
  for (size_t at = 0; at < plain.size(); at += kBlock) {
    Bytes part(plain.begin() + at, plain.begin() + std::min(plain.size(), at + kBlock));
    s.blocks.push_back({pw::EntryOf(part, true), pw::StoredData(part)});
  }
  return pw::BuildStream(s);
}

bool BuildSearchFolder(const MapText& map, const AddressText& addresses, const GenreTable& genres,
                       const AddressOverlay& overlay, const std::vector<GridFacility>& facilities,
                       SearchFolderFiles* out, std::string* error) {
  // facilities must come from the same map, in its order, as both are read with one index below.
  // Files are added to out->data as they are built, so a failure leaves part of them there.
  std::vector<GridPlacement> placed;
  for (auto& [first, file] : BuildGridFiles(facilities, &placed)) out->data[GridFileName(first)] = std::move(file);
  std::vector<PhoneRef> phones;
  std::vector<uint16_t> classes;
  for (size_t i = 0; i < facilities.size(); ++i) {
    classes.push_back(facilities[i].classCode);
    if (!map.facilities[i].tel.empty())
      phones.push_back({NationalTelephone(map.facilities[i].tel), placed[i].secondCode, placed[i].entryOffset});
  }
  GenreFiles genreFiles = BuildGenreFiles(genres, classes, placed);
  // The name index of each prefecture, empty where it has no facilities (so that a search there
  // answers an empty result): a facility's prefecture is the first of its address codes.
  std::map<uint32_t, std::vector<NameRef>> names;
  for (const AddressElement& e : addresses.elements)
    if (e.level == 1) names[e.code];
  for (size_t i = 0; i < facilities.size(); ++i) {
    std::vector<uint32_t> codes;
    // A facility without a reading, or off the overlay's cells, has no place in a name index; the
    // other indexes are not affected.
    if (map.facilities[i].kana.empty() || !overlay.CodesAt(map.facilities[i].pos, &codes)) continue;
    names[codes[0]].push_back({Utf16(map.facilities[i].kana), placed[i].secondCode, placed[i].entryOffset});
  }
  for (const auto& [prefecture, refs] : names) {
    char name[32];
    std::snprintf(name, sizeof name, "Genre%02u.psi.mdf", prefecture);
    out->data[name] = BuildNameIndex(refs);
  }
  out->data["Telephone.pti.mdf"] = BuildTelephoneIndex(phones);
  out->data["Genre.pli.mdf"] = genreFiles.pli;
  out->data["Genre.psc.mdf"] = genreFiles.psc;
  out->data["GenreCode.glc.mdf"] = genreFiles.glc;
  std::map<std::string, Bytes> addressFiles;
  std::map<uint32_t, uint32_t> childOffsets;
  if (!BuildAddressFiles(addresses, &addressFiles, &childOffsets, error)) return false;
  // Moves the entries over without copying the buffers. A name already present in out->data would
  // keep its old contents.
  out->data.merge(addressFiles);
  return BuildAreaFiles(addresses, childOffsets, &out->text, error);
}

}  // namespace search_writer
