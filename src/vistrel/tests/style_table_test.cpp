// Style tables and the palette, spot-checked against values worked by hand from the table rules.
#include <gtest/gtest.h>

#include <string>

#include "told_damage.h"
#include "tilewriter/tile_writer.h"
#include "vistrel/style_table.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Entries are checked through the luma and chroma steps, where integer division drops the fraction
// toward zero. For 00FF00 the red part 1 becomes (-191 * 80) / 100 = -152, and + 192 gives 40;
// rounding down would give 39.
TEST(MapPalette, DefaultColoursTruncateTowardZero) {
  CMapPalette p;
  p.InitDefault();
  EXPECT_EQ(p.colorMode, 0);
  struct Case {
    int index;
    // A COLORREF keeps red in its low byte, so 0x00F028 reads as red 40, green 240, blue 0.
    COLORREF want;
  } cases[] = {
      {7, 0xFFF2F2},  // white: Y 255, no chroma; blue pushed to 286, clamped
      {0, 0x002727},  // black: (-192 * 80) / 100 = -153, + 192 = 39
      {8, 0xD3507F},
      // 00FF00: Y 149, Cr -106 (a floor gives -107), Cb -84; R1 1, G1 252, B1 1 -> 40, 240, 0.
      {2, 0x00F028},
      // FF0000: Y 29, Cr -20, Cb 127 (clamped); R1 1, G1 0, B1 254 -> 40, 39, 255.
      {4, 0xFF2728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(p.colors[c.index], c.want);
    EXPECT_EQ(PaletteColor(&p, c.index), c.want);
  }
  // Index 256 is one past the last entry; it answers 0, as a null palette does, so a caller cannot
  // tell either from black.
  EXPECT_EQ(PaletteColor(&p, 256), 0u);
  EXPECT_EQ(PaletteColor(nullptr, 0), 0u);
}

// The mode is applied when a colour is looked up: entry 1 is stored once and answers differently
// as colorMode changes.
TEST(MapPalette, ColourModes) {
  CMapPalette p;
  p.colors[1] = RGB(100, 200, 50);  // Y = 0.114 * 50 + 0.587 * 200 + 0.299 * 100 = 153.0
  p.colors[2] = RGB(10, 10, 10);    // Y = 10
  p.colorMode = kPaletteGrey;
  EXPECT_EQ(PaletteColor(&p, 1), RGB(153, 153, 153));
  p.colorMode = kPaletteTinted;
  // Tinting adds 30 to the grey for red, keeps it for green and takes 30 off for blue. Entry 2 has
  // grey 10, so its blue would be -20 and is held at 0.
  EXPECT_EQ(PaletteColor(&p, 1), RGB(183, 153, 123));
  EXPECT_EQ(PaletteColor(&p, 2), RGB(40, 10, 0));
}

TEST(MapPalette, ImportReadsWholeValuesOnly) {
  ToldDamage told;
  TempDeviceRoot dev;
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(WritePlx({0x112233, 0x445566, 0x778899}, &bytes, &err));
  bytes.push_back(0xAB);  // a partial fourth value
  bytes.push_back(0xCD);
  // The string is built from a byte range because each of these colours has a zero byte, which
  // would end a C string early. The file has 3 * 4 + 2 = 14 bytes.
  dev.Write("My Flash Disk/pal.plx", std::string(bytes.begin(), bytes.end()));
  CMapPalette p;
  p.InitDefault();
  const COLORREF keep = p.colors[3];
  EXPECT_EQ(p.Import(u"\\My Flash Disk\\pal.plx"), 0u);
  EXPECT_EQ(p.colors[0], 0x112233u);
  EXPECT_EQ(p.colors[2], 0x778899u);
  // The two leftover bytes change nothing: entry 3 still has its default colour.
  EXPECT_EQ(p.colors[3], keep);
  // A missing file is reported by the failure code alone and adds no text to the list checked
  // below.
  EXPECT_EQ(p.Import(u"\\My Flash Disk\\none.plx"), 0x80004005u);
  // The colour cut in two is told, by name; so is a file with no colour at all. A shorter palette
  // and a longer file are sound.
  dev.Write("My Flash Disk/empty.plx", "");
  EXPECT_EQ(p.Import(u"\\My Flash Disk\\empty.plx"), 0u);
  EXPECT_EQ(told.Texts(), (std::vector<std::u16string>{
                              u"\\My Flash Disk\\pal.plx: the last colour is cut short (the file has 14 bytes; each colour has 4)",
                              u"\\My Flash Disk\\empty.plx: no colour (the file has 0 bytes; each colour has 4)"}));

  // More than 256 values: the rest is not read.
  std::vector<uint32_t> many(256, 0x010203);
  ASSERT_TRUE(WritePlx(many, &bytes, &err));
  // One whole value more makes 257 * 4 = 1028 bytes, so no colour is cut and the message count
  // below stays at two.
  bytes.insert(bytes.end(), {9, 9, 9, 0});
  dev.Write("My Flash Disk/big.plx", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(p.Import(u"\\My Flash Disk\\big.plx"), 0u);
  EXPECT_EQ(p.colors[255], 0x010203u);
  EXPECT_EQ(told.Texts().size(), 2u);
}

// A table is found by kind and selector together: selector 16 gives 28 rows for kind 1 but 32 for
// kind 2. Pairs that name no table answer a count of 0.
TEST(StyleTable, SelectionAndSpotValues) {
  CStyleTable t;
  t.Load();
  struct Sel {
    int kind, selector, count;
  } sels[] = {{1, 16, 28}, {1, 32, 43}, {2, 48, 64}, {2, 64, 32}, {2, 16, 32},
              {2, 32, 32}, {3, 0, 32},  {3, 64, 3},  {5, 7, 1},   {1, 48, 0},
              {2, 0, 0},   {3, 16, 0},  {4, 0, 0}};
  for (const Sel& s : sels) {
    SCOPED_TRACE(std::to_string(s.kind) + "/" + std::to_string(s.selector));
    EXPECT_EQ(SelectStyleTable(&t, s.kind, s.selector).count, s.count);
  }

  struct Area {
    // Borrowed from the style table, so these rows have to be read before Free at the end.
    const AreaStyle* table;
    int i;
    AreaStyle want;
  } areas[] = {
      {t.areaStyles16.get(), 0, {1, 28, 1}},   {t.areaStyles16.get(), 5, {1, 33, 0}},
      {t.areaStyles16.get(), 8, {1, 36, 1}},   {t.areaStyles16.get(), 9, {2, 37, 1}},
      {t.areaStyles16.get(), 26, {1, 138, 0}}, {t.areaStyles16.get(), 27, {1, 139, 0}},
      {t.areaStyles32.get(), 18, {2, 87, 1}},  {t.areaStyles32.get(), 19, {8, 88, 1}},
      {t.areaStyles32.get(), 28, {8, 97, 1}},  {t.areaStyles32.get(), 39, {8, 108, 1}},
      {t.areaStyles32.get(), 41, {1, 140, 0}}, {t.areaStyles32.get(), 42, {1, 141, 0}},
  };
  for (const Area& a : areas) {
    SCOPED_TRACE(a.i);
    EXPECT_EQ(a.table[a.i].layer, a.want.layer);
    EXPECT_EQ(a.table[a.i].color, a.want.color);
    EXPECT_EQ(a.table[a.i].outline, a.want.outline);
  }

  // In the first 32 rows of lineStyles48 the samples take colour 8 + row % 8: row 13 gives 13 and
  // is dashed, row 17 gives 9 at width 2, and row 31 gives 15 with both.
  struct Line {
    const LineStyle* table;
    int i;
    LineStyle want;
  } lines[] = {
      {t.lineStyles48.get(), 0, {4, 8, 0, 1}},    {t.lineStyles48.get(), 13, {4, 13, 1, 1}},
      {t.lineStyles48.get(), 17, {4, 9, 0, 2}},   {t.lineStyles48.get(), 31, {4, 15, 1, 2}},
      {t.lineStyles48.get(), 40, {4, 144, 0, 1}}, {t.lineStyles48.get(), 50, {4, 154, 0, 1}},
      {t.lineStyles48.get(), 63, {4, 151, 0, 1}}, {t.lineStyles64.get(), 5, {16, 173, 128, 1}},
      {t.lineStyles16.get(), 2, {2, 20, 0, 1}},   {t.lineStyles16.get(), 7, {2, 0, 0, 0}},
      {t.lineStyles16.get(), 12, {2, 22, 1, 1}},  {t.lineStyles16.get(), 30, {2, 24, 1, 2}},
      {t.lineStyles32.get(), 7, {8, 65, 0, 1}},   {t.lineStyles32.get(), 9, {4, 59, 1, 1}},
      {t.lineStyles32.get(), 20, {4, 62, 0, 2}},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.i);
    EXPECT_EQ(l.table[l.i].layer, l.want.layer);
    EXPECT_EQ(l.table[l.i].color, l.want.color);
    // Compared as a number, not as yes or no, since row 5 of lineStyles64 holds 128 here.
    EXPECT_EQ(l.table[l.i].dashed, l.want.dashed);
    EXPECT_EQ(l.table[l.i].width, l.want.width);
  }

  const std::u16string gothic = u"ＭＳゴシック", mincho = u"ＭＳ明朝";
  struct Text {
    int i;
    uint16_t color;
    const std::u16string* face;
    uint16_t height, weight, framed;
  } texts[] = {
      {0, 118, &gothic, 12, 200, 0}, {1, 119, &mincho, 12, 200, 0}, {2, 120, &gothic, 12, 600, 0},
      {5, 123, &gothic, 12, 0, 0},   {14, 132, &gothic, 11, 0, 0},  {15, 133, &gothic, 12, 0, 1},
      {17, 213, &mincho, 12, 200, 0}, {18, 214, &gothic, 12, 600, 0}, {24, 220, &gothic, 12, 200, 0},
      {30, 226, &gothic, 11, 0, 0},  {31, 227, &gothic, 12, 0, 1},
  };
  for (const Text& x : texts) {
    SCOPED_TRACE(x.i);
    const TextStyle& s = t.textStyles[x.i];
    EXPECT_EQ(s.layer, 128);
    EXPECT_EQ(s.color, x.color);
    // Wrapping the name in a string compares its characters rather than an address.
    EXPECT_EQ(std::u16string(s.faceName), *x.face);
    EXPECT_EQ(s.height, x.height);
    EXPECT_EQ(s.weight, x.weight);
    EXPECT_EQ(s.charSet, 128);
    EXPECT_EQ(s.framed, x.framed);
    EXPECT_EQ(s.italic | s.underline | s.strikeOut, 0);
  }
  EXPECT_EQ(t.markTextStyles[2].color, 210);
  EXPECT_EQ(t.markTextStyles[2].height, 11);
  EXPECT_EQ(t.markTextStyles[2].layer, 64);
  EXPECT_EQ(t.plateStyle[0].height, 9);
  EXPECT_EQ(SelectStyleTable(&t, 2, 48).Layer(3), 4);
  EXPECT_EQ(SelectStyleTable(&t, 1, 32).Layer(19), 8);
  // The table has 43 rows, so row 43 is just past its end and answers layer 0.
  EXPECT_EQ(SelectStyleTable(&t, 1, 32).Layer(43), 0);

  t.Free();
  // A pair that gave 64 rows before Free now gives a view that tests false, which callers can
  // check before using a table.
  EXPECT_FALSE(SelectStyleTable(&t, 2, 48));
}

}  // namespace
