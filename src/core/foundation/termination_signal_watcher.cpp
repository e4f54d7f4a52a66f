/*
 * Installs handlers for SIGTERM and SIGINT that set a process-wide flag and write the signal
 * number as one byte into a socket pair. A QSocketNotifier on the read end wakes the creating
 * thread's event loop, where readSignal takes the byte and emits terminationRequested. The pipe
 * and the flag are file-scope, so they are shared by the one watcher and by TerminationRequested,
 * and the destructor resets both.
 */
#include "core/foundation/termination_signal_watcher.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <stdexcept>

namespace {
int signalPipe[2] = {-1, -1};
std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// The flag is set before the write, so TerminationRequested is already true even when the event
// loop never gets to read the byte.
void OnSignal(int signalNumber) {
    stopAsked.store(true);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here; a full pipe means a shutdown is already pending.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        throw std::runtime_error("Cannot create the signal pipe");
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignal);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    // Default handling returns before the pipe closes, so a late signal never reaches OnSignal
    // with a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete notifier_;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
    stopAsked.store(false);
}

// One byte per call; a second pending signal makes the notifier fire again for the next byte.
void TerminationSignalWatcher::readSignal() {
    unsigned char byte = 0;
    if (::read(signalPipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}

bool TerminationRequested() {
    return stopAsked.load();
}
