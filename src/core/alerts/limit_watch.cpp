#include "core/alerts/limit_watch.h"

#include <optional>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/foundation/excursion_reading.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/measure.h"

namespace {

constexpr double kNoMinimum = -999999999.0;
constexpr double kNoMaximum = 999999999.0;

struct MeasureRule {
    const char* name;
    const char* unit;
    // The sensor's columns; a measure without them (battery) is always watched against fixed limits.
    std::optional<qint32> OnlineSensor::*watched;
    std::optional<double> OnlineSensor::*minimum;
    std::optional<double> OnlineSensor::*maximum;
    double fixedMinimum;
    double margin;           // the share of each limit where marginsFromLimits
    bool marginsFromLimits;  // light
};

const MeasureRule* RuleOf(int measure) {
    static const MeasureRule rules[] = {
        {TranslatableText("Temperature"), TranslatableText("ºC"), &OnlineSensor::temperature,
         &OnlineSensor::temperatureMin, &OnlineSensor::temperatureMax, kNoMinimum, 2.0, false},
        {TranslatableText("Light"), TranslatableText("lux"), &OnlineSensor::light, &OnlineSensor::lightMin,
         &OnlineSensor::lightMax, kNoMinimum, 0.05, true},
        {TranslatableText("Humidity"), TranslatableText("%"), &OnlineSensor::humidity,
         &OnlineSensor::humidityMin, &OnlineSensor::humidityMax, kNoMinimum, 2.0, false},
        {TranslatableText("Battery"), TranslatableText("V"), nullptr, nullptr, nullptr, 2.0, 0.1, false},
    };
    return measure >= mTemperature && measure <= mBattery ? &rules[measure] : nullptr;
}

}  // namespace

std::optional<WatchedLimits> WatchedLimitsOf(const OnlineSensor& sensor, int measure) {
    const MeasureRule* rule = RuleOf(measure);
    if (!rule || (rule->watched && (sensor.*rule->watched).value_or(0) != 1))
        return std::nullopt;
    if (!rule->minimum)
        return WatchedLimits{rule->fixedMinimum, std::nullopt};
    return WatchedLimits{sensor.*rule->minimum, sensor.*rule->maximum};
}

LimitWatch::LimitWatch(TDM& dataModule, AlertSender& sender, AlarmEvents& events, QObject* parent)
    : QObject(parent), dm_(dataModule), sender_(sender), events_(events) {
    connect(&sender_, &AlertSender::alertDone, this, &LimitWatch::AlertDone);
}

void LimitWatch::applySettings() {
    delayMinutes_ = ReadSetting(kAlarmDelayMinutes).toInt();
}

