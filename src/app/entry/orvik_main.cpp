// The process entry of the program on the host. The application shell's WinMain takes over from
// here once it is built; until then the program has no windows and ends at once.
#include "wincompat/host.h"

int main() {
  (void)Host_GetDeviceRoot();  // fixes the device root for the process from ORVIK_DEVICE_ROOT
  return 0;
}
