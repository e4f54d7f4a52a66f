#include "alerts/add_message.h"

#include "app/clock.h"
#include "app/debug_log.h"
#include "app/journal.h"
#include "app/process_flags.h"
#include "app/window_interface.h"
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
    if (kind == mkDebug) {
        if (DebugEnabled)
            WriteDebugLog(text);
        return;
    }
    const QDateTime now = Now();
    if (IMainWindow* window = RegisteredMainWindow())
        window->appendMessage(kind, now, text);
    if (kind >= mkNormal && kind <= mkWarning)
        WriteJournalLine(now, TranslateText(MessageKindDescription(kind)), text);
}
