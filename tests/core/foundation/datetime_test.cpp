/*
 * Checks the conversions between Qt date-times, Unix seconds and a floating day count. The day
 * count's whole part numbers days from its epoch and its fraction is the time of day. Each case is
 * checked both ways, and the clock test shows Today reads whatever clock is installed, so tests
 * can pin it.
 */
#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"

namespace {

struct DateTimeCase {
    QDateTime local;
    double days;
};

// Day 0 is the epoch itself. One day later at noon gives 1 + 0.5 = 1.5, and 18:00 adds 0.75.
TEST(DateTime, DayNumbersSinceDecember1899) {
    const DateTimeCase cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1899, 12, 31), QTime(12, 0)), 1.5},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), 25569.0},
        {QDateTime(QDate(2009, 7, 5), QTime(18, 0)), 39999.75},
        {QDateTime(QDate(2026, 12, 13), QTime(6, 0)), 46369.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeFromQt(c.local), c.days) << c.local.toString().toStdString();
        EXPECT_EQ(DateTimeToQt(c.days), c.local);
    }
}

TEST(DateTime, SecondsSince1970LocalTimeBothWays) {
    struct SecondsCase {
        qint64 seconds;
        double days;
        int wholeDay;
        double timeOfDay;
    };
    // 1246816800 / 86400 is 14430.75 days; added to the 25569 days up to 1970 it gives 39999.75.
    // 86399 seconds is one second short of a whole day, so WholeDay stays 25569.
    const SecondsCase cases[] = {
        {0, 25569.0, 25569, 0.0},
        {43200, 25569.5, 25569, 0.5},
        {1246816800, 39999.75, 39999, 0.75},  // 2009-07-05 18:00 local
        {86399, 25569.0 + 86399.0 / 86400.0, 25569, 86399.0 / 86400.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(c.seconds), c.days);
        EXPECT_EQ(DateTimeToUnixSeconds(c.days), c.seconds);
        EXPECT_EQ(WholeDay(c.days), c.wholeDay);
        EXPECT_NEAR(TimeOfDay(c.days), c.timeOfDay, 1e-9);
    }
    // No time zone is applied: the seconds read as the same wall-clock time.
    EXPECT_EQ(DateTimeToQt(UnixSecondsToDateTime(1246816800)), QDateTime(QDate(2009, 7, 5), QTime(18, 0)));
}

TEST(DateTime, SecondsRoundTripNeverLosesASecond) {
    // About 28,600 values seven seconds apart. Each must come back from the double day count as
    // exactly the same second, never one below it.
    for (qint64 s = 1262304000; s < 1262304000 + 200000; s += 7) {
        ASSERT_EQ(DateTimeToUnixSeconds(UnixSecondsToDateTime(s)), s);
    }
}

TEST(DateTime, WholeDayTruncatesAndMillisecondsSurvive) {
    // Truncation, not rounding: a fraction just under one still belongs to the same day.
    EXPECT_EQ(WholeDay(39999.99999), 39999);
    const QDateTime t(QDate(2026, 12, 13), QTime(10, 15, 0, 700));
    EXPECT_EQ(DateTimeToQt(DateTimeFromQt(t)), t);
    EXPECT_EQ(DayNumberToDate(25569), QDate(1970, 1, 1));
}

TEST(DateTime, TodayFollowsTheInstalledClock) {
    // At 23:59:59 the day is 39999; one more second crosses midnight and Today moves to 40000.
    ManualClock clock(QDateTime(QDate(2009, 7, 5), QTime(23, 59, 59)));
    ScopedClock scoped(clock);
    EXPECT_EQ(Today(), 39999);
    clock.advanceSeconds(1);
    EXPECT_EQ(Today(), 40000);
}

}  // namespace
