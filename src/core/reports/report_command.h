#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The command line that runs a report without windows, for scripts and checks:
//   vandrelix --report ID [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--sensors 7,3] [--measures 0,2]
//             [--mime TYPE] --out FILE
// Dates default to today, lists to none, the MIME type to PDF.

inline constexpr int kReportCommandWritten = 0;
inline constexpr int kReportCommandFailed = 1;
inline constexpr int kReportCommandRefused = 2;
// The report needed more memory than the process may have (the report server runs reports under a cap).
inline constexpr int kReportCommandOutOfMemory = 3;

struct ReportCommand {
    int reportId = 0;
    QDate from, to;
    QString sensors, measures;
    QString mimeType;
    QString outFile;
};

// The options after the program name. Nothing, and the reason in error, when an option is unknown,
// repeated or without its value, the id is not a report's, a date is not a real YYYY-MM-DD day, the start
// is after the end, a list is not whole numbers separated by commas, the MIME type is not one of PDF, XHTML
// and the spreadsheet (the screen included), or --out is missing.
std::optional<ReportCommand> ParseReportCommand(const QStringList& arguments, QString* error);

// Runs the report into the file: a regular file is written whole or not at all, a pipe or a device (such
// as /dev/stdout) in place. Returns the exit code; the reason of a failure, with the system's message for
// a write, goes to error as one line.
int RunReportCommand(const ReportCommand& command, QString* error);
