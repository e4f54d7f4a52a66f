// The alarm rules around the limit watch on the test clock: the alarm delay, state kept across a restart,
// silent sensors, acknowledgement and the second warning to the second lists.
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>

#include <cmath>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/alerts/silence_watch.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/settings_keys.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// Expected start of an above-maximum alert for sensor 7; the trailing space comes before "Value:".
const QString kHigh = "Temperature - Sensor \"Câmara 1\" (7) is above the maximum limit! ";

class AlarmRulesTest : public DataModuleTest {
  protected:
    // Each test gets the manual clock, recording alert channels and three sensors, 7, 8 and 9,
    // each with temperature limits 2 to 8.
    void SetUp() override {
        DataModuleTest::SetUp();
        // Installed before the data module starts, so every time the station reads comes from the
        // manual clock.
        Clock::install(&clock);
        // The four channels are, in order, first SMS, first email, second SMS and second email;
        // the first email is not recorded and each channel returns 0.
        SetAlertChannels({[this](const QString& text) {
                              sms << text;
                              return 0;
                          },
                          [](const QString&, const QString&) { return 0; },
                          [this](const QString& text) {
                              secondSms << text;
                              return 0;
                          },
                          [this](const QString&, const QString& body) {
                              secondEmails << body;
                              return 0;
                          }});
        prepareDatabase(
            kSensorTable +
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN,"
            " TEMPERATURE_MAX, DELETED) VALUES (7, 1, 'Câmara 1', 1, 2, 8, 0), (8, 2, 'Arca', 1, 2, 8, 0),"
            " (9, 3, 'Estufa', 1, 2, 8, 0);");
    }
    void TearDown() override {
        // Disconnected before the base teardown, so the lambda that captures the fixture cannot
        // run after it is gone.
        QObject::disconnect(alarmEntries_);
        // Empty channels, so no later alert reaches lambdas bound to this fixture.
        SetAlertChannels({});
        DataModuleTest::TearDown();
    }
    void start() {
        startDataModule();
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
        // restart calls start again; dropping the old connection first stops each alarm id from
        // being recorded twice.
        QObject::disconnect(alarmEntries_);
        // receiver_ is the context object, so the connection ends with the fixture.
        alarmEntries_ = QObject::connect(
            &MessageLog::instance(), &MessageLog::messageAdded, &receiver_,
            [this](int, const QDateTime&, const QString&, qint64 alarmId) { alarmIds.push_back(alarmId); });
    }
    void restart() {
        stopDataModule();
        start();
    }
    void temperature(int sensorId, double value) {
        // Values go as hundredths, rounded: 10.4 becomes 1040, where truncating 10.4 * 100 could
        // give 1039. Every packet has the same timestamp, so time moves only through the manual
        // clock.
        const TransceiverPacket packet{sensorId, 40, 1700000000, mTemperature,
                                       qint32(std::lround(value * 100))};
        PacketReceived(&packet);
        // Lets sending finish, so sms and the recorded entries are complete before the next
        // assertion.
        settleAlerts();
    }
    void minuteCheck() {
        // Calls the alarm timer handler directly instead of waiting for the minute to pass.
        station->timerAlarmsTimer();
        settleAlerts();
    }
    QStringList entries(int kind) const {
        QStringList texts;
        for (const auto& m : window.messages) {
            if (m.kind == kind)
                texts << m.text;
        }
        return texts;
    }
    int eventCount() const { return scalar("SELECT COUNT(*) FROM alarm_event").toInt(); }

    // Starts at 10:00:00; the expected times in the grid test count from here.
    ManualClock clock{QDateTime(QDate(2024, 3, 1), QTime(10, 0))};
    RecordingWindow window;
    QStringList sms, secondSms, secondEmails;
    // Holds the alarm id of every log entry, 0 for entries that have no alarm.
    std::vector<qint64> alarmIds;

  private:
    QObject receiver_;
    QMetaObject::Connection alarmEntries_;
};

