/*
 * Tests the station when its database cannot be opened. A sensor list saved at shutdown lets a
 * later start feed the transceiver and watch limits without the database, and readings gathered
 * meanwhile are stored once the database returns. A second test round-trips OnlineSensor rows
 * through SensorSnapshotText and ParseSensorSnapshot, and checks that text which is no snapshot is
 * refused with an error.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QTest>

#include "core/foundation/paths.h"
#include "core/store/measure.h"
#include "core/store/sensor_snapshot_file.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/fake_transceiver.h"
#include "support/recording_window.h"

namespace {

// Three sensors: 30 active, 10 deleted, and 20 with DELETED NULL. Only 30 and 20 reach the
// transceiver, so a NULL flag counts as not deleted.
const QString kSensors = kSensorTable +
                         "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED, TEMPERATURE, "
                         "TEMPERATURE_MIN, TEMPERATURE_MAX) VALUES (30, 1, 'Câmara', 0, 1, 2, 8);"
                         "INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (10, 2, 1);"
                         "INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (20, 3, NULL);";

class DatabaseAwayTest : public DataModuleTest {
  protected:
    void TearDown() override {
        DataModuleTest::TearDown();
        FakeTransceiver::uninstall();
    }
    // Starts the station with a fake transceiver and waits until it took a sensor list (or 5 s).
    FakeTransceiver& startWithTransceiver() {
        FakeTransceiver& fake = FakeTransceiver::install();
        startDataModule();
        // Waits for the first committed sensor list, since the transceiver is fed asynchronously
        // after start-up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fake.commits > 0; }, 5000));
        return fake;
    }
    void receive(int sensorId, int tipo, int value) {
        const TransceiverPacket p{sensorId, 40, 1209816000, tipo, value};
        PacketReceived(&p);
    }
};

TEST_F(DatabaseAwayTest, AColdStartWithoutTheDatabaseTakesTheSensorsOfTheLastRun) {
    prepareDatabase(kSensors);
    // The first run, with the database present, writes the snapshot that the next start falls back
    // on.
    ASSERT_EQ(startWithTransceiver().added, (QList<int>{30, 20}));
    stopDataModule();
    ASSERT_TRUE(QFile::exists(SensorSnapshotPath()));

    // The database is away at the next start: a file that is no database.
    ASSERT_TRUE(QFile::rename(databasePath(), databasePath() + ".away"));
    {
        QFile garbage(databasePath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        // The real file is moved aside and replaced by 4096 bytes of x, so the next start finds a
        // file at the path that cannot be opened as a database.
        garbage.write(QByteArray(4096, 'x'));
    }
    RecordingWindow window;
    FakeTransceiver& fake = startWithTransceiver();
    ASSERT_FALSE(dm->isDatabaseConnected());
    EXPECT_EQ(fake.added, (QList<int>{30, 20}));
    // The snapshot held all three rows, the deleted one included, while only two were passed to
    // the transceiver.
    EXPECT_TRUE(window.messageTexts().join('\n').contains("the sensors of the last run are used: 3"))
        << window.messageTexts().join('\n').toStdString();
    // The readings are taken and the limits watched from the kept sensors.
    receive(30, mTemperature, 1200);
    ASSERT_NE(dm->TableOnline.find(30, mTemperature), nullptr);
    // An alarm state with a start time shows the limits were checked from the snapshot's sensor.
    EXPECT_TRUE(dm->getAlarmState(30, mTemperature).since.has_value());

    // The database returns; the readings taken meanwhile are stored.
    ASSERT_TRUE(QFile::remove(databasePath()));
    ASSERT_TRUE(QFile::rename(databasePath() + ".away", databasePath()));
    dm->OpenDatabase();
    ASSERT_TRUE(dm->isDatabaseConnected());
    dm->SaveDataToDB();
    // The reading taken while the database was away is saved as one count for sensor 30.
    EXPECT_EQ(scalar("select sum(cnt) from sensor_log_values where sensorid = 30 and tipo = 0").toInt(), 1);
}

TEST(SensorSnapshotFile, KeepsEveryFieldAndRefusesWhatIsNoSnapshot) {
    OnlineSensor full;
    full.code = 4;
    full.sensorId = 77;
    full.serial = 5000000001;
    full.description = "Frigorífico 2  (*)";
    full.frequency = 15;
    full.temperature = 1;
    full.temperatureMin = -20.5;
    full.temperatureMax = 8;
    full.humidityMax = 65.25;
    full.deleted = 1;
    full.deleteDate = 45000.5;
    OnlineSensor empty;
    empty.sensorId = 3;
    QString error;
    const auto rows = ParseSensorSnapshot(SensorSnapshotText({full, empty}), &error);
    ASSERT_TRUE(rows) << error.toStdString();
    ASSERT_EQ(rows->size(), 2u);
    const OnlineSensor& r = (*rows)[0];
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.sensorId, 77);
    EXPECT_EQ(r.serial, 5000000001);
    EXPECT_EQ(r.description, full.description);
    EXPECT_EQ(r.frequency, 15);
    EXPECT_EQ(r.temperature, 1);
    // A field never set comes back empty rather than as zero.
    EXPECT_EQ(r.light, std::nullopt);
    EXPECT_EQ(r.temperatureMin, -20.5);
    EXPECT_EQ(r.temperatureMax, 8);
    EXPECT_EQ(r.lightMin, std::nullopt);
    EXPECT_EQ(r.humidityMax, 65.25);
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.deleteDate, 45000.5);
    EXPECT_EQ((*rows)[1].sensorId, 3);
    // The unset deleted flag of the second row also stays empty.
    EXPECT_EQ((*rows)[1].deleted, std::nullopt);

    // Each of these is refused with a message: empty text, format 2, a sensor entry with no
    // fields, and a bare array.
    for (const char* text :
         {"", "{\"format\": 2, \"sensors\": []}", "{\"format\": 1, \"sensors\": [{}]}", "[1]"}) {
        error.clear();
        EXPECT_FALSE(ParseSensorSnapshot(text, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

}  // namespace
