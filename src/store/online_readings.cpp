#include "store/online_readings.h"

#include <cmath>

void TOnlineReadings::open() {
    records_.clear();
    open_ = true;
}

void TOnlineReadings::close() {
    records_.clear();
    open_ = false;
}

void TOnlineReadings::append(const OnlineReading& reading) { records_.push_back(reading); }

double TOnlineReadings::TimeReal(const OnlineReading& reading) {
    const double days = double(qint32(reading.time)) / 86400.0;
    return std::fabs(days - std::trunc(days));
}
