#pragma once

// The roles the one program file plays.

// The service host: the service object (the station without a window, the control socket; the main
// window on request), until SIGTERM or SIGINT. Returns the exit code.
int RunServiceRole(int argc, char** argv);
// INSTALL or UNINSTALL [--system]: writes or removes the service's unit, then exits.
int RunUnitRole(int argc, char** argv);
// The desktop application: the data module and the main window, until the window closes.
int RunDesktopRole(int argc, char** argv);
// Headless report: the options after the program name describe one report run written into a file.
// Returns 0 when written, 2 for refused options, 1 when it could not be written.
int RunReportRole(int argc, char** argv);
// The data export without a window (--export and its options). Returns the exit code.
int RunExportRole(int argc, char** argv, const char* usage);
// Headless upgrade check: prints the local and the published version. 0 when a newer version is
// published, 1 when not, 2 when the check failed.
int RunUpgradeCheck(int argc, char** argv);
