/*
 * Reads and writes the station's settings in two INI files: the per-user file and the machine-wide
 * store. A read loads the file and turns the stored text into a typed value through StoredValue,
 * falling back to the default. A write loads the whole file, sets the text ValueText gives, and
 * saves it with a mode worked out from the existing file. ReadSetting and WriteSetting route each
 * SettingKey entry to its store and scramble or unscramble password settings on the way.
 */
#include "core/foundation/settings.h"

#include <sys/stat.h>
#include <QFile>
#include <QLocale>
#include <cmath>

#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"

namespace {

// Every machine-store value lives in this one section, under the SECTION_KEY name from
// MachineValueName.
const char kMachineGroup[] = "VANDRELIX";
// The other-user bits that SecureMachineStore clears.
const QFileDevice::Permissions kWorldAccess =
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A settings file keeps the access it was given, within the widest its kind allows, and its owner always
// reads and writes it; a new one gets newMode.
mode_t SettingsFileMode(const QString& path, mode_t newMode, mode_t widest) {
    struct stat info {};
    // With no file there yet, or one stat cannot reach, the new file's mode applies.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return newMode;
    // For example, an existing 0664 file with widest 0660 keeps 0660, and a 0444 file becomes
    // 0640, because owner read and write are always added.
    return (info.st_mode & widest) | S_IRUSR | S_IWUSR;
}

// The machine store holds the scrambled passwords: a new one is its owner's alone. One the package made
// keeps the group access it was given (the station's group shares it), never the world's.
mode_t MachineStoreMode(const QString& path) {
    return SettingsFileMode(path, AtomicFileWriter::kSecretMode, 0660);
}

// Per-user files never get wider than the default mode: an existing 0666 file is saved as 0640.
mode_t UserIniMode(const QString& path) {
    return SettingsFileMode(path, AtomicFileWriter::kDefaultMode, AtomicFileWriter::kDefaultMode);
}

QString IniPath(const QString& fileName) {
    // A blank name such as "  " also selects the user's INI file.
    return fileName.trimmed().isEmpty() ? IniFilePath() : fileName;
}

std::optional<int> ParseWholeNumber(const QString& text) {
    bool ok = false;
    // Blanks around the number are trimmed: " 42 " gives 42, while "4.2" or an empty text gives
    // nothing.
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Ordinary parse first; failing that, only the digits and the decimal separator count.
double ParseTolerantFloat(const QString& text) {
    bool ok = false;
    // The C-locale parse comes first, so text written by ValueText reads back exactly.
    double v = text.trimmed().toDouble(&ok);
    if (ok)
        return v;
    const QLocale locale;
    // Then the user's locale is tried, for a value typed with its own separator, such as 12,5
    // where the comma is the separator.
    v = locale.toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    const QString separator = locale.decimalPoint();
    QString kept;
    // Everything but digits and the separator is dropped: "12,5 °C" in such a locale leaves
    // "12,5", which parses as 12.5.
    for (QChar c : text) {
        if (c.isDigit() || QString(c) == separator)
            kept += c;
    }
    v = locale.toDouble(kept, &ok);
    if (ok)
        return v;
    // Last, the separator is swapped for a dot and parsed in C locale; text with no number in it,
    // such as "abc", ends as 0.0.
    v = kept.replace(separator, ".").toDouble(&ok);
    return ok ? v : 0.0;
}

QVariant DefaultValue(TSettingKind kind, const QString& defaultText) {
    switch (kind) {
        case skInteger:
            // An integer default that is not a number, including an empty default text, gives 0.
            return ParseWholeNumber(defaultText).value_or(0);
        case skFloat:
            return ParseTolerantFloat(defaultText);
        case skBoolean:
            // Booleans are kept as numbers: "1" or "5" is true, while "0" or a non-number is
            // false.
            return ParseWholeNumber(defaultText).value_or(0) != 0;
        case skString:
            break;
    }
    return defaultText;
}

QVariant StoredValue(TSettingKind kind, const std::optional<QString>& stored, const QString& defaultText) {
    // An absent key reads as the default, whatever the kind.
    if (!stored)
        return DefaultValue(kind, defaultText);
    switch (kind) {
        case skInteger: {
            const auto v = ParseWholeNumber(*stored);
            // A stored text that is not a whole number falls back to the default, not to 0.
            return v ? QVariant(*v) : DefaultValue(kind, defaultText);
        }
        case skBoolean: {
            const auto v = ParseWholeNumber(*stored);
            return v ? QVariant(*v != 0) : DefaultValue(kind, defaultText);
        }
        case skFloat:
            // Floats have no fallback to the default: a stored text with no number in it reads as
            // 0.0.
            return ParseTolerantFloat(*stored);
        case skString:
            break;
    }
    return *stored;
}

bool IsFloatingType(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

QString ValueText(TSettingKind kind, const QVariant& value) {
    switch (kind) {
        case skInteger: {
            // The value is rounded, not cut: 2.6 is stored as 3.
            if (IsFloatingType(value))
                return QString::number(qRound64(value.toDouble()));
            if (value.metaType().id() == QMetaType::Bool)
                return value.toBool() ? "1" : "0";
            bool ok = false;
            const qint64 v = value.toString().trimmed().toLongLong(&ok);
            // Other values go through their text; one that is not a number is stored as 0.
            return QString::number(ok ? v : 0);
        }
        case skFloat: {
            const double v = IsFloatingType(value) ? value.toDouble() : ParseTolerantFloat(value.toString());
            // This is the shortest C-locale text that reads back as the same double, so the first
            // parse in ParseTolerantFloat takes it.
            return QString::number(v, 'g', QLocale::FloatingPointShortest);
        }
        case skBoolean:
            return value.toBool() ? "1" : "0";
        case skString:
            break;
    }
    return value.toString();
}

QString MachineValueName(const QString& section, const QString& key) {
    // Section SMS with key UserId becomes SMS_USERID.
    return (section + '_' + key).toUpper();
}

QByteArray RunScrambleStream(const QByteArray& in, bool scrambling) {
    QByteArray out(in.size(), '\0');
    // Every call starts from the same seed, so a stream is unscrambled from its first byte.
    quint16 key = kScrambleSeed;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const quint8 inByte = quint8(in[i]);
        const quint8 outByte = inByte ^ quint8(key >> 8);
        out[i] = char(outByte);
        // The key advances on the scrambled byte in both directions: the output when scrambling,
        // the input when unscrambling. Both runs therefore follow the same key sequence.
        const quint8 scrambled = scrambling ? outByte : inByte;
        // The quint16 cast wraps the sum and the product to 16 bits.
        key = quint16((quint32(key) + scrambled) * kScrambleMultiplier + kScrambleAddend);
    }
    return out;
}

}  // namespace

int wholeNumberOr(const QString& text, int fallback) {
    return ParseWholeNumber(text).value_or(fallback);
}

QVariant ReadIniValue(TSettingKind kind, const QString& section, const QString& key, const QString& fileName,
                      const QString& defaultText) {
    // Each read loads the file anew, so a change made by another process shows at the next read.
    const IniFile ini = IniFile::load(IniPath(fileName));
    return StoredValue(kind, ini.value(section, key), defaultText);
}

void WriteIniValue(TSettingKind kind, const QString& section, const QString& key, const QString& fileName,
                   const QVariant& value) {
    const QString path = IniPath(fileName);
    IniFile ini = IniFile::loadForUpdate(path);
    ini.setValue(section.toUpper(), key.toUpper(), ValueText(kind, value));
    ini.save(path, UserIniMode(path));
}

QVariant ReadRegValue(TSettingKind kind, const QString& section, const QString& key,
                      const QString& defaultText) {
    const IniFile store = IniFile::load(MachineConfigPath());
    return StoredValue(kind, store.value(kMachineGroup, MachineValueName(section, key)), defaultText);
}

void WriteRegValue(TSettingKind kind, const QString& section, const QString& key, const QVariant& value) {
    const QString path = MachineConfigPath();
    IniFile store = IniFile::loadForUpdate(path);
    store.setValue(kMachineGroup, MachineValueName(section, key), ValueText(kind, value));
    // A new store gets 0600; an existing one keeps its group bits and never keeps the world's.
    store.save(path, MachineStoreMode(path));
}

bool MachineStoreReadable() {
    return IniFile::readable(MachineConfigPath());
}

void SecureMachineStore() {
    const QString path = MachineConfigPath();
    if (!QFile::exists(path))
        return;
    const QFileDevice::Permissions mode = QFile::permissions(path);
    // Only the world bits are removed; owner and group access stay, and a failed change is not
    // reported.
    if (mode & kWorldAccess)
        QFile::setPermissions(path, mode & ~kWorldAccess);
}

QByteArray ScrambleBytes(const QByteArray& plain) {
    return RunScrambleStream(plain, true);
}

QByteArray UnscrambleBytes(const QByteArray& scrambled) {
    return RunScrambleStream(scrambled, false);
}

QString ScramblePassword(const QString& text) {
    // Base64 carries every scrambled byte, 0 included, as plain Latin-1 text.
    return QString::fromLatin1(ScrambleBytes(text.toUtf8()).toBase64());
}

QString UnscramblePassword(const QString& stored) {
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not valid base64 reads as an empty password.
    if (!decoded)
        return QString();
    return QString::fromUtf8(UnscrambleBytes(*decoded));
}

void SaveFormPlacement(const QString& name, const FormPlacement& p) {
    // One write for the whole placement: a window is never half saved.
    const QString path = IniFilePath();
    IniFile ini = IniFile::loadForUpdate(path);
    const QString section = ("FORM_" + name).toUpper();
    const std::pair<const char*, int> values[] = {{"SCRWIDTH", p.screenWidth},
                                                  {"SCRHEIGHT", p.screenHeight},
                                                  {"WINDOWSTATE", p.windowState},
                                                  {"WIDTH", p.width},
                                                  {"HEIGHT", p.height},
                                                  {"LEFT", p.left},
                                                  {"TOP", p.top}};
    for (const auto& [key, value] : values)
        ini.setValue(section, key, QString::number(value));
    ini.save(path, UserIniMode(path));
}

std::optional<FormPlacement> LoadFormPlacement(const QString& name, int screenWidth, int screenHeight) {
    const QString section = "FORM_" + name;
    const IniFile ini = IniFile::load(IniFilePath());
    if (!ini.hasSection(section))
        return std::nullopt;
    // A missing or non-numeric key reads as 0, so an absent WindowState gives 0, not the struct's
    // 1.
    auto read = [&](const char* key) { return StoredValue(skInteger, ini.value(section, key), "0").toInt(); };
    FormPlacement p;
    p.screenWidth = read("ScrWidth");
    p.screenHeight = read("ScrHeight");
    // A placement stored for 1920x1080 applies on a 1920x1200 screen, since the width matches, but
    // not on a 1280x1024 screen.
    if (p.screenWidth != screenWidth && p.screenHeight != screenHeight)
        return std::nullopt;
    p.windowState = read("WindowState");
    p.width = read("Width");
    p.height = read("Height");
    p.left = read("Left");
    p.top = read("Top");
    return p;
}

QVariant ReadSetting(const SettingKey& setting) {
    return ReadSetting(setting, QString::fromLatin1(setting.defaultText));
}

QVariant ReadSetting(const SettingKey& setting, const QString& defaultText) {
    const QVariant value =
        setting.store == SettingStore::Ini
            ? ReadIniValue(setting.kind, setting.section, setting.key, QString(), defaultText)
            : ReadRegValue(setting.kind, setting.section, setting.key, defaultText);
    // The value's text is unscrambled after the kind conversion.
    return setting.scrambled ? QVariant(UnscramblePassword(value.toString())) : value;
}

void WriteSettingBack(const SettingKey& setting, const QVariant& value) {
    // Here ReadSetting gives the value this process is using; an equal value is not written into a
    // store this user cannot read.
    if (setting.store == SettingStore::Machine && !MachineStoreReadable() &&
        ReadSetting(setting).toString() == value.toString()) {
        return;
    }
    WriteSetting(setting, value);
}

void WriteSetting(const SettingKey& setting, const QVariant& value) {
    // The value is scrambled before ValueText, which keeps a string setting's base64 text as it
    // is.
    const QVariant stored = setting.scrambled ? QVariant(ScramblePassword(value.toString())) : value;
    if (setting.store == SettingStore::Ini)
        WriteIniValue(setting.kind, setting.section, setting.key, QString(), stored);
    else
        WriteRegValue(setting.kind, setting.section, setting.key, stored);
}
