// The fuzz bytes encoded with a small fixed dictionary through dmt_fencode into a file on the
// device and read back through dmt_fread: any difference, or a failed encoding, is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pellock/pellock.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;

namespace {

std::string DictionaryFile() {
  pw::DictSection s0, s1;
  for (const char* p : {"ab", "abc", "the", "\xFF\xFF", "\x00\x00\x00\x00", "tokyo", "\x82\xA0"})
    s0.phrases.push_back(pw::Bytes(p, p + std::strlen(p) + (p[0] == 0 ? 4 : 0)));
  for (const char* p : {"xy", "zzz"}) s1.phrases.push_back(pw::Bytes(p, p + std::strlen(p)));
  pw::SortPhrases(&s0);
  pw::SortPhrases(&s1);
  pw::Bytes f = pw::DictFileHeader(1);
  const pw::Bytes d = pw::EncodePlainDictionary({s0, s1});
  f.insert(f.end(), d.begin(), d.end());
  return std::string(f.begin(), f.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDeviceRoot* dev = [] {
    auto* d = new TempDeviceRoot();
    d->Write("0x0000.msd", DictionaryFile());
    return d;
  }();
  // The first byte picks the block size and the checkpoint exponent; the rest is the input.
  const uint32_t block_size = size ? 16 + (data[0] % 8) * 97 : 65528;
  const int32_t exp = size ? (data[0] >> 3) % 5 : 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  dev->Write("in.dat", input);
  dmt_file* s = dmt_fopen(1, u"\\in.dat", u"e");
  if (!s) std::abort();
  dmt_fset(s, 7, static_cast<int32_t>(block_size));
  dmt_fset(s, 16, exp);
  dmt_file* d = dmt_fopen(0, u"\\0x0000.msd", u"rb");
  if (!d || dmt_fload_dict(s, d) != 0) std::abort();
  dmt_fclose(d);
  if (dmt_fencode(s, u"\\out.mdf") != static_cast<int32_t>(size)) std::abort();
  dmt_fclose_x(s, 1);
  dmt_file* r = dmt_fopen(1, u"\\out.mdf", u"rb");
  if (!r) std::abort();
  std::string back(size + 1, '\0');
  const uint32_t n = dmt_fread(back.data(), 1, static_cast<uint32_t>(size + 1), r);
  dmt_fclose_x(r, 1);
  if (n != size || std::memcmp(back.data(), input.data(), size) != 0) std::abort();
  return 0;
}
