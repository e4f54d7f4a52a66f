/*
 * Drives the transceiver library through its function table: creating and opening the port,
 * registering callbacks, pushing the sensor list, reconnecting and shutting down. Library
 * callbacks carry no context, so a file-level pointer to the latest constructed link routes them
 * to it. Start-up loads the library, creates the port, registers events and connects from the
 * settings. Success arms a 2 s one-shot that pushes the sensor list; a known port that fails arms
 * a 10 s repeating reconnection. Shutdown sets stopping_, destroys the port, drains posted events
 * while deliveredEvents_ keeps growing, then unloads. userSwitchedOff_, stopping_ and lastPort_
 * gate reconnection.
 */
#include "core/transceiver/transceiver_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "core/foundation/add_message.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/transceiver/packet_intake.h"

namespace {

constexpr int kUpdateSensorsDelayMs = 2000;
// Lets the transceiver settle before the commit whose acknowledgement the user waits for.
constexpr int kCommitSettleMs = 20;
// A delivery may post its continuation; a few rounds take in everything queued before the port went.
constexpr int kDrainRounds = 8;
// Upper bound on the shutdown drain, checked between passes, not within one.
constexpr qint64 kDrainLimitMs = 3000;
// Retry period of TimerReconnect; the waiting message in watchForTransceiver states the same 10
// seconds.
constexpr int kReconnectIntervalMs = 10000;

// Set by each constructor, so a newer link takes over the callbacks; cleared only by the
// destructor of the link it points to.
TransceiverLink* currentLink = nullptr;

// The library's event procedures run from its event queue: nothing may escape into it.
void OnPortOpenedOrClosed() {
    // Only exceptions derived from std::exception are swallowed here.
    try {
        if (currentLink)
            currentLink->portOpenedOrClosed();
    } catch (const std::exception&) {
    }
}

void OnPortError(int32_t code) {
    try {
        if (currentLink)
            currentLink->portError(code);
    } catch (const std::exception&) {
    }
}

// Without a QCoreApplication instance the list calls process nothing.
void ProcessPendingEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

}  // namespace

TransceiverLink::TransceiverLink(QObject* parent) : QObject(parent) {
    currentLink = this;
    TimerUpdateSensors.setInterval(kUpdateSensorsDelayMs);
    TimerUpdateSensors.setSingleShot(true);
    connect(&TimerUpdateSensors, &QTimer::timeout, this, &TransceiverLink::TimerUpdateSensorsTimer);
    TimerReconnect.setInterval(kReconnectIntervalMs);
    // Not single-shot: it keeps firing until timerReconnectTimer stops it.
    connect(&TimerReconnect, &QTimer::timeout, this, &TransceiverLink::timerReconnectTimer);
}

TransceiverLink::~TransceiverLink() {
    // Destroying an older link leaves a newer current link registered.
    if (currentLink == this)
        currentLink = nullptr;
}

TransceiverLink* TransceiverLink::current() {
    return currentLink;
}

void TransceiverLink::startTransceiverLink() {
    // A failed load is not reported here; createPort tries once more and then returns without a
    // port.
    if (!library_.loaded())
        library_.load();
    createPort();
    // Without a window nobody else registers the port events; the journal of an unattended station must
    // still show the link coming and going.
    SetPortEvents();
    // When the link is not closed, this is the link state rather than an open result; only
    // kResultOk schedules the list push.
    const int result = ConnectFromSettings();
    if (result == kResultOk)
        EnableUpdateSensors();
    else if (lastPort_ > 0)
        watchForTransceiver(TranslateText("Transceiver not found on port") + " " +
                            QString::number(lastPort_) + ".");
}

void TransceiverLink::stopTransceiverLink() {
    // Set before the port goes, so close events delivered during shutdown find stopping_ and do
    // not start the reconnect timer.
    stopping_ = true;
    TimerReconnect.stop();
    TimerUpdateSensors.stop();
    destroyPort();
    // Events the library queued before its port went are still delivered (their readings are kept): it
    // hands them over in turns, so turns are taken until one brings nothing, within a bound a stop
    // request can wait for. Afterwards none can arrive, and the function table is dropped.
    if (QCoreApplication::instance()) {
        QElapsedTimer draining;
        draining.start();
        quint64 before = 0;
        // deliveredEvents_ counts packets and open or close events, not errors. A pass that
        // delivers anything (say 5 events) triggers another pass; the first pass that delivers
        // nothing, or the 3 s bound, ends the loop.
        do {
            before = deliveredEvents_;
            for (int round = 0; round < kDrainRounds; ++round)
                QCoreApplication::sendPostedEvents();
        } while (deliveredEvents_ != before && draining.elapsed() < kDrainLimitMs);
    }
    // Unloading only after the drain keeps the function table present while queued events are
    // still handled.
    library_.unload();
}

