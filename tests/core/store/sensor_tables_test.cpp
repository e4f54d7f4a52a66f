/*
 * Drives the data module's sensor and area tables through edit, append, post and cancel, and
 * checks what reaches the database: limit clamping, required fields, distinct radio ids among
 * enabled sensors, text encoding of descriptions, large row counts and the save of open edits at
 * close. Each test prepares the database first and then starts the module with post errors
 * collected in a list, so a refused post can be checked by its message. A successful sensor post
 * is expected to set the link's SensorListPending flag.
 */
#include <gtest/gtest.h>

#include <QSqlRecord>
#include <cmath>
#include <optional>

#include "core/store/data_table.h"
#include "core/store/stored_text.h"
#include "core/transceiver/transceiver_link.h"
#include "support/data_module_fixture.h"

namespace {

class SensorTablesTest : public DataModuleTest {
  protected:
    // Saves that fail outside a window are dropped silently; the tests want to see why.
    void startWithErrorsKept() {
        startDataModule();
        // Both tables report refusals through their PostError callbacks; capturing them here is
        // why the tests call this after prepareDatabase.
        dm->TableSensor->PostError = [this](const QString& e) { errors << e; };
        dm->TableAreas->PostError = [this](const QString& e) { errors << e; };
    }
    // Finds the row by its SENSORID value rather than by position; returns false if no row matches
    // or the row cannot be made current.
    bool selectSensor(int sensorId) {
        DataTable& t = *dm->TableSensor;
        for (int row = 0; row < t.rowCount(); ++row) {
            if (t.record(row).value("SENSORID").toInt() == sensorId)
                return t.setCurrentRow(row);
        }
        return false;
    }
    QStringList errors;
};

// Turns a null database value into an empty optional so the "empty limits" case can compare
// directly.
std::optional<double> Number(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional(v.toDouble());
}

TEST_F(SensorTablesTest, SavedLimitsAreHeldWithinTheirBoundsAndTheListBecomesPending) {
    prepareDatabase(kSensorTable + "INSERT INTO sensor (CODE, SENSORID, SERIAL) VALUES (1, 101, 1);");
    startWithErrorsKept();
    using L = std::optional<double>;
    struct Case {
        const char* what;
        L in[6];
        L out[6];
    };
    const L none;
    // The bounds shown are -40 to 70 for temperature, 10 to 80000 for light and 0 to 100 for
    // humidity. A value past a bound is stored as that bound, and a minimum above its maximum is
    // kept. An empty minimum is stored as its lower bound, while an empty maximum stays empty.
    const Case cases[] = {
        {"beyond every bound", {-55, 90, 0, 90000, -5, 150}, {-40, 70, 10, 80000, 0, 100}},
        {"within the bounds, minimum above maximum", {60, 20, 500, 100, 80, 20}, {60, 20, 500, 100, 80, 20}},
        {"exactly on the bounds", {-40, 70, 10, 80000, 0, 100}, {-40, 70, 10, 80000, 0, 100}},
        {"empty limits", {none, none, none, none, none, none}, {-40, none, 10, none, 0, none}},
    };
    const char* fields[] = {"TEMPERATURE_MIN", "TEMPERATURE_MAX", "LIGHT_MIN",
                            "LIGHT_MAX",       "HUMIDITY_MIN",    "HUMIDITY_MAX"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is cleared before each case, so each post must set it again.
        station->link().SensorListPending = false;
        DataTable& t = *dm->TableSensor;
        ASSERT_TRUE(t.First());
        t.Edit();
        for (int i = 0; i < 6; ++i)
            t.setFieldValue(fields[i], c.in[i] ? QVariant(*c.in[i]) : QVariant());
        t.setFieldValue("DESCRIPTION", QString("edited ") + c.what);  // something to save in every case
        ASSERT_TRUE(t.Post());
        const QVariantList stored =
            rows(
                "select temperature_min, temperature_max, light_min, light_max, humidity_min, humidity_max "
                "from sensor where code = 1")
                .value(0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Number(stored.value(i)), c.out[i]) << fields[i];
        EXPECT_TRUE(station->link().SensorListPending);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(SensorTablesTest, ASensorWithoutItsRequiredFieldsIsNotSavedAndKeepsWhatWasTyped) {
    startWithErrorsKept();
    DataTable& t = *dm->TableSensor;
    ASSERT_TRUE(t.Append());
    t.setFieldValue("DESCRIPTION", "Estufa norte");
    t.setFieldValue("SERIAL", 77);
    // SENSORID was never set, so the post is refused with the field's caption. The table stays in
    // insert state with the typed values, and nothing is stored.
    EXPECT_FALSE(t.Post());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "The field \"Sensor ID\" must have a value.");
    EXPECT_EQ(t.state(), DataState::Insert);
    EXPECT_EQ(t.fieldValue("DESCRIPTION").toString(), "Estufa norte");
    EXPECT_EQ(scalar("select count(*) from sensor").toInt(), 0);
    // A refused post must leave the pending flag unset.
    EXPECT_FALSE(station->link().SensorListPending);

    t.setFieldValue("SENSORID", 205);
    ASSERT_TRUE(t.Post());
    EXPECT_EQ(t.state(), DataState::Browse);
    // The new record is the current one, with the key the database gave it.
    EXPECT_EQ(t.fieldValue("SENSORID").toInt(), 205);
    // CODE comes from the database, so it is read back instead of expected as a fixed number.
    EXPECT_EQ(t.fieldValue("CODE"), scalar("select code from sensor where sensorid = 205"));
    EXPECT_TRUE(station->link().SensorListPending);
}

TEST_F(SensorTablesTest, TwoEnabledSensorsCannotShareARadioId) {
    prepareDatabase(
        kSensorTable +
        "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION) VALUES (1, 101, 1, 'Estufa');"
        "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (2, 102, 2, 'Velho', 1);"
        "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION) VALUES (3, 103, 3, 'Câmara');");
    startWithErrorsKept();
    DataTable& t = *dm->TableSensor;

    // Taking an enabled sensor's id is refused, naming that sensor; what was typed stays.
    ASSERT_TRUE(selectSensor(103));
    t.setFieldValue("SENSORID", 101);
    EXPECT_FALSE(t.Post());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "The sensor ID 101 is already used by the enabled sensor \"Estufa\" (code 1).");
    EXPECT_EQ(t.fieldValue("SENSORID").toInt(), 101);
    // The stored row still has 103, so the refusal happened before any write.
    EXPECT_EQ(scalar("select sensorid from sensor where code = 3").toInt(), 103);
    // Cancel drops the refused edit, so the next selection starts from stored values.
    t.Cancel();

    // A disabled sensor's id may be taken, and the disabled row stays.
    ASSERT_TRUE(selectSensor(103));
    t.setFieldValue("SENSORID", 102);
    EXPECT_TRUE(t.Post());
    // Now two rows hold 102: code 2, disabled, and code 3, enabled.
    EXPECT_EQ(scalar("select count(*) from sensor where sensorid = 102").toInt(), 2);

    // Enabling the old sensor again would make two: refused.
    ASSERT_TRUE(t.setCurrentRow(t.rowOfCode(2)));
    // Code 2 still carries 102. Clearing DELETED would make it a second enabled sensor with the id
    // sensor 3 now holds.
    t.setFieldValue("DELETED", 0);
    EXPECT_FALSE(t.Post());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].contains("\"Câmara\" (code 3)")) << errors[1].toStdString();
    t.Cancel();

    // A new sensor with a taken id, and with a free one.
    ASSERT_TRUE(t.Append());
    t.setFieldValue("SENSORID", 101);
    t.setFieldValue("SERIAL", 9);
    EXPECT_FALSE(t.Post());
    // The refused append keeps its typed values, so changing only SENSORID lets this post through;
    // three refusals give three errors in total.
    t.setFieldValue("SENSORID", 104);
    EXPECT_TRUE(t.Post());
    EXPECT_EQ(errors.size(), 3);
}

