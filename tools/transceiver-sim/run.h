#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device.h"

namespace emulator {

struct Options {
    std::string link;
    std::vector<SensorSettings> sensors;
    int intervalMs = 10000;
    // Sample again whenever the line has room instead of waiting for the interval: readings as fast as
    // the host takes them, for load tests.
    bool flood = false;
    uint64_t seed = 0;
    std::string statsPath;
    // Read before every sampling round when present: lines "ID:temperature=...,..." (as --sensor) give a
    // sensor new settings, lines "ID:silent" keep a sensor quiet while they are there.
    std::string controlPath;
};

// Runs the device on a new pseudo-terminal until SIGTERM or SIGINT. Returns the process exit code.
int Run(const Options& options);

}  // namespace emulator
