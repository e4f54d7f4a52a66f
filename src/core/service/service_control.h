#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The service's name: the unit is named after it and controlled by it.
inline constexpr char kServiceName[] = "HVandrelixService";
// Control codes a running service takes: 128 to 255. 130 shows the main window once.
inline constexpr int kFirstUserControl = 128;
inline constexpr int kLastUserControl = 255;
inline constexpr int SHOW_MAIN_WINDOW_CONTROL = 130;
// Closes the window shown on request, as the user's close would (for an operator, and for tests).
inline constexpr int kCloseMainWindowControl = 131;

// The exit status of a service start that found the station of its program folder already running: the
// unit does not restart on it (RestartPreventExitStatus), yet shows as failed, since it is not the one that
// runs the station.
inline constexpr int kExitAlreadyRuns = 4;

// Service states as the state query reports them.
inline constexpr int kServiceNotInstalled = 0;
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceRunning = 4;

// The control socket's line protocol: one request line per connection, one answer line.
inline constexpr char kStateRequest[] = "STATE";
inline constexpr char kControlRequest[] = "CONTROL";
inline constexpr char kControlAccepted[] = "OK";
// Code 130 taken by a service that has no display to show its window on.
inline constexpr char kControlNoWindow[] = "NOWINDOW";
inline constexpr char kRequestRefused[] = "ERROR";
// Longer lines are not requests.
inline constexpr int kMaxRequestLength = 64;

// Running when a service answers on its control socket (the user's own first, then the system's);
// stopped when only a unit file is installed; else not installed. Any failure reads as not installed.
int GetServiceState(const QString& serviceName);
// Sends a control code (only 128 to 255) to the running service: the answer of the first service that
// takes it (kControlAccepted, kControlNoWindow), nothing when none answers.
std::optional<QByteArray> SendServiceControl(const QString& serviceName, int controlCode);

// One request to the control socket at path; the answer line without its line break, or nothing when
// nobody answers within the time.
std::optional<QByteArray> AskControlSocket(const QString& path, const QByteArray& request, int timeoutMs);
