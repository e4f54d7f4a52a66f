// The data module's in-memory live tables.
#include "core/store/data_module.h"

// TableOnline and TableSensorsOnline are closed before they are opened, so each call starts them
// afresh; TableWarnings is only opened.
void TDM::OpenLiveTables() {
    TableOnline.close();
    TableOnline.open();
    TableWarnings.open();
    TableSensorsOnline.close();
    TableSensorsOnline.open();
}

void TDM::CloseLiveTables() {
    TableOnline.close();
    TableWarnings.close();
    TableSensorsOnline.close();
}

// Returns -1 while the warnings table is closed, otherwise whatever ensureRow gives for the
// sensor.
int TDM::EnsureWarningRow(int sensorId) {
    if (!TableWarnings.isOpen())
        return -1;
    return TableWarnings.ensureRow(sensorId);
}

// False when the table is closed, the sensor has no row, or flagOf has no flag for this measure.
bool TDM::GetWarning(int sensorId, int measure) const {
    if (!TableWarnings.isOpen())
        return false;
    const WarningsTable::Row* row = TableWarnings.find(sensorId);
    const bool* flag = row ? WarningsTable::flagOf(*row, measure) : nullptr;
    return flag && *flag;
}

// Reads the whole alarm state and writes it back, so only its flag changes.
void TDM::SetWarning(int sensorId, int measure, bool flag) {
    if (!TableWarnings.isOpen())
        return;
    AlarmState state = getAlarmState(sensorId, measure);
    state.flag = flag;
    setAlarmState(sensorId, measure, state);
}
