#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "core/foundation/datetime.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_table.h"

// The audit trail: every change made through the program to a sensor, an area, a limit, a switch or a
// setting, and every acknowledgement, with time, user, what, old and new value (table audit_trail).

struct AuditEntry {
    DateTimeReal time = 0;
    QString user, what, oldValue, newValue;
};

// What the audit trail shows in place of a secret: that it changed, never its value.
inline constexpr const char* kHiddenValue = TranslatableText("(hidden)");

// The audit entries of a saved sensor or area record, one per changed field, in the words an auditor
// reads: what names the record and the field, values as the user sees them. Areas are looked up by
// areaName for a sensor's area (empty when unknown).
QList<AuditEntry> SensorChangeEntries(const QSqlRecord& record, const QList<FieldChange>& changes,
                                      bool inserted,
                                      const std::function<QString(const QVariant& areaCode)>& areaName);
QList<AuditEntry> AreaChangeEntries(const QSqlRecord& record, const QList<FieldChange>& changes,
                                    bool inserted);

// The entry of an acknowledged alarm: who acknowledged it, the alarm's text, and the comment given.
AuditEntry AcknowledgementEntry(const QString& user, const QString& comment, const QString& alarmText);

// Every setting's value, in the order of kAllSettings, as the audit trail compares them.
using SettingsSnapshot = std::vector<QVariant>;
SettingsSnapshot TakeSettingsSnapshot();
// One entry per setting whose value differs between the two snapshots; a scrambled setting shows
// kHiddenValue on both sides.
QList<AuditEntry> SettingChangeEntries(const SettingsSnapshot& before, const SettingsSnapshot& after);

// Runs a save of settings and records every setting it changed in the data module's audit trail (when
// there is a data module), also the ones written before a failure part way; the failure goes on up.
void SaveSettingsAudited(const std::function<void()>& save);
