/*
 * Turns one fuzz input into one POST to the report server and checks the answer against the
 * protocol. ServeFuzzInput splits off the first byte as header flags. It hands the rest to
 * answerPost either in 4096-byte pieces or through Inflate. It then inflates a deflated 200 answer
 * with the same Inflate and requires a methodResponse in it, while any other status must have an
 * empty body. Require ends the process on a broken answer, so a fuzzer and the test loop both see
 * it as a crash. FuzzInput builds the same layout in reverse for seeds.
 */
#include "fuzz_request.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "core/rpc/report_server.h"

namespace {

// zlib or gzip wrapped, as the HTTP layer accepts; pieces of at most 16 KiB reach the sink.
bool Inflate(const std::string& wire, const std::function<bool(const char*, size_t)>& sink) {
    z_stream stream{};
    // Adding 32 to the 15-bit window makes zlib detect a zlib or gzip header itself; a failed init
    // returns false before the stream is used.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(wire.data()));
    stream.avail_in = uInt(wire.size());
    char piece[16384];
    int result = Z_OK;
    bool accepted = true;
    // Runs until the sink refuses a piece or inflate reports anything but Z_OK, so a piece
    // produced together with Z_STREAM_END still reaches the sink.
    while (accepted && result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof(piece);
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof(piece) - stream.avail_out;
        if ((result == Z_OK || result == Z_STREAM_END) && produced > 0)
            accepted = sink(piece, produced);
        // When all input is consumed and nothing came out, another inflate call would only report
        // a buffer error, so the loop stops here with result still Z_OK and the call counts as a
        // success.
        if (result == Z_OK && produced == 0 && stream.avail_in == 0)
            break;
    }
    // inflateEnd runs on every path after a successful init, including a refused piece.
    inflateEnd(&stream);
    return accepted && (result == Z_OK || result == Z_STREAM_END);
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken answer: %s\n", what);
        std::abort();
    }
}

}  // namespace

RpcHttpAnswer ServeFuzzInput(const TRPCServer& server, const uint8_t* data, size_t size) {
    // An empty input gives flags 0 and an empty body, so size 0 never reads data[0].
    const uint8_t flags = size > 0 ? data[0] : 0;
    const std::string wire = size > 0 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
    std::optional<uint64_t> length;
    if (flags & kSendsLength)
        length = wire.size();
    const RpcHttpAnswer answer =
        server.answerPost(length, flags & kAcceptsDeflate ? "deflate" : "", [&](const auto& sink) {
            if (flags & kDeflated)
                return Inflate(wire, sink);
            // Pieces as a socket hands them over.
            for (size_t at = 0; at < wire.size(); at += 4096) {
                if (!sink(wire.data() + at, std::min<size_t>(4096, wire.size() - at)))
                    return false;
            }
            return true;
        });
    if (answer.status == 200) {
        std::string body = answer.body;
        // A deflated answer is checked on its inflated text; a failure to inflate aborts before
        // the search.
        if (answer.deflated) {
            body.clear();
            Require(Inflate(answer.body,
                            [&](const char* piece, size_t n) { return body.append(piece, n), true; }),
                    "deflated answer does not inflate");
        }
        Require(body.find("<methodResponse>") != std::string::npos, "200 without a methodResponse");
    } else {
        // Any status other than 200 must carry no body.
        Require(answer.body.empty(), "refusal with a body");
    }
    return answer;
}

// Inverse of ServeFuzzInput's split: the flags become the first byte and the body follows
// unchanged.
std::string FuzzInput(uint8_t flags, const std::string& body) {
    return std::string(1, char(flags)) + body;
}
