#pragma once

#include <QDate>
#include <QDateTime>
#include <QtGlobal>

// Date-times as the station stores and exchanges them: a real number of days since 30 December 1899,
// the fraction being the time of day. The whole part (truncation) is the day number in which dates are
// stored and compared. Transceiver times are seconds since 1 January 1970 00:00 local time; no time
// zone is applied anywhere.
using DateTimeReal = double;

inline constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a day number
inline constexpr double kSecondsPerDay = 86400.0;

DateTimeReal DateTimeFromQt(const QDateTime& dateTime);
// Rounded to the millisecond, so a value that went through a double comes back as it went in.
QDateTime DateTimeToQt(DateTimeReal dateTime);

DateTimeReal DateFromQt(const QDate& date);
QDate DayNumberToDate(int dayNumber);

DateTimeReal UnixSecondsToDateTime(qint64 seconds);
// Whole seconds since 1970, truncated; float noise just below a whole second is not counted as a
// lost second, so a round trip from seconds gives the same seconds.
qint64 DateTimeToUnixSeconds(DateTimeReal dateTime);

int WholeDay(DateTimeReal dateTime);
// The time of day of a transceiver time (its low 32 bits counted as seconds), as a fraction of a day.
double TransceiverTimeOfDay(qint64 seconds);
double TimeOfDay(DateTimeReal dateTime);

// The whole day number of the clock's current date.
int Today();
