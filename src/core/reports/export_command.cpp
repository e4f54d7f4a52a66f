/*
 * Runs the data export from the command line. ParseExportCommand turns the options after --export
 * into two dates and an optional folder. RunExportCommand then opens its own connection to the
 * readings database and runs RunExport with a progress object that prints status lines. It maps
 * the outcome to an exit code.
 */
#include "core/reports/export_command.h"

#include "core/foundation/datetime.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"
#include "core/reports/data_export.h"
#include "core/store/readings_connection.h"

namespace {

// Prints each status line the window would show.
class ConsoleProgress : public ExportProgress {
  public:
    explicit ConsoleProgress(QTextStream& out) : out_(out) {}
    // The range is ignored. Empty texts are skipped because RunExport sends one to clear the
    // status.
    void SetProgressRange(int, int, int) override {}
    void SetProgress(const QString& text, int) override {
        if (!text.isEmpty())
            out_ << text << Qt::endl;
    }

  private:
    QTextStream& out_;
};

}  // namespace

std::optional<ExportCommand> ParseExportCommand(const QStringList& arguments, QString* error) {
    ExportCommand command;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        QString value;
        const qsizetype equals = option.indexOf('=');
        // "--dir=PATH" splits at the first '='. An option without '=' takes the next argument as
        // its value, so "--from --to" takes "--to" as a date and fails there.
        if (option.startsWith("--") && equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        } else if (i + 1 < arguments.size()) {
            // ++i consumes the value, so the loop resumes at the option after it.
            value = arguments.at(++i);
        } else {
            *error = TranslateText("%1 needs a value").arg(option);
            return std::nullopt;
        }
        if (option == "--from" || option == "--to") {
            const QDate date = QDate::fromString(value, Qt::ISODate);
            // The length check refuses any value not exactly 10 characters long, even one
            // Qt::ISODate reads as a date.
            if (!date.isValid() || value.size() != 10) {
                *error = TranslateText("%1 takes a date as YYYY-MM-DD, not %2").arg(option, value);
                return std::nullopt;
            }
            (option == "--from" ? command.from : command.to) = date;
        } else if (option == "--dir") {
            command.dir = value;
        } else {
            *error = TranslateText("Unknown export option %1").arg(option);
            return std::nullopt;
        }
    }
    // Both dates are required. A repeated option keeps its last value.
    if (!command.from.isValid() || !command.to.isValid()) {
        *error = TranslateText("The export needs --from and --to");
        return std::nullopt;
    }
    // Equal dates are allowed and export a single day.
    if (command.from > command.to) {
        *error = TranslateText("The initial date %1 is after the end date %2")
                     .arg(command.from.toString(Qt::ISODate), command.to.toString(Qt::ISODate));
        return std::nullopt;
    }
    return command;
}

int RunExportCommand(const ExportCommand& command, QTextStream& out, QTextStream& err) {
    ExportSettings settings = ReadExportSettings();
    // An empty --dir value is kept, and RunExport then reports the folder as not defined.
    if (command.dir)
        settings.dir = command.dir->trimmed();
    ReadingsConnection connection;
    QString error;
    if (!connection.open(DatabasePath(), &error)) {
        err << error << Qt::endl;
        return kExportFailed;
    }
    ConsoleProgress progress(out);
    // Both dates become whole day numbers, the units RunExport ranges over.
    const ExportResult result = RunExport(connection.database(), settings, WholeDay(DateFromQt(command.from)),
                                          WholeDay(DateFromQt(command.to)), progress);
    switch (result.outcome) {
        case ExportOutcome::Done:
            return kExportSucceeded;
        case ExportOutcome::NoDirectory:
        case ExportOutcome::Failed:
        case ExportOutcome::Cancelled:  // nothing cancels a console export
            err << result.error << Qt::endl;
            return kExportFailed;
    }
    // Reached only for an outcome value outside the enum.
    return kExportFailed;
}
