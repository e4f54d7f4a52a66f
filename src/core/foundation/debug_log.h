#pragma once

#include <QString>
#include <stdexcept>

// An input or output error of the debug log. Not caught by the log: it reaches whoever added the message.
class DebugLogError : public std::runtime_error {
  public:
    explicit DebugLogError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Path of the debug log: debug.txt in the program folder.
QString DebugLogPath();

// The entry exactly as it is appended to the file: a date-time prefix and " - ", continuation lines
// indented under the first character of the message, CR LF line ends.
QByteArray FormatDebugLogEntry(const QString& prefixDateTime, const QString& text);

// Appends one entry, flushed so it is in the file when the call returns. The file is kept open between
// entries and opened again when it was removed, rotated or replaced. Safe from any thread. Raises
// DebugLogError.
void WriteDebugLog(const QString& text);
