// Any bytes as the demonstration route demo.pdr (the "Setting" "DemoRouteSettingFile"), read as the
// application settings page reads it: its lines, then the start, the via points, the destination and
// the route condition. The reader takes a route of that form or refuses the file, leaving the route
// as it was; nothing is read outside the file or written outside the route.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/user_text.h"
#include "navisetupscreen/app_set_screen.h"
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
    std::string templ = TempFolderBase() + "/orvik-fuzz-demo-XXXXXX";
    const char* made = mkdtemp(templ.data());
    if (!made) abort();
    g_root = made;
    atexit(RemoveRoot);
    Host_SetDeviceRoot(g_root);
    std::filesystem::create_directories(g_root + "/My Flash Disk");
  }
  if (size > (1u << 20)) return 0;
  {
    std::ofstream out(g_root + "/My Flash Disk/demo.pdr", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::u16string> lines;
  LoadTextLines(u"\\My Flash Disk\\demo.pdr", &lines);
  NAVISET_DemoRoute route;
  route.viaCount = 7;  // a mark a refused file leaves as it is
  const bool taken = NAVISET_ParseDemoRoute(lines, &route);
  if (taken ? route.viaCount > 5 : route.viaCount != 7) __builtin_trap();
  return 0;
}
