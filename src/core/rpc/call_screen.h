#pragma once

#include <optional>
#include <string>

// Checks an XML-RPC call before the wire library parses it, for what that library cannot take safely: a
// document type (entity expansion costs what the caller likes), nesting past any call of ours (its tree is
// freed by recursion), and an <i8> that is not a 64-bit integer (its own fault text then reads past its
// arguments and crashes). Returns why the call is refused, or nothing when it may be parsed.
std::optional<std::string> ScreenCall(const std::string& body);

// Deeper than a report's parameters ever go (methodCall/params/param/value/array/data/value/struct...).
inline constexpr int kMaxCallDepth = 64;
