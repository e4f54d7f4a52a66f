#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/store/warnings_table.h"

// What a value cell of the live grid tells about its measure. Silence hides the others: the values are
// old; a low battery stands for every stage of the battery's excursion.
enum class CellState {
    NoReading,     // the sensor never sent this measure
    Unwatched,     // no limits are watched for it
    InRange,       // within its limits
    Waiting,       // out of range while the alarm delay runs
    Alarm,         // out of range, the alarm nobody acknowledged yet
    Acknowledged,  // out of range, its alarm acknowledged
    Silent,        // the sensor sends nothing: its values are old
    LowBattery,    // the battery is below its limit
};

// The sensor's states as the live grid filters and counts them; a sensor with none is in range.
enum SensorFlag {
    kSensorInAlarm = 0x01,
    kSensorAcknowledged = 0x02,
    kSensorWaiting = 0x04,
    kSensorSilent = 0x08,
    kSensorLowBattery = 0x10,
};

// The limits a measure is watched against; a side without a limit is empty.
struct WatchedLimits {
    std::optional<double> minimum;
    std::optional<double> maximum;
};

// Who acknowledged an alarm and when (day-number date-time).
struct Acknowledgement {
    QString user;
    double time = 0;
};

// What is known of one measure of one sensor.
struct MeasureFacts {
    int measure = 0;  // 0 to 3
    std::optional<double> value;
    // Nothing: the measure is not watched.
    std::optional<WatchedLimits> limits;
    AlarmState alarm;
    // Of alarm.eventId, when known and acknowledged.
    std::optional<Acknowledgement> acknowledgement;
    // The farthest reading of the current excursion.
    std::optional<double> peak;
};

struct CellStatus {
    CellState state = CellState::NoReading;
    int measure = 0;
    bool above = false;  // an excursion above the maximum, else below the minimum
    std::optional<WatchedLimits> limits;
    std::optional<double> since;  // excursion start, or the last time a silent sensor was heard
    std::optional<double> peak;
    std::optional<Acknowledgement> acknowledgement;
    bool waiting = false;  // a low battery whose alarm delay still runs
};

// The state of one value cell. A silent sensor (silence.flag) marks every cell it has a value for; an
// excursion waits while the delay of delayMinutes runs, unless its alarm was raised already.
CellStatus CellStatusOf(const MeasureFacts& facts, const AlarmState& silence, int delayMinutes,
                        const QDateTime& now);
// The cell's hint, e.g. "Above 80 %RH since 12:40, peak 86.1, not acknowledged"; times from now's day
// show the time only.
QString CellToolTip(const CellStatus& status, const QDateTime& now);
// The SensorFlag a cell adds to its sensor's.
int SensorFlagOf(const CellStatus& status);
// The unit a measure's values are shown in.
QString MeasureUnit(int measure);
