/*
 * Checks MessagesModel, the message grid: it takes entries only while open, numbers them from 1,
 * and labels and colours them by kind. Its trim keeps the eleven newest rows plus rows whose alarm
 * is unacknowledged or whose excursion still takes readings. Limit readings of one sensor and
 * measure fold into one row per excursion with a count, peak and latest value. Acknowledgements
 * set the row's who, tooltip, font and paler colour, and TimerCleanTimer purges and trims by the
 * installed clock.
 */
#include <gtest/gtest.h>
#include <QFont>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/messages_model.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "support/qt_printers.h"

namespace {

// Collects the idx of each entry in row order, to check numbering and what a trim kept.
QList<int> Numbers(const MessagesModel& m) {
    QList<int> idx;
    for (const auto& e : m.entries())
        idx << e.idx;
    return idx;
}

TEST(MessagesModel, EntriesAreNumberedDescribedAndCut) {
    MessagesModel m;
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
    m.append(3, t, "closed");  // closed: nothing happens
    EXPECT_EQ(m.rowCount(), 0);
    m.open();
    m.append(3, t, "Transceiver connected!");
    m.append(2, t, QString(250, 'x'));
    m.append(7, t, "odd kind");
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(Numbers(m), (QList<int>{1, 2, 3}));
    EXPECT_EQ(m.data(m.index(0, MessagesModel::MSGTYPEDESC)).toString(), "Information");
    EXPECT_EQ(m.data(m.index(0, MessagesModel::MSGTIME), Qt::EditRole).toDateTime(), t);
    // 250 characters are cut to 200 for display.
    EXPECT_EQ(m.data(m.index(1, MessagesModel::MSGDESC)).toString().size(), 200);
    // Kind 7 has no label and no background colour.
    EXPECT_EQ(m.data(m.index(2, MessagesModel::MSGTYPEDESC)).toString(), "");
    EXPECT_EQ(m.data(m.index(1, 0), Qt::BackgroundRole).value<QColor>(), QColor("#F81818"));
    EXPECT_FALSE(m.data(m.index(2, 0), Qt::BackgroundRole).isValid());
    // Closing and reopening empties the model.
    m.close();
    m.open();
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(MessagesModel, KindColours) {
    const std::pair<int, const char*> colours[] = {
        {1, "#3399EE"}, {2, "#F81818"}, {3, "#CAFFCA"}, {4, "#FFAA22"}, {5, "#C8A2F0"}};
    for (const auto& [kind, colour] : colours)
        EXPECT_EQ(MessageKindColor(kind), QColor(colour)) << kind;
    // Kinds outside 1 to 5 have no colour.
    for (int kind : {0, 6, 99, -1})
        EXPECT_FALSE(MessageKindColor(kind).has_value()) << kind;
}

// The kinds as the grid shows them, in both languages of the shipped dictionary. A silent sensor is
// neither limit: it has a label and a colour of its own, with dark text on every coloured row.
TEST(MessagesModel, EveryShownKindHasItsLabelInBothLanguages) {
    struct Case {
        int kind;
        const char* english;
        const char* portuguese;
    };
    const Case cases[] = {
        {mkNormal, "Normal", "Normal"},           {mkLimitMin, "Limit Min", "Limite mín."},
        {mkLimitMax, "Limit Max", "Limite máx."}, {mkInformation, "Information", "Informação"},
        {mkWarning, "Warning", "Aviso"},          {mkSensorSilent, "Sensor silent", "Sensor silencioso"}};
    // Loads the shipped dictionary with PT-PT as its language; SetActive switches between English
    // and Portuguese on each pass.
    TKelDictionary dictionary;
    dictionary.setLanguage("PT-PT");
    dictionary.LoadFromFile(SHIPPED_DICTIONARY);
    for (const bool portuguese : {false, true}) {
        dictionary.SetActive(portuguese);
        SetCurrentDictionary(&dictionary);
        MessagesModel m;
        m.open();
        for (const Case& c : cases)
            m.append(c.kind, QDateTime(), "x");
        for (int row = 0; row < m.rowCount(); ++row) {
            const Case& c = cases[row];
            EXPECT_TRUE(IsShownMessageKind(c.kind)) << c.kind;
            EXPECT_EQ(m.data(m.index(row, MessagesModel::MSGTYPEDESC)).toString(),
                      QString::fromUtf8(portuguese ? c.portuguese : c.english))
                << c.kind;
            // A row has a text colour exactly when it has a background colour.
            const bool coloured = m.data(m.index(row, 0), Qt::BackgroundRole).isValid();
            EXPECT_EQ(m.data(m.index(row, 0), Qt::ForegroundRole).isValid(), coloured) << c.kind;
        }
        // Resetting the current dictionary keeps the next pass and later tests from using this
        // one.
        SetCurrentDictionary(nullptr);
    }
    for (int kind : {int(mkDebug), 6, -1})
        EXPECT_FALSE(IsShownMessageKind(kind)) << kind;
    // The sensor-silent colour must differ from both limits, information and warning.
    const QColor silent = *MessageKindColor(mkSensorSilent);
    for (MessageKind other : {mkLimitMin, mkLimitMax, mkWarning, mkInformation})
        EXPECT_NE(silent, *MessageKindColor(other)) << other;
    // Dark text reads on it.
    EXPECT_GT(silent.lightness(), 150);
}

TEST(MessagesModel, TrimKeepsTheElevenNewest) {
    struct Case {
        int entries;
        int remaining;
    };
    // Zero, up to eleven and more than eleven entries; the rows kept are the newest, so the last
    // number equals the count.
    const Case cases[] = {{10, 10}, {11, 11}, {12, 11}, {120, 11}, {0, 0}};
    for (const auto& c : cases) {
        MessagesModel m;
        m.open();
        for (int i = 0; i < c.entries; ++i)
            m.append(1, QDateTime(), "x");
        m.TrimMessages();
        EXPECT_EQ(m.rowCount(), c.remaining) << c.entries;
        if (c.entries > 0) {
            EXPECT_EQ(Numbers(m).last(), c.entries);
        }
        m.TrimMessages();  // a second trim in the same minute removes nothing
        EXPECT_EQ(m.rowCount(), c.remaining) << c.entries;
    }
}

TEST(MessagesModel, CleanTimerPurgesAtQuarterHoursAndTrimsOnTheHour) {
    MessagesModel m;
    m.open();
    ManualClock clock(QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
    ScopedClock scoped(clock);
    int purges = 0;
    QList<int> sizesAfterTick;
    // An entry every minute for two hours, the timer ticking every minute.
    for (int minute = 1; minute <= 120; ++minute) {
        m.append(1, clock.currentDateTime(), "limit");
        clock.advanceSeconds(60);
        // Ticks come one minute apart from 09:01 to 11:00: quarter hours give eight purges in two
        // hours, and at 10:00 and 11:00 the trim leaves 11 rows.
        TimerCleanTimer(m, [&] { ++purges; });
        if (clock.currentDateTime().time().minute() == 0)
            sizesAfterTick << m.rowCount();
    }
    EXPECT_EQ(purges, 8);
    EXPECT_EQ(sizesAfterTick, (QList<int>{11, 11}));
    EXPECT_LE(m.rowCount(), 11);
}

}  // namespace

namespace {

TEST(MessagesModel, AlarmsNobodyAcknowledgedOutliveTheTrimAndShowTheirState) {
    MessagesModel m;
    m.open();
    // Rows 0 and 1 belong to alarm 5, row 2 to alarm 6, and the twenty after it have no alarm.
    m.append(2, QDateTime(), "old alarm, first reading", 5);
    m.append(2, QDateTime(), "old alarm", 5);
    m.append(2, QDateTime(), "acknowledged alarm", 6);
    for (int i = 0; i < 20; ++i)
        m.append(3, QDateTime(), "x");
    m.markAcknowledged(6, "Acknowledged by ana.");
    EXPECT_EQ(m.unacknowledgedAlarmAt(1), 5);
    EXPECT_EQ(m.unacknowledgedAlarmAt(2), 0);
    EXPECT_EQ(m.unacknowledgedAlarmAt(3), 0);  // no alarm
    // The row of an alarm no one acknowledged is bold; the acknowledged one has no font but
    // carries the acknowledgement text as its tooltip.
    EXPECT_TRUE(m.data(m.index(1, MessagesModel::MSGDESC), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(m.data(m.index(2, MessagesModel::MSGDESC), Qt::FontRole).isValid());
    EXPECT_EQ(m.data(m.index(2, MessagesModel::MSGDESC), Qt::ToolTipRole).toString(), "Acknowledged by ana.");
    // A later entry of the acknowledged alarm comes in acknowledged.
    m.append(2, QDateTime(), "acknowledged alarm goes on", 6);
    EXPECT_EQ(m.unacknowledgedAlarmAt(m.rowCount() - 1), 0);

    m.TrimMessages();
    // Of 24 rows, the trim keeps the eleven newest plus "old alarm", the newest row of
    // unacknowledged alarm 5; its first reading is dropped.
    ASSERT_EQ(m.rowCount(), 12);  // the eleven newest and the newest entry of the open alarm
    EXPECT_EQ(m.entries().front().text, "old alarm");
    m.markAcknowledged(5, "Acknowledged by rui.");
    m.TrimMessages();
    // Once alarm 5 is acknowledged, the next trim treats its row like any other.
    EXPECT_EQ(m.rowCount(), 11);
}

}  // namespace

namespace {

// Readings of an excursion as the limit watch logs them; since is the minute its stretch out of range began.
struct Reading {
    int kind;
    qint64 alarmId;
    int sensor;
    int since;
    double value;
    int measure = 0;
};

void Append(MessagesModel& m, const Reading& r, const QDateTime& time = QDateTime()) {
    const QDateTime base(QDate(2026, 1, 2), QTime(9, 0));
    // An invalid time is passed unless one is given, and since becomes the stretch's start time.
    m.append(r.kind, time, "reading", r.alarmId,
             ExcursionReading{r.sensor, r.measure, r.value, "ºC", base.addSecs(60 * r.since)});
}

QList<int> Counts(const MessagesModel& m) {
    QList<int> counts;
    for (const auto& e : m.entries())
        counts << e.count;
    return counts;
}

TEST(MessagesModelExcursions, ReadingsFoldIntoTheRowOfTheirExcursion) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        QList<int> counts;
    };
    // Readings fold when sensor, measure, start and alarm match, and a reading with an alarm takes
    // over the row of a stretch without one. Alarm 0 with a new start begins a new row, while an
    // alarm keeps its row across a new start. A different alarm, measure or limit kind starts a
    // new row, and readings of another sensor in between do not break a fold.
    const int max = mkLimitMax, min = mkLimitMin;
    const Case cases[] = {
        {"one stretch, no alarm yet", {{max, 0, 7, 0, 9}, {max, 0, 7, 0, 10}}, {2}},
        {"the alarm raised after the delay takes the row over",
         {{max, 0, 7, 0, 9}, {max, 5, 7, 0, 10}, {max, 5, 7, 0, 9.5}},
         {3}},
        {"back in range ends a stretch without alarm", {{max, 0, 7, 0, 9}, {max, 0, 7, 1, 9}}, {1, 1}},
        {"an alarm spans a dip that was not well inside", {{max, 5, 7, 0, 9}, {max, 5, 7, 1, 9}}, {2}},
        {"a new alarm is a new excursion", {{max, 5, 7, 0, 9}, {max, 6, 7, 3, 9}}, {1, 1}},
        {"a stretch after an alarm ended", {{max, 5, 7, 0, 9}, {max, 0, 7, 0, 9}}, {1, 1}},
        {"other sensors in between", {{max, 5, 7, 0, 9}, {max, 6, 8, 0, 9}, {max, 5, 7, 0, 9}}, {2, 1}},
        {"another measure of the sensor", {{max, 0, 7, 0, 9}, {max, 0, 7, 0, 9, 2}}, {1, 1}},
        {"from above the maximum to below the minimum", {{max, 5, 7, 0, 9}, {min, 5, 7, 0, 1}}, {1, 1}},
    };
    for (const Case& c : cases) {
        MessagesModel m;
        m.open();
        for (const Reading& r : c.readings)
            Append(m, r);
        EXPECT_EQ(Counts(m), c.counts) << c.name;
    }
}

TEST(MessagesModelExcursions, AnAlarmReadBackFromItsTableTakesTheReadingsThatFollow) {
    MessagesModel m;
    m.open();
    m.append(mkLimitMax, QDateTime(), "raised before the window opened", 5);
    m.append(mkInformation, QDateTime(), "other");
    // The alarm row has no readings of its own, yet both readings of alarm 5 fold into it: count
    // 3, with 9.5 as peak and 9.1 as latest.
    EXPECT_FALSE(m.index(0, MessagesModel::READINGS).data().isValid());
    Append(m, {mkLimitMax, 5, 7, 0, 9.5});
    Append(m, {mkLimitMax, 5, 7, 0, 9.1});
    ASSERT_EQ(Counts(m), (QList<int>{3, 1}));
    EXPECT_EQ(m.index(0, MessagesModel::PEAK).data().toString(), "9.5 ºC");
    EXPECT_EQ(m.index(0, MessagesModel::LATEST).data().toString(), "9.1 ºC");
}

// The trim counts rows, and an excursion still taking readings is as new as the rows around it.
TEST(MessagesModelExcursions, TrimWorksOnRows) {
    MessagesModel m;
    m.open();
    Append(m, {mkLimitMax, 0, 7, 0, 9});    // goes on
    Append(m, {mkLimitMax, 0, 8, 0, 9});    // over at once
    Append(m, {mkLimitMin, 9, 9, 0, 1});    // over, its alarm not acknowledged
    Append(m, {mkLimitMin, 10, 10, 0, 1});  // over and acknowledged
    m.markAcknowledged(10, "ok", "ana");
    for (int i = 0; i < 15; ++i) {
        m.append(mkInformation, QDateTime(), "x");
        Append(m, {mkLimitMax, 0, 7, 0, 9 + i * 0.1});
    }
    // 19 rows: the four opened above and fifteen information rows, since every sensor-7 reading
    // folded into row 1.
    ASSERT_EQ(m.rowCount(), 19);
    m.TrimMessages();
    // The trim keeps row 1, whose stretch still takes readings; row 3, whose alarm is
    // unacknowledged; and the eleven newest. Row 1 holds its first reading and fifteen more, 16 in
    // all.
    EXPECT_EQ(Numbers(m), (QList<int>{1, 3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(m.entries().front().count, 16);

    // Once over, it goes like any row.
    for (int i = 0; i < 11; ++i)
        m.append(mkInformation, QDateTime(), "x");
    m.TrimMessages();
    EXPECT_EQ(Numbers(m).first(), 3);
    // After eleven newer rows with no sensor-7 reading, row 1 goes; only row 3 outlives the eleven
    // newest.
    EXPECT_EQ(m.rowCount(), 12);
}

TEST(MessagesModelExcursions, AcknowledgementShowsOnTheFoldedRow) {
    MessagesModel m;
    m.open();
    const QDateTime t(QDate(2026, 1, 2), QTime(9, 0));
    Append(m, {mkLimitMax, 5, 7, 0, 9}, t);
    Append(m, {mkLimitMax, 5, 7, 0, 9.4}, t.addSecs(10));
    Append(m, {mkLimitMax, 6, 8, 0, 9}, t.addSecs(20));
    // The ACKBY cell of the alarm-5 row, empty until acknowledged.
    const QModelIndex row = m.index(0, MessagesModel::ACKBY);
    EXPECT_FALSE(row.data().isValid());
    m.markAcknowledged(5, "Acknowledged by ana at 09:01. door open", "ana");
    // The name given as third argument shows in the cell, and the row no longer counts as
    // unacknowledged.
    EXPECT_EQ(row.data().toString(), "ana");
    EXPECT_EQ(m.unacknowledgedAlarmAt(0), 0);
    EXPECT_EQ(m.unacknowledgedAlarmAt(1), 6);
    EXPECT_FALSE(row.data(Qt::FontRole).isValid());
    // Paler than the alarm still waiting, in the same hue.
    const QColor acknowledged = row.data(Qt::BackgroundRole).value<QColor>();
    const QColor waiting = m.index(1, MessagesModel::ACKBY).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_GT(acknowledged.lightness(), waiting.lightness());
    EXPECT_EQ(acknowledged.hue(), waiting.hue());
    // The excursion goes on: still its row, still acknowledged, the hint keeps who, when and why.
    Append(m, {mkLimitMax, 5, 7, 0, 9.2}, t.addSecs(30));
    ASSERT_EQ(Counts(m), (QList<int>{3, 1}));
    EXPECT_EQ(row.data().toString(), "ana");
    // The tooltip joins the acknowledgement text with a summary of the readings: their count and
    // first and last times.
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              "Acknowledged by ana at 09:01. door open\n3 readings from 09:00:00 to 09:00:30.");
    // Acknowledged before the window opened: by whom is not known here.
    m.markAcknowledged(6, QString());
    // With no name given, the cell shows "Acknowledged".
    EXPECT_EQ(m.index(1, MessagesModel::ACKBY).data().toString(), "Acknowledged");
}

// The trim may take every row of an acknowledged alarm while its excursion goes on: the rows that follow
// still show it acknowledged, and double-clicking them asks for nothing more.
TEST(MessagesModelExcursions, AnAcknowledgementOutlivesTheTrimOfItsRows) {
    MessagesModel m;
    m.open();
    m.append(mkLimitMax, QDateTime(), "raised before the window opened", 5);
    m.markAcknowledged(5, "Acknowledged by ana at 09:01.", "ana");
    for (int i = 0; i < 12; ++i)
        m.append(mkInformation, QDateTime(), "x");
    m.TrimMessages();
    // The trim removed the alarm-5 row, so the first row now has no alarm.
    ASSERT_EQ(m.entries().front().alarmId, 0);
    Append(m, {mkLimitMax, 5, 7, 0, 9});
    const int row = m.rowCount() - 1;
    // The acknowledgement is remembered apart from the rows, so a new reading of alarm 5 comes in
    // acknowledged.
    EXPECT_EQ(m.unacknowledgedAlarmAt(row), 0);
    EXPECT_EQ(m.index(row, MessagesModel::ACKBY).data().toString(), "ana");
    m.close();
    m.open();
    Append(m, {mkLimitMax, 5, 7, 0, 9});
    // Closing and reopening forgets the acknowledgement too, so alarm 5 is unacknowledged again.
    EXPECT_EQ(m.unacknowledgedAlarmAt(0), 5);
}

}  // namespace
