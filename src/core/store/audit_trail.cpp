/*
 * Turns changes of sensor and area records, of settings, and alarm acknowledgements into
 * AuditEntry values worded for an auditor, and gives the data module its side of the trail.
 * Entries are queued in PendingAudit, and flushAudit writes the whole queue to audit_trail in one
 * transaction. Entries that cannot be written stay queued. At shutdown keepUnwrittenAudit saves
 * them as a JSON array in the recovery file. At the next start takeAuditRecoveryFile puts them in
 * front of the queue, and the file is removed only after a flush that commits.
 */
#include "core/store/audit_trail.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <exception>
#include <iterator>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/current_user.h"
#include "core/foundation/display_format.h"
#include "core/foundation/paths.h"
#include "core/foundation/safe_file.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/stored_text.h"

namespace {

// Chooses how ValueText renders a field's value.
enum class FieldKind { Text, StoredText, Number, Switch, Area, DateTime };

// field is the column name and label its translatable caption; InfoOf returns both as null for a
// column the table does not list.
struct FieldInfo {
    const char* field;
    const char* label;
    FieldKind kind;
};

// The sensor's fields as the editor names them; CODE is the record's key, never edited.
const FieldInfo kSensorFields[] = {
    {"SENSORID", TranslatableText("Sensor ID"), FieldKind::Number},
    {"SERIAL", TranslatableText("Serial"), FieldKind::Number},
    {"DESCRIPTION", TranslatableText("Description"), FieldKind::StoredText},
    {"FREQUENCY", TranslatableText("Frequency"), FieldKind::Number},
    {"AREACODE", TranslatableText("Area"), FieldKind::Area},
    {"TEMPERATURE", TranslatableText("Watch temperature"), FieldKind::Switch},
    {"TEMPERATURE_MIN", TranslatableText("Temperature Min"), FieldKind::Number},
    {"TEMPERATURE_MAX", TranslatableText("Temperature Max"), FieldKind::Number},
    {"LIGHT", TranslatableText("Watch light"), FieldKind::Switch},
    {"LIGHT_MIN", TranslatableText("Light Min"), FieldKind::Number},
    {"LIGHT_MAX", TranslatableText("Light Max"), FieldKind::Number},
    {"HUMIDITY", TranslatableText("Watch humidity"), FieldKind::Switch},
    {"HUMIDITY_MIN", TranslatableText("Humidity Min"), FieldKind::Number},
    {"HUMIDITY_MAX", TranslatableText("Humidity Max"), FieldKind::Number},
    {"DELETED", TranslatableText("Disabled"), FieldKind::Switch},
    {"DELETE_DATE", TranslatableText("Delete Date"), FieldKind::DateTime},
};

// The area editor's fields in its order; CODE, the key, is left out, so ChangeEntries never
// records it.
const FieldInfo kAreaFields[] = {
    {"DESCRIPTION", TranslatableText("Description"), FieldKind::StoredText},
    {"DELETED", TranslatableText("Disabled"), FieldKind::Switch},
};

// Linear search by column name. The null field and label it gives when nothing matches let
// ChangeEntries spot unlisted columns and fall back to the column name as label.
FieldInfo InfoOf(const QString& field, const FieldInfo* begin, const FieldInfo* end) {
    for (const FieldInfo* info = begin; info != end; ++info) {
        if (field == QLatin1String(info->field))
            return *info;
    }
    // A column added later is still recorded, under its own name.
    return {nullptr, nullptr, FieldKind::Text};
}

QString YesNo(bool on) {
    return on ? TranslateText("Yes") : TranslateText("No");
}

// A value as the user sees it. A new record's fields start out empty, whatever their kind.
QString ValueText(const QVariant& value, FieldKind kind, bool isNew,
                  const std::function<QString(const QVariant&)>& areaName) {
    // isNew is only passed for old values. An inserted sensor's LIGHT switch thus reads "" ->
    // "Yes" instead of "No" -> "Yes".
    if (isNew && value.isNull())
        return QString();
    switch (kind) {
        case FieldKind::Switch:
            // A null switch reads as No.
            return YesNo(!value.isNull() && value.toInt() != 0);
        case FieldKind::Number:
            // Up to 15 significant digits with no padding, so 21.5 shows as "21.5".
            return value.isNull() ? QString() : QString::number(value.toDouble(), 'g', 15);
        case FieldKind::StoredText:
            return DecodeStoredText(value);
        case FieldKind::Area: {
            if (value.isNull())
                return QString();
            const QString name = areaName ? areaName(value) : QString();
            // Area code 3 named "Cold room" gives "Cold room (3)"; without a name, just "3".
            return name.isEmpty() ? value.toString() : name + " (" + value.toString() + ")";
        }
        case FieldKind::DateTime:
            // The stored value is a day-number date-time, converted to Qt before formatting.
            return value.isNull() ? QString()
                                  : FormatDateTime("dd-mm-yyyy hh:nn:ss", DateTimeToQt(value.toDouble()));
        case FieldKind::Text:
            break;
    }
    // Text and columns not in the table show the value's own string form.
    return value.isNull() ? QString() : value.toString();
}

QList<AuditEntry> ChangeEntries(const QString& subject, const QList<FieldChange>& changes, bool isNew,
                                const FieldInfo* begin, const FieldInfo* end,
                                const std::function<QString(const QVariant&)>& areaName) {
    QList<AuditEntry> entries;
    // In the editor's order, so an auditor reads a sensor's changes the way the dialog shows them.
    QList<FieldChange> ordered;
    for (const FieldInfo* info = begin; info != end; ++info) {
        for (const FieldChange& change : changes) {
            if (change.field == QLatin1String(info->field))
                ordered << change;
        }
    }
    for (const FieldChange& change : changes) {
        if (change.field != "CODE" && !InfoOf(change.field, begin, end).field)
            ordered << change;
    }
    for (const FieldChange& change : ordered) {
        const FieldInfo info = InfoOf(change.field, begin, end);
        AuditEntry entry;
        entry.what = subject + ": " + (info.label ? TranslateText(info.label) : change.field);
        entry.oldValue = ValueText(change.oldValue, info.kind, isNew, areaName);
        // The new value never gets the new-record treatment, so a null switch in a saved record
        // shows "No".
        entry.newValue = ValueText(change.newValue, info.kind, false, areaName);
        // Changes that render the same, such as 1 and 1.0, give no entry.
        if (entry.oldValue != entry.newValue)
            entries << entry;
    }
    return entries;
}

// Section and key joined by an underscore.
QString SettingName(const SettingKey& setting) {
    return QString::fromLatin1(setting.section) + '_' + QString::fromLatin1(setting.key);
}

QString SettingText(const SettingKey& setting, const QVariant& value) {
    if (setting.kind == skBoolean)
        return YesNo(value.toBool());
    return value.toString();
}

}  // namespace

