// dmt_fread at random offsets through the stream interface: a 4 MB own-format file of assembled
// blocks beside a plain file of the same decoded bytes, both on a temporary device; and random
// 64-byte reads of a 100 KB file with checkpoints (block size 65,528, exponent 4) beside pread of
// its decoded bytes, both at the same offsets; and the same for files of 3, 8 and 20 blocks (the
// search data's larger files) and of 131 (an 8.5 MB one), where a read seldom falls into the block
// the last one decoded. The
// bytes are checked once, after the timed loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pellock/pellock.h"
#include "pellock_bench_dictionary.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct Files {
  TempDeviceRoot dev;
  BenchStream large = MakeBenchStream(4u << 20, 65528, 4);
  BenchStream small = MakeBenchStream(100000, 65528, 4);
  std::vector<uint32_t> offsets;  // of the 64-byte reads of the small file
  Files() {
    dev.Write("own.mdf", std::string(large.file.begin(), large.file.end()));
    dev.Write("plain.dat", std::string(large.decoded.begin(), large.decoded.end()));
    dev.Write("small.mdf", std::string(small.file.begin(), small.file.end()));
    dev.Write("small.dat", std::string(small.decoded.begin(), small.decoded.end()));
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i)
      offsets.push_back(rng() % static_cast<uint32_t>(small.decoded.size() - 64));
  }
};

Files& TheFiles() {
  static Files f;
  return f;
}

// A file of the given number of blocks, its decoded bytes beside it, and the offsets of its reads.
struct BlocksFile {
  BenchStream s;
  std::string name;
  std::vector<uint32_t> offsets;
  explicit BlocksFile(uint32_t blocks)
      : s(MakeBenchStream(blocks * 65528u - 1000u, 65528, 4)), name("b" + std::to_string(blocks)) {
    TheFiles().dev.Write(name + ".mdf", std::string(s.file.begin(), s.file.end()));
    TheFiles().dev.Write(name + ".dat", std::string(s.decoded.begin(), s.decoded.end()));
    std::mt19937 rng(blocks);
    for (int i = 0; i < 50000; ++i) offsets.push_back(rng() % static_cast<uint32_t>(s.decoded.size() - 64));
  }
};

BlocksFile& FileOfBlocks(int64_t blocks) {
  static BlocksFile three(3), eight(8), twenty(20);
  if (blocks == 131) {
    static BlocksFile large(131);  // made only when asked for: 8.5 MB
    return large;
  }
  return blocks == 3 ? three : blocks == 8 ? eight : twenty;
}

bool Same(const uint8_t* got, const std::vector<uint8_t>& decoded, uint32_t pos, uint32_t n) {
  return std::memcmp(got, decoded.data() + pos, n) == 0;
}

void Reads(benchmark::State& state, const char16_t* path) {
  Files& f = TheFiles();
  dmt_file* s = dmt_fopen(1, path, u"rb");
  if (!s) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t size = static_cast<uint32_t>(f.large.decoded.size());
  std::mt19937 rng(2);
  uint8_t buf[256];
  for (auto _ : state) {
    dmt_fseek(s, static_cast<int32_t>(rng() % (size - n)), 0);
    benchmark::DoNotOptimize(dmt_fread(buf, 1, n, s));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * n);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t pos = rng() % (size - n);
    dmt_fseek(s, static_cast<int32_t>(pos), 0);
    if (dmt_fread(buf, 1, n, s) != n || !Same(buf, f.large.decoded, pos, n)) {
      state.SkipWithError("wrong bytes");
      break;
    }
  }
  dmt_fclose_x(s, 1);
}

void OwnFormat(benchmark::State& state) { Reads(state, u"\\own.mdf"); }
void PlainFile(benchmark::State& state) { Reads(state, u"\\plain.dat"); }
BENCHMARK(OwnFormat)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(PlainFile)->Arg(4)->Arg(64)->Arg(256);

// The same 200,000 offsets through dmt_fseek + dmt_fread and through pread.
void Random64Own(benchmark::State& state, const char16_t* path, const std::vector<uint32_t>& offsets,
                 const std::vector<uint8_t>& decoded) {
  dmt_file* s = dmt_fopen(1, path, u"rb");
  if (!s) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t buf[64];
  size_t i = 0;
  for (auto _ : state) {
    dmt_fseek(s, static_cast<int32_t>(offsets[i]), 0);
    benchmark::DoNotOptimize(dmt_fread(buf, 1, 64, s));
    if (++i == offsets.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  for (uint32_t pos : offsets) {
    dmt_fseek(s, static_cast<int32_t>(pos), 0);
    if (dmt_fread(buf, 1, 64, s) != 64 || !Same(buf, decoded, pos, 64)) {
      state.SkipWithError("wrong bytes");
      break;
    }
  }
  dmt_fclose_x(s, 1);
}

void Random64Pread(benchmark::State& state, const std::string& name, const std::vector<uint32_t>& offsets,
                   const std::vector<uint8_t>& decoded) {
  const int fd = open(TheFiles().dev.HostPath(name).c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t buf[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pread(fd, buf, 64, offsets[i]));
    if (++i == offsets.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  for (uint32_t pos : offsets) {
    if (pread(fd, buf, 64, pos) != 64 || !Same(buf, decoded, pos, 64)) {
      state.SkipWithError("wrong bytes");
      break;
    }
  }
  close(fd);
}

void Random64OwnFormat(benchmark::State& state) {
  Random64Own(state, u"\\small.mdf", TheFiles().offsets, TheFiles().small.decoded);
}
void Random64Pread(benchmark::State& state) {
  Random64Pread(state, "small.dat", TheFiles().offsets, TheFiles().small.decoded);
}
BENCHMARK(Random64OwnFormat);
BENCHMARK(Random64Pread);

void Random64OwnFormatOfBlocks(benchmark::State& state) {
  BlocksFile& f = FileOfBlocks(state.range(0));
  const std::u16string path = u"\\" + std::u16string(f.name.begin(), f.name.end()) + u".mdf";
  Random64Own(state, path.c_str(), f.offsets, f.s.decoded);
}
void Random64PreadOfBlocks(benchmark::State& state) {
  BlocksFile& f = FileOfBlocks(state.range(0));
  Random64Pread(state, f.name + ".dat", f.offsets, f.s.decoded);
}
BENCHMARK(Random64OwnFormatOfBlocks)->Arg(3)->Arg(8)->Arg(20)->Arg(131);
BENCHMARK(Random64PreadOfBlocks)->Arg(3)->Arg(8)->Arg(20)->Arg(131);

}  // namespace
