// Any bytes as "HOLIDAY.DAT", loaded by the holiday calendar and then asked about a few stamps: the
// calendar must load or stay unloaded, never read outside the file or its month masks.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "navcontrol/nc_holiday_calendar.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {
std::string g_root;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = TempFolderBase() + "/orvik-fuzz-holiday-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) abort();
  g_root = made;
  std::filesystem::create_directories(g_root + "/Storage Card/kiwi");
  Host_SetDeviceRoot(g_root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(g_root + "/Storage Card/kiwi/HOLIDAY.DAT", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  NC_HolidayCalendar calendar;
  calendar.Load();
  static const uint8_t kStamps[][8] = {
      {0x20, 0x20, 0x01, 0x01, 0x03, 0x09, 0x00, 0x00},
      {0x20, 0x99, 0x12, 0x31, 0x04, 0x23, 0x59, 0x59},
      {0x20, 0x08, 0x02, 0x30, 0x06, 0x00, 0x00, 0x00},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const uint8_t* stamp : kStamps) {
    if (calendar.Query(stamp) > NC_HOLIDAY_EVE) abort();
  }
  return 0;
}