TEST_F(AlarmRulesTest, DelaySendsOnlyExcursionsThatLastAndLogsEveryReading) {
    WriteSetting(kAlarmDelayMinutes, 2);
    start();
    // A one-minute excursion, every 30 s, then back inside the range.
    for (int i = 0; i < 3; ++i) {
        // Readings at 0, 30 and 60 s: the excursion lasts one minute, less than the two-minute
        // delay.
        temperature(7, 10);
        clock.advanceSeconds(30);
    }
    temperature(7, 5);
    EXPECT_EQ(entries(2).size(), 3);
    EXPECT_TRUE(sms.isEmpty());
    // Nothing was raised, so no alarm event was stored either.
    EXPECT_EQ(eventCount(), 0);

    // A three-minute one: the alert goes with the reading two minutes in, once.
    QList<int> sentAfter;
    // Readings every 30 s from 0 to 180 s; index 4 is 120 s in, the first reading that reaches the
    // delay.
    for (int i = 0; i <= 6; ++i) {
        temperature(7, 10 + i * 0.1);
        sentAfter << int(sms.size());
        clock.advanceSeconds(30);
    }
    // Sent once, at index 4, and not again for the later readings of the same excursion.
    EXPECT_EQ(sentAfter, (QList<int>{0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(entries(2).size(), 10);
    // Index 4 carries 10 + 4 * 0.1 = 10.4; 10 entries are the 3 earlier ones plus these 7.
    EXPECT_TRUE(sms.value(0).startsWith(kHigh + "Value:10.4"));
    EXPECT_EQ(eventCount(), 1);
}

// The message grid folds each excursion into one row, through the alarm raised after the delay; the
// journal of an unattended station still writes every reading.
TEST_F(AlarmRulesTest, OneGridRowPerExcursionWhileTheJournalKeepsEveryReading) {
    WriteSetting(kAlarmDelayMinutes, 1);
    start();
    MessagesModel grid;
    grid.open();
    const auto feed =
        QObject::connect(&MessageLog::instance(), &MessageLog::messageAdded, &grid,
                         [&grid](int kind, const QDateTime& time, const QString& text, qint64 alarmId,
                                 quint64, const std::optional<ExcursionReading>& reading) {
                             grid.append(kind, time, text, alarmId, reading);
                         });
    // Saved and restored, because the flag is global and the other tests expect its old value.
    const bool wasService = ServiceRole;
    ServiceRole = true;
    ::testing::internal::CaptureStderr();
    // A reading every 30 s. 7 and 8 stay out past the one-minute delay, then come back well inside; 8
    // goes out again. 9 dips just inside its range between two readings: two excursions, no alarm.
    const std::pair<int, double> readings[] = {{7, 9.0}, {8, 1.0}, {7, 9.6}, {8, 0.5}, {7, 9.2},
                                               {8, 5.0}, {7, 5.0}, {8, 1.5}, {7, 7.0}, {8, 1.8},
                                               {9, 9.0}, {9, 7.5}, {9, 9.1}};
    // Counts the readings outside 2 to 8; with these values it comes to 9.
    int outOfRange = 0;
    for (const auto& [sensor, value] : readings) {
        temperature(sensor, value);
        outOfRange += value < 2 || value > 8;
        clock.advanceSeconds(30);
    }
    const QString journal = QString::fromStdString(::testing::internal::GetCapturedStderr());
    ServiceRole = wasService;
    QObject::disconnect(feed);

    // The journal writes one line for each out-of-range reading, not one for each excursion.
    EXPECT_EQ(journal.count(QRegularExpression(" Limit M(ax|in): Temperature - Sensor ")), outOfRange);
    EXPECT_EQ(entries(mkLimitMax).size() + entries(mkLimitMin).size(), outOfRange);
    struct Row {
        int kind;
        int sensor;
        const char* first;
        int count;
        double latest, peak;
        bool alarm;
    };
    // Traced: 7 is out at 10:00:00, 10:01:00 and 10:02:00 (peak 9.6, latest 9.2), two minutes, so
    // alarmed. 8 is low at 10:00:30 and 10:01:30, then 5.0 ends it; 1.5 at 10:03:30 and 1.8 at
    // 10:04:30 start a second row whose peak is the lowest value, 1.5. Each row of 9 holds a
    // single reading, so it never lasts the minute.
    const Row expected[] = {{mkLimitMax, 7, "10:00:00", 3, 9.2, 9.6, true},
                            {mkLimitMin, 8, "10:00:30", 2, 0.5, 0.5, true},
                            {mkLimitMin, 8, "10:03:30", 2, 1.8, 1.5, true},
                            {mkLimitMax, 9, "10:05:00", 1, 9.0, 9.0, false},
                            {mkLimitMax, 9, "10:06:00", 1, 9.1, 9.1, false}};
    ASSERT_EQ(grid.rowCount(), int(std::size(expected)));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const Row& r = expected[row];
        const MessagesModel::Entry& e = grid.entries()[size_t(row)];
        const auto at = [&](int column, int role = Qt::DisplayRole) {
            return grid.index(row, column).data(role);
        };
        EXPECT_EQ(e.kind, r.kind) << row;
        EXPECT_EQ(e.reading->sensorId, r.sensor) << row;
        EXPECT_EQ(at(MessagesModel::MSGTIME).toString(), r.first) << row;
        EXPECT_EQ(at(MessagesModel::READINGS).toInt(), r.count) << row;
        EXPECT_DOUBLE_EQ(at(MessagesModel::LATEST, Qt::EditRole).toDouble(), r.latest) << row;
        EXPECT_DOUBLE_EQ(at(MessagesModel::PEAK, Qt::EditRole).toDouble(), r.peak) << row;
        EXPECT_EQ(e.alarmId != 0, r.alarm) << row;
        // The row reads as its latest reading.
        EXPECT_TRUE(at(MessagesModel::MSGDESC).toString().contains("Value:" + FormatAlertNumber(r.latest)))
            << row;
    }
    // The display role formats the peak with its unit; the edit role checked above gives the bare
    // number.
    EXPECT_EQ(grid.index(0, MessagesModel::PEAK).data().toString(), "9.6 ºC");
    EXPECT_EQ(
        grid.index(0, MessagesModel::MSGDESC).data(Qt::ToolTipRole).toString(),
        "Alarm not acknowledged: double-click to acknowledge it.\n3 readings from 10:00:00 to 10:02:00.");
}

TEST_F(AlarmRulesTest, TheDelayIsTakenAtStartAndWhenTheConfigurationIsSavedNotFromTheFile) {
    WriteSetting(kAlarmDelayMinutes, 2);
    start();
    // The file changes without a save: the watch keeps the delay it started with.
    WriteSetting(kAlarmDelayMinutes, 0);
    // The delay of 2 is still in force, so this reading sends nothing.
    temperature(7, 10);
    EXPECT_TRUE(sms.isEmpty());

    // The saved configuration reaches the watch: no delay from now on.
    station->applySettings();
    temperature(8, 10);
    EXPECT_EQ(sms.size(), 1);
}

TEST_F(AlarmRulesTest, ExcursionSurvivesRestartAndEndsAtTheFirstReadingWellInside) {
    start();
    // With no delay set, the first reading out sends at once.
    temperature(7, 10);
    ASSERT_EQ(sms.size(), 1);
    // This stored row is what the restart reads back to know the excursion is still standing.
    EXPECT_EQ(rows("SELECT SENSORID, TIPO, FLAG FROM alarm_state WHERE TIPO = 0"),
              (QList<QVariantList>{{7, 0, 1}}));
    const qint64 alarm = alarmIds.back();
    ASSERT_NE(alarm, 0);

    restart();
    EXPECT_TRUE(dm->GetWarning(7, mTemperature));
    temperature(7, 10.5);
    EXPECT_EQ(sms.size(), 1);  // the standing excursion is not sent again
    EXPECT_EQ(entries(2).size(), 2);
    EXPECT_EQ(alarmIds.back(), alarm);  // and is still the same alarm
    temperature(7, 7);                  // in range, within the margin: nothing changes
    temperature(7, 11);
    EXPECT_EQ(sms.size(), 1);
    temperature(7, 5);  // well inside: over
    EXPECT_FALSE(dm->GetWarning(7, mTemperature));
    // A new excursion after the end: a second alert and a second stored event.
    temperature(7, 11);
    EXPECT_EQ(sms.size(), 2);
    EXPECT_EQ(eventCount(), 2);
}

TEST_F(AlarmRulesTest, SilentSensorIsReportedOnceAndWhenItIsBack) {
    WriteSetting(kAlarmSilentMinutes, 1);
    start();
    temperature(7, 5);
    temperature(9, 5);
    // Estufa is disabled; Arca was never heard.
    ASSERT_TRUE(dm->Database.exec("UPDATE sensor SET DELETED = 1 WHERE SENSORID = 9").isActive());
    dm->QOnlineSensors.open(dm->Database);

    clock.advanceSeconds(60);
    minuteCheck();  // not longer than a minute yet
    EXPECT_TRUE(entries(mkSensorSilent).isEmpty());
    // At 61 s the silence is longer than a minute and is reported by this check.
    clock.advanceSeconds(1);
    minuteCheck();
    // A further check must not report the same silence again.
    clock.advanceSeconds(60);
    minuteCheck();
    EXPECT_EQ(entries(mkSensorSilent), QStringList{"Sensor \"Câmara 1\" (7) sent nothing for 1 minutes!"});
    EXPECT_TRUE(entries(mkLimitMax).isEmpty());
    EXPECT_EQ(sms, QStringList{"Sensor \"Câmara 1\" (7) sent nothing for 1 minutes!"});
    EXPECT_EQ(rows("SELECT SENSORID, TIPO, KIND FROM alarm_event"),
              (QList<QVariantList>{{7, kSilenceAlarm, int(mkSensorSilent)}}));
    const int row = dm->TableSensorsOnline.findRow(7);
    EXPECT_TRUE(dm->TableSensorsOnline.isSilent(row));
    EXPECT_FALSE(dm->TableSensorsOnline.isSilent(dm->TableSensorsOnline.findRow(9)));

    temperature(7, 5);
    // Last heard at 10:00:00 and back at 10:02:01, which reads as 2 minutes.
    EXPECT_EQ(entries(mkSensorSilent).value(1), "Sensor \"Câmara 1\" (7) is sending again after 2 minutes.");
    EXPECT_TRUE(entries(mkInformation).filter("sending again").isEmpty());
    EXPECT_FALSE(dm->TableSensorsOnline.isSilent(row));
    EXPECT_EQ(sms.size(), 1);
    EXPECT_EQ(station->alarmEvents().unacknowledgedCount(), 1);  // the alarm stays until acknowledged
}

TEST_F(AlarmRulesTest, SilenceAcrossRestart) {
    WriteSetting(kAlarmSilentMinutes, 1);
    start();
    temperature(7, 5);
    temperature(8, 5);
    clock.advanceSeconds(90);
    // 8 is heard again at 90 s, so at this check only 7 is past the minute.
    temperature(8, 5);
    minuteCheck();
    ASSERT_EQ(sms.size(), 1);  // Câmara 1

    // Down for an hour: Câmara 1 stays reported and is not sent again; Arca counts from the start.
    clock.advanceSeconds(3600);
    restart();
    EXPECT_TRUE(dm->TableSensorsOnline.isSilent(dm->TableSensorsOnline.findRow(7)));
    clock.advanceSeconds(60);
    minuteCheck();
    EXPECT_EQ(sms.size(), 1);
    // 61 s after the restart 8 is past the minute and is reported; 7 is not sent again.
    clock.advanceSeconds(1);
    minuteCheck();
    EXPECT_EQ(sms.value(1), "Sensor \"Arca\" (8) sent nothing for 1 minutes!");
    EXPECT_EQ(sms.size(), 2);
}

// Older versions stored a silence with the Limit Max kind: read back, the tipo decides, so the
// window shows it as a silent sensor; a real Limit Max alarm keeps its kind.
TEST_F(AlarmRulesTest, SilencesStoredAsLimitMaxReadBackAsSensorSilent) {
    start();
    // Rows come back in insertion order; the row with TIPO 0 keeps its stored kind, and both rows
    // with TIPO -1 read as silent whatever KIND holds.
    ASSERT_TRUE(dm->Database
                    .exec("INSERT INTO alarm_event (RAISED, SENSORID, TIPO, KIND, TEXT, ESCALATED) VALUES "
                          "(45000, 7, -1, 2, 'silent', 0), (45000, 7, 0, 2, 'hot', 0), "
                          "(45000, 8, -1, 5, 'new silent', 0)")
                    .isActive());
    QList<QVariantList> kinds;
    for (const AlarmEvent& e : station->alarmEvents().Unacknowledged())
        kinds << QVariantList{e.text, e.kind};
    EXPECT_EQ(kinds, (QList<QVariantList>{{"silent", int(mkSensorSilent)},
                                          {"hot", int(mkLimitMax)},
                                          {"new silent", int(mkSensorSilent)}}));
}

TEST_F(AlarmRulesTest, AcknowledgementIsKeptAndAnsweredOnlyOnce) {
    start();
    temperature(7, 10);
    temperature(7, 5);
    // 10 raises, 5 ends that excursion, 11 raises a second one: two open alarms.
    temperature(7, 11);
    AlarmEvents& alarms = station->alarmEvents();
    const std::vector<AlarmEvent> open = alarms.Unacknowledged();
    ASSERT_EQ(open.size(), 2u);
    QSignalSpy acknowledged(&alarms, &AlarmEvents::alarmAcknowledged);
    QSignalSpy counted(&alarms, &AlarmEvents::unacknowledgedCountChanged);

    clock.advanceSeconds(120);
    // A blank user is refused.
    EXPECT_FALSE(alarms.Acknowledge(open[0].id, "  ", "no one"));
    // Accepted, and the comment is stored trimmed.
    EXPECT_TRUE(alarms.Acknowledge(open[0].id, "ana", " porta aberta "));
    // A second acknowledgement of the same alarm is refused, as is an unknown id on the next line.
    EXPECT_FALSE(alarms.Acknowledge(open[0].id, "rui", "again"));
    EXPECT_FALSE(alarms.Acknowledge(9999, "rui", ""));
    ASSERT_EQ(acknowledged.size(), 1);
    EXPECT_EQ(acknowledged[0],
              (QVariantList{open[0].id, QString("ana"), QString("porta aberta"), open[0].text}));
    // The last count signal carries the one alarm still open.
    EXPECT_EQ(counted.last(), QVariantList{1});

    restart();
    AlarmEvents& again = station->alarmEvents();
    EXPECT_EQ(again.unacknowledgedCount(), 1);
    EXPECT_EQ(again.Unacknowledged().at(0).id, open[1].id);
    const std::optional<AlarmEvent> stored = FindAlarmEvent(dm->Database, open[0].id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ackUser, "ana");
    EXPECT_EQ(stored->ackComment, "porta aberta");
    // Stored with the clock time of the acknowledgement; the clock has not moved since.
    EXPECT_EQ(DateTimeToQt(*stored->ackTime), clock.currentDateTime());
    EXPECT_TRUE(again.Acknowledge(open[1].id, "rui", ""));
    EXPECT_EQ(again.unacknowledgedCount(), 0);

    // The station puts every acknowledgement on the audit trail, with who acknowledged it, not who runs
    // the program; the first one was written before the restart.
    QSqlQuery audit(dm->Database);
    ASSERT_TRUE(audit.exec("SELECT USERNAME, WHAT, OLDVALUE, NEWVALUE FROM audit_trail ORDER BY ID"));
    QList<QStringList> rows;
    while (audit.next())
        rows << QStringList{audit.value(0).toString(), audit.value(1).toString(), audit.value(2).toString(),
                            audit.value(3).toString()};
    // The second row has an empty comment, so its new value is "Acknowledged" with no suffix.
    EXPECT_EQ(
        rows,
        (QList<QStringList>{
            {"ana", "Alarm acknowledged: " + open[0].text, "Not acknowledged", "Acknowledged: porta aberta"},
            {"rui", "Alarm acknowledged: " + open[1].text, "Not acknowledged", "Acknowledged"}}));
}

TEST_F(AlarmRulesTest, UnacknowledgedAlarmGoesToTheSecondListsOnceEvenAcrossARestart) {
    WriteSetting(kAlarmEscalateMinutes, 5);
    start();
    // With no delay, each excursion alerts the first lists at once.
    temperature(7, 10);  // raised at 10:00
    temperature(7, 5);
    clock.advanceSeconds(60);
    temperature(7, 11);  // raised at 10:01, acknowledged at once
    ASSERT_TRUE(station->alarmEvents().Acknowledge(alarmIds.back(), "ana", ""));

    // Now 10:04:59: the open alarm from 10:00 is 4:59 old, under the five minutes.
    clock.advanceSeconds(3 * 60 + 59);
    minuteCheck();
    EXPECT_TRUE(secondSms.isEmpty());
    // At 10:05:00 it is exactly five minutes old and goes to the second lists.
    clock.advanceSeconds(1);
    minuteCheck();
    // The second lists get the first reading's values: 10 against the limit 8, a difference of 2.
    const QString text = "Alarm not acknowledged for 5 minutes: " + kHigh + "Value:10  Limit:8  Dif:2";
    EXPECT_EQ(secondSms, QStringList{text});
    EXPECT_EQ(secondEmails, QStringList{text});
    EXPECT_EQ(entries(4), QStringList{text});
    // A further check sends nothing more; after the restart the escalation is still known, so
    // nothing is sent again.
    minuteCheck();
    clock.advanceSeconds(3600);
    restart();
    minuteCheck();
    EXPECT_EQ(secondSms.size(), 1);
    EXPECT_EQ(sms.size(), 2);  // the first lists had the two alarms only
}

TEST_F(AlarmRulesTest, AlarmTablesThatCannotBeWrittenStopNoAlarm) {
    start();
    // Both alarm tables are gone, so every write to them fails.
    ASSERT_TRUE(dm->Database.exec("DROP TABLE alarm_state").isActive());
    ASSERT_TRUE(dm->Database.exec("DROP TABLE alarm_event").isActive());
    QSignalSpy announced(&station->alarmEvents(), &AlarmEvents::alarmRaised);
    temperature(7, 10);
    temperature(7, 11);
    // The desktop hears of the unstored alarm once, not at every reading.
    ASSERT_EQ(announced.size(), 1);
    // Announced with id 0, since no stored event exists for it.
    EXPECT_EQ(announced[0][0].toLongLong(), 0);
    EXPECT_EQ(announced[0][1].toString(), "Alarm: Câmara 1, Temperature above 8");
    temperature(7, 5);
    temperature(7, 12);
    // Both excursions still went out on the first SMS list.
    EXPECT_EQ(sms.size(), 2);
    // One entry for each out-of-range reading: 10, 11 and 12.
    EXPECT_EQ(entries(2).size(), 3);
    // Each failure is told once, not at every reading.
    const QStringList warnings = entries(4);
    ASSERT_EQ(warnings.size(), 2) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings[0].startsWith("The alarm state cannot be stored; a restart will not know it:"));
    EXPECT_TRUE(warnings[1].startsWith("The alarm cannot be stored for acknowledgement:"));
}

}  // namespace
