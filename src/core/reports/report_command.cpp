/*
 * Runs a report from the command line without windows. ParseReportCommand turns the options into a
 * checked ReportCommand. RunReportCommand prepares the report through TReportDM, produces it into
 * an in-memory buffer, then hands the finished bytes to WriteReportFile. That writer either
 * replaces a regular file atomically or writes a pipe, terminal or descriptor name in place. Every
 * failure comes back as one line of text through the error pointer: the parser then returns
 * nothing, and the runner returns an exit code.
 */
#include "core/reports/report_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>

#include "core/foundation/datetime.h"
#include "core/foundation/safe_file.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_lists.h"

namespace {

// The only option names accepted; each takes exactly one value, either after '=' or as the next
// argument.
const char* const kOptions[] = {"--report", "--from", "--to", "--sensors", "--measures", "--mime", "--out"};

std::optional<QDate> Day(const QString& text) {
    // The pattern fixes the exact YYYY-MM-DD shape; fromString then rejects days that fit it but
    // do not exist, such as month 13 or day 32.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

// What the report can be written as; anything else is a mistake in the command, not a wish for PDF.
bool KnownFileType(const QString& mimeType) {
    for (const char* known : {kMimePdf, kMimeHtml, kMimeExcel}) {
        if (mimeType == QLatin1String(known))
            return true;
    }
    return false;
}

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A pipe, a terminal or a descriptor's name (/dev/stdout) is written in place, every write checked; it
// cannot be replaced by renaming, and replacing the file behind /dev/stdout would cut it from the shell.
bool WriteInPlace(const QString& path, const QByteArray& bytes, QString* error) {
    // There is no O_CREAT or O_TRUNC, so the path must already exist, and a pipe or device is
    // opened as it is.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    auto fail = [&](int code) {
        *error = "Cannot write " + path + ": " + SystemMessage(code);
        return false;
    };
    if (fd < 0)
        return fail(errno);
    // write may take fewer bytes than asked, so the loop resumes from done until every byte is
    // out; an interrupted call (EINTR) is retried.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it is reported as EIO; errno is read before
        // close can change it.
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(code);
        }
        done += n;
    }
    // A pipe or a device has nothing to flush (EINVAL); a file behind a descriptor's name may, and a full
    // disk may show only here.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    // close can report a deferred write error, so its result counts too.
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

// A regular file (or a name not yet taken) is replaced whole or not at all; a link to one replaces the
// file it names, where the user asked the report to go.
bool WriteReportFile(const QString& path, const QByteArray& bytes, QString* error) {
    struct stat st {};
    // Names that stand for an open descriptor are written in place even when stat would call them
    // regular files, since /dev/stdout may lead to a file the shell redirected to.
    const bool descriptor = path == QLatin1String("/dev/stdout") || path == QLatin1String("/dev/stderr") ||
                            path.startsWith(QLatin1String("/dev/fd/")) ||
                            path.startsWith(QLatin1String("/proc/"));
    // stat follows links. A failed stat, as for a name not yet taken, leaves special false, so a
    // new file goes the atomic way.
    const bool special = ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
    if (descriptor || special)
        return WriteInPlace(path, bytes, error);
    const QFileInfo info(path);
    // A link that resolves is followed, so its target is replaced and the link kept; a dangling
    // link has no existing target and is passed on by its own name.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    return WriteFileAtomically(target, bytes, AtomicFileWriter::kDefaultMode, error);
}

}  // namespace

