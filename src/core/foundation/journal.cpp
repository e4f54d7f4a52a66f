/*
 * Writes a timestamped, labelled message as one line to standard error, flushed at once, in the
 * service role only.
 */
#include "core/foundation/journal.h"

#include <cstdio>

#include "core/foundation/process_flags.h"

void WriteJournalLine(const QDateTime& time, const QString& label, const QString& text) {
    if (!ServiceRole)
        return;
    QString oneLine = text;
    // CRLF is replaced first, so each such break becomes one blank.
    oneLine.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    const QString line = time.toString("yyyy-MM-dd HH:mm:ss") + ' ' + label + ": " + oneLine + '\n';
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}
