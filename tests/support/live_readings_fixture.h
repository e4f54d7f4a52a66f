#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cmath>

#include "core/alerts/alert_sender.h"
#include "core/foundation/clock.h"
#include "core/foundation/settings_keys.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

// A station on the test clock whose sensor table holds the given temperature sensors (each watched
// between 2 and 8 ºC) and whose alerts all "go out" without leaving the test; readings arrive as the
// transceiver would hand them in.
class LiveReadingsTest : public DataModuleTest {
  protected:
    void TearDown() override {
        SetAlertChannels({});
        DataModuleTest::TearDown();
    }
    // sensors: "(id, serial, 'name')" rows, comma-separated.
    void startWith(const QString& sensors, int delayMinutes) {
        Clock::install(&clock);
        const auto sms = [](const QString&) { return 0; };
        const auto email = [](const QString&, const QString&) { return 0; };
        SetAlertChannels({sms, email, sms, email});
        QString rows = sensors;
        rows.replace(QStringLiteral("')"), QStringLiteral("', 1, 2, 8, 0)"));
        prepareDatabase(kSensorTable +
                        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN,"
                        " TEMPERATURE_MAX, DELETED) VALUES " +
                        rows + ";");
        WriteSetting(kAlarmDelayMinutes, delayMinutes);
        startDataModule();
    }
    void read(int sensorId, int measure, double value) {
        const TransceiverPacket packet{sensorId, 40, 1700000000, measure, qint32(std::lround(value * 100))};
        PacketReceived(&packet);
        settleAlerts();
    }

    ManualClock clock{QDateTime(QDate(2024, 3, 1), QTime(10, 0))};
    RecordingWindow window;
};
