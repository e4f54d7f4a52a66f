/*
 * Compresses an HTTP body into zlib-wrapped deflate in one call; an empty result means compression
 * failed.
 */
#include "core/rpc/http_deflate.h"

#include <zlib.h>

std::string DeflateBody(const std::string& body) {
    uLongf length = compressBound(uLong(body.size()));
    std::string out(length, '\0');
    // The buffer starts at compressBound's worst case, so compress2 cannot run out of room, and
    // resize trims it to the length written.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(body.data()),
                  uLong(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::string();
    out.resize(length);
    return out;
}
