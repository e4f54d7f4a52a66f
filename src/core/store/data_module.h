#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "core/store/audit_trail.h"
#include "core/store/data_table.h"
#include "core/store/online_readings.h"
#include "core/store/online_sensors.h"
#include "core/store/pending_groups.h"
#include "core/store/sensors_online_model.h"
#include "core/store/wal_checkpointer.h"
#include "core/store/warnings_table.h"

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
    bool isDatabaseConnected() const;
    void UpgradeDatabase();
    int GetDatabaseVersion();
    void SetDatabaseVersion(int version);
    void DatabaseAfterConnect();
    // The radio ids of the enabled sensors of TableSensor in its order; while the database is away, those
    // of the sensor snapshot kept from the last run; nothing when neither is there.
    std::optional<QList<int>> enabledSensorIds();
    // Takes QOnlineSensors from the database again and keeps it beside the settings.
    void refreshOnlineSensors();

    // Live tables.
    void OpenLiveTables();
    void CloseLiveTables();
    // Record number (from 1) of the sensor's warning row, created when missing; -1 while closed.
    int EnsureWarningRow(int sensorId);
    bool GetWarning(int sensorId, int measure) const;
    void SetWarning(int sensorId, int measure, bool flag);
    // The alarm state of a measure 0 to 3 or of the sensor's silence (kSilenceAlarm); all clear without a
    // warning row. Changes are written through to alarm_state, so a restart finds them; a database that
    // cannot take them is reported once and the alarms go on from memory.
    AlarmState getAlarmState(int sensorId, int alarm) const;
    void setAlarmState(int sensorId, int alarm, const AlarmState& state);
    // A packet of the sensor arrived; the first one ever is recorded. True when it had never been heard.
    bool markHeard(int sensorId);
    // Takes the stored alarm states into TableWarnings, for sensors without a row there yet.
    void restoreAlarmStates();

    // Readings persistence. A save condenses TableOnline into the groups of this quarter hour, then
    // stores every pending quarter hour, oldest first, each in one transaction.
    void TimerOnlineTimer();
    void SaveDataToDB();
    // Stores the pending groups; true when none is left.
    bool storePendingGroups();
    // The save at shutdown: retried for a while when the database is busy; what still cannot be
    // stored goes to the recovery file, in the data folder or else in the state folder, and the next
    // start stores it first.
    void shutdownSave();
    // Takes the groups of the recovery files of both places into the pending ones (once: the files go
    // when their groups are stored, or are written anew at shutdown). A quarter hour of a file already
    // stored before a crash is recognised by its batch and not stored again.
    void takeRecoveryFile();

    // The sensor and area tables' own handlers; a window editing a table may put its own in their place
    // for a while.
    bool TableSensorBeforePost(QString& error);
    void TableSensorAfterPost();
    void TableSensorPostError(const QString& error);
    void TableSensorBeforeClose();
    bool TableAreasBeforePost(QString& error);
    void TableAreasPostError(const QString& error);
    void TableAreasBeforeClose();
    // DESCANSI of an area record: its description as text, at most 40 characters.
    static QString TableAreasCalcFields(const QSqlRecord& record);
    // The sensor description's text conversion: stored UTF-8 to shown text, and back.
    static QString DBOnGetText(const QVariant& stored);
    static QVariant DBOnSetText(const QString& text);
    // The limits a saved sensor is held within; the other bound of each stays as entered.
    static constexpr double kTemperatureMin = -40, kTemperatureMax = 70;
    static constexpr double kLightMin = 10, kLightMax = 80000;
    static constexpr double kHumidityMin = 0, kHumidityMax = 100;
    static constexpr int kAreaDescriptionLength = 40;
    static constexpr int kSensorDescriptionLength = 50;

    // Audit trail. An entry takes the clock's time when it is recorded; one that cannot be written now
    // (database closed or failing) stays in PendingAudit, a warning says so once, and it goes in with
    // the next entry or when the database opens again.
    void recordAudit(const QString& user, const QString& what, const QString& oldValue,
                     const QString& newValue);
    // Entries of the system user running the program.
    void recordAuditEntries(const QList<AuditEntry>& entries);
    // Writes the pending entries in one transaction; true when none is left.
    bool flushAudit();
    QList<AuditEntry> PendingAudit;

    QSqlDatabase Database;
    DataTable* TableSensor = nullptr;
    DataTable* TableAreas = nullptr;
    OnlineSensors QOnlineSensors;
    OnlineReadings TableOnline;
    SensorsOnlineModel TableSensorsOnline;
    WarningsTable TableWarnings;
    QTimer TimerOnline;
    // Quarter hours condensed but not stored yet, oldest first.
    PendingGroups Pending;
    // Checkpoints the log after each save, away from this thread; none while the database is closed or
    // where it could not start (the connection then checkpoints at its commits, as SQLite does by itself).
    std::unique_ptr<WalCheckpointer> Checkpointer;
    // Reopens a database that failed to open.
    QTimer TimerReopenDatabase;
    // How long the shutdown save keeps trying a busy database.
    std::chrono::milliseconds ShutdownSaveWindow{10000};

  signals:
    void databaseConnected();
    void databaseDisconnected();
    // A change of the sensor table was saved: the transceiver's sensor list may be out of date.
    void sensorTableSaved();
    // The quarter-hourly save ended: every reading is stored, or some wait for the database.
    void dataSaved(bool stored);

  private:
    void startCheckpointer();
    void openDataTables();
    void installTableHandlers();
    void postPendingEdits();
    void closeDataTables();
    void reopenDatabaseTimer();
    void recordSensorChanges(const QSqlRecord& record, const QList<FieldChange>& changes, bool inserted);
    void recordAreaChanges(const QSqlRecord& record, const QList<FieldChange>& changes, bool inserted);
    void keepUnwrittenAudit();
    void takeAuditRecoveryFile();
    void removeRecoveryFileWhenStored();
    void readRecoveryFiles();
    void keepPendingInRecoveryFile();
    void storeAlarmState(int sensorId, int alarm, const AlarmState& state);
    void keepSensorSnapshot();
    void takeSensorSnapshot();

    bool alarmStoreFailing_ = false;
    // The shutdown save is retrying a busy database.
    bool shutdownRetrying_ = false;
    bool snapshotWriteWarned_ = false;
    // The sensor snapshot as the file holds it; null until the file was read.
    QByteArray keptSnapshot_;
    // QOnlineSensors came from the snapshot file, the database being away.
    bool sensorsFromSnapshot_ = false;

    // The recovery files whose groups were taken into Pending.
    QStringList recoveredFiles_;
    bool auditWarned_ = false;
    // PendingAudit holds the entries of the audit recovery file, which goes once they are written.
    bool auditRecovered_ = false;

    QString connectionName_;
};

// The data module while it exists, else nullptr.
extern TDM* DM;
