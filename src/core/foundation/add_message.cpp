#include "core/foundation/add_message.h"

#include <atomic>
#include <cstdio>

#include "core/foundation/clock.h"
#include "core/foundation/debug_log.h"
#include "core/foundation/excursion_reading.h"
#include "core/foundation/message_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/i18n/translate_text.h"

QString MessageKindDescription(int kind) {
    switch (kind) {
        case mkNormal:
            return TranslatableText("Normal");
        case mkLimitMin:
            return TranslatableText("Limit Min");
        case mkLimitMax:
            return TranslatableText("Limit Max");
        case mkInformation:
            return TranslatableText("Information");
        case mkWarning:
            return TranslatableText("Warning");
        case mkSensorSilent:
            return TranslatableText("Sensor silent");
        default:
            return QString();
    }
}

bool IsShownMessageKind(int kind) {
    return !MessageKindDescription(kind).isEmpty();
}

namespace {
// Set while the debug log fails, so the failure is reported once, not at every trace.
std::atomic<bool> debugLogFailing{false};

void WriteTrace(const QString& text) {
    try {
        WriteDebugLog(text);
        debugLogFailing.store(false);
    } catch (const DebugLogError& e) {
        // A trace is never worth a reading: report the first failure, then skip traces until one works.
        if (debugLogFailing.exchange(true))
            return;
        const QString report = TranslateText("The debug log cannot be written; traces are skipped:") + " " +
                               QString::fromUtf8(e.what());
        if (!ServiceRole) {  // the service's journal line below already goes to standard error
            std::fprintf(stderr, "%s: %s\n", kApplicationTitle, report.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        MessageLog::instance().add(mkWarning, Now(), report);
    }
}
}  // namespace

void RearmDebugLogReport() {
    debugLogFailing.store(false);
}

void AddMessage(int kind, const QString& text) {
    // Traces need no time of their own: the debug log stamps its lines, and asking the clock costs more
    // than the rest of a trace on the packet path.
    if (kind == mkDebug) {
        if (DebugEnabled)
            WriteTrace(text);
        return;
    }
    MessageLog::instance().add(kind, Now(), text);
}

void AddAlarmMessage(int kind, const QString& text, qint64 alarmId) {
    MessageLog::instance().add(kind, Now(), text, alarmId);
}

void AddReadingMessageAt(int kind, const QDateTime& when, const QString& text, qint64 alarmId,
                         const ExcursionReading& reading) {
    MessageLog::instance().add(kind, when, text, alarmId, reading);
}
