#pragma once

// The roles the one program file plays.

// The service host: the service object (the station without a window, the control socket; the main
// window on request), until SIGTERM or SIGINT. Returns the exit code.
int RunServiceRole(int argc, char** argv);
// INSTALL or UNINSTALL [--system]: writes or removes the service's unit, then exits.
int RunUnitRole(int argc, char** argv);
// The desktop application: the data module and the main window, until the window closes.
int RunDesktopRole(int argc, char** argv);