QList<AuditEntry> SensorChangeEntries(const QSqlRecord& record, const QList<FieldChange>& changes,
                                      bool inserted,
                                      const std::function<QString(const QVariant&)>& areaName) {
    const QString subject = TranslateText("Sensor") + " \"" + DecodeStoredText(record.value("DESCRIPTION")) +
                            "\" (" + record.value("SENSORID").toString() + ")";
    return ChangeEntries(subject, changes, inserted, std::begin(kSensorFields), std::end(kSensorFields),
                         areaName);
}

QList<AuditEntry> AreaChangeEntries(const QSqlRecord& record, const QList<FieldChange>& changes,
                                    bool inserted) {
    const QString subject = TranslateText("Area") + " \"" + DecodeStoredText(record.value("DESCRIPTION")) +
                            "\" (" + record.value("CODE").toString() + ")";
    return ChangeEntries(subject, changes, inserted, std::begin(kAreaFields), std::end(kAreaFields), nullptr);
}

SettingsSnapshot TakeSettingsSnapshot() {
    SettingsSnapshot values;
    for (const SettingKey* setting : kAllSettings)
        values.push_back(ReadSetting(*setting));
    return values;
}

QList<AuditEntry> SettingChangeEntries(const SettingsSnapshot& before, const SettingsSnapshot& after) {
    QList<AuditEntry> entries;
    // Only the indexes all three hold are compared. Snapshots of differing length never read past
    // an end.
    const size_t n = std::min({before.size(), after.size(), std::size(kAllSettings)});
    for (size_t i = 0; i < n; ++i) {
        const SettingKey& setting = *kAllSettings[i];
        const QString oldText = SettingText(setting, before[i]);
        const QString newText = SettingText(setting, after[i]);
        if (oldText == newText)
            continue;
        AuditEntry entry;
        entry.what = TranslateText("Setting") + " " + SettingName(setting);
        // A differing secret still gets an entry, so the trail shows it changed but not to what.
        if (setting.scrambled) {
            entry.oldValue = entry.newValue = TranslateText(kHiddenValue);
        } else {
            entry.oldValue = oldText;
            entry.newValue = newText;
        }
        entries << entry;
    }
    return entries;
}

