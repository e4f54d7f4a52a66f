#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "core/reports/report_rows.h"

// The statement texts of the reports. Lists arrive already parsed and joined ("7,3"); the translated
// texts of a row (title, measure names) are bound as :TITULO, :TEMPERATURE, :HUMIDITY and :LIGHT, never
// pasted into the text.

// QReportLog, log variant: every stored row of the chosen sensors and measures from day I to before J.
QString LogQueryText(int firstDay, int endDay, const QString& measures, const QString& sensors);
// QReportLog, values variant: per sensor, day and sampling slot the stored row with the lowest id.
QString ValuesQueryText(int firstDay, int endDay, const QString& measures, const QString& sensors);
// QReportSensorGraph: every distinct (time, measure) in the range, with the readings of the ten slots.
QString GraphQueryText(int firstDay, int endDay, const QString& measures,
                       const std::array<qint32, kGraphSlots>& slotIds);
// QReportAudit: the audit entries from day :FIRSTDAY to before :ENDDAY, in the order they were made.
QString AuditQueryText();
// SplitSensorSlots: slot k takes the k-th id; slots past the end of the list take kEmptySlotId and ids
// past the tenth are left out.
std::array<qint32, kGraphSlots> SplitSensorSlots(const QList<qint32>& sensors);
