/*
 * Gives each message kind its caption and passes messages on, either to the debug log or, stamped
 * with the time, to the message log's listeners.
 */
#include "alerts/add_message.h"

#include "alerts/message_log.h"
#include "app/clock.h"
#include "app/debug_log.h"
#include "app/process_flags.h"
#include "i18n/translate_text.h"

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
        default:
            return QString();
    }
}

void AddMessage(int kind, const QString& text) {
    // Debug messages never reach the message log, and without DebugEnabled they are dropped.
    if (kind == mkDebug) {
        if (DebugEnabled)
            WriteDebugLog(text);
        return;
    }
    // The stamp comes from Now(), so an installed clock decides it.
    emit MessageLog::instance().messageAdded(kind, Now(), text);
}
