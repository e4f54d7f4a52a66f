#include <gtest/gtest.h>

#include "core/foundation/clock.h"
#include "core/service/refusal_journal.h"
#include "support/qt_printers.h"

namespace {

const QString kFirst = QStringLiteral("Control request refused from user id 1001");

TEST(RefusalJournal, AFloodIsOneLineNowAndOneCountAfterTheMinute) {
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    ScopedClock scoped(clock);
    RefusalJournal journal;
    QStringList lines;
    for (int i = 0; i < 1000; ++i) {
        if (const auto line = journal.refused(i < 999 ? "1001" : "1002"))
            lines << *line;
        clock.advanceMSecs(50);  // 1,000 refusals in 50 s
    }
    EXPECT_EQ(lines, QStringList{kFirst});
    EXPECT_EQ(journal.heldBack(), std::nullopt);
    EXPECT_EQ(journal.msUntilDue(), 10000);
    clock.advanceSeconds(10);
    EXPECT_EQ(journal.heldBack(),
              QString("Control requests refused since the last report: 999, the last from user id 1002"));
    EXPECT_EQ(journal.heldBack(), std::nullopt);
    EXPECT_EQ(journal.msUntilDue(), std::nullopt);
}

TEST(RefusalJournal, CountLineStartsANewMinuteAndAQuietMinuteTellsEachAgain) {
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    ScopedClock scoped(clock);
    RefusalJournal journal;
    EXPECT_EQ(journal.refused("1001"), kFirst);
    clock.advanceSeconds(30);
    EXPECT_EQ(journal.refused("1001"), std::nullopt);
    // The next refusal after the minute carries those held back, and counts itself in.
    clock.advanceSeconds(40);
    EXPECT_EQ(journal.refused("1001"),
              QString("Control requests refused since the last report: 2, the last from user id 1001"));
    // That line opened a new minute.
    clock.advanceSeconds(59);
    EXPECT_EQ(journal.refused("1001"), std::nullopt);
    clock.advanceSeconds(1);
    EXPECT_EQ(journal.heldBack().value_or(""),
              "Control requests refused since the last report: 1, the last from user id 1001");
    // Nothing held back: after a quiet minute a refusal is told on its own again.
    clock.advanceSeconds(61);
    EXPECT_EQ(journal.heldBack(), std::nullopt);
    EXPECT_EQ(journal.refused("1001"), kFirst);
}

}  // namespace
