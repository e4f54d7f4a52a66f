/*
 * Checks FormatNumber and FormatDateTime, which render a value by a pattern using the given
 * QLocale's separators and names. Number patterns may have up to three semicolon-separated
 * sections, for positive, negative and zero values, and may hold quoted literals. Date patterns
 * mix day, month, year, hour, minute, second and millisecond codes.
 */
#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include "core/foundation/display_format.h"

namespace {

TEST(DisplayFormat, Numbers) {
    // Separators come from the locale: C uses "," and ".", German "." and ",".
    const QLocale c(QLocale::C);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Case {
        const char* pattern;
        double value;
        const char* c;
        const char* de;
    };
    // -0.001 rounds to zero and loses its sign, and 999.5 rounds up into a new thousands group.
    // "#,##0.#" drops the optional decimal when it would be 0, the third section "zero" replaces a
    // zero value, and brackets in the negative section take the place of the minus sign.
    const Case cases[] = {
        {"#,0.00;-#,0.00", 1234.567, "1,234.57", "1.234,57"},
        {"#,0.00;-#,0.00", -1234.565, "-1,234.57", "-1.234,57"},
        {"#,0.00;-#,0.00", 0.0, "0.00", "0,00"},
        {"#,0.00;-#,0.00", -0.001, "0.00", "0,00"},
        {"#,0.00;-#,0.00", 20.005, "20.01", "20,01"},
        {"#,0;-#,0", 999.5, "1,000", "1.000"},
        {"#,0;-#,0", -42.0, "-42", "-42"},
        {"#,0.0;-#,0.0", 45.25, "45.3", "45,3"},
        {"#,0.0;-#,0.0", 1234567.0, "1,234,567.0", "1.234.567,0"},
        {"#,##0.#", 21.0, "21", "21"},
        {"#,##0.#", 21.46, "21.5", "21,5"},
        {"#,##0", 0.4, "0", "0"},
        {"0.00 'lux'", 3.0, "3.00 lux", "3,00 lux"},
        {"0.00;(0.00);zero", -2.5, "(2.50)", "(2,50)"},
        {"0.00;(0.00);zero", 0.0, "zero", "zero"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(FormatNumber(k.pattern, k.value, c), k.c) << k.pattern << " " << k.value;
        EXPECT_EQ(FormatNumber(k.pattern, k.value, de), k.de) << k.pattern << " " << k.value;
    }
}

TEST(DisplayFormat, DateTimes) {
    const QLocale en(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime t(QDate(2009, 7, 5), QTime(8, 4, 9, 30));
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // "mm" right after an hour code means minutes, elsewhere the month; "nn" is always minutes and
    // "zzz" milliseconds. Single letters drop leading zeros, and ddd, dddd and mmmm take names
    // from the locale.
    const Case cases[] = {
        {"hh:nn", "08:04"},
        {"hh:nn:ss", "08:04:09"},
        {"hh:mm:ss", "08:04:09"},
        {"dd-mm-yyyy", "05-07-2009"},
        {"dd-mm-yyyy (ddd)", "05-07-2009 (Sun)"},
        {"dd-mm-yyyy hh:mm", "05-07-2009 08:04"},
        {"yymmdd", "090705"},
        {"d/m/yy h:n", "5/7/09 8:4"},
        {"dddd, d mmmm", "Sunday, 5 July"},
        {"hh:nn:ss.zzz", "08:04:09.030"},
        {"'day' dd", "day 05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, t, en), c.expected) << c.pattern;
}

}  // namespace
