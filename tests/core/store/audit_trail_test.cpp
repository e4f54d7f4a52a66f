/*
 * Tests the audit trail kept by the data module. Saves of sensor and area rows through DataTable,
 * settings saves wrapped in SaveSettingsAudited, and direct recordAudit calls each add rows to
 * audit_trail holding the user, what changed, the old and new values, and a time. Entries made
 * while the database is closed wait in PendingAudit and are written, with the time they were made,
 * when it reopens. If it is still closed at shutdown they go to a recovery file, which the next
 * start loads and removes. The fixture seeds one area (code 4) and one sensor (code 1, ID 12).
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlRecord>
#include <stdexcept>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/current_user.h"
#include "core/foundation/datetime.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/store/audit_trail.h"
#include "core/store/data_table.h"
#include "support/data_module_fixture.h"
#include "support/file_size_limit.h"
#include "support/recording_window.h"

namespace {

// A fixed clock time, so the stored datahora can be compared exactly with its DateTimeFromQt
// conversion.
const QDateTime kEditTime(QDate(2026, 3, 4), QTime(9, 41, 30));

class AuditTrailTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // The sensor starts with limits 2 to 8 °C, light minimum 10 and humidity minimum 0; the
        // expected old values below come from these.
        prepareDatabase(
            kSensorTable +
            "CREATE TABLE sensor_area (CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, "
            "DELETED INTEGER);"
            "INSERT INTO sensor_area (CODE, DESCRIPTION) VALUES (4, 'Câmaras');"
            "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN, "
            "TEMPERATURE_MAX, LIGHT_MIN, HUMIDITY_MIN, DELETED) "
            "VALUES (1, 12, 5012, 'Cold room', 1, 2, 8, 10, 0, 0);");
    }
    // USERNAME, WHAT, OLDVALUE, NEWVALUE of every entry, in the order they were made.
    QList<QStringList> entries() const {
        QList<QStringList> result;
        for (const QVariantList& row :
             rows("select username, what, oldvalue, newvalue from audit_trail order by id")) {
            QStringList texts;
            for (const QVariant& v : row)
                texts << v.toString();
            result << texts;
        }
        return result;
    }
    // The saves record the name of the user the test runs as, so expected rows are built with
    // CurrentUserName.
    QStringList entry(const QString& what, const QString& oldValue, const QString& newValue) const {
        return {CurrentUserName(), what, oldValue, newValue};
    }
};

TEST_F(AuditTrailTest, EachSavedSensorFieldIsRecordedWithItsOldAndNewValue) {
    ManualClock clock(kEditTime);
    ScopedClock scoped(clock);
    startDataModule();
    DataTable& t = *dm->TableSensor;
    ASSERT_TRUE(t.setCurrentRow(t.rowOfCode(1)));

    // Two limits and a switch; the minimum is held at its bound by the save, and the bound is what is
    // recorded. A field typed and set back is no change.
    t.setFieldValue("TEMPERATURE_MAX", 7.5);
    // -55 is below the bound the save enforces; the expected entry reads -40, so the recorded new
    // value is the one after clamping.
    t.setFieldValue("TEMPERATURE_MIN", -55);
    t.setFieldValue("HUMIDITY", 1);
    // Description is changed here and restored on the next line before Post, so no Description
    // entry is expected.
    t.setFieldValue("DESCRIPTION", "Cold room B");
    t.setFieldValue("DESCRIPTION", "Cold room");
    ASSERT_TRUE(t.Post());
    const QString sensor = "Sensor \"Cold room\" (12): ";
    // Temperature Min is listed before Temperature Max although it was set after it: the entries
    // do not follow the order in which the fields were set.
    EXPECT_EQ(entries(), (QList<QStringList>{entry(sensor + "Temperature Min", "2", "-40"),
                                             entry(sensor + "Temperature Max", "8", "7.5"),
                                             entry(sensor + "Watch humidity", "No", "Yes")}));
    EXPECT_EQ(scalar("select datahora from audit_trail").toDouble(), DateTimeFromQt(kEditTime));

    // A save that changes nothing records nothing; disabling (the Delete button's save) does.
    t.Edit();
    t.setFieldValue("TEMPERATURE_MAX", 7.5);
    ASSERT_TRUE(t.Post());
    // Still three entries: the Post with an unchanged value added none.
    EXPECT_EQ(entries().size(), 3);
    t.setFieldValue("DELETED", 1);
    ASSERT_TRUE(t.Post());
    // DELETED is recorded under the label Disabled, with No and Yes in place of 0 and 1.
    EXPECT_EQ(entries().value(3), entry(sensor + "Disabled", "No", "Yes"));

    // A new sensor: each field it was given, from empty; its area by name.
    ASSERT_TRUE(t.Append());
    t.setFieldValue("SENSORID", 30);
    t.setFieldValue("SERIAL", 5030);
    t.setFieldValue("DESCRIPTION", TDM::DBOnSetText("Câmara 3"));
    t.setFieldValue("AREACODE", 4);
    t.setFieldValue("LIGHT", 0);
    ASSERT_TRUE(t.Post());
    // The minimums the save raised from empty are part of its creation.
    const QString added = "Sensor \"Câmara 3\" (30): ";
    // Temperature Min, Light Min and Humidity Min were never set by the test but were filled by
    // the save, and they appear with empty old values like the fields that were set. The area is
    // shown as its description with its code, Câmaras (4), and LIGHT 0 is shown as No.
    EXPECT_EQ(entries().mid(4),
              (QList<QStringList>{
                  entry(added + "Sensor ID", "", "30"), entry(added + "Serial", "", "5030"),
                  entry(added + "Description", "", "Câmara 3"), entry(added + "Area", "", "Câmaras (4)"),
                  entry(added + "Temperature Min", "", "-40"), entry(added + "Watch light", "", "No"),
                  entry(added + "Light Min", "", "10"), entry(added + "Humidity Min", "", "0")}));
}

TEST_F(AuditTrailTest, AreaChangesAreRecorded) {
    startDataModule();
    DataTable& areas = *dm->TableAreas;
    ASSERT_TRUE(areas.setCurrentRow(areas.rowOfCode(4)));
    areas.setFieldValue("DESCRIPTION", "Câmaras frigoríficas");
    ASSERT_TRUE(areas.Post());
    areas.setFieldValue("DELETED", 1);
    ASSERT_TRUE(areas.Post());
    ASSERT_TRUE(areas.Append());
    areas.setFieldValue("DESCRIPTION", "Estufa");
    ASSERT_TRUE(areas.Post());
    // The new area's code comes from AUTOINCREMENT, so it is read back to build the expected
    // label.
    const QString code = scalar("select code from sensor_area where description = 'Estufa'").toString();
    // The rename's entry already names the area by its new description, and the later entries keep
    // that name.
    EXPECT_EQ(entries(),
              (QList<QStringList>{
                  entry("Area \"Câmaras frigoríficas\" (4): Description", "Câmaras", "Câmaras frigoríficas"),
                  entry("Area \"Câmaras frigoríficas\" (4): Disabled", "No", "Yes"),
                  entry("Area \"Estufa\" (" + code + "): Description", "", "Estufa")}));
}

TEST_F(AuditTrailTest, SettingsChangesAreRecordedAndSecretsNever) {
    // Written before the data module starts, so these are the old values the audited save compares
    // against.
    WriteSetting(kSmsPhones, "+351910000001");
    WriteSetting(kSmsPassword, "old-secret-1");
    startDataModule();
    SaveSettingsAudited([] {
        WriteSetting(kSmsPhones, "+351910000001,+351910000002");
        WriteSetting(kSmsPassword, "new-secret-2");
        WriteSetting(kSmsSend, true);
        WriteSetting(kRpcPort, 8080);  // the value it had: no entry
    });
    // Only the three changed settings appear, and not in the order they were written. The password
    // shows (hidden) on both sides even though it changed.
    EXPECT_EQ(entries(), (QList<QStringList>{entry("Setting SMS_SENDSMS", "No", "Yes"),
                                             entry("Setting SMS_USERPASSWORD", "(hidden)", "(hidden)"),
                                             entry("Setting SMS_CELLPHONES", "+351910000001",
                                                   "+351910000001,+351910000002")}));
    // Neither password, nor its scrambled form, is anywhere in the table.
    for (const QString& secret :
         {QString("old-secret"), QString("new-secret"), ScramblePassword("new-secret-2")}) {
        // LIKE searches the concatenation of all four text columns. Searching the stems old-secret
        // and new-secret catches either password, and a further search looks for the scrambled new
        // password.
        EXPECT_EQ(
            scalar("select count(*) from audit_trail where username || what || oldvalue || newvalue like '%" +
                   secret + "%'")
                .toInt(),
            0)
            << secret.toStdString();
    }

    // A save that fails part way: what it wrote before the failure is recorded, and the failure goes on.
    EXPECT_THROW(SaveSettingsAudited([] {
                     WriteSetting(kEmailHost, "smtp.example.org");
                     throw std::runtime_error("disk full");
                 }),
                 std::runtime_error);
    // Fourth entry overall: the host written before the throw is recorded although the wrapped
    // function never returned.
    EXPECT_EQ(entries().value(3), entry("Setting EMAIL_HOST", "", "smtp.example.org"));
}

TEST_F(AuditTrailTest, EntriesSurviveARestartAndNoneIsLostWhileTheDatabaseIsAway) {
    ManualClock clock(kEditTime);
    ScopedClock scoped(clock);
    startDataModule();
    // An entry made directly, not from a save; a stop and start follow to show it is stored in the
    // database rather than only held in memory.
    dm->recordAudit("maria", "Alarm acknowledged: Sensor \"Cold room\" (12)", "", "door left open");
    stopDataModule();
    startDataModule();
    EXPECT_EQ(entries(), (QList<QStringList>{{"maria", "Alarm acknowledged: Sensor \"Cold room\" (12)", "",
                                              "door left open"}}));

    // With the database closed the entry waits, with the time it was made; a warning says so once.
    RecordingWindow window;
    dm->CloseDatabase();
    clock.advanceSeconds(60);
    const DateTimeReal madeAt = DateTimeFromQt(clock.currentDateTime());
    dm->recordAudit("maria", "first", "a", "b");
    dm->recordAudit("maria", "second", "c", "d");
    EXPECT_EQ(dm->PendingAudit.size(), 2);
    // Lets queued messages reach the RecordingWindow before they are counted.
    QCoreApplication::processEvents();
    int warnings = 0;
    for (const auto& m : window.messages)
        warnings += m.kind == mkWarning && m.text.contains("audit trail") ? 1 : 0;
    // One warning for two waiting entries.
    EXPECT_EQ(warnings, 1);
    clock.advanceSeconds(600);
    dm->OpenDatabase();
    EXPECT_TRUE(dm->PendingAudit.isEmpty());
    const QList<QVariantList> written = rows("select what, datahora from audit_trail order by id");
    // Three rows: the earlier maria entry plus first and second, in the order they were made.
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[1][0].toString(), "first");
    EXPECT_EQ(written[2][0].toString(), "second");
    EXPECT_DOUBLE_EQ(written[1][1].toDouble(), madeAt);

    // Still away at shutdown: the entry waits in a file and goes in, once, at the next start.
    dm->CloseDatabase();
    clock.advanceSeconds(60);
    const DateTimeReal closedAt = DateTimeFromQt(clock.currentDateTime());
    dm->recordAudit("maria", "third", "e", "f");
    stopDataModule();
    // Stopping with the entry still waiting writes it to the recovery file instead of dropping it.
    ASSERT_TRUE(QFile::exists(AuditRecoveryFilePath()));
    EXPECT_FALSE(readFile(AuditRecoveryFilePath()).isEmpty());
    startDataModule();
    // The start that loads the file removes it, so a later start cannot insert the same entry
    // again.
    EXPECT_FALSE(QFile::exists(AuditRecoveryFilePath()));
    stopDataModule();
    startDataModule();
    const QList<QVariantList> after = rows("select what, datahora from audit_trail order by id");
    // Four rows after one more restart: the recovered entry went in exactly once.
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[3][0].toString(), "third");
    EXPECT_DOUBLE_EQ(after[3][1].toDouble(), closedAt);
}

TEST_F(AuditTrailTest, AFullDiskAtShutdownKeepsTheWaitingFileAndSaysTheEntriesWereLost) {
    startDataModule();
    RecordingWindow window;
    dm->CloseDatabase();
    dm->recordAudit("maria", "third", "e", "f");
    // Entries an earlier run kept: a failed write must not cut them away.
    const QByteArray earlier = R"([{"time":46000,"user":"ana","what":"earlier","old":"1","new":"2"}])";
    writeFile(AuditRecoveryFilePath(), earlier);
    {
        // The file may grow no larger than it already is, so writing the new entry along with the
        // earlier one fails.
        const FileSizeLimit full(earlier.size());
        stopDataModule();
    }
    // The failed write left the existing file untouched rather than truncating it.
    EXPECT_EQ(readFile(AuditRecoveryFilePath()), earlier);
    QCoreApplication::processEvents();
    QStringList said;
    for (const auto& m : window.messages) {
        if (m.kind == mkWarning && m.text.contains("Audit entries lost at shutdown: 1"))
            said << m.text;
    }
    ASSERT_FALSE(said.isEmpty());
    // Every matching warning names the recovery file and the system's reason.
    for (const QString& text : said)
        EXPECT_TRUE(text.contains(AuditRecoveryFilePath()) && text.contains("File too large"))
            << text.toStdString();
}

}  // namespace
