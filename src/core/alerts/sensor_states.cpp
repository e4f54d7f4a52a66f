/*
 * Keeps, for each row of the online-sensors table, the CellStatus of its four value cells and the
 * sensor's combined flags, all rebuilt at once by refresh. Table changes, changes in the
 * unacknowledged count and database reconnects only schedule a refresh through a zero-interval
 * single-shot timer, so a burst of changes handled in one pass of the event loop costs a single
 * rebuild. notePeaks tracks the farthest reading of each current excursion by sensor and measure,
 * and acknowledgementOf caches acknowledgements by alarm event id. Readers call cellStatus,
 * sensorFlags and counts after changed.
 */
#include "core/alerts/sensor_states.h"

#include <algorithm>

#include "core/alerts/alarm_events.h"
#include "core/alerts/limit_watch.h"
#include "core/foundation/clock.h"
#include "core/store/data_module.h"
#include "core/store/measure.h"

namespace {
// Measure m, from 0 to 3, is read from column TEMP + m.
constexpr int kValueColumns = 4;  // TEMP to BAT, in measure order
}

SensorStates::SensorStates(TDM& dataModule, AlarmEvents& events, const LimitWatch& limitWatch,
                           QObject* parent)
    : QObject(parent), dm_(dataModule), limitWatch_(limitWatch) {
    // Single-shot with no interval: the refresh runs once control is back in the event loop, after
    // the current batch of signals.
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &SensorStates::refresh);
    SensorsOnlineModel& table = dm_.TableSensorsOnline;
    // The watch has set the alarm state of a reading before its value reaches the table.
    connect(&table, &QAbstractItemModel::dataChanged, this, &SensorStates::notePeaks);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &SensorStates::schedule);
    connect(&table, &QAbstractItemModel::modelReset, this, &SensorStates::schedule);
    // Only cached answers without an acknowledgement are dropped, so those events are looked up
    // again; acknowledged ones are kept.
    connect(&events, &AlarmEvents::unacknowledgedCountChanged, this, [this] {
        acknowledgements_.removeIf([](const auto& entry) { return !entry.value(); });
        schedule();
    });
    // After a reconnect every cached answer is read again from the database.
    connect(&dm_, &TDM::databaseConnected, this, [this] {
        acknowledgements_.clear();
        schedule();
    });
}

void SensorStates::schedule() {
    // A refresh already pending covers this change as well.
    if (!pending_.isActive())
        pending_.start();
}

// Only value columns inside the changed rectangle are looked at; other columns leave the peaks
// alone.
void SensorStates::notePeaks(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    const SensorsOnlineModel& table = dm_.TableSensorsOnline;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int sensorId = table.value(row, SensorsOnlineModel::SENSORID).toInt();
        for (int measure = mTemperature; measure < kValueColumns; ++measure) {
            const int column = SensorsOnlineModel::TEMP + measure;
            if (column < topLeft.column() || column > bottomRight.column())
                continue;
            const QVariant value = table.value(row, SensorsOnlineModel::Column(column));
            const AlarmState alarm = dm_.getAlarmState(sensorId, measure);
            const QPair<int, int> key(sensorId, measure);
            // No excursion running, or no value: the peak is forgotten.
            if (!alarm.since || !value.isValid()) {
                peaks_.remove(key);
                continue;
            }
            const double v = value.toDouble();
            auto it = peaks_.find(key);
            // A different start time means a new excursion, whose peak begins at this reading.
            if (it == peaks_.end() || it->since != *alarm.since) {
                peaks_.insert(key, Peak{*alarm.since, v});
                continue;
            }
            // Whichever way the excursion went, its peak is the reading farthest from the first one.
            const OnlineSensor* sensor = dm_.QOnlineSensors.find(sensorId);
            const std::optional<WatchedLimits> limits =
                sensor ? WatchedLimitsOf(*sensor, measure) : std::nullopt;
            // With maximum 8, peak 9 and reading 10 the peak becomes 10; below a minimum the lower
            // value is kept, e.g. peak 1.5 and reading 1.2 give 1.2. Without a maximum the lower
            // value is always kept.
            const bool above = limits && limits->maximum && v > *limits->maximum;
            it->value = above ? std::max(it->value, v) : std::min(it->value, v);
        }
    }
    schedule();
}

