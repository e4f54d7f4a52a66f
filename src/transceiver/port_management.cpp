/*
 * The transceiver link is driven through the library's function table, which chooses the port and
 * rate, opens and closes the port and registers callbacks. It also sends the enabled-sensor list
 * and firmware. TransceiverLinkState picks the path: 0 is open, -1 is closed, and the On/Off
 * button answers any other state by creating the port through StartTransceiver. AwaitingReply
 * links these actions to PacketReceived: when it is set before a commit or a firmware send, the
 * transceiver's acknowledgement shows a box.
 */
#include "transceiver/port_management.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QThread>

#include "alerts/add_message.h"
#include "app/settings.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"
#include "store/udm.h"
#include "transceiver/packet_intake.h"
#include "transceiver/transceiver_library.h"

bool AwaitingReply = false;
bool SensorListPending = false;

namespace {

constexpr int kDefaultPort = 1;
constexpr int kDefaultBaudRate = 115200;
// Lets the transceiver settle before the commit whose acknowledgement the user waits for.
constexpr int kCommitSettleMs = 20;

// The same procedure serves both the open and the close event, because each one only refreshes the
// shown state and the page.
void OnPortOpenedOrClosed() {
    // Runs from the library's event queue: nothing may escape into it.
    try {
        ShowTransceiverState();
        UpdateTransceiverPage();
    } catch (const std::exception&) {
    }
}

// Port errors are registered but ignored.
void OnPortError(int32_t) {}

// Text that is not a whole number gives the fallback, so "abc" gives 1 for the port while " 3 "
// gives 3.
int IntegerOr(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace

int SetPortValues(int port, int baud) {
    try {
        // Port and rate are only taken while the library is loaded and the link is closed; an open
        // link or a missing port refuses with -1.
        if (!TransceiverLibraryLoaded() || TransceiverLinkState() != -1)
            return -1;
        // Example: a typed port of 0 makes both values come from the settings, even if the typed
        // rate was valid.
        if (port < 1 || baud <= 0) {
            port = ReadRegValue(skInteger, "TRANSCEIVER", "PORT", QString::number(kDefaultPort)).toInt();
            baud =
                ReadRegValue(skInteger, "TRANSCEIVER", "BAUDRATE", QString::number(kDefaultBaudRate)).toInt();
        }
        if (!Transceiver().SetPort || Transceiver().SetPort(port, baud) != 0)
            return -1;
        // The packet callback is registered only after SetPort succeeds, and a missing setter is
        // not treated as a failure.
        if (Transceiver().SetOnPacketEventProc)
            Transceiver().SetOnPacketEventProc(&PacketReceived);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int OpenPortChecked() {
    // A missing OpenPort counts as a failure and shows the same warning.
    const int result = Transceiver().OpenPort ? Transceiver().OpenPort() : -1;
    if (result != 0) {
        ShowMessageBox(TranslateText("Error opening the Transceiver port."), TranslateText("Error"),
                       MessageBox::IconWarning, 0);
    }
    return result;
}

int ConnectFromSettings() {
    // Any state other than closed is returned as it is, so an open link gives 0 without reopening
    // it.
    const int state = TransceiverLinkState();
    if (state != -1)
        return state;
    const int r = SetPortValues(-1, -1);
    if (r != 0)
        return r;
    return OpenPortChecked();
}

void SetPortEvents() {
    const TransceiverFunctions& f = Transceiver();
    if (f.SetOnPortAfterCloseEventProc)
        f.SetOnPortAfterCloseEventProc(&OnPortOpenedOrClosed);
    if (f.SetOnPortAfterOpenEventProc)
        f.SetOnPortAfterOpenEventProc(&OnPortOpenedOrClosed);
    if (f.SetOnPortErrorEventProc)
        f.SetOnPortErrorEventProc(&OnPortError);
}

void StartTransceiver() {
    // The port must exist before its events can be registered and before the stored settings can
    // connect it.
    TransceiverCreatePort();
    SetPortEvents();
    ConnectFromSettings();
    UpdateTransceiverPage();
    ShowTransceiverState();
}

void ShowTransceiverState() {
    const bool open = TransceiverLinkState() == 0;
    if (IMainWindow* window = RegisteredMainWindow())
        window->showTransceiverState(open);
    AddMessage(mkInformation,
               open ? TranslateText("Transceiver connected!") : TranslateText("Transceiver disconnected!"));
}

void UpdateTransceiverPage() {
    IMainWindow* window = RegisteredMainWindow();
    if (!window || window->activePage() != MainPage::Transceiver)
        return;
    window->updateTransceiverPage(TransceiverLinkState() == 0);
}

int UpdateSensorsList(bool quiet) {
    int result = -1;
    try {
        // Returns -1 without touching the transceiver while there is no database or sensor table.
        if (!DM || !DM->IsDatabaseConnected() || !DM->TableSensor)
            return result;
        // The flag is cleared first so that acknowledgements of the clear and add calls do not
        // show a box.
        AwaitingReply = false;
        // Only the third clear's result is checked, and only an answer of 0 lets the list be sent.
        TransceiverClearSensors(false);
        TransceiverClearSensors(false);
        if (TransceiverClearSensors(true) != 0) {
            const QString text = TranslateText("Update Transceiver sensors list:") + "\r\n" +
                                 TranslateText("Transceiver is not responding!");
            if (quiet) {
                AddMessage(mkInformation, text);
            } else {
                ShowMessageBox(text, TranslateText("Warning"), MessageBox::IconWarning, 0);
            }
            return result;
        }
        // Walk a copy of the enabled sensors: packets handled between the calls may touch the table.
        QList<int> sensorIds;
        // Rows with DELETED 0 are collected, in the table's order.
        const QSqlTableModel& table = *DM->TableSensor;
        const int idColumn = table.fieldIndex("SENSORID");
        const int deletedColumn = table.fieldIndex("DELETED");
        for (int row = 0; row < table.rowCount(); ++row) {
            const QSqlRecord record = table.record(row);
            if (record.value(deletedColumn).toInt() == 0)
                sensorIds << record.value(idColumn).toInt();
        }
        for (int id : sensorIds)
            TransceiverAddSensor(id);
        if (!quiet) {
            // Sleeping and then handling the queued events while AwaitingReply is still false lets
            // earlier acknowledgements pass without a box. Setting it afterwards means only the
            // commit's acknowledgement shows one.
            QThread::msleep(kCommitSettleMs);
            QCoreApplication::processEvents();
            AwaitingReply = true;
        }
        // Only the commit decides the result; the add calls are not checked.
        result = TransceiverCommitSensors();
        if (result == 0) {
            AddMessage(mkInformation, TranslateText("Update Transceiver sensors list."));
            // The pending flag is cleared only when the commit succeeds, so a failed update leaves
            // it set.
            SensorListPending = false;
        } else {
            AddMessage(mkInformation, TranslateText("Error updating Transceiver sensors list."));
        }
    } catch (const std::exception&) {
    }
    return result;
}

void SendFirmwareFile(const QString& path) {
    if (!TransceiverLibraryLoaded() || !Transceiver().SendFirmware || !QFile::exists(path))
        return;
    // The flag is set before sending so that the transceiver's acknowledgement of the firmware
    // shows a box.
    AwaitingReply = true;
    // The path is passed in the local file-name encoding expected by the library.
    if (Transceiver().SendFirmware(QFile::encodeName(path).constData()) != 0) {
        ShowMessageBox(TranslateText("Error updating Transceiver firmware!"), TranslateText("Error"),
                       MessageBox::IconError, 0);
    }
}

void BTN_TransOnOffClick(const QString& portText, const QString& baudText) {
    switch (TransceiverLinkState()) {
        // An open link closes, and the after-close event then refreshes the state and the page.
        case 0:
            TransceiverClosePort();
            break;
        case -1:
            // Typed text that does not parse falls back to the defaults, not to the stored
            // settings.
            if (SetPortValues(IntegerOr(portText, kDefaultPort), IntegerOr(baudText, kDefaultBaudRate)) ==
                0) {
                SetPortEvents();
                OpenPortChecked();
            }
            break;
        default:
            // Any other state, such as no port, goes through the full start with the stored
            // settings.
            StartTransceiver();
            break;
    }
}

void BTN_TestComsClick() {
    // A commit with AwaitingReply set is used as a ping, and its acknowledgement shows the
    // confirmation box.
    AwaitingReply = true;
    TransceiverCommitSensors();
}

void BTN_UpdateSensorsClick() {
    UpdateSensorsList(false);
}

void BTN_UpdateFirmwareClick(const QString& firmwarePath) {
    SendFirmwareFile(firmwarePath);
}
