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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RunDeviceRoot().Write("My Flash Disk/land2.init", std::string(reinterpret_cast<const char*>(data), size));
  CMapInducement inducement;
  (void)inducement.LoadIconCodeTable();
  return 0;
}
