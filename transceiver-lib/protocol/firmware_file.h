#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transceiver {

// *.hlv firmware file: a 16-byte little-endian header, then the image.
//   0  "HLVF"   4  u16 format version (1)   6  u16 reserved (0)   8  u32 image length   12  u32 CRC-32 of
//   image
inline constexpr char kFirmwareMagic[4] = {'H', 'L', 'V', 'F'};
inline constexpr uint16_t kFirmwareFormatVersion = 1;
inline constexpr size_t kFirmwareHeaderSize = 16;

enum class FirmwareFileError {
    kNone,
    kUnreadable,
    kTooShort,
    kBadMagic,
    kBadVersion,
    kBadLength,
    kBadChecksum,
};

struct FirmwareImage {
    FirmwareFileError error = FirmwareFileError::kNone;
    std::vector<uint8_t> image;
    uint32_t crc32 = 0;
};

// Checks a whole file's bytes; on success `image` holds the image and `crc32` its declared checksum.
FirmwareImage ParseFirmwareFile(const std::vector<uint8_t>& file);
FirmwareImage ReadFirmwareFile(const std::string& path);
// The file that ParseFirmwareFile accepts for this image.
std::vector<uint8_t> BuildFirmwareFile(const std::vector<uint8_t>& image);

}  // namespace transceiver
