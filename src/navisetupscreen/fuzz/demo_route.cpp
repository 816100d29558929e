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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RunDeviceRoot().Write("My Flash Disk/demo.pdr", std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::u16string> lines;
  LoadTextLines(u"\\My Flash Disk\\demo.pdr", &lines);
  NAVISET_DemoRoute route;
  route.viaCount = 7;  // a mark a refused file leaves as it is
  const bool taken = NAVISET_ParseDemoRoute(lines, &route);
  if (taken ? route.viaCount > 5 : route.viaCount != 7) __builtin_trap();
  return 0;
}
