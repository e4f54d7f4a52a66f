// transceiver-emulator: plays the USB transceiver on a pseudo-terminal so the station and its tests can
// run without hardware.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "run.h"

namespace {

// Printed to stdout for --help and to stderr after every command-line error.
const char kUsage[] =
    "Usage: transceiver-emulator [options]\n"
    "Plays the sensor transceiver on a pseudo-terminal until SIGTERM or SIGINT.\n"
    "\n"
    "  --link PATH        symlink to the device (e.g. $VANDRELIX_HOME/ports/COM1); parents are created,\n"
    "                     an old link is replaced, and the link is removed on exit\n"
    "  --sensor SETTINGS  a virtual sensor, repeatable: ID or\n"
    "                     ID:temperature=21.5,humidity=45,light=300,battery=3.0\n"
    "                     (defaults 21 C, 50 %RH, 300 lux, 3.0 V)\n"
    "  --interval MS      sampling interval in milliseconds (default 10000)\n"
    "  --flood            sample again as soon as the line has room, ignoring the interval once\n"
    "                     readings flow: as many readings as the host takes\n"
    "  --seed N           repeatable values\n"
    "  --stats FILE       on exit write, as JSON, the readings sent per sensor and measure code\n"
    "  --control FILE     read before every round when present: lines ID:SETTINGS (as --sensor) change\n"
    "                     a sensor, lines ID:silent keep it quiet while they are there\n"
    "  --help             this text\n"
    "\n"
    "Readings go out only for sensors in the last committed list, and only while the device is open.\n";

// Returns 2 for a bad command line, which keeps it apart from the 1 that Run returns for run-time
// failures.
int Usage(const char* problem) {
    std::fprintf(stderr, "transceiver-emulator: %s\n%s", problem, kUsage);
    return 2;
}

bool ParseUnsigned(const std::string& text, unsigned long long& value) {
    // strtoull accepts a leading minus and negates the value, so without this check "-1" would
    // become the largest unsigned value.
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be consumed and must not overflow: "12x" fails on end, and a value past
    // the unsigned long long range fails on errno (ERANGE).
    return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    emulator::Options options;
    // Without --seed every run draws a different seed, so values repeat only when a seed is given.
    options.seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // Only --help and --flood are flags; every other option takes the next argument when it
        // has no "=".
        const bool takesValue = arg != "--help" && arg != "--flood";
        // "--name=value" is split at the first "=", flags included, so "--flood=x" is refused
        // below while "--flood=" passes with an empty value.
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (takesValue) {
            if (i + 1 >= argc)
                return Usage(("missing value for " + arg).c_str());
            // The next argument is taken as given, even when it looks like an option: "--link
            // --flood" sets the link to "--flood".
            value = argv[++i];
        }
        unsigned long long number = 0;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--flood") {
            if (!value.empty())
                return Usage("--flood takes no value");
            options.flood = true;
        } else if (arg == "--link") {
            options.link = value;
        } else if (arg == "--sensor") {
            emulator::SensorSettings settings;
            std::string error;
            if (!emulator::ParseSensorOption(value, settings, error))
                return Usage(error.c_str());
            // Each --sensor adds one sensor; every other option simply overwrites an earlier
            // occurrence.
            options.sensors.push_back(settings);
        } else if (arg == "--interval") {
            // Accepts 1 ms up to 86400000 ms, which is one day; the upper bound keeps the value
            // inside int.
            if (!ParseUnsigned(value, number) || number < 1 || number > 86400000)
                return Usage("bad --interval");
            options.intervalMs = static_cast<int>(number);
        } else if (arg == "--seed") {
            if (!ParseUnsigned(value, number))
                return Usage("bad --seed");
            // The seed keeps the full 64-bit value that was parsed.
            options.seed = number;
        } else if (arg == "--stats") {
            options.statsPath = value;
        } else if (arg == "--control") {
            options.controlPath = value;
        } else {
            return Usage(("unknown option " + arg).c_str());
        }
    }
    return emulator::Run(options);
}
