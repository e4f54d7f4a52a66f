/*
 * Implements the message layer on top of frames: little-endian integer packing, the two frame
 * rules FrameParser uses to accept or refuse candidates, and encoders and decoders for readings
 * and answers. DevicePayloadSize is the one table of device-to-host payload sizes. IsDeviceFrame,
 * DecodeReading and DecodeAnswer all check a frame against it, so a decoder reads only bytes that
 * the size check has shown to be present.
 */
#include "protocol/messages.h"

namespace transceiver {
namespace {

// Payload size of each device-to-host type; nullopt for any other type.
std::optional<size_t> DevicePayloadSize(uint8_t type) {
    switch (type) {
        case kReading:
            return kReadingPayloadSize;
        case kClearAnswer:
            return 1;  // status
        case kCommitAnswer:
            return 3;  // status, u16 list size
        case kFirmwareAnswer:
            return 5;  // status, u32 bytes held
        case kError:
            return 2;  // status, refused type
        default:
            return std::nullopt;
    }
}

// Types from 0x80 up are the device's.
constexpr uint8_t kFirstDeviceType = 0x80;

}  // namespace

bool IsDeviceFrame(uint8_t type, size_t length) {
    // Comparing an optional with a size is false for nullopt, so a type outside the table is
    // refused whatever its length. For example, kCommitAnswer passes with length 3 and fails with
    // length 2.
    return DevicePayloadSize(type) == length;
}

bool IsHostFrame(uint8_t type, size_t length) {
    // Only the type range and the frame limit are checked here; per-type payload sizes are not.
    return type < kFirstDeviceType && length <= kMaxPayload;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint16_t GetU16(const uint8_t* p) {
    // Both bytes are promoted to int before the shift, so no bits are lost before the cast.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t GetU64(const uint8_t* p) {
    // The high half is widened to 64 bits before shifting; the low half is widened implicitly by
    // the OR.
    return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

std::vector<uint8_t> EncodeReadingPayload(const Reading& r) {
    std::vector<uint8_t> out;
    out.reserve(kReadingPayloadSize);
    // Signed fields are cast to unsigned before packing, so negative values go out in two's
    // complement. For example, rssi -70 becomes the bytes BA FF FF FF.
    PutU32(out, static_cast<uint32_t>(r.sensorId));
    PutU32(out, static_cast<uint32_t>(r.rssi));
    PutU64(out, static_cast<uint64_t>(r.time));
    PutU32(out, static_cast<uint32_t>(r.measure));
    PutU32(out, static_cast<uint32_t>(r.value));
    return out;
}

std::optional<Reading> DecodeReading(const Frame& frame) {
    // The size check guarantees 24 payload bytes, so the last read, at offset 20, stays in range.
    if (frame.type != kReading || !IsDeviceFrame(frame.type, frame.length))
        return std::nullopt;
    const uint8_t* p = frame.data();
    Reading r;
    r.sensorId = static_cast<int32_t>(GetU32(p));
    r.rssi = static_cast<int32_t>(GetU32(p + 4));
    r.time = static_cast<int64_t>(GetU64(p + 8));
    r.measure = static_cast<int32_t>(GetU32(p + 16));
    r.value = static_cast<int32_t>(GetU32(p + 20));
    return r;
}

std::optional<Answer> DecodeAnswer(const Frame& frame) {
    if (!IsDeviceFrame(frame.type, frame.length))
        return std::nullopt;
    const uint8_t* p = frame.data();
    switch (frame.type) {
        case kClearAnswer:
            // The sizes from DevicePayloadSize keep every read here in range. A kReading frame
            // passes the size check but falls to the default case and gives nullopt.
            return Answer{p[0], 0};
        case kCommitAnswer:
            return Answer{p[0], GetU16(p + 1)};
        case kFirmwareAnswer:
            return Answer{p[0], GetU32(p + 1)};
        case kError:
            return Answer{p[0], p[1]};
        default:
            return std::nullopt;
    }
}

std::vector<uint8_t> EncodeAnswerPayload(uint8_t type, const Answer& a) {
    // The status byte always comes first. kClearAnswer and unknown types get a one-byte payload
    // and lose the detail. Otherwise the detail is cut to its field's width: 16 bits for
    // kCommitAnswer and 8 bits for kError.
    std::vector<uint8_t> out{a.status};
    switch (type) {
        case kCommitAnswer:
            PutU16(out, static_cast<uint16_t>(a.detail));
            break;
        case kFirmwareAnswer:
            PutU32(out, a.detail);
            break;
        case kError:
            out.push_back(static_cast<uint8_t>(a.detail));
            break;
        default:
            break;
    }
    return out;
}

}  // namespace transceiver
