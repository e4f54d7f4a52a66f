#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <optional>
#include <vector>

// One sensor of the sensor table as the lists that offer sensors show it.
struct SensorListRow {
    qint32 sensorId = 0;
    QVariant frequency;
    QString description;  // null when the table holds none
    int deleted = 0;      // unset counts as 0
};

enum class SensorListOrder {
    AsStored,                  // the table's own order
    ByDescription,             // by description, then id
    ByDeletedThenDescription,  // unset deleted flags first, then by the flag's value, each by description
};

// The sensors of the table, disabled ones included, read on the caller's connection. `only` keeps the
// listed ids (an empty list keeps none). Nothing, with the database's text in *error, when the query
// fails.
std::optional<std::vector<SensorListRow>> ListSensors(const QSqlDatabase& database, SensorListOrder order,
                                                      const std::optional<QList<qint32>>& only = std::nullopt,
                                                      QString* error = nullptr);