std::optional<Acknowledgement> SensorStates::acknowledgementOf(qint64 eventId) {
    // Event id 0 means no alarm was raised.
    if (eventId == 0)
        return std::nullopt;
    if (const auto it = acknowledgements_.constFind(eventId); it != acknowledgements_.constEnd())
        return *it;
    // Nothing is cached while the database is away, so a later refresh asks again.
    if (!dm_.isDatabaseConnected())
        return std::nullopt;
    const std::optional<AlarmEvent> event = FindAlarmEvent(dm_.Database, eventId);
    std::optional<Acknowledgement> ack;
    if (event && event->acknowledged())
        ack = Acknowledgement{event->ackUser, *event->ackTime};
    // A not-acknowledged answer is cached too, until the unacknowledged count changes.
    acknowledgements_.insert(eventId, ack);
    return ack;
}

void SensorStates::refresh() {
    // A refresh called directly also takes the place of one already scheduled.
    pending_.stop();
    const SensorsOnlineModel& table = dm_.TableSensorsOnline;
    const QDateTime now = Now();
    const int rows = table.rowCount();
    // Both arrays are rebuilt to the table's current row count, indexed like its rows.
    cells_.assign(size_t(rows), {});
    flags_.assign(size_t(rows), 0);
    for (int row = 0; row < rows; ++row) {
        const int sensorId = table.value(row, SensorsOnlineModel::SENSORID).toInt();
        // Without the sensor snapshot no limits are known, and valued cells show as Unwatched.
        const OnlineSensor* sensor =
            dm_.QOnlineSensors.isOpen() ? dm_.QOnlineSensors.find(sensorId) : nullptr;
        AlarmState silence = dm_.getAlarmState(sensorId, kSilenceAlarm);
        // The live row's mark is what the silence watch keeps while the database is away.
        silence.flag = silence.flag || table.isSilent(row);
        int flags = silence.flag ? kSensorSilent : 0;
        for (int measure = mTemperature; measure < kValueColumns; ++measure) {
            MeasureFacts facts;
            facts.measure = measure;
            const QVariant value =
                table.value(row, SensorsOnlineModel::Column(SensorsOnlineModel::TEMP + measure));
            if (value.isValid())
                facts.value = value.toDouble();
            if (sensor)
                facts.limits = WatchedLimitsOf(*sensor, measure);
            facts.alarm = dm_.getAlarmState(sensorId, measure);
            facts.acknowledgement = acknowledgementOf(facts.alarm.eventId);
            const auto peak = peaks_.constFind(QPair<int, int>(sensorId, measure));
            // A peak is shown only when it belongs to the excursion now recorded in the alarm
            // state.
            if (peak != peaks_.constEnd() && facts.alarm.since && peak->since == *facts.alarm.since)
                facts.peak = peak->value;
            CellStatus& cell = cells_[size_t(row)][size_t(measure)];
            cell = CellStatusOf(facts, silence, limitWatch_.delayMinutes(), now);
            flags |= SensorFlagOf(cell);
            // A silent sensor's readings are old, but a battery does not recover by itself, and is often
            // why the sensor went silent: it still counts as low.
            if (silence.flag && measure == mBattery)
                flags |= SensorFlagOf(CellStatusOf(facts, AlarmState{}, limitWatch_.delayMinutes(), now));
        }
        flags_[size_t(row)] = flags;
    }
    emit changed();
}

CellStatus SensorStates::cellStatus(int row, int measure) const {
    // A row or measure outside the stored grid reads as NoReading.
    if (row < 0 || row >= int(cells_.size()) || measure < 0 || measure >= kValueColumns)
        return CellStatus{};
    return cells_[size_t(row)][size_t(measure)];
}

int SensorStates::sensorFlags(int row) const {
    return row >= 0 && row < int(flags_.size()) ? flags_[size_t(row)] : 0;
}

SensorCounts SensorStates::counts() const {
    SensorCounts counts;
    for (int flags : flags_) {
        counts.inAlarm += (flags & kSensorInAlarm) ? 1 : 0;
        counts.acknowledged += (flags & kSensorAcknowledged) ? 1 : 0;
        counts.waiting += (flags & kSensorWaiting) ? 1 : 0;
        counts.silent += (flags & kSensorSilent) ? 1 : 0;
        counts.lowBattery += (flags & kSensorLowBattery) ? 1 : 0;
        // In range means no flag at all, so one sensor can count under several other headings but
        // never here as well.
        counts.inRange += flags == 0 ? 1 : 0;
    }
    return counts;
}
