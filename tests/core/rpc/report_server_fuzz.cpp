/*
 * libFuzzer entry: each input goes through ServeFuzzInput against one server built once.
 */
#include <cstddef>
#include <cstdint>

#include "core/rpc/report_server.h"
#include "fuzz_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TRPCServer server;
    ServeFuzzInput(server, data, size);
    return 0;
}
