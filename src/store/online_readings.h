#pragma once

#include <QtGlobal>
#include <vector>

// One logged reading as it arrived, waiting for the next quarter-hour save.
struct OnlineReading {
    qint32 sensorId = 0;
    qint32 rssi = 0;
    qint64 time = 0;  // seconds since 1970, local time, as received
    qint32 tipo = 0;  // 0 to 2
    double value = 0;
};

// TableOnline: every logged reading of known sensors since the last save. In memory only; opening
// empties it.
class OnlineReadings {
  public:
    void open();
    void close();
    bool isOpen() const { return open_; }

    void append(const OnlineReading& reading);
    const std::vector<OnlineReading>& records() const { return records_; }
    bool isEmpty() const { return records_.empty(); }
    // Also gives back the memory: a burst's peak must not stay with the station until it stops.
    void clear() { std::vector<OnlineReading>().swap(records_); }
    std::size_t capacity() const { return records_.capacity(); }

    // The time of day of a reading's TIME (its low 32 bits), as a fraction of a day.
    static double TimeReal(const OnlineReading& reading);

  private:
    bool open_ = false;
    std::vector<OnlineReading> records_;
};
