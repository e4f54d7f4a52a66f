#pragma once

#include <cstddef>
#include <cstdint>

namespace transceiver {

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final xor. Guards every frame.
uint16_t Crc16Ccitt(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF);

// CRC-32 as in IEEE 802.3 / zlib (reflected, poly 0xEDB88320, init and final xor 0xFFFFFFFF). Guards a
// firmware image end to end. Pass the previous result as `crc` to continue over more data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace transceiver
