/*
 * Computes chart axis steps: a plain numeric step widened in a 1, 2, 5 pattern, and time ticks
 * taken from a table of clock units. ExactTimeTicks tries the table from its smallest step and
 * aligns the start to a multiple of the step counted from local midnight. It takes the first step
 * whose tick count fits, and falls back to the largest step.
 */
#include "gui/common/chart_axes.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr qint64 kDay = 86400;
// Whole clock units, in seconds.
const qint64 kTimeSteps[] = {1,     2,    5,        10,       15,        30,        60,        120,
                             300,   600,  900,      1800,     3600,      7200,      10800,     21600,
                             43200, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay, 56 * kDay, 112 * kDay};

}  // namespace

double WidenedStep(double desired, double span, int maxLabels) {
    double step = desired;
    if (!(step > 0) || !(span > 0) || maxLabels < 1)
        return step;
    while (span / step > maxLabels) {
        // A mantissa of 2 is multiplied by 2.5 and any other by 2. For desired 1, span 100 and
        // maxLabels 10, the step goes 1, 2, 5, 10 and stops because 100 / 10 = 10 labels fit.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
        step *= std::abs(mantissa - 2.0) < 1e-6 ? 2.5 : 2.0;
    }
    return step;
}

TimeTicks ExactTimeTicks(double minMs, double maxMs, int maxLabels, qint64 minStepSeconds) {
    maxLabels = std::max(2, maxLabels);
    const qint64 firstSecond = qint64(std::floor(minMs / 1000.0));
    const qint64 lastSecond = std::max(firstSecond, qint64(std::ceil(maxMs / 1000.0)));
    const QDateTime firstLocal = QDateTime::fromMSecsSinceEpoch(firstSecond * 1000);
    const qint64 sinceMidnight = firstLocal.time().msecsSinceStartOfDay() / 1000;
    TimeTicks ticks;
    for (size_t i = 0; i < std::size(kTimeSteps); ++i) {
        const qint64 step = kTimeSteps[i];
        // Steps below the minimum are skipped, but the last entry is always tried, so a result is
        // still produced.
        if (step < minStepSeconds && i + 1 < std::size(kTimeSteps))
            continue;
        // Steps of a day or more start at the first day's midnight.
        const qint64 start = firstSecond - (step >= kDay ? sinceMidnight : sinceMidnight % step);
        // The end is rounded up to whole steps from the start, at least one step. With step 300
        // and a first second at 10:07:30, the start is 10:05:00. A last second of 10:21:00 is 960
        // s later, which gives 4 steps, an end of 10:25:00 and 5 ticks.
        const qint64 end = start + std::max<qint64>(step, ((lastSecond - start + step - 1) / step) * step);
        const qint64 count = (end - start) / step + 1;
        if (count <= maxLabels || i + 1 == std::size(kTimeSteps)) {
            ticks.startMs = start * 1000;
            ticks.endMs = end * 1000;
            // Only the largest step can reach here with too many ticks; its count is then clamped
            // to maxLabels.
            ticks.count = int(std::min<qint64>(count, maxLabels));
            break;
        }
    }
    return ticks;
}
