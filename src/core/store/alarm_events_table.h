#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

// One alarm that someone must acknowledge: a limit excursion, a silent sensor or a failing battery, as
// the alarm_event table keeps it. Times are day-number date-times.
struct AlarmEvent {
    qint64 id = 0;
    double raised = 0;
    int sensorId = 0;
    int tipo = 0;  // measure code 0 to 3, or kSilenceAlarm
    int kind = 0;  // the message kind it was logged with (a silence read back: always mkSensorSilent)
    QString text;
    QString ackUser;
    std::optional<double> ackTime;
    QString ackComment;
    bool escalated = false;

    bool acknowledged() const { return ackTime.has_value(); }
};

// The alarm_event table. Every value goes in as a bound parameter. Failures leave their text in `error`.
std::optional<qint64> InsertAlarmEvent(QSqlDatabase& db, const AlarmEvent& event, QString& error);
// Records who acknowledged an event, when and why; false when it does not exist, was acknowledged
// already or cannot be written.
bool AcknowledgeAlarmEvent(QSqlDatabase& db, qint64 id, const QString& user, double time,
                           const QString& comment, QString& error);
bool MarkAlarmEventEscalated(QSqlDatabase& db, qint64 id, QString& error);
std::optional<AlarmEvent> FindAlarmEvent(QSqlDatabase& db, qint64 id);
// Not acknowledged yet, oldest first.
std::vector<AlarmEvent> UnacknowledgedAlarmEvents(QSqlDatabase& db);
int CountUnacknowledgedAlarmEvents(QSqlDatabase& db);
