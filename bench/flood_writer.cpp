// flood-writer: a transceiver that only floods. It answers the station's sensor-list requests like the
// emulator, then writes pre-encoded readings of the committed sensors (temperature, light, humidity, all
// within the usual limits) to the pseudo-terminal as fast as the line takes them, many kilobytes a write.
// It finds out what the station can absorb when the emulator's own sampling is not the bound.
//
//     flood-writer --link PATH --stats FILE --sensor ID [--sensor ID ...]
//
// Takes (and ignores) the emulator's --flood, --interval and --seed, so intake_end_to_end.py can run it in
// the emulator's place. On SIGTERM it stops, waits (bounded) for the host to read what was written, and
// writes the readings sent per sensor and measure as JSON, the emulator's format. Only whole frames count.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "line_host.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

namespace {

using namespace transceiver;

constexpr size_t kFrameBytes = kHeaderSize + kReadingPayloadSize + kCrcSize;
constexpr size_t kWriteBytes = (64 * 1024 / kFrameBytes) * kFrameBytes;
constexpr int kMeasures = 3;

struct Flood {
    std::vector<int32_t> sensors;  // the committed ones, in the order their readings go out
    std::vector<uint8_t> pattern;  // one round: every sensor's three measures
    std::vector<uint8_t> buffer;   // the round repeated, so any offset has kWriteBytes after it
    uint64_t bytes = 0;            // readings' bytes written, counted from the first

