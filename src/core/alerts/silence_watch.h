#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

class AlarmEvents;
class AlertSender;
class TDM;

// Watches for sensors that stop sending (flat battery, out of range, broken). An enabled sensor heard at
// least once from which nothing arrived for longer than ALARM_SILENT_MINUTES (0: off) is reported once:
// a "Sensor silent" entry, an SMS and an e-mail like a limit alarm, an alarm to acknowledge and its live
// row marked. When it speaks again a "Sensor silent" entry says so.
//
// Across a restart: the reported silences and which sensors were ever heard are kept in alarm_state, so
// a silence reported before stays reported (not sent again), and the start counts as the last time
// heard for the others: a sensor that fell silent while the station was down is reported the same
// number of minutes after the start, and a station that was off is no reason for an alarm.
class SilenceWatch : public QObject {
    Q_OBJECT
  public:
    SilenceWatch(TDM& dataModule, AlertSender& sender, AlarmEvents& events, QObject* parent = nullptr);

    // A packet of a known, enabled sensor arrived.
    void Heard(int sensorId);
    // The minute check (on the clock, so tests drive it).
    void checkSilence();

  private:
    void reportSilent(int sensorId, const QString& description, const QDateTime& lastHeard,
                      const QDateTime& now);
    void markLiveRow(int sensorId, const QString& description, bool silent);

    TDM& dm_;
    AlertSender& sender_;
    AlarmEvents& events_;
    // Milliseconds since the epoch (NowMSecs): heard is noted for every packet.
    qint64 started_ = 0;
    QHash<int, qint64> lastHeard_;
};
