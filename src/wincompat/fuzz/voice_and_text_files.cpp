// Any bytes as one of the device's plain files read through the host layer: the first byte picks
// the reader (0: a voice file, the WAVE files the voice engine plays: the host's reader takes the
// chunks it needs or refuses the file, and what it takes fits the file; 1: a text file such as
// caution.txt or land2.init, read line by line as their readers do, through the wide text stream
// with its line buffer of 256 or 257 characters and the skipping of a longer line's rest). Nothing
// is read outside the file or written outside a buffer. One target for the two keeps the shared
// fuzzing time.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wincompat/detail/sound_backend.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/wstdio.h"

namespace {

void VoiceFile(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  WavSound sound;
  if (!Wav_Parse(file, &sound)) return;
  if (sound.data.size() > size || sound.channels < 1 || sound.channels > 2 || sound.blockAlign == 0 ||
      sound.sampleRate == 0)
    __builtin_trap();
  (void)sound.DurationMs();
}

void TextFile(const uint8_t* data, size_t size, int buffer) {
  RunDeviceRoot().Write("text.txt", std::string(reinterpret_cast<const char*>(data), size));
  FILE* f = _wfopen(u"\\text.txt", u"r");
  if (!f) return;
  WCHAR line[257];
  size_t read = 0;
  while (fgetws(line, buffer, f)) {
    const std::u16string part(line);
    if (part.size() >= static_cast<size_t>(buffer)) __builtin_trap();
    read += part.size();
    if (read > 2 * size + 2) __builtin_trap();  // never more characters than the file's bytes make
    if (part.empty() || part.back() != u'\n')
      for (int c = Host_fgetwc(f); c != -1 && c != u'\n'; c = Host_fgetwc(f)) {
      }
  }
  std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if ((data[0] & 1) == 0) {
    VoiceFile(data + 1, size - 1);
  } else {
    TextFile(data + 1, size - 1, 256);
    TextFile(data + 1, size - 1, 257);
  }
  return 0;
}
