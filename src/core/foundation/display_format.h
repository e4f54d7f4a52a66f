#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The display formats the station's grids, charts and reports use, in their familiar pattern form.
//
// Numbers: "#,0.00;-#,0.00", "#,0;-#,0", "#,0.0;-#,0.0", "#,##0.#"... Sections for positive;negative;zero
// values; '0' a required digit, '#' an optional one, ',' anywhere before the point asks for thousands
// separators, '.' the decimal point; other characters (and quoted text) are copied. Rounding is half
// away from zero. Separators come from the given locale (the default locale when not given).
QString FormatNumber(const QString& pattern, double value, const QLocale& locale = QLocale());

// Date-times: "hh:nn", "hh:nn:ss", "dd-mm-yyyy (ddd)", "dd-mm-yyyy hh:mm", "yymmdd"...
// d dd ddd dddd, m mm mmm mmmm (minutes right after h or hh), n nn, yy yyyy, h hh, s ss, z zzz,
// text in single or double quotes as it stands. Day and month names come from the locale.
QString FormatDateTime(const QString& pattern, const QDateTime& dateTime, const QLocale& locale = QLocale());

// The number form of alert texts: rounded to two decimals (halves away from zero), then the shortest plain
// decimal form with the locale's decimal separator and no thousands separator: 2.345 -> "2.35", 2 -> "2",
// -0.5 -> "-0.5".
QString FormatAlertNumber(double value, const QLocale& locale = QLocale());
