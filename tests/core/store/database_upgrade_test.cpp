/*
 * Tests how the data module brings a SQLite file up to schema version 10 through the ten DBUpgrade
 * items. It starts from a new file, from version 2 with raw sensor_log readings, from finished
 * tables that have no systable, and from a version number above the last known one. The fixture
 * seeds the file with prepareDatabase before startDataModule opens it, and then reads the result
 * back from sqlite_master and systable with names() and versions(). Other cases cover ExecuteBatch
 * stopping at its first failing statement, and missing or unusable files that leave the module
 * unconnected with TimerReopenDatabase running until a retry succeeds. They also cover the debug
 * log lines for open and close, and sensor edits that are posted when the database closes.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTest>

#include "core/foundation/process_flags.h"
#include "core/foundation/window_interface.h"
#include "core/store/database_upgrade.h"
#include "core/store/measure.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// The sensor, area and frequency tables as an older database has them, with no indexes; tests add
// kOldSensorLog and a systable row to choose the version the upgrade starts from.
const QString kOldTables =
    kSensorTable +
    "CREATE TABLE sensor_area (CODE INTEGER PRIMARY KEY, DESCRIPTION TEXT, DELETED INTEGER);"
    "CREATE TABLE sensor_freq (FREQ INTEGER);";

// Raw readings of a schema-2 station: measures numbered 1 temperature, 2 light, 3 humidity.
const char kOldSensorLog[] =
    "CREATE TABLE sensor_log (SENSORID INTEGER, TIME REAL, TIPO INTEGER, RSSI INTEGER, VALUE REAL, CNT "
    "INTEGER);"
    "INSERT INTO sensor_log VALUES (7, 40000.25, 1, 40, 21.5, 3);"
    "INSERT INTO sensor_log VALUES (7, 40000.25, 2, 41, 300, 3);"
    "INSERT INTO sensor_log VALUES (7, 40000.25, 3, 42, 55, 3);"
    "INSERT INTO sensor_log VALUES (8, 40000.5, 1, 50, -2.25, 1);";

class DatabaseUpgradeTest : public DataModuleTest {
  protected:
    // Returns the names of one sqlite_master object type, leaving out SQLite's own sqlite_ objects
    // and sorted by name, so a list can be compared with kAllIndexes directly; the type is pasted
    // into the SQL, so only the literals "table" and "index" are passed.
    QStringList names(const char* type) const {
        QStringList result;
        for (const auto& row :
             rows(QString("select name from sqlite_master where type = '%1' and name not like "
                          "'sqlite_%' order by name")
                      .arg(type))) {
            result << row[0].toString();
        }
        return result;
    }
    // Every systable row in ascending order; a finished upgrade leaves the single row {10}, so
    // rows left behind by intermediate versions would show up here.
    QList<int> versions() const {
        QList<int> v;
        for (const auto& row : rows("select version from systable order by version"))
            v << row[0].toInt();
        return v;
    }
};

// Tables are checked with contains, so extra tables such as sensor_log may remain; indexes are
// compared for equality, in the same name order that names() returns.
const QStringList kAllTables = {"alarm_event", "alarm_state", "audit_trail",       "sensor",
                                "sensor_area", "sensor_freq", "sensor_log_values", "systable"};
const QStringList kAllIndexes = {"audit_trail_datahora",
                                 "sensor_freq_idx",
                                 "sensor_log_values_datatipo",
                                 "sensor_log_values_idx",
                                 "sensor_log_values_sensorid",
                                 "sensor_log_values_siddatatipo",
                                 "sensor_sensorid"};

// Pins the shape of the upgrade list: item 7 creates sensor_log_values with VALOR_MIN and
// VALOR_MAX appended after CNT, item 9 does the copy, and items 5 and 4 carry the two different
// default actions.
TEST_F(DatabaseUpgradeTest, UpgradeListHasTenItemsInOrder) {
    const auto& items = DBUpgrade();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].Description, "Create table SYSTABLE");
    EXPECT_EQ(items[7].sqlText(),
              "CREATE TABLE sensor_log_values (\n\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\n"
              "\"SENSORID\" INTEGER NOT NULL,\n\"RSSI\" INTEGER,\n\"DATAHORA\" REAL,\n\"TIPO\" INTEGER,\n"
              "\"VALOR\" REAL,\n\"CNT\" INTEGER\n, VALOR_MIN REAL, VALOR_MAX REAL);");
    EXPECT_EQ(items[9].Description, "Copy data from SENSOR_LOG to SENSOR_LOG_VALUES");
    EXPECT_EQ(items[5].DefaultAction, TListItem::acComint);
    EXPECT_EQ(items[4].DefaultAction, TListItem::acNone);
}

// The file must not exist beforehand, so every item runs; afterwards systable holds only the final
// version and the connection is in WAL mode. debug.txt stays empty because no DEBUG_APP setting
// was written.
TEST_F(DatabaseUpgradeTest, NewFileEndsAtVersionTenWithEveryTableAndIndex) {
    ASSERT_FALSE(QFile::exists(databasePath()));
    startDataModule();
    ASSERT_TRUE(dm->isDatabaseConnected());
    EXPECT_EQ(dm->GetDatabaseVersion(), 10);
    EXPECT_EQ(versions(), QList<int>{10});
    for (const QString& t : kAllTables)
        EXPECT_TRUE(names("table").contains(t)) << t.toStdString();
    EXPECT_EQ(names("index"), kAllIndexes);
    EXPECT_EQ(scalar("pragma journal_mode").toString(), "wal");
    EXPECT_TRUE(readFile(homePath("debug.txt")).isEmpty());  // debugging is off
}

// The old tables are present, but systable already says 10, so the module leaves them exactly as
// they are.
TEST_F(DatabaseUpgradeTest, VersionTenRunsNothing) {
    prepareDatabase(kOldTables + kOldSensorLog +
                    "CREATE TABLE systable (VERSION INTEGER PRIMARY KEY); INSERT INTO systable VALUES (10);");
    startDataModule();
    EXPECT_EQ(versions(), QList<int>{10});
    // Had any item run, the measures would be renumbered and the log table created.
    EXPECT_EQ(scalar("select count(*) from sensor_log where tipo = 3").toInt(), 1);
    EXPECT_FALSE(names("table").contains("sensor_log_values"));
}

// From version 2 the measure codes in sensor_log shift down by one (1→0, 2→1, 3→2), and each row
// is copied with TIME as DATAHORA and VALUE as VALOR.
TEST_F(DatabaseUpgradeTest, VersionTwoRenumbersAndCopiesOldReadingsOnce) {
    prepareDatabase(kOldTables + kOldSensorLog +
                    "CREATE TABLE systable (VERSION INTEGER PRIMARY KEY); INSERT INTO systable VALUES (2);");
    startDataModule();
    EXPECT_EQ(versions(), QList<int>{10});
    EXPECT_EQ(rows("select sensorid, tipo, value from sensor_log order by sensorid, tipo"),
              (QList<QVariantList>{{7, 0, 21.5}, {7, 1, 300.0}, {7, 2, 55.0}, {8, 0, -2.25}}));
    const QString copied =
        "select sensorid, datahora, tipo, rssi, valor, cnt from sensor_log_values order by id";
    // The ids follow the measure code and not the source row order: both measure-0 rows (sensors 7
    // and 8) come first, then measures 1 and 2.
    const QList<QVariantList> expected = {{7, 40000.25, 0, 40, 21.5, 3},
                                          {8, 40000.5, 0, 50, -2.25, 1},
                                          {7, 40000.25, 1, 41, 300.0, 3},
                                          {7, 40000.25, 2, 42, 55.0, 3}};
    EXPECT_EQ(rows(copied), expected);
    EXPECT_EQ(names("index"), kAllIndexes);

    // Once systable reads 10, a restart runs no item, so the copy cannot be repeated.
    stopDataModule();
    startDataModule();
    EXPECT_EQ(rows(copied), expected);  // a second start copies nothing again
}

// The final tables already exist without a version table; the upgrade must run over them without
// failing or emptying them, keep the one seeded row, and add the missing indexes.
TEST_F(DatabaseUpgradeTest, TablesWithoutVersionTableGetItAndKeepTheirRows) {
    prepareDatabase(
        kOldTables +
        "CREATE TABLE sensor_log_values (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, SENSORID INTEGER "
        "NOT NULL, RSSI INTEGER, DATAHORA REAL, TIPO INTEGER, VALOR REAL, CNT INTEGER, VALOR_MIN REAL, "
        "VALOR_MAX REAL);"
        "INSERT INTO sensor_log_values (SENSORID, DATAHORA, TIPO, VALOR, CNT) VALUES (5, 40000, 0, 20, 4);");
    startDataModule();
    EXPECT_EQ(versions(), QList<int>{10});
    EXPECT_EQ(scalar("select count(*) from sensor_log_values").toInt(), 1);
    EXPECT_EQ(names("index"), kAllIndexes);
}

// A version above 10 is refused. The module stays unconnected with the reopen timer armed, and the
// message names the version it found.
TEST_F(DatabaseUpgradeTest, NewerVersionIsNeitherUpgradedNorWritten) {
    prepareDatabase(
        kOldTables + kOldSensorLog +
        "CREATE TABLE systable (VERSION INTEGER PRIMARY KEY); INSERT INTO systable VALUES (999);");
    // The bytes are taken before the start, so any write during start or shutdown makes the
    // comparison at the end fail.
    const QByteArray before = readFile(databasePath());
    RecordingWindow window;
    startDataModule();
    EXPECT_FALSE(dm->isDatabaseConnected());
    EXPECT_TRUE(dm->TimerReopenDatabase.isActive());
    EXPECT_TRUE(window.messageTexts().join('\n').contains("database made by a newer version (999)"))
        << window.messageTexts().join('\n').toStdString();
    // Readings are held as when the database is away, and the shutdown keeps them for the next start.
    dm->TableOnline.append(OnlineReading{7, 40, 1209816000, mTemperature, 5.0});
    stopDataModule();
    EXPECT_EQ(readFile(databasePath()), before);
    // No -wal companion file means the file was never opened in write-ahead mode.
    EXPECT_FALSE(QFile::exists(databasePath() + "-wal"));
}

// Statements run one by one in order and the error text comes back non-empty: table a from before
// the failure remains, and table b after it is never created.
TEST_F(DatabaseUpgradeTest, BatchStopsAtTheFirstFailingStatement) {
    startDataModule();
    const QString error = ExecuteBatch(
        dm->Database, "CREATE TABLE a (x INTEGER); INSERT INTO missing VALUES (1); CREATE TABLE b (y);");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(names("table").contains("a"));
    EXPECT_FALSE(names("table").contains("b"));
}

// With the data folder removed, SQLite has nowhere to create the file.
TEST_F(DatabaseUpgradeTest, MissingDataFolderLeavesTheModuleWithoutDatabase) {
    ASSERT_TRUE(QDir(homePath("data")).removeRecursively());
    struct BoxWindow : IMainWindow {
        // Records each box as "caption: text" and answers 0.
        int showMessageBox(const QString& text, const QString& caption, int) override {
            boxes << caption + ": " + text;
            return 0;
        }
        QStringList boxes;
    };
    // Without a window the failure is silent; the module starts without a database.
    startDataModule();
    EXPECT_FALSE(dm->isDatabaseConnected());
    EXPECT_FALSE(QFile::exists(databasePath()));
    // The sensor snapshot is only opened together with a database.
    EXPECT_FALSE(dm->QOnlineSensors.isOpen());
    // With a window the same failure is reported.
    BoxWindow window;
    RegisterMainWindow(&window);
    // A second OpenDatabase with a window registered fails the same way and shows exactly one box,
    // with caption Error.
    dm->OpenDatabase();
    ASSERT_EQ(window.boxes.size(), 1);
    EXPECT_TRUE(window.boxes[0].startsWith("Error: Error opening database.\n\r"))
        << window.boxes[0].toStdString();
    // window is a local, so it is unregistered before it is destroyed at the end of the test.
    UnregisterMainWindow(&window);
}

TEST_F(DatabaseUpgradeTest, DebugLogRecordsOpenAndClose) {
    // DEBUG_APP=1 in the VANDRELIX section of the machine config turns on debug.txt; each entry is
    // written as " - " text, two spaces and CRLF.
    writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
    startDataModule();
    stopDataModule();
    const QByteArray log = readFile(homePath("debug.txt"));
    EXPECT_TRUE(log.contains(" - DB opened!  \r\n"));
    EXPECT_TRUE(log.contains(" - DB closed!  \r\n"));
    EXPECT_LT(log.indexOf("DB opened!"), log.indexOf("DB closed!"));
}

}  // namespace

namespace {

// A row appended to TableSensor but not yet posted is still dirty; CloseDatabase must write it, so
// after reopening, the table and the model each hold it once.
TEST_F(DatabaseUpgradeTest, PendingSensorEditsArePostedWhenTheDatabaseCloses) {
    startDataModule();
    DataTable& sensors = *dm->TableSensor;
    ASSERT_TRUE(sensors.Append());
    sensors.setFieldValue("SENSORID", 321);
    sensors.setFieldValue("SERIAL", 9);
    ASSERT_TRUE(sensors.isDirty());
    dm->CloseDatabase();
    dm->OpenDatabase();
    EXPECT_EQ(scalar("select count(*) from sensor where sensorid = 321").toInt(), 1);
    EXPECT_EQ(dm->TableSensor->rowCount(), 1);
}

}  // namespace

namespace {

// Two files that SQLite cannot use: plain text, and a valid 16-byte header followed by 0xff bytes.
// In both cases the module must give up without opening, log no open or close, and leave the file
// unchanged.
TEST_F(DatabaseUpgradeTest, UnusableFileIsClosedReportedAndTriedAgainLater) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"not a database", QByteArray("this is a text file, not a database\n").repeated(200)},
        {"damaged header", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff')},
    };
    for (const auto& c : cases) {
        writeFile(databasePath(), c.content);
        writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
        QFile::remove(homePath("debug.txt"));
        // With ServiceRole set, messages go to stderr, which is captured around one start and stop
        // and checked for the warning and the retry notice; the flag is cleared before the next
        // case.
        ServiceRole = true;
        ::testing::internal::CaptureStderr();
        startDataModule();
        EXPECT_FALSE(dm->isDatabaseConnected()) << c.name;
        EXPECT_FALSE(dm->QOnlineSensors.isOpen()) << c.name;
        EXPECT_TRUE(dm->TimerReopenDatabase.isActive()) << c.name;
        stopDataModule();
        const std::string journal = ::testing::internal::GetCapturedStderr();
        ServiceRole = false;
        EXPECT_NE(journal.find("Warning: Error opening database."), std::string::npos) << c.name << journal;
        EXPECT_NE(journal.find("the database is tried again every minute"), std::string::npos) << c.name;
        const QByteArray log = readFile(homePath("debug.txt"));
        EXPECT_FALSE(log.contains("DB opened!")) << c.name;
        EXPECT_FALSE(log.contains("DB closed!")) << c.name;
        EXPECT_EQ(readFile(databasePath()), c.content) << c.name;  // the file is left as it was
    }
}

// A reading saved while the folder is missing must wait. Once the folder exists, the retry timer,
// shortened to 10 ms and given up to 5 s, connects and stops itself. The next save stores the held
// reading exactly once, so sum(cnt) is 1.
TEST_F(DatabaseUpgradeTest, DatabaseThatComesBackIsOpenedByTheRetry) {
    ASSERT_TRUE(QDir(homePath("data")).removeRecursively());
    startDataModule();
    ASSERT_FALSE(dm->isDatabaseConnected());
    dm->TableOnline.append(OnlineReading{1, 40, 1000, 0, 20.0});
    dm->SaveDataToDB();
    ASSERT_TRUE(QDir().mkpath(homePath("data")));
    dm->TimerReopenDatabase.setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm->isDatabaseConnected(); }, 5000));
    EXPECT_FALSE(dm->TimerReopenDatabase.isActive());
    dm->SaveDataToDB();
    EXPECT_EQ(scalar("select sum(cnt) from sensor_log_values").toInt(), 1);
}

}  // namespace
