/*
 * Keeps TableOnline as one running aggregate per sensor and measure, keyed by packing both ids
 * into one 64-bit number. append makes the slot on a pair's first reading and then adds to its
 * count and sums. aggregates copies the slots out, sorted, for the save. clear is also run by open
 * and close, and drops every slot and the reading count.
 */
#include "core/store/online_readings.h"

#include <algorithm>

#include "core/foundation/datetime.h"

void OnlineReadings::open() {
    clear();
    open_ = true;
}

void OnlineReadings::close() {
    clear();
    open_ = false;
}

void OnlineReadings::clear() {
    // Swapping with an empty map also gives back the bucket memory, which the map's own clear()
    // would keep.
    std::unordered_map<quint64, OnlineAggregate>().swap(sums_);
    readings_ = 0;
}

void OnlineReadings::append(const OnlineReading& reading) {
    auto [it, inserted] = sums_.try_emplace(Key(reading.sensorId, reading.tipo));
    OnlineAggregate& a = it->second;
    if (inserted) {
        a.sensorId = reading.sensorId;
        a.tipo = reading.tipo;
        // Min and max start from the first value, not the default 0. For readings 5 then 7, min is
        // 5, not 0.
        a.minValue = a.maxValue = reading.value;
    }
    ++a.count;
    a.rssiSum += reading.rssi;
    a.valueSum += reading.value;
    a.minValue = std::min(a.minValue, reading.value);
    a.maxValue = std::max(a.maxValue, reading.value);
    ++readings_;
}

std::vector<OnlineAggregate> OnlineReadings::aggregates() const {
    std::vector<OnlineAggregate> all;
    all.reserve(sums_.size());
    for (const auto& [key, a] : sums_)
        all.push_back(a);
    std::sort(all.begin(), all.end(), [](const OnlineAggregate& x, const OnlineAggregate& y) {
        return x.sensorId != y.sensorId ? x.sensorId < y.sensorId : x.tipo < y.tipo;
    });
    return all;
}

const OnlineAggregate* OnlineReadings::find(qint32 sensorId, qint32 tipo) const {
    const auto it = sums_.find(Key(sensorId, tipo));
    return it == sums_.end() ? nullptr : &it->second;
}

double OnlineReadings::TimeReal(const OnlineReading& reading) {
    return TransceiverTimeOfDay(reading.time);
}
