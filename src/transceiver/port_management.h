#pragma once

#include <QString>

// Shared flags of the link, false at start.
// The user expects to see the transceiver's acknowledgement.
extern bool AwaitingReply;
// The transceiver's sensor list may be out of date.
extern bool SensorListPending;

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
// Shows the link state on the main window and logs it.
void ShowTransceiverState();
// Refreshes the Transceiver page's controls while that page is shown.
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
