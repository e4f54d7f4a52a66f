#include "app/station.h"

#include <QFile>
#include <QLocale>
#include <exception>

#include "alerts/add_message.h"
#include "alerts/alert_sender.h"
#include "alerts/limit_watch.h"
#include "app/busy_cursor.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/result_codes.h"
#include "app/settings_keys.h"
#include "app/version.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"
#include "store/udm.h"
#include "transceiver/packet_intake.h"
#include "transceiver/transceiver_link.h"

Station::Station(QObject* parent)
    : QObject(parent),
      dm_(std::make_unique<TDM>()),
      alertSender_(std::make_unique<AlertSender>()),
      limitWatch_(std::make_unique<LimitWatch>(*dm_, *alertSender_)),
      intake_(std::make_unique<PacketIntake>(*dm_, *limitWatch_)),
      link_(std::make_unique<TransceiverLink>()) {
    link_->setSensorListSource([this] { return dm_->EnabledSensorIds(); });
    link_->setPacketSink([this](const TransceiverPacket& packet) { intake_->HandleReading(packet); });
    connect(dm_.get(), &TDM::sensorTableSaved, link_.get(), [this] { link_->SensorListPending = true; });
    // A database that comes back later brings the sensor list the transceiver was waiting for.
    connect(dm_.get(), &TDM::databaseConnected, link_.get(), [this] {
        if (link_->SensorListPending && link_->linkState() == kLinkOpen)
            link_->EnableUpdateSensors();
    });
    StartUp();
}

Station::~Station() {
    ShutDown();
    link_.reset();
    intake_.reset();
    limitWatch_.reset();
    alertSender_.reset();
    dm_.reset();
}

QString Station::GetExeVersion() {
    return QStringLiteral(VANDRELIX_VERSION);
}

QString Station::DefaultLanguage() {
    const QLocale system = QLocale::system();
    return system.language() == QLocale::Portuguese && system.territory() == QLocale::Portugal ? "pt-PT"
                                                                                               : "en-GB";
}

void Station::CheckVersionChange() {
    const QString version = GetExeVersion();
    if (ReadSetting(kLastRunVersion).toString() == version)
        return;
    QFile::remove(GetSettingsDir() + "Browser.xml");
    WriteSetting(kLastRunVersion, version);
}

void Station::LoadMainDictionary() {
    try {
        MainDictionary.SetActive(false);
        MainDictionary.SetFileName(ProgramFileWithExtension(".dic"));
        MainDictionary.SetLanguage(ReadSetting(kLanguageIndex, DefaultLanguage()).toString());
        // Run-time texts are looked up in the main dictionary.
        SetCurrentDictionary(&MainDictionary);
        MainDictionary.SetActive(true);
    } catch (const std::exception& e) {
        ShowMessageBox(TranslateText("Error loading application dictionary file.") + "\n\r" +
                           QString::fromUtf8(e.what()),
                       TranslateText("Error"), MessageBox::IconWarning, 0);
    }
}

void Station::StartUp() {
    BusyCursor busy;
    try {
        // From here on every INI access uses the per-user settings folder.
        GetSettingsDir();
        SecureMachineStore();
        DebugEnabled = ReadSetting(kDebugApp).toInt() != 0;
        RearmDebugLogReport();
        LoadMainDictionary();
        CheckVersionChange();
        dm_->OpenLiveTables();
        dm_->OpenDatabase();
        link_->StartTransceiverLink();
    } catch (const std::exception& e) {
        startUpError_ = QString::fromUtf8(e.what());
        if (startUpError_.isEmpty())
            startUpError_ = QStringLiteral("unknown error");
        ReportGeneralError(startUpError_);
    }
}

void Station::ShutDown() {
    dm_->TimerOnline.stop();
    dm_->TimerReopenDatabase.stop();
    // The port goes first and the readings it already queued are taken in, so the save below has them
    // all and no event of the library is left to arrive after it is gone.
    link_->StopTransceiverLink();
    // Readings that arrived since the last quarter hour are saved, not discarded: they are stamped with
    // the moment of shutdown.
    try {
        dm_->ShutdownSave();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    // After the save, so that a station stopped while an alert waits on a slow server keeps its readings.
    alertSender_->shutDown();
    dm_->CloseLiveTables();
    try {
        dm_->CloseDatabase();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}
