/*
 * Tests the day-by-day export of sensor readings into fixed-width text files, one file per day
 * that has readings, named M plus the date and given the zone as its extension. The fixture builds
 * a SQLite readings database in the temporary program folder. RunExport reads it and reports
 * progress to a recorder that can also cancel. Smaller tests cover the number formatting of
 * ExportNumber and ExportLine, the file name, and the command-line parser and runner, which use
 * their own connection and take the folder and zone from the settings or from --dir.
 */
#include "core/reports/data_export.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include "core/foundation/datetime.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/reports/export_command.h"
#include "core/store/database_upgrade.h"
#include "support/data_module_fixture.h"
#include "support/temp_home.h"

namespace {

constexpr int kJuly5 = 39999;  // 5 July 2009
// A day fraction: 12.5 hours out of 24 is 12:30 on the day it is added to.
const double kHalfPastTwelve = 12.5 / 24;

const QString kReadingsTable = QStringLiteral(
    "CREATE TABLE sensor_log_values (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, SENSORID INTEGER NOT "
    "NULL,"
    " RSSI INTEGER, DATAHORA REAL, TIPO INTEGER, VALOR REAL, CNT INTEGER, VALOR_MIN REAL, VALOR_MAX REAL);");

// What the export reported, step by step.
class RecordingProgress : public ExportProgress {
  public:
    // Position, max, min is the argument order; the recorded text turns it into "range min..max".
    void SetProgressRange(int position, int max, int min) override {
        steps << QStringLiteral("range %1..%2").arg(min).arg(max);
        // Passes an empty text, which SetProgress does not record, so a range adds exactly one
        // step.
        SetProgress(QString(), position);
    }
    void SetProgress(const QString& text, int position) override {
        if (!text.isEmpty())
            steps << QStringLiteral("%1 @%2").arg(text).arg(position);
    }
    // Cancels once this many "Exporting day" steps were reported; -1 never.
    bool Cancelled() const override { return cancelAfterDays >= 0 && steps.size() > cancelAfterDays; }
    int cancelAfterDays = -1;
    QStringList steps;
};

// A readings database of the installation's shape in the program folder, and an export folder.
class DataExportTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(homePath("data")));
        ASSERT_TRUE(QDir().mkpath(exportDir()));
        // A named connection keeps this test's handle apart from the default connection other code
        // may open.
        db_ = QSqlDatabase::addDatabase("QSQLITE", "export-test");
        db_.setDatabaseName(DatabasePath());
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
        // Sensor 101 has temperature limits 2..8, light 10..900, humidity 30..70 and area 3. The
        // expected lines show that TIPO 0, 1 and 2 pick those pairs.
        run(kSensorTable + kReadingsTable +
            "INSERT INTO sensor (SENSORID, SERIAL, TEMPERATURE_MIN, TEMPERATURE_MAX, LIGHT_MIN, LIGHT_MAX,"
            " HUMIDITY_MIN, HUMIDITY_MAX, DELETED, AREACODE) VALUES (101, 1, 2, 8, 10, 900, 30, 70, 0, 3);"
            // A disabled sensor without an area: exported all the same, its area as 0.
            "INSERT INTO sensor (SENSORID, SERIAL, TEMPERATURE_MIN, TEMPERATURE_MAX, DELETED) "
            "VALUES (102, 2, -20, -5.5, 1);");
    }
    void TearDown() override {
        // The handle is dropped before removeDatabase, since Qt warns and leaves the connection in
        // place while a QSqlDatabase still uses it.
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase("export-test");
        TempHomeTest::TearDown();
    }

    QString exportDir() const { return homePath("export"); }
    QString exported(const QString& name) const { return QDir(exportDir()).filePath(name); }

    void run(const QString& script) {
        const QString error = ExecuteBatch(db_, script);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // The defaults give each reading a count of 4 and a range of 20.1..22.9, which appear as the
    // last three fields of the expected lines.
    void addReading(int sensorId, double dataHora, int tipo, const QVariant& valor, int cnt = 4,
                    const QVariant& valorMin = 20.1, const QVariant& valorMax = 22.9) {
        QSqlQuery q(db_);
        ASSERT_TRUE(
            q.prepare("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT,"
                      " VALOR_MIN, VALOR_MAX) VALUES (?, 40, ?, ?, ?, ?, ?, ?)"));
        for (const QVariant& v : {QVariant(sensorId), QVariant(dataHora), QVariant(tipo), valor,
                                  QVariant(cnt), valorMin, valorMax})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ExportResult exportDays(int first, int last, const QString& zone = QStringLiteral("000")) {
        return RunExport(db_, {exportDir(), zone}, first, last, progress);
    }
    QStringList files() const {
        return QDir(exportDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The lines of a file, which must each end with CR LF, in order.
    QStringList lines(const QString& name) const {
        // Read as Latin-1 so every byte maps to one character and line checks stay byte-exact.
        const QByteArray content = readFile(exported(name));
        EXPECT_TRUE(content.endsWith("\r\n")) << name.toStdString();
        QStringList result = QString::fromLatin1(content).split("\r\n");
        // The required trailing CR LF leaves an empty last piece after the split, which is removed
        // here.
        result.removeLast();
        for (const QString& line : result)
            EXPECT_FALSE(line.contains('\n') || line.contains('\r'));
        // Sorting makes comparisons independent of the order in which sensors are written.
        result.sort();
        return result;
    }

    QSqlDatabase db_;
    RecordingProgress progress;
};

// A cancel between two days ends the export there: the finished day's file stays whole, no later one is
// begun, and it is not a failure.
TEST_F(DataExportTest, CancelStopsBetweenDaysKeepingTheFilesWritten) {
    // Readings at noon on three consecutive days, so the export would write three files if not
    // cancelled.
    for (int day = 0; day < 3; ++day)
        addReading(101, kJuly5 + day + 0.5, 0, 20.0 + day);
    progress.cancelAfterDays = 1;  // the range, then the first day
    const ExportResult result = exportDays(kJuly5, kJuly5 + 2);
    EXPECT_EQ(result.outcome, ExportOutcome::Cancelled);
    EXPECT_EQ(result.files, 1);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(files(), QStringList{"M0907050.000"});
    EXPECT_EQ(lines("M0907050.000").size(), 1);
}

TEST_F(DataExportTest, EachDayWithReadingsGetsItsFileHoldingEverySensor) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    // Sensor 102 has no area and no light limits, so its lines show area 0 and, for TIPO 1 on the
    // next day, limits 0.00 and 0.00.
    addReading(102, kJuly5 + 0.25, 0, -3.1, 2, -4.0, -2.25);
    addReading(101, kJuly5 + 1 + 0.5, 2, 55.0, 3, 50.0, 60.0);
    addReading(102, kJuly5 + 1 + 23.75 / 24, 1, 400.0, 1, 400.0, 400.0);
    // Day kJuly5 + 3 lies outside the range, so it gets no file. kJuly5 - 1 has no readings, so it
    // doesn't count either: two days and two files.
    addReading(101, kJuly5 + 3, 0, 9.0);  // the day after the range

    const ExportResult result = exportDays(kJuly5 - 1, kJuly5 + 1);
    EXPECT_EQ(result.outcome, ExportOutcome::Done);
    EXPECT_EQ(result.days, 2);
    EXPECT_EQ(result.files, 2);
    EXPECT_EQ(files(), (QStringList{"M0907050.000", "M0907060.000"}));
    EXPECT_EQ(lines("M0907050.000"),
              (QStringList{
                  "      101      101        31246797000 0   21.50  4    2.00    8.00   20.10   22.90",
                  "      102      102        01246773600 0   -3.10  2  -20.00   -5.50   -4.00   -2.25",
              }));
    EXPECT_EQ(lines("M0907060.000"),
              (QStringList{
                  "      101      101        31246881600 2   55.00  3   30.00   70.00   50.00   60.00",
                  "      102      102        01246923900 1  400.00  1    0.00    0.00  400.00  400.00",
              }));
    // The range is 0..2 for the two days with readings. Each day reports its position before being
    // written, and the end reports the final count.
    EXPECT_EQ(progress.steps, (QStringList{"range 0..2", "Exporting day: 05-07-2009 @0",
                                           "Exporting day: 06-07-2009 @1", "End Export @2"}));
}

TEST_F(DataExportTest, NumberFieldsFollowTheirTextRules) {
    using K = ExportNumberKind;
    struct Case {
        QVariant value;
        K kind;
        const char* expected;  // nullptr: not a number
    };
    const Case cases[] = {
        {21.5, K::Value, "21.50"},
        {-3.1, K::Value, "-3.10"},
        {0.5, K::Value, " 0.50"},
        {qlonglong(5), K::Value, " 5.00"},
        {123456.78, K::Value, " 0.00"},  // nine characters
        {12345.678, K::Value, " 0.00"},  // nine characters too
        {1234567.5, K::LowerLimit, " 0.00"},
        {123456.7, K::Value, "123456.70"},  // eight: written, past the field's width
        {0.1 + 0.2, K::Value, " 0.30"},     // the database's 15 digits, not the double's 17
        {QVariant(), K::Value, " 0.00"},
        {QString("1,5"), K::Value, " 1.50"},
        {QString("  7 "), K::LowerLimit, " 7.00"},
        {QString("        1"), K::Value, " 0.00"},  // nine characters with its blanks
        {QString("        1"), K::LowerLimit, " 1.00"},
        {123456.78, K::UpperLimit, "123456.78"},
        {QString("   "), K::UpperLimit, " 0.00"},
        {QVariant(), K::UpperLimit, " 0.00"},
        {QString("abc"), K::Value, nullptr},
        {QString("12a"), K::UpperLimit, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " kind " + std::to_string(int(c.kind)));
        const std::optional<QString> text = ExportNumber(c.value, c.kind);
        if (!c.expected) {
            EXPECT_FALSE(text.has_value());
        } else {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, QString(c.expected));
        }
    }
}

TEST_F(DataExportTest, LongFieldsAreWrittenWholeAndShiftTheLine) {
    ExportRow row{
        qlonglong(101), qlonglong(3), DateFromQt(QDate(2009, 7, 5)) + kHalfPastTwelve, 0, 21.5, 4, 2.0, 8.0,
        20.1,           22.9};
    QString error;
    const QByteArray plain = ExportLine(row, &error).value_or("?");
    // The three nine-wide fields (sensor, sensor again, area) come before the timestamp, so it
    // starts at offset 27 = 9 + 9 + 9. The ten-digit timestamp and the remaining fields bring the
    // line to 82 characters.
    EXPECT_EQ(plain, "      101      101        31246797000 0   21.50  4    2.00    8.00   20.10   22.90");
    EXPECT_EQ(plain.size(), 82);
    EXPECT_EQ(plain.mid(27, 10), "1246797000");  // 12:30 on the local clock, no time zone

    row.sensorCode = qlonglong(1234567890);
    // A ten-digit code overflows both nine-wide fields and is written whole twice, pushing the
    // rest of the line right.
    EXPECT_EQ(ExportLine(row, &error).value_or("?"),
              "12345678901234567890        31246797000 0   21.50  4    2.00    8.00   20.10   22.90");

    row.sensorCode = qlonglong(101);
    row.limMax = 123456.78;  // the upper limit keeps a long text
    row.logValue = 123456.78;
    EXPECT_EQ(ExportLine(row, &error).value_or("?"),
              "      101      101        31246797000 0    0.00  4    2.00123456.78   20.10   22.90");

    row.limMin = QString("low");
    // A text that is not a number makes the line fail, and the error names both the bad text and
    // the sensor.
    EXPECT_FALSE(ExportLine(row, &error).has_value());
    EXPECT_TRUE(error.contains("low")) << error.toStdString();
    EXPECT_TRUE(error.contains("101")) << error.toStdString();
}

TEST_F(DataExportTest, TheZoneIsTheFilesExtension) {
    EXPECT_EQ(ExportFileName(kJuly5, "A12"), "M0907050.A12");
    // The file name is M, a two-digit year, month and day, then 0, a dot and the zone.
    EXPECT_EQ(ExportFileName(WholeDay(DateFromQt(QDate(2010, 12, 31))), "000"), "M1012310.000");
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    EXPECT_EQ(exportDays(kJuly5, kJuly5, "A12").files, 1);
    EXPECT_EQ(files(), QStringList{"M0907050.A12"});
}

TEST_F(DataExportTest, ARangeWithoutReadingsWritesNothingAndEnds) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    const ExportResult result = exportDays(kJuly5 + 1, kJuly5 + 30);
    EXPECT_EQ(result.outcome, ExportOutcome::Done);
    EXPECT_EQ(result.files, 0);
    EXPECT_TRUE(files().isEmpty());
    // A range with no readings still reports its empty range and the end, and creates no files.
    EXPECT_EQ(progress.steps, (QStringList{"range 0..0", "End Export @0"}));
}