TEST_F(SensorTablesTest, DescriptionsAreStoredAsUtf8AndReadBackAsText) {
    // The second description was stored as bytes by an older writer.
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION) VALUES (1, 101, 1, 'x');"
                    "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION) "
                    "VALUES (2, 102, 2, X'43C3A26D617261');");
    startWithErrorsKept();
    DataTable& t = *dm->TableSensor;
    ASSERT_TRUE(t.setCurrentRow(t.rowOfCode(1)));
    // DBOnSetText prepares the text for storage; the hex check then compares the stored bytes with
    // the UTF-8 encoding.
    t.setFieldValue("DESCRIPTION", TDM::DBOnSetText("Câmara frigorífica nº 2"));
    ASSERT_TRUE(t.Post());
    EXPECT_EQ(scalar("select hex(description) from sensor where code = 1").toString(),
              QString(QByteArray("Câmara frigorífica nº 2").toHex().toUpper()));
    EXPECT_EQ(TDM::DBOnGetText(t.fieldValue("DESCRIPTION")), "Câmara frigorífica nº 2");
    ASSERT_TRUE(t.setCurrentRow(t.rowOfCode(2)));
    // DBOnGetText also turns the row stored as raw bytes into text.
    EXPECT_EQ(TDM::DBOnGetText(t.fieldValue("DESCRIPTION")), "Câmara");
    // A null string stays null, so a cleared description is stored as null.
    EXPECT_TRUE(TDM::DBOnSetText(QString()).isNull());
}

