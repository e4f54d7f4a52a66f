/*
 * Reads and writes rows of the alarm_event table through Qt SQL queries on a database the caller
 * passes in. An insert leaves the acknowledgement fields empty and ESCALATED at 0. An
 * acknowledgement fills them only while ACK_TIME is still NULL. The reads share one column list
 * and one row decoder, so the two must keep the same column order. Writes return the driver's
 * failure text through error, while lookups return empty results on failure.
 */
#include "core/store/alarm_events_table.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "core/foundation/add_message.h"
#include "core/store/warnings_table.h"

namespace {

// This column order fixes the indexes EventOf reads, from ID at 0 to ESCALATED at 9, and the
// trailing space lets a WHERE clause be appended.
const char kColumns[] =
    "SELECT ID, RAISED, SENSORID, TIPO, KIND, TEXT, ACK_USER, ACK_TIME, ACK_COMMENT, ESCALATED FROM "
    "alarm_event ";

AlarmEvent EventOf(const QSqlQuery& q) {
    AlarmEvent e;
    e.id = q.value(0).toLongLong();
    e.raised = q.value(1).toDouble();
    e.sensorId = q.value(2).toInt();
    e.tipo = q.value(3).toInt();
    e.kind = q.value(4).toInt();
    // Older versions logged a silent sensor as a limit alarm; its tipo tells what it was.
    if (e.tipo == kSilenceAlarm && e.kind == mkLimitMax)
        e.kind = mkSensorSilent;
    e.text = q.value(5).toString();
    e.ackUser = q.value(6).toString();
    // A NULL ACK_TIME marks an unacknowledged event, so ackTime stays unset rather than being read
    // as 0.
    if (!q.value(7).isNull())
        e.ackTime = q.value(7).toDouble();
    e.ackComment = q.value(8).toString();
    e.escalated = q.value(9).toInt() != 0;
    return e;
}

bool Run(QSqlQuery& q, QString& error) {
    if (q.exec())
        return true;
    error = q.lastError().text();
    return false;
}

}  // namespace

std::optional<qint64> InsertAlarmEvent(QSqlDatabase& db, const AlarmEvent& event, QString& error) {
    QSqlQuery q(db);
    q.prepare(
        "INSERT INTO alarm_event (RAISED, SENSORID, TIPO, KIND, TEXT, ESCALATED) VALUES (?, ?, ?, ?, ?, 0)");
    q.addBindValue(event.raised);
    q.addBindValue(event.sensorId);
    q.addBindValue(event.tipo);
    q.addBindValue(event.kind);
    q.addBindValue(event.text);
    if (!Run(q, error))
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

bool AcknowledgeAlarmEvent(QSqlDatabase& db, qint64 id, const QString& user, double time,
                           const QString& comment, QString& error) {
    QSqlQuery q(db);
    q.prepare(
        "UPDATE alarm_event SET ACK_USER = ?, ACK_TIME = ?, ACK_COMMENT = ? WHERE ID = ? AND ACK_TIME IS "
        "NULL");
    q.addBindValue(user);
    q.addBindValue(time);
    q.addBindValue(comment);
    q.addBindValue(id);
    // Success needs exactly one changed row, so an unknown id or an already acknowledged event
    // gives false and leaves error untouched.
    return Run(q, error) && q.numRowsAffected() == 1;
}

bool MarkAlarmEventEscalated(QSqlDatabase& db, qint64 id, QString& error) {
    QSqlQuery q(db);
    q.prepare("UPDATE alarm_event SET ESCALATED = 1 WHERE ID = ?");
    q.addBindValue(id);
    return Run(q, error) && q.numRowsAffected() == 1;
}

std::optional<AlarmEvent> FindAlarmEvent(QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    q.prepare(QString(kColumns) + "WHERE ID = ?");
    q.addBindValue(id);
    // A failed query and a missing id both give nothing.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return EventOf(q);
}

std::vector<AlarmEvent> UnacknowledgedAlarmEvents(QSqlDatabase& db) {
    std::vector<AlarmEvent> events;
    QSqlQuery q(db);
    if (!q.exec(QString(kColumns) + "WHERE ACK_TIME IS NULL ORDER BY ID"))
        return events;
    while (q.next())
        events.push_back(EventOf(q));
    return events;
}

int CountUnacknowledgedAlarmEvents(QSqlDatabase& db) {
    QSqlQuery q(db);
    // Gives 0 both when nothing is unacknowledged and when the query fails.
    if (!q.exec("SELECT COUNT(*) FROM alarm_event WHERE ACK_TIME IS NULL") || !q.next())
        return 0;
    return q.value(0).toInt();
}
