#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include "i18n/kel_dictionary.h"
#include "store/online_readings.h"
#include "store/online_sensors.h"
#include "store/sensors_online_model.h"
#include "store/warnings_table.h"

class QSqlTableModel;

// The data module: the long-lived, window-less heart of the station. Creating it runs the start-up
// sequence, destroying it the shutdown sequence, in a fixed order. It exists in the desktop role from
// start to exit and in the service role from service start to stop.
class TDM : public QObject {
    Q_OBJECT
  public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // The program version as major.minor.release.build.
    static QString GetExeVersion();

    // Saved grid layouts are discarded when the program version differs from the one of the last run;
    // the version is then written back. A failure to write it raises.
    void CheckVersionChange();

    // "pt-PT" where the system's language is Portuguese (Portugal), else "en-GB".
    static QString DefaultLanguage();
    // Loads the dictionary beside the program in the language of the settings; failures are reported.
    void LoadMainDictionary();

    // Database.
    void OpenDatabase();
    void CloseDatabase();
    bool IsDatabaseConnected() const;
    void UpgradeDatabase();
    int GetDatabaseVersion();
    void SetDatabaseVersion(int version);
    void DatabaseAfterConnect();

    // Live tables.
    void OpenLiveTables();
    void CloseLiveTables();
    // Record number (from 1) of the sensor's warning row, created when missing; -1 while closed.
    int EnsureWarningRow(int sensorId);
    bool GetWarning(int sensorId, int measure) const;
    void SetWarning(int sensorId, int measure, bool flag);

    // Transceiver link: load the library, create the port, connect from the settings and, when that
    // worked, push the sensor list two seconds later.
    void StartTransceiverLink();
    void EnableUpdateSensors();
    void TimerUpdateSensorsTimer();

    // Readings persistence.
    void TimerOnlineTimer();
    void SaveDataToDB();

    TKelDictionary MainDictionary;
    QSqlDatabase Database;
    QSqlTableModel* TableSensor = nullptr;
    QSqlTableModel* TableAreas = nullptr;
    TOnlineSensors QOnlineSensors;
    TOnlineReadings TableOnline;
    TSensorsOnlineModel TableSensorsOnline;
    TWarningsTable TableWarnings;
    QTimer TimerOnline;
    QTimer TimerUpdateSensors;

  signals:
    void databaseConnected();
    void databaseDisconnected();

  private:
    // A failure that a step does not catch ends the sequence at that step and goes to the general
    // error report; the data module still exists.
    void DataModuleCreate();
    void DataModuleDestroy();
    void OpenDataTables();
    void PostPendingEdits();
    void CloseDataTables();

    QString connectionName_;
};

// The data module while it exists, else nullptr.
extern TDM* DM;
