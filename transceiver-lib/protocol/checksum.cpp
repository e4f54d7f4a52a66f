/*
 * Computes table-driven CRCs over byte buffers: a 16-bit one that shifts left through the high bit
 * and a 32-bit one that shifts right through the low bit. Both tables are built at compile time
 * from the same per-byte loop that a bitwise CRC would run.
 */
#include "protocol/checksum.h"

#include <array>

namespace transceiver {
namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte goes into the high 8 bits because this CRC processes the most significant bit
        // first.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr auto kCrc32Table = MakeCrc32Table();

}  // namespace

// There is no inversion, so crc is the register itself: passing an earlier result continues the
// same CRC, and empty data returns crc unchanged.
uint16_t Crc16Ccitt(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    // The inversion on entry and on exit makes chaining work: Crc32(b, n, Crc32(a, m, 0)) equals
    // the CRC of a followed by b, and an initial crc of 0 starts the register at all ones.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = (crc >> 8) ^ kCrc32Table[(crc ^ data[i]) & 0xFF];
    return ~crc;
}

}  // namespace transceiver
