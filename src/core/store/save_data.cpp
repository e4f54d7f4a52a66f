// Readings persistence: the quarter-hourly condensation of TableOnline into sensor_log_values.
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <stdexcept>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/crash_point.h"
#include "core/foundation/datetime.h"
#include "core/foundation/journal.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/measure.h"
#include "core/store/pending_groups.h"

namespace {

const char kInsert[] =
    " INSERT INTO sensor_log_values (sensorid, rssi, datahora, tipo, valor, cnt, valor_min, valor_max) \n"
    " VALUES (:SENSORID, :RSSI, :DATAHORA, :TIPO, :VALOR, :CNT, :VALOR_MIN, :VALOR_MAX) ";

const char kRecordBatch[] = " INSERT OR IGNORE INTO recovered_batch (BATCH, DATAHORA) VALUES (?, ?) ";

// Records a recovered quarter hour as stored, in the transaction that stores its groups; false when
// it was stored before (a crash came between that commit and the recovery file's removal).
bool RecordBatchQuarter(QSqlDatabase& database, const QuarterHourGroups& quarter) {
    QSqlQuery mark(database);
    if (!mark.prepare(kRecordBatch))
        throw std::runtime_error(mark.lastError().text().toStdString());
    mark.addBindValue(quarter.batch);
    mark.addBindValue(quarter.dataHora);
    if (!mark.exec())
        throw std::runtime_error(mark.lastError().text().toStdString());
    return mark.numRowsAffected() > 0;
}

// Ties go to the even neighbour (the default rounding mode).
double RoundTwoDecimals(double v) {
    return std::nearbyint(v * 100.0) / 100.0;
}

// The save time: now rounded to the nearest second, then cut to the whole minute.
DateTimeReal SaveTime(const QDateTime& now) {
    const int msec = now.time().msec();
    QDateTime rounded = now.addMSecs(msec >= 500 ? 1000 - msec : -msec);
    rounded.setTime(QTime(rounded.time().hour(), rounded.time().minute()));
    return DateTimeFromQt(rounded);
}

CondensedGroup Condensed(const OnlineAggregate& a) {
    return CondensedGroup{a.sensorId,
                          a.tipo,
                          qint64(std::nearbyint(double(a.rssiSum) / a.count)),
                          RoundTwoDecimals(a.valueSum / a.count),
                          RoundTwoDecimals(a.minValue),
                          RoundTwoDecimals(a.maxValue),
                          a.count};
}

// The logged readings of TableOnline as one row per sensor and measure, by ascending sensor and measure.
QuarterHourGroups Condense(const OnlineReadings& table, DateTimeReal saveTime) {
    QuarterHourGroups quarter;
    quarter.dataHora = saveTime;
    for (const OnlineAggregate& a : table.aggregates()) {
        if (IsLoggedMeasure(a.tipo) && a.count > 0)
            quarter.groups.push_back(Condensed(a));
    }
    return quarter;
}

void Insert(QSqlQuery& query, const CondensedGroup& g, DateTimeReal dataHora) {
    query.bindValue(":SENSORID", g.sensorId);
    query.bindValue(":RSSI", g.rssi);
    query.bindValue(":DATAHORA", dataHora);
    query.bindValue(":TIPO", g.tipo);
    query.bindValue(":VALOR", g.valor);
    query.bindValue(":CNT", g.cnt);
    query.bindValue(":VALOR_MIN", g.valorMin);
    query.bindValue(":VALOR_MAX", g.valorMax);
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

}  // namespace

void TDM::TimerOnlineTimer() {
    // Nothing may escape a timer slot; a failing debug log must not stop the next save.
    try {
        const int minute = Now().time().minute();
        if (minute % 15 != 0)
            return;
        AddMessage(mkDebug, "Main timer enter: " + QString::number(minute));
        SaveDataToDB();
    } catch (const std::exception&) {
    }
}

void TDM::SaveDataToDB() {
    const bool connected = isDatabaseConnected();
    const bool nothingNew = TableOnline.isEmpty();
    // Each quarter hour is condensed when it ends, whatever the database does: readings of several
    // quarter hours never merge under one time, and what waits for the database is the groups only.
    if (!nothingNew) {
        QuarterHourGroups quarter = Condense(TableOnline, SaveTime(Now()));
        TableOnline.clear();
        if (!quarter.groups.empty())
            Pending.push_back(std::move(quarter));
    }
    if (!connected || Pending.empty()) {
        AddMessage(mkDebug, QStringLiteral("Save data to DB: exiting -> DB:") + (connected ? "T" : "F") +
                                "   TO:" + (nothingNew ? "T" : "F"));
        emit dataSaved(Pending.empty());
        return;
    }
    AddMessage(mkDebug, "Save data to DB: enter");
    emit dataSaved(storePendingGroups());
}

bool TDM::storePendingGroups() {
    if (!isDatabaseConnected())
        return Pending.empty();
    while (!Pending.empty()) {
        const QuarterHourGroups& quarter = Pending.front();
        QSqlQuery query(Database);
        bool inTransaction = false;
        bool alreadyStored = false;
        try {
            AddMessage(mkDebug, "Save data to DB: init.");
            // One quarter hour is one transaction: either all its groups are stored or none is, so a
            // retry never stores a group twice.
            if (!Database.transaction())
                throw std::runtime_error(Database.lastError().text().toStdString());
            inTransaction = true;
            alreadyStored = !quarter.batch.isEmpty() && !RecordBatchQuarter(Database, quarter);
            if (!alreadyStored) {
                if (!query.prepare(kInsert))
                    throw std::runtime_error(query.lastError().text().toStdString());
                for (const CondensedGroup& g : quarter.groups)
                    Insert(query, g, quarter.dataHora);
                query.finish();
            }
            if (!Database.commit())
                throw std::runtime_error(Database.lastError().text().toStdString());
            inTransaction = false;
        } catch (const std::exception& e) {
            query.finish();
            if (inTransaction)
                Database.rollback();
            AddMessage(mkDebug, "Save data to DB: exception.");
            // The shutdown's retries were announced by its first attempt; each one is only traced.
            AddMessage(shutdownRetrying_ ? mkDebug : mkWarning,
                       TranslateText("The readings could not be saved:") + " " + QString::fromUtf8(e.what()) +
                           " " + TranslateText("They are kept and saved at the next quarter hour."));
            return false;
        }
        if (!quarter.batch.isEmpty())
            CrashPoint("recovered-quarter-stored");
        if (Checkpointer)
            Checkpointer->Request();
        WriteJournalLine(
            Now(), "Save",
            alreadyStored
                ? QStringLiteral("%1 recovered readings were stored before; skipped").arg(quarter.readings())
                : QStringLiteral("%1 readings stored as %2 rows")
                      .arg(quarter.readings())
                      .arg(quarter.groups.size()));
        Pending.pop_front();
        AddMessage(mkDebug, "Save data to DB: end.");
    }
    return true;
}
