#pragma once

#include <QtGlobal>
#include <unordered_map>
#include <vector>

// One logged reading as it arrived.
struct OnlineReading {
    qint32 sensorId = 0;
    qint32 rssi = 0;
    qint64 time = 0;  // seconds since 1970, local time, as received
    qint32 tipo = 0;  // 0 to 2
    double value = 0;
};

// The running totals of one sensor's measure since the last save: all a save needs of its readings.
struct OnlineAggregate {
    qint32 sensorId = 0;
    qint32 tipo = 0;
    int count = 0;
    qint64 rssiSum = 0;
    double valueSum = 0;  // in arrival order
    double minValue = 0;
    double maxValue = 0;
};

// TableOnline: the logged readings of known sensors since the last save, kept as one running total per
// sensor and measure, so its memory follows the number of sensors, not the rate of readings. In memory
// only; opening empties it.
class OnlineReadings {
  public:
    void open();
    void close();
    bool isOpen() const { return open_; }

    void append(const OnlineReading& reading);
    std::size_t readingCount() const { return readings_; }
    bool isEmpty() const { return readings_ == 0; }
    // By ascending sensor, then measure.
    std::vector<OnlineAggregate> aggregates() const;
    // Null when the pair had no reading since the last save.
    const OnlineAggregate* find(qint32 sensorId, qint32 tipo) const;
    // Also gives back the memory: sensors that went quiet must not keep their slots.
    void clear();
    // The sensor-and-measure slots held.
    std::size_t capacity() const { return sums_.size(); }

    // The time of day of a reading's TIME (its low 32 bits), as a fraction of a day.
    static double TimeReal(const OnlineReading& reading);

  private:
    static quint64 Key(qint32 sensorId, qint32 tipo) {
        return (quint64(quint32(sensorId)) << 32) | quint32(tipo);
    }

    bool open_ = false;
    std::size_t readings_ = 0;
    std::unordered_map<quint64, OnlineAggregate> sums_;
};
