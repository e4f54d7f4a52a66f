#pragma once

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <vector>

#include "core/store/alarm_events_table.h"

class AlertSender;
class TDM;

// The alarms someone must acknowledge (one per excursion and per silence), kept in the data module's
// alarm_event table so that neither a restart nor the trimmed message log loses them. Alarms nobody
// acknowledged within ALARM_ESCALATE_MINUTES go once more to the second phone and addressee lists.
class AlarmEvents : public QObject {
    Q_OBJECT
  public:
    AlarmEvents(TDM& dataModule, AlertSender& sender, QObject* parent = nullptr);

    // Records a new alarm raised at `raised` (now when not given); its id, or 0 when the database cannot
    // take it (reported: the alarm is still logged and sent, it just cannot be acknowledged). The summary
    // is its one-line headline for the desktop (the text when empty); either way alarmRaised tells of it.
    qint64 Raise(int sensorId, int tipo, int kind, const QString& text, const QString& summary = QString(),
                 const QDateTime& raised = {});
    // Records who acknowledged an alarm, now, and why. False, with nothing changed, when it is unknown,
    // acknowledged already or cannot be stored.
    bool Acknowledge(qint64 id, const QString& user, const QString& comment);
    std::vector<AlarmEvent> Unacknowledged();
    int unacknowledgedCount();
    // The minute check: with ALARM_ESCALATE_MINUTES above 0, every alarm raised at least that long ago
    // and still not acknowledged is sent once more, then marked so it never goes a third time.
    void checkEscalation();

  signals:
    // Once per new alarm. One the database cannot take (its id 0) is told once per sensor and measure
    // until the database connects again: the watches raise it anew at every reading meanwhile.
    void alarmRaised(qint64 eventId, QString summary, QString text);
    void alarmAcknowledged(qint64 eventId, QString user, QString comment, QString alarmText);
    void unacknowledgedCountChanged(int count);

  private:
    qint64 store(int sensorId, int tipo, int kind, const QString& text, const QDateTime& raised);
    void reportStoreFailure(const QString& error);

    TDM& dm_;
    AlertSender& sender_;
    bool storeFailing_ = false;
    // Sensor and measure of the alarms announced while the database could not take them.
    QSet<QPair<int, int>> unstoredAnnounced_;
};
