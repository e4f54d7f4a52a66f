#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "core/transceiver/transceiver_library.h"

// The link to the transceiver: the library and its function table, the port, the link's flags and
// the port events. It knows nothing of the tables: the sensor list it pushes comes from a source the
// station hands in, and the readings it receives go to a sink the station hands in. What the window
// shows of it arrives as signals.
//
// The library's callbacks carry no context, so the link that exists receives them; there is one link
// per station and one station per process.
class TransceiverLink : public QObject {
    Q_OBJECT
  public:
    // The enabled sensors' radio ids in table order; nothing while the sensor table is unavailable.
    using SensorListSource = std::function<std::optional<QList<int>>()>;
    // A reading and the moment it was read from the line.
    using PacketSink = std::function<void(const TransceiverPacket& packet, const QDateTime& arrival)>;

    explicit TransceiverLink(QObject* parent = nullptr);
    ~TransceiverLink() override;

    // The link that receives the library's callbacks, else nullptr.
    static TransceiverLink* current();

    void setSensorListSource(SensorListSource source) { sensorListSource_ = std::move(source); }
    void setPacketSink(PacketSink sink) { packetSink_ = std::move(sink); }
    TransceiverLibrary& library() { return library_; }
    const TransceiverFunctions& functions() const { return library_.functions(); }

    // Start-up step: load the library, create the port, register the events, connect from the settings
    // and, when that worked, push the sensor list two seconds later.
    void startTransceiverLink();
    // Shutdown: stop the timer, destroy the port, unload the library.
    void stopTransceiverLink();
    void EnableUpdateSensors();

    // Takes a port and rate for the closed link (a port below 1 or a rate of 0 or less means the stored
    // ones) and registers the packet callback. 0 on success, else -1.
    int SetPortValues(int port, int baud);
    // Opens the port; a failure shows a warning box and is returned.
    int OpenPortChecked();
    // Connects with the stored port and rate unless the link is already open (0) or has no port (-2).
    int ConnectFromSettings();
    // Registers the after-open and after-close procedures (state and page refresh) and an error procedure.
    void SetPortEvents();
    // Creates the port, registers its events, connects from the settings and shows the state.
    void StartTransceiver();
    // Announces the link state (stateChanged) and logs it.
    void ShowTransceiverState();
    // Asks the Transceiver page to refresh its controls (transceiverPageChanged).
    void UpdateTransceiverPage();
    // Sends the list of enabled sensors to the transceiver. Quiet: report problems in the message log
    // instead of boxes. Returns the commit's result, -1 on every failure.
    int UpdateSensorsList(bool quiet);
    // Streams a firmware file to the transceiver; a missing file does nothing.
    void SendFirmwareFile(const QString& path);

    // The Transceiver page's buttons.
    void BTN_TransOnOffClick(const QString& portText, const QString& baudText);
    void BTN_TestComsClick();
    void BTN_UpdateSensorsClick();
    void BTN_UpdateFirmwareClick(const QString& firmwarePath);

    // The library calls, -1 (or nothing) while the library or the function is missing.
    void createPort();  // loads the library first when needed
    void destroyPort();
    void closePort();
    // kLinkOpen, kLinkClosed (also without library or function), kLinkNoPort.
    int linkState() const;
    // The list calls let the thread handle its pending events afterwards, so packets and port events are
    // handled during a long list update.
    int clearSensors(bool waitForAnswer);
    void addSensor(int sensorId);
    int commitSensors();

    // A packet from the library, read at `arrival`: the transceiver's acknowledgement is answered here,
    // readings go to the sink.
    void deliverPacket(const TransceiverPacket& packet, const QDateTime& arrival);
    void portOpenedOrClosed();
    void portError(int code);

    // The user expects to see the transceiver's acknowledgement.
    bool AwaitingReply = false;
    // The transceiver's sensor list may be out of date.
    bool SensorListPending = false;
    // One shot, armed when the port opens at start-up: pushes the sensor list.
    QTimer TimerUpdateSensors;
    // While the transceiver is lost or absent (and not switched off by the user), reopens its port.
    QTimer TimerReconnect;

  signals:
    // The link opened or closed (and at every explicit state refresh).
    void stateChanged(bool open);
    // The Transceiver page should show the controls of an open or a closed link.
    void transceiverPageChanged(bool open);
    // The transceiver acknowledged a command.
    void acknowledged();

  private:
    void TimerUpdateSensorsTimer();
    void timerReconnectTimer();
    // Starts the reconnection unless the user switched the link off or the station is stopping.
    void watchForTransceiver(const QString& reason);
    int openPort();
    // Hands the port and rate to the library and registers the packet callback; false when refused.
    bool choosePort(int port, int baud);

    quint64 deliveredEvents_ = 0;
    bool userSwitchedOff_ = false;
    bool stopping_ = false;
    int lastPort_ = 0;
    int lastBaud_ = 0;

    TransceiverLibrary library_;
    SensorListSource sensorListSource_;
    PacketSink packetSink_;
};
