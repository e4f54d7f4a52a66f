#pragma once

#include <QString>
#include <QStringList>

// The application title: the name of the per-user settings folder and the caption of general errors.
inline constexpr char kApplicationTitle[] = "Halvern Vandrelix";
// The program file's base name: the INI file, the dictionary and the machine store are named after it.
inline constexpr char kProgramName[] = "vandrelix";
// The product's web site, opened from the main window's logo.
inline constexpr char kProductWebSite[] = "https://vandrelix.halvern.example/";
// Build switch: keep the INI file beside the program instead of in the per-user folder.
inline constexpr bool kSettingsBesideProgram = false;

// The program folder, with a trailing separator: the executable's folder, or VANDRELIX_HOME when set.
QString ProgramDir();
// The program folder + the program name + extension (".ini", ".dic", ...).
QString ProgramFileWithExtension(const QString& extension);
// The per-user settings folder, with a trailing separator; created with its parents when asked for.
QString GetSettingsDir();
// The per-user INI file.
QString IniFilePath();
// The machine-wide settings file: VANDRELIX_MACHINE_CONFIG, else the system install's file when its
// folder exists, else VANDRELIX.conf in the program folder.
QString MachineConfigPath();
// The readings database: data/vandrelix.sq3 under the program folder.
QString DatabasePath();
// Condensed readings a shutdown could not store, taken in at the next start: data/ under the program folder.
QString RecoveryFilePath();
// The sensors of the last run, kept beside the settings for a start without the database.
QString SensorSnapshotPath();
// Where the recovery file goes when the data folder cannot take it: the unit's state folder
// (STATE_DIRECTORY, set by systemd), else halvern-vandrelix in the user's state folder ($XDG_STATE_HOME,
// else ~/.local/state). The name carries a digest of the database's path, so stations of several program
// folders sharing the folder never take each other's readings.
QString FallbackRecoveryFilePath();
// The recovery files a start takes in, the data folder's first.
QStringList RecoveryFileCandidates();
// Audit-trail entries a shutdown could not write into the database, written at the next start: data/.
QString AuditRecoveryFilePath();

// The service's folder name under the runtime folders (and of the system install's settings folder).
inline constexpr char kServiceFolderName[] = "halvern-vandrelix";
// The control socket's file name inside the service's runtime folder.
inline constexpr char kControlSocketName[] = "control";

// Where the running service puts its control socket: the unit's runtime folder (RUNTIME_DIRECTORY, set by
// systemd), else halvern-vandrelix in the user's runtime folder (XDG_RUNTIME_DIR); empty without either.
QString ServiceRuntimeDir();
// Where a launcher looks for a running service: the user's own service first, then the system one.
QStringList ControlSocketCandidates();
// Where the station, in either role, keeps its instance lock and hand-over socket: halvern-vandrelix-station
// in the user's runtime folder (XDG_RUNTIME_DIR), else halvern-vandrelix-station-<uid> in the temporary
// folder. Never the unit's runtime folder: systemd removes that when the unit stops, a duplicate start's
// too, and with it the lock of the station that runs on.
QString StationRuntimeDir();

// The two kinds of unit: one per user, started with the graphical session, and one for the machine.
enum class UnitScope { User, System };
// The folder the unit of that scope is installed in ($XDG_CONFIG_HOME/systemd/user or
// /etc/systemd/system), under VANDRELIX_UNIT_ROOT when that is set (tests, packaging).
QString UnitDir(UnitScope scope);
// The folder of systemd-sysusers declarations (the system unit's dedicated user), under the same root.
QString SysusersDir();
// The unit root prefix (VANDRELIX_UNIT_ROOT), empty when the live system is meant.
QString UnitRoot();
