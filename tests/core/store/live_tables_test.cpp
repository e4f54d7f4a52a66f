/*
 * Tests the module's in-memory live tables. TableOnline keeps one aggregate per sensor and measure
 * rather than the readings themselves, TableWarnings holds a row of per-measure flags for each
 * sensor, and TableSensorsOnline is a SensorsOnlineModel whose value columns follow the measure
 * codes. QOnlineSensors is the snapshot of the sensor table taken at start. Most cases go through
 * a started module; the model and OnlineReadings cases build their objects on their own, and the
 * memory case measures heap use with glibc's mallinfo2.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <QSqlTableModel>

#include "core/foundation/datetime.h"
#include "core/store/measure.h"
#include "support/data_module_fixture.h"

namespace {

class LiveTablesTest : public DataModuleTest {};

TEST_F(LiveTablesTest, AllThreeStartEmptyAndOpen) {
    startDataModule();
    EXPECT_TRUE(dm->TableOnline.isOpen());
    EXPECT_TRUE(dm->TableOnline.isEmpty());
    EXPECT_TRUE(dm->TableWarnings.isOpen());
    EXPECT_EQ(dm->TableWarnings.rowCount(), 0);
    EXPECT_TRUE(dm->TableSensorsOnline.isOpen());
    EXPECT_EQ(dm->TableSensorsOnline.rowCount(), 0);
}

TEST_F(LiveTablesTest, WarningRowsAndFlags) {
    startDataModule();
    // EnsureWarningRow returns a 1-based row number, so the first sensor gets 1 and the second 2;
    // asking again for an existing sensor returns its row and adds no duplicate.
    EXPECT_EQ(dm->EnsureWarningRow(7), 1);
    EXPECT_EQ(dm->EnsureWarningRow(9), 2);
    EXPECT_EQ(dm->EnsureWarningRow(7), 1);
    // Each flag belongs to one sensor and one measure: setting it for sensor 7 leaves sensor 9
    // false.
    for (int measure : {mTemperature, mLight, mHumidity, mBattery}) {
        EXPECT_FALSE(dm->GetWarning(7, measure));
        dm->SetWarning(7, measure, true);
        EXPECT_TRUE(dm->GetWarning(7, measure)) << measure;
        EXPECT_FALSE(dm->GetWarning(9, measure)) << measure;
    }
    dm->SetWarning(7, mLight, false);
    EXPECT_FALSE(dm->GetWarning(7, mLight));
    EXPECT_TRUE(dm->GetWarning(7, mHumidity));
    // Codes without a flag, and sensors without a row, read false and change nothing.
    dm->SetWarning(7, mState, true);
    EXPECT_FALSE(dm->GetWarning(7, mState));
    dm->SetWarning(5, mTemperature, true);
    EXPECT_FALSE(dm->GetWarning(5, mTemperature));
    // Still two rows, because SetWarning on unknown sensor 5 did not create one.
    EXPECT_EQ(dm->TableWarnings.rowCount(), 2);

    dm->CloseLiveTables();
    // While the live tables are closed, no row can be made, so -1 comes back and reads are false.
    EXPECT_EQ(dm->EnsureWarningRow(7), -1);
    EXPECT_FALSE(dm->GetWarning(7, mHumidity));
    dm->OpenLiveTables();
    EXPECT_FALSE(dm->GetWarning(7, mHumidity));  // flags are forgotten on reopening
}

TEST_F(LiveTablesTest, SensorsOnlineColumnsFollowTheMeasureCodes) {
    // The model is made with new and handed to owner, which deletes it at the end; t is just a
    // shorter name for it.
    SensorsOnlineModel& t = *new SensorsOnlineModel;
    std::unique_ptr<SensorsOnlineModel> owner(&t);
    t.open();
    // appendSensor returns a 0-based row index, unlike the 1-based rows of EnsureWarningRow.
    const int row = t.appendSensor(12, "Estufa 1 ºC");
    EXPECT_EQ(row, 0);
    EXPECT_EQ(t.findRow(12), 0);
    EXPECT_EQ(t.findRow(13), -1);
    EXPECT_EQ(t.value(row, SensorsOnlineModel::DRAWCHART), QVariant(false));
    EXPECT_FALSE(t.value(row, SensorsOnlineModel::TEMP).isValid());  // never reported: null

    struct Case {
        int measure;
        double value;
        const char* column;
        const char* shown;
    };
    // The column is TEMP plus the measure code. Each measure has its own display format, so 45.25
    // shows as 45.3 while battery keeps two decimals and light shows no decimals but a group
    // separator.
    const Case cases[] = {{mTemperature, -5.05, "TEMP", "-5.05"},
                          {mLight, 1234.0, "LIGHT", "1,234"},
                          {mHumidity, 45.25, "HUM", "45.3"},
                          {mBattery, 3.0, "BAT", "3.00"},
                          {mState, 1.0, "STATE", "1"},
                          {mStatHighTest, 17.0, "STAT_HIGHTEST", "17"}};
    // The default locale is saved and set to C so that separators are fixed for the expected
    // texts, and it is put back after the loop.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    for (const auto& c : cases) {
        const int column = SensorsOnlineModel::TEMP + c.measure;
        EXPECT_EQ(SensorsOnlineModel::columnName(column), c.column);
        t.setValue(row, SensorsOnlineModel::Column(column), c.value);
        EXPECT_EQ(t.data(t.index(row, column)).toString(), c.shown) << c.column;
        // The edit role returns the stored value unrounded, for example -5.05 and not a display
        // string.
        EXPECT_EQ(t.data(t.index(row, column), Qt::EditRole).toDouble(), c.value);
    }
    QLocale::setDefault(previous);
    EXPECT_EQ(t.value(row, SensorsOnlineModel::DESCANSI).toString(), "Estufa 1 ºC");
    // The vertical header numbers rows from 1.
    EXPECT_EQ(t.headerData(0, Qt::Vertical).toInt(), 1);

    // The time column carries no date.
    t.setValue(row, SensorsOnlineModel::TIME,
               TimeOfDay(UnixSecondsToDateTime(1209816000)));  // 2008-05-03 12:00
    EXPECT_EQ(t.data(t.index(row, SensorsOnlineModel::TIME)).toString(), "12:00:00");

    // Rows keep their numbers as sensors are added.
    EXPECT_EQ(t.appendSensor(3, "b"), 1);
    EXPECT_EQ(t.findRow(12), 0);
    // DRAWCHART takes Qt::Checked through the check-state role and stores it as true.
    EXPECT_TRUE(t.setData(t.index(1, SensorsOnlineModel::DRAWCHART), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(t.value(1, SensorsOnlineModel::DRAWCHART), QVariant(true));
}

TEST_F(LiveTablesTest, TimeRealIsTheTimeOfDayOfTheReading) {
    // 43200 s is 12 hours, so both instants are noon, and TimeReal takes only the fraction of the
    // day, 0.5, whatever the date.
    for (qint64 seconds : {qint64(43200), qint64(1209816000)}) {  // 1970-01-01 and 2008-05-03, both noon
        EXPECT_DOUBLE_EQ(OnlineReadings::TimeReal(OnlineReading{1, 0, seconds, 0, 0.0}), 0.5);
    }
}

// Under a sustained flood the table must not hold the readings themselves until the next save.
TEST(OnlineReadingsTest, MemoryDoesNotGrowWithTheReadingsOfKnownPairs) {
    OnlineReadings table;
    table.open();
    // Sensors 100–149 paired with measures 0–2 give 150 pairs, and since 50 and 3 share no factor,
    // all 150 pairs occur in every 150 readings.
    auto feed = [&](int readings) {
        for (int i = 0; i < readings; ++i)
            table.append(OnlineReading{100 + i % 50, -60, 1700000000 + i, i % 3, 20.0 + i % 7});
    };
    feed(150);
    // After 150 readings every pair exists, so this is the table's full size.
    const std::size_t held = table.capacity();
    // uordblks is the number of heap bytes in use, read before and after the flood.
    const std::size_t heapBefore = mallinfo2().uordblks;
    feed(1'000'000);
    const std::size_t heapAfter = mallinfo2().uordblks;
    EXPECT_EQ(table.capacity(), held);
    EXPECT_EQ(held, 150u);
    // A reading kept as such would take at least 24 bytes: 24 MB here.
    EXPECT_LT(heapAfter, heapBefore + 64 * 1024) << heapAfter - heapBefore << " bytes for 1,000,000 readings";
    EXPECT_EQ(table.readingCount(), 1'000'150u);
    const OnlineAggregate* a = table.find(100, 0);
    ASSERT_TRUE(a);
    // Pair (100, 0) comes up when i is a multiple of 150: once in the first feed, and 6667 times
    // among 0..999999 (6666 plus 1 for the remainder of 100), which gives 6668.
    EXPECT_EQ(a->count, 1 + 1'000'000 / 150 + (1'000'000 % 150 > 0));
    EXPECT_EQ(a->rssiSum, -60LL * a->count);
    // clear drops the aggregates and releases their memory, so capacity goes back to 0.
    table.clear();
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_TRUE(table.isEmpty());
}

// Sensor 102 is marked deleted and has no minimum; sensor 103 has NULL for deleted and
// description; 104 does not exist.
TEST_F(LiveTablesTest, SensorSnapshotMarksDisabledSensorsAndKeepsNullLimits) {
    prepareDatabase(
        kSensorTable +
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN, TEMPERATURE_MAX, "
        "DELETED)"
        " VALUES (101, 5001, 'Câmara fria', 1, 2, 8, 0);"
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX, DELETED)"
        " VALUES (102, 5002, 'Old', 1, 30, 1);"
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (103, 0, NULL);");
    startDataModule();
    ASSERT_TRUE(dm->QOnlineSensors.isOpen());
    const OnlineSensor* a = dm->QOnlineSensors.find(101);
    const OnlineSensor* b = dm->QOnlineSensors.find(102);
    const OnlineSensor* c = dm->QOnlineSensors.find(103);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->description, "Câmara fria");
    EXPECT_FALSE(a->isDeleted());
    EXPECT_EQ(a->temperatureMin, 2.0);
    // A deleted sensor's description gets "  (*)" appended.
    EXPECT_EQ(b->description, "Old  (*)");
    EXPECT_TRUE(b->isDeleted());
    EXPECT_FALSE(b->temperatureMin.has_value());
    EXPECT_EQ(b->temperatureMax, 30.0);
    // A NULL deleted value stays unset and counts as not deleted.
    EXPECT_FALSE(c->deleted.has_value());
    EXPECT_FALSE(c->isDeleted());
    EXPECT_EQ(dm->QOnlineSensors.find(104), nullptr);
    // The sensor model still lists all three rows, including the deleted one.
    EXPECT_EQ(dm->TableSensor->rowCount(), 3);
}

}  // namespace