TEST_F(SensorTablesTest, DisablingAnAreaLeavesItsDescriptionAsStored) {
    // A UTF-8 description, and one whose bytes are not UTF-8 at all: neither is rewritten by a save that
    // does not touch it.
    prepareDatabase(
        "CREATE TABLE sensor_area (CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, DELETED "
        "INTEGER);"
        "INSERT INTO sensor_area (CODE, DESCRIPTION) VALUES (1, 'Câmara frigorífica Ção');"
        "INSERT INTO sensor_area (CODE, DESCRIPTION) VALUES (2, CAST(X'436FE76F' AS TEXT));");
    startWithErrorsKept();
    // The hex of each description is taken before the saves, so any rewrite shows up as a change.
    const QString before1 = scalar("select hex(description) from sensor_area where code = 1").toString();
    const QString before2 = scalar("select hex(description) from sensor_area where code = 2").toString();
    DataTable& areas = *dm->TableAreas;
    for (int code : {1, 2}) {
        ASSERT_TRUE(areas.setCurrentRow(areas.rowOfCode(code)));
        areas.Edit();
        areas.setFieldValue("DELETED", 1);
        ASSERT_TRUE(areas.Post()) << errors.join("; ").toStdString();
    }
    EXPECT_EQ(scalar("select hex(description) from sensor_area where code = 1").toString(), before1);
    EXPECT_EQ(scalar("select hex(description) from sensor_area where code = 2").toString(), before2);
    EXPECT_EQ(scalar("select count(*) from sensor_area where deleted = 1").toInt(), 2);
    // TableAreasCalcFields gives the description as text from a record.
    EXPECT_EQ(TDM::TableAreasCalcFields(areas.record(areas.rowOfCode(1))), "Câmara frigorífica Ção");

    // An edited description is stored as UTF-8 text, at most 40 characters; an empty one is refused.
    ASSERT_TRUE(areas.setCurrentRow(areas.rowOfCode(2)));
    // 'Armazém ' is 8 characters and 50 'é' are added, 58 in all; cutting to 40 leaves 32 'é'.
    areas.setFieldValue("DESCRIPTION", QString("Armazém ") + QString(50, QChar(u'é')));
    ASSERT_TRUE(areas.Post());
    EXPECT_EQ(DecodeStoredText(scalar("select description from sensor_area where code = 2")),
              QString("Armazém ") + QString(32, QChar(u'é')));
    // A new area with only DELETED set has no description and is refused, giving exactly one
    // error.
    ASSERT_TRUE(areas.Append());
    areas.setFieldValue("DELETED", 0);
    EXPECT_FALSE(areas.Post());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "The field \"Description\" must have a value.");
}

TEST_F(SensorTablesTest, EveryRowIsThereHoweverManyAndPendingEditsAreSavedAtClose) {
    // The recursive CTE inserts sensors with ids and serials 1 to 600. Odd ids get DELETED 1, so
    // the 300 even ids are enabled.
    prepareDatabase(kSensorTable +
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                    "INSERT INTO sensor (SENSORID, SERIAL, DELETED) SELECT i, i, i % 2 FROM n;");
    startWithErrorsKept();
    DataTable& t = *dm->TableSensor;
    EXPECT_EQ(t.rowCount(), 600);
    EXPECT_EQ(dm->enabledSensorIds()->size(), 300);
    // A save reads the rows again: still all of them, and still on the saved record.
    ASSERT_TRUE(t.setCurrentRow(549));
    t.setFieldValue("SERIAL", 5000);
    ASSERT_TRUE(t.Post());
    EXPECT_EQ(t.rowCount(), 600);
    EXPECT_EQ(t.currentRow(), 549);
    EXPECT_EQ(t.fieldValue("SERIAL").toInt(), 5000);
    // After the re-read, neither end flag may be set, so navigation can continue from the saved
    // row.
    EXPECT_TRUE(t.eof() == false && t.bof() == false);

    // An edit left open when the database closes is saved; an untouched new record is not.
    ASSERT_TRUE(t.Last());
    t.setFieldValue("SERIAL", 6000);
    // CloseDatabase must post the open edit without reporting an error; reopening lets the query
    // see the stored serial.
    dm->CloseDatabase();
    EXPECT_EQ(errors.size(), 0);
    dm->OpenDatabase();
    EXPECT_EQ(scalar("select serial from sensor where sensorid = 600").toInt(), 6000);
    // The appended record has no field set. Closing must discard it, so the count stays 600.
    ASSERT_TRUE(dm->TableSensor->Append());
    dm->CloseDatabase();
    dm->OpenDatabase();
    EXPECT_EQ(scalar("select count(*) from sensor").toInt(), 600);
}

}  // namespace
