/*
 * Checks one reading against its sensor's limits, which come from the data module's online-sensor
 * snapshot. An out-of-range reading is logged as a Limit Min or Limit Max message, and the first
 * alert of a run also goes out by SMS and e-mail through replaceable channels. CheckLimits guards
 * the connection and snapshot state and swallows every exception, while RunCheck does the work. A
 * warning flag per sensor and measure holds back repeated alerts until a reading returns well
 * inside the range.
 */
#include "alerts/limit_watch.h"

#include <optional>

#include "alerts/add_message.h"
#include "alerts/email_notifier.h"
#include "alerts/sms_gateway.h"
#include "app/display_format.h"
#include "app/result_codes.h"
#include "i18n/translate_text.h"
#include "store/measure.h"
#include "store/udm.h"

namespace {

// Used when a limit is unset, so that no realistic reading crosses it.
constexpr double kNoMinimum = -999999999.0;
constexpr double kNoMaximum = 999999999.0;

// A function-local static, created on first use; SetAlertChannels replaces it wholesale.
AlertChannels& Channels() {
    static AlertChannels channels;
    return channels;
}

int SendAlertSms(const QString& text) {
    return Channels().sms ? Channels().sms(text) : SendSMS(QString(), QString(), QString(), text, false);
}

int SendAlertEmail(const QString& subject, const QString& body) {
    return Channels().email ? Channels().email(subject, body)
                            : SendEmail(QString(), 0, QString(), QString(), QString(), subject, body);
}

// Holds member pointers into OnlineSensor for one measure's watch switch and limits, so one code
// path serves all three measures.
struct MeasureRule {
    const char* name;
    std::optional<qint32> OnlineSensor::*watched;
    std::optional<double> OnlineSensor::*minimum;
    std::optional<double> OnlineSensor::*maximum;
    bool marginsFromLimits;  // light: 5 % of each limit; the others a fixed 2.0
};

const MeasureRule* RuleOf(int measure) {
    static const MeasureRule rules[] = {
        {TranslatableText("Temperature"), &OnlineSensor::temperature, &OnlineSensor::temperatureMin,
         &OnlineSensor::temperatureMax, false},
        {TranslatableText("Light"), &OnlineSensor::light, &OnlineSensor::lightMin, &OnlineSensor::lightMax,
         true},
        {TranslatableText("Humidity"), &OnlineSensor::humidity, &OnlineSensor::humidityMin,
         &OnlineSensor::humidityMax, false},
    };
    // Measures outside mTemperature..mHumidity get no rule and are never checked; the others index
    // the table directly, so its rows must follow the measure numbering.
    return measure >= mTemperature && measure <= mHumidity ? &rules[measure] : nullptr;
}

}  // namespace

void LimitWatch::RunCheck(int sensorId, int measure, double v) {
    const OnlineSensor* sensor = dm_.QOnlineSensors.find(sensorId);
    if (!sensor)
        return;
    const MeasureRule* rule = RuleOf(measure);
    // Only a watch switch of exactly 1 enables the check; an unset switch counts as 0.
    if (!rule || (sensor->*rule->watched).value_or(0) != 1)
        return;

    const double min = (sensor->*rule->minimum).value_or(kNoMinimum);
    const double max = (sensor->*rule->maximum).value_or(kNoMaximum);
    // These margins give hysteresis. For example, light limits 100..1000 give margins 5 and 50, so
    // the flag clears only for 105 < v < 950. Temperature limits 0..30 use 2, so the flag clears
    // for 2 < v < 28.
    const double marginBelow = rule->marginsFromLimits ? 0.05 * min : 2.0;
    const double marginAbove = rule->marginsFromLimits ? 0.05 * max : 2.0;
    QString head = TranslateText(rule->name) + " - ";
    const QString who =
        TranslateText("Sensor") + " \"" + sensor->description + "\" (" + QString::number(sensorId) + ") ";

    QString valueText, limitText, difText;
    const bool low = v < min;
    // A reading below the minimum is reported as low only, even if the limits are inverted.
    const bool high = !low && v > max;
    if (low) {
        head += who + TranslateText("is below the minimum limit!");
        valueText = TranslateText("Value:") + FormatAlertNumber(v);
        limitText = TranslateText("Limit:") + FormatAlertNumber(min);
        difText = TranslateText("Dif:") + FormatAlertNumber(v - min);
        AddMessage(mkLimitMin, head + " " + valueText + " " + limitText + " " + difText);
    } else if (high) {
        head += who + TranslateText("is above the maximum limit!");
        valueText = TranslateText("Value:") + FormatAlertNumber(v) + " ";
        limitText = TranslateText("Limit:") + FormatAlertNumber(max) + " ";
        difText = TranslateText("Dif:") + FormatAlertNumber(v - max);
        AddMessage(mkLimitMax, head + " " + valueText + " " + limitText + " " + difText);
    } else if (min + marginBelow < v && v < max - marginAbove) {
        // A reading inside a limit's margin leaves the flag as it was.
        dm_.SetWarning(sensorId, measure, false);
    }

    // Alerts go out only while the flag is clear. The flag is set only when a channel reports
    // success, so a failed send is tried again on the next out-of-range reading.
    if ((low || high) && !dm_.GetWarning(sensorId, measure)) {
        const int s = SendAlertSms(head + " " + valueText + " " + limitText + " " + difText);
        if (s == kResultOk) {
            limitText += "\r\n\r\n\r\n" + TranslateText("(Warning was also sent to cellphones.)");
        } else if (s == kResultFailed) {
            limitText += "\r\n\r\n\r\n" + TranslateText("(Warning couldn't be sent to cellphones.)");
        }
        const int e = SendAlertEmail(TranslateText("Halvern Vandrelix"),
                                     head + "\r\n\r\n" + valueText + "\r\n" + limitText + "\r\n" + difText);
        if (s == kResultOk || e == kResultOk)
            dm_.SetWarning(sensorId, measure, true);
    }
}

void SetAlertChannels(AlertChannels channels) {
    Channels() = std::move(channels);
}

void LimitWatch::CheckLimits(int sensorId, int measure, int warningRow, double value) {
    try {
        // A negative warningRow skips the check entirely.
        if (!dm_.IsDatabaseConnected() || !dm_.QOnlineSensors.isOpen() || warningRow < 0)
            return;
        RunCheck(sensorId, measure, value);
    } catch (...) {
        // An alert that cannot be built or sent must never stop the reading's way into the tables.
    }
}
