#pragma once

#include <QString>

#include "core/foundation/work_control.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_inputs.h"

// One report for the screen, laid out on the thread that calls RunScreenReport (a worker): what the
// preview shows, or why there is nothing to show.
struct ScreenReport {
    enum class Outcome { Laid, Nothing, Cancelled, Failed };
    Outcome outcome = Outcome::Nothing;
    ReportDocument document;
    qint32 reportKind = 0;
    QString error;  // Failed: the cause's own text
};

// Runs report `kind` with a connection of its own. The live table's source is not used: it belongs to the
// station's thread, and the online report is never run this way. Never raises.
ScreenReport RunScreenReport(ReportInputs inputs, qint32 kind, TRepParams params, WorkControl& control);
