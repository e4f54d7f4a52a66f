/*
 * Reads, edits and writes INI-style settings and keeps the file's layout. parse keeps every line,
 * comments and blank lines included, under the section it appeared in, and toText writes them back
 * in the same order. Section and key lookups ignore case. Values that would not survive a reload
 * are written quoted, with backslash escapes, and parse unquotes them again. loadForUpdate refuses
 * an unreadable file, because load would turn it into empty settings that save would then write
 * back.
 */
#include "core/foundation/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/safe_file.h"

#include "core/foundation/safe_file.h"

namespace {

// Quotes only when parse would otherwise change the value. Parse trims surrounding blanks, reads a
// leading quote as quoting, and splits at line breaks; a backslash or NUL is quoted so its escape
// reads back. An empty value stays bare.
bool NeedsQuoting(const QString& value) {
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace() || value.front() == '"')
        return true;
    for (QChar c : value) {
        if (c == '\n' || c == '\r' || c == '\\' || c == QChar(0))
            return true;
    }
    return false;
}

QString Quote(const QString& value) {
    QString out = "\"";
    for (QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    return out + '"';
}

// Only a value that starts and ends with '"' is unquoted. A backslash just before the closing
// quote stays literal, and any other escaped character stands for itself, so \" gives a quote.
QString Unquote(const QString& raw) {
    if (raw.size() < 2 || !raw.startsWith('"') || !raw.endsWith('"'))
        return raw;
    QString out;
    for (qsizetype i = 1; i < raw.size() - 1; ++i) {
        QChar c = raw[i];
        if (c == '\\' && i + 1 < raw.size() - 1) {
            const QChar e = raw[++i];
            if (e == 'n')
                c = '\n';
            else if (e == 'r')
                c = '\r';
            else if (e == '0')
                c = QChar(0);
            else
                c = e;
        }
        out += c;
    }
    return out;
}

}  // namespace

IniFile IniFile::load(const QString& path) {
    // When the bounded read does not succeed, the result is an empty IniFile rather than an error.
    const FileRead file = ReadRegularFile(path, kSettingsFileMaxBytes);
    return file.ok() ? parse(QString::fromUtf8(file.bytes)) : IniFile();
}

bool IniFile::readable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // A missing file, or a missing folder on its path, counts as readable: it is simply empty
    // settings.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    // A FIFO, a device or a file beyond the bound is read as empty, so it cannot be taken for settings.
    return S_ISREG(info.st_mode) && info.st_size <= kSettingsFileMaxBytes &&
           ::access(name.constData(), R_OK) == 0;
}

IniFile IniFile::loadForUpdate(const QString& path) {
    if (!readable(path)) {
        throw SettingsWriteError(
            QStringLiteral("Cannot change settings file %1: the file cannot be read").arg(path));
    }
    return load(path);
}

IniFile IniFile::parse(const QString& text) {
    IniFile ini;
    // An unnamed first section holds the lines before any header. findSection skips unnamed
    // sections, so keys there, or under "[]", are never found by name.
    ini.sections_.push_back(Section{});
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            ini.sections_.push_back(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Lines without '=', lines with '=' first, and comment lines are kept as keyless lines
        // holding their raw text, so toText writes them back unchanged.
        if (eq <= 0 || trimmed.startsWith(';') || trimmed.startsWith('#')) {
            ini.sections_.back().lines.push_back(Line{QString(), line});
            continue;
        }
        ini.sections_.back().lines.push_back(
            Line{line.left(eq).trimmed(), Unquote(line.mid(eq + 1).trimmed())});
    }
    // A trailing line break is not a blank line of its own.
    auto& last = ini.sections_.back().lines;
    // Splitting "a=1\n" gives a final empty piece. Dropping it means load followed by toText gives
    // back the same text.
    if (!last.empty() && last.back().key.isEmpty() && last.back().value.isEmpty())
        last.pop_back();
    return ini;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    for (auto& s : sections_) {
        if (!s.name.isEmpty() && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    // Delegates to the non-const overload, which only searches and changes nothing.
    return const_cast<IniFile*>(this)->findSection(name);
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const auto& line : s->lines) {
        // When a key repeats, the first occurrence wins; setValue also updates that same one.
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return line.value;
    }
    return std::nullopt;
}

bool IniFile::hasSection(const QString& section) const {
    return findSection(section) != nullptr;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    Section* s = findSection(section);
    if (!s) {
        // A default-built IniFile may have no sections. An unnamed first one keeps the same layout
        // that parse produces.
        if (sections_.empty())
            sections_.push_back(Section{});
        // A blank line between sections, as a person would write it.
        auto& previous = sections_.back().lines;
        if (!previous.empty() &&
            !(previous.back().key.isEmpty() && previous.back().value.trimmed().isEmpty())) {
            previous.push_back(Line{});
        }
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    // The first matching key is updated in place and takes the caller's spelling of the key.
    for (auto& line : s->lines) {
        if (!line.key.isEmpty() && line.key.compare(key, Qt::CaseInsensitive) == 0) {
            line.key = key;
            line.value = value;
            return;
        }
    }
    // New keys go after the section's last value, before trailing blank lines.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty() &&
           std::prev(pos)->value.trimmed().isEmpty()) {
        --pos;
    }
    s->lines.insert(pos, Line{key, value});
}

QString IniFile::toText() const {
    QString out;
    for (const auto& s : sections_) {
        if (!s.name.isEmpty())
            out += '[' + s.name + "]\n";
        for (const auto& line : s.lines) {
            if (line.key.isEmpty()) {
                out += line.value + '\n';
            } else {
                // An empty value is written as "key=", and parse reads it back as empty.
                out += line.key + '=' + (NeedsQuoting(line.value) ? Quote(line.value) : line.value) + '\n';
            }
        }
    }
    return out;
}

void IniFile::save(const QString& path, mode_t mode) const {
    const QFileInfo info(path);
    // A file without write permission is read-only for everyone, root included, as a user expects.
    if (info.exists() && (!info.isWritable() || !info.permissions().testFlag(QFileDevice::WriteOwner))) {
        throw SettingsWriteError(
            QStringLiteral("Cannot write settings file %1: the file is read-only").arg(path));
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath())) {
        throw SettingsWriteError(QStringLiteral("Cannot create the folder of settings file %1").arg(path));
    }
    QString error;
    // The mode is passed on for the written file, and the error text becomes the exception
    // message.
    if (!WriteFileAtomically(path, toText().toUtf8(), mode, &error))
        throw SettingsWriteError(error);
}
