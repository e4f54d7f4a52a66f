/*
 * Keeps one alarm-state row per sensor in a vector, with a hash from radio id to vector index for
 * lookup. Rows are only ever appended, and only close clears them; open merely marks the table
 * usable. stateOf and setState translate between a row's separate fields and one AlarmState, for
 * measure codes 0 to 3 and for silence.
 */
#include "core/store/warnings_table.h"

#include "core/store/measure.h"

void WarningsTable::open() {
    open_ = true;
}

void WarningsTable::close() {
    rows_.clear();
    index_.clear();
    open_ = false;
}

int WarningsTable::ensureRow(qint32 sensorId) {
    auto it = index_.constFind(sensorId);
    if (it != index_.constEnd())
        return it.value() + 1;
    rows_.push_back(Row{sensorId});
    index_.insert(sensorId, int(rows_.size()) - 1);
    return int(rows_.size());
}

const WarningsTable::Row* WarningsTable::find(qint32 sensorId) const {
    auto it = index_.constFind(sensorId);
    return it == index_.constEnd() ? nullptr : &rows_[size_t(it.value())];
}

WarningsTable::Row* WarningsTable::find(qint32 sensorId) {
    return const_cast<Row*>(static_cast<const WarningsTable*>(this)->find(sensorId));
}

bool* WarningsTable::flagOf(Row& row, int measure) {
    switch (measure) {
        case mTemperature:
            return &row.temp;
        case mLight:
            return &row.light;
        case mHumidity:
            return &row.hum;
        case mBattery:
            return &row.bat;
        default:
            return nullptr;
    }
}

std::optional<AlarmState> WarningsTable::stateOf(const Row& row, int alarm) {
    if (alarm == kSilenceAlarm)
        return row.silence;
    const bool* flag = flagOf(row, alarm);
    if (!flag)
        return std::nullopt;
    // flagOf returned a flag, so alarm is one of 0 to 3 and indexes both arrays within range.
    return AlarmState{*flag, row.outSince[size_t(alarm)], row.eventId[size_t(alarm)]};
}

bool WarningsTable::setState(Row& row, int alarm, const AlarmState& state) {
    if (alarm == kSilenceAlarm) {
        row.silence = state;
        return true;
    }
    bool* flag = flagOf(row, alarm);
    if (!flag)
        return false;
    *flag = state.flag;
    row.outSince[size_t(alarm)] = state.since;
    row.eventId[size_t(alarm)] = state.eventId;
    return true;
}
