/*
 * Turns tile models of coded points into binary blocks, gathers the blocks into one indexed file
 * per first-level square, and builds logo libraries and palettes as byte vectors. A tile goes
 * through WritePlmFile to WritePlmBlock, which packs position words, date, flags and points, and
 * then has WriteBlockHead put a head of the right length in front. Points are stored as 12-bit
 * steps from the corner that the position words give. Failures return false with a message in
 * *error, and WriteFileBytes is the step that puts finished bytes on disk.
 */
#include "tilewriter/tile_writer.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "gridsquare/gridsquare.h"
#include "tilewriter/byte_out.h"

namespace {



// The tile's own position words, or the ones a test gives to fake a tile elsewhere.
void PositionWordsOf(const PlmSourceTile& t, uint32_t* w1, uint32_t* w2) {
  if (t.rawPosition) {
    *w1 = t.positionWord1;
    *w2 = t.positionWord2;
  } else {
    PlmPositionWords(t.mesh, w1, w2);
  }
}

struct Origin {
  int64_t lon0, lat0;  // map units of the tile's south-west corner
};

// Works back from the position words instead of the mesh code, so points are measured from the
// same corner that the block states, also when raw words are given. The top four bits of the first
// word are the level, which picks the grid the corner is aligned to.
Origin OriginOf(const PlmSourceTile& t) {
  uint32_t w1, w2;
  PositionWordsOf(t, &w1, &w2);
  const int32_t scale = ScaleOfLevel(static_cast<int32_t>(w1 >> 28));
  const int64_t lat = static_cast<int64_t>(w1 & 0x0FFFFFFF) - kTilePositionLatBias;
  const int64_t lon = static_cast<int64_t>(w2) - kTilePositionLonBias;
  return {int64_t{AlignGridX(scale, static_cast<int32_t>(lon))} * kGridUnitX,
          int64_t{AlignGridY(scale, static_cast<int32_t>(lat))} * kGridUnitY};
}

// The smallest stored step whose decoded position is at or past the offset.
int64_t StepOf(int64_t offset, int64_t side) { return (offset * 4096 + side - 1) / side; }

// Packs two 12-bit steps into three bytes, high bits first: x step 0x123 and y step 0x456 become
// 12 34 56. Nothing is written to out on failure.
bool Encode(const Origin& o, const PlmSourcePoint& p, uint8_t out[3], std::string* error) {
  const int64_t dx = p.longitude - o.lon0, dy = p.latitude - o.lat0;
  if (dx < 0 || dy < 0) {
    *error = "a point lies west or south of its square";
    return false;
  }
  // Steps round up, so an eastward offset of 1 is already step 1. The largest offset that still
  // fits is 115171, which gives step 4095; 115172 gives 4096 and is refused.
  const int64_t x12 = StepOf(dx, 115200), y12 = StepOf(dy, 76800);
  if (x12 > 4095 || y12 > 4095) {
    *error = "a point lies east or north of its square";
    return false;
  }
  out[0] = static_cast<uint8_t>(x12 >> 4);
  out[1] = static_cast<uint8_t>(((x12 & 15) << 4) | (y12 >> 8));
  out[2] = static_cast<uint8_t>(y12);
  return true;
}

// The code has 15 bits because the plain form uses the top bit of its first byte as the last-point
// mark.
bool CheckId(int16_t id, std::string* error) {
  if (id < 0) {
    *error = "a logo code above 0x7FFF";
    return false;
  }
  return true;
}

}  // namespace

// The level, 7, sits in the top four bits of the first word and the biased latitude below it; the
// biased longitude has the second word to itself.
void PlmPositionWords(int32_t mesh, uint32_t* word1, uint32_t* word2) {
  int32_t x = 0, y = 0;
  MeshToGrid(mesh, 7, 0, 0, &x, &y);
  *word1 = (7u << 28) | static_cast<uint32_t>(int64_t{y} * kGridUnitY + kTilePositionLatBias);
  *word2 = static_cast<uint32_t>(int64_t{x} * kGridUnitX + kTilePositionLonBias);
}

// Applies the rounding of Encode and turns the step back into map units, without its range checks.
// An eastward offset of 1 becomes step 1, then 115200 / 4096 = 28 after truncation. Encoding 28
// gives step 1 again, so a stored point stays put when it is written once more.
PlmSourcePoint PlmStoredPoint(const PlmSourceTile& tile, const PlmSourcePoint& p) {
  const Origin o = OriginOf(tile);
  PlmSourcePoint q = p;
  q.longitude = static_cast<int32_t>(o.lon0 + (StepOf(p.longitude - o.lon0, 115200) * 115200) / 4096);
  q.latitude = static_cast<int32_t>(o.lat0 + (StepOf(p.latitude - o.lat0, 76800) * 76800) / 4096);
  return q;
}

