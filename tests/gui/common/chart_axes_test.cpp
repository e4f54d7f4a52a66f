/*
 * Checks the chart axis helpers. WidenedStep takes a desired step and, as the cases show, widens
 * it through 1, 2 and 5 times powers of ten until the span fits the label limit. ExactTimeTicks
 * turns a millisecond range into evenly spaced ticks that fall on whole local clock units and
 * enclose the data.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "gui/common/chart_axes.h"

namespace {

TEST(ChartAxesTest, DesiredStepWidensAlongOneTwoFive) {
    struct Case {
        double desired, span;
        int maxLabels;
        double step;
    };
    // Worked case: 0.1 over 3 with 10 labels gives 30 steps, so the step widens to 0.2 (15 steps)
    // and then 0.5 (6 steps), which fits. A zero span keeps the desired step.
    for (const Case& c :
         {Case{0.5, 10, 100, 0.5}, Case{0.5, 100, 10, 10}, Case{10, 1000, 10, 100}, Case{5, 50, 4, 20},
          Case{5, 0, 4, 5}, Case{0.1, 3, 10, 0.5}, Case{100, 90000, 8, 20000}}) {
        EXPECT_DOUBLE_EQ(WidenedStep(c.desired, c.span, c.maxLabels), c.step)
            << c.desired << " over " << c.span << " in " << c.maxLabels;
    }
}

// Ticks land on whole clock units of local time, and the range covers the data.
TEST(ChartAxesTest, TimeTicksFallOnWholeClockUnits) {
    const QDateTime day(QDate(2026, 3, 10), QTime(0, 0));
    struct Case {
        const char* what;
        QTime from, to;
        int days;  // whole days added to `to`
        int maxLabels;
        // Smallest step allowed, in seconds. With 60, the six-second range from 09:00:03 grows to
        // one minute, 09:00:00 to 09:01:00, which gives 2 ticks.
        qint64 minStep;
        QString firstTick, lastTick;
        // Ticks with both ends counted: 09:40 to 10:15 in five-minute steps is 7 gaps and 8 ticks.
        int count;
    };
    const Case cases[] = {
        {"half an hour, a label a minute fits 40", QTime(9, 41, 13), QTime(10, 11, 2), 0, 40, 1, "09:41:00",
         "10:12:00", 32},
        {"half an hour in 8 labels: five minutes", QTime(9, 41, 13), QTime(10, 11, 2), 0, 8, 1, "09:40:00",
         "10:15:00", 8},
        {"seconds when they fit", QTime(9, 0, 3), QTime(9, 0, 9), 0, 20, 1, "09:00:03", "09:00:09", 7},
        {"a minute at least for the history", QTime(9, 0, 3), QTime(9, 0, 9), 0, 20, 60, "09:00:00",
         "09:01:00", 2},
        {"two days: twelve hours", QTime(0, 0), QTime(23, 45), 1, 6, 60, "00:00:00", "00:00:00", 5},
        // A clock change inside the year may shift the last tick by its hour.
        {"a year: eight weeks from midnight", QTime(0, 0), QTime(23, 45), 364, 10, 60, "00:00:00", "", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime from(day.date(), c.from);
        const QDateTime to(day.date().addDays(c.days), c.to);
        const TimeTicks t = ExactTimeTicks(double(from.toMSecsSinceEpoch()), double(to.toMSecsSinceEpoch()),
                                           c.maxLabels, c.minStep);
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(t.startMs);
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(t.endMs);
        EXPECT_EQ(first.time().toString("hh:mm:ss"), c.firstTick);
        if (!c.lastTick.isEmpty()) {
            EXPECT_EQ(last.time().toString("hh:mm:ss"), c.lastTick);
        }
        EXPECT_EQ(t.count, c.count);
        EXPECT_LE(t.count, c.maxLabels);
        EXPECT_LE(first, from);
        EXPECT_GE(last, to);
        // There are count - 1 gaps between ticks, and this is never zero because every case
        // expects at least two ticks.
        EXPECT_EQ((t.endMs - t.startMs) % (t.count - 1), 0) << "evenly spaced ticks";
    }
}

}  // namespace
