// The drawing engine's files as a damaged card can hold them, whole files rather than single blocks:
// the first input byte chooses the file (0: a ".pmm" map tile file, read through its section and
// cell indexes for tiles of every level; 1: a ".plm" logo mark tile file; 2: a ".pli" logo library;
// 3: a ".plx" palette), the rest is its bytes. Every reader answers the absent tile, no icon or the
// colours it could read, never a read outside the file. One target for the four keeps the shared
// fuzzing time.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gridsquare/gridsquare.h"
#include "vistrel/logo_library.h"
#include "vistrel/plm_reader.h"
#include "vistrel/pmm_reader.h"
#include "vistrel/style_table.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

void Put(const std::string& rel, const uint8_t* data, size_t size) {
  std::ofstream out(g_root + "/" + rel, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Walks a record the way the renderer does, so that every shape word it holds is read.
void Walk(const TileRecord* r) {
  uint32_t at = 0;
  for (int i = 0; r && i < r->blockCount; ++i) {
    TileBlock b;
    uint32_t next = 0;
    if (!r->BlockAt(at, &b, &next)) __builtin_trap();
    for (int k = 0; k < b.count; ++k) (void)b.ShapeWord(k);
    at = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    std::string templ = TempFolderBase() + "/orvik-fuzz-tiles-XXXXXX";
    g_root = mkdtemp(templ.data());
    atexit(RemoveRoot);
    Host_SetDeviceRoot(g_root);
    std::filesystem::create_directories(g_root + "/MAP");
  }
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t kind = data[0] & 3;
  ++data;
  --size;
  static CStyleTable styles;
  static bool loaded = (styles.Load(), true);
  (void)loaded;
  int32_t x = 0, y = 0;
  switch (kind) {
    case 0: {
      Put("MAP/5339.pmm", data, size);
      // A fresh reader each time: the cache would answer the keys of the last input.
      CPmmReader reader;
      reader.SetStyles(&styles);
      reader.SetFolder(u"\\MAP");
      for (int level = 1; level <= 13; level += 2)
        for (int sub : {0, 7}) {
          if (!MeshToGrid(533900 + 11 * sub, level, sub % 8, sub % 8, &x, &y)) continue;
          const TileKey key = MakeTileKey(x, y, level);
          const TileRecord* r = nullptr;
          reader.GetTile(key.low, key.high, &r);
          Walk(r);
        }
      break;
    }
    case 1: {
      Put("MAP/5339.plm", data, size);
      CPlmReader reader;
      reader.SetFolder(u"\\MAP");
      for (int sub : {0, 45, 77}) {
        if (!MeshToGrid(533900 + sub, 4, 0, 0, &x, &y)) continue;
        const TileKey key = MakeTileKey(x, y, 4);
        const TileRecord* r = nullptr;
        reader.GetTile(key.low, key.high, &r);
        Walk(r);
      }
      break;
    }
    case 2: {
      Put("MAP/1.pli", data, size);
      LogoPicture picture;
      for (uint16_t code : {1, 0x100, 0x1FF}) (void)LoadLogoPicture(u"\\MAP", code, &picture);
      break;
    }
    default: {
      Put("MAP/NORMAL.plx", data, size);
      CMapPalette palette;
      palette.Import(u"\\MAP\\NORMAL.plx");
      break;
    }
  }
  return 0;
}
