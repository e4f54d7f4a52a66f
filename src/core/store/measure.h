#pragma once

// Measure codes shared by packets, live tables, the database column TIPO and the windows.
enum TMeasure {
    mTemperature = 0,
    mLight = 1,
    mHumidity = 2,
    mBattery = 3,
    mState = 4,
    mStatCount = 5,
    mStatNormal = 6,
    mStatTest = 7,
    mStatHigh = 8,
    mStatHighTest = 9,
};

// Only these are logged and saved. The limit watch checks these and the battery.
inline bool IsLoggedMeasure(int code) {
    return code >= mTemperature && code <= mHumidity;
}
