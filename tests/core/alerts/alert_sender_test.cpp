// The limit watch decides on the UI thread and leaves SMS and e-mail to the station's alert sender, so
// packets keep flowing while a server takes its time. Test channels stand in for SMS and e-mail; the SMS
// one can be held at a gate to keep a send in flight for as long as a test needs.
#include <gtest/gtest.h>
#include <QTest>
#include <thread>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/alerts/alert_sender.h"
#include "core/foundation/clock.h"
#include "core/foundation/result_codes.h"
#include "core/net/network_timeouts.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

using namespace std::chrono_literals;

// Holds whoever passes while closed. A safety limit lets a caller through anyway, so a station that
// waits for its channel shows up as a failed expectation, not as a hung run.
class Gate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        changed_.wait_for(lock, 10s, [this] { return open_; });
        --inside_;
    }
    int inside() const {
        std::lock_guard lock(mutex_);
        return inside_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int inside_ = 0;
};

// What the channels were asked and what they answer. Shared with the channel functions, which run on
// the sender's thread and may outlive a test that abandons them.
struct ChannelRecord {
    QStringList smsTexts() {
        std::lock_guard lock(mutex);
        return sms;
    }
    QStringList emailBodies() {
        std::lock_guard lock(mutex);
        return bodies;
    }

    std::mutex mutex;
    QStringList sms, bodies;
    std::atomic<int> smsResult{kResultOk}, emailResult{kResultOk};
    Gate smsGate;
};

class AlertSenderTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        auto record = record_;
        SetAlertChannels({[record](const QString& text) {
                              {
                                  std::lock_guard lock(record->mutex);
                                  record->sms << text;
                              }
                              record->smsGate.pass();
                              return record->smsResult.load();
                          },
                          [record](const QString&, const QString& body) {
                              std::lock_guard lock(record->mutex);
                              record->bodies << body;
                              return record->emailResult.load();
                          }});
        prepareDatabase(kSensorTable +
                        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX) "
                        "VALUES (7, 1, 'Arca', 1, 30);");
        startDataModule();
    }
    void TearDown() override {
        record_->smsGate.open();  // a test that failed while holding a send
        stopDataModule();
        SetAlertChannels({});
        SetNetworkTimeoutsForTesting(0ms, 0ms);
        DataModuleTest::TearDown();
    }
    void receive(int measure, double value) {
        const TransceiverPacket packet{7, 40, time_++, measure, qint32(std::lround(value * 100))};
        PacketReceived(&packet);
    }
    bool held() const { return dm->GetWarning(7, mTemperature); }
    bool smsWaiting() {
        return QTest::qWaitFor([this] { return record_->smsGate.inside() == 1; }, 2000);
    }

    std::shared_ptr<ChannelRecord> record_ = std::make_shared<ChannelRecord>();
    qint64 time_ = 1700000000;
};

TEST_F(AlertSenderTest, PacketsFlowWhileTheAlertIsInFlight) {
    RecordingWindow window(station.get());
    record_->smsGate.close();
    receive(mTemperature, 31);
    for (int i = 1; i <= 5; ++i)
        receive(mTemperature, 31 + i);  // still too warm
    for (int i = 0; i < 10; ++i)
        receive(mHumidity, 50 + i);
    ASSERT_TRUE(smsWaiting());

    EXPECT_EQ(dm->TableOnline.readingCount(), 16u);
    EXPECT_DOUBLE_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::TEMP).toDouble(), 36);
    EXPECT_DOUBLE_EQ(dm->TableSensorsOnline.value(0, SensorsOnlineModel::HUM).toDouble(), 59);
    EXPECT_EQ(window.messageTexts().filter("is above the maximum limit!").size(), 6);
    EXPECT_EQ(record_->smsTexts().size(), 1);  // the later readings are logged, not sent again
    EXPECT_TRUE(record_->emailBodies().isEmpty());
    EXPECT_FALSE(held());

    // The gateway's answer is known only now; the e-mail is written after it.
    record_->smsResult = kResultFailed;
    record_->smsGate.open();
    settleAlerts();
    EXPECT_EQ(record_->smsTexts().size(), 1);
    EXPECT_EQ(record_->emailBodies(),
              QStringList{"Temperature - Sensor \"Arca\" (7) is above the maximum limit!\r\n\r\nValue:31 \r\n"
                          "Limit:30 \r\n\r\n\r\n(Warning couldn't be sent to cellphones.)\r\nDif:1"});
    EXPECT_TRUE(held());  // the e-mail went out
}

