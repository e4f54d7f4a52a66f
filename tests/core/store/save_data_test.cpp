/*
 * Tests how SaveDataToDB condenses the readings held in TableOnline into one sensor_log_values row
 * per sensor and measure, stamped with the save time. It also tests what happens when the database
 * is closed or an insert fails, in which case the groups wait in Pending, and at shutdown, when
 * they go to the recovery file. The last case covers the WAL checkpointer that runs beside the
 * save. The fixture starts the module with debug logging on, so debug.txt traces each save. saveAt
 * runs a single save under a ManualClock installed by ScopedClock, which fixes the time stored and
 * lets the quarter-hour timer be driven minute by minute.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QThread>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/store/database_upgrade.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

class SaveDataTest : public DataModuleTest {
  protected:
    // The ASSERT in SetUp stops the test if the database did not connect.
    void SetUp() override {
        DataModuleTest::SetUp();
        writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
        startDataModule();
        ASSERT_TRUE(dm->isDatabaseConnected());
    }

    // By default a reading has RSSI 40 and time 1000; the save stamps its own time and not this
    // one.
    void add(int sensorId, int tipo, double value, int rssi = 40, qint64 time = 1000) {
        dm->TableOnline.append(OnlineReading{sensorId, rssi, time, tipo, value});
    }
    // The clock is fixed for this one save only.
    void saveAt(const QDateTime& when) {
        ManualClock clock(when);
        ScopedClock scoped(clock);
        dm->SaveDataToDB();
    }
    QList<QVariantList> saved() const {
        return rows(
            "select sensorid, tipo, rssi, valor, valor_min, valor_max, cnt from sensor_log_values "
            "order by id");
    }
    QByteArray debugLog() const { return readFile(homePath("debug.txt")); }

    const QDateTime quarter{QDate(2026, 12, 13), QTime(10, 15)};
};

// Worked example for sensor 1: the mean of 20.004 and 20.016 is 20.01, the minimum 20.004 rounds
// to 20.0 and the maximum 20.016 to 20.02, and the RSSI mean of 40.5 becomes 40. Sensor 3's three
// readings give a mean of −4.25.
TEST_F(SaveDataTest, GroupsAreCondensedWithRoundedMeanMinMaxAndCount) {
    add(1, 0, 20.004, 40);
    add(1, 0, 20.016, 41);
    add(2, 0, 10.0, 41);
    add(2, 0, 10.0, 42);
    add(3, 2, -5.0);
    add(3, 2, -3.5);
    add(3, 2, -4.25);
    add(4, 3, 3.1);  // battery: never saved
    saveAt(quarter);
    const QList<QVariantList> expected = {
        {1, 0, 40, 20.01, 20.0, 20.02, 2},  // RSSI 40.5 rounds to even
        {2, 0, 42, 10.0, 10.0, 10.0, 2},    // RSSI 41.5 rounds to even
        {3, 2, 40, -4.25, -5.0, -3.5, 3},   // an all-negative group keeps its largest value
    };
    EXPECT_EQ(saved(), expected);
    EXPECT_TRUE(dm->TableOnline.isEmpty());
    EXPECT_EQ(dm->TableOnline.capacity(), 0u) << "the saved readings' memory is kept";
}

// Rows come out ordered by sensor and then by measure, whatever order the readings arrived in:
// (1,0) averages 21 and 23 to 22, and (2,2) averages 50 and 52 to 51. Every row gets the same
// datahora, the time of the save.
TEST_F(SaveDataTest, ReadingsArrivingInAnyOrderFormOneGroupPerSensorAndMeasure) {
    add(2, 2, 50.0, 40, 30);
    add(1, 0, 21.0, 40, 20);
    add(2, 0, 19.0, 40, 10);
    add(1, 2, 45.0, 40, 40);
    add(1, 0, 23.0, 40, 50);
    add(2, 2, 52.0, 40, 60);
    saveAt(quarter);
    EXPECT_EQ(rows("select sensorid, tipo, cnt, valor from sensor_log_values order by id"),
              (QList<QVariantList>{{1, 0, 2, 22.0}, {1, 2, 1, 45.0}, {2, 0, 1, 19.0}, {2, 2, 2, 51.0}}));
    EXPECT_EQ(scalar("select count(distinct datahora) from sensor_log_values").toInt(), 1);
    EXPECT_DOUBLE_EQ(scalar("select datahora from sensor_log_values").toDouble(), DateTimeFromQt(quarter));
}

TEST_F(SaveDataTest, SaveTimeIsRoundedToTheSecondThenCutToTheMinute) {
    struct Case {
        QTime at;
        QTime stored;
    };
    // 10:15:59.6 rounds to 10:16:00 and is then cut to 10:16, while 59.4 becomes 10:15:59 and is
    // cut to 10:15. 23:59:59.5 rounds into the next day, which the 00:00 check below accounts for.
    const Case cases[] = {{QTime(10, 15, 0, 700), QTime(10, 15)},
                          {QTime(10, 15, 59, 600), QTime(10, 16)},
                          {QTime(10, 15, 59, 400), QTime(10, 15)},
                          {QTime(23, 59, 59, 500), QTime(0, 0)}};
    for (const auto& c : cases) {
        add(1, 0, 20.0);
        saveAt(QDateTime(quarter.date(), c.at));
        const double stored = scalar("select datahora from sensor_log_values order by id desc").toDouble();
        const QDate day = c.stored == QTime(0, 0) ? quarter.date().addDays(1) : quarter.date();
        EXPECT_EQ(DateTimeToQt(stored), QDateTime(day, c.stored)) << c.at.toString().toStdString();
    }
}

// The timer saves only at minutes 0, 15, 30 and 45. At other minutes the reading stays in
// TableOnline and is carried into the next save, which still makes one row because the sensor and
// measure are the same.
TEST_F(SaveDataTest, TimerSavesOnlyAtQuarterHours) {
    struct Case {
        int minute;
        bool saves;
    };
    const Case cases[] = {{14, false}, {16, false}, {15, true}, {0, true}, {59, false}, {45, true}};
    int expectedRows = 0;
    for (const auto& c : cases) {
        add(1, 0, 20.0);
        ManualClock clock(QDateTime(quarter.date(), QTime(10, c.minute, 0)));
        ScopedClock scoped(clock);
        dm->TimerOnlineTimer();
        if (c.saves)
            ++expectedRows;
        EXPECT_EQ(scalar("select count(*) from sensor_log_values").toInt(), expectedRows) << c.minute;
        EXPECT_EQ(dm->TableOnline.isEmpty(), c.saves) << c.minute;
    }
    // Only the minutes that save are traced, so minute 14 leaves no entry.
    EXPECT_TRUE(debugLog().contains(" - Main timer enter: 15  \r\n"));
    EXPECT_FALSE(debugLog().contains("Main timer enter: 14"));
}

TEST_F(SaveDataTest, DebugLogTracesEverySave) {
    // With nothing held, the save leaves at once; the trace shows the database and TableOnline
    // both open (T). With a reading, enter, init and end are logged in that order.
    saveAt(quarter);
    add(1, 0, 20.0);
    saveAt(quarter);
    const QByteArray log = debugLog();
    EXPECT_TRUE(log.contains(" - Save data to DB: exiting -> DB:T   TO:T  \r\n"));
    const qsizetype enter = log.indexOf(" - Save data to DB: enter  \r\n");
    const qsizetype init = log.indexOf(" - Save data to DB: init.  \r\n");
    const qsizetype end = log.indexOf(" - Save data to DB: end.  \r\n");
    EXPECT_TRUE(enter >= 0 && enter < init && init < end) << log.toStdString();

    // After CloseDatabase, the exit line shows DB:F.
    dm->CloseDatabase();
    saveAt(quarter);
    EXPECT_TRUE(debugLog().contains(" - Save data to DB: exiting -> DB:F   TO:T  \r\n"));
}

// With the database closed, TableOnline is also closed (TO:F), and each save turns its readings
// into one Pending entry under its own quarter hour.
TEST_F(SaveDataTest, ClosedDatabaseKeepsEachQuarterHourCondensedUnderItsOwnTime) {
    add(1, 0, 20.0);
    add(1, 0, 22.0);
    dm->CloseDatabase();
    saveAt(quarter);
    EXPECT_TRUE(debugLog().contains("exiting -> DB:F   TO:F"));
    EXPECT_TRUE(dm->TableOnline.isEmpty());  // what waits is the groups, not the readings
    ASSERT_EQ(dm->Pending.size(), 1u);
    add(1, 0, 30.0);
    saveAt(quarter.addSecs(900));
    EXPECT_EQ(dm->Pending.size(), 2u);

    // After reopening, the next save stores the two waiting quarters and the new one, each with
    // its own time; the first averages 20 and 22 to 21.
    dm->OpenDatabase();
    add(1, 0, 40.0);
    saveAt(quarter.addSecs(1800));
    const QList<QVariantList> stored = rows("select datahora, valor, cnt from sensor_log_values order by id");
    ASSERT_EQ(stored.size(), 3);
    const QList<std::pair<QDateTime, double>> expected = {
        {quarter, 21.0}, {quarter.addSecs(900), 30.0}, {quarter.addSecs(1800), 40.0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DateTimeToQt(stored[i][0].toDouble()), expected[i].first) << i;
        EXPECT_DOUBLE_EQ(stored[i][1].toDouble(), expected[i].second) << i;
    }
    EXPECT_TRUE(dm->Pending.empty());
}

TEST_F(SaveDataTest, FailingSavesKeepEachQuarterHourAndStoreEveryGroupOnceWhenTheyWorkAgain) {
    // The third insert of a save fails.
    ASSERT_TRUE(ExecuteBatch(dm->Database,
                             "CREATE TRIGGER fail_third BEFORE INSERT ON sensor_log_values "
                             "WHEN (SELECT count(*) FROM sensor_log_values) >= 2 "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                    .isEmpty());
    RecordingWindow window;
    // Each round holds 8 groups (4 sensors × 2 measures), and each failing round adds one quarter
    // to Pending.
    for (int round = 0; round < 2; ++round) {
        for (int sensor = 1; sensor <= 4; ++sensor) {
            add(sensor, 0, 20.0 + sensor);
            add(sensor, 2, 50.0 + sensor);
        }
        saveAt(quarter.addSecs(900 * round));
        EXPECT_EQ(scalar("select count(*) from sensor_log_values").toInt(), 0);
        EXPECT_TRUE(dm->TableOnline.isEmpty());
        EXPECT_EQ(dm->Pending.size(), size_t(round + 1));
    }
    EXPECT_TRUE(debugLog().contains(" - Save data to DB: exception.  \r\n"));
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.back().kind, 4);
    EXPECT_TRUE(window.messages.back().text.startsWith("The readings could not be saved: disk full"));

    ASSERT_TRUE(ExecuteBatch(dm->Database, "DROP TRIGGER fail_third").isEmpty());
    // A save with no new readings stores both waiting quarters: 16 rows, 8 per datahora, with the
    // earliest at the first quarter.
    saveAt(quarter.addSecs(1800));  // nothing new: the pending quarter hours alone
    EXPECT_EQ(scalar("select count(*) from sensor_log_values").toInt(), 16);
    EXPECT_EQ(rows("select count(*), sum(cnt) from sensor_log_values group by datahora order by datahora"),
              (QList<QVariantList>{{8, 8}, {8, 8}}));
    EXPECT_EQ(DateTimeToQt(scalar("select min(datahora) from sensor_log_values").toDouble()), quarter);
    EXPECT_TRUE(dm->Pending.empty());
}

TEST_F(SaveDataTest, ShutdownThatCannotStoreWritesTheRecoveryFileAndTheNextStartStoresItOnce) {
    ASSERT_TRUE(ExecuteBatch(dm->Database,
                             "CREATE TRIGGER refuse BEFORE INSERT ON sensor_log_values "
                             "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;")
                    .isEmpty());
    // The 800 ms window lets the shutdown retry the refused inserts, but they all fail, so the
    // groups go to the recovery file.
    dm->ShutdownSaveWindow = std::chrono::milliseconds(800);
    add(1, 0, 20.5, 40, 1000);
    add(1, 0, 21.5, 42, 1010);
    add(2, 1, 300.0);
    saveAt(quarter);
    add(1, 0, 25.0);
    {
        ManualClock clock(quarter.addSecs(300));
        ScopedClock scoped(clock);
        RecordingWindow window;
        stopDataModule();
        // The retries within the shutdown's window are traced, not each said again.
        int said = 0;
        for (const auto& m : window.messages)
            said += m.kind == mkWarning && m.text.startsWith("The readings could not be saved:");
        EXPECT_EQ(said, 1);
    }
    const QString recovery = homePath("data/pending-readings.txt");
    ASSERT_TRUE(QFile::exists(recovery));
    prepareDatabase("DROP TRIGGER refuse;");

    // The first start stores three groups and removes the file. The first group averages 20.5 and
    // 21.5 to 21, with RSSI 41 from 40 and 42. The later reading of 25 forms its own group. The
    // second start finds no file and the rows stay the same.
    for (int start = 0; start < 2; ++start) {
        startDataModule();
        EXPECT_FALSE(QFile::exists(recovery));
        EXPECT_EQ(rows("select sensorid, tipo, rssi, valor, valor_min, valor_max, cnt from sensor_log_values "
                       "order by id"),
                  (QList<QVariantList>{{1, 0, 41, 21.0, 20.5, 21.5, 2},
                                       {2, 1, 40, 300.0, 300.0, 300.0, 1},
                                       {1, 0, 40, 25.0, 25.0, 25.0, 1}}))
            << "start " << start;
        stopDataModule();
    }
}

// Readings not yet saved when the module stops are stored under the shutdown time, 10:14:20 cut to
// 10:14.
TEST_F(SaveDataTest, ShutdownSavesReadingsNotYetSaved) {
    add(1, 0, 20.0);
    add(1, 1, 300.0);
    ManualClock clock(QDateTime(quarter.date(), QTime(10, 14, 20)));
    ScopedClock scoped(clock);
    stopDataModule();
    startDataModule();
    EXPECT_EQ(rows("select sensorid, tipo, cnt from sensor_log_values order by id"),
              (QList<QVariantList>{{1, 0, 1}, {1, 1, 1}}));
    EXPECT_EQ(DateTimeToQt(scalar("select datahora from sensor_log_values").toDouble()),
              QDateTime(quarter.date(), QTime(10, 14)));
}

// The save leaves the log's copy back into the file to a thread of its own: the connection does none at
// its commits, and after a save the checkpointer copies every frame of the log.
TEST_F(SaveDataTest, CheckpointsRunBesideTheSaveAndCopyTheWholeLog) {
    ASSERT_TRUE(dm->Checkpointer);
    // wal_autocheckpoint is 0, so the connection never checkpoints at its own commits and leaves
    // that to Checkpointer.
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint").toInt(), 0);
    for (int sensor = 1; sensor <= 50; ++sensor)
        add(sensor, 0, 20.0 + sensor);
    saveAt(quarter);
    ASSERT_EQ(scalar("select count(*) from sensor_log_values").toInt(), 50);
    WalCheckpointer::Result result;
    // The loop polls for up to 500 × 10 ms = 5 s until the checkpointer reports a completed run.
    // It must then report no error and every log frame copied.
    for (int i = 0; i < 500 && (result = dm->Checkpointer->lastResult()).completed == 0; ++i)
        QThread::msleep(10);
    ASSERT_GE(result.completed, 1);
    EXPECT_EQ(result.code, 0);
    EXPECT_GT(result.logFrames, 0);
    EXPECT_EQ(result.copiedFrames, result.logFrames);
}

}  // namespace
