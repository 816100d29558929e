// pellock-pack encode [--dict FILE.msd [--embed | --named]] [--block-size N] [--checkpoints E]
//                     IN OUT.mdf
// pellock-pack decode IN.mdf OUT
//
// Paths are host paths; the device root is the file system's root, so the library's device paths
// are the absolute paths with backslashes. With --named the dictionary's bare file name goes into
// the header and the dictionary is expected beside OUT; without --embed or --named a reader finds
// it as OUT's name with ".msd" beside OUT. Without --dict every block is stored.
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
               "       pellock-pack decode IN.mdf OUT\n");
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  Host_SetDeviceRoot("/");
  const std::string cmd = argv[1];
  if (cmd == "encode") return Encode(argc - 2, argv + 2);
  if (cmd == "decode") return Decode(argc - 2, argv + 2);
  return Usage();
}
