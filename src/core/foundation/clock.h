#pragma once

#include <QDateTime>

// The one source of "now" for every wall-clock decision (timer minutes, today, save times), so tests can
// drive quarter hours without waiting. Times are local and naive: no time zone is applied anywhere.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime currentDateTime() const = 0;
    // The same instant as milliseconds since the epoch: for spans measured on the packet path, where the
    // local-time conversion of currentDateTime (a look at the zone file each time) costs more than the rest.
    virtual qint64 currentMSecsSinceEpoch() const { return currentDateTime().toMSecsSinceEpoch(); }

    // The clock in force; the system clock unless a test installed another.
    static const Clock& current();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void install(const Clock* clock);
};

class SystemClock : public Clock {
  public:
    QDateTime currentDateTime() const override;
    qint64 currentMSecsSinceEpoch() const override;
};

// A clock that only moves when told to.
class ManualClock : public Clock {
  public:
    explicit ManualClock(const QDateTime& start) : now_(start) {}
    QDateTime currentDateTime() const override { return now_; }
    void set(const QDateTime& now) { now_ = now; }
    void advanceMSecs(qint64 ms) { now_ = now_.addMSecs(ms); }
    void advanceSeconds(qint64 s) { now_ = now_.addSecs(s); }

  private:
    QDateTime now_;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
  public:
    explicit ScopedClock(const Clock& clock) { Clock::install(&clock); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Shorthand for Clock::current().currentDateTime().
QDateTime Now();
// Shorthand for Clock::current().currentMSecsSinceEpoch().
qint64 NowMSecs();
