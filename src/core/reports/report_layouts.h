#pragma once

class TReportDM;
struct ReportDocument;

// The layouts, laid out from a prepared run's data: the log and values reports (Rep_SensorsLog),
// the graph (Rep_SensorsGraph, landscape) and the online report (Rep_SensorsOnline).
ReportDocument LayOutSensorsLog(const TReportDM& report);
ReportDocument LayOutSensorsGraph(const TReportDM& report);
ReportDocument LayOutSensorsOnline(const TReportDM& report);
// The audit trail of the date range: time, user, what, old and new value, long texts wrapped.
ReportDocument LayOutAuditTrail(const TReportDM& report);
