/*
 * Supplies the time through a replaceable clock: Now() reads the installed Clock, or else the
 * system clock.
 */
#include "app/clock.h"

#include <atomic>

namespace {
const SystemClock systemClock;
std::atomic<const Clock*> installedClock{nullptr};
}  // namespace

const Clock& Clock::current() {
    const Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

void Clock::install(const Clock* clock) {
    // Passing nullptr restores the system clock; an installed clock must outlive its use.
    installedClock.store(clock, std::memory_order_release);
}

QDateTime SystemClock::currentDateTime() const {
    return QDateTime::currentDateTime();
}

QDateTime Now() {
    return Clock::current().currentDateTime();
}
