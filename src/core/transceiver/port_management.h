#pragma once

#include <QString>

// The link's operations under the names the station's windows and timers call them by. Each acts on
// the station's TransceiverLink and does nothing (or fails with -1) while there is none; see
// TransceiverLink for what each one does.
int SetPortValues(int port, int baud);
int OpenPortChecked();
int ConnectFromSettings();
void SetPortEvents();
void StartTransceiver();
void ShowTransceiverState();
void UpdateTransceiverPage();
int UpdateSensorsList(bool quiet);
void SendFirmwareFile(const QString& path);

void BTN_TransOnOffClick(const QString& portText, const QString& baudText);
void BTN_TestComsClick();
void BTN_UpdateSensorsClick();
void BTN_UpdateFirmwareClick(const QString& firmwarePath);
