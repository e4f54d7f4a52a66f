/*
 * Keeps one process-wide clock pointer that Now and NowMSecs read through. A null pointer means
 * the static system clock, and install swaps the pointer atomically.
 */
#include "core/foundation/clock.h"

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
    // Release pairs with the acquire in current, so a thread that sees the new pointer also sees
    // the clock object fully built.
    installedClock.store(clock, std::memory_order_release);
}

QDateTime SystemClock::currentDateTime() const {
    return QDateTime::currentDateTime();
}

qint64 SystemClock::currentMSecsSinceEpoch() const {
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime Now() {
    return Clock::current().currentDateTime();
}

qint64 NowMSecs() {
    return Clock::current().currentMSecsSinceEpoch();
}