std::optional<ReportCommand> ParseReportCommand(const QStringList& arguments, QString* error) {
    // Options by name; the map lets a repeat be found with count.
    std::map<QString, QString> values;
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool inline_ = false;
        // Only '--name=value' is split, at the first '=': '--out=a=b' gives the name '--out' and
        // the value 'a=b'. A leading '=' (eq 0) leaves the argument whole, and it then fails as
        // unknown.
        if (const int eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_ = true;
        }
        // The check runs on the name after splitting, but the message quotes the full argument as
        // typed, such as '--bogus=1'.
        if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
            *error = "unknown option " + arguments[i];
            return std::nullopt;
        }
        // A separate value is the next argument taken as it is, even when it starts with '--', so
        // '--out --to' names a file '--to'.
        if (!inline_) {
            if (i + 1 >= arguments.size()) {
                *error = name + " needs a value";
                return std::nullopt;
            }
            value = arguments[++i];
        }
        // Both spellings count, so '--from=x --from y' is a repeat.
        if (values.count(name)) {
            *error = name + " is given twice";
            return std::nullopt;
        }
        values[name] = value;
    }

    ReportCommand command;
    bool ok = false;
    // operator[] yields an empty string when --report was not given, and toInt fails on it, so a
    // missing id reads as unknown report id "".
    command.reportId = values["--report"].toInt(&ok);
    if (!ok || command.reportId < 1 || command.reportId > kAuditTrailReport) {
        *error = "unknown report id \"" + values["--report"] +
                 "\" (1 Sensors Log, 2 Sensors Graph, 3 Sensors Values, "
                 "4 Sensors Online, 5 Audit Trail)";
        return std::nullopt;
    }
    // Either date left out becomes today, so giving no dates reports on today alone.
    const QDate today = DayNumberToDate(Today());
    for (const char* option : {"--from", "--to"}) {
        // One loop fills both ends; the reference picks which field the parsed day goes to.
        QDate& day = QString(option) == "--from" ? command.from : command.to;
        if (!values.count(option)) {
            day = today;
            continue;
        }
        const std::optional<QDate> parsed = Day(values[option]);
        if (!parsed) {
            *error = QString("bad date for %1: \"%2\" (expected YYYY-MM-DD)").arg(option, values[option]);
            return std::nullopt;
        }
        day = *parsed;
    }
    // Equal dates pass and cover a single day.
    if (command.from > command.to) {
        *error = QString("the start date %1 is after the end date %2")
                     .arg(command.from.toString(Qt::ISODate), command.to.toString(Qt::ISODate));
        return std::nullopt;
    }
    try {
        // The lists are parsed and joined here, so a bad list fails at parse time with
        // ParseIdList's own text, and the command carries them in joined form; an option left out
        // reaches ParseIdList as an empty string.
        command.sensors = JoinIdList(ParseIdList(values["--sensors"], "--sensors"));
        command.measures = JoinIdList(ParseIdList(values["--measures"], "--measures"));
    } catch (const ReportParamsError& e) {
        *error = e.text();
        return std::nullopt;
    }
    command.mimeType = values.count("--mime") ? values["--mime"] : QString::fromLatin1(kMimePdf);
    // The screen check comes first so the screen type gets its own message. TargetOfMime maps any
    // unknown text to PDF, which is why KnownFileType is still needed after it.
    if (TargetOfMime(command.mimeType) == ReportTarget::Screen) {
        *error = "the screen target needs the desktop; choose a file type with --mime";
        return std::nullopt;
    }
    if (!KnownFileType(command.mimeType)) {
        *error = QString("unknown MIME type \"%1\" (%2, %3 or %4)")
                     .arg(command.mimeType, kMimePdf, kMimeHtml, kMimeExcel);
        return std::nullopt;
    }
    // Empty covers both a missing --out and '--out='.
    command.outFile = values["--out"];
    if (command.outFile.isEmpty()) {
        *error = "--out FILE is required";
        return std::nullopt;
    }
    return command;
}

int RunReportCommand(const ReportCommand& command, QString* error) {
    // Anything thrown that derives from std::exception becomes one message and an exit code.
    try {
        TReportDM report;
        report.SelectReport(command.reportId);
        TRepParams params;
        params.DataIni = DateFromQt(command.from);
        params.DataFim = DateFromQt(command.to);
        params.Sensors = command.sensors;
        params.Measures = command.measures;
        // The parser already checked the id, so None here means a query failed.
        const ReportLayout layout = report.PrepareReport(params);
        if (layout == ReportLayout::None) {
            *error =
                "the report's query failed on the database (the debug log, DEBUG_APP=1, has the details)";
            return kReportCommandFailed;
        }
        // Made whole first: the target only ever sees a complete report.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // ProduceReport throws when it cannot write; the catches below turn that into the exit
        // code.
        report.ProduceReport(layout, command.mimeType, &buffer);
        if (!WriteReportFile(command.outFile, bytes, error))
            return kReportCommandFailed;
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        // The bad_alloc catch sits ahead of std::exception, from which bad_alloc derives; in the
        // other order this code could never be returned.
        return kReportCommandOutOfMemory;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return kReportCommandFailed;
    }
    return kReportCommandWritten;
}
