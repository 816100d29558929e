// The two checksums of the library's formats. A structure closed by its CRC is valid when the CRC
// over all its bytes including the stored CRC is 0 (the residue test).
#pragma once

#include <cstddef>
#include <cstdint>

// Polynomial 0x31, initial value 0xFF, no reflection, no final XOR.
uint8_t dmt_crc8(const void* data, size_t n, uint8_t crc = 0xFF);
// Polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
uint16_t dmt_crc16(const void* data, size_t n, uint16_t crc = 0xFFFF);