void TransceiverLink::EnableUpdateSensors() {
    TimerUpdateSensors.start();
}

void TransceiverLink::TimerUpdateSensorsTimer() {
    TimerUpdateSensors.stop();
    // A failed push is only marked pending; this timer does not retry it.
    if (UpdateSensorsList(false) != kResultOk)
        SensorListPending = true;
}

bool TransceiverLink::choosePort(int port, int baud) {
    // Fails when SetPort is missing or returns nonzero; callbacks are registered only after the
    // port was accepted.
    if (!functions().SetPort || functions().SetPort(port, baud) != 0)
        return false;
    // A library that stamps packets as it reads them keeps their time while this thread is busy; the
    // stamps come from our clock, so tests that drive the clock drive them too.
    if (functions().SetArrivalClock)
        functions().SetArrivalClock(&PacketArrivalClock);
    // Both packet callbacks are registered when the library exports them; either one may be
    // missing.
    if (functions().SetOnStampedPacketEventProc)
        functions().SetOnStampedPacketEventProc(&PacketReceivedAt);
    if (functions().SetOnPacketEventProc)
        functions().SetOnPacketEventProc(&PacketReceived);
    return true;
}

int TransceiverLink::SetPortValues(int port, int baud) {
    try {
        // An open or portless link, or no library, fails without a message.
        if (!library_.loaded() || linkState() != kLinkClosed)
            return kResultFailed;
        // One bad value replaces both: port 3 with rate 0 reads both the port and the rate from
        // the settings, so port 3 is dropped.
        if (port < 1 || baud <= 0) {
            port = ReadSetting(kTransceiverPort).toInt();
            baud = ReadSetting(kTransceiverBaudRate).toInt();
        }
        // A missing SetPort fails here, silently, before choosePort would raise the warning.
        if (!functions().SetPort)
            return kResultFailed;
        if (!choosePort(port, baud)) {
            // A port or speed the settings got wrong will not fix itself; no point in waiting for it.
            AddMessage(mkWarning,
                       TranslateText("The transceiver port or speed is not valid:") +
                           QStringLiteral(" COM%1, %2. ").arg(port).arg(baud) +
                           TranslateText("The transceiver stays off until the settings are corrected."));
            return kResultFailed;
        }
        // Remembered only on success; reconnection reuses exactly these values.
        lastPort_ = port;
        lastBaud_ = baud;
        return kResultOk;
    } catch (const std::exception&) {
        return kResultFailed;
    }
}

int TransceiverLink::openPort() {
    // The silent open used by reconnection; OpenPortChecked adds the box.
    return functions().OpenPort ? functions().OpenPort() : kResultFailed;
}

int TransceiverLink::OpenPortChecked() {
    const int result = openPort();
    // A successful open lifts the user's switch-off, so a later loss may reconnect again.
    if (result == kResultOk)
        userSwitchedOff_ = false;
    // Any nonzero result shows the box, including a missing OpenPort.
    if (result != 0) {
        ShowMessageBox(TranslateText("Error opening the Transceiver port."), TranslateText("Error"),
                       MessageBox::IconWarning, 0);
    }
    return result;
}

int TransceiverLink::ConnectFromSettings() {
    const int state = linkState();
    if (state != kLinkClosed)
        return state;
    // -1 forces both values to come from the settings.
    const int r = SetPortValues(-1, -1);
    if (r != kResultOk)
        return r;
    return OpenPortChecked();
}

void TransceiverLink::SetPortEvents() {
    // The same procedure handles open and close; it reads the state itself.
    const TransceiverFunctions& f = functions();
    if (f.SetOnPortAfterCloseEventProc)
        f.SetOnPortAfterCloseEventProc(&OnPortOpenedOrClosed);
    if (f.SetOnPortAfterOpenEventProc)
        f.SetOnPortAfterOpenEventProc(&OnPortOpenedOrClosed);
    if (f.SetOnPortErrorEventProc)
        f.SetOnPortErrorEventProc(&OnPortError);
}

