#pragma once

#include <QPointF>

class QPagedPaintDevice;
class QPainter;
struct ReportDocument;

// Paints one page of a laid-out report. origin is where the paper's top-left corner falls on the device
// and pxPerMm the device's units per millimetre; fonts are sized in points for the painter's device.
void PaintReportPage(QPainter& painter, const ReportDocument& document, int pageIndex, double pxPerMm,
                     QPointF origin = QPointF());

// Paints every page on a paged device (PDF writer, printer) whose page layout is already the document's
// paper with no margins, starting a new device page for each.
void PaintReportDocument(QPagedPaintDevice& device, const ReportDocument& document);
