#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/frame.h"

namespace transceiver {

// Message types. Host to device below 0x80, device to host from 0x80. All numbers little-endian.
enum MessageType : uint8_t {
    kClear = 0x01,          // u8 answer wanted (0/1)
    kAddSensor = 0x02,      // i32 sensor id
    kCommit = 0x03,         // empty
    kFirmwareBegin = 0x10,  // u32 image length, u32 CRC-32 of the image
    kFirmwareChunk = 0x11,  // u32 offset, 1..kFirmwareChunkSize image bytes
    kFirmwareEnd = 0x12,    // empty

    kReading = 0x81,         // i32 sensor, i32 rssi, i64 time, i32 measure, i32 value
    kClearAnswer = 0x82,     // u8 status
    kCommitAnswer = 0x83,    // u8 status, u16 sensors in the committed list
    kFirmwareAnswer = 0x84,  // u8 status, u32 image bytes received so far
    kError = 0xEE,           // u8 status, u8 type of the refused frame
};

enum Status : uint8_t {
    kStatusOk = 0,
    kStatusMalformed = 1,  // payload of the wrong size for its type
    kStatusUnknownType = 2,
    kStatusNoTransfer = 3,   // chunk or end without a begun firmware transfer
    kStatusOutOfOrder = 4,   // chunk offset is not the next expected one
    kStatusTooLarge = 5,     // image too large, or a chunk past the declared length
    kStatusIncomplete = 6,   // end before the declared length arrived
    kStatusBadChecksum = 7,  // received image does not match the declared CRC-32
};

inline constexpr size_t kFirmwareChunkSize = 128;
inline constexpr uint32_t kMaxFirmwareImage = 4u * 1024 * 1024;
inline constexpr size_t kReadingPayloadSize = 24;

struct Reading {
    int32_t sensorId = 0;
    int32_t rssi = 0;
    int64_t time = 0;
    int32_t measure = 0;
    int32_t value = 0;
};

struct Answer {
    uint8_t status = kStatusOk;
    uint32_t detail = 0;  // commit: list size; firmware: bytes received; error: refused type
};

// Little-endian helpers for payloads.
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutU64(std::vector<uint8_t>& out, uint64_t v);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);

// Frame rules for FrameParser, from the message tables in PROTOCOL.md.
// A host takes only what a device sends: a device-to-host type with that type's one payload size.
bool IsDeviceFrame(uint8_t type, size_t length);
// A device takes any type of the request range with any payload size, so that it can answer an unknown
// type or a wrong size with an error frame rather than stay silent; nothing of the answer range.
bool IsHostFrame(uint8_t type, size_t length);

std::vector<uint8_t> EncodeReadingPayload(const Reading& r);
std::optional<Reading> DecodeReading(const Frame& frame);
// For kClearAnswer, kCommitAnswer, kFirmwareAnswer and kError; nullopt for any other type or size.
std::optional<Answer> DecodeAnswer(const Frame& frame);
std::vector<uint8_t> EncodeAnswerPayload(uint8_t type, const Answer& a);

}  // namespace transceiver
