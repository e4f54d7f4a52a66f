/*
 * Lists rows of the sensor table in one of three orders, optionally only those whose radio ids are
 * given. A failing query yields nothing and its text through error rather than partial rows.
 */
#include "core/store/sensor_list.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// AsStored adds no Order By clause, so the database decides the row order.
QString OrderClause(SensorListOrder order) {
    switch (order) {
        case SensorListOrder::ByDescription:
            return QStringLiteral(" Order By description, sensorid ");
        case SensorListOrder::ByDeletedThenDescription:
            return QStringLiteral(" Order By deleted, description ");
        case SensorListOrder::AsStored:
            break;
    }
    return QString();
}

}  // namespace

std::optional<std::vector<SensorListRow>> ListSensors(const QSqlDatabase& database, SensorListOrder order,
                                                      const std::optional<QList<qint32>>& only,
                                                      QString* error) {
    QString sql = QStringLiteral(" Select sensorid, frequency, description, deleted From sensor ");
    if (only) {
        // Ids are numbers, never text from outside; -1 matches no sensor.
        QStringList ids{QStringLiteral("-1")};
        for (qint32 id : *only)
            ids << QString::number(id);
        sql += " Where sensorid in (" + ids.join(',') + ") ";
    }
    sql += OrderClause(order);
    QSqlQuery query(database);
    query.setForwardOnly(true);
    std::vector<SensorListRow> rows;
    // A failed exec skips reading; the lastError check below reports both it and a failure while
    // stepping.
    if (query.exec(sql)) {
        while (query.next()) {
            const QVariant description = query.value(2);
            // Frequency is kept as the raw value, null included; a null description becomes an
            // empty string.
            rows.push_back(SensorListRow{query.value(0).toInt(), query.value(1),
                                         description.isNull() ? QString() : description.toString(),
                                         query.value(3).toInt()});
        }
    }
    if (query.lastError().isValid()) {
        // error may be null; the caller then learns of the failure only from the empty result.
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return rows;
}
