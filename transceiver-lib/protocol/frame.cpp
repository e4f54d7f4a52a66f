/*
 * Encodes frames and recovers them from a byte stream. AppendFrame writes the start bytes, the
 * header, the payload and a little-endian CRC-16 over type through payload. FrameParser::feed adds
 * input to held_ in slices and calls scan after each one. scan walks held_ from the front, hands
 * each valid frame to sink_, and drops every byte before the first one that might still begin a
 * frame. expire drops held bytes one at a time, rescanning after each, until held_ is empty.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <cstring>

#include "protocol/checksum.h"

namespace transceiver {

bool AppendFrame(std::vector<uint8_t>& out, uint8_t type, uint8_t seq, const uint8_t* payload, size_t size) {
    if (size > kMaxPayload)
        return false;
    const size_t start = out.size();
    out.push_back(kStart0);
    out.push_back(kStart1);
    out.push_back(type);
    out.push_back(seq);
    out.push_back(static_cast<uint8_t>(size));
    if (size > 0)
        out.insert(out.end(), payload, payload + size);
    // The CRC starts two bytes into the frame, skipping the start bytes, and spans type, seq,
    // length and payload, which is 3 + size bytes.
    const uint16_t crc = Crc16Ccitt(out.data() + start + 2, 3 + size);
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    return true;
}

std::vector<uint8_t> EncodeFrame(uint8_t type, uint8_t seq, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    // The result of AppendFrame is ignored, so a payload above kMaxPayload yields an empty vector.
    AppendFrame(out, type, seq, payload.data(), payload.size());
    return out;
}

void FrameParser::feed(const uint8_t* data, size_t size) {
    // Take the input in slices so the held buffer stays bounded whatever one call hands over.
    while (size > 0) {
        // Example: feeding 400 bytes takes slices of 167, 167 and 66 (kMaxFrameSize is 5 + 160 +
        // 2), with a scan after each.
        const size_t take = std::min(size, kMaxFrameSize);
        held_.insert(held_.end(), data, data + take);
        data += take;
        size -= take;
        scan();
    }
}

void FrameParser::expire() {
    while (!held_.empty()) {
        // Dropping the front byte gives up on a frame that began there. The rescan may then
        // deliver a frame found later in the held bytes, or stop at another partial start that the
        // next pass of this loop drops.
        held_.erase(held_.begin());
        ++counters_.skippedBytes;
        scan();
    }
}

void FrameParser::scan() {
    const size_t n = held_.size();
    const uint8_t* b = held_.data();
    size_t pos = 0;
    while (pos < n) {
        // A kStart0 in the last held byte is kept, since its second start byte may still arrive.
        if (b[pos] != kStart0 || (pos + 1 < n && b[pos + 1] != kStart1)) {
            ++pos;
            ++counters_.skippedBytes;
            continue;
        }
        if (n - pos < kHeaderSize)
            break;  // a start that may still become a frame
        const uint8_t type = b[pos + 2];
        const size_t length = b[pos + 4];
        if (length > kMaxPayload) {
            ++counters_.oversized;
            ++counters_.skippedBytes;
            ++pos;
            continue;
        }
        if (!accepts_(type, length)) {
            ++counters_.refused;
            ++counters_.skippedBytes;
            ++pos;
            continue;
        }
        const size_t total = kHeaderSize + length + kCrcSize;
        // An accepted but incomplete frame stops the scan. held_ keeps it from pos onward, so
        // later bytes can complete it.
        if (n - pos < total)
            break;
        const uint16_t expected =
            static_cast<uint16_t>(b[pos + kHeaderSize + length] | (b[pos + kHeaderSize + length + 1] << 8));
        if (Crc16Ccitt(b + pos + 2, 3 + length) != expected) {
            ++counters_.crcErrors;
            ++counters_.skippedBytes;
            ++pos;
            continue;
        }
        Frame frame;
        frame.type = type;
        frame.seq = b[pos + 3];
        frame.length = static_cast<uint8_t>(length);
        if (length > 0)
            std::memcpy(frame.payload.data(), b + pos + kHeaderSize, length);
        pos += total;
        ++counters_.frames;
        sink_(frame);
    }
    // Every byte before pos has been either delivered or skipped, so what remains starts at a
    // possible frame.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace transceiver
