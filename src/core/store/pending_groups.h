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

    qint64 readings() const;
};

// Quarter-hours condensed but not yet stored, oldest first. The readings they came from are gone, so
// memory grows by the groups only while the database cannot take them.
using PendingGroups = std::deque<QuarterHourGroups>;

// The recovery file keeps pending groups across a shutdown that could not store them. One line a
// group, fields separated by ';', numbers written so they read back exactly.
bool WritePendingGroupsFile(const QString& path, const PendingGroups& pending, QString* error);
// Nothing when the file is absent; an unreadable or malformed file is reported through error.
std::optional<PendingGroups> ReadPendingGroupsFile(const QString& path, QString* error);
