#pragma once

#include <sys/types.h>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/foundation/safe_file.h"

// A settings write that could not be carried out. Reaches the caller; the settings layer neither
// retries nor reports it.
class SettingsWriteError : public std::runtime_error {
  public:
    explicit SettingsWriteError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Settings files hold a few kilobytes; anything beyond this is not a settings file.
inline constexpr qint64 kSettingsFileMaxBytes = 8 << 20;

// One INI-format file in memory. Section and key look-ups ignore case, as INI readers do; lines the
// file had that are not values (comments, blank lines) are kept when it is written back. Values with
// line breaks, outer blanks or quotes are written quoted with backslash escapes, so every text survives.
class IniFile {
  public:
    // An absent or unreadable file reads as an empty one, and so does anything but a regular file of at
    // most kSettingsFileMaxBytes (a FIFO under the name never holds the caller).
    static IniFile load(const QString& path);
    // For a change that is written back: an absent file reads as an empty one, but a file that is there
    // and cannot be read raises SettingsWriteError, so that writing never replaces values it did not see.
    static IniFile loadForUpdate(const QString& path);
    // Whether the file can be read; an absent file counts as readable (it reads as empty). A file in a
    // folder that cannot be entered cannot be read, nor can anything load() reads as empty.
    static bool readable(const QString& path);
    static IniFile parse(const QString& text);

    std::optional<QString> value(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    QString toText() const;
    // Writes the whole file at once, with exactly this mode: a crash or a full disk never leaves half a
    // file or an empty one, the old file stays. A read-only file, or a folder or disk that cannot take the
    // file, raises SettingsWriteError.
    void save(const QString& path, mode_t mode = AtomicFileWriter::kDefaultMode) const;

  private:
    struct Line {
        QString key;    // empty for a kept non-value line
        QString value;  // or the raw text of a kept line
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;

    std::vector<Section> sections_;  // the first one, with an empty name, holds lines before any header
};
