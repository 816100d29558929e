// Draws the drawing library's own images and writes them as bitmap file images into a C++ source
// that the library compiles in:
//   make_vistrel_resources OUT.cpp
// 101 plate sheet, 102 mark mask, 103 mark sheet, 104 plate mask, 105 the big mark icon (colour and
// mask), 107 and 108 the two arrow strips. Sheets are white where the tint shows, dark for detail and
// black outside the picture; masks are 1 (white) where the map shows through.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kDark{64, 64, 64}, kGrey{134, 134, 134};

struct Image {
  int w, h;
  std::vector<Rgb> px;  // top row first
  Image(int width, int height, Rgb fill) : w(width), h(height), px(size_t(width) * height, fill) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
  }
  Rgb Get(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Mask: true = transparent.
struct Mask {
  int w, h;
  std::vector<bool> bits;
  Mask(int width, int height) : w(width), h(height), bits(size_t(width) * height, true) {}
  void Opaque(int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) bits[size_t(y) * w + x] = false;
  }
};

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::vector<uint8_t> Header(int w, int h, int bits, uint32_t tableBytes, uint32_t imageBytes) {
  std::vector<uint8_t> b;
  const uint32_t off = 14 + 40 + tableBytes;
  b.push_back('B');
  b.push_back('M');
  Put32(b, off + imageBytes);
  Put32(b, 0);
  Put32(b, off);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h));  // bottom-up
  Put16(b, 1);
  Put16(b, uint32_t(bits));
  Put32(b, 0);  // BI_RGB
  Put32(b, imageBytes);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, bits == 1 ? 2 : 0);
  Put32(b, 0);
  return b;
}

