#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

#include "store/online_readings.h"
#include "store/online_sensors.h"
#include "store/pending_groups.h"
#include "store/sensors_online_model.h"
#include "store/warnings_table.h"

class QSqlTableModel;

// The data module: the database with its tables, the live tables and the quarter-hourly save. It calls
// nothing above the store; the station opens and closes it in the start-up and shutdown orders and
// hands its tables to whoever needs them.
class TDM : public QObject {
    Q_OBJECT
  public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Database.
    void OpenDatabase();
    void CloseDatabase();
    bool IsDatabaseConnected() const;
    void UpgradeDatabase();
    int GetDatabaseVersion();
    void SetDatabaseVersion(int version);
    void DatabaseAfterConnect();
    // The radio ids of the enabled sensors of TableSensor in its order; nothing while the database or
    // the table is unavailable.
    std::optional<QList<int>> EnabledSensorIds();

    // Live tables.
    void OpenLiveTables();
    void CloseLiveTables();
    // Record number (from 1) of the sensor's warning row, created when missing; -1 while closed.
    int EnsureWarningRow(int sensorId);
    bool GetWarning(int sensorId, int measure) const;
    void SetWarning(int sensorId, int measure, bool flag);

    // Readings persistence. A save condenses TableOnline into the groups of this quarter hour, then
    // stores every pending quarter hour, oldest first, each in one transaction.
    void TimerOnlineTimer();
    void SaveDataToDB();
    // Stores the pending groups; true when none is left.
    bool StorePendingGroups();
    // The save at shutdown: retried for a while when the database is busy; what still cannot be
    // stored goes to the recovery file, which the next start stores first.
    void ShutdownSave();
    // Takes the groups of the recovery file into the pending ones (once: the file goes when they are
    // stored, or is written anew at shutdown).
    void TakeRecoveryFile();

    QSqlDatabase Database;
    QSqlTableModel* TableSensor = nullptr;
    QSqlTableModel* TableAreas = nullptr;
    OnlineSensors QOnlineSensors;
    OnlineReadings TableOnline;
    SensorsOnlineModel TableSensorsOnline;
    WarningsTable TableWarnings;
    QTimer TimerOnline;
    // Quarter hours condensed but not stored yet, oldest first.
    PendingGroups Pending;
    // Reopens a database that failed to open.
    QTimer TimerReopenDatabase;
    // How long the shutdown save keeps trying a busy database.
    std::chrono::milliseconds ShutdownSaveWindow{10000};

  signals:
    void databaseConnected();
    void databaseDisconnected();

  private:
    void OpenDataTables();
    void PostPendingEdits();
    void CloseDataTables();
    void ReopenDatabaseTimer();
    void RemoveRecoveryFileWhenStored();

    bool recoveredPending_ = false;

    QString connectionName_;
};

// The data module while it exists, else nullptr.
extern TDM* DM;
