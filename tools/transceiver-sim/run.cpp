#include "run.h"

#include "line_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "protocol/frame.h"
#include "protocol/messages.h"

namespace emulator {
namespace {

using Clock = std::chrono::steady_clock;
using transceiver::Frame;
using transceiver::FrameParser;

// With no one on the slave side the master reports POLLHUP at once, so it is left out of poll and looked
// at again this often instead of being spun on.
constexpr int kHangupRecheckMs = 50;
constexpr int kLineIdleMs = 100;
// Readings beyond this much unwritten output are dropped (and not counted): a host that stopped reading
// must not make the emulator hoard or block.
constexpr size_t kMaxQueuedBytes = 16 * 1024;
// A flood samples again only while at most this much is unwritten, so its rounds fit under the cap above
// and no reading is dropped for want of room.
constexpr size_t kFloodRefillBytes = kMaxQueuedBytes / 2;
// On shutdown, how long to wait for the host to take what was already written.
constexpr int kDrainBoundMs = 5000;
// How long the host's input must stay empty before the rest counts as read: on a busy machine the kernel
// moves what is still between the two sides in late, and what the master's close finds there is gone.
constexpr int kDrainQuietChecks = 30;

bool MakeParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Atomically points `link` at `target`, replacing whatever link was there.
bool CreateLink(const std::string& link, const std::string& target) {
    if (!MakeParents(link))
        return false;
    const std::string temp = link + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0)
        return false;
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Only our own link goes: another emulator may have taken the name since.
void RemoveLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target)
        ::unlink(link.c_str());
}

bool WriteStats(const std::string& path, const std::vector<SensorSettings>& sensors,
                const std::map<int32_t, std::map<int32_t, uint64_t>>& sent) {
    std::map<int32_t, std::map<int32_t, uint64_t>> all = sent;
    for (const SensorSettings& s : sensors)
        all[s.id];
    std::string json = "{";
    bool firstSensor = true;
    for (const auto& [id, codes] : all) {
        json += (firstSensor ? "\"" : ", \"") + std::to_string(id) + "\": {";
        firstSensor = false;
        bool firstCode = true;
        for (const auto& [code, count] : codes) {
            json += (firstCode ? "\"" : ", \"") + std::to_string(code) + "\": " + std::to_string(count);
            firstCode = false;
        }
        json += "}";
    }
    json += "}\n";
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

class Line {
  public:
    ~Line() {
        if (master_ >= 0)
            ::close(master_);
    }

    bool open() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return false;
        const char* name = ::ptsname(master_);
        if (!name)
            return false;
        slave_ = name;
        termios tio{};
        if (::tcgetattr(master_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(master_, TCSANOW, &tio);
        }
        return true;
    }

    int fd() const { return master_; }
    const std::string& slave() const { return slave_; }

    // Whether anyone has the slave side open.
    bool probeListening() const {
        pollfd pfd{master_, POLLIN, 0};
        return ::poll(&pfd, 1, 0) >= 0 && !(pfd.revents & POLLHUP);
    }

    void enqueue(OutFrame frame) {
        if (frame.reading && queuedBytes_ + frame.bytes.size() > kMaxQueuedBytes)
            return;
        queuedBytes_ += frame.bytes.size();
        queue_.push_back(Pending{std::move(frame), 0});
    }

    bool hasOutput() const { return !queue_.empty(); }
    size_t queuedBytes() const { return queuedBytes_; }

    // Writes what the line takes now. False when the host went away. Many frames go in one call: a flood
    // of one write per 31-byte frame is bounded by the calls, not by the line.
    bool flush() {
        while (!queue_.empty()) {
            iovec iov[kFramesPerWrite];
            int count = 0;
            for (auto it = queue_.begin(); it != queue_.end() && count < kFramesPerWrite; ++it, ++count) {
                const auto& bytes = it->frame.bytes;
                iov[count].iov_base = const_cast<uint8_t*>(bytes.data()) + it->written;
                iov[count].iov_len = bytes.size() - it->written;
            }
            const ssize_t n = ::writev(master_, iov, count);
            if (n > 0) {
                taken(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            return false;
        }
        return true;
    }

    // Frames not fully written are never counted.
    void dropOutput() {
        queue_.clear();
        queuedBytes_ = 0;
    }

    void waitForHostToDrain() const {
        WaitForHostToDrain(slave_, std::chrono::milliseconds(kDrainBoundMs), kDrainQuietChecks);
    }

    const std::map<int32_t, std::map<int32_t, uint64_t>>& sent() const { return sent_; }

  private:
    static constexpr int kFramesPerWrite = 256;

    // Accounts for `n` bytes written from the front of the queue; only whole frames count as sent.
    void taken(size_t n) {
        while (n > 0) {
            Pending& front = queue_.front();
            const size_t size = front.frame.bytes.size();
            const size_t step = std::min(n, size - front.written);
            front.written += step;
            n -= step;
            if (front.written == size) {
                if (front.frame.reading)
                    ++sent_[front.frame.sensorId][front.frame.measure];
                queuedBytes_ -= size;
                queue_.pop_front();
            }
        }
    }

    struct Pending {
        OutFrame frame;
        size_t written;
    };
    int master_ = -1;
    std::string slave_;
    std::deque<Pending> queue_;
    size_t queuedBytes_ = 0;
    std::map<int32_t, std::map<int32_t, uint64_t>> sent_;
};

// Applies the control file of a test: a missing file changes nothing; a line it cannot read is skipped
// with a note, so a typo shows instead of silently doing nothing.
void ApplyControlFile(const std::string& path, Device& device) {
    std::ifstream file(path);
    if (!file)
        return;
    std::vector<SensorSettings> settings;
    std::set<int32_t> silent;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty())
            continue;
        SensorSettings s;
        std::string error;
        const std::string suffix = ":silent";
        if (line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            if (ParseSensorOption(line.substr(0, line.size() - suffix.size()), s, error))
                silent.insert(s.id);
        } else if (ParseSensorOption(line, s, error)) {
            settings.push_back(s);
        }
        if (!error.empty())
            std::fprintf(stderr, "transceiver-emulator: control file: %s\n", error.c_str());
    }
    device.control(settings, silent);
}

}  // namespace

