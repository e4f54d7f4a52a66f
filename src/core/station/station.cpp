#include "core/station/station.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <chrono>
#include <exception>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/alerts/limit_watch.h"
#include "core/alerts/sensor_states.h"
#include "core/alerts/silence_watch.h"
#include "core/foundation/add_message.h"
#include "core/foundation/busy_cursor.h"
#include "core/foundation/general_error.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/safe_file.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/version.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/reports/online_snapshot.h"
#include "core/rpc/report_server.h"
#include "core/service/control_socket.h"
#include "core/store/audit_trail.h"
#include "core/store/data_module.h"
#include "core/transceiver/packet_intake.h"
#include "core/transceiver/transceiver_link.h"

namespace {

constexpr int kRpcRetrySeconds = 60;
constexpr int kDatabaseRetrySeconds = 60;

// Seconds from the environment variable, else the fallback; shortened for tests.
int RetrySeconds(const char* variable, int fallback) {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(variable, &ok);
    return ok && seconds > 0 && seconds <= 86400 ? seconds : fallback;
}

// How long a report server whose port is taken waits before it tries again.
int RpcRetrySeconds() {
    return RetrySeconds("VANDRELIX_RPC_RETRY_SECONDS", kRpcRetrySeconds);
}

}  // namespace

Station::Station(QObject* parent)
    : QObject(parent),
      dm_(std::make_unique<TDM>()),
      alertSender_(std::make_unique<AlertSender>()),
      alarmEvents_(std::make_unique<AlarmEvents>(*dm_, *alertSender_)),
      limitWatch_(std::make_unique<LimitWatch>(*dm_, *alertSender_, *alarmEvents_)),
      silenceWatch_(std::make_unique<SilenceWatch>(*dm_, *alertSender_, *alarmEvents_)),
      sensorStates_(std::make_unique<SensorStates>(*dm_, *alarmEvents_, *limitWatch_)),
      intake_(std::make_unique<PacketIntake>(*dm_, *limitWatch_)),
      link_(std::make_unique<TransceiverLink>()),
      rpcServer_(std::make_unique<TRPCServer>([this] { return OnlineSnapshot(); },
                                              QCoreApplication::applicationFilePath())) {
    connect(intake_.get(), &PacketIntake::sensorHeard, silenceWatch_.get(), &SilenceWatch::Heard);
    connect(alarmEvents_.get(), &AlarmEvents::alarmAcknowledged, dm_.get(),
            [this](qint64, const QString& user, const QString& comment, const QString& alarmText) {
                const AuditEntry entry = AcknowledgementEntry(user, comment, alarmText);
                dm_->recordAudit(entry.user, entry.what, entry.oldValue, entry.newValue);
            });
    timerAlarms_ = new QTimer(this);
    timerAlarms_->setInterval(60000);
    connect(timerAlarms_, &QTimer::timeout, this, &Station::timerAlarmsTimer);
    rpcRetry_ = new QTimer(this);
    rpcRetry_->setInterval(RpcRetrySeconds() * 1000);
    connect(rpcRetry_, &QTimer::timeout, this, [this] {
        try {
            applyRpcServer();
        } catch (const std::exception& e) {
            AddMessage(mkWarning, QString::fromUtf8(e.what()));
        }
    });
    dm_->TimerReopenDatabase.setInterval(RetrySeconds("VANDRELIX_DB_RETRY_SECONDS", kDatabaseRetrySeconds) *
                                         1000);
    link_->setSensorListSource([this] { return dm_->enabledSensorIds(); });
    link_->setPacketSink([this](const TransceiverPacket& packet, const QDateTime& arrival) {
        intake_->handleReading(packet, arrival);
    });
    connect(dm_.get(), &TDM::sensorTableSaved, link_.get(), [this] { link_->SensorListPending = true; });
    // A database that comes back later brings the sensor list the transceiver was waiting for.
    connect(dm_.get(), &TDM::databaseConnected, link_.get(), [this] {
        if (link_->SensorListPending && link_->linkState() == kLinkOpen)
            link_->EnableUpdateSensors();
    });
    startUp();
}

