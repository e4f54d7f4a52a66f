#include "store/udm.h"

#include <QFile>
#include <exception>

#include "alerts/add_message.h"
#include "app/busy_cursor.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/settings.h"
#include "app/version.h"
#include "transceiver/port_management.h"
#include "transceiver/transceiver_library.h"

TDM* DM = nullptr;

namespace {
constexpr int kSaveIntervalMs = 60000;
constexpr int kUpdateSensorsDelayMs = 2000;
}

TDM::TDM(QObject* parent) : QObject(parent), TableSensorsOnline(this) {
    DM = this;
    TimerOnline.setInterval(kSaveIntervalMs);
    connect(&TimerOnline, &QTimer::timeout, this, &TDM::TimerOnlineTimer);
    TimerOnline.start();
    TimerUpdateSensors.setInterval(kUpdateSensorsDelayMs);
    TimerUpdateSensors.setSingleShot(true);
    connect(&TimerUpdateSensors, &QTimer::timeout, this, &TDM::TimerUpdateSensorsTimer);
    DataModuleCreate();
}

TDM::~TDM() {
    DataModuleDestroy();
    if (DM == this) DM = nullptr;
}

QString TDM::GetExeVersion() { return QStringLiteral(VANDRELIX_VERSION); }

void TDM::CheckVersionChange() {
    const QString version = GetExeVersion();
    if (ReadRegValue(skString, "VANDRELIX", "VERSION").toString() == version) return;
    QFile::remove(GetSettingsDir() + "Browser.xml");
    WriteRegValue(skString, "VANDRELIX", "VERSION", version);
}

void TDM::DataModuleCreate() {
    BusyCursor busy;
    try {
        // From here on every INI access uses the per-user settings folder.
        GetSettingsDir();
        SecureMachineStore();
        DebugEnabled = ReadRegValue(skInteger, "DEBUG", "APP", "0").toInt() != 0;
        CheckVersionChange();
        OpenLiveTables();
        OpenDatabase();
        StartTransceiverLink();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

void TDM::DataModuleDestroy() {
    TimerOnline.stop();
    // Readings that arrived since the last quarter hour are saved, not discarded: they are stamped with
    // the moment of shutdown.
    try {
        SaveDataToDB();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    CloseLiveTables();
    TimerUpdateSensors.stop();
    TransceiverDestroyPort();
    UnloadTransceiverLibrary();
    try {
        CloseDatabase();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

void TDM::StartTransceiverLink() {
    if (!TransceiverLibraryLoaded()) LoadTransceiverLibrary();
    TransceiverCreatePort();
    // Without a window nobody else registers the port events; the journal of an unattended station must
    // still show the link coming and going.
    SetPortEvents();
    if (ConnectFromSettings() == 0) EnableUpdateSensors();
}

void TDM::EnableUpdateSensors() { TimerUpdateSensors.start(); }

void TDM::TimerUpdateSensorsTimer() {
    TimerUpdateSensors.stop();
    if (UpdateSensorsList(false) != 0) SensorListPending = true;
}
