#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rpc/rpc_http_answer.h"

class TRPCServer;

// One request as a fuzz input: the low bits of the first byte pick the headers (kSendsLength: a
// Content-Length of the body's size; kDeflated: the body is sent in the deflate coding, inflated in
// pieces as the HTTP layer does; kAcceptsDeflate: the client takes a deflate answer); the rest is the body
// as it arrives.
inline constexpr uint8_t kSendsLength = 1;
inline constexpr uint8_t kDeflated = 2;
inline constexpr uint8_t kAcceptsDeflate = 4;

// Serves one input through the whole request path after the headers. Aborts when the answer breaks the
// protocol: a 200 whose body is not an XML-RPC answer.
RpcHttpAnswer ServeFuzzInput(const TRPCServer& server, const uint8_t* data, size_t size);

// A well-formed request in that form, for seeds.
std::string FuzzInput(uint8_t flags, const std::string& body);
