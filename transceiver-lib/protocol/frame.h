#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace transceiver {

// Frame layout on the line (see PROTOCOL.md):
//   0xA5 0x5A | type | seq | length | payload[length] | CRC-16 of type..payload, little-endian
inline constexpr uint8_t kStart0 = 0xA5;
inline constexpr uint8_t kStart1 = 0x5A;
inline constexpr size_t kHeaderSize = 5;
inline constexpr size_t kCrcSize = 2;
// Small enough for a device's receive buffer, large enough for a firmware chunk and its offset.
inline constexpr size_t kMaxPayload = 160;
inline constexpr size_t kMaxFrameSize = kHeaderSize + kMaxPayload + kCrcSize;

struct Frame {
    uint8_t type = 0;
    uint8_t seq = 0;
    uint8_t length = 0;
    std::array<uint8_t, kMaxPayload> payload{};

    const uint8_t* data() const { return payload.data(); }
    size_t size() const { return length; }
};

// Appends one encoded frame to `out`. Returns false (appending nothing) when the payload is too large.
bool AppendFrame(std::vector<uint8_t>& out, uint8_t type, uint8_t seq, const uint8_t* payload, size_t size);
std::vector<uint8_t> EncodeFrame(uint8_t type, uint8_t seq, const std::vector<uint8_t>& payload);

// Whether a receiver takes a frame of this type and payload length (see IsDeviceFrame and IsHostFrame).
using FrameRule = bool (*)(uint8_t type, size_t length);

// Turns any byte stream into the good frames inside it. A candidate that fails (length above kMaxPayload,
// a type and length the receiver's rule refuses, wrong CRC) costs only its first start byte: scanning
// resumes right after it, so a good frame that began inside the bad one's bytes is still found. The rule
// is checked before the CRC, because a CRC-16 over noise matches one time in 65536: a long impostor that
// passed on its CRC alone would swallow the good frames it spans. Memory stays below two maximum frames
// whatever is fed. The sink must not call back into the parser.
class FrameParser {
  public:
    using Sink = std::function<void(const Frame&)>;

    FrameParser(FrameRule accepts, Sink sink) : accepts_(accepts), sink_(std::move(sink)) {}

    void feed(const uint8_t* data, size_t size);
    // The line went quiet: a frame still waiting for bytes will not be completed, so stop waiting for it
    // and take whatever good frames the held bytes contain. Leaves nothing held.
    void expire();
    void reset() { held_.clear(); }
    bool holdingBytes() const { return !held_.empty(); }
    size_t heldBytes() const { return held_.size(); }

    struct Counters {
        uint64_t frames = 0;
        uint64_t crcErrors = 0;
        uint64_t oversized = 0;
        uint64_t refused = 0;  // type and length the rule does not take
        uint64_t skippedBytes = 0;
    };
    const Counters& counters() const { return counters_; }

  private:
    void scan();

    FrameRule accepts_;
    Sink sink_;
    std::vector<uint8_t> held_;
    Counters counters_;
};

}  // namespace transceiver