// The message names what is wrong with the folder.
TEST_F(DataExportTest, AMissingFolderWritesNothing) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    writeFile(homePath("a-file"), "not a folder");
    const std::pair<QString, QString> cases[] = {
        {QString(), "Export directory not defined!"},
        {homePath("no-such-folder"),
         "The export directory " + homePath("no-such-folder") + " does not exist"},
        {homePath("a-file"), "The export directory " + homePath("a-file") + " is not a folder"},
    };
    for (const auto& [dir, message] : cases) {
        const ExportResult result = RunExport(db_, {dir, "000"}, kJuly5, kJuly5, progress);
        EXPECT_EQ(result.outcome, ExportOutcome::NoDirectory);
        EXPECT_EQ(result.error, message);
        EXPECT_EQ(result.files, 0);
    }
    // A missing folder is reported, not created.
    EXPECT_FALSE(QFileInfo::exists(homePath("no-such-folder")));
    // The folder is checked before any progress is reported.
    EXPECT_TRUE(progress.steps.isEmpty());
}

// A day's file that cannot be written ends the export with the file system's text; the days written
// before it stay, a stale file of an earlier run is replaced whole.
TEST_F(DataExportTest, AFileThatCannotBeWrittenEndsTheExportAndKeepsEarlierDays) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    addReading(101, kJuly5 + 1.5, 0, 22.5);
    addReading(101, kJuly5 + 2.5, 0, 23.5);
    // A stale 500-byte file under the first day's name must be overwritten, leaving one line.
    writeFile(exported("M0907050.000"), QByteArray(500, 'x'));
    // A directory with the second day's file name can't be opened as a file, so writing that day
    // fails.
    ASSERT_TRUE(QDir().mkpath(exported("M0907060.000")));  // a folder where the second day's file goes

    const ExportResult result = exportDays(kJuly5, kJuly5 + 2);
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_EQ(result.files, 1);
    EXPECT_TRUE(result.error.contains(exported("M0907060.000"))) << result.error.toStdString();
    EXPECT_EQ(lines("M0907050.000").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(exported("M0907070.000")));
    EXPECT_EQ(files(), (QStringList{"M0907050.000", "M0907060.000"}));
    // A failed export never reports the end step.
    EXPECT_FALSE(progress.steps.contains("End Export @1"));
}

