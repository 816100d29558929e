// Any bytes given to the ".plm" block decoder: it must answer a record, never read past the block.
#include <stdint.h>
#include <stddef.h>

#include "vistrel/plm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CPlmBuilder builder;
  if (size > 0xFFFE) return 0;
  auto r = builder.Parse(data, static_cast<uint32_t>(size));
  // Walk what came out the way the renderer does.
  TileBlock b;
  uint32_t next = 0;
  if (r->blockCount > 0 && r->BlockAt(0, &b, &next)) {
    for (int i = 0; i < b.count; ++i) {
      PlmShapeView s;
      if (!ReadPlmShape(*r, b.ShapeWord(i), &s)) __builtin_trap();
      for (int k = 0; k < s.pointCount; ++k) (void)s.Point(k);
    }
  }
  return 0;
}
