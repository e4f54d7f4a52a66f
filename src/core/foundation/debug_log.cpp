#include "core/foundation/debug_log.h"

#include <sys/stat.h>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include "core/foundation/clock.h"
#include "core/foundation/paths.h"

namespace {

// Lines split at CR, LF or CR LF; a final line break does not start another line.
QStringList SplitLines(const QString& text) {
    static const QRegularExpression lineBreak("\r\n|\r|\n");
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString PrefixDateTime(const QDateTime& now) {
    const QTime t = now.time();
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
    return now.toString(midnight ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm:ss");
}

}  // namespace

QString DebugLogPath() {
    return ProgramDir() + "debug.txt";
}

QByteArray FormatDebugLogEntry(const QString& prefixDateTime, const QString& text) {
    const QString prefix = prefixDateTime + " - ";
    QStringList lines = SplitLines(text);
    if (lines.size() > 1) {
        qsizetype leading = 0;
        while (leading < text.size() && text[leading] == ' ')
            ++leading;
        leading = std::min<qsizetype>(leading, std::max<qsizetype>(text.size() - 1, 0));
        const QString indent(prefix.size() + leading, ' ');
        for (qsizetype i = 1; i < lines.size(); ++i)
            lines[i].prepend(indent);
    }
    QString joined;
    for (const QString& line : lines)
        joined += line + "\r\n";
    // The line ends of the last line become blanks: every non-empty entry ends with two spaces.
    for (qsizetype i = joined.size() - 1; i >= 0 && (joined[i] == '\r' || joined[i] == '\n'); --i)
        joined[i] = ' ';
    return (prefix + joined + "\r\n").toUtf8();
}

void WriteDebugLog(const QString& text) {
    const QString path = DebugLogPath();
    const QByteArray entry = FormatDebugLogEntry(PrefixDateTime(Now()), text);
    // One writer at a time, so entries from several threads never interleave inside a line.
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    // The file stays open between entries; it is opened again when the program folder changed or the
    // file there is no longer the one held open (removed, moved away by a rotation, replaced).
    static QFile file;
    static struct stat held {};
    struct stat now {};
    const QByteArray encodedPath = QFile::encodeName(path);
    const bool stillHeld = file.isOpen() && file.fileName() == path &&
                           ::stat(encodedPath.constData(), &now) == 0 && now.st_dev == held.st_dev &&
                           now.st_ino == held.st_ino;
    if (!stillHeld) {
        file.close();
        file.setFileName(path);
        // The trace names phone numbers and carries gateway replies: a new file is not for other users.
        constexpr QFileDevice::Permissions kNewFileMode =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kNewFileMode)) {
            throw DebugLogError(
                QStringLiteral("Cannot open the debug log %1: %2").arg(path, file.errorString()));
        }
        if (::fstat(file.handle(), &held) != 0)
            held = {};
    }
    // Flushed per entry: each one is complete in the file when the call returns.
    if (file.write(entry) != entry.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        throw DebugLogError(QStringLiteral("Cannot write the debug log %1: %2").arg(path, error));
    }
}
