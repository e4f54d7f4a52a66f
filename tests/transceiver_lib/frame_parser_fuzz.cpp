// Any bytes, in any split: the host's parser must not crash or over-read, must yield the same frames
// however the input is split, and every frame it yields must be a well-formed frame present in the input,
// of a type and length a device sends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/frame.h"
#include "protocol/messages.h"

using namespace transceiver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;  // the first byte chooses how the rest is split
    const uint8_t* input = data + 1;
    const size_t length = size - 1;

    std::vector<std::vector<uint8_t>> whole, split;
    auto collect = [](std::vector<std::vector<uint8_t>>& into) {
        return [&into](const Frame& f) {
            if (f.size() > kMaxPayload || !IsDeviceFrame(f.type, f.size()))
                std::abort();
            into.push_back(EncodeFrame(f.type, f.seq, std::vector<uint8_t>(f.data(), f.data() + f.size())));
        };
    };
    FrameParser once(IsDeviceFrame, collect(whole));
    once.feed(input, length);
    FrameParser pieces(IsDeviceFrame, collect(split));
    for (size_t i = 0; i < length; i += piece) {
        pieces.feed(input + i, std::min(piece, length - i));
        if (pieces.heldBytes() >= kMaxFrameSize)
            std::abort();
    }
    if (whole != split)
        std::abort();

    for (const auto& frame : whole) {
        if (std::search(input, input + length, frame.begin(), frame.end()) == input + length)
            std::abort();
    }
    once.expire();
    if (once.holdingBytes())
        std::abort();
    return 0;
}
