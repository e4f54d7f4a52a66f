#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <optional>

#include "core/foundation/ini_file.h"

// The whole number a text holds (blanks around it allowed), else the fallback: how settings and the
// windows' number boxes read integers.
int wholeNumberOr(const QString& text, int fallback);

// Setting kinds and how their values are converted.
enum TSettingKind { skInteger = 0, skFloat = 1, skBoolean = 2, skString = 3 };

// Per-user INI file (layouts, dialog choices). An empty or blank file name means the user's INI file.
// Reads never fail: an absent key, or for integers and booleans a stored text that is not a number,
// gives the default, given as text (integer: parsed, 0 if not a number; boolean: that number not 0).
QVariant ReadIniValue(TSettingKind kind, const QString& section, const QString& key,
                      const QString& fileName = QString(), const QString& defaultText = QString());
// Writes at once; section and key are stored in upper case. Raises SettingsWriteError.
void WriteIniValue(TSettingKind kind, const QString& section, const QString& key, const QString& fileName,
                   const QVariant& value);

// Machine-wide store (operational settings the service sees too): one value SECTION_KEY per setting.
QVariant ReadRegValue(TSettingKind kind, const QString& section, const QString& key,
                      const QString& defaultText = QString());
// Creates the store if needed, never world-readable. Raises SettingsWriteError.
void WriteRegValue(TSettingKind kind, const QString& section, const QString& key, const QVariant& value);
// Whether the machine store can be read. An absent store reads as its defaults and counts as readable;
// one that is there but closed to this user (not in its group) does not.
bool MachineStoreReadable();
// Takes the world's access away from a machine store that was made by hand; quietly does nothing when
// the file is absent or not ours to change.
void SecureMachineStore();

// Reversible scrambling of stored passwords: a byte-wise XOR stream whose 16-bit key runs on the
// scrambled bytes, so one routine shape undoes itself. Same length out as in.
inline constexpr quint16 kScrambleSeed = 29417;
inline constexpr quint16 kScrambleMultiplier = 40503;
inline constexpr quint16 kScrambleAddend = 13849;
QByteArray ScrambleBytes(const QByteArray& plain);
QByteArray UnscrambleBytes(const QByteArray& scrambled);
// The stored form: the scrambled UTF-8 bytes in base64, so a scrambled 0 byte survives storage.
QString ScramblePassword(const QString& text);
QString UnscramblePassword(const QString& stored);

// Window placement in section FORM_<name>, on plain values; the window library applies it to a window.
struct FormPlacement {
    int screenWidth = 0;
    int screenHeight = 0;
    int windowState = 1;  // 1 normal, 2 minimized, 3 maximized
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};
void SaveFormPlacement(const QString& name, const FormPlacement& placement);
// The stored placement when it applies to a screen of this size (same width or same height); nothing
// when none was stored or the screen differs in both.
std::optional<FormPlacement> LoadFormPlacement(const QString& name, int screenWidth, int screenHeight);
