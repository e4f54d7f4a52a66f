// The state of a live grid's value cell and of its sensor: the pure rule, then the states the station
// keeps as readings arrive and alarms are acknowledged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/alerts/sensor_states.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/live_readings_fixture.h"

namespace {

// Reference day for the pure-rule table: every time point in its cases is built on it, and the
// check time is 12:50 on it.
const QDate kToday(2026, 12, 13);

// Turns a wall-clock time on a day into the station's double datetime through DateTimeFromQt, so
// that facts compare directly with `now`; an earlier day is passed explicitly, as in
// kToday.addDays(-1).
double At(int hour, int minute, const QDate& day = kToday) {
    return DateTimeFromQt(QDateTime(day, QTime(hour, minute)));
}

// Each case feeds one set of facts and one silence state to CellStatusOf with 5 as the delay
// argument. The cases bracket it: an excursion since 12:47 is 3 minutes old at 12:50 and still
// Waiting, while one since 12:40 is 10 minutes old and already Alarm.
TEST(CellStatusOf, StateSignAndHintOfEachCase) {
    const QDateTime now(kToday, QTime(12, 50));
    const WatchedLimits temperature{2.0, 8.0};
    const WatchedLimits humidity{30.0, 80.0};
    // The battery has only a lower limit, so only a low reading can put it out of range.
    const WatchedLimits battery{2.0, std::nullopt};
    // A default AlarmState stands for "no silence alarm". Only the silent case passes anything
    // else.
    const AlarmState none;
    // `flag` is the expected SensorFlagOf bit (0 for the states that carry none), and `hint` is
    // the expected tooltip in UTF-8.
    struct Case {
        const char* name;
        MeasureFacts facts;
        AlarmState silence;
        CellState state;
        int flag;
        const char* hint;
    };
    const Case cases[] = {
        {"never sent",
         {mTemperature, std::nullopt, temperature, {}, {}, {}},
         none,
         CellState::NoReading,
         0,
         ""},
        {"not watched",
         {mLight, 400.0, std::nullopt, {}, {}, {}},
         none,
         CellState::Unwatched,
         0,
         "No limits are watched for this measure."},
        {"in range",
         {mTemperature, 5.0, temperature, {}, {}, {}},
         none,
         CellState::InRange,
         0,
         "In range: 2 to 8 ºC"},
        {"delay running",
         {mTemperature, 9.0, temperature, {false, At(12, 47), 0}, {}, 9.5},
         none,
         CellState::Waiting,
         kSensorWaiting,
         "Above 8 ºC since 12:47, peak 9.5, alarm delay running"},
        // The alarm could not be stored (no event), but the delay is over: it is an alarm all the same.
        {"delay over without event",
         {mTemperature, 9.0, temperature, {false, At(12, 40), 0}, {}, {}},
         none,
         CellState::Alarm,
         kSensorInAlarm,
         "Above 8 ºC since 12:40, not acknowledged"},
        {"in alarm",
         {mHumidity, 86.0, humidity, {true, At(12, 40), 5}, {}, 86.1},
         none,
         CellState::Alarm,
         kSensorInAlarm,
         "Above 80 %RH since 12:40, peak 86.1, not acknowledged"},
        {"below, since yesterday",
         {mTemperature, 1.0, temperature, {true, At(23, 10, kToday.addDays(-1)), 5}, {}, 0.8},
         none,
         CellState::Alarm,
         kSensorInAlarm,
         "Below 2 ºC since 12-12 23:10, lowest 0.8, not acknowledged"},
        {"acknowledged",
         {mHumidity, 86.0, humidity, {true, At(12, 40), 5}, Acknowledgement{"Ana", At(12, 45)}, 86.1},
         none,
         CellState::Acknowledged,
         kSensorAcknowledged,
         "Above 80 %RH since 12:40, peak 86.1, acknowledged by Ana at 12:45"},
        // Inside the limits but not yet well inside: the alarm stands, the cell is in range again.
        {"back in range",
         {mTemperature, 7.5, temperature, {true, std::nullopt, 5}, {}, {}},
         none,
         CellState::InRange,
         0,
         "In range: 2 to 8 ºC"},
        {"silent",
         {mTemperature, 9.0, temperature, {true, At(12, 20), 5}, {}, {}},
         {true, At(12, 30), 6},
         CellState::Silent,
         kSensorSilent,
         "Silent: nothing received since 12:30"},
        {"low battery",
         {mBattery, 1.9, battery, {true, At(12, 40), 7}, {}, 1.85},
         none,
         CellState::LowBattery,
         kSensorLowBattery,
         "Battery low. Below 2 V since 12:40, lowest 1.85, not acknowledged"},
        {"battery within its delay",
         {mBattery, 1.9, battery, {false, At(12, 49), 0}, {}, {}},
         none,
         CellState::LowBattery,
         kSensorLowBattery,
         "Battery low. Below 2 V since 12:49, alarm delay running"},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop, because the three checks
    // share the same lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same `now` goes to CellStatusOf and CellToolTip. The tooltip prints a bare time when
        // "since" falls on the day of `now`, and prefixes the day when it falls earlier, as in the
        // case below since the previous day.
        const CellStatus status = CellStatusOf(c.facts, c.silence, 5, now);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(SensorFlagOf(status), c.flag);
        EXPECT_EQ(CellToolTip(status, now), QString::fromUtf8(c.hint));
    }
}

// Readings through the intake on the test clock, with a two-minute alarm delay.
class SensorStatesTest : public LiveReadingsTest {
  protected:
    // Starts with three sensors and a 2 as the second startWith argument. The assert stops the
    // test before any read if the online-sensors query did not open.
    void SetUp() override {
        LiveReadingsTest::SetUp();
        startWith("(7, 1, 'Câmara 1'), (8, 2, 'Arca'), (9, 3, 'Estufa')", 2);
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
    }
    // Refreshes after every reading, so each check sees the states of that reading without waiting
    // for any timer.
    void read(int sensorId, int measure, double value) {
        LiveReadingsTest::read(sensorId, measure, value);
        states().refresh();
    }
    // Shared by the station, so states changed by other station calls, such as an acknowledgement,
    // show up here too.
    SensorStates& states() { return station->sensorStates(); }
    CellStatus temperatureOf(int sensorId) {
        // findRow maps a sensor id to its row in the online grid, which is how cellStatus
        // addresses cells.
        return states().cellStatus(dm->TableSensorsOnline.findRow(sensorId), mTemperature);
    }
    // In alarm, acknowledged, waiting, silent, low battery, in range.
    std::array<int, 6> counts() {
        const SensorCounts c = states().counts();
        return {c.inAlarm, c.acknowledged, c.waiting, c.silent, c.lowBattery, c.inRange};
    }
};

// Sensor 7 goes out of range, and sensor 8 stays in range throughout as a control.
TEST_F(SensorStatesTest, FollowsAnExcursionFromDelayToAcknowledgementAndBack) {
    read(7, mTemperature, 10);
    read(8, mTemperature, 5);
    EXPECT_EQ(temperatureOf(7).state, CellState::Waiting);
    // Sensor 7 counts as waiting and sensor 8 counts as in range.
    EXPECT_EQ(counts(), (std::array<int, 6>{0, 0, 1, 0, 0, 1}));

    // Two 60-second steps exceed the delay. The peak is the largest of 10, 11.5 and 10.5, and
    // "since" stays at the first out-of-range reading, the test clock's start.
    clock.advanceSeconds(60);
    read(7, mTemperature, 11.5);
    clock.advanceSeconds(60);
    read(7, mTemperature, 10.5);
    const CellStatus alarm = temperatureOf(7);
    EXPECT_EQ(alarm.state, CellState::Alarm);
    EXPECT_EQ(alarm.peak, 11.5);
    EXPECT_EQ(alarm.since, At(10, 0, QDate(2024, 3, 1)));
    EXPECT_EQ(counts(), (std::array<int, 6>{1, 0, 0, 0, 0, 1}));

    // Acknowledged by someone: the states follow without a new reading.
    const qint64 eventId = dm->getAlarmState(7, mTemperature).eventId;
    ASSERT_NE(eventId, 0);
    ASSERT_TRUE(station->alarmEvents().Acknowledge(eventId, "Ana", "door closed"));
    // The acknowledgement reaches SensorStates through the event loop; no read() or refresh() is
    // involved.
    QCoreApplication::processEvents();
    EXPECT_EQ(temperatureOf(7).state, CellState::Acknowledged);
    EXPECT_TRUE(
        CellToolTip(temperatureOf(7), clock.currentDateTime()).endsWith("acknowledged by Ana at 10:02"));
    EXPECT_EQ(counts(), (std::array<int, 6>{0, 1, 0, 0, 0, 1}));

    // Back in range; the next excursion starts its own peak and delay.
    read(7, mTemperature, 5);
    EXPECT_EQ(temperatureOf(7).state, CellState::InRange);
    // The peak is 9, not the earlier 11.5, because leaving range and coming back starts a new
    // excursion.
    read(7, mTemperature, 9);
    EXPECT_EQ(temperatureOf(7).state, CellState::Waiting);
    EXPECT_EQ(temperatureOf(7).peak, 9);
}

TEST_F(SensorStatesTest, ASensorCountsInEveryStateItIsInAndSilenceMarksItsCells) {
    // Sensors count as silent after one minute without a reading.
    WriteSetting(kAlarmSilentMinutes, 1);
    read(7, mTemperature, 5);
    read(7, mBattery, 1.8);
    read(8, mTemperature, 5);
    read(9, mTemperature, 1);
    EXPECT_EQ(states().cellStatus(dm->TableSensorsOnline.findRow(7), mBattery).state, CellState::LowBattery);
    EXPECT_EQ(states().sensorFlags(dm->TableSensorsOnline.findRow(7)), kSensorLowBattery);
    // Sensors 7 and 8 both read 5, yet the in-range count is 1: sensor 7 counts under low battery
    // instead. Sensor 9 at 1 counts as waiting.
    EXPECT_EQ(counts(), (std::array<int, 6>{0, 0, 1, 0, 1, 1}));

    // Sensor 8 keeps talking; 7 and 9 fall silent, and 9's excursion is hidden behind its silence.
    clock.advanceSeconds(90);
    read(8, mTemperature, 5);
    // Runs the alarm timer by hand, then lets the alerts and queued events finish, so the silence
    // states are in place before the checks.
    station->timerAlarmsTimer();
    settleAlerts();
    QCoreApplication::processEvents();
    EXPECT_EQ(temperatureOf(9).state, CellState::Silent);
    EXPECT_EQ(states().sensorFlags(dm->TableSensorsOnline.findRow(7)), kSensorSilent | kSensorLowBattery);
    // Sensor 7 now carries both bits. The silent count is 2 and the waiting count is 0, because
    // sensor 9's pending excursion is no longer counted.
    EXPECT_EQ(counts(), (std::array<int, 6>{0, 0, 0, 2, 1, 1}));
}

}  // namespace
