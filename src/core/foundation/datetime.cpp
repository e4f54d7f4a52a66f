/*
 * Converts between Qt date-times, the real day count and Unix seconds, all counted from the same
 * day zero. Today reads the installed clock, so a test clock moves it too.
 */
#include "core/foundation/datetime.h"

#include <cmath>

#include "core/foundation/clock.h"

namespace {
const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMSecsPerDay = 86400000;
// Below a microsecond a difference is float noise, never a real second.
constexpr double kSecondsNoise = 1e-6;
}  // namespace

DateTimeReal DateTimeFromQt(const QDateTime& dateTime) {
    return DateFromQt(dateTime.date()) + dateTime.time().msecsSinceStartOfDay() / double(kMSecsPerDay);
}

QDateTime DateTimeToQt(DateTimeReal dateTime) {
    // Rounds to whole milliseconds first, then splits into days and time of day. Division
    // truncates toward zero, so the sign needs a correction: -0.25 gives totalMs -21600000, then
    // ms 64800000 and days -1, which is 18:00 on 29 December 1899.
    const qint64 totalMs = std::llround(dateTime * double(kMSecsPerDay));
    qint64 days = totalMs / kMSecsPerDay;
    qint64 ms = totalMs % kMSecsPerDay;
    if (ms < 0) {
        ms += kMSecsPerDay;
        --days;
    }
    return QDateTime(kDayZero.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

DateTimeReal DateFromQt(const QDate& date) {
    return double(kDayZero.daysTo(date));
}

QDate DayNumberToDate(int dayNumber) {
    return kDayZero.addDays(dayNumber);
}

DateTimeReal UnixSecondsToDateTime(qint64 seconds) {
    return double(seconds) / kSecondsPerDay + kUnixEpochDays;
}

qint64 DateTimeToUnixSeconds(DateTimeReal dateTime) {
    const double seconds = (dateTime - kUnixEpochDays) * kSecondsPerDay;
    // The margin lifts a value just under a whole second up to it, or pushes one just above a
    // negative second down to it, before truncating toward zero.
    return qint64(std::trunc(seconds + (seconds >= 0 ? kSecondsNoise : -kSecondsNoise)));
}

int WholeDay(DateTimeReal dateTime) {
    return int(std::trunc(dateTime));
}

double TransceiverTimeOfDay(qint64 seconds) {
    return TimeOfDay(double(qint32(seconds)) / kSecondsPerDay);
}

double TimeOfDay(DateTimeReal dateTime) {
    // The fraction is taken as a magnitude, so a negative value still gives a positive time: -1.25
    // gives 0.25.
    return std::fabs(dateTime - std::trunc(dateTime));
}

int Today() {
    return WholeDay(DateFromQt(Now().date()));
}
