// Readings persistence: the quarter-hourly condensation of TableOnline into sensor_log_values.
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "alerts/add_message.h"
#include "app/clock.h"
#include "app/datetime.h"
#include "app/journal.h"
#include "store/measure.h"
#include "store/udm.h"

namespace {

// Named placeholders are bound once per group by InsertGroup on the single query prepared for the
// whole save.
const char kInsert[] =
    " INSERT INTO sensor_log_values (sensorid, rssi, datahora, tipo, valor, cnt, valor_min, valor_max) \n"
    " VALUES (:SENSORID, :RSSI, :DATAHORA, :TIPO, :VALOR, :CNT, :VALOR_MIN, :VALOR_MAX) ";

// Ties go to the even neighbour (the default rounding mode).
double RoundTwoDecimals(double v) {
    // Example: 0.125 gives 12.5, which rounds to the even 12, so the result is 0.12.
    return std::nearbyint(v * 100.0) / 100.0;
}

// The save time: now rounded to the nearest second, then cut to the whole minute.
DateTimeReal SaveTime(const QDateTime& now) {
    const int msec = now.time().msec();
    // Example: 10:14:59.600 has msec 600, so 400 ms are added to reach 10:15:00.000; 10:29:59.400
    // loses 400 ms and stays in minute 10:29.
    QDateTime rounded = now.addMSecs(msec >= 500 ? 1000 - msec : -msec);
    // Building the QTime from hour and minute alone drops the seconds and milliseconds, so every
    // row of one save shares the same whole-minute time.
    rounded.setTime(QTime(rounded.time().hour(), rounded.time().minute()));
    return DateTimeFromQt(rounded);
}

// Running totals for one run of readings with the same sensor and measure, which become one stored
// row.
struct Group {
    qint32 sensorId = 0;
    qint32 tipo = 0;
    qint64 rssiSum = 0;
    double valueSum = 0;
    double minValue = 0;
    double maxValue = 0;
    int count = 0;
};

// Returns the rows written: 1, or 0 for an empty group.
int InsertGroup(QSqlQuery& query, const Group& g, DateTimeReal saveTime) {
    if (g.count <= 0)
        return 0;
    query.bindValue(":SENSORID", g.sensorId);
    // The mean RSSI is rounded half to even, so sums of -151 over 2 readings give -76.
    query.bindValue(":RSSI", qint64(std::nearbyint(double(g.rssiSum) / g.count)));
    query.bindValue(":DATAHORA", saveTime);
    query.bindValue(":TIPO", g.tipo);
    // The sums hold raw values and only the stored mean, minimum and maximum are rounded.
    query.bindValue(":VALOR", RoundTwoDecimals(g.valueSum / g.count));
    query.bindValue(":CNT", g.count);
    query.bindValue(":VALOR_MIN", RoundTwoDecimals(g.minValue));
    query.bindValue(":VALOR_MAX", RoundTwoDecimals(g.maxValue));
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
    return 1;
}

}  // namespace

void TDM::TimerOnlineTimer() {
    // Nothing may escape a timer slot; a failing debug log must not stop the next save.
    try {
        // The minute of the local clock decides the save: minutes 0, 15, 30 and 45 save, and every
        // other tick only returns.
        const int minute = Now().time().minute();
        if (minute % 15 != 0)
            return;
        AddMessage(mkDebug, "Main timer enter: " + QString::number(minute));
        SaveDataToDB();
    } catch (const std::exception&) {
    }
}

void TDM::SaveDataToDB() {
    const bool connected = IsDatabaseConnected();
    // With no database or nothing buffered, the readings stay in TableOnline and the next quarter
    // hour tries again.
    if (!connected || TableOnline.isEmpty()) {
        AddMessage(mkDebug, QStringLiteral("Save data to DB: exiting -> DB:") + (connected ? "T" : "F") +
                                "   TO:" + (TableOnline.isEmpty() ? "T" : "F"));
        return;
    }
    AddMessage(mkDebug, "Save data to DB: enter");
    QSqlQuery query(Database);
    bool inTransaction = false;
    try {
        AddMessage(mkDebug, "Save data to DB: init.");
        const DateTimeReal saveTime = SaveTime(Now());

        // Pointers into TableOnline are kept rather than copies, so the buffer must not change
        // until the loop below is done.
        std::vector<const OnlineReading*> records;
        records.reserve(TableOnline.records().size());
        for (const OnlineReading& r : TableOnline.records()) {
            if (IsLoggedMeasure(r.tipo))
                records.push_back(&r);
        }
        // Sorting by sensor, then measure, then time makes every group one contiguous run, which
        // the single pass below relies on.
        std::stable_sort(records.begin(), records.end(), [](const OnlineReading* a, const OnlineReading* b) {
            if (a->sensorId != b->sensorId)
                return a->sensorId < b->sensorId;
            if (a->tipo != b->tipo)
                return a->tipo < b->tipo;
            return a->time < b->time;
        });

        // One save is one transaction: either every group of this quarter hour is stored or none is,
        // so the readings kept for the next save are never stored twice.
        if (!Database.transaction())
            throw std::runtime_error(Database.lastError().text().toStdString());
        inTransaction = true;
        if (!query.prepare(kInsert))
            throw std::runtime_error(query.lastError().text().toStdString());
        Group g;
        int groups = 0;
        for (const OnlineReading* r : records) {
            // A new sensor or measure closes the running group, which is written before its totals
            // are reset.
            if (g.count > 0 && (r->sensorId != g.sensorId || r->tipo != g.tipo)) {
                groups += InsertGroup(query, g, saveTime);
                g = Group();
            }
            // The first reading of a group seeds the minimum and maximum, so a group of negative
            // values does not keep the reset value 0.
            if (g.count == 0) {
                g.sensorId = r->sensorId;
                g.tipo = r->tipo;
                g.minValue = g.maxValue = r->value;
            }
            g.rssiSum += r->rssi;
            g.valueSum += r->value;
            g.minValue = std::min(g.minValue, r->value);
            g.maxValue = std::max(g.maxValue, r->value);
            ++g.count;
        }
        // The last group is never closed inside the loop and is written here; with no logged
        // readings it is empty and writes nothing.
        groups += InsertGroup(query, g, saveTime);
        // The prepared statement is finished before the commit so that no active query is left on
        // the connection.
        query.finish();
        if (!Database.commit())
            throw std::runtime_error(Database.lastError().text().toStdString());
        inTransaction = false;

        WriteJournalLine(Now(), "Save",
                         QStringLiteral("%1 readings stored as %2 rows").arg(records.size()).arg(groups));
        // The buffer is emptied only after a successful commit, so a failed save keeps every
        // reading for the next one.
        TableOnline.clear();
        AddMessage(mkDebug, "Save data to DB: end.");
    } catch (const std::exception&) {
        // A failure at any step rolls back every group already inserted in this save.
        query.finish();
        if (inTransaction)
            Database.rollback();
        AddMessage(mkDebug, "Save data to DB: exception.");
    }
}
