#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "core/store/online_sensors.h"

// The last sensor snapshot the database gave, kept beside the settings so a station that starts while
// its database is away still knows its sensors: the transceiver gets their list, readings are taken
// and limits watched until the database returns.
QByteArray SensorSnapshotText(const std::vector<OnlineSensor>& rows);
// Nothing, with the reason in error, when the text is not such a snapshot.
std::optional<std::vector<OnlineSensor>> ParseSensorSnapshot(const QByteArray& text, QString* error);