int Run(const Options& options) {
    if (!InstallStopSignals()) {
        std::perror("transceiver-emulator: signal pipe");
        return 1;
    }
    Line line;
    if (!line.open()) {
        std::perror("transceiver-emulator: pseudo-terminal");
        return 1;
    }
    if (!options.link.empty() && !CreateLink(options.link, line.slave())) {
        std::fprintf(stderr, "transceiver-emulator: cannot create link %s: %s\n", options.link.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "transceiver-emulator: device %s%s%s\n", line.slave().c_str(),
                 options.link.empty() ? "" : " at ", options.link.c_str());

    Device device(options.sensors, options.seed, options.intervalMs);
    device.setLog(
        [](const std::string& text) { std::fprintf(stderr, "transceiver-emulator: %s\n", text.c_str()); });
    std::vector<OutFrame> answers;
    FrameParser parser(transceiver::IsHostFrame, [&](const Frame& frame) { device.handle(frame, answers); });
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    auto nextTick = Clock::now() + interval;
    bool listening = line.probeListening();
    bool stop = false;
    auto lastReceived = Clock::now();
    // A flood goes on only after a round that had readings: with no committed sensor it keeps the interval
    // instead of spinning.
    bool lastRoundSent = false;
    auto floodReady = [&] {
        return options.flood && listening && lastRoundSent && line.queuedBytes() <= kFloodRefillBytes;
    };

    auto hangUp = [&] {
        listening = false;
        line.dropOutput();
        parser.reset();
    };

    while (!stop) {
        const auto now = Clock::now();
        const bool flooding = floodReady();
        if (now >= nextTick || flooding) {
            if (!listening)
                listening = line.probeListening();
            if (!options.controlPath.empty())
                ApplyControlFile(options.controlPath, device);
            std::vector<OutFrame> readings;
            device.tick(LocalWallClockSeconds(), readings);
            lastRoundSent = listening && !readings.empty();
            if (listening) {
                for (OutFrame& f : readings)
                    line.enqueue(std::move(f));
            }
            if (!flooding) {
                nextTick += interval;
                if (nextTick <= now)
                    nextTick = now + interval;  // a stalled round is not caught up in a burst
            }
        }
        if (listening && !line.flush())
            hangUp();

        auto untilTick =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count() + 1;
        int timeout = static_cast<int>(std::max<long long>(0, untilTick));
        if (!listening)
            timeout = std::min(timeout, kHangupRecheckMs);
        if (parser.holdingBytes())
            timeout = std::min(timeout, kLineIdleMs);
        if (floodReady())
            timeout = 0;

        pollfd fds[2] = {{StopSignalFd(), POLLIN, 0},
                         {line.fd(), static_cast<short>(POLLIN | (line.hasOutput() ? POLLOUT : 0)), 0}};
        const int ready = ::poll(fds, listening ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            std::perror("transceiver-emulator: poll");
            return 1;
        }
        if (ready > 0 && fds[0].revents) {
            stop = true;
            continue;
        }
        if (!listening) {
            listening = line.probeListening();
            continue;
        }
        if (ready == 0) {
            if (Clock::now() - lastReceived >= std::chrono::milliseconds(kLineIdleMs))
                parser.expire();
        } else if (fds[1].revents & POLLIN) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(line.fd(), buffer, sizeof buffer);
            if (n > 0) {
                lastReceived = Clock::now();
                parser.feed(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                hangUp();
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            hangUp();
        }
        if (listening) {
            for (OutFrame& f : answers)
                line.enqueue(std::move(f));
        }
        answers.clear();
        if (listening && (fds[1].revents & POLLOUT) && !line.flush())
            hangUp();
    }

    // Stopped: send nothing more, let the host take what it was already sent, then account for it.
    line.dropOutput();
    if (line.probeListening())
        line.waitForHostToDrain();
    int status = 0;
    if (!options.statsPath.empty() && !WriteStats(options.statsPath, options.sensors, line.sent())) {
        std::fprintf(stderr, "transceiver-emulator: cannot write %s\n", options.statsPath.c_str());
        status = 1;
    }
    if (!options.link.empty())
        RemoveLink(options.link, line.slave());
    return status;
}

}  // namespace emulator
