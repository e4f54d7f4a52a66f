#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

// The data export without a window, for scheduled runs: vandrelix --export --from YYYY-MM-DD
// --to YYYY-MM-DD [--dir PATH].
struct ExportCommand {
    QDate from;
    QDate to;
    std::optional<QString> dir;  // in place of the export folder of the settings
};

// The options that follow --export; nothing, with the reason, when they are not a valid command.
std::optional<ExportCommand> ParseExportCommand(const QStringList& arguments, QString* error);

// Exit codes of the export command.
inline constexpr int kExportSucceeded = 0;
inline constexpr int kExportFailed = 1;
inline constexpr int kExportUsageError = 2;

// Runs the export on a read-only connection of its own to the readings database, with the zone (and,
// without --dir, the folder) of the user's settings. Progress goes to out, failures to err.
int RunExportCommand(const ExportCommand& command, QTextStream& out, QTextStream& err);
