/*
 * Computes both checksums from tables built at compile time, the CRC-8 one byte per step and the
 * CRC-16 eight. The register comes in as a parameter and goes out unaltered, so passing one call's
 * result to the next checks data held in pieces as one run.
 */
#include "pellock/detail/crc.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    // The cast drops the bit shifted out: byte 1 reaches 0x80 after seven shifts, and the eighth
    // leaves 0x31.
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x31 : (c << 1));
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b)
      c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[i] = c;
  }
  return t;
}

// kCrc16By[k][b]: the register after byte b and k zero bytes, from a zero register. Eight bytes
// then take one lookup each instead of eight dependent steps: every block fetch runs the CRC-16
// over up to 64 KB.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = MakeCrc16Table();
  for (int k = 1; k < 8; ++k)
    for (int b = 0; b < 256; ++b) {
      const uint16_t c = t[k - 1][b];
      t[k][b] = static_cast<uint16_t>((c << 8) ^ t[0][c >> 8]);
    }
  return t;
}

constexpr auto kCrc8 = MakeCrc8Table();
constexpr auto kCrc16By = MakeCrc16Slices();
constexpr const std::array<uint16_t, 256>& kCrc16 = kCrc16By[0];

}  // namespace

uint8_t dmt_crc8(const void* data, size_t n, uint8_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) crc = kCrc8[crc ^ p[i]];
  return crc;
}

uint16_t dmt_crc16(const void* data, size_t n, uint16_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* q = p + i;
    // The 16-bit register overlaps only the first two bytes; q[0] has seven bytes after it, hence
    // table 7. XOR can join the lookups because the CRC is linear.
    crc = static_cast<uint16_t>(kCrc16By[7][q[0] ^ (crc >> 8)] ^ kCrc16By[6][q[1] ^ (crc & 0xFF)] ^
                                kCrc16By[5][q[2]] ^ kCrc16By[4][q[3]] ^ kCrc16By[3][q[4]] ^
                                kCrc16By[2][q[5]] ^ kCrc16By[1][q[6]] ^ kCrc16By[0][q[7]]);
  }
  // Takes the last zero to seven bytes singly, continuing from the same register.
  for (; i < n; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}
