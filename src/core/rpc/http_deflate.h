#pragma once

#include <string>

// The zlib-wrapped deflate form HTTP names "deflate".
std::string DeflateBody(const std::string& body);
