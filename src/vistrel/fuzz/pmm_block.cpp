// Any bytes given to the ".pmm" block decoder: it must answer a record (the absent tile for damage)
// whose every block and shape reads back inside the record, never read past the block.
#include <stddef.h>
#include <stdint.h>

#include "vistrel/pmm_reader.h"
#include "vistrel/style_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CStyleTable* styles = [] {
    auto* s = new CStyleTable;
    s->Load();
    return s;
  }();
  static CPmmBuilder builder;
  builder.SetStyles(styles);
  if (size > 0xFFFE) return 0;
  auto r = builder.Decode(data, static_cast<uint32_t>(size), size > 0 ? data[0] & 15 : 4);
  if (!r) __builtin_trap();  // a tile with no elements is a record without blocks
  uint32_t at = 0;
  for (int i = 0; i < r->blockCount; ++i) {
    TileBlock b;
    uint32_t next = 0;
    if (!r->BlockAt(at, &b, &next)) __builtin_trap();
    for (int k = 0; k < b.count; ++k) {
      const uint32_t w = b.ShapeWord(k);
      bool ok = false;
      switch (b.kind) {
        case kPmmAreas:
        case kPmmLines: {
          PmmShapeView s;
          ok = ReadPmmShape(*r, w, &s);
          for (int p = 0; ok && p < s.pointCount; ++p) (void)s.Point(p);
          break;
        }
        case kPmmTexts: {
          PmmTextView t;
          ok = ReadPmmText(*r, w, &t);
          if (ok) (void)t.Text();
          for (int p = 0; ok && p < t.pathCount; ++p) (void)t.PathPoint(p);
          break;
        }
        case kPmmSheetMarks: {
          PmmSheetMarkView m;
          ok = ReadPmmSheetMark(*r, w, &m);
          break;
        }
        case kPmmPlates: {
          PmmPlateView p;
          ok = ReadPmmPlate(*r, w, &p);
          break;
        }
        case kPmmMarks: {
          PmmMarkView m;
          ok = ReadPmmMark(*r, w, &m);
          break;
        }
      }
      if (!ok) __builtin_trap();
    }
    at = next;
  }
  if (builder.nesting() != 0) __builtin_trap();
  return 0;
}