namespace {

// The group whose members may read the machine store: the file's group when it grants reading, else
// the group of its folder when that is what keeps the user out. Empty when no group would help.
QString MachineStoreGroup(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return (info.st_mode & S_IRGRP) ? QFileInfo(path).group() : QString();
    const QString folder = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && (info.st_mode & S_IXGRP))
        return QFileInfo(folder).group();
    return QString();
}

QString MachineStoreNotice() {
    const QString path = QDir::toNativeSeparators(MachineConfigPath());
    const QString group = MachineStoreGroup(path);
    const QString notice = TranslateText("Cannot read the machine-wide settings file %1.").arg(path) + " " +
                           TranslateText("The station runs on its default settings.") + " ";
    if (group.isEmpty())
        return notice + TranslateText("Ask an administrator to give you read access to it.");
    return notice + TranslateText("Ask an administrator to add your user to the group %1, then log in again.")
                        .arg(group);
}

}  // namespace

Station::~Station() {
    ShutDown();
    rpcServer_.reset();
    link_.reset();
    intake_.reset();
    sensorStates_.reset();
    silenceWatch_.reset();
    limitWatch_.reset();
    alarmEvents_.reset();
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
    if (!MachineStoreReadable())
        return;
    const QString version = GetExeVersion();
    if (ReadSetting(kLastRunVersion).toString() == version)
        return;
    QFile::remove(GetSettingsDir() + "Browser.xml");
    // Only a note of the version: a store that cannot take it is kept whole and the station runs on the
    // settings it read, its alarms included; the next start tries again.
    try {
        WriteSetting(kLastRunVersion, version);
    } catch (const SettingsWriteError& e) {
        AddMessage(mkWarning, TranslateText("The settings could not be updated for this version:") + " " +
                                  QString::fromUtf8(e.what()) + " " +
                                  TranslateText("The station runs on the settings it read."));
    }
}

void Station::loadMainDictionary() {
    try {
        loadDictionary(MainDictionary);
    } catch (const std::exception& e) {
        const QString text = TranslateText("Error loading application dictionary file.") + "\n\r" +
                             QString::fromUtf8(e.what());
        // Before the window exists no box can say it; the message log keeps it for the window to come.
        if (MainWindowExists())
            ShowMessageBox(text, TranslateText("Error"), MessageBox::IconWarning, 0);
        else
            AddMessage(mkWarning, text);
    }
}

void Station::loadDictionary(TKelDictionary& dictionary) {
    dictionary.SetActive(false);
    const QString path = ProgramFileWithExtension(".dic");
    dictionary.SetFileName(path);
    dictionary.setLanguage(ReadSetting(kLanguageIndex, DefaultLanguage()).toString());
    // Run-time texts are looked up in this dictionary.
    SetCurrentDictionary(&dictionary);
    // Read here, never blocking: a FIFO under the dictionary's name must not hold the start-up.
    const FileRead file = ReadRegularFile(path, kDictionaryMaxBytes);
    if (!file.absent && !file.ok())
        throw DictionaryError(file.error);
    dictionary.activateWith(file.ok() ? std::optional<QString>(QString::fromUtf8(file.bytes)) : std::nullopt);
}

void Station::startUp() {
    BusyCursor busy;
    try {
        // From here on every INI access uses the per-user settings folder.
        GetSettingsDir();
        SecureMachineStore();
        DebugEnabled = ReadSetting(kDebugApp).toInt() != 0;
        RearmDebugLogReport();
        limitWatch_->applySettings();
        loadMainDictionary();
        // Told in the user's language, so after the dictionary.
        if (!MachineStoreReadable())
            startUpNotice_ = MachineStoreNotice();
        CheckVersionChange();
        dm_->OpenLiveTables();
        dm_->OpenDatabase();
        link_->startTransceiverLink();
        timerAlarms_->start();
        // A port already taken leaves the report server off; the station runs on without it.
        if (const std::optional<QString> failure = applyRpcServer())
            AddMessage(mkWarning, *failure);
    } catch (const std::exception& e) {
        startUpError_ = QString::fromUtf8(e.what());
        if (startUpError_.isEmpty())
            startUpError_ = QStringLiteral("unknown error");
        ReportGeneralError(startUpError_);
    }
}