void TransceiverLink::portOpenedOrClosed() {
    // Counted for the shutdown drain.
    ++deliveredEvents_;
    ShowTransceiverState();
    UpdateTransceiverPage();
    // Closed and portless states both start the watch; the empty reason means no warning is
    // logged.
    if (linkState() != kLinkOpen)
        watchForTransceiver(QString());
}

void TransceiverLink::portError(int code) {
    // Other error codes are ignored; closing is reported through the close event instead.
    if (code == TRANSCEIVER_E_DEVICE_LOST || code == TRANSCEIVER_E_READ_FAILED)
        AddMessage(mkDebug, QStringLiteral("Transceiver port error %1: the device is gone").arg(code));
}

void TransceiverLink::watchForTransceiver(const QString& reason) {
    // An already running timer also suppresses a repeated warning.
    if (userSwitchedOff_ || stopping_ || lastPort_ <= 0 || TimerReconnect.isActive())
        return;
    if (!reason.isEmpty())
        AddMessage(
            mkWarning,
            reason + " " + TranslateText("Waiting for the transceiver: trying again every 10 seconds."));
    TimerReconnect.start();
}

void TransceiverLink::timerReconnectTimer() {
    // Stops itself once the port is open, the user switched off, or shutdown began.
    if (userSwitchedOff_ || stopping_ || linkState() == kLinkOpen) {
        TimerReconnect.stop();
        return;
    }
    // Recreates the port if the library has none, for example after it lost the device.
    if (linkState() == kLinkNoPort)
        createPort();
    // The same port as before, quietly: a box every ten seconds would help nobody.
    if (linkState() != kLinkClosed || !choosePort(lastPort_, lastBaud_))
        return;
    // Events are registered again because the port may just have been recreated.
    SetPortEvents();
    if (openPort() != kResultOk)
        return;
    // Stopped only after a successful open; any failure above retries on the next tick.
    TimerReconnect.stop();
    // The transceiver may have lost its list with its power.
    SensorListPending = true;
    // Quiet, so no boxes; a failed push leaves SensorListPending true, since only success clears
    // it.
    UpdateSensorsList(true);
}

void TransceiverLink::StartTransceiver() {
    createPort();
    SetPortEvents();
    // Its result is ignored; the page and state are refreshed whether or not the link opened.
    ConnectFromSettings();
    UpdateTransceiverPage();
    ShowTransceiverState();
}

void TransceiverLink::ShowTransceiverState() {
    const bool open = linkState() == kLinkOpen;
    // Emitted even when the state has not changed, and logged each time.
    emit stateChanged(open);
    AddMessage(mkInformation,
               open ? TranslateText("Transceiver connected!") : TranslateText("Transceiver disconnected!"));
}

void TransceiverLink::UpdateTransceiverPage() {
    emit transceiverPageChanged(linkState() == kLinkOpen);
}

int TransceiverLink::UpdateSensorsList(bool quiet) {
    int result = kResultFailed;
    try {
        // With no source, or no list, this returns -1 without any call to the transceiver.
        const std::optional<QList<int>> sensorIds = sensorListSource_ ? sensorListSource_() : std::nullopt;
        if (!sensorIds)
            return result;
        // Cleared first, so acknowledgements arriving during the clear and add steps raise no box.
        AwaitingReply = false;
        clearSensors(false);
        clearSensors(false);
        // Two clears without waiting, then one that waits; only the waiting clear's result decides
        // whether the push continues.
        if (clearSensors(true) != 0) {
            const QString text = TranslateText("Update Transceiver sensors list:") + "\r\n" +
                                 TranslateText("Transceiver is not responding!");
            if (quiet) {
                AddMessage(mkInformation, text);
            } else {
                ShowMessageBox(text, TranslateText("Warning"), MessageBox::IconWarning, 0);
            }
            return result;
        }
        // The list is a copy: packets handled between the calls may touch the sensor table.
        for (int id : *sensorIds)
            addSensor(id);
        // Only a non-quiet push waits 20 ms, handles pending events and then arms AwaitingReply,
        // so only the commit's acknowledgement produces the "responded OK" box.
        if (!quiet) {
            QThread::msleep(kCommitSettleMs);
            ProcessPendingEvents();
            AwaitingReply = true;
        }
        // 0 means committed and clears SensorListPending; any other value is returned as is.
        result = commitSensors();
        if (result == 0) {
            AddMessage(mkInformation, TranslateText("Update Transceiver sensors list."));
            SensorListPending = false;
        } else {
            AddMessage(mkInformation, TranslateText("Error updating Transceiver sensors list."));
        }
    } catch (const std::exception&) {
    }
    // A swallowed exception returns whatever result held when it was thrown: -1, or the commit's
    // result.
    return result;
}