    void start(const std::vector<int32_t>& committed) {
        sensors = committed;
        const int64_t time = LocalWallClockSeconds();
        const int32_t values[kMeasures] = {2100, static_cast<int32_t>(std::lround(2550 * std::log10(300.0))),
                                           5000};
        for (int32_t id : sensors) {
            for (int m = 0; m < kMeasures; ++m) {
                const auto payload = EncodeReadingPayload(Reading{id, -62, time, m, values[m]});
                AppendFrame(pattern, kReading, 0, payload.data(), payload.size());
            }
        }
        while (buffer.size() < kWriteBytes + pattern.size())
            buffer.insert(buffer.end(), pattern.begin(), pattern.end());
    }
    bool running() const { return !pattern.empty(); }
    bool atFrameBoundary() const { return bytes % kFrameBytes == 0; }
    // What to write next: the rest of a frame begun when `finishFrameOnly`, else a long run of frames.
    const uint8_t* next(bool finishFrameOnly, size_t& size) const {
        const size_t offset = bytes % pattern.size();
        size = finishFrameOnly ? (kFrameBytes - bytes % kFrameBytes) % kFrameBytes : kWriteBytes;
        return buffer.data() + offset;
    }
    uint64_t sent(size_t index) const {
        const uint64_t frames = bytes / kFrameBytes;
        const uint64_t round = pattern.size() / kFrameBytes;
        return frames / round + (index < frames % round ? 1 : 0);
    }
};

bool WriteStats(const std::string& path, const std::vector<int32_t>& listed, const Flood& flood) {
    std::string json = "{";
    for (size_t i = 0; i < listed.size(); ++i) {
        json += (i ? ", \"" : "\"") + std::to_string(listed[i]) + "\": {";
        const auto at = std::find(flood.sensors.begin(), flood.sensors.end(), listed[i]);
        if (flood.running() && at != flood.sensors.end()) {
            const size_t s = static_cast<size_t>(at - flood.sensors.begin());
            for (int m = 0; m < kMeasures; ++m) {
                json += (m ? ", \"" : "\"") + std::to_string(m) +
                        "\": " + std::to_string(flood.sent(s * kMeasures + static_cast<size_t>(m)));
            }
        }
        json += "}";
    }
    json += "}\n";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    return std::fclose(f) == 0 && written;
}

int Usage(const char* problem) {
    std::fprintf(stderr, "flood-writer: %s\nusage: flood-writer --link PATH --stats FILE --sensor ID ...\n",
                 problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link, statsPath;
    std::vector<int32_t> listed;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--flood")
            continue;
        if (i + 1 >= argc)
            return Usage(("missing value for " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--link")
            link = value;
        else if (arg == "--stats")
            statsPath = value;
        else if (arg == "--sensor")
            listed.push_back(static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)));
        else if (arg != "--interval" && arg != "--seed")
            return Usage(("unknown option " + arg).c_str());
    }
    if (link.empty() || listed.empty())
        return Usage("--link and at least one --sensor are needed");

    if (!InstallStopSignals())
        return 1;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master))
        return 1;
    const std::string slave = ::ptsname(master);
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path(), ignored);
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    if (::symlink(slave.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        std::perror("flood-writer: link");
        return 1;
    }
    std::fprintf(stderr, "flood-writer: device %s at %s\n", slave.c_str(), link.c_str());

    Flood flood;
    std::vector<int32_t> pending;
    std::vector<uint8_t> answers;  // written only between whole readings
    FrameParser parser(IsHostFrame, [&](const Frame& request) {
        const uint8_t seq = request.seq;
        auto answer = [&](uint8_t type, uint8_t status, uint32_t detail) {
            const auto payload = EncodeAnswerPayload(type, Answer{status, detail});
            AppendFrame(answers, type, seq, payload.data(), payload.size());
        };
        if (request.type == kClear && request.length == 1) {
            pending.clear();
            if (request.data()[0] != 0)
                answer(kClearAnswer, kStatusOk, 0);
        } else if (request.type == kAddSensor && request.length == 4) {
            const auto id = static_cast<int32_t>(GetU32(request.data()));
            if (std::find(pending.begin(), pending.end(), id) == pending.end())
                pending.push_back(id);
        } else if (request.type == kCommit && request.length == 0) {
            // The first list decides the flood; a later commit is answered but does not change it, so the
            // counts stay exact.
            if (!flood.running()) {
                std::vector<int32_t> committed;
                for (int32_t id : listed) {
                    if (std::find(pending.begin(), pending.end(), id) != pending.end())
                        committed.push_back(id);
                }
                if (!committed.empty())
                    flood.start(committed);
                std::fprintf(stderr, "flood-writer: committed %zu sensors\n", committed.size());
            }
            answer(kCommitAnswer, kStatusOk, static_cast<uint32_t>(pending.size()));
        } else {
            answer(kError, kStatusUnknownType, request.type);
        }
    });

    bool stop = false;
    while (!stop) {
        const bool wantsToWrite = !answers.empty() || flood.running();
        pollfd fds[2] = {{StopSignalFd(), POLLIN, 0},
                         {master, static_cast<short>(POLLIN | (wantsToWrite ? POLLOUT : 0)), 0}};
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents) {
            stop = true;
            break;
        }
        if (fds[1].revents & POLLHUP) {
            // No one on the slave side (yet, or any more): nothing is taken, so nothing is written.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                parser.feed(buffer, static_cast<size_t>(n));
        }
        if (!(fds[1].revents & POLLOUT))
            continue;
        if (!answers.empty() && flood.atFrameBoundary()) {
            const ssize_t n = ::write(master, answers.data(), answers.size());
            if (n > 0)
                answers.erase(answers.begin(), answers.begin() + n);
            continue;
        }
        if (!flood.running())
            continue;
        size_t size = 0;
        const uint8_t* data = flood.next(!answers.empty(), size);
        const ssize_t n = ::write(master, data, size);
        if (n > 0)
            flood.bytes += static_cast<uint64_t>(n);
    }

    // A flood leaves far more on its way than the emulator does: allow it longer to be read.
    WaitForHostToDrain(slave, std::chrono::seconds(20), 30);
    const bool ok = statsPath.empty() || WriteStats(statsPath, listed, flood);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave)
        ::unlink(link.c_str());
    std::fprintf(stderr, "flood-writer: %llu readings written\n",
                 static_cast<unsigned long long>(flood.bytes / kFrameBytes));
    return ok ? 0 : 1;
}
