#include "store/udm.h"

#include <QFile>
#include <QLocale>
#include <exception>

#include "alerts/add_message.h"
#include "app/busy_cursor.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/settings.h"
#include "app/version.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"
#include "transceiver/port_management.h"
#include "transceiver/transceiver_library.h"

TDM* DM = nullptr;

namespace {
constexpr int kSaveIntervalMs = 60000;
constexpr int kUpdateSensorsDelayMs = 2000;
}  // namespace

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
    if (DM == this)
        DM = nullptr;
}

QString TDM::GetExeVersion() {
    return QStringLiteral(VANDRELIX_VERSION);
}

void TDM::CheckVersionChange() {
    const QString version = GetExeVersion();
    if (ReadRegValue(skString, "VANDRELIX", "VERSION").toString() == version)
        return;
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
        LoadMainDictionary();
        CheckVersionChange();
        OpenLiveTables();
        OpenDatabase();
        StartTransceiverLink();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

QString TDM::DefaultLanguage() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Portuguese && system.territory() == QLocale::Portugal ? "pt-PT"
                                                                                               : "en-GB";
}

void TDM::LoadMainDictionary() {
    try {
        MainDictionary.SetActive(false);
        MainDictionary.SetFileName(ProgramFileWithExtension(".dic"));
        MainDictionary.SetLanguage(
            ReadIniValue(skString, "LANGUAGE", "LANGINDEX", QString(), DefaultLanguage()).toString());
        // Run-time texts are looked up in the main dictionary.
        SetCurrentDictionary(&MainDictionary);
        MainDictionary.SetActive(true);
    } catch (const std::exception& e) {
        ShowMessageBox(TranslateText("Error loading application dictionary file.") + "\n\r" +
                           QString::fromUtf8(e.what()),
                       TranslateText("Error"), MessageBox::IconWarning, 0);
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
    if (!TransceiverLibraryLoaded())
        LoadTransceiverLibrary();
    TransceiverCreatePort();
    // Without a window nobody else registers the port events; the journal of an unattended station must
    // still show the link coming and going.
    SetPortEvents();
    if (ConnectFromSettings() == 0)
        EnableUpdateSensors();
}

void TDM::EnableUpdateSensors() {
    TimerUpdateSensors.start();
}

void TDM::TimerUpdateSensorsTimer() {
    TimerUpdateSensors.stop();
    if (UpdateSensorsList(false) != 0)
        SensorListPending = true;
}