void LimitWatch::runCheck(int sensorId, int measure, double v, const QDateTime& readAt) {
    const OnlineSensor* sensor = dm_.QOnlineSensors.find(sensorId);
    if (!sensor)
        return;
    const MeasureRule* rule = RuleOf(measure);
    if (!rule || (rule->watched && (sensor->*rule->watched).value_or(0) != 1))
        return;

    const double min = rule->minimum ? (sensor->*rule->minimum).value_or(kNoMinimum) : rule->fixedMinimum;
    const double max = rule->maximum ? (sensor->*rule->maximum).value_or(kNoMaximum) : kNoMaximum;
    const double marginBelow = rule->marginsFromLimits ? rule->margin * min : rule->margin;
    const double marginAbove = rule->marginsFromLimits ? rule->margin * max : rule->margin;
    const QPair<int, int> key(sensorId, measure);
    const bool low = v < min;
    const bool high = !low && v > max;
    AlarmState state = dm_.getAlarmState(sensorId, measure);
    if (!low && !high) {
        // Back in range: an alarm delay starts anew with the next excursion.
        state.since.reset();
        if (min + marginBelow < v && v < max - marginAbove) {
            state.flag = false;
            state.eventId = 0;
            // The alert still on its way belongs to an excursion that is over: its result must not hold
            // back the next one.
            if (auto it = inFlight_.find(key); it != inFlight_.end())
                *it = true;
        }
        dm_.setAlarmState(sensorId, measure, state);
        return;
    }

    // The texts are built only here: almost every reading is in range, and building them is most of
    // the intake's cost.
    QString head = TranslateText(rule->name) + " - ";
    const QString who =
        TranslateText("Sensor") + " \"" + sensor->description + "\" (" + QString::number(sensorId) + ") ";
    QString valueText, limitText, difText;
    if (low) {
        head += who + TranslateText("is below the minimum limit!");
        valueText = TranslateText("Value:") + FormatAlertNumber(v);
        limitText = TranslateText("Limit:") + FormatAlertNumber(min);
        difText = TranslateText("Dif:") + FormatAlertNumber(v - min);
    } else {
        head += who + TranslateText("is above the maximum limit!");
        valueText = TranslateText("Value:") + FormatAlertNumber(v) + " ";
        limitText = TranslateText("Limit:") + FormatAlertNumber(max) + " ";
        difText = TranslateText("Dif:") + FormatAlertNumber(v - max);
    }
    const int kind = low ? mkLimitMin : mkLimitMax;
    const QString entry = head + " " + valueText + " " + limitText + " " + difText;

    const QDateTime now = readAt.isValid() ? readAt : Now();
    if (!state.since)
        state.since = DateTimeFromQt(now);
    const bool due = delayMinutes_ <= 0 || DateTimeToQt(*state.since).secsTo(now) >= 60LL * delayMinutes_;
    // One alarm to acknowledge per excursion: it stands until the readings are well inside the range.
    if (due && state.eventId == 0) {
        const QString summary =
            TranslateText(low ? TranslatableText("Alarm: %1, %2 below %3")
                              : TranslatableText("Alarm: %1, %2 above %3"))
                .arg(sensor->description, TranslateText(rule->name), FormatAlertNumber(low ? min : max));
        state.eventId = events_.Raise(sensorId, measure, kind, entry, summary, now);
    }
    const ExcursionReading reading{sensorId, measure, v, TranslateText(rule->unit),
                                   DateTimeToQt(*state.since)};
    AddReadingMessageAt(kind, now, entry, state.eventId, reading);
    dm_.setAlarmState(sensorId, measure, state);

    if (due && !state.flag && !inFlight_.contains(key)) {
        Alert alert;
        alert.sensorId = sensorId;
        alert.measure = measure;
        alert.smsText = entry;
        alert.subject = TranslateText("Halvern Vandrelix");
        alert.bodyBeforeNote = head + "\r\n\r\n" + valueText + "\r\n" + limitText;
        alert.bodyAfterNote = "\r\n" + difText;
        alert.smsSentNote = "\r\n\r\n\r\n" + TranslateText("(Warning was also sent to cellphones.)");
        alert.smsFailedNote = "\r\n\r\n\r\n" + TranslateText("(Warning couldn't be sent to cellphones.)");
        if (sender_.send(std::move(alert)))
            inFlight_.insert(key, false);
    }
}

void LimitWatch::AlertDone(int sensorId, int measure, bool wentOut) {
    const auto it = inFlight_.constFind(QPair<int, int>(sensorId, measure));
    if (it == inFlight_.constEnd())
        return;
    const bool clearedMeanwhile = it.value();
    inFlight_.erase(it);
    // Not sent: the flag stays clear and the next out-of-range reading tries again.
    dm_.SetWarning(sensorId, measure, wentOut && !clearedMeanwhile);
}

void LimitWatch::CheckLimits(int sensorId, int measure, int warningRow, double value,
                             const QDateTime& readAt) {
    try {
        // The sensors kept from the last run are enough: an alarm is not put off while the database is away.
        if (!dm_.QOnlineSensors.isOpen() || warningRow < 0)
            return;
        runCheck(sensorId, measure, value, readAt);
    } catch (...) {
        // An alert that cannot be built or sent must never stop the reading's way into the tables.
    }
}
