/*
 * Draws a laid-out ReportDocument with a QPainter. Positions and sizes in the document are in
 * millimetres. Each band's items are placed relative to the left page margin and the band's placed
 * top, then scaled by pxPerMm and shifted by origin. PaintReportDocument works out pxPerMm from
 * the device's DPI and calls PaintReportPage once per page. Wrapped text is re-broken here with
 * WrapReportText, which the layout also uses.
 */
#include "core/reports/report_painter.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

#include "core/reports/report_document.h"
#include "core/reports/report_fonts.h"
#include "core/reports/report_text_wrap.h"

void PaintReportPage(QPainter& painter, const ReportDocument& document, int pageIndex, double pxPerMm,
                     QPointF origin) {
    // An out-of-range page index draws nothing and does not report an error.
    if (pageIndex < 0 || pageIndex >= int(document.pages.size()))
        return;
    // Maps millimetres on the paper to device units. Example: at 300 dpi, pxPerMm is about 11.81,
    // so 10 mm becomes about 118 units past origin.
    auto point = [&](double xMm, double yMm) { return origin + QPointF(xMm * pxPerMm, yMm * pxPerMm); };
    auto rectOf = [&](const QRectF& r, double left, double top) {
        return QRectF(point(left + r.left(), top + r.top()),
                      QSizeF(r.width() * pxPerMm, r.height() * pxPerMm));
    };
    for (const PlacedBand& placed : document.pages[size_t(pageIndex)].bands) {
        const double left = kPageMargin;
        const double top = placed.top;
        for (const ReportItem& item : placed.band.items) {
            switch (item.kind) {
                case ReportItem::Box: {
                    const QRectF r = rectOf(item.rect, left, top);
                    // The fill is painted first, then the outline with NoBrush, so drawing the
                    // frame cannot paint over the fill.
                    if (item.fill.isValid())
                        painter.fillRect(r, item.fill);
                    if (item.penWidth > 0) {
                        painter.setPen(QPen(item.color, item.penWidth * pxPerMm));
                        painter.setBrush(Qt::NoBrush);
                        painter.drawRect(r);
                    }
                    break;
                }
                case ReportItem::Line:
                    // A flat cap keeps the line's ends at its two points instead of extending them
                    // by half the pen width.
                    painter.setPen(QPen(item.color, item.penWidth * pxPerMm, Qt::SolidLine, Qt::FlatCap));
                    painter.drawLine(point(left + item.rect.left(), top + item.rect.top()),
                                     point(left + item.rect.right(), top + item.rect.bottom()));
                    break;
                case ReportItem::Text: {
                    QFont font = ReportFont(item.font.pointSize, item.font.bold, item.font.italic);
                    const QRectF r = rectOf(item.rect, left, top);
                    // The font shrinks to fit the box, but never below 70% of its size. Example:
                    // text 50 mm wide in a 40 mm box is scaled by 0.8. Text 100 mm wide would need
                    // 0.4, which is held at 0.7. The wide > 0 test avoids dividing by zero for
                    // empty text.
                    if (item.shrinkToFit) {
                        const double wide =
                            QFontMetricsF(font, painter.device()).horizontalAdvance(item.text);
                        if (wide > r.width() && wide > 0)
                            font.setPointSizeF(item.font.pointSize * std::max(0.7, r.width() / wide));
                    }
                    painter.setFont(font);
                    painter.setPen(item.color);
                    const QFontMetricsF metrics(font, painter.device());
                    // Wrapped text is broken where the layout broke it when it sized the band.
                    const QString text = item.wrap
                                             ? WrapReportText(item.text, item.font.pointSize, item.font.bold,
                                                              item.font.italic, item.rect.width())
                                                   .join('\n')
                                             : metrics.elidedText(item.text, Qt::ElideRight, r.width() + 0.5);
                    painter.drawText(r, int(item.align) | (item.wrap ? 0 : Qt::TextSingleLine), text);
                    break;
                }
                case ReportItem::Chart:
                    // A chart item with no chart attached is skipped.
                    if (item.chart)
                        PaintLineChart(painter, *item.chart, rectOf(item.rect, left, top), pxPerMm);
                    break;
            }
        }
    }
}

void PaintReportDocument(QPagedPaintDevice& device, const ReportDocument& document) {
    QPainter painter(&device);
    // Device units per millimetre. Example: 1200 dpi gives 1200 / 25.4 ≈ 47.24.
    const double pxPerMm = device.logicalDpiX() / 25.4;
    for (int n = 0; n < int(document.pages.size()); ++n) {
        // The device already holds its first page, so a new page is started only before the second
        // and later pages.
        if (n > 0)
            device.newPage();
        PaintReportPage(painter, document, n, pxPerMm);
    }
    painter.end();
}
