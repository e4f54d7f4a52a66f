/*
 * Copies every row of the live sensors table into a snapshot, taking the eight columns the online
 * report reads, so the report works from this copy and not from the table itself.
 */
#include "core/reports/online_snapshot.h"

#include "core/store/sensors_online_model.h"

SensorsOnlineSnapshot TakeSensorsOnlineSnapshot(const SensorsOnlineModel& table) {
    using M = SensorsOnlineModel;
    SensorsOnlineSnapshot rows;
    rows.reserve(size_t(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r) {
        rows.push_back(OnlineRow{table.value(r, M::SENSORID), table.value(r, M::DESCANSI),
                                 table.value(r, M::TIME), table.value(r, M::RSSI), table.value(r, M::BAT),
                                 table.value(r, M::TEMP), table.value(r, M::HUM), table.value(r, M::LIGHT)});
    }
    return rows;
}