bool WritePlmBlock(const PlmSourceTile& t, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> rest;  // position words and body
  uint32_t w1, w2;
  PositionWordsOf(t, &w1, &w2);
  // Words made from a mesh code carry level 7 in the top byte, so the headless form works only
  // with raw position words.
  if (t.head == PlmHead::kNone && (w1 >> 24) != 0) {
    *error = "a block without a head needs a first position word whose top byte is 0";
    return false;
  }
  Put32Be(&rest, w1);
  Put32Be(&rest, w2);
  const int y = t.year - 2000;
  // Seven bits of year since 2000, four of month and five of day; the month straddles the two
  // bytes. 1 December 2008 gives 0x11, 0x81.
  rest.push_back(static_cast<uint8_t>((y << 1) | ((t.month >> 3) & 1)));
  rest.push_back(static_cast<uint8_t>(((t.month & 7) << 5) | (t.day & 31)));
  rest.push_back(0);
  rest.push_back(0);
  rest.push_back(static_cast<uint8_t>((t.withCoordinates ? 0x80 : 0) | (t.grouped ? 0x40 : 0)));
  const Origin o = OriginOf(t);
  uint8_t xy[3];
  if (!t.grouped) {
    if (t.points.empty()) {
      *error = "the plain form needs at least one point";
      return false;
    }
    for (size_t i = 0; i < t.points.size(); ++i) {
      const PlmSourcePoint& p = t.points[i];
      if (!CheckId(p.id, error)) return false;
      // The top bit marks the last point; no count is stored, which is why an empty list is
      // refused.
      rest.push_back(static_cast<uint8_t>(((p.id >> 8) & 0x7F) | (i + 1 == t.points.size() ? 0x80 : 0)));
      rest.push_back(static_cast<uint8_t>(p.id));
      if (t.withCoordinates) {
        if (!Encode(o, p, xy, error)) return false;
        rest.insert(rest.end(), xy, xy + 3);
      } else {
        rest.push_back(0);
        rest.push_back(0);
      }
    }
  } else {
    if (t.groups.empty()) {
      *error = "the grouped form needs at least one group";
      return false;
    }
    for (size_t g = 0; g < t.groups.size(); ++g) {
      const auto& runs = t.groups[g];
      if (runs.empty()) {
        *error = "a group needs at least one run";
        return false;
      }
      rest.push_back(g + 1 == t.groups.size() ? 0x80 : 0);
      for (size_t r = 0; r < runs.size(); ++r) {
        const auto& items = runs[r];
        if (items.empty() || items.size() > 128) {
          *error = "a run holds 1 to 128 points";
          return false;
        }
        // The count is stored less one in seven bits, so 128 points give 0x7F, or 0xFF when the
        // run is the last of its group.
        rest.push_back(static_cast<uint8_t>((items.size() - 1) | (r + 1 == runs.size() ? 0x80 : 0)));
        rest.push_back(0);
        for (const PlmSourcePoint& p : items) {
          if (!CheckId(p.id, error)) return false;
          // Grouped points hold either coordinates or a code, not both; with coordinates the code
          // is checked but not written.
          if (t.withCoordinates) {
            if (!Encode(o, p, xy, error)) return false;
            rest.insert(rest.end(), xy, xy + 3);
          } else {
            rest.push_back(static_cast<uint8_t>(p.id >> 8));
            rest.push_back(static_cast<uint8_t>(p.id));
          }
        }
      }
    }
  }

  std::vector<uint8_t> block;
  // The head comes last because its length field depends on the size of the finished body.
  if (!WriteBlockHead(t.head, t.tag, rest.size(), &block, error)) return false;
  block.insert(block.end(), rest.begin(), rest.end());
  // The file index keeps block sizes in 16 bits and uses 0xFFFF for an absent tile, so a block
  // must stay below that.
  if (block.size() >= 0xFFFF) {
    *error = "a block above 65,534 bytes";
    return false;
  }
  *out = std::move(block);
  return true;
}

bool WritePlmFile(const std::vector<PlmSourceTile>& tiles, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> blocks[64];
  bool used[64] = {};
  int32_t first = -1;
  for (const PlmSourceTile& t : tiles) {
    if (first < 0) first = t.mesh / 100;
    if (t.mesh / 100 != first || t.mesh < 0) {
      *error = "tiles of more than one first-level square in one file";
      return false;
    }
    // The last two digits of the mesh code are row and column: 533945 belongs to square 5339 and
    // gets entry 4 * 8 + 5 = 37.
    const int entry = ((t.mesh % 100) / 10) * 8 + t.mesh % 10;
    // Both digits must be tested before used[entry] is read, since digits 8 and 9 could index past
    // the 64 entries.
    if ((t.mesh % 100) / 10 > 7 || t.mesh % 10 > 7 || used[entry]) {
      *error = "a second-level code out of range or given twice";
      return false;
    }
    if (!WritePlmBlock(t, &blocks[entry], error)) return false;
    used[entry] = true;
  }
  std::vector<uint8_t> file;
  // Offsets count from the start of the file, and the index takes 384 bytes. The blocks must be
  // appended in entry order, as the offsets are summed in that order.
  uint32_t at = 64 * 6;
  for (int e = 0; e < 64; ++e) {
    if (used[e]) {
      Put32Le(&file, at);
      Put16Le(&file, static_cast<uint32_t>(blocks[e].size()));
      at += static_cast<uint32_t>(blocks[e].size());
    } else {
      Put32Le(&file, 0xFFFFFFFFu);
      Put16Le(&file, 0xFFFFu);
    }
  }
  for (int e = 0; e < 64; ++e) file.insert(file.end(), blocks[e].begin(), blocks[e].end());
  *out = std::move(file);
  return true;
}

