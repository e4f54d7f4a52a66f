#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "core/foundation/datetime.h"

// The rows the report layouts read, with their computed columns filled in as each row is fetched.

// QSensors: the chosen sensors, by description then id.
struct SensorRow {
    qint32 SENSORID = 0;
    QVariant FREQUENCY;
    QString DESCRIPTION;
    QString DESCANSI;  // at most 20 characters
};

// RepParams: the one row of a run's parameters.
struct ParamsRow {
    DateTimeReal DATAINI = 0;
    DateTimeReal DATAFIM = 0;
    QString MEASURES;  // at most 60 characters
};

// QReportLog: one row of the log or the values report.
struct LogRow {
    QString TITULO;
    qint32 SENSORID = 0;
    QString DESCRIPTION;
    QVariant DATAHORA;  // the reading time x 10000, cut to an integer; null when absent
    qint32 TIPO = 0;
    QString TIPODESC;
    QVariant VALORMIN, VALORAVG, VALORMAX;  // the values x 100, cut to integers
    QString CNT;
    QString FREQUENCY;
    QString LIM_MIN, LIM_MAX;
    // Computed.
    QString TITCNTFREQ;
    std::optional<double> VALUE_MIN, VALUE_AVG, VALUE_MAX;
    std::optional<DateTimeReal> TIMEREAL;
    std::optional<int> DATA;
    std::optional<double> HORA;
    QString DESCANSI;  // at most 50 characters
};

inline constexpr int kGraphSlots = 10;
// The id a graph slot without a sensor is bound to: it matches no reading.
inline constexpr qint32 kEmptySlotId = -999999;

// QReportSensorGraph: one row per reading time and measure, with the ten slots' readings at that time.
struct GraphRow {
    DateTimeReal ttime = 0;
    qint32 ttipo = 0;
    std::array<QVariant, kGraphSlots> s, v, c, d;  // sensor id, value, count, description; null when none
    // Computed.
    DateTimeReal TIMEREAL = 0;
    int DATA = 0;
    double HORA = 0;
};

// QReportAudit: one entry of the audit trail.
struct AuditRow {
    DateTimeReal DATAHORA = 0;
    QString USERNAME, WHAT, OLDVALUE, NEWVALUE;
};

// One row of the live table as the online report reads it.
struct OnlineRow {
    QVariant SENSORID, DESCANSI, TIME, RSSI, BAT, TEMP, HUM, LIGHT;
};
using SensorsOnlineSnapshot = std::vector<OnlineRow>;

// The minute a stored time stands for. Stored times are whole minutes, but the reports see them cut to
// ten-thousandths of a day (8.64 s), so 10:15 arrives as 10:14:52.8: the nearest minute is the one saved.
DateTimeReal NearestMinute(DateTimeReal dateTime);
