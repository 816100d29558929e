// Arbitrary bytes as a file on the device: recognising and opening it must never crash, overrun
// or leak, whatever the header, index, directory or update tables claim.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "pellock/detail/crc.h"
#include "pellock/detail/iocontext.h"
#include "pellock/pellock.h"
#include "wincompat/testing/temp_device.h"

namespace {

void DeviceFigures(dmt_memory_figures* f) {
  f->total_phys = 64ull << 20;
  f->avail_virtual = 32ull << 20;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDeviceRoot* dev = [] {
    dmt_set_memory_source(DeviceFigures);
    return new TempDeviceRoot();
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Random bytes almost never carry a valid header CRC-8: mend it on half of the inputs so that
  // the index, directory and update-table readers behind it are reached too.
  if (size >= 12 && (data[size - 1] & 1)) {
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    size_t at = b[0] == 0xAC ? 28 : ((b[0] & 0xF0) == 0xA0 && (b[1] & 0xF0) == 0xC0 ? 8 : 11);
    if (at < size) b[at] = dmt_crc8(b, at);
  }
  dev->Write("Data/f.mdf", bytes);
  int32_t version = 0;
  dmt_file_type(u"\\Data\\f.mdf", &version);
  for (const char16_t* mode : {u"rb", u"g", u"c"}) {
    int32_t err = 0;
    dmt_file* f = dmt_fopen_x(1, u"\\Data\\f.mdf", mode, &err);
    if (f) {
      uint8_t buf[64];
      dmt_fread(buf, 1, sizeof buf, f);
      dmt_fseek(f, 3, 2);
      dmt_fread(buf, 1, sizeof buf, f);
      dmt_fget_file_size(f);
      dmt_fclose(f);
    }
  }
  int32_t err = 0;
  if (dmt_file* m = dmt_fmmopen_x(1, u"\\Data\\f.mdf", u"rb", &err)) dmt_fclose(m);
  return 0;
}
