#pragma once

// A station that has run a year with 100 sensors: 96 quarter hours x 365 days x 3 logged measures x 100
// sensors (about 10.5 million rows of sensor_log_values), in the schema the program's own upgrade made.
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "core/store/database_upgrade.h"

namespace year_database {

constexpr int kFirstDay = 45000;
constexpr int kDays = 365;
constexpr int kSensors = 100;
constexpr int kFirstSensor = 1000;
// Its year has only every fourth quarter hour: a reading between two gaps all year long.
constexpr int kSparseSensor = kFirstSensor + kSensors - 1;
// Its year comes in pairs of quarter hours with four missed between them: thousands of short lines.
constexpr int kPairsSensor = kFirstSensor + kSensors - 2;

// Where a generated year is kept between runs (a program folder); the benchmarks that need one take it
// from here instead of filling their own.
inline QString PreparedHome() {
    return qEnvironmentVariable("VANDRELIX_YEAR_HOME");
}

inline qint64 Rows(QSqlDatabase& db) {
    QSqlQuery count(db);
    count.exec("SELECT count(*) FROM sensor_log_values");
    return count.next() ? count.value(0).toLongLong() : 0;
}

// The sensors and their year, in one transaction, written time-major as the quarter-hourly saves write
// them; fewer sensors or days when asked. Returns the seconds it took; fails the process when the database
// refuses.
inline double Fill(QSqlDatabase& db, int sensorCount = kSensors, int days = kDays) {
    QString sensors;
    for (int s = 0; s < sensorCount; ++s) {
        sensors +=
            QStringLiteral("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (%1, %1, 'S%1');")
                .arg(kFirstSensor + s);
    }
    QElapsedTimer timer;
    timer.start();
    const QString fill = QStringLiteral(
                             "PRAGMA synchronous = OFF; BEGIN;"
                             "INSERT INTO sensor_log_values "
                             " (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
                             " WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM q WHERE n < %1),"
                             " s(id) AS (SELECT %2 UNION ALL SELECT id + 1 FROM s WHERE id < %3),"
                             " t(tipo) AS (VALUES (0), (1), (2))"
                             " SELECT id, 40 + id %% 7, %4 + n / 96.0, tipo, 20 + (n %% 96) / 10.0 + tipo,"
                             "  90, 19 + tipo, 25 + tipo FROM q, s, t"
                             " WHERE (id <> %5 OR n %% 4 = 0) AND (id <> %6 OR n %% 6 < 2);"
                             "COMMIT; PRAGMA synchronous = FULL;")
                             .arg(days * 96 - 1)
                             .arg(kFirstSensor)
                             .arg(kFirstSensor + sensorCount - 1)
                             .arg(kFirstDay)
                             .arg(kSparseSensor)
                             .arg(kPairsSensor)
                             .replace("%%", "%");
    const QString error = ExecuteBatch(db, sensors + fill);
    if (!error.isEmpty())
        qFatal("filling the database failed: %s", qPrintable(error));
    return timer.elapsed() / 1000.0;
}

}  // namespace year_database
