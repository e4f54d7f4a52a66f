#include "store/online_readings.h"

#include "app/datetime.h"

void TOnlineReadings::open() {
    records_.clear();
    open_ = true;
}

void TOnlineReadings::close() {
    records_.clear();
    open_ = false;
}

void TOnlineReadings::append(const OnlineReading& reading) {
    records_.push_back(reading);
}

double TOnlineReadings::TimeReal(const OnlineReading& reading) {
    return TransceiverTimeOfDay(reading.time);
}
