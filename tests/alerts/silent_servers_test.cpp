// Alert servers that accept the connection and never answer must not stop the station: the alert
// fails within its timeouts and the readings that follow are handled as usual.
#include <gtest/gtest.h>
#include <QElapsedTimer>

#include "app/settings.h"
#include "net/network_timeouts.h"
#include "peer_process.h"
#include "store/measure.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"
#include "transceiver/packet_intake.h"

namespace {

class SilentServersTest : public DataModuleTest {
  protected:
    void TearDown() override {
        SetNetworkTimeoutsForTesting(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        DataModuleTest::TearDown();
    }
};

TEST_F(SilentServersTest, AlertsFailWithinTheirTimeoutsAndIntakeGoesOn) {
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
    SetNetworkTimeoutsForTesting(std::chrono::milliseconds(300), std::chrono::milliseconds(800));

    QElapsedTimer elapsed;
    elapsed.start();
    const TransceiverPacket hot{5, 40, 1700000000, mTemperature, 4000};
    PacketReceived(&hot);
    // Two alerts of at most 0.8 s each; far below what a hung station would take.
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_FALSE(dm->GetWarning(5, mTemperature));  // neither went out: the next reading tries again
    const QStringList texts = window.messageTexts();
    EXPECT_TRUE(texts.filter("Impossible to send SMS: error encountered during POST.").size() == 1)
        << texts.join("|").toStdString();
    EXPECT_TRUE(texts.filter("Error while trying to send email.").size() == 1)
        << texts.join("|").toStdString();

    for (int i = 0; i < 10; ++i) {
        const TransceiverPacket normal{5, 40, 1700000001 + i, mHumidity, 5000 + i};
        PacketReceived(&normal);
    }
    EXPECT_EQ(dm->TableOnline.records().size(), 11u);
    EXPECT_DOUBLE_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::HUM).toDouble(), 50.09);
}

}  // namespace