std::vector<uint8_t> Bmp24(const Image& img) {
  const int stride = (img.w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b = Header(img.w, img.h, 24, 0, uint32_t(stride * img.h));
  for (int row = img.h - 1; row >= 0; --row) {
    int n = 0;
    for (int x = 0; x < img.w; ++x, n += 3) {
      const Rgb c = img.Get(x, row);
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
    }
    for (; n < stride; ++n) b.push_back(0);
  }
  return b;
}

std::vector<uint8_t> Bmp1(const Mask& m) {
  const int stride = (m.w + 31) / 32 * 4;
  std::vector<uint8_t> b = Header(m.w, m.h, 1, 8, uint32_t(stride * m.h));
  Put32(b, 0x00000000);  // black
  Put32(b, 0x00FFFFFF);  // white
  for (int row = m.h - 1; row >= 0; --row) {
    std::vector<uint8_t> line(size_t(stride), 0);
    for (int x = 0; x < m.w; ++x)
      if (m.bits[size_t(row) * m.w + x]) line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// Digits of 3 x 5 pixels, one string of 15 per digit, row by row.
const char* const kDigits[10] = {
    "###"
    "#.#"
    "#.#"
    "#.#"
    "###",
    ".#."
    "##."
    ".#."
    ".#."
    "###",
    "###"
    "..#"
    "###"
    "#.."
    "###",
    "###"
    "..#"
    "###"
    "..#"
    "###",
    "#.#"
    "#.#"
    "###"
    "..#"
    "..#",
    "###"
    "#.."
    "###"
    "..#"
    "###",
    "###"
    "#.."
    "###"
    "#.#"
    "###",
    "###"
    "..#"
    ".#."
    ".#."
    ".#.",
    "###"
    "#.#"
    "###"
    "#.#"
    "###",
    "###"
    "#.#"
    "###"
    "..#"
    "###",
};

void DrawNumber(Image& img, int cx, int top, int value, Rgb c) {
  const std::string text = std::to_string(value);
  const int width = int(text.size()) * 4 - 1;
  int x0 = cx - width / 2;
  for (char ch : text) {
    const char* g = kDigits[ch - '0'];
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x)
        if (g[y * 3 + x] == '#') img.Set(x0 + x, top + y, c);
    x0 += 4;
  }
}

// 160 round marks, each with its own number.
void MarkSheet(Image* sheet, Mask* mask) {
  for (int n = 0; n < 160; ++n) {
    const int ox = 16 * (n % 16), oy = 16 * (n / 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const double d = hypot(x - 7.5, y - 7.5);
        if (d > 7.6) continue;
        sheet->Set(ox + x, oy + y, d > 6.5 ? kDark : kWhite);
        mask->Opaque(ox + x, oy + y);
      }
    DrawNumber(*sheet, ox + 7, oy + 5, n, kBlack);
  }
}

// Plates 0 and 1 are shields for one or two and for three digits, 2 and 3 the same widths as
// rounded boards (the other road class).
void PlateSheet(Image* sheet, Mask* mask) {
  for (int p = 0; p < 4; ++p) {
    const int ox = 24 * p;
    const int half = (p % 2) ? 11 : 8;  // half width
    const bool shield = p < 2;
    for (int y = 0; y < 16; ++y) {
      int inset = 0;
      if (shield && y >= 10) inset = (y - 9);           // pointed bottom
      if (!shield && (y == 0 || y == 15)) inset = 1;    // rounded corners
      const int left = 12 - half + inset, right = 12 + half - 1 - inset;
      for (int x = left; x <= right; ++x) {
        const bool edge = x == left || x == right || y == 0 || y == 15 || (shield && y >= 10 && (x <= left + 1 || x >= right - 1));
        sheet->Set(ox + x, y, edge ? kDark : kWhite);
        mask->Opaque(ox + x, y);
      }
    }
  }
}

// A horizontal traffic signal: a dark housing with green, yellow and red lamps.
void BigIcon(Image* icon, Mask* mask) {
  for (int y = 9; y < 23; ++y)
    for (int x = 1; x < 31; ++x) {
      icon->Set(x, y, kDark);
      mask->Opaque(x, y);
    }
  for (int y = 23; y < 31; ++y)
    for (int x = 14; x < 18; ++x) {
      icon->Set(x, y, kDark);
      mask->Opaque(x, y);
    }
  const Rgb lamps[3] = {{0, 170, 140}, {250, 200, 0}, {230, 30, 30}};
  for (int i = 0; i < 3; ++i)
    for (int y = 10; y < 22; ++y)
      for (int x = 2 + 10 * i; x < 12 + 10 * i; ++x)
        if (hypot(x - (6.5 + 10 * i), y - 15.5) <= 4.6) icon->Set(x, y, lamps[i]);
}

// Whether (px, py) lies in an arrow pointing up, centred on the cell, turned clockwise by angle.
bool InArrow(double px, double py, double angle) {
  const double c = cos(angle), s = sin(angle);
  // Turn the point back into the upright arrow's frame.
  const double x = c * px + s * py, y = -s * px + c * py;
  if (y >= -7 && y <= -1) return fabs(x) <= (y + 7) * 0.9;  // head
  return y > -1 && y <= 6.5 && fabs(x) <= 2.2;              // shaft
}

// 32 arrows, cell n pointing n / 32 of a turn clockwise from up, on the transparent grey.
void ArrowStrip(Image* strip, Rgb color) {
  const double kPi = 3.14159265358979323846;
  for (int n = 0; n < 32; ++n) {
    const int ox = 16 * (n % 8), oy = 16 * (n / 8);
    const double angle = 2 * kPi * n / 32;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const double px = x - 7.5, py = y - 7.5;
        if (InArrow(px, py, angle)) {
          strip->Set(ox + x, oy + y, color);
          continue;
        }
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = InArrow(px + dx, py + dy, angle);
        if (near) strip->Set(ox + x, oy + y, kBlack);
      }
  }
}

struct Entry {
  int id, part;
  std::vector<uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_vistrel_resources OUT.cpp\n");
    return 2;
  }
  std::vector<Entry> entries;
  {
    Image sheet(96, 16, kBlack);
    Mask mask(96, 16);
    PlateSheet(&sheet, &mask);
    entries.push_back({101, 0, Bmp24(sheet)});
    entries.push_back({104, 0, Bmp1(mask)});
  }
  {
    Image sheet(256, 160, kBlack);
    Mask mask(256, 160);
    MarkSheet(&sheet, &mask);
    entries.push_back({102, 0, Bmp1(mask)});
    entries.push_back({103, 0, Bmp24(sheet)});
  }
  {
    Image icon(32, 32, kBlack);
    Mask mask(32, 32);
    BigIcon(&icon, &mask);
    entries.push_back({105, 0, Bmp24(icon)});
    entries.push_back({105, 1, Bmp1(mask)});
  }
  {
    Image strip(128, 64, kGrey);
    ArrowStrip(&strip, Rgb{20, 60, 230});
    entries.push_back({107, 0, Bmp24(strip)});
    Image strip2(128, 64, kGrey);
    ArrowStrip(&strip2, Rgb{230, 40, 20});
    entries.push_back({108, 0, Bmp24(strip2)});
  }

  const std::string out = argv[1];
  const std::string tmp = out + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) {
    perror(tmp.c_str());
    return 1;
  }
  fprintf(f, "// Generated by make_vistrel_resources; do not edit.\n#include \"vistrel/library_resources.h\"\n\n");
  fprintf(f, "namespace {\n");
  for (const Entry& e : entries) {
    fprintf(f, "const uint8_t kImage%d_%d[] = {", e.id, e.part);
    for (size_t i = 0; i < e.bytes.size(); ++i) fprintf(f, "%s%u,", i % 32 ? "" : "\n", e.bytes[i]);
    fprintf(f, "\n};\n");
  }
  fprintf(f, "}  // namespace\n\nextern const VistrelResource kVistrelResourceTable[];\n");
  fprintf(f, "extern const size_t kVistrelResourceTableCount;\n");
  fprintf(f, "const VistrelResource kVistrelResourceTable[] = {\n");
  for (const Entry& e : entries)
    fprintf(f, "    {%d, %d, kImage%d_%d, sizeof kImage%d_%d},\n", e.id, e.part, e.id, e.part, e.id, e.part);
  fprintf(f, "};\nconst size_t kVistrelResourceTableCount = %zu;\n", entries.size());
  if (fclose(f) != 0 || rename(tmp.c_str(), out.c_str()) != 0) {
    perror(out.c_str());
    return 1;
  }
  return 0;
}
