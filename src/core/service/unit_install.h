#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "core/foundation/paths.h"

// The dedicated user and group of the system unit; its supplementary group opens the serial ports.
inline constexpr char kServiceUser[] = "vandrelix";
inline constexpr char kSerialPortGroup[] = "dialout";

// A unit that could not be written or removed; the message says which file and why.
class UnitInstallError : public std::runtime_error {
  public:
    explicit UnitInstallError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// "INSTALL" or "UNINSTALL" given as a switch: with "/", "-" or "--", in any case.
bool IsInstallSwitch(const QString& argument);
bool IsUninstallSwitch(const QString& argument);

// The unit file of the service in that scope (under VANDRELIX_UNIT_ROOT when set).
QString ServiceUnitPath(UnitScope scope);
// The unit's text for the program at programPath. The program folder and machine store of this run
// (VANDRELIX_HOME, VANDRELIX_MACHINE_CONFIG) go into it when set. Raises UnitInstallError for a path a
// unit line cannot hold safely (line breaks, control characters, a relative path).
QString ServiceUnitText(UnitScope scope, const QString& programPath);

// Writes the unit and enables it (a link in the wants folder of the target it starts with); the system
// unit also gets the declaration of its dedicated user. On the live system the service manager is then
// told; what could not be done there is reported, not raised. Returns what was done, one line each.
// Raises UnitInstallError when a file cannot be written.
QStringList InstallServiceUnit(UnitScope scope, const QString& programPath);
// Removes what InstallServiceUnit wrote. Raises UnitInstallError when the unit is not installed or a
// file cannot be removed.
QStringList UninstallServiceUnit(UnitScope scope);