// The before snapshot is taken first; after save, or after it throws, the current values are
// compared with it.
void SaveSettingsAudited(const std::function<void()>& save) {
    const SettingsSnapshot before = TakeSettingsSnapshot();
    auto record = [&before] {
        if (DM)
            DM->recordAuditEntries(SettingChangeEntries(before, TakeSettingsSnapshot()));
    };
    // On a throw the settings written so far are recorded before the exception is passed on
    // unchanged.
    try {
        save();
    } catch (...) {
        record();
        throw;
    }
    record();
}

AuditEntry AcknowledgementEntry(const QString& user, const QString& comment, const QString& alarmText) {
    AuditEntry entry;
    entry.user = user;
    entry.what = TranslateText("Alarm acknowledged:") + " " + alarmText;
    entry.oldValue = TranslateText("Not acknowledged");
    // A comment of only whitespace counts as none.
    entry.newValue = comment.trimmed().isEmpty() ? TranslateText("Acknowledged")
                                                 : TranslateText("Acknowledged") + ": " + comment.trimmed();
    return entry;
}

// The data module's side: entries go into audit_trail with the clock's time; one that cannot be written
// now is kept and written with the next, or when the database opens again.

void TDM::recordAudit(const QString& user, const QString& what, const QString& oldValue,
                      const QString& newValue) {
    // Keeps the user the caller names, unlike recordAuditEntries.
    AuditEntry entry{DateTimeFromQt(Now()), user, what, oldValue, newValue};
    PendingAudit.append(entry);
    flushAudit();
}

void TDM::recordAuditEntries(const QList<AuditEntry>& entries) {
    if (entries.isEmpty())
        return;
    const DateTimeReal now = DateTimeFromQt(Now());
    const QString user = CurrentUserName();
    // Each entry is copied and given the same time and the running system user, replacing whatever
    // time and user it carried.
    for (AuditEntry entry : entries) {
        entry.time = now;
        entry.user = user;
        PendingAudit.append(entry);
    }
    flushAudit();
}

bool TDM::flushAudit() {
    // An empty queue succeeds without touching the database.
    if (PendingAudit.isEmpty())
        return true;
    QString error;
    if (!isDatabaseConnected()) {
        error = TranslateText("Database disconnected!");
    } else {
        // All or nothing: a retry must not write an entry twice.
        QSqlQuery query(Database);
        // Any failing step ends the loop, and the rollback below leaves PendingAudit whole, so the
        // next flush writes every entry again.
        bool ok = Database.transaction();
        ok = ok && query.prepare(
                       " Insert Into audit_trail (datahora, username, what, oldvalue, newvalue) "
                       " Values (:datahora, :username, :what, :oldvalue, :newvalue) ");
        for (int i = 0; ok && i < PendingAudit.size(); ++i) {
            const AuditEntry& entry = PendingAudit[i];
            query.bindValue(":datahora", entry.time);
            query.bindValue(":username", entry.user);
            query.bindValue(":what", entry.what);
            query.bindValue(":oldvalue", entry.oldValue);
            query.bindValue(":newvalue", entry.newValue);
            ok = query.exec();
        }
        if (ok && Database.commit()) {
            PendingAudit.clear();
            auditWarned_ = false;
            // What came from the recovery file is in the table now: it must not come in twice.
            if (auditRecovered_) {
                QFile::remove(AuditRecoveryFilePath());
                auditRecovered_ = false;
            }
            return true;
        }
        // The query's error when it has one, else the database's, as for a failed transaction
        // start or commit.
        error = query.lastError().isValid() ? query.lastError().text() : Database.lastError().text();
        Database.rollback();
    }
    // The change itself is saved; what is missing is its record. Say so once, not at every retry.
    if (!auditWarned_) {
        // Reset after a commit, so a later failure warns again.
        auditWarned_ = true;
        AddMessage(
            mkWarning,
            TranslateText(
                "The change was saved, but the audit trail cannot record it yet; it is written later.") +
                " " + error);
    }
    return false;
}

