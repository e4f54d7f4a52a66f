#pragma once

#include <QtGlobal>

class QWidget;
struct ReportDocument;

// The screen target of the report module: a modal preview of the laid-out pages with print and close,
// at the placement the user left it in last time.
void ShowReportPreview(const ReportDocument& document, qint32 reportKind);

// The preview's placement, under "REPORTFORM", for the log, graph and values reports; the online
// report keeps none.
void Rep_BeforePrint(QWidget* preview, qint32 reportKind);
void Rep_AfterPrint(QWidget* preview, qint32 reportKind);
