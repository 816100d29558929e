// pellock-pack encode [--dict FILE.msd [--embed | --named]] [--block-size N] [--checkpoints E]
//                     IN OUT.mdf
// pellock-pack decode IN.mdf OUT
// pellock-pack learn [--kind 1|2] [--incremental] [--piece N] [--seeds V] [--margin R]
//                    DICT.msd FILES...
//                    (--piece, --seeds: the counting's piece bytes and kept positions per seed;
//                    --margin: construction's rank margin, parameter 3)
// pellock-pack seed STATS.msd SAMPLE          (appends the sample's statistics)
// pellock-pack finalize STATS.msd DICT.msd
// pellock-pack container --dict DICT.msd OUT.mdf FILES...
// pellock-pack list CONTAINER.mdf
// pellock-pack defrag IN.mdf OUT.mdf
// pellock-pack convert --version 0|1|2 [--dict TARGET.msd] IN.mdf OUT.mdf
//                     (TARGET.msd: the target's dictionary where IN embeds none)
// pellock-pack reads FILE.mdf N       (N random 64-byte reads through dmt_fread: microseconds each)
//
// Paths are host paths; the device root is the file system's root, so the library's device paths
// are the absolute paths with backslashes. With --named the dictionary's bare file name goes into
// the header and the dictionary is expected beside OUT; without --embed or --named a reader finds
// it as OUT's name with ".msd" beside OUT. Without --dict every block is stored.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pellock/pellock.h"
#include "wincompat/host.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pellock-pack encode [--dict FILE.msd [--embed | --named]] [--block-size N] "
               "[--checkpoints E] IN OUT.mdf\n"
               "       pellock-pack decode IN.mdf OUT\n"
               "       pellock-pack learn [--kind 1|2] [--incremental] [--piece N] [--seeds V] "
               "[--margin R] DICT.msd FILES...\n"
               "       pellock-pack seed STATS.msd SAMPLE\n"
               "       pellock-pack finalize STATS.msd DICT.msd\n"
               "       pellock-pack container --dict DICT.msd OUT.mdf FILES...\n"
               "       pellock-pack list CONTAINER.mdf\n"
               "       pellock-pack defrag IN.mdf OUT.mdf\n"
               "       pellock-pack convert --version 0|1|2 [--dict TARGET.msd] IN.mdf OUT.mdf\n"
               "       pellock-pack reads FILE.mdf N\n");
  return 2;
}

// The device path of a host path under the root "/".
std::u16string DevicePath(const std::string& host) {
  const std::string abs = std::filesystem::absolute(host).lexically_normal().string();
  std::u16string out;
  for (unsigned char ch : abs) {
    if (ch >= 0x80) return {};  // names are passed as ASCII here; others are refused
    out.push_back(ch == '/' ? u'\\' : static_cast<char16_t>(ch));
  }
  return out;
}

