// Every test of the library sees device-like memory figures (32 MiB free), whatever the host has.
#include "pellock_test_util.h"

namespace {
const DeviceMemory g_device_memory;
}
