/*
 * The data module registers itself as the global DM, and its minute timer drives the
 * quarter-hourly save.
 */
#include "store/udm.h"

#include <QSqlRecord>
#include <QSqlTableModel>

TDM* DM = nullptr;

namespace {
constexpr int kSaveIntervalMs = 60000;
}  // namespace

TDM::TDM(QObject* parent) : QObject(parent), TableSensorsOnline(this) {
    // DM is set here and cleared in the destructor only while it still points to this module.
    DM = this;
    TimerOnline.setInterval(kSaveIntervalMs);
    connect(&TimerOnline, &QTimer::timeout, this, &TDM::TimerOnlineTimer);
    // Always on, from the moment the module exists.
    TimerOnline.start();
}

TDM::~TDM() {
    // Stopping the timer first keeps a save from running while the tables and the database are
    // being closed.
    TimerOnline.stop();
    CloseLiveTables();
    CloseDatabase();
    if (DM == this)
        DM = nullptr;
}

std::optional<QList<int>> TDM::EnabledSensorIds() const {
    // Nullopt means unavailable, while an empty list means every sensor row is marked deleted.
    if (!IsDatabaseConnected() || !TableSensor)
        return std::nullopt;
    QList<int> ids;
    const QSqlTableModel& table = *TableSensor;
    const int idColumn = table.fieldIndex("SENSORID");
    const int deletedColumn = table.fieldIndex("DELETED");
    for (int row = 0; row < table.rowCount(); ++row) {
        const QSqlRecord record = table.record(row);
        // A row counts as enabled when its DELETED field is 0.
        if (record.value(deletedColumn).toInt() == 0)
            ids << record.value(idColumn).toInt();
    }
    return ids;
}