TEST_F(DataExportTest, ValuesAndDatabaseErrorsEndTheExportWithTheirText) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    addReading(102, kJuly5 + 1.5, 0, 22.5);
    // Breaks sensor 102's limit, which first appears on the second day, so the first day's file is
    // written before the failure.
    run("UPDATE sensor SET TEMPERATURE_MAX = 'high' WHERE SENSORID = 102;");
    ExportResult result = exportDays(kJuly5, kJuly5 + 1);
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_TRUE(result.error.contains("high")) << result.error.toStdString();
    EXPECT_EQ(files(), QStringList{"M0907050.000"});

    // Without the sensor table the query itself fails, and the driver's message reaches the
    // result.
    run("DROP TABLE sensor;");
    result = exportDays(kJuly5, kJuly5 + 1);
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_TRUE(result.error.contains("no such table: sensor")) << result.error.toStdString();
}

TEST(ExportCommandTest, OptionsAreParsedOrRefusedWithTheReason) {
    QString error;
    std::optional<ExportCommand> command =
        ParseExportCommand({"--from", "2009-07-05", "--to=2009-07-06", "--dir", "/tmp/out"}, &error);
    ASSERT_TRUE(command.has_value()) << error.toStdString();
    EXPECT_EQ(command->from, QDate(2009, 7, 5));
    EXPECT_EQ(command->to, QDate(2009, 7, 6));
    EXPECT_EQ(command->dir, std::optional<QString>("/tmp/out"));
    command = ParseExportCommand({"--to", "2009-07-05", "--from", "2009-07-05"}, &error);
    ASSERT_TRUE(command.has_value());
    EXPECT_FALSE(command->dir.has_value());

    const std::pair<QStringList, const char*> refused[] = {
        {{"--from", "2009-07-05"}, "--to"},
        {{"--from", "05-07-2009", "--to", "2009-07-06"}, "05-07-2009"},
        {{"--from", "2009-02-30", "--to", "2009-07-06"}, "2009-02-30"},
        {{"--from", "2009-07-07", "--to", "2009-07-06"}, "after"},
        {{"--from", "2009-07-05", "--to", "2009-07-06", "--zone", "A12"}, "--zone"},
        {{"--from", "2009-07-05", "--to"}, "--to"},
    };
    for (const auto& [arguments, reason] : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_FALSE(ParseExportCommand(arguments, &error).has_value());
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
    }
}