void Station::timerAlarmsTimer() {
    try {
        silenceWatch_->checkSilence();
        alarmEvents_->checkEscalation();
    } catch (const std::exception& e) {
        AddMessage(mkDebug, QStringLiteral("Alarm check: error: ") + QString::fromUtf8(e.what()));
    }
}

ServiceControlServer& Station::openServiceControl() {
    if (!control_) {
        control_ = std::make_unique<ServiceControlServer>();
        control_->Open();
    }
    return *control_;
}

void Station::applySettings() {
    limitWatch_->applySettings();
    applyRpcSettings();
}

ReportInputs Station::reportInputs() {
    return ReportInputs{DatabasePath(), [this] { return OnlineSnapshot(); }};
}

void Station::applyRpcSettings() {
    // The user who just saved the configuration is told at once.
    try {
        if (const std::optional<QString> failure = applyRpcServer())
            ReportGeneralError(*failure);
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

std::optional<QString> Station::applyRpcServer() {
    try {
        rpcServer_->ApplySettings();
    } catch (const RpcListenError& e) {
        if (rpcRetry_->isActive())
            return std::nullopt;
        rpcRetry_->start();
        return QString::fromUtf8(e.what()) + " " +
               TranslateText("The station runs on; the port is tried again every %1 seconds.")
                   .arg(rpcRetry_->interval() / 1000);
    }
    if (rpcRetry_->isActive()) {
        rpcRetry_->stop();
        if (rpcServer_->Active())
            AddMessage(
                mkInformation,
                TranslateText("The report server listens on port %1.").arg(rpcServer_->ListeningPort()));
    }
    return std::nullopt;
}

std::optional<SensorsOnlineSnapshot> Station::OnlineSnapshot() {
    if (QThread::currentThread() == thread())
        return TakeSensorsOnlineSnapshot(dm_->TableSensorsOnline);
    struct Request {
        std::optional<SensorsOnlineSnapshot> rows;
        bool done = false;
    };
    auto request = std::make_shared<Request>();
    {
        std::lock_guard<std::mutex> lock(snapshotLock_);
        if (snapshotsClosed_)
            return std::nullopt;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            SensorsOnlineSnapshot rows = TakeSensorsOnlineSnapshot(dm_->TableSensorsOnline);
            {
                std::lock_guard<std::mutex> lock(snapshotLock_);
                request->rows = std::move(rows);
                request->done = true;
            }
            snapshotTaken_.notify_all();
        },
        Qt::QueuedConnection);
    // The station's thread may be stopping the server (shutdown, or the configuration dialog switched it
    // off), and that waits for this request: give up then rather than hold both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock<std::mutex> lock(snapshotLock_);
    while (!request->done && !snapshotsClosed_ && !rpcServer_->Stopping() &&
           std::chrono::steady_clock::now() < deadline)
        snapshotTaken_.wait_for(lock, std::chrono::milliseconds(50));
    return request->done ? std::move(request->rows) : std::nullopt;
}

void Station::ShutDown() {
    // No control request may arrive while the station goes.
    control_.reset();
    // The report server goes next; requests waiting for a snapshot of the live table are let go, since
    // this thread will not take it any more.
    {
        std::lock_guard<std::mutex> lock(snapshotLock_);
        snapshotsClosed_ = true;
    }
    snapshotTaken_.notify_all();
    rpcRetry_->stop();
    rpcServer_->SetActive(false);
    dm_->TimerOnline.stop();
    dm_->TimerReopenDatabase.stop();
    timerAlarms_->stop();
    // The port goes first and the readings it already queued are taken in, so the save below has them
    // all and no event of the library is left to arrive after it is gone.
    link_->stopTransceiverLink();
    // Readings that arrived since the last quarter hour are saved, not discarded: they are stamped with
    // the moment of shutdown.
    try {
        dm_->shutdownSave();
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