bool Number(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int Encode(int argc, char** argv) {
  std::string dict;
  bool embed = false, named = false;
  long block_size = 65528, exponent = 0;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dict" && i + 1 < argc) dict = argv[++i];
    else if (a == "--embed") embed = true;
    else if (a == "--named") named = true;
    else if (a == "--block-size" && i + 1 < argc && Number(argv[++i], 16, 65528, &block_size)) continue;
    else if (a == "--checkpoints" && i + 1 < argc && Number(argv[++i], 0, 15, &exponent)) continue;
    else if (!a.empty() && a[0] != '-') files.push_back(a);
    else return Usage();
  }
  if (files.size() != 2 || (embed && named) || ((embed || named) && dict.empty())) return Usage();
  const std::u16string in = DevicePath(files[0]), out = DevicePath(files[1]);
  if (in.empty() || out.empty()) return Usage();
  int32_t err = 0;
  dmt_file* s = dmt_fopen_x(1, in.c_str(), u"e", &err);
  if (!s) {
    std::fprintf(stderr, "pellock-pack: cannot read %s (%d)\n", files[0].c_str(), err);
    return 1;
  }
  dmt_fset(s, 7, static_cast<int32_t>(block_size));
  dmt_fset(s, 16, static_cast<int32_t>(exponent));
  dmt_file* d = nullptr;
  if (!dict.empty()) {
    const std::u16string dp = DevicePath(dict);
    d = dp.empty() ? nullptr : dmt_fopen(0, dp.c_str(), u"rb");
    if (!d) {
      std::fprintf(stderr, "pellock-pack: cannot read %s\n", dict.c_str());
      dmt_fclose_x(s, 1);
      return 1;
    }
  }
  int32_t rc = dmt_fload_dict(s, d);
  if (d) dmt_fclose(d);
  // Without a dictionary every block is stored, and an empty dictionary is embedded so that the
  // file reads on its own.
  if (rc == 0 && (embed || dict.empty())) rc = dmt_fset_flag(s, 0x4002, 1);
  if (rc == 0 && named) {
    const std::u16string name = DevicePath(dict).substr(DevicePath(dict).rfind(u'\\') + 1);
    rc = dmt_fset_string(s, 0x3001, name.c_str());
    if (rc == 0) rc = dmt_fset_flag(s, 0x4007, 1);
  }
  if (rc == 0) rc = dmt_fencode(s, out.c_str());
  dmt_fclose_x(s, 1);
  if (rc < 0) {
    std::fprintf(stderr, "pellock-pack: encoding failed (%d)\n", rc);
    return 1;
  }
  return 0;
}

int Decode(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::u16string in = DevicePath(argv[0]);
  int32_t err = 0;
  dmt_file* s = in.empty() ? nullptr : dmt_fopen_x(1, in.c_str(), u"rb", &err);
  if (!s) {
    std::fprintf(stderr, "pellock-pack: cannot open %s (%d)\n", argv[0], err);
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    dmt_fclose_x(s, 1);
    std::fprintf(stderr, "pellock-pack: cannot write %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> buf(65536);
  int status = 0;
  for (;;) {
    const uint32_t n = dmt_fread(buf.data(), 1, static_cast<uint32_t>(buf.size()), s);
    if (n == 0) {
      const int32_t e = dmt_ferror(s);
      if (e != 0 && e != -22) {
        std::fprintf(stderr, "pellock-pack: reading failed (%d)\n", e);
        status = 1;
      }
      break;
    }
    if (std::fwrite(buf.data(), 1, n, out) != n) {
      status = 1;
      break;
    }
  }
  if (std::fclose(out) != 0) status = 1;
  dmt_fclose_x(s, 1);
  return status;
}

// A stream for learning of the kind, without a file: its model made empty, a learner with room
// for the symbols a device's search data needs.
dmt_file* LearningStream(int32_t kind, const char16_t* sample) {
  dmt_file* s = dmt_fopen(kind, sample, sample ? u"s" : u"cs");
  if (!s) return nullptr;
  if (dmt_fload_dict(s, nullptr) != 0 || (kind == 2 && dmt_fset(s, 8, 65536) != 0)) {
    dmt_fclose_x(s, 1);
    return nullptr;
  }
  return s;
}

int Failed(const char* what, int32_t rc) {
  std::fprintf(stderr, "pellock-pack: %s failed (%d)\n", what, rc);
  return 1;
}

int Learn(int argc, char** argv) {
  long kind = 1, piece = 0, seeds = -1, margin = -1;
  bool incremental = false;
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc && Number(argv[++i], 1, 2, &kind)) continue;
    else if (a == "--piece" && i + 1 < argc && Number(argv[++i], 64, 65532, &piece)) continue;
    else if (a == "--seeds" && i + 1 < argc && Number(argv[++i], 0, 255, &seeds)) continue;
    else if (a == "--margin" && i + 1 < argc && Number(argv[++i], 0, 1000000, &margin)) continue;
    else if (a == "--incremental") incremental = true;
    else if (!a.empty() && a[0] != '-') files.push_back(a);
    else return Usage();
  }
  if (files.size() < 2) return Usage();
  std::vector<std::u16string> paths;
  for (const std::string& f : files) {
    paths.push_back(DevicePath(f));
    if (paths.back().empty()) return Usage();
  }
  std::vector<const char16_t*> list;
  for (size_t i = 1; i < paths.size(); ++i) list.push_back(paths[i].c_str());
  dmt_file* s = LearningStream(static_cast<int32_t>(kind), nullptr);
  if (!s) return Failed("learning", -3);
  // The counting's and construction's settings mean nothing to the pair-merging learner, which
  // refuses them.
  if ((piece && dmt_fset(s, 5, static_cast<int32_t>(piece)) != 0) ||
      (seeds >= 0 && dmt_fset(s, 6, static_cast<int32_t>(seeds)) != 0) ||
      (margin >= 0 && dmt_fset(s, 3, static_cast<int32_t>(margin)) != 0)) {
    dmt_fclose_x(s, 1);
    return Usage();
  }
  const int32_t rc = wfs_fseed(s, paths[0].c_str(), incremental ? 1 : 0,
                               static_cast<uint32_t>(list.size()), list.data());
  dmt_fclose_x(s, 1);
  return rc < 0 ? Failed("learning", rc) : 0;
}

