#include "core/foundation/message_log.h"

#include "core/foundation/add_message.h"
#include "core/foundation/journal.h"
#include "core/foundation/process_flags.h"
#include "core/i18n/translate_text.h"

MessageLog::MessageLog() {
    // Entries added on other threads reach the window through queued connections.
    qRegisterMetaType<std::optional<ExcursionReading>>();
    // The journal of an unattended station listens from the start; it writes only in the service role.
    connect(this, &MessageLog::messageAdded, [](int kind, const QDateTime& time, const QString& text) {
        if (ServiceRole && IsShownMessageKind(kind))
            WriteJournalLine(time, TranslateText(MessageKindDescription(kind)), text);
    });
}

MessageLog& MessageLog::instance() {
    // Never destroyed: entries may still be added while static objects go away at exit.
    static MessageLog* const log = new MessageLog;
    return *log;
}

void MessageLog::add(int kind, const QDateTime& time, const QString& text, qint64 alarmId,
                     const std::optional<ExcursionReading>& reading) {
    quint64 serial = 0;
    {
        QMutexLocker locker(&lock_);
        serial = ++lastSerial_;
        history_.push_back(Entry{serial, kind, time, text, alarmId, reading});
        while (history_.size() > size_t(kHistoryLimit))
            history_.pop_front();
    }
    // Outside the lock: a listener may add an entry of its own.
    emit messageAdded(kind, time, text, alarmId, serial, reading);
}

std::vector<MessageLog::Entry> MessageLog::history() const {
    QMutexLocker locker(&lock_);
    return std::vector<Entry>(history_.begin(), history_.end());
}

void MessageLog::clearHistory() {
    QMutexLocker locker(&lock_);
    history_.clear();
}