void TDM::recordSensorChanges(const QSqlRecord& record, const QList<FieldChange>& changes, bool inserted) {
    // Gives an empty name when there is no area table or no row for the code; ValueText then shows
    // the code alone.
    recordAuditEntries(SensorChangeEntries(record, changes, inserted, [this](const QVariant& code) {
        if (!TableAreas)
            return QString();
        const int row = TableAreas->rowOfCode(code);
        return row < 0 ? QString() : DecodeStoredText(TableAreas->record(row).value("DESCRIPTION"));
    }));
}

void TDM::recordAreaChanges(const QSqlRecord& record, const QList<FieldChange>& changes, bool inserted) {
    recordAuditEntries(AreaChangeEntries(record, changes, inserted));
}

void TDM::keepUnwrittenAudit() {
    // The last chance before the connection goes: what still cannot be written waits in a file for the
    // next start, with the times the changes were made.
    if (flushAudit())
        return;
    QJsonArray entries;
    for (const AuditEntry& entry : PendingAudit) {
        entries.append(QJsonObject{{"time", entry.time},
                                   {"user", entry.user},
                                   {"what", entry.what},
                                   {"old", entry.oldValue},
                                   {"new", entry.newValue}});
    }
    QString error;
    if (WriteFileAtomically(AuditRecoveryFilePath(), QJsonDocument(entries).toJson(QJsonDocument::Compact),
                            AtomicFileWriter::kDefaultMode, &error)) {
        // The file now holds this run's entries, not ones taken in. Clearing the flag keeps a
        // later flush from removing it.
        auditRecovered_ = false;
        AddMessage(mkWarning, TranslateText("Audit entries the database could not take were kept in") + " " +
                                  AuditRecoveryFilePath() + " " +
                                  TranslateText("and are written at the next start."));
        PendingAudit.clear();
        return;
    }
    // The entries stay in PendingAudit. Each is listed at debug level so its content still reaches
    // the log.
    AddMessage(mkWarning, TranslateText("Audit entries lost at shutdown:") +
                              QStringLiteral(" %1 (%2)").arg(PendingAudit.size()).arg(error));
    for (const AuditEntry& entry : PendingAudit) {
        AddMessage(mkDebug, "Audit entry not written: " + entry.user + ": " + entry.what + ": " +
                                entry.oldValue + " -> " + entry.newValue);
    }
}

void TDM::takeAuditRecoveryFile() {
    QFile file(AuditRecoveryFilePath());
    // Once the file is taken, it is not read again until a flush removes it; reading twice would
    // queue its entries twice.
    if (auditRecovered_ || !file.exists())
        return;
    QJsonParseError parsed;
    // A file that cannot be opened and one that does not parse both give a non-array document.
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &parsed) : QJsonDocument();
    file.close();
    if (!document.isArray()) {
        // Left where it is, for someone to look at; nothing of it is taken twice.
        AddMessage(mkWarning,
                   TranslateText("The recovery file cannot be read:") + " " + AuditRecoveryFilePath());
        return;
    }
    // They were made before anything of this run.
    QList<AuditEntry> recovered;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject o = value.toObject();
        // Missing keys give a zero time and empty texts.
        recovered.append({o.value("time").toDouble(), o.value("user").toString(), o.value("what").toString(),
                          o.value("old").toString(), o.value("new").toString()});
    }
    // Recovered entries go ahead of this run's, keeping time order in the table.
    PendingAudit = recovered + PendingAudit;
    auditRecovered_ = true;
    // A commit here removes the file. On failure the file stays and the flag stays set.
    flushAudit();
}
