#pragma once

#include <QString>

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
