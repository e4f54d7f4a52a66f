/*
 * Builds the translated station title, adding a singular or plural count of unacknowledged alarms
 * only when the count is positive.
 */
#include "gui/main_window/alarm_count_title.h"

#include "core/i18n/translate_text.h"

QString AlarmCountTitle(int count) {
    const QString title = TranslateText("Halvern Vandrelix");
    if (count <= 0)
        return title;
    if (count == 1)
        return title + QStringLiteral(" — ") + TranslateText("1 unacknowledged alarm");
    return title + QStringLiteral(" — ") + TranslateText("%1 unacknowledged alarms").arg(count);
}
