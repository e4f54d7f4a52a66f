/*
 * Paints a line chart of time series into a rectangle. It finds the extent of all series together,
 * widens ranges too small to divide by, and rounds the value range out to whole steps. It then
 * lays out, from the top down, a wrapping legend, value labels at the left and rotated time labels
 * at the bottom, and draws the grid, the axes and each series as a polyline. x values are
 * day-based times, which the time steps and labels assume. Sizes in millimetres are scaled by
 * pxPerMm, and the painter's state is saved and restored around everything.
 */
#include "core/reports/line_chart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/reports/report_fonts.h"
#include "core/reports/report_rows.h"

namespace {

constexpr double kLabelPoints = 7;

// About five round steps between lo and hi.
double NiceStep(double span) {
    if (span <= 0)
        return 1;
    // A span of 37 gives raw 7.4 and magnitude 1; the first of 1, 2, 2.5, 5 and 10 times 1 that
    // covers it is 10. A span of 0.8 gives raw 0.16 and magnitude 0.1, so the step is 0.2.
    const double raw = span / 5;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= f * magnitude)
            return f * magnitude;
    }
    return 10 * magnitude;
}

// Time steps that read well: minutes to days.
double NiceTimeStep(double spanDays) {
    const double minute = 1.0 / 1440;
    // Takes the smallest step, in minutes, that gives at most 16 ticks. Six hours is 360 minutes:
    // 15 would give 24 ticks, so 30 is chosen and gives 12.
    for (double m : {1.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 360.0, 720.0, 1440.0, 2880.0, 10080.0}) {
        if (spanDays / (m * minute) <= 16)
            return m * minute;
    }
    // Past 16 weeks the step is a whole number of days: 200 days gives 13.
    return std::ceil(spanDays / 16);
}

}  // namespace