// The command line run: its own read-only connection, the zone and folder of the settings or --dir.
class ExportCommandRunTest : public DataExportTest {
  protected:
    int runCommand(const ExportCommand& command) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        // Both streams are written into strings, so the tests can check exactly what the command
        // printed and what errors it gave.
        return RunExportCommand(command, o, e);
    }
    QString out, err;
};

TEST_F(ExportCommandRunTest, WritesTheDaysIntoTheSettingsFolderOrTheOneGiven) {
    addReading(101, kJuly5 + kHalfPastTwelve, 0, 21.5);
    addReading(102, kJuly5 + 1.5, 0, 22.5);
    WriteSetting(kExportZone, "B07");

    // With neither a settings folder nor --dir, the command fails with the export's own message.
    EXPECT_EQ(runCommand({QDate(2009, 7, 5), QDate(2009, 7, 6), {}}), kExportFailed);
    EXPECT_TRUE(err.contains("Export directory not defined!")) << err.toStdString();

    // Blanks around the stored folder are tolerated, so the value must be trimmed before use.
    WriteSetting(kExportDir, "  " + exportDir() + "  ");
    EXPECT_EQ(runCommand({QDate(2009, 7, 5), QDate(2009, 7, 6), {}}), kExportSucceeded) << err.toStdString();
    EXPECT_EQ(files(), (QStringList{"M0907050.B07", "M0907060.B07"}));
    // Standard output gets the progress texts without positions, one per line.
    EXPECT_EQ(out, "Exporting day: 05-07-2009\nExporting day: 06-07-2009\nEnd Export\n");

    ASSERT_TRUE(QDir().mkpath(homePath("elsewhere")));
    // --dir overrides the settings folder but keeps the zone from the settings.
    EXPECT_EQ(runCommand({QDate(2009, 7, 6), QDate(2009, 7, 6), homePath("elsewhere")}), kExportSucceeded);
    EXPECT_EQ(QDir(homePath("elsewhere")).entryList(QDir::Files), QStringList{"M0907060.B07"});
}

TEST_F(ExportCommandRunTest, AMissingDatabaseIsReportedNotCreated) {
    db_.close();
    ASSERT_TRUE(QFile::remove(DatabasePath()));
    EXPECT_EQ(runCommand({QDate(2009, 7, 5), QDate(2009, 7, 6), exportDir()}), kExportFailed);
    EXPECT_TRUE(err.contains(DatabasePath())) << err.toStdString();
    // The read-only connection fails on a missing file instead of creating an empty database.
    EXPECT_FALSE(QFileInfo::exists(DatabasePath()));
}

}  // namespace
