// The image resource file lies on the card, where anything may have written it: whatever its bytes,
// a load either holds a bitmap that blits or holds nothing, and never reads outside the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "wfc/res_image.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/wingdi.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    std::string templ = TempFolderBase() + "/orvik-fuzz-resimage-XXXXXX";
    g_root = mkdtemp(templ.data());
    atexit(RemoveRoot);
    setenv("ORVIK_DISPLAY", "headless", 1);
    Host_SetDeviceRoot(g_root);
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    std::filesystem::create_directories(g_root + "/My Flash Disk");
  }
  {
    std::ofstream out(g_root + "/My Flash Disk/OrvikResource.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  HDC screen = GetDC(nullptr);
  for (int32_t id = 0; id <= 3; ++id) {
    CResImage image;
    if (image.Load(id) == 1) {
      if (!image.GetBitmap()) abort();
      image.Blt(0, 0, 16, 16, nullptr, screen, 0);
      image.TransparentBlt(0, 0, 16, 16, 0, nullptr, screen);
    } else if (image.GetBitmap()) {
      abort();
    }
  }
  ReleaseDC(nullptr, screen);
  return 0;
}
