/*
 * Turns SIGTERM and SIGINT into a byte on a pipe so a poll loop can wake on them, gives the local
 * wall clock counted as UTC seconds, and waits until a pseudo-terminal slave's input has stayed
 * empty. InstallStopSignals must succeed before StopSignalFd returns a usable descriptor; until
 * then it returns -1. g_signalPipe is the state the handler and StopSignalFd share.
 */
#include "line_host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

namespace {

// Index 0 is the read end handed out by StopSignalFd; index 1 is written by the handler.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    // The write can change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking, so when it is full the byte is dropped instead of blocking the
    // handler; one pending byte is enough to wake poll.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool InstallStopSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // sa_flags stays zero, so without SA_RESTART a blocked call such as poll returns EINTR when a
    // signal arrives.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

int StopSignalFd() {
    return g_signalPipe[0];
}

int64_t LocalWallClockSeconds() {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    // tm_gmtoff shifts UTC to local time: at UTC+2 with now = 1000 this returns 1000 + 7200 =
    // 8200.
    return static_cast<int64_t>(now) + local.tm_gmtoff;
}

void WaitForHostToDrain(const std::string& slave, std::chrono::milliseconds bound, int quietChecks) {
    // Opens its own descriptor on the slave only to ask FIONREAD how much is queued; nothing is
    // read, so nothing is consumed. If the open fails it returns at once.
    const int reader = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int quiet = 0;
    while (quiet < quietChecks && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int unread = 0;
        if (::ioctl(reader, FIONREAD, &unread) != 0)
            break;
        // Any unread byte resets the count: with quietChecks = 30 it needs about 300 ms of empty
        // looks in a row, unless bound runs out first.
        quiet = unread == 0 ? quiet + 1 : 0;
    }
    ::close(reader);
}
