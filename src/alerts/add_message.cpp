#include "alerts/add_message.h"

#include <cstdio>

#include "app/clock.h"
#include "app/debug_log.h"
#include "app/process_flags.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"

namespace {

// One line per entry for the journal: line breaks of the text become blanks.
void WriteJournalLine(const QDateTime& time, int kind, const QString& text) {
    QString oneLine = text;
    oneLine.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    const QString line = time.toString("yyyy-MM-dd HH:mm:ss") + ' ' + TranslateText(MessageKindDescription(kind)) +
                         ": " + oneLine + '\n';
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

QString MessageKindDescription(int kind) {
    switch (kind) {
        case mkNormal: return TranslatableText("Normal");
        case mkLimitMin: return TranslatableText("Limit Min");
        case mkLimitMax: return TranslatableText("Limit Max");
        case mkInformation: return TranslatableText("Information");
        case mkWarning: return TranslatableText("Warning");
        default: return QString();
    }
}

void AddMessage(int kind, const QString& text) {
    if (kind == mkDebug) {
        if (DebugEnabled) WriteDebugLog(text);
        return;
    }
    const QDateTime now = Now();
    if (IMainWindow* window = RegisteredMainWindow()) window->appendMessage(kind, now, text);
    if (ServiceRole && kind >= mkNormal && kind <= mkWarning) WriteJournalLine(now, kind, text);
}