TEST_F(AlertSenderTest, FlagIsSetOrClearedWhenTheSendEnds) {
    ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    ScopedClock scoped(clock);
    struct Case {
        int sms, email;
        bool backInside;  // a reading well inside the range arrives while the alert is on its way
        bool flag;
    };
    const Case cases[] = {{kResultOk, kResultSwitchedOff, false, true},
                          {kResultFailed, kResultFailed, false, false},
                          {kResultOk, kResultOk, true, false}};
    for (const auto& c : cases) {
        clock.advanceSeconds(AlertSender::kRestSeconds);  // past the rest of a channel that failed before
        record_->smsResult = c.sms;
        record_->emailResult = c.email;
        const qsizetype before = record_->smsTexts().size();
        record_->smsGate.close();
        receive(mTemperature, 31);
        ASSERT_TRUE(smsWaiting()) << c.sms << " " << c.email;
        EXPECT_FALSE(held());
        if (c.backInside)
            receive(mTemperature, 20);
        record_->smsGate.open();
        settleAlerts();
        EXPECT_EQ(held(), c.flag) << c.sms << " " << c.email;
        // A set flag holds the next alert back; a cleared one lets the next reading try again, once a
        // failed channel has rested.
        clock.advanceSeconds(AlertSender::kRestSeconds);
        receive(mTemperature, 32);
        settleAlerts();
        EXPECT_EQ(record_->smsTexts().size(), before + (c.flag ? 1 : 2)) << c.sms << " " << c.email;
        receive(mTemperature, 20);
        settleAlerts();
    }
}

TEST_F(AlertSenderTest, AFailedChannelRestsForAMinuteWhileTheOtherGoes) {
    ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    ScopedClock scoped(clock);
    RecordingWindow window;
    const QString smsHeld = "SMS held back: it failed less than a minute ago.";
    const QString emailHeld = "E-mail held back: it failed less than a minute ago.";
    struct Case {
        int sms, email;
        int smsSent, emailSent;  // within the minute
        QStringList notes;
        bool flag;
    };
    const Case cases[] = {
        {kResultFailed, kResultOk, 0, 1, {smsHeld}, true},
        {kResultOk, kResultFailed, 1, 0, {emailHeld}, true},
        {kResultFailed, kResultFailed, 0, 0, {smsHeld, emailHeld}, false},
    };
    for (const auto& c : cases) {
        record_->smsResult = c.sms;
        record_->emailResult = c.email;
        receive(mTemperature, 31);
        settleAlerts();
        receive(mTemperature, 20);  // well inside again: the next excursion alerts
        settleAlerts();
        const qsizetype sms = record_->smsTexts().size();
        const qsizetype email = record_->emailBodies().size();
        window.messages.clear();

        clock.advanceSeconds(AlertSender::kRestSeconds - 1);
        receive(mTemperature, 31);
        settleAlerts();
        EXPECT_EQ(record_->smsTexts().size() - sms, c.smsSent) << c.sms << " " << c.email;
        EXPECT_EQ(record_->emailBodies().size() - email, c.emailSent) << c.sms << " " << c.email;
        QStringList notes;
        for (const auto& m : window.messages) {
            if (m.kind == 3)
                notes << m.text;
        }
        EXPECT_EQ(notes, c.notes) << c.sms << " " << c.email;
        EXPECT_EQ(held(), c.flag) << c.sms << " " << c.email;
        if (c.emailSent && !c.smsSent) {
            EXPECT_EQ(record_->emailBodies().last(),
                      "Temperature - Sensor \"Arca\" (7) is above the maximum limit!\r\n\r\nValue:31 \r\n"
                      "Limit:30 \r\nDif:1");  // a held-back SMS adds no note
        }

        receive(mTemperature, 20);
        settleAlerts();
        clock.advanceSeconds(1);  // a full minute since the failure
        receive(mTemperature, 31);
        settleAlerts();
        EXPECT_EQ(record_->smsTexts().size() - sms, c.smsSent + 1) << c.sms << " " << c.email;
        EXPECT_EQ(record_->emailBodies().size() - email, c.emailSent + 1) << c.sms << " " << c.email;
        receive(mTemperature, 20);
        settleAlerts();
        clock.advanceSeconds(AlertSender::kRestSeconds);  // the next case starts rested
    }
}

TEST_F(AlertSenderTest, ShutdownDoesNotWaitForeverForASend) {
    // The station gives the send a short grace, then cuts it short and goes on without it.
    record_->smsGate.close();
    receive(mTemperature, 31);
    ASSERT_TRUE(smsWaiting());
    stopDataModule();
    EXPECT_EQ(record_->smsGate.inside(), 1);  // the station went on without it
    record_->smsGate.open();
    EXPECT_TRUE(QTest::qWaitFor([this] { return record_->smsGate.inside() == 0; }, 2000));
}

TEST_F(AlertSenderTest, AlertsQueuedAtShutdownAreStillTriedNotDropped) {
    // A second sensor whose alert waits behind the first while the station stops.
    stopDataModule();
    prepareDatabase(
        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX) "
        "VALUES (8, 2, 'Arca 2', 1, 30);");
    startDataModule();
    record_->smsGate.close();
    receive(mTemperature, 31);
    ASSERT_TRUE(smsWaiting());
    const TransceiverPacket second{8, 40, time_++, mTemperature, 3500};
    PacketReceived(&second);
    // The first send ends within the grace; the queued one must go out before the station is gone.
    std::thread opener([this] {
        std::this_thread::sleep_for(300ms);
        record_->smsGate.open();
    });
    stopDataModule();
    opener.join();
    const QStringList texts = record_->smsTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[1].contains("Arca 2")) << texts[1].toStdString();
}

}  // namespace
