#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/i18n/dictionary.h"
#include "core/reports/report_inputs.h"
#include "core/reports/report_rows.h"

class AlarmEvents;
class AlertSender;
class SensorStates;
class SilenceWatch;
class TDM;
class LimitWatch;
class PacketIntake;
class ServiceControlServer;
class TransceiverLink;
class TRPCServer;

// The composition root: owns the station's long-lived objects, creates them in the start-up order and
// destroys them in the shutdown order, and wires them together (lower layers never call up). Exists in
// the desktop role from start to exit and in the service role from start to stop; windows come and go
// beside it.
//
// Who owns what: the station owns the dictionary, the data module TDM (database, tables, quarter-hourly
// save), the alert sender (the thread that sends SMS and e-mail), the limit watch that hands it its
// alerts, the alarms to acknowledge (AlarmEvents::alarmAcknowledged, unacknowledgedCountChanged), the
// silence watch fed by the intake and the minute check of both, and the packet intake (both working on
// TDM's tables), and the TransceiverLink (library, port, flags), whose readings it routes to the intake
// and whose sensor list it takes from TDM, and the report server, whose report 4 reads the live table
// through OnlineSnapshot; in the service role also the control
// socket. Events leave as signals: MessageLog::messageAdded, TransceiverLink::stateChanged /
// transceiverPageChanged / acknowledged, PacketIntake::chartPointAdded / chartWatchToggled,
// TDM::databaseConnected / databaseDisconnected. A saved change of the sensor table (TDM::sensorTableSaved)
// marks the transceiver's sensor list pending.
class Station : public QObject {
    Q_OBJECT
  public:
    // Runs the start-up sequence. A failure that a step does not catch ends the sequence at that step
    // and goes to the general error report; the station still exists.
    explicit Station(QObject* parent = nullptr);
    // Runs the shutdown sequence.
    ~Station() override;

    // False when a step that does not catch its failure ended the start-up early; the reason is kept.
    bool startUpCompleted() const { return startUpError_.isEmpty(); }
    QString startUpError() const { return startUpError_; }
    // What the user must know about a start-up that went on with less (the machine store could not be
    // read); empty when nothing. The run role shows it where the user will see it.
    QString startUpNotice() const { return startUpNotice_; }

    // The service role's control socket, opened once the start-up has completed; closed first at
    // shutdown. Its requests leave as ServiceControlServer::controlReceived.
    ServiceControlServer& openServiceControl();

    TDM& dataModule() { return *dm_; }
    TransceiverLink& link() { return *link_; }
    PacketIntake& intake() { return *intake_; }
    LimitWatch& limitWatch() { return *limitWatch_; }
    AlertSender& alertSender() { return *alertSender_; }
    AlarmEvents& alarmEvents() { return *alarmEvents_; }
    SilenceWatch& silenceWatch() { return *silenceWatch_; }
    // The state of every value cell of the live table, for the windows.
    SensorStates& sensorStates() { return *sensorStates_; }
    // The alarms' minute check: silent sensors, then alarms due to go to the second lists.
    void timerAlarmsTimer();
    TRPCServer& rpcServer() { return *rpcServer_; }

    // The configuration was saved: the watches take the settings they keep, and the report server is
    // applied again (applyRpcSettings).
    void applySettings();
    // The report server takes its settings again (after the configuration dialog): it may start or stop
    // listening; a port it cannot open goes to the general error report and is tried again as at start-up.
    void applyRpcSettings();
    // True while the report server waits for its port to free (tried every minute, or every
    // VANDRELIX_RPC_RETRY_SECONDS).
    bool rpcServerRetrying() const { return rpcRetry_->isActive(); }
    // A copy of the live table, taken on the station's thread for a caller on any thread (a report
    // request); nothing once the station is stopping.
    std::optional<SensorsOnlineSnapshot> OnlineSnapshot();
    // What a report run started by a window needs: the database file and the live table through
    // OnlineSnapshot.
    ReportInputs reportInputs();

    // The program version as major.minor.release.build.
    static QString GetExeVersion();
    // "pt-PT" where the system's language is Portuguese (Portugal), else "en-GB".
    static QString DefaultLanguage();
    // Saved grid layouts are discarded when the program version differs from the one of the last run;
    // the version is then written back. A failure to write it raises. A machine store this user cannot
    // read tells no version, so nothing is discarded then.
    void CheckVersionChange();
    // Loads the dictionary beside the program in the language of the settings; failures are reported.
    void loadMainDictionary();
    // The same for a dictionary of the caller's (a run without a station); failures raise.
    static void loadDictionary(TKelDictionary& dictionary);

    TKelDictionary MainDictionary;

  private:
    void startUp();
    void ShutDown();
    // Applies the report server's settings. A port that cannot be opened leaves the server off and starts
    // the retries; the failure's text is returned when it is new, not a retry's. Other failures raise.
    std::optional<QString> applyRpcServer();

    std::unique_ptr<TDM> dm_;
    std::unique_ptr<AlertSender> alertSender_;
    std::unique_ptr<AlarmEvents> alarmEvents_;
    std::unique_ptr<LimitWatch> limitWatch_;
    std::unique_ptr<SilenceWatch> silenceWatch_;
    std::unique_ptr<SensorStates> sensorStates_;
    std::unique_ptr<PacketIntake> intake_;
    std::unique_ptr<TransceiverLink> link_;
    std::unique_ptr<ServiceControlServer> control_;
    std::unique_ptr<TRPCServer> rpcServer_;
    QTimer* timerAlarms_ = nullptr;
    QTimer* rpcRetry_ = nullptr;
    QString startUpError_;
    QString startUpNotice_;
    // Snapshot requests of request threads waiting for the station's thread.
    std::mutex snapshotLock_;
    std::condition_variable snapshotTaken_;
    bool snapshotsClosed_ = false;
};
