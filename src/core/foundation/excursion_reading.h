#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// An out-of-range reading as the message log carries it beside its text, so the message grid can fold a
// sensor's excursion into one row. The limit watch fills it; the message log only passes it on.
struct ExcursionReading {
    int sensorId = 0;
    int measure = 0;
    double value = 0;
    QString unit;  // as shown after the value ("ºC", "%"...)
    // The first reading of this uninterrupted stretch out of range: a reading back in range ends it.
    QDateTime outSince;
};

Q_DECLARE_METATYPE(ExcursionReading)
