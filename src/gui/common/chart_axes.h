#pragma once

#include <QtGlobal>

// Axis steps shared by the live and the history chart.

// The desired step, widened along 1, 2, 5, 10, 20, 50... of its decade until span / step labels fit
// into maxLabels.
double WidenedStep(double desired, double span, int maxLabels);

// A time axis whose ticks fall on whole clock units (1 s up to weeks), counted from local midnight so
// the labels read round times, at least minStepSeconds apart. The range is widened to the step at both
// ends.
struct TimeTicks {
    qint64 startMs = 0;
    qint64 endMs = 0;
    int count = 2;
};
TimeTicks ExactTimeTicks(double minMs, double maxMs, int maxLabels, qint64 minStepSeconds = 1);
