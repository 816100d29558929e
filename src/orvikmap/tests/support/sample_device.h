// The sample's device folder as the map screen reads it, written by the scripts and writers the
// sample itself is made with: the settings, layouts, interface images and icon code file
// (scripts/lib/write-settings, with the build's OrvikResource.dat) and, on request, the day palette
// and the drawing tiles of the sample map.
#pragma once

#include <cstdlib>
#include <string>

namespace maptest {

// The sample map's centre (1/256 arc-second): a crossing in the middle of its network.
constexpr long kSampleLongitude = static_cast<long>(139.6905 * 3600 * 256);
constexpr long kSampleLatitude = static_cast<long>(35.6230 * 3600 * 256);

// true when everything was written.
inline bool WriteSampleDevice(const std::string& root, bool withMap) {
  const std::string source = ORVIK_SOURCE_DIR, bin = ORVIK_BIN_DIR, flash = root + "/My Flash Disk";
  std::string command = "'" + source + "/scripts/lib/write-settings' '" + root + "' '" + bin + "/..'";
  if (withMap)
    command += " && '" + bin + "/tilewrite' palette '" + source + "/assets/vistrel/normal.txt' '" + flash +
               "/NORMAL.plx' && mkdir -p '" + flash + "/MAP' && '" + bin + "/pmm_tiles' '" + source +
               "/assets/map/sample.map' '" + flash + "/MAP' >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace maptest
