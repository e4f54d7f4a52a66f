/*
 * Runs one report on the caller's thread and wraps what happens in a ScreenReport. The steps run
 * in a fixed order: select the kind, prepare with the parameters, then lay out. Any exception is
 * turned into Failed, or into Cancelled if the control was cancelled meanwhile. A cancelled run
 * never carries a document.
 */
#include "core/reports/screen_report.h"

ScreenReport RunScreenReport(ReportInputs inputs, qint32 kind, TRepParams params, WorkControl& control) {
    ScreenReport result;
    result.reportKind = kind;
    // The live-table snapshot is dropped before the inputs are handed over.
    inputs.onlineSnapshot = {};
    try {
        TReportDM report(std::move(inputs));
        report.setWorkControl(&control);
        report.SelectReport(kind);
        const ReportLayout layout = report.PrepareReport(params);
        // Layout is skipped for a cancelled run and when preparation gives no layout. In the
        // second case the outcome stays Nothing.
        if (!report.cancelled() && layout != ReportLayout::None)
            result.document = report.layOut(layout);
        if (report.cancelled())
            result.outcome = ScreenReport::Outcome::Cancelled;
        else if (layout != ReportLayout::None)
            result.outcome = ScreenReport::Outcome::Laid;
    } catch (const std::exception& e) {
        result.outcome =
            control.cancelled() ? ScreenReport::Outcome::Cancelled : ScreenReport::Outcome::Failed;
        // The error text is set in both the Cancelled and Failed cases.
        result.error = QString::fromUtf8(e.what());
    }
    if (result.outcome == ScreenReport::Outcome::Cancelled)
        result.document = ReportDocument();
    return result;
}
