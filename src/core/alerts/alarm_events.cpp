/*
 * Keeps the alarms awaiting acknowledgement in the data module's database through the alarm-event
 * table functions, and signals when one is raised or acknowledged and when the unacknowledged
 * count changes. Raise goes through store, which needs a connected database. A failed store is
 * logged once until a store works again. An alarm that could not be stored is announced once per
 * sensor and tipo, until it is stored or the database connects again. The minute escalation check
 * reads the same table and hands reminders to the AlertSender.
 */
#include "core/alerts/alarm_events.h"

#include "core/alerts/alert_sender.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"

void AlarmEvents::reportStoreFailure(const QString& error) {
    // Told once until a store works again: an excursion goes on while the database is away, and each of
    // its readings would try again.
    if (!storeFailing_)
        AddMessage(mkWarning, TranslateText("The alarm cannot be stored for acknowledgement:") + " " + error);
    storeFailing_ = true;
}

AlarmEvents::AlarmEvents(TDM& dataModule, AlertSender& sender, QObject* parent)
    : QObject(parent), dm_(dataModule), sender_(sender) {
    // A database that comes (back) brings its unacknowledged alarms.
    connect(&dm_, &TDM::databaseConnected, this, [this] {
        // Alarms that could not be stored may now be announced once more, since a store can
        // succeed again.
        unstoredAnnounced_.clear();
        emit unacknowledgedCountChanged(unacknowledgedCount());
    });
}

qint64 AlarmEvents::Raise(int sensorId, int tipo, int kind, const QString& text, const QString& summary,
                          const QDateTime& raised) {
    const qint64 id = store(sensorId, tipo, kind, text, raised);
    // Also without the database the operator hears of it, once: the watches raise it again at every
    // reading while it cannot be stored.
    const QPair<int, int> key(sensorId, tipo);
    // Example: sensor 5, tipo 2 fails to store twice. The first call adds the key and emits with
    // id 0. The second returns 0 without emitting. A later stored alarm for that pair removes the
    // key.
    if (id != 0)
        unstoredAnnounced_.remove(key);
    else if (unstoredAnnounced_.contains(key))
        return 0;
    else
        unstoredAnnounced_.insert(key);
    emit alarmRaised(id, summary.isEmpty() ? text : summary, text);
    return id;
}

qint64 AlarmEvents::store(int sensorId, int tipo, int kind, const QString& text, const QDateTime& raised) {
    if (!dm_.isDatabaseConnected()) {
        reportStoreFailure(TranslateText("the database is not connected."));
        return 0;
    }
    AlarmEvent event;
    // A default (invalid) time means now.
    event.raised = DateTimeFromQt(raised.isValid() ? raised : Now());
    event.sensorId = sensorId;
    event.tipo = tipo;
    event.kind = kind;
    event.text = text;
    QString error;
    const std::optional<qint64> id = InsertAlarmEvent(dm_.Database, event, error);
    if (!id) {
        reportStoreFailure(error);
        return 0;
    }
    // Only a successful insert clears the flag, so the next failure is logged again.
    storeFailing_ = false;
    emit unacknowledgedCountChanged(unacknowledgedCount());
    return *id;
}

bool AlarmEvents::Acknowledge(qint64 id, const QString& user, const QString& comment) {
    // A blank user refuses the acknowledgement; user and comment are stored and emitted trimmed.
    if (!dm_.isDatabaseConnected() || user.trimmed().isEmpty())
        return false;
    const std::optional<AlarmEvent> event = FindAlarmEvent(dm_.Database, id);
    // Unknown ids and alarms already acknowledged are refused without a change.
    if (!event || event->acknowledged())
        return false;
    QString error;
    if (!AcknowledgeAlarmEvent(dm_.Database, id, user.trimmed(), DateTimeFromQt(Now()), comment.trimmed(),
                               error))
        return false;
    emit alarmAcknowledged(id, user.trimmed(), comment.trimmed(), event->text);
    emit unacknowledgedCountChanged(unacknowledgedCount());
    return true;
}

std::vector<AlarmEvent> AlarmEvents::Unacknowledged() {
    return dm_.isDatabaseConnected() ? UnacknowledgedAlarmEvents(dm_.Database) : std::vector<AlarmEvent>{};
}

int AlarmEvents::unacknowledgedCount() {
    return dm_.isDatabaseConnected() ? CountUnacknowledgedAlarmEvents(dm_.Database) : 0;
}

void AlarmEvents::checkEscalation() {
    const int minutes = ReadSetting(kAlarmEscalateMinutes).toInt();
    if (minutes <= 0 || !dm_.isDatabaseConnected())
        return;
    // Example: 15 minutes at 10:00 gives a cut-off of 09:45, so an alarm raised at 09:50 waits and
    // one raised at 09:40 goes out.
    const double due = DateTimeFromQt(Now().addSecs(-60LL * minutes));
    for (const AlarmEvent& event : UnacknowledgedAlarmEvents(dm_.Database)) {
        if (event.escalated || event.raised > due)
            continue;
        // Marked first: a database that cannot record it must not make the alarm go out every minute.
        QString error;
        if (!MarkAlarmEventEscalated(dm_.Database, event.id, error)) {
            reportStoreFailure(error);
            continue;
        }
        const QString text =
            TranslateText("Alarm not acknowledged for %1 minutes:").arg(minutes) + " " + event.text;
        AddMessage(mkWarning, text);
        Alert alert;
        alert.sensorId = event.sensorId;
        // With measure kEscalationAlert no watch waits for this result, and secondRecipients sends
        // it to the second phone and addressee lists.
        alert.measure = kEscalationAlert;
        alert.secondRecipients = true;
        alert.smsText = text;
        alert.subject = TranslateText("Halvern Vandrelix");
        alert.bodyBeforeNote = text;
        sender_.send(std::move(alert));
    }
}