std::string PlmFileName(int32_t firstLevelCode) {
  char buf[32];
  snprintf(buf, sizeof buf, "%04d.plm", firstLevelCode);
  return buf;
}

bool WritePli(const PliLibrary& lib, std::vector<uint8_t>* out, std::string* error) {
  if (lib.palette.size() > 255) {
    *error = "a logo library holds at most 255 colours";
    return false;
  }
  // One count byte and 255 colours of three bytes fill 766 bytes, then come 256 four-byte offsets.
  // The first image therefore starts at 1790.
  std::vector<uint8_t> f(766 + 4 * 256, 0);
  f[0] = static_cast<uint8_t>(lib.palette.size());
  for (size_t i = 0; i < lib.palette.size(); ++i) {
    f[1 + 3 * i] = lib.palette[i].r;
    f[2 + 3 * i] = lib.palette[i].g;
    f[3 + 3 * i] = lib.palette[i].b;
  }
  // An offset of all 0xFF bytes marks an index without an image.
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) f[766 + 4 * i + k] = 0xFF;
  for (const auto& [index, pixels] : lib.images) {
    if (index < 0 || index > 255) {
      *error = "an image index outside 0..255";
      return false;
    }
    const uint32_t at = static_cast<uint32_t>(f.size());
    for (int k = 0; k < 4; ++k) f[766 + 4 * index + k] = static_cast<uint8_t>(at >> (8 * k));
    f.insert(f.end(), pixels.begin(), pixels.end());
  }
  *out = std::move(f);
  return true;
}

std::string PliFileName(int kindOrCode) {
  char buf[32];
  snprintf(buf, sizeof buf, "%X.pli", static_cast<unsigned>(kindOrCode));
  return buf;
}

bool WritePlx(const std::vector<uint32_t>& colors, std::vector<uint8_t>* out, std::string* error) {
  if (colors.size() > 256) {
    *error = "a palette holds at most 256 colours";
    return false;
  }
  out->clear();
  // The file has no count or padding: four bytes per colour, low byte first, with the top byte
  // cleared.
  for (uint32_t c : colors) Put32Le(out, c & 0x00FFFFFF);
  return true;
}

// Reads hexadecimal words separated by white space, any number to a line. A # starts a comment, so
// colours are written without it. On failure *colors may keep the words read so far.
bool ParsePaletteText(const std::string& text, std::vector<uint32_t>* colors, std::string* error) {
  colors->clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      char* end = nullptr;
      const unsigned long v = strtoul(w.c_str(), &end, 16);
      if (w.size() > 6 || *end != '\0') {
        *error = "line " + std::to_string(lineNo) + ": not a colour: " + w;
        return false;
      }
      colors->push_back(static_cast<uint32_t>(v));
    }
  }
  if (colors->size() > 256) {
    *error = "more than 256 colours";
    return false;
  }
  return true;
}

// Appends to *out. bodyBytes must cover everything after the head, position words included.
bool WriteBlockHead(PlmHead head, uint8_t tag, size_t bodyBytes, std::vector<uint8_t>* out,
                    std::string* error) {
  switch (head) {
    case PlmHead::kNone:
      return true;
    case PlmHead::kFiller:
      out->push_back(0xFF);
      out->push_back(0);
      return true;
    case PlmHead::kShort:
    case PlmHead::kLong: {
      if (tag == 0 || tag == 0xFF) {
        *error = "tags 0 and 0xFF have their own head forms";
        return false;
      }
      // The length counts the whole block, head included.
      int extra = head == PlmHead::kLong ? 3 : 0;
      uint64_t total = 0;
      // Each added length byte makes the block longer too, so the total is worked out afresh on
      // each pass. A body of 61 bytes gives 63, which fits six bits; 62 gives 64, so one byte is
      // added and the length becomes 65. The long head starts at three extra bytes and stops at
      // once.
      for (;; ++extra) {
        total = 2 + extra + bodyBytes;
        if (extra >= 3 || total < (uint64_t{1} << (6 + 8 * extra))) break;
      }
      out->push_back(tag);
      // The top two bits tell how many length bytes follow; the low six are the highest bits of
      // the length.
      out->push_back(static_cast<uint8_t>((extra << 6) | ((total >> (8 * extra)) & 0x3F)));
      for (int k = extra - 1; k >= 0; --k) out->push_back(static_cast<uint8_t>(total >> (8 * k)));
      return true;
    }
  }
  return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one test covers both opening and
  // writing.
  if (!f) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}