int Seed(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::u16string stats = DevicePath(argv[0]), sample = DevicePath(argv[1]);
  if (stats.empty() || sample.empty()) return Usage();
  dmt_file* s = LearningStream(1, sample.c_str());
  if (!s) return Failed("reading the sample", -20);
  const int32_t rc = dmt_fseed(s, stats.c_str(), 1);
  dmt_fclose_x(s, 1);
  return rc < 0 ? Failed("seeding", rc) : 0;
}

int Finalize(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::u16string stats = DevicePath(argv[0]), dict = DevicePath(argv[1]);
  if (stats.empty() || dict.empty()) return Usage();
  // Construction sorts in the statistics file's free space behind its end: read and write.
  dmt_file* st = dmt_fopen(0, stats.c_str(), u"r+");
  if (!st) return Failed("opening the statistics", -5);
  dmt_file* s = LearningStream(1, nullptr);
  int32_t rc = s ? dmt_fset_ptr(s, 0x2009, dmt_fget_ptr(st, 0x2007)) : -3;
  if (rc == 0) rc = dmt_ffinalize(s, dict.c_str());
  if (s) dmt_fclose_x(s, 1);
  dmt_fclose_x(st, 1);
  return rc < 0 ? Failed("finalizing", rc) : 0;
}

int Container(int argc, char** argv) {
  if (argc < 4 || std::string(argv[0]) != "--dict") return Usage();
  std::vector<std::u16string> paths;
  for (int i = 1; i < argc; ++i) {
    paths.push_back(DevicePath(argv[i]));
    if (paths.back().empty()) return Usage();
  }
  std::vector<const char16_t*> list;
  for (size_t i = 2; i < paths.size(); ++i) list.push_back(paths[i].c_str());
  dmt_file* s = dmt_fopen(1, nullptr, u"ce");
  if (!s) return Failed("encoding", -3);
  // The container names its dictionary, which lies beside it.
  const std::u16string name = paths[0].substr(paths[0].rfind(u'\\') + 1);
  int32_t rc = dmt_fset_string(s, 0x3001, name.c_str());
  if (rc == 0) rc = dmt_fset_flag(s, 0x4007, 1);
  if (rc == 0) rc = wfs_fencode(s, paths[1].c_str(), paths[0].c_str(),
                                static_cast<uint32_t>(list.size()), list.data());
  dmt_fclose_x(s, 1);
  return rc < 0 ? Failed("encoding", rc) : 0;
}

int List(int argc, char** argv) {
  if (argc != 1) return Usage();
  const std::u16string path = DevicePath(argv[0]);
  int32_t err = 0;
  wfs_container* box = path.empty() ? nullptr : wfs_container_open(path.c_str(), &err);
  if (!box) return Failed("opening the container", err);
  char16_t** names = nullptr;
  const int32_t n = wfs_fdiry(box, &names);
  for (int32_t i = 0; i < n && names && names[i]; ++i) {
    std::string line;
    for (const char16_t* c = names[i]; *c; ++c) line.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    std::printf("%s\n", line.c_str());
  }
  std::free(names);
  wfs_container_close(box);
  return n < 0 ? Failed("listing", n) : 0;
}

