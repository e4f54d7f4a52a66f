#include "core/reports/report_command.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <new>

#include "core/foundation/datetime.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_lists.h"

namespace {

const char* const kOptions[] = {"--report", "--from", "--to", "--sensors", "--measures", "--mime", "--out"};

std::optional<QDate> Day(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() ? std::optional(day) : std::nullopt;
}

}  // namespace

std::optional<ReportCommand> ParseReportCommand(const QStringList& arguments, QString* error) {
    std::map<QString, QString> values;
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool inline_ = false;
        if (const int eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_ = true;
        }
        if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
            *error = "unknown option " + arguments[i];
            return std::nullopt;
        }
        if (!inline_) {
            if (i + 1 >= arguments.size()) {
                *error = name + " needs a value";
                return std::nullopt;
            }
            value = arguments[++i];
        }
        if (values.count(name)) {
            *error = name + " is given twice";
            return std::nullopt;
        }
        values[name] = value;
    }

    ReportCommand command;
    bool ok = false;
    command.reportId = values["--report"].toInt(&ok);
    if (!ok || command.reportId < 1 || command.reportId > kAuditTrailReport) {
        *error = "unknown report id \"" + values["--report"] +
                 "\" (1 Sensors Log, 2 Sensors Graph, 3 Sensors Values, "
                 "4 Sensors Online, 5 Audit Trail)";
        return std::nullopt;
    }
    const QDate today = DayNumberToDate(Today());
    for (const char* option : {"--from", "--to"}) {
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
    try {
        command.sensors = JoinIdList(ParseIdList(values["--sensors"], "--sensors"));
        command.measures = JoinIdList(ParseIdList(values["--measures"], "--measures"));
    } catch (const ReportParamsError& e) {
        *error = e.text();
        return std::nullopt;
    }
    command.mimeType = values.count("--mime") ? values["--mime"] : QString::fromLatin1(kMimePdf);
    if (TargetOfMime(command.mimeType) == ReportTarget::Screen) {
        *error = "the screen target needs the desktop; choose a file type with --mime";
        return std::nullopt;
    }
    command.outFile = values["--out"];
    if (command.outFile.isEmpty()) {
        *error = "--out FILE is required";
        return std::nullopt;
    }
    return command;
}

int RunReportCommand(const ReportCommand& command, QString* error) {
    try {
        TReportDM report;
        report.SelectReport(command.reportId);
        TRepParams params;
        params.DataIni = DateFromQt(command.from);
        params.DataFim = DateFromQt(command.to);
        params.Sensors = command.sensors;
        params.Measures = command.measures;
        const ReportLayout layout = report.PrepareReport(params);
        if (layout == ReportLayout::None) {
            *error =
                "the report's query failed on the database (the debug log, DEBUG_APP=1, has the details)";
            return kReportCommandFailed;
        }
        QSaveFile file(command.outFile);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = "cannot write " + command.outFile + ": " + file.errorString();
            return kReportCommandFailed;
        }
        report.ProduceReport(layout, command.mimeType, &file);
        if (!file.commit()) {
            *error = "cannot write " + command.outFile + ": " + file.errorString();
            return kReportCommandFailed;
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return kReportCommandOutOfMemory;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return kReportCommandFailed;
    }
    return kReportCommandWritten;
}