void PaintLineChart(QPainter& painter, const LineChartData& chart, const QRectF& rect, double pxPerMm) {
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, Qt::white);
    const QFont labelFont = ReportFont(kLabelPoints);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont, painter.device());

    double xMin = std::numeric_limits<double>::max(), xMax = std::numeric_limits<double>::lowest();
    double yMin = xMin, yMax = xMax;
    std::vector<const ChartSeries*> shown;
    for (const ChartSeries& s : chart.series) {
        // Series without a title are drawn but left out of the legend. Every series' points count
        // toward the extent.
        if (!s.title.isEmpty())
            shown.push_back(&s);
        for (const QPointF& p : s.points) {
            xMin = std::min(xMin, p.x());
            xMax = std::max(xMax, p.x());
            yMin = std::min(yMin, p.y());
            yMax = std::max(yMax, p.y());
        }
    }
    // With no points at all, min stays above max.
    const bool empty = xMin > xMax;
    if (empty) {
        xMin = 0;
        xMax = 1;
        yMin = 0;
        yMax = 1;
    }
    // Less than a minute of time is widened by half an hour (1/48 day) on each side, so px never
    // divides by zero.
    if (xMax - xMin < 1.0 / 1440) {
        xMin -= 1.0 / 48;
        xMax += 1.0 / 48;
    }
    // A flat series gets one unit above and below.
    if (yMax - yMin < 1e-9) {
        yMin -= 1;
        yMax += 1;
    }
    const double yStep = NiceStep(yMax - yMin);
    // Rounding out to whole steps puts grid lines at both ends: values 3.2 to 38.7 with step 10
    // give 0 to 40.
    yMin = std::floor(yMin / yStep) * yStep;
    yMax = std::ceil(yMax / yStep) * yStep;

    // Legend along the top, without a frame.
    const double pad = 2 * pxPerMm;
    double legendX = rect.left() + pad;
    double legendY = rect.top() + pad;
    const double lineHeight = metrics.height() * 1.2;
    for (const ChartSeries* s : shown) {
        const double w = 6 * pxPerMm + metrics.horizontalAdvance(s->title) + 4 * pxPerMm;
        // Wraps when an entry would cross the right edge, unless it is already first on its line.
        // An entry wider than the chart is still drawn there.
        if (legendX + w > rect.right() - pad && legendX > rect.left() + pad) {
            legendX = rect.left() + pad;
            legendY += lineHeight;
        }
        painter.setPen(QPen(s->colour, chart.lineWidthMm * pxPerMm));
        const double mid = legendY + lineHeight / 2;
        painter.drawLine(QPointF(legendX, mid), QPointF(legendX + 5 * pxPerMm, mid));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(legendX + 6 * pxPerMm, legendY, w, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, s->title);
        legendX += w;
    }
    // The plot starts below the last legend line, or at the top when no series has a title.
    const double top = (shown.empty() ? rect.top() : legendY + lineHeight) + pad;

    // Axes: values at the left, times (turned 90 degrees) at the bottom.
    QStringList yLabels;
    double yLabelWidth = 0;
    // The half-step slack keeps the last label when repeated adding of yStep drifts just past
    // yMax. Labels are built before the plot because the widest one sets the left margin.
    for (double y = yMin; y <= yMax + yStep / 2; y += yStep) {
        // Steps below 1 get decimal places in their labels.
        yLabels << FormatNumber(yStep < 1 ? "#,0.0#;-#,0.0#" : "#,0;-#,0", y);
        yLabelWidth = std::max(yLabelWidth, metrics.horizontalAdvance(yLabels.back()));
    }
    const double spanDays = xMax - xMin;
    const QString timePattern = spanDays > 1.5 ? "dd-mm hh:nn" : "hh:nn";
    // Rotated labels run upwards, so the width of the longest text the pattern gives is the height
    // kept under the plot.
    const double xLabelHeight = metrics.horizontalAdvance(timePattern == "hh:nn" ? "00:00" : "00-00 00:00");
    const QRectF plot(rect.left() + pad + yLabelWidth + pad, top, 0, 0);
    QRectF area = plot;
    area.setRight(rect.right() - pad);
    area.setBottom(rect.bottom() - pad - xLabelHeight - pad);
    // A rectangle too small for the labels and legend gets only the white fill.
    if (area.width() <= 0 || area.height() <= 0) {
        painter.restore();
        return;
    }
    auto px = [&](double x) { return area.left() + (x - xMin) / (xMax - xMin) * area.width(); };
    auto py = [&](double y) { return area.bottom() - (y - yMin) / (yMax - yMin) * area.height(); };

    const QPen grid(QColor(0xD0, 0xD0, 0xD0), 0.15 * pxPerMm);
    const QPen axis(Qt::black, 0.25 * pxPerMm);
    int i = 0;
    // This loop steps exactly like the label loop, so i picks the matching label.
    for (double y = yMin; y <= yMax + yStep / 2; y += yStep, ++i) {
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), py(y)), QPointF(area.right(), py(y)));
        painter.setPen(Qt::black);
        painter.drawText(
            QRectF(rect.left(), py(y) - lineHeight / 2, area.left() - pad / 2 - rect.left(), lineHeight),
            Qt::AlignRight | Qt::AlignVCenter, yLabels.value(i));
    }
    if (!empty) {
        const double xStep = NiceTimeStep(spanDays);
        // Ticks start at the first step multiple at or after xMin. The 1e-9 keeps a tick that
        // falls exactly on either end despite rounding.
        for (double x = std::ceil(xMin / xStep - 1e-9) * xStep; x <= xMax + 1e-9; x += xStep) {
            painter.setPen(grid);
            painter.drawLine(QPointF(px(x), area.top()), QPointF(px(x), area.bottom()));
            painter.setPen(Qt::black);
            painter.save();
            // Rotating by -90 about the tick's foot makes the text run upwards. Right alignment
            // makes it end just under the axis.
            painter.translate(px(x), area.bottom() + pad / 2);
            painter.rotate(-90);
            painter.drawText(QRectF(-xLabelHeight - pad, -lineHeight / 2, xLabelHeight + pad / 2, lineHeight),
                             Qt::AlignRight | Qt::AlignVCenter,
                             FormatDateTime(timePattern, DateTimeToQt(NearestMinute(x))));
            painter.restore();
        }
    }
    painter.setPen(axis);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());

    // Antialiasing is turned on only now, so it applies to the series lines alone. restore turns
    // it back off.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ChartSeries& s : chart.series) {
        if (s.points.empty())
            continue;
        QPen pen(s.colour, chart.lineWidthMm * pxPerMm);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        QPainterPath path(QPointF(px(s.points[0].x()), py(s.points[0].y())));
        for (size_t k = 1; k < s.points.size(); ++k)
            path.lineTo(px(s.points[k].x()), py(s.points[k].y()));
        painter.setBrush(Qt::NoBrush);
        // A single point has no segment, so it is drawn as a dot shaped by the pen's round cap.
        if (s.points.size() == 1)
            painter.drawPoint(path.currentPosition());
        else
            painter.drawPath(path);
    }
    painter.restore();
}