int Defrag(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::u16string in = DevicePath(argv[0]), out = DevicePath(argv[1]);
  int32_t err = 0;
  dmt_file* s = in.empty() || out.empty() ? nullptr : dmt_fopen_x(1, in.c_str(), u"rb", &err);
  if (!s) return Failed("opening", err);
  const int32_t rc = dmt_fdefrag(s, out.c_str());
  dmt_fclose_x(s, 1);
  return rc < 0 ? Failed("defragmenting", rc) : 0;
}

int Convert(int argc, char** argv) {
  long version = -1;
  if (argc < 4 || std::string(argv[0]) != "--version" || !Number(argv[1], 0, 2, &version))
    return Usage();
  std::u16string dict;
  if (argc == 6 && std::string(argv[2]) == "--dict") {
    dict = DevicePath(argv[3]);
    if (dict.empty()) return Usage();
  } else if (argc != 4) {
    return Usage();
  }
  const std::u16string in = DevicePath(argv[argc - 2]), out = DevicePath(argv[argc - 1]);
  int32_t err = 0;
  dmt_file* s = in.empty() || out.empty() ? nullptr : dmt_fopen_x(1, in.c_str(), u"rb", &err);
  if (!s) return Failed("opening", err);
  dmt_file* d = nullptr;
  if (!dict.empty()) {
    d = dmt_fopen_x(0, dict.c_str(), u"rb", &err);
    if (!d || (err = dmt_fset_ptr(s, 0x200E, d)) < 0) {
      if (d) dmt_fclose(d);
      dmt_fclose_x(s, 1);
      return Failed("opening the target dictionary", err);
    }
  }
  const int32_t rc = dmt_fconvert(s, out.c_str(), static_cast<int32_t>(version));
  dmt_fclose_x(s, 1);
  if (d) dmt_fclose(d);
  return rc < 0 ? Failed("converting", rc) : 0;
}

// Random 64-byte reads of a file: what a reader of records pays where zstd or xz decode the whole
// file. Prints the mean time of one read in microseconds.
int Reads(int argc, char** argv) {
  long count = 0;
  if (argc != 2 || !Number(argv[1], 1, 100000000, &count)) return Usage();
  const std::u16string path = DevicePath(argv[0]);
  int32_t err = 0;
  dmt_file* s = path.empty() ? nullptr : dmt_fopen_x(1, path.c_str(), u"rb", &err);
  if (!s) return Failed("opening", err);
  const int32_t size = dmt_fget_file_size(s);
  uint32_t state = 12345;
  uint8_t buf[64];
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; size > 0 && i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const uint32_t at = (state >> 1) % static_cast<uint32_t>(size);
    dmt_fseek(s, static_cast<int32_t>(at), 0);
    if (dmt_fread(buf, 1, sizeof buf, s) == 0) {
      const int32_t e = dmt_ferror(s);
      dmt_fclose_x(s, 1);
      return Failed("reading", e);
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  dmt_fclose_x(s, 1);
  std::printf("%.2f\n", us / static_cast<double>(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Host_SetDeviceRoot("/");
  const std::string cmd = argv[1];
  if (cmd == "encode") return Encode(argc - 2, argv + 2);
  if (cmd == "decode") return Decode(argc - 2, argv + 2);
  if (cmd == "learn") return Learn(argc - 2, argv + 2);
  if (cmd == "seed") return Seed(argc - 2, argv + 2);
  if (cmd == "finalize") return Finalize(argc - 2, argv + 2);
  if (cmd == "container") return Container(argc - 2, argv + 2);
  if (cmd == "list") return List(argc - 2, argv + 2);
  if (cmd == "defrag") return Defrag(argc - 2, argv + 2);
  if (cmd == "convert") return Convert(argc - 2, argv + 2);
  if (cmd == "reads") return Reads(argc - 2, argv + 2);
  return Usage();
}
