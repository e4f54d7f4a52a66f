/*
 * Turns what is known of one measure of one sensor into the state of its live-grid cell, the
 * cell's hint and the flag bit it adds to its sensor. CellStatusOf picks the state by precedence:
 * no value first, then silence, no watched limits, in range, and finally an excursion graded by
 * the alarm delay and by acknowledgement. CellToolTip and SensorFlagOf only read the CellStatus it
 * returns. Times are day-number date-times turned into QDateTime by DateTimeToQt.
 */
#include "core/alerts/sensor_state.h"

#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"
#include "core/store/measure.h"

namespace {

QString TimeText(double time, const QDateTime& now) {
    const QDateTime at = DateTimeToQt(time);
    // A time on now's date shows hour and minute only; any other day adds day and month.
    return FormatDateTime(at.date() == now.date() ? "hh:nn" : "dd-mm hh:nn", at);
}

QString Limit(double value, int measure) {
    return FormatAlertNumber(value) + " " + MeasureUnit(measure);
}

QString RangeText(const CellStatus& status) {
    // Only reached for InRange, which CellStatusOf sets only after it has found limits, so the
    // dereference holds.
    const WatchedLimits& limits = *status.limits;
    // The unit follows only the second number, e.g. minimum 2 and maximum 8 give "In range: 2 to 8
    // ºC".
    if (limits.minimum && limits.maximum)
        return TranslateText("In range: %1 to %2")
            .arg(FormatAlertNumber(*limits.minimum), Limit(*limits.maximum, status.measure));
    if (limits.minimum)
        return TranslateText("In range: at least %1").arg(Limit(*limits.minimum, status.measure));
    if (limits.maximum)
        return TranslateText("In range: at most %1").arg(Limit(*limits.maximum, status.measure));
    // Limits with neither side give an empty hint.
    return QString();
}

QString ExcursionText(const CellStatus& status, const QDateTime& now) {
    // A missing limit or start time shows as "?" in the text.
    const WatchedLimits limits = status.limits.value_or(WatchedLimits{});
    // The limit named follows status.above: an excursion below names the minimum.
    const std::optional<double> limit = status.above ? limits.maximum : limits.minimum;
    const QString since = status.since ? TimeText(*status.since, now) : QString("?");
    QString text = status.above ? TranslateText("Above %1 since %2") : TranslateText("Below %1 since %2");
    text = text.arg(limit ? Limit(*limit, status.measure) : QString("?"), since);
    if (status.peak) {
        text += ", " + (status.above ? TranslateText("peak %1") : TranslateText("lowest %1"))
                           .arg(FormatAlertNumber(*status.peak));
    }
    // The running delay is reported ahead of any acknowledgement; status.waiting carries it for a
    // low battery, whose state stays LowBattery.
    if (status.state == CellState::Waiting || status.waiting)
        return text + ", " + TranslateText("alarm delay running");
    if (status.acknowledgement) {
        return text + ", " +
               TranslateText("acknowledged by %1 at %2")
                   .arg(status.acknowledgement->user, TimeText(status.acknowledgement->time, now));
    }
    return text + ", " + TranslateText("not acknowledged");
}

}  // namespace

QString MeasureUnit(int measure) {
    switch (measure) {
        case mTemperature:
            return TranslateText("ºC");
        case mLight:
            return TranslateText("lux");
        case mHumidity:
            return TranslateText("%RH");
        case mBattery:
            return TranslateText("V");
        default:
            return QString();
    }
}

CellStatus CellStatusOf(const MeasureFacts& facts, const AlarmState& silence, int delayMinutes,
                        const QDateTime& now) {
    CellStatus status;
    status.measure = facts.measure;
    status.limits = facts.limits;
    if (!facts.value)
        return status;
    // Silence comes before the limit check, so a silent sensor marks even an unwatched measure,
    // and since then holds when the sensor was last heard.
    if (silence.flag) {
        status.state = CellState::Silent;
        status.since = silence.since;
        return status;
    }
    if (!facts.limits) {
        status.state = CellState::Unwatched;
        return status;
    }
    // The watch resets the start of an excursion as soon as a reading is back in range.
    if (!facts.alarm.since) {
        status.state = CellState::InRange;
        return status;
    }
    status.since = facts.alarm.since;
    status.peak = facts.peak;
    // Above only when a maximum exists and the value passes it; anything else counts as below,
    // e.g. limits 2 to 8 and value 9 give above.
    status.above = facts.limits->maximum && *facts.value > *facts.limits->maximum;
    // An alarm event on record or the set warning flag ends the waiting stage, whatever the delay.
    const bool raised = facts.alarm.eventId != 0 || facts.alarm.flag;
    // With a delay of 10 minutes and an excursion from 12:00, at 12:07 only 420 of the 600 seconds
    // have passed, so the cell is Waiting unless already raised.
    const bool delayOver =
        delayMinutes <= 0 || DateTimeToQt(*facts.alarm.since).secsTo(now) >= 60LL * delayMinutes;
    status.acknowledgement = facts.acknowledgement;
    const CellState excursion = !raised && !delayOver   ? CellState::Waiting
                                : facts.acknowledgement ? CellState::Acknowledged
                                                        : CellState::Alarm;
    // A battery cell stays LowBattery through every stage; only the waiting mark tells the delay
    // apart.
    if (facts.measure == mBattery) {
        status.state = CellState::LowBattery;
        status.waiting = excursion == CellState::Waiting;
    } else {
        status.state = excursion;
    }
    return status;
}

QString CellToolTip(const CellStatus& status, const QDateTime& now) {
    // Waiting, Alarm and Acknowledged fall to the default.
    switch (status.state) {
        case CellState::NoReading:
            return QString();
        case CellState::Unwatched:
            return TranslateText("No limits are watched for this measure.");
        case CellState::InRange:
            return RangeText(status);
        case CellState::Silent:
            return TranslateText("Silent: nothing received since %1")
                .arg(status.since ? TimeText(*status.since, now) : QString("?"));
        case CellState::LowBattery:
            return TranslateText("Battery low.") + " " + ExcursionText(status, now);
        default:
            return ExcursionText(status, now);
    }
}

// NoReading, Unwatched and InRange add nothing, so a sensor whose cells are only these counts as
// in range.
int SensorFlagOf(const CellStatus& status) {
    switch (status.state) {
        case CellState::Waiting:
            return kSensorWaiting;
        case CellState::Alarm:
            return kSensorInAlarm;
        case CellState::Acknowledged:
            return kSensorAcknowledged;
        case CellState::Silent:
            return kSensorSilent;
        case CellState::LowBattery:
            return kSensorLowBattery;
        default:
            return 0;
    }
}
