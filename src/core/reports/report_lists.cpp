/*
 * Converts comma-separated id text into numbers and back. ParseIdList checks each element and
 * throws ReportParamsError at the first bad one. JoinIdList writes the numbers back in the same
 * comma form.
 */
#include "core/reports/report_lists.h"

#include <QStringList>
#include <algorithm>

#include "core/i18n/translate_text.h"

QList<qint32> ParseIdList(const QString& text, const QString& what) {
    QList<qint32> ids;
    // Blank text gives an empty list, not a single empty element that would fail the check below.
    if (text.trimmed().isEmpty())
        return ids;
    // Example: " 7, 3 " splits into " 7" and " 3 ", which trim to 7 and 3. An empty element, as in
    // "7,,3", makes toInt fail and throws.
    for (const QString& part : text.split(',')) {
        const QString element = part.trimmed();
        bool ok = false;
        const qint32 id = element.toInt(&ok, 10);
        // toInt also takes a leading '+'; only digits with an optional minus sign are a whole number here.
        const bool digitsOnly =
            !element.isEmpty() && std::all_of(element.begin() + (element.startsWith('-') ? 1 : 0),
                                              element.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        if (!ok || !digitsOnly) {
            throw ReportParamsError(what + ": " +
                                    TranslateText("expected whole numbers separated by commas, got") + " \"" +
                                    text + "\"");
        }
        ids << id;
    }
    return ids;
}

QString JoinIdList(const QList<qint32>& ids) {
    QStringList parts;
    for (qint32 id : ids)
        parts << QString::number(id);
    // Joins with no blanks. Parsing the result gives back the same list, and an empty list becomes
    // empty text.
    return parts.join(',');
}
