// The data module's alarm state: TableWarnings in memory, alarm_state in the database.
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include "core/foundation/add_message.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"

AlarmState TDM::getAlarmState(int sensorId, int alarm) const {
    if (!TableWarnings.isOpen())
        return {};
    const WarningsTable::Row* row = TableWarnings.find(sensorId);
    return row ? WarningsTable::stateOf(*row, alarm).value_or(AlarmState{}) : AlarmState{};
}

void TDM::setAlarmState(int sensorId, int alarm, const AlarmState& state) {
    if (!TableWarnings.isOpen())
        return;
    WarningsTable::Row* row = TableWarnings.find(sensorId);
    if (!row)
        return;
    const std::optional<AlarmState> before = WarningsTable::stateOf(*row, alarm);
    if (!before || *before == state)
        return;
    WarningsTable::setState(*row, alarm, state);
    if (alarm == kSilenceAlarm)
        row->heard = true;
    storeAlarmState(sensorId, alarm, state);
}

bool TDM::markHeard(int sensorId) {
    if (!TableWarnings.isOpen())
        return false;
    TableWarnings.ensureRow(sensorId);
    WarningsTable::Row* row = TableWarnings.find(sensorId);
    if (row->heard)
        return false;
    row->heard = true;
    storeAlarmState(sensorId, kSilenceAlarm, row->silence);
    return true;
}

void TDM::storeAlarmState(int sensorId, int alarm, const AlarmState& state) {
    QString error = TranslateText("the database is not connected.");
    if (isDatabaseConnected()) {
        QSqlQuery q(Database);
        q.prepare(
            "INSERT OR REPLACE INTO alarm_state (SENSORID, TIPO, FLAG, OUT_SINCE, EVENT_ID) VALUES (?, ?, ?, "
            "?, ?)");
        q.addBindValue(sensorId);
        q.addBindValue(alarm);
        q.addBindValue(state.flag ? 1 : 0);
        q.addBindValue(state.since ? QVariant(*state.since) : QVariant(QMetaType(QMetaType::Double)));
        q.addBindValue(state.eventId ? QVariant(state.eventId) : QVariant(QMetaType(QMetaType::LongLong)));
        if (q.exec()) {
            alarmStoreFailing_ = false;
            return;
        }
        error = q.lastError().text();
    }
    // Alarms go on from memory; told once, not at every change.
    if (!alarmStoreFailing_) {
        AddMessage(mkWarning, TranslateText("The alarm state cannot be stored; a restart will not know it:") +
                                  " " + error);
    }
    alarmStoreFailing_ = true;
}

void TDM::restoreAlarmStates() {
    if (!TableWarnings.isOpen() || !isDatabaseConnected())
        return;
    QSqlQuery q(Database);
    if (!q.exec("SELECT SENSORID, TIPO, FLAG, OUT_SINCE, EVENT_ID FROM alarm_state"))
        return;
    QSet<int> seenNow;
    for (const WarningsTable::Row& row : TableWarnings.rows())
        seenNow.insert(row.sensorId);
    while (q.next()) {
        const int sensorId = q.value(0).toInt();
        // What this run already saw of a sensor is newer than anything stored.
        if (seenNow.contains(sensorId))
            continue;
        TableWarnings.ensureRow(sensorId);
        WarningsTable::Row* row = TableWarnings.find(sensorId);
        AlarmState state;
        state.flag = q.value(2).toInt() != 0;
        if (!q.value(3).isNull())
            state.since = q.value(3).toDouble();
        state.eventId = q.value(4).toLongLong();
        const int alarm = q.value(1).toInt();
        if (WarningsTable::setState(*row, alarm, state) && alarm == kSilenceAlarm)
            row->heard = true;
    }
}
