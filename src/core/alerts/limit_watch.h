#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <optional>

#include "core/alerts/sensor_state.h"

class AlarmEvents;
class AlertSender;
class TDM;
struct OnlineSensor;

// The limits the watch holds a sensor's measure (0 to 3) within; nothing when it does not watch it.
std::optional<WatchedLimits> WatchedLimitsOf(const OnlineSensor& sensor, int measure);

// Compares readings with their sensor's limits, on the data module's sensor snapshot and alarm state;
// the alerts it decides on leave through the alert sender, and each excursion that became an alarm is
// recorded for acknowledgement. All are handed in by the station.
class LimitWatch : public QObject {
    Q_OBJECT
  public:
    LimitWatch(TDM& dataModule, AlertSender& sender, AlarmEvents& events, QObject* parent = nullptr);

    // Reads ALARM_DELAY_MINUTES, which holds until the next call: the station calls it at start-up and
    // when the configuration is saved, so a reading never waits for the settings file. Until the first
    // call alerts go without delay.
    void applySettings();
    int delayMinutes() const { return delayMinutes_; }

    // Compares one reading (temperature, light, humidity or battery) with its sensor's limits. An
    // out-of-range reading is always logged; the first one also goes out by SMS and e-mail, then the
    // alert is held back by the sensor's warning flag until a reading comes back well inside the range.
    // The sending happens elsewhere: until its result is back, further readings of that sensor and
    // measure are logged but not sent again. With ALARM_DELAY_MINUTES above 0 nothing is sent (and no
    // alarm raised) before the readings have stayed out of range that long; a reading back in range
    // starts the wait anew. The reading's log entry, alarm and delay count from `readAt`, when it was
    // read from the line (now when not given). Never raises.
    void CheckLimits(int sensorId, int measure, int warningRow, double value, const QDateTime& readAt = {});

  private:
    void runCheck(int sensorId, int measure, double value, const QDateTime& readAt);
    void AlertDone(int sensorId, int measure, bool wentOut);

    TDM& dm_;
    AlertSender& sender_;
    AlarmEvents& events_;
    int delayMinutes_ = 0;
    // Alerts handed to the sender whose result is not back, by sensor and measure; true once a reading
    // came back well inside the range meanwhile.
    QHash<QPair<int, int>, bool> inFlight_;
};
