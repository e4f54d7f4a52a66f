#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

#include "core/foundation/datetime.h"

// One condensed row of sensor_log_values, its values already rounded as they are stored.
struct CondensedGroup {
    qint32 sensorId = 0;
    qint32 tipo = 0;
    qint64 rssi = 0;
    double valor = 0;
    double valorMin = 0;
    double valorMax = 0;
    qint32 cnt = 0;
};

// The groups of one quarter-hour save, stamped with that save's time.
struct QuarterHourGroups {
    DateTimeReal dataHora = 0;
    std::vector<CondensedGroup> groups;
    // The recovery-file batch the quarter hour was read from; empty for one condensed in this run and
    // for a file written before batches existed. (batch, dataHora) names the quarter hour once stored.
    QString batch;
    // The recovery file the quarter hour was taken from at start; empty for one condensed in this run.
    QString recoveredFrom;

    qint64 readings() const;
};

// Quarter-hours condensed but not yet stored, oldest first. The readings they came from are gone, so
// memory grows by the groups only while the database cannot take them.
using PendingGroups = std::deque<QuarterHourGroups>;

qint64 PendingReadings(const PendingGroups& pending);

// The recovery file keeps pending groups across a shutdown that could not store them. One line a
// group, fields separated by ';', numbers written so they read back exactly; a "# BATCH;<id>" line
// gives the groups after it their batch. Quarter hours without a batch get a new random one, so that
// storing the file again after a crash can tell what is already stored. The file is read back after
// writing: true only when it holds every group. A failed write leaves the old file as it was; a file
// that does not read back whole is removed, since taking it would store part of a quarter hour.
bool WritePendingGroupsFile(const QString& path, const PendingGroups& pending, QString* error);
// Nothing when the file is absent; an unreadable or malformed file is reported through error.
std::optional<PendingGroups> ReadPendingGroupsFile(const QString& path, QString* error);
