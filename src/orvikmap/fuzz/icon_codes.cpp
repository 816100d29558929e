// Any bytes as the icon code table land2.init (the "Setting" "LandFile"), loaded as the guidance
// panel loads it: line by line, a longer line's rest skipped, comment lines passed over, each line
// parsed into its code and logo kind or ending the table. Nothing is read outside the file or written
// outside a line.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orvikmap/map_inducement.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {
std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    std::string templ = TempFolderBase() + "/orvik-fuzz-icons-XXXXXX";
    const char* made = mkdtemp(templ.data());
    if (!made) abort();
    g_root = made;
    atexit(RemoveRoot);
    Host_SetDeviceRoot(g_root);
    std::filesystem::create_directories(g_root + "/My Flash Disk");
  }
  if (size > (1u << 20)) return 0;
  {
    std::ofstream out(g_root + "/My Flash Disk/land2.init", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CMapInducement inducement;
  (void)inducement.LoadIconCodeTable();
  return 0;
}
