/*
 * Writes a report document as PDF through a QPdfWriter on the given device, setting creator,
 * title, resolution and page layout before the shared report painter draws the pages.
 */
#include "core/reports/pdf_output.h"

#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include "core/foundation/paths.h"
#include "core/reports/report_document.h"
#include "core/reports/report_painter.h"

bool WritePdf(const ReportDocument& document, QIODevice* stream) {
    QPdfWriter writer(stream);
    writer.setCreator(QString::fromLatin1(kApplicationTitle));
    writer.setTitle(document.title);
    writer.setResolution(600);
    // Zero margins: the document's bands already sit kPageMargin from the paper's edge, so the
    // paper is used whole.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     document.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    PaintReportDocument(writer, document);
    // The painter reports no failure, so success is judged by the device still being open and
    // writable afterwards.
    return stream->isOpen() && stream->isWritable();
}
