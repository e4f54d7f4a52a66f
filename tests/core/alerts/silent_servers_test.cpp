// Alert servers that accept the connection and never answer must not hold up the station: readings are
// handled while the alert waits, and the alert fails within its timeouts.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "core/alerts/alert_sender.h"
#include "core/foundation/settings.h"
#include "core/net/network_timeouts.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/peer_process.h"
#include "support/recording_window.h"

namespace {

class SilentServersTest : public DataModuleTest {
  protected:
    void TearDown() override {
        SetNetworkTimeoutsForTesting(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        DataModuleTest::TearDown();
    }
};

TEST_F(SilentServersTest, PacketsFlowWhileAlertsStallAndShutdownWaitsWithinTheTimeouts) {
    PeerProcess sms, smtp;
    ASSERT_EQ(sms.start("silent_peer.py", {}), "");
    ASSERT_EQ(smtp.start("silent_peer.py", {}), "");
    WriteRegValue(skBoolean, "SMS", "SENDSMS", true);
    WriteRegValue(skString, "SMS", "USERID", "station");
    WriteRegValue(skString, "SMS", "CELLPHONES", "+351912345678");
    WriteRegValue(skString, "SMS", "GATEWAY", QString("http://127.0.0.1:%1").arg(sms.port()));
    WriteRegValue(skBoolean, "EMAIL", "SENDEMAIL", true);
    WriteRegValue(skString, "EMAIL", "HOST", "127.0.0.1");
    WriteRegValue(skString, "EMAIL", "PORT", QString::number(smtp.port()));
    WriteRegValue(skString, "EMAIL", "TO", "ops@example.test");
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX) VALUES "
                    "(5, 1, 'x', 1, 30);");
    startDataModule();
    RecordingWindow window;
    // Long enough that the burst below is certainly handled while the gateway is still silent.
    SetNetworkTimeoutsForTesting(std::chrono::milliseconds(300), std::chrono::milliseconds(2000));

    const TransceiverPacket hot{5, 40, 1700000000, mTemperature, 4000};
    PacketReceived(&hot);
    for (int i = 0; i < 10; ++i) {
        const TransceiverPacket normal{5, 40, 1700000001 + i, mHumidity, 5000 + i};
        PacketReceived(&normal);
    }
    EXPECT_FALSE(station->alertSender().idle());  // the SMS still waits for its gateway
    EXPECT_FALSE(dm->GetWarning(5, mTemperature));
    EXPECT_EQ(dm->TableOnline.readingCount(), 11u);
    EXPECT_DOUBLE_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::HUM).toDouble(), 50.09);

    // Shutdown lets the stalled alert run into its timeouts: both failures are reported.
    stopDataModule();
    QCoreApplication::processEvents();
    const QStringList texts = window.messageTexts();
    EXPECT_EQ(texts.filter("Impossible to send SMS: error encountered during POST.").size(), 1)
        << texts.join("|").toStdString();
    EXPECT_EQ(texts.filter("Error while trying to send email.").size(), 1) << texts.join("|").toStdString();
}

}  // namespace
