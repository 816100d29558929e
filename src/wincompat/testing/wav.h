// A silent mono 16-bit PCM WAV file of a given length, for tests that play sounds. Header-only, test
// use only.
#pragma once

#include <cstdint>
#include <string>

inline std::string TestWav(unsigned ms, uint32_t rate = 22050) {
  const uint32_t samples = static_cast<uint32_t>(static_cast<uint64_t>(rate) * ms / 1000);
  const uint32_t data = samples * 2;
  std::string w;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint16_t v) {
    w += static_cast<char>(v & 0xFF);
    w += static_cast<char>(v >> 8);
  };
  w += "RIFF";
  u32(36 + data);
  w += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  w += "data";
  u32(data);
  w.append(data, '\0');
  return w;
}
