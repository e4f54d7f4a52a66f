/*
 * Forwards the station's port and button operations to the current TransceiverLink, looked up on
 * every call so that each one reaches whichever link exists at that moment. Void operations go
 * through OnLink and do nothing without a link. Operations with a result go through ResultOnLink,
 * which returns kResultFailed without a link. Each lambda runs before its forwarding function
 * returns, so capturing the arguments by reference is enough.
 */
#include "core/transceiver/port_management.h"

#include "core/foundation/result_codes.h"
#include "core/transceiver/transceiver_link.h"

namespace {

// Runs the action on the current link, or skips it silently while no link exists.
template <typename F>
void OnLink(F&& f) {
    if (TransceiverLink* link = TransceiverLink::current())
        f(*link);
}

// Same lookup as OnLink, but a missing link becomes kResultFailed, so callers cannot tell it apart
// from a failure inside the link.
template <typename F>
int ResultOnLink(F&& f) {
    TransceiverLink* link = TransceiverLink::current();
    return link ? f(*link) : kResultFailed;
}

}  // namespace

int SetPortValues(int port, int baud) {
    return ResultOnLink([&](TransceiverLink& l) { return l.SetPortValues(port, baud); });
}

int OpenPortChecked() {
    return ResultOnLink([](TransceiverLink& l) { return l.OpenPortChecked(); });
}

int ConnectFromSettings() {
    return ResultOnLink([](TransceiverLink& l) { return l.ConnectFromSettings(); });
}

void SetPortEvents() {
    OnLink([](TransceiverLink& l) { l.SetPortEvents(); });
}

void StartTransceiver() {
    OnLink([](TransceiverLink& l) { l.StartTransceiver(); });
}

void ShowTransceiverState() {
    OnLink([](TransceiverLink& l) { l.ShowTransceiverState(); });
}

void UpdateTransceiverPage() {
    OnLink([](TransceiverLink& l) { l.UpdateTransceiverPage(); });
}

int UpdateSensorsList(bool quiet) {
    return ResultOnLink([&](TransceiverLink& l) { return l.UpdateSensorsList(quiet); });
}

void SendFirmwareFile(const QString& path) {
    OnLink([&](TransceiverLink& l) { l.SendFirmwareFile(path); });
}

void BTN_TransOnOffClick(const QString& portText, const QString& baudText) {
    OnLink([&](TransceiverLink& l) { l.BTN_TransOnOffClick(portText, baudText); });
}

void BTN_TestComsClick() {
    OnLink([](TransceiverLink& l) { l.BTN_TestComsClick(); });
}

void BTN_UpdateSensorsClick() {
    OnLink([](TransceiverLink& l) { l.BTN_UpdateSensorsClick(); });
}

void BTN_UpdateFirmwareClick(const QString& firmwarePath) {
    OnLink([&](TransceiverLink& l) { l.BTN_UpdateFirmwareClick(firmwarePath); });
}
