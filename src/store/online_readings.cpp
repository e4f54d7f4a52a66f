/*
 * Opening and closing both empty the buffer and give back its memory; only the open flag differs.
 */
#include "store/online_readings.h"

#include "app/datetime.h"

void OnlineReadings::open() {
    clear();
    open_ = true;
}

void OnlineReadings::close() {
    clear();
    open_ = false;
}

void OnlineReadings::append(const OnlineReading& reading) {
    records_.push_back(reading);
}

double OnlineReadings::TimeReal(const OnlineReading& reading) {
    return TransceiverTimeOfDay(reading.time);
}
