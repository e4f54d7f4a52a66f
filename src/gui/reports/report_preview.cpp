/*
 * Shows a laid-out ReportDocument in Qt's print preview on a high-resolution A4 printer with zero
 * margins, painting the pages through PaintReportDocument whenever the preview asks. For the menu
 * report kinds, the preview's placement is restored before the modal run and saved after it.
 */
#include "gui/reports/report_preview.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_painter.h"
#include "gui/common/form_position.h"

namespace {
// The reports a user opens from the Reports menu come back where the user left their preview.
bool KeepsPlacement(qint32 reportKind) {
    // Kinds 1 to 3 and the audit trail keep a placement; kind 4, for example, opens at the default
    // size and position and saves nothing.
    return (reportKind >= 1 && reportKind <= 3) || reportKind == kAuditTrailReport;
}
}  // namespace

void Rep_BeforePrint(QWidget* preview, qint32 reportKind) {
    if (KeepsPlacement(reportKind))
        RestoreFormPosition(preview, "REPORTFORM");
}

void Rep_AfterPrint(QWidget* preview, qint32 reportKind) {
    if (KeepsPlacement(reportKind))
        SaveFormPosition(preview, "REPORTFORM");
}

void ShowReportPreview(const ReportDocument& document, qint32 reportKind) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(document.title);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      document.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPrintPreviewDialog preview(&printer);
    preview.setObjectName("ReportPreview");
    preview.setWindowTitle(document.title);
    preview.resize(1000, 760);
    // The document is captured by reference, which holds because exec returns before this function
    // does. The preview may ask for painting more than once, such as after a page setup change,
    // and each time the whole document is painted again.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&document](QPrinter* target) { PaintReportDocument(*target, document); });
    // Restored after the resize, so a saved placement overrides the 1000 by 760 default. It is
    // saved after exec returns, while the widget still exists.
    Rep_BeforePrint(&preview, reportKind);
    preview.exec();
    Rep_AfterPrint(&preview, reportKind);
}
