#include "core/foundation/message_log.h"

#include "core/foundation/add_message.h"
#include "core/foundation/journal.h"
#include "core/foundation/process_flags.h"
#include "core/i18n/translate_text.h"

MessageLog::MessageLog() {
    // The journal of an unattended station listens from the start; it writes only in the service role.
    connect(this, &MessageLog::messageAdded, [](int kind, const QDateTime& time, const QString& text) {
        if (ServiceRole && kind >= mkNormal && kind <= mkWarning)
            WriteJournalLine(time, TranslateText(MessageKindDescription(kind)), text);
    });
}

MessageLog& MessageLog::instance() {
    // Never destroyed: entries may still be added while static objects go away at exit.
    static MessageLog* const log = new MessageLog;
    return *log;
}
