// Any bytes as a ".prm" road file ("5339.prm"): the cells of its square are loaded through its index
// and their blocks parsed, as the matcher's loader does. Each cell gives its polylines, none, or
// "not loaded", never a read outside the file or its block. Started with a corpus folder, it first
// writes a file of the road file writer there as a seed.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prmwriter/prm_writer.h"
#include "snaptor/road_file.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// The south-west corner of first-level square 5339 (35°20' N, 139° E) in 1/256 arc-second.
constexpr int32_t kWest = 139 * 3600 * 256;
constexpr int32_t kSouth = 53 * 40 * 60 * 256;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Cells 0, 1 and 4095 of the square, one polyline each way of two classes.
  PrmBlocks blocks;
  std::string error;
  for (int32_t entry : {0, 1, 4095}) {
    std::vector<uint8_t> block;
    const std::vector<PrmCellPolyline> lines = {{PrmAttribute(kPrmClassNational, kPrmDirBoth), {{0, 0}, {2047, 2047}}},
                                                {PrmAttribute(kPrmClassMinor, kPrmDirOneWay), {{5, 900}, {300, 905}, {2000, 40}}}};
    if (!WritePrmBlock(lines, PrmBlockOptions{entry == 1 ? 3 : 0}, &block, &error)) abort();
    blocks[entry] = block;
  }
  std::vector<uint8_t> file;
  if (!WritePrmFile(blocks, &file, &error)) abort();
  for (int i = 1; i < *argc; ++i) {
    const std::string dir = (*argv)[i];
    if (dir.empty() || dir[0] == '-' || !std::filesystem::is_directory(dir)) continue;
    std::ofstream(dir + "/seed_5339.prm", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RunDeviceRoot().Write("ROAD/5339.prm", std::string(reinterpret_cast<const char*>(data), size));
  std::vector<MatchPolyline> lines;
  // Cells at the square's corners, edges and middle: the first and last index entries among them.
  for (int32_t col : {0, 1, 31, 63})
    for (int32_t row : {0, 1, 31, 63}) {
      lines.clear();
      (void)Snaptor_LoadCell(u"\\ROAD", kCellLevel, kWest + col * kCellWidth, kSouth + row * kCellHeight, &lines);
    }
  return 0;
}
