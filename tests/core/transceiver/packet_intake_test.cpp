/*
 * Tests how transceiver packets become readings. ConvertPacketValue scales the raw values, and
 * PacketReceived feeds the online aggregates, the live sensors model, warnings, chart points and
 * limit messages; packets from unknown or disabled sensors are dropped. Further tests cover
 * display names, current-row moves on state packets, the acknowledgement box, button presses
 * captured on the sensors page and debug tracing. The DataPathTest cases run the whole module: an
 * unwritable debug log, radio ids shared with deleted sensors, packets still queued at exit, and
 * late delivery with arrival stamps. RecordingWindow collects what the module sends to a window.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <limits>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/process_flags.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/fake_transceiver.h"
#include "support/recording_window.h"

namespace {

// Sensor 101 is enabled with its temperature watched between 0 and 30, and 102 is disabled. Sensor
// 103 has serial 0 and an empty description, and 104 has a null description; these two exercise
// the naming fallbacks.
const QString kSensors =
    kSensorTable +
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED, TEMPERATURE, TEMPERATURE_MIN, "
    "TEMPERATURE_MAX)"
    " VALUES (101, 5001, 'Estufa', 0, 1, 0, 30);"
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (102, 5002, 'Velho', 1);"
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (103, 0, '');"
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (104, 7777, NULL);";

// Arguments are reordered into TransceiverPacket's field order: id, rssi, time, measure type, raw
// value. The defaults let most calls give only id, type and value.
TransceiverPacket Packet(int sensorId, int tipo, int value, int rssi = 40, qint64 time = 1209816000) {
    return TransceiverPacket{sensorId, rssi, time, tipo, value};
}

TEST(PacketConversion, ValuesAndLightScale) {
    struct Case {
        int tipo, value;
        double expected;
    };
    // Light grows tenfold every 2550 raw steps: 0 gives 1, 2550 gives 10, 5100 gives 100.
    // Temperature, humidity and battery are hundredths, so -505 gives -5.05 and 300 gives 3.0.
    const Case cases[] = {
        {mLight, 5100, 100.0},
        {mLight, 0, 1.0},
        {mLight, 2550, 10.0},
        {mLight, 6317, 300.0},                                        // 10^2.4772 = 299.98 rounds to 300
        {mLight, 23796, 2146667128.0},                                // the largest that fits 32 bits
        {mLight, 23797, double(std::numeric_limits<qint32>::max())},  // beyond 32 bits: held at the top
        {mLight, 2000000000, double(std::numeric_limits<qint32>::max())},
        {mTemperature, -505, -5.05},
        {mTemperature, 2150, 21.5},
        {mHumidity, 4525, 45.25},
        {mBattery, 300, 3.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ConvertPacketValue(Packet(1, c.tipo, c.value)), c.expected)
            << c.tipo << " " << c.value;
    }
}

class PacketIntakeTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // The sensor table must exist before startDataModule, which reads the sensors at start.
        prepareDatabase(kSensors);
        startDataModule();
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
    }
    // Feeds one packet straight to PacketReceived, with no event queue in between.
    void receive(const TransceiverPacket& p) { PacketReceived(&p); }
    // Looks up the live row by sensor id, so results do not depend on row order.
    QVariant live(int sensorId, SensorsOnlineModel::Column column) const {
        return dm->TableSensorsOnline.value(dm->TableSensorsOnline.findRow(sensorId), column);
    }
};

TEST_F(PacketIntakeTest, LoggedMeasuresReachEveryTable) {
    RecordingWindow window(station.get());
    receive(Packet(101, mLight, 5100, 55, 1209816000));  // 2008-05-03 12:00
    receive(Packet(101, mTemperature, -505));
    // Light and temperature are aggregated separately for each sensor and type, one reading each.
    ASSERT_EQ(dm->TableOnline.readingCount(), 2u);
    const OnlineAggregate* light = dm->TableOnline.find(101, mLight);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->count, 1);
    EXPECT_EQ(light->rssiSum, 55);
    EXPECT_DOUBLE_EQ(light->valueSum, 100.0);
    const OnlineAggregate* temperature = dm->TableOnline.find(101, mTemperature);
    ASSERT_TRUE(temperature);
    EXPECT_DOUBLE_EQ(temperature->valueSum, -5.05);
    EXPECT_EQ(dm->TableWarnings.rowCount(), 1);
    EXPECT_EQ(live(101, SensorsOnlineModel::SENSOR).toString(), "Estufa");
    EXPECT_DOUBLE_EQ(live(101, SensorsOnlineModel::LIGHT).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(live(101, SensorsOnlineModel::TEMP).toDouble(), -5.05);
    EXPECT_DOUBLE_EQ(live(101, SensorsOnlineModel::TIME).toDouble(), 0.5);
    // RSSI shows 40 from the temperature packet, not 55 from the light packet: the live row keeps
    // the latest value.
    EXPECT_EQ(live(101, SensorsOnlineModel::RSSI).toInt(), 40);
    ASSERT_EQ(window.chartPoints.size(), 2u);
    EXPECT_EQ(window.chartPoints[0].recordNumber, 1);
    EXPECT_DOUBLE_EQ(window.chartPoints[1].value, -5.05);
    EXPECT_EQ(window.chartPoints[0].time, qint32(1209816000));
    // The temperature went through the limit watch: below its minimum of 0.
    settleAlerts();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, 1);
    EXPECT_TRUE(window.messages[0].text.startsWith(
        "Temperature - Sensor \"Estufa\" (101) is below the minimum limit!"));
}

TEST_F(PacketIntakeTest, UnknownAndDisabledSensorsAreDroppedWithoutATrace) {
    for (int id : {102, 999}) {
        for (int tipo : {mTemperature, mBattery, mState})
            receive(Packet(id, tipo, 100));
    }
    // Disabled 102 and unknown 999 leave every table empty, for temperature, battery and state
    // packets alike.
    EXPECT_TRUE(dm->TableOnline.isEmpty());
    EXPECT_EQ(dm->TableSensorsOnline.rowCount(), 0);
    EXPECT_EQ(dm->TableWarnings.rowCount(), 0);
}

TEST_F(PacketIntakeTest, OtherMeasuresUpdateOnlyTheLiveRow) {
    // Each type from mBattery to mStatHighTest lands in the column at TEMP plus the type. Raw
    // 100*(tipo+1) converts to tipo+1, so these values are also hundredths.
    for (int tipo = mBattery; tipo <= mStatHighTest; ++tipo) {
        receive(Packet(101, tipo, 100 * (tipo + 1)));
        EXPECT_DOUBLE_EQ(
            dm->TableSensorsOnline.value(0, SensorsOnlineModel::Column(SensorsOnlineModel::TEMP + tipo))
                .toDouble(),
            tipo + 1.0);
    }
    receive(Packet(101, 12, 100));  // no such measure: ignored
    EXPECT_TRUE(dm->TableOnline.isEmpty());
    EXPECT_EQ(dm->TableWarnings.rowCount(), 1);  // the battery is watched
    EXPECT_EQ(dm->TableSensorsOnline.rowCount(), 1);
    // No temperature packet came, so the column stays invalid rather than zero.
    EXPECT_FALSE(live(101, SensorsOnlineModel::TEMP).isValid());
}

TEST_F(PacketIntakeTest, NamesFallBackToSerialThenRadioId) {
    receive(Packet(103, mBattery, 300));
    receive(Packet(104, mBattery, 300));
    // 103 has serial 0 and an empty description, so its radio id is shown. 104 has a serial but a
    // null description, so the serial is shown.
    EXPECT_EQ(live(103, SensorsOnlineModel::SENSOR).toString(), "103");
    EXPECT_EQ(live(104, SensorsOnlineModel::SENSOR).toString(), "7777");
}

TEST_F(PacketIntakeTest, StatePacketMovesTheCurrentRowOthersKeepIt) {
    receive(Packet(101, mTemperature, 2000));
    receive(Packet(103, mTemperature, 2000));
    SensorsOnlineModel& t = dm->TableSensorsOnline;
    // Row 0 is sensor 101 and row 1 is 103. Only a state packet moves the current row, here to the
    // sender's row.
    t.setCurrentRow(0);
    receive(Packet(103, mHumidity, 5000));
    EXPECT_EQ(t.currentRow(), 0);
    receive(Packet(103, mState, 1));
    EXPECT_EQ(t.currentRow(), 1);
    receive(Packet(101, mTemperature, 2100));
    EXPECT_EQ(t.currentRow(), 1);
}

TEST_F(PacketIntakeTest, AcknowledgementIsShownOnlyOnTheTransceiverPageWhileAwaited) {
    // Sensor id -9999 with type -1 is the acknowledgement; the checks after the loop show it
    // stores nothing.
    const TransceiverPacket ack = Packet(-9999, -1, 0);
    struct Case {
        bool window;
        MainPage page;
        bool awaiting;
        bool shown;
    };
    // The box appears only when a window exists, shows the Transceiver page and AwaitingReply is
    // set.
    const Case cases[] = {{true, MainPage::Transceiver, true, true},
                          {true, MainPage::Main, true, false},
                          {true, MainPage::Transceiver, false, false},
                          {false, MainPage::Transceiver, true, false}};
    for (const auto& c : cases) {
        // A fresh window for each case is destroyed at the end of the iteration, so boxes from
        // earlier cases do not count.
        std::optional<RecordingWindow> window;
        if (c.window) {
            window.emplace(station.get());
            window->page = c.page;
        }
        station->link().AwaitingReply = c.awaiting;
        receive(ack);
        if (window) {
            ASSERT_EQ(window->boxes.size(), c.shown ? 1u : 0u);
            if (c.shown) {
                EXPECT_EQ(window->boxes[0].text, "Transceiver responded OK!");
                EXPECT_EQ(window->boxes[0].caption, "Information");
            }
        }
        EXPECT_TRUE(station->link().AwaitingReply == c.awaiting);  // showing it does not clear the flag
    }
    EXPECT_TRUE(dm->TableOnline.isEmpty());
    EXPECT_EQ(dm->TableSensorsOnline.rowCount(), 0);
}

TEST_F(PacketIntakeTest, ButtonPressFillsTheSensorEditorEvenForUnknownSensors) {
    RecordingWindow window(station.get());
    window.page = MainPage::Sensors;
    receive(Packet(555, mState, 1));
    receive(Packet(101, mTemperature, 2000));
    window.page = MainPage::Main;
    receive(Packet(556, mState, 1));
    // Only 555's state packet came while the Sensors page was shown. 556 came on the Main page,
    // and the temperature packet is not a button press.
    EXPECT_EQ(window.capturedIds, std::vector<int>{555});
}

TEST_F(PacketIntakeTest, DebugLogTracesEveryStoredReadingAndErrorsStayInside) {
    DebugEnabled = true;
    receive(Packet(101, mTemperature, 2000));
    receive(Packet(101, mBattery, 300));
    // Only the temperature reading is stored in the online table and traced; the battery packet
    // goes only to the live row.
    EXPECT_EQ(
        readFile(homePath("debug.txt")).count("Received Transceiver Packet: saving it to table online!"), 1);
    // A debug log that cannot be written raises inside the intake; nothing reaches the library.
    ASSERT_TRUE(QFile::remove(homePath("debug.txt")));
    // A directory at the log's path makes the write fail. The reading is still counted, so the
    // failure is handled inside the intake.
    ASSERT_TRUE(QDir().mkpath(homePath("debug.txt")));
    receive(Packet(101, mTemperature, 2100));
    EXPECT_EQ(dm->TableOnline.readingCount(), 2u);
}

}  // namespace

namespace {

// A debug log that cannot be written (a folder in its place) costs the traces only: readings reach
// every table, limits are checked, saves store them, and the failure is reported once.
class DataPathTest : public DataModuleTest {};

TEST_F(DataPathTest, UnwritableDebugLogNeverStopsTheDataPath) {
    // The machine config switches debug tracing on before the module starts.
    writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
    // A directory at the log path makes every trace write fail from start-up on.
    ASSERT_TRUE(QDir().mkpath(homePath("debug.txt")));
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX) "
                    "VALUES (101, 1, 'Estufa', 1, 25);");
    ::testing::internal::CaptureStderr();
    RecordingWindow log;  // from the start: the first trace fails during start-up
    startDataModule();
    RecordingWindow window(station.get());
    // Readings of 20, 30 and 21 degrees against a maximum of 25: only 30 is above it, so one alert
    // of kind 2 is expected.
    for (int value : {2000, 3000, 2100}) {
        const TransceiverPacket p = Packet(101, mTemperature, value);
        PacketReceived(&p);
    }
    EXPECT_EQ(dm->TableOnline.readingCount(), 3u);
    // The live row holds the last value, 2100 hundredths.
    EXPECT_DOUBLE_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::TEMP).toDouble(), 21.0);
    EXPECT_EQ(window.chartPoints.size(), 3u);
    QStringList alerts;
    for (const auto& m : window.messages) {
        if (m.kind == 2)
            alerts << m.text;
    }
    EXPECT_EQ(alerts.size(), 1) << window.messageTexts().join("\n").toStdString();
    // SaveDataToDB stores the aggregates; the three readings must sum to a count of 3.
    dm->SaveDataToDB();
    EXPECT_EQ(scalar("select sum(cnt) from sensor_log_values").toInt(), 3);
    // This reading arrives after the explicit save, so only the shutdown save can bring the count
    // to 4.
    const TransceiverPacket late = Packet(101, mTemperature, 2200);
    PacketReceived(&late);
    stopDataModule();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string report = "The debug log cannot be written; traces are skipped:";
    EXPECT_NE(err.find(report), std::string::npos) << err;
    // Together with the check above, equal find and rfind positions mean the report appears
    // exactly once.
    EXPECT_EQ(err.find(report), err.rfind(report)) << "reported more than once:\n" << err;
    int warnings = 0;
    for (const auto& m : log.messages)
        warnings += m.kind == 4 && m.text.startsWith(QString::fromStdString(report));
    EXPECT_EQ(warnings, 1);
    // The shutdown save stored the last reading too.
    startDataModule();
    EXPECT_EQ(scalar("select sum(cnt) from sensor_log_values").toInt(), 4);
}

}  // namespace

namespace {

TEST_F(DataPathTest, ARadioIdReusedAfterADeletedSensorBelongsToTheEnabledOne) {
    prepareDatabase(
        kSensorTable +
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX, DELETED) "
        "VALUES (5, 1, 'Old', 1, 10, 1);"
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX, DELETED) "
        "VALUES (5, 2, 'New', 1, 30, 0);"
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (7, 3, 'A', 0);"
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (7, 4, 'B', NULL);");
    RecordingWindow log;
    startDataModule();
    // Sensors A and B share radio id 7, and B's NULL DELETED counts as enabled, so one warning is
    // logged at start. Id 5 has only one enabled row and gets no warning.
    EXPECT_EQ(
        log.messageTexts(),
        QStringList{"Several enabled sensors have the radio id 7. Its readings go to the first of them."});
    RecordingWindow window(station.get());
    // Reading 20 degrees for id 5: the deleted row's maximum of 10 would alarm, but the enabled
    // row's 30 does not.
    const TransceiverPacket p = Packet(5, mTemperature, 2000);
    PacketReceived(&p);
    EXPECT_EQ(dm->TableOnline.readingCount(), 1u);  // not dropped as a deleted sensor
    EXPECT_TRUE(window.messages.empty());           // the new limits apply: 20 is below 30
    EXPECT_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::SENSOR).toString(), "New");
}

}  // namespace

namespace {

// The library hands packets over through the UI thread's event queue; at exit, those already queued are
// taken in and saved before the port and the library go.
TEST_F(DataPathTest, PacketsQueuedAtExitAreStored) {
    prepareDatabase(kSensors);
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    // After start, the fake holds the packet callback the module handed to it.
    ASSERT_NE(fake.packetProc, nullptr);
    const TransceiverPacketProc deliver = fake.packetProc;
    // Fifty humidity packets are posted to the event queue and not processed before
    // stopDataModule; stopping must take them in and save them.
    for (int i = 0; i < 50; ++i) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [deliver, i] {
                const TransceiverPacket p = Packet(101, mHumidity, 5000 + i);
                deliver(&p);
            },
            Qt::QueuedConnection);
    }
    stopDataModule();
    FakeTransceiver::uninstall();
    // Restarting reads the saved log back, and the counts must total 50.
    startDataModule();
    EXPECT_EQ(scalar("select sum(cnt) from sensor_log_values where sensorid = 101 and tipo = 2").toInt(), 50);
}

}  // namespace

namespace {

// The library stamps each packet with our clock when its reader reads it; a UI thread that gets to them
// seconds later still logs, and raises the alarm, at the times they came.
TEST_F(DataPathTest, ReadingsTakenLateKeepTheTimeTheyArrived) {
    prepareDatabase(kSensors);
    FakeTransceiver& fake = FakeTransceiver::install();
    // ScopedClock makes the module read this manual clock, so time moves only when the test
    // advances it.
    ManualClock clock(QDateTime(QDate(2026, 2, 2), QTime(10, 0, 0)));
    ScopedClock scoped(clock);
    startDataModule();
    ASSERT_NE(fake.stampedPacketProc, nullptr);
    ASSERT_NE(fake.arrivalClock, nullptr);
    // The arrival clock given to the library must read the same as the manual clock.
    EXPECT_EQ(fake.arrivalClock(), clock.currentMSecsSinceEpoch()) << "stamps must come from our clock";

    RecordingWindow window(station.get());
    const TransceiverStampedPacketProc deliver = fake.stampedPacketProc;
    QList<QDateTime> arrivals;
    for (int i = 0; i < 3; ++i) {
        // Arrivals are 0, 700 and 1400 ms after the clock's start. Raw values from 3100 convert to
        // over 31 degrees, above 101's maximum of 30.
        const QDateTime arrival = clock.currentDateTime().addMSecs(700 * i);
        arrivals << arrival;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [deliver, i, ms = arrival.toMSecsSinceEpoch()] {
                const TransceiverPacket p = Packet(101, mTemperature, 3100 + i);  // above 30
                deliver(&p, ms);
            },
            Qt::QueuedConnection);
    }
    clock.advanceSeconds(5);  // the thread was busy meanwhile
    // Delivery happens only now, five seconds after the stamps. Each limit message and the alarm's
    // RAISED time must carry the stamped arrival, not the clock at delivery.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(dm->TableOnline.readingCount(), 3u);
    QList<QDateTime> logged;
    for (const auto& m : window.messages) {
        if (m.kind == mkLimitMax)
            logged << m.time;
    }
    EXPECT_EQ(logged, arrivals);
    // RAISED is stored as a number that DateTimeToQt converts back; the first alarm must carry the
    // first arrival.
    EXPECT_EQ(DateTimeToQt(scalar("select RAISED from alarm_event").toDouble()), arrivals.first());
    stopDataModule();
    FakeTransceiver::uninstall();
}

}  // namespace
