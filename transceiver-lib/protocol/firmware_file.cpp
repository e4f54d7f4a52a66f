/*
 * Reads, checks and builds firmware files, each a fixed header followed by the image.
 * ReadFirmwareFile reads a regular file in bounded pieces and passes the bytes to
 * ParseFirmwareFile. ParseFirmwareFile checks the header fields and then the image's CRC-32, and
 * records the first failure in FirmwareImage::error. BuildFirmwareFile writes the same header with
 * PutU16 and PutU32, so ParseFirmwareFile accepts its output whenever the image is not empty and
 * is no larger than kMaxFirmwareImage.
 */
#include "protocol/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/checksum.h"
#include "protocol/messages.h"

namespace transceiver {

FirmwareImage ParseFirmwareFile(const std::vector<uint8_t>& file) {
    FirmwareImage result;
    if (file.size() < kFirmwareHeaderSize) {
        result.error = FirmwareFileError::kTooShort;
        return result;
    }
    const uint8_t* h = file.data();
    if (std::memcmp(h, kFirmwareMagic, sizeof kFirmwareMagic) != 0) {
        result.error = FirmwareFileError::kBadMagic;
        return result;
    }
    // The reserved field must also be zero, so a file with it set is refused as kBadVersion.
    if (GetU16(h + 4) != kFirmwareFormatVersion || GetU16(h + 6) != 0) {
        result.error = FirmwareFileError::kBadVersion;
        return result;
    }
    const uint32_t length = GetU32(h + 8);
    // The declared length must match exactly the bytes after the header. For example, a 20-byte
    // file declaring length 5 gives 20 - 16 = 4, which is not 5, so kBadLength. The subtraction
    // cannot wrap, because size is at least kFirmwareHeaderSize here.
    if (length == 0 || length > kMaxFirmwareImage || file.size() - kFirmwareHeaderSize != length) {
        result.error = FirmwareFileError::kBadLength;
        return result;
    }
    const uint32_t declared = GetU32(h + 12);
    // The checksum covers only the image bytes, not the header.
    if (Crc32(h + kFirmwareHeaderSize, length) != declared) {
        result.error = FirmwareFileError::kBadChecksum;
        return result;
    }
    result.image.assign(file.begin() + kFirmwareHeaderSize, file.end());
    result.crc32 = declared;
    return result;
}

FirmwareImage ReadFirmwareFile(const std::string& path) {
    // Every open, stat or read failure returns this same value, and a file that is not regular,
    // such as a directory or a device node, counts as unreadable too.
    const FirmwareImage unreadable{FirmwareFileError::kUnreadable, {}, 0};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return unreadable;
    }
    // Anything above the largest valid file is refused without reading it all.
    const size_t limit = kFirmwareHeaderSize + kMaxFirmwareImage + 1;
    std::vector<uint8_t> bytes;
    uint8_t buffer[64 * 1024];
    // Reading stops once the bytes reach one past the largest valid file and may overshoot by less
    // than one buffer. An oversized file therefore arrives too long and is reported as kBadLength
    // without being read in full.
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return unreadable;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return ParseFirmwareFile(bytes);
}

std::vector<uint8_t> BuildFirmwareFile(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(kFirmwareMagic, kFirmwareMagic + sizeof kFirmwareMagic);
    PutU16(out, kFirmwareFormatVersion);
    PutU16(out, 0);
    PutU32(out, static_cast<uint32_t>(image.size()));
    PutU32(out, Crc32(image.data(), image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace transceiver
