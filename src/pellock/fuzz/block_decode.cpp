// Arbitrary bytes as the coded blocks of an otherwise valid stream: the header, the index, the
// embedded dictionary and every CRC are sound, so each input reaches the block header, the token
// decoder, the walks and checkpoints, the granule cache and the sequential reader. Whatever the
// blocks claim, reading must never crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pellock/detail/iocontext.h"
#include "pellock/pellock.h"
#include "pellockwriter/pellock_dict_writer.h"
#include "pellockwriter/pellock_writer.h"
#include "wincompat/testing/temp_device.h"

namespace pw = pellock_writer;

namespace {

void DeviceFigures(dmt_memory_figures* f) {
  f->total_phys = 64ull << 20;
  f->avail_virtual = 32ull << 20;
}

// Two sections the blocks can name: two-letter phrases and a few longer ones.
const pw::Bytes& Dictionary(uint8_t version) {
  static const pw::Bytes plain = [] {
    pw::DictSection s0, s1;
    for (char a = 'a'; a <= 'p'; ++a)
      for (char b = 'a'; b <= 'p'; ++b) s0.phrases.push_back({uint8_t(a), uint8_t(b)});
    for (int n = 3; n <= 9; ++n) s0.phrases.push_back(pw::Bytes(n, uint8_t('0' + n)));
    pw::SortPhrases(&s0);
    s1.phrases = {{'T', 'h', 'e'}, {'\r', '\n'}, {'o', 'f', ' '}, {'x', 'y'}};
    pw::SortPhrases(&s1);
    return pw::EncodePlainDictionary({s0, s1});
  }();
  static const pw::Bytes byte_count = [] {
    pw::DictSection s0;
    for (char a = 'a'; a <= 'p'; ++a)
      for (char b = 'a'; b <= 'p'; ++b) s0.phrases.push_back({uint8_t(a), uint8_t(b)});
    pw::SortPhrases(&s0);
    return pw::EncodeByteCountDictionary(s0);
  }();
  return version == 2 ? plain : byte_count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDeviceRoot* dev = [] {
    dmt_set_memory_source(DeviceFigures);
    return new TempDeviceRoot();
  }();
  if (size < 4) return 0;
  // The first bytes choose the geometry; the rest are the blocks' bytes.
  const uint8_t version = data[0] & 1 ? 2 : 1;
  const uint8_t exp = data[0] >> 4;
  const uint32_t block_size = 16 + (static_cast<uint32_t>(data[1]) << 4);
  const bool stored_second = data[2] & 1;
  const uint8_t* body = data + 3;
  const size_t n = size - 3;
  if (n > 4 * 0x3000) return 0;
  const size_t half = n / 2;
  pw::Bytes first(body, body + half), second(body + half, body + n);
  pw::Stream s;
  s.header.version = version;
  s.header.block_size = block_size;
  s.header.checkpoint_exp = exp;
  s.header.decoded_size = block_size + 1 + data[3] % block_size;
  s.header.flags = pw::kEmbedded;
  s.dictionary = Dictionary(version);
  s.blocks = {{pw::EntryOf(first), first}, {pw::EntryOf(second, stored_second), second}};
  const pw::Bytes file = pw::BuildStream(s);
  if (file.empty()) return 0;
  dev->Write("Data/b.mdf", std::string(file.begin(), file.end()));

  const uint32_t decoded = s.header.decoded_size;
  uint8_t buf[512];
  for (const char16_t* mode : {u"rb", u"g"}) {
    int32_t err = 0;
    dmt_file* f = dmt_fopen_x(1, u"\\Data\\b.mdf", mode, &err);
    if (!f) continue;
    // Forward, from the end, from the middle backwards, short continuing reads and long ones:
    // every walk the ranged reader chooses between.
    const uint32_t at[] = {0, decoded - 1, decoded / 2, block_size / 3, block_size - 2,
                           block_size + 5, 7, 8, 9, decoded / 3};
    for (uint32_t pos : at) {
      dmt_fseek(f, static_cast<int32_t>(pos), 0);
      dmt_fread(buf, 1, 1 + pos % 40, f);
      dmt_fread(buf, 1, 3, f);
    }
    dmt_fseek(f, 0, 0);
    while (dmt_fread(buf, 1, sizeof buf, f) == sizeof buf) {
    }
    dmt_fclose_x(f, 1);
  }
  return 0;
}
