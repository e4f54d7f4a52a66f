#pragma once

#include <cstddef>
#include <functional>
#include <string>

// What the report server answers to one POST: the HTTP status and, for 200, the XML-RPC answer.
struct RpcHttpAnswer {
    int status = 200;
    std::string body;
    bool deflated = false;  // body is in the "deflate" content coding
};

// Hands the request body over in pieces, as the HTTP layer reads (and inflates) it; the sink returns false
// to stop reading. False when the body could not be read whole.
using RpcBodyReader = std::function<bool(const std::function<bool(const char*, size_t)>&)>;