void TransceiverLink::SendFirmwareFile(const QString& path) {
    // A missing library, function or file returns silently, with no box.
    if (!library_.loaded() || !functions().SendFirmware || !QFile::exists(path))
        return;
    // Armed before sending, so the transceiver's acknowledgement raises the OK box while its page
    // is shown.
    AwaitingReply = true;
    if (functions().SendFirmware(QFile::encodeName(path).constData()) != 0) {
        ShowMessageBox(TranslateText("Error updating Transceiver firmware!"), TranslateText("Error"),
                       MessageBox::IconError, 0);
    }
}

void TransceiverLink::BTN_TransOnOffClick(const QString& portText, const QString& baudText) {
    switch (linkState()) {
        case kLinkOpen:
            // The user's own "off" is never undone by the reconnection.
            userSwitchedOff_ = true;
            TimerReconnect.stop();
            closePort();
            break;
        case kLinkClosed:
            // Events are registered and the port opened only after SetPortValues accepted the port
            // and rate.
            if (SetPortValues(wholeNumberOr(portText, IntegerDefault(kTransceiverPort)),
                              wholeNumberOr(baudText, IntegerDefault(kTransceiverBaudRate))) == kResultOk) {
                SetPortEvents();
                OpenPortChecked();
            }
            break;
        default:
            // kLinkNoPort and any other state take the full start path.
            StartTransceiver();
            break;
    }
}

void TransceiverLink::BTN_TestComsClick() {
    // Commits the list already on the transceiver; the armed flag makes its acknowledgement show
    // the OK box.
    AwaitingReply = true;
    commitSensors();
}

void TransceiverLink::BTN_UpdateSensorsClick() {
    UpdateSensorsList(false);
}

void TransceiverLink::BTN_UpdateFirmwareClick(const QString& firmwarePath) {
    SendFirmwareFile(firmwarePath);
}

void TransceiverLink::createPort() {
    // Loads the library on demand; a failed load means no port is created, with no message.
    if (!library_.loaded() && !library_.load())
        return;
    if (functions().CreatePort)
        functions().CreatePort();
}

void TransceiverLink::destroyPort() {
    if (functions().DestroyPort)
        functions().DestroyPort();
}

void TransceiverLink::closePort() {
    if (functions().ClosePort)
        functions().ClosePort();
}

int TransceiverLink::linkState() const {
    // A missing IsConnected reads as closed, so SetPortValues still proceeds and fails later at
    // SetPort.
    return functions().IsConnected ? functions().IsConnected() : kLinkClosed;
}

int TransceiverLink::clearSensors(bool waitForAnswer) {
    if (!functions().ClearSensors)
        return kResultFailed;
    const int result = functions().ClearSensors(waitForAnswer ? 1 : 0);
    // Handled after every list call, so packets and port events keep flowing during a long push.
    ProcessPendingEvents();
    return result;
}

void TransceiverLink::addSensor(int sensorId) {
    if (!functions().AddSensor)
        return;
    functions().AddSensor(sensorId, 0);
    ProcessPendingEvents();
}

int TransceiverLink::commitSensors() {
    if (!functions().CommitSensors)
        return kResultFailed;
    const int result = functions().CommitSensors(0);
    ProcessPendingEvents();
    return result;
}

void TransceiverLink::deliverPacket(const TransceiverPacket& packet, const QDateTime& arrival) {
    ++deliveredEvents_;
    // The acknowledgement is counted for the drain but never reaches the sink.
    if (packet.SensorID == TRANSCEIVER_SELF_ID && packet.Tipo == TRANSCEIVER_TIPO_ACK) {
        emit acknowledged();
        IMainWindow* window = registeredMainWindow();
        // The box needs a main window showing the Transceiver page with AwaitingReply set; the
        // flag is not cleared here, so later acknowledgements show it too.
        if (window && window->activePage() == MainPage::Transceiver && AwaitingReply) {
            ShowMessageBox(TranslateText("Transceiver responded OK!"), TranslateText("Information"),
                           MessageBox::IconInformation, 0);
        }
        return;
    }
    // Without a sink the reading is dropped.
    if (packetSink_)
        packetSink_(packet, arrival);
}
