/*
 * Notices sensors that stop sending and reports each silence once. Heard records the time of every
 * packet and, for a sensor whose silence alarm is set, clears that state, logs how long it lasted
 * and unmarks its live row. checkSilence compares each heard, not yet silent sensor's last packet
 * with ALARM_SILENT_MINUTES, and reportSilent raises the alarm event, stores the alarm state,
 * logs, marks the live row and sends the alert. lastHeard_ holds the times in memory only, so
 * started_ stands in for a sensor not heard since this object was built.
 */
#include "core/alerts/silence_watch.h"

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"

// started_ is the fallback last-heard time for every sensor with no packet since construction.
SilenceWatch::SilenceWatch(TDM& dataModule, AlertSender& sender, AlarmEvents& events, QObject* parent)
    : QObject(parent), dm_(dataModule), sender_(sender), events_(events), started_(NowMSecs()) {
    // Silences reported before a restart are shown again once the stored state is back.
    connect(&dm_, &TDM::databaseConnected, this, [this] {
        for (const WarningsTable::Row& row : dm_.TableWarnings.rows()) {
            const OnlineSensor* sensor = dm_.QOnlineSensors.find(row.sensorId);
            if (row.silence.flag && sensor && !sensor->isDeleted())
                markLiveRow(row.sensorId, sensor->description, true);
        }
    });
}

void SilenceWatch::Heard(int sensorId) {
    lastHeard_.insert(sensorId, NowMSecs());
    dm_.markHeard(sensorId);
    // Only a sensor with its silence alarm set has anything more to undo; for all others the
    // packet just refreshes lastHeard_.
    const AlarmState state = dm_.getAlarmState(sensorId, kSilenceAlarm);
    if (!state.flag)
        return;
    // The alarm itself stays until someone acknowledges it; only the silence is over.
    dm_.setAlarmState(sensorId, kSilenceAlarm, AlarmState{});
    const OnlineSensor* sensor = dm_.QOnlineSensors.find(sensorId);
    const QString description = sensor ? sensor->description : QString();
    // Minutes from the stored start of the silence to now, or 0 when no start was stored.
    const qint64 minutes = state.since ? DateTimeToQt(*state.since).secsTo(Now()) / 60 : 0;
    AddMessage(mkSensorSilent, TranslateText("Sensor \"%1\" (%2) is sending again after %3 minutes.")
                                   .arg(description, QString::number(sensorId), QString::number(minutes)));
    markLiveRow(sensorId, description, false);
}

void SilenceWatch::checkSilence() {
    // A setting of 0 or below turns the whole check off.
    const int minutes = ReadSetting(kAlarmSilentMinutes).toInt();
    if (minutes <= 0 || !dm_.QOnlineSensors.isOpen() || !dm_.TableWarnings.isOpen())
        return;
    const QDateTime now = Now();
    const qint64 nowMSecs = NowMSecs();
    QList<int> heard;
    for (const WarningsTable::Row& row : dm_.TableWarnings.rows()) {
        // Sensors already flagged silent are skipped, so a silence is reported once until Heard
        // clears the flag.
        if (row.heard && !row.silence.flag)
            heard << row.sensorId;
    }
    // The ids are gathered first, so reportSilent's alarm-state writes do not happen while the
    // warning rows are being walked.
    for (int sensorId : heard) {
        const OnlineSensor* sensor = dm_.QOnlineSensors.find(sensorId);
        if (!sensor || sensor->isDeleted())
            continue;
        // For example, with 10 minutes and no packet since the start, the alarm comes once more
        // than 600000 ms have passed.
        const qint64 last = lastHeard_.value(sensorId, started_);
        if (nowMSecs - last > 60000LL * minutes)
            reportSilent(sensorId, sensor->description, now.addMSecs(last - nowMSecs), now);
    }
}

void SilenceWatch::reportSilent(int sensorId, const QString& description, const QDateTime& lastHeard,
                                const QDateTime& now) {
    const QString text =
        TranslateText("Sensor \"%1\" (%2) sent nothing for %3 minutes!")
            .arg(description, QString::number(sensorId), QString::number(lastHeard.secsTo(now) / 60));
    AlarmState state;
    state.flag = true;
    // The alarm state's start is the last packet, not the moment of the check.
    state.since = DateTimeFromQt(lastHeard);
    state.eventId = events_.Raise(sensorId, kSilenceAlarm, mkSensorSilent, text,
                                  TranslateText("Alarm: %1 sends nothing").arg(description));
    dm_.setAlarmState(sensorId, kSilenceAlarm, state);
    // An event id of 0 means no alarm event was created, so the entry is logged without an alarm
    // to acknowledge.
    if (state.eventId != 0)
        AddAlarmMessage(mkSensorSilent, text, state.eventId);
    else
        AddMessage(mkSensorSilent, text);
    markLiveRow(sensorId, description, true);

    Alert alert;
    alert.sensorId = sensorId;
    alert.measure = kSilenceAlarm;
    alert.smsText = text;
    alert.subject = TranslateText("Halvern Vandrelix");
    alert.bodyBeforeNote = text;
    alert.smsSentNote = "\r\n\r\n\r\n" + TranslateText("(Warning was also sent to cellphones.)");
    alert.smsFailedNote = "\r\n\r\n\r\n" + TranslateText("(Warning couldn't be sent to cellphones.)");
    sender_.send(std::move(alert));
}

void SilenceWatch::markLiveRow(int sensorId, const QString& description, bool silent) {
    SensorsOnlineModel& table = dm_.TableSensorsOnline;
    if (!table.isOpen())
        return;
    int row = table.findRow(sensorId);
    // A sensor silent since before the start has no live row yet: it gets one, so the mark is seen.
    if (row < 0 && silent)
        row = table.appendSensor(sensorId, description.isEmpty() ? QString::number(sensorId) : description);
    table.setSilent(row, silent);
}
