/*
 * Checks the tray-side alarm announcer against real limit checks. The fixture feeds readings for
 * one sensor through the station's limit watch. The announcer is given the station's alarm events,
 * a recording notifier and a sound counter. It must notify once per new excursion, play the sound
 * only when the setting is on, and keep the tooltip and icon badge in step with the unacknowledged
 * count.
 */
#include "gui/main_window/alarms_outside_window.h"

#include <QImage>
#include <QWidget>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/alerts/limit_watch.h"
#include "core/foundation/settings_keys.h"
#include "core/store/measure.h"
#include "gui/main_window/desktop_notifier.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// Keeps each notification as a summary and body pair instead of showing it.
class RecordingNotifier : public DesktopNotifier {
  public:
    void notify(const QString& summary, const QString& body) override { shown << QStringList{summary, body}; }
    QList<QStringList> shown;
};

// One cold room, 2 to 8 degrees, and the station's own limit watch.
class AlarmsOutsideWindowTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Stub channels that answer 0 to every send; TearDown clears them again.
        SetAlertChannels(
            {[](const QString&) { return 0; }, [](const QString&, const QString&) { return 0; }});
        prepareDatabase(kSensorTable +
                        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN,"
                        " TEMPERATURE_MAX) VALUES (7, 1, 'Cold room', 1, 2, 8);");
        startDataModule();
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
        // The lambda counts sound requests in place of playing a sound.
        outside = std::make_unique<AlarmsOutsideWindow>(station->alarmEvents(), &window, notifier,
                                                        [this] { ++sounds; });
    }
    void TearDown() override {
        // Destroyed first, before the channels are cleared and the fixture it was built from is
        // torn down.
        outside.reset();
        SetAlertChannels({});
        DataModuleTest::TearDown();
    }
    void read(std::initializer_list<double> values) {
        for (double v : values) {
            // Each reading is checked against sensor 7's temperature limits, and its alerts are
            // settled before the next, so one excursion spans several calls.
            station->limitWatch().CheckLimits(7, mTemperature, dm->EnsureWarningRow(7), v);
            settleAlerts();
        }
    }
    // Pixel (44, 44) of a 64 by 64 rendering lies where the count badge is expected. Scaling keeps
    // that sample point fixed whatever size pixmap() returns.
    QRgb badgePixel() const { return outside->icon().pixmap(64, 64).toImage().scaled(64, 64).pixel(44, 44); }

    RecordingWindow messages;
    QWidget window;
    RecordingNotifier notifier;
    int sounds = 0;
    std::unique_ptr<AlarmsOutsideWindow> outside;
};

TEST_F(AlarmsOutsideWindowTest, EachNewAlarmIsAnnouncedOnceAndTheTrayCarriesTheCount) {
    EXPECT_EQ(outside->toolTip(), "Halvern Vandrelix");
    const QRgb calm = badgePixel();

    // One excursion of three readings: one notification, no sound while the setting is off (its default).
    read({9.5, 10.0, 11.0});
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown[0][0], "Alarm: Cold room, Temperature above 8");
    EXPECT_TRUE(notifier.shown[0][1].contains("Value:9.5")) << notifier.shown[0][1].toStdString();
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(outside->toolTip(), "Halvern Vandrelix — 1 unacknowledged alarm");
    EXPECT_NE(badgePixel(), calm) << "the count's badge is drawn on the icon";
    EXPECT_GT(qRed(badgePixel()), 150);

    // Back well inside, then a new excursion below: announced again, now with the sound switched on.
    WriteSetting(kAlarmSound, true);
    // 5.0 ends the first excursion; 1.5 starts a new one below 2 and 1.0 continues it, so exactly
    // one more notification comes.
    read({5.0, 1.5, 1.0});
    ASSERT_EQ(notifier.shown.size(), 2);
    EXPECT_EQ(notifier.shown[1][0], "Alarm: Cold room, Temperature below 2");
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(outside->toolTip(), "Halvern Vandrelix — 2 unacknowledged alarms");

    // Acknowledging takes the count down; nothing new is announced.
    const std::vector<AlarmEvent> pending = station->alarmEvents().Unacknowledged();
    ASSERT_EQ(pending.size(), 2u);
    ASSERT_TRUE(station->alarmEvents().Acknowledge(pending[0].id, "ana", ""));
    EXPECT_EQ(outside->toolTip(), "Halvern Vandrelix — 1 unacknowledged alarm");
    EXPECT_EQ(notifier.shown.size(), 2);
}

}  // namespace
