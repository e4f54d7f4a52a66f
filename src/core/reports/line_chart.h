#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <vector>

class QPainter;
class QRectF;

// A line chart over date-times: each series a colour and its points (x a date-time of the station's
// kind, y the value). Points missing at a time are simply not there; the line joins its neighbours.
struct ChartSeries {
    QString title;
    QColor colour;
    std::vector<QPointF> points;
};

struct LineChartData {
    std::vector<ChartSeries> series;
    double lineWidthMm = 0.5;  // width 2 at screen resolution
};

// Paints the chart into rect (device units) on white, with value and time axes (time labels turned
// 90 degrees), grid lines and a legend of the series without a frame. pxPerMm converts the chart's
// millimetre sizes (fonts are in points and follow the painter's device).
void PaintLineChart(QPainter& painter, const LineChartData& chart, const QRectF& rect, double pxPerMm);
