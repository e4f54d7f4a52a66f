/*
 * Formats numbers and date-times from pattern strings. FormatNumber splits the pattern into
 * sections and parses each into a NumberSection. RoundedDigits rounds the magnitude on its decimal
 * text, and FormatSection builds the result from those digits, the separators and the literal
 * text. The sign of the value, and whether it rounds to zero, decide which section is used.
 * FormatDateTime walks the pattern once and treats each run of one letter as a single field, case
 * ignored. FormatAlertNumber rounds by arithmetic instead and trims the zeros.
 */
#include "core/foundation/display_format.h"

#include <QStringList>
#include <cmath>

namespace {

// One parsed section of a number pattern. Only its first block of placeholders is the number; a
// later block is copied as text.
struct NumberSection {
    QString prefix;  // literal text before the first digit placeholder
    QString suffix;  // literal text after the last digit placeholder
    // The number of '0' placeholders before the point; the integer part is padded with zeros up to
    // this width.
    int minIntegerDigits = 0;
    // The position after the point of the last '0', and the count of all placeholders after the
    // point: "#,##0.0#" gives minimum 1 and maximum 2.
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool hasDigits = false;  // a section of plain text shows no number
};

// Splits at ';' outside quotes.
QStringList SplitSections(const QString& pattern) {
    // The quote characters stay in the section text so ParseSection can still recognise quoted
    // text: "a;'x;y'" splits into "a" and "'x;y'".
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

NumberSection ParseSection(const QString& text) {
    NumberSection s;
    // inNumber holds inside the placeholder block, afterNumber once a literal has closed it,
    // afterPoint once its '.' was seen. ',' and '.' count as number characters only inside the
    // block, so a '.' before any placeholder becomes part of the prefix.
    bool inNumber = false, afterNumber = false, afterPoint = false;
    QChar quote;
    for (QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else {
                (inNumber || afterNumber ? s.suffix : s.prefix) += c;
            }
            continue;
        }
        const bool placeholder = c == '0' || c == '#';
        if (placeholder || (inNumber && (c == ',' || c == '.'))) {
            if (afterNumber) {  // a second number block: treat as literal text
                s.suffix += c;
                continue;
            }
            inNumber = true;
            if (placeholder)
                s.hasDigits = true;
            if (c == '.') {
                afterPoint = true;
            } else if (c == ',') {
                if (!afterPoint)
                    s.thousands = true;
            } else if (afterPoint) {
                // Every placeholder after the point raises the maximum, but only a '0' raises the
                // minimum to that count. In "0.0#", '0' gives 1/1 and '#' gives 1/2.
                ++s.maxDecimals;
                if (c == '0')
                    s.minDecimals = s.maxDecimals;
            } else if (c == '0') {
                ++s.minIntegerDigits;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        // The first literal after the block closes it for good; everything that follows goes to
        // the suffix.
        if (inNumber) {
            inNumber = false;
            afterNumber = true;
        }
        (afterNumber ? s.suffix : s.prefix) += c;
    }
    return s;
}

// Rounds half away from zero at the given number of decimals, working on the shortest decimal text of
// the value so 2.675 rounds like the person reading it expects.
QString RoundedDigits(double magnitude, int decimals) {
    // Fixed notation with the fewest digits that read back as the same double, so 2.675 appears as
    // "2.675" and not as its binary neighbour.
    const QString exact = QString::number(magnitude, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = exact.indexOf('.');
    QString intPart = point < 0 ? exact : exact.left(point);
    QString fracPart = point < 0 ? QString() : exact.mid(point + 1);
    // Pads the fraction so that it has at least `decimals` digits; 2.5 at two decimals becomes
    // "250".
    while (fracPart.size() < decimals)
        fracPart += '0';
    const bool roundUp = fracPart.size() > decimals && fracPart.at(decimals) >= '5';
    QString digits = intPart + fracPart.left(decimals);
    // Carries from the right through the digits string. For 9.996 at two decimals, "999" rolls
    // over to "000", so a '1' is prepended and the result is "1000" (10.00).
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0) {
            if (digits[i] == '9') {
                digits[i] = '0';
                --i;
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0)
            digits.prepend('1');
    }
    return digits;  // integer digits followed by exactly `decimals` decimal digits
}

QString FormatSection(const NumberSection& s, double magnitude, const QLocale& locale) {
    if (!s.hasDigits)
        return s.prefix + s.suffix;
    const QString digits = RoundedDigits(magnitude, s.maxDecimals);
    QString intPart = digits.left(digits.size() - s.maxDecimals);
    QString fracPart = digits.right(s.maxDecimals);
    // Optional ('#') decimals are dropped while they are zeros, never below the required count:
    // 1.50 under "0.0#" shows "1.5".
    while (fracPart.size() > s.minDecimals && fracPart.endsWith('0'))
        fracPart.chop(1);
    while (intPart.size() > 1 && intPart.startsWith('0'))
        intPart.remove(0, 1);
    // With no required integer digit, 0.5 under "#.##" shows ".5". A zero that leaves nothing at
    // all becomes "0" below.
    if (intPart == "0" && s.minIntegerDigits == 0)
        intPart.clear();
    while (intPart.size() < s.minIntegerDigits)
        intPart.prepend('0');
    if (s.thousands && intPart.size() > 3) {
        const QString group = locale.groupSeparator();
        // Walks leftwards in steps of three, so earlier insertions do not move the later
        // positions. "1234567" gets a separator at 4, then at 1: "1,234,567".
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, group);
    }
    QString number = intPart;
    if (!fracPart.isEmpty())
        number += locale.decimalPoint() + fracPart;
    if (number.isEmpty())
        number = "0";
    return s.prefix + number + s.suffix;
}

// True when rounding leaves only zeros: -0.004 under "0.00" gives "000".
bool IsZeroAfterRounding(double magnitude, int decimals) {
    const QString digits = RoundedDigits(magnitude, decimals);
    return digits.count('0') == digits.size();
}

}  // namespace

QString FormatNumber(const QString& pattern, double value, const QLocale& locale) {
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    const QStringList sections = SplitSections(pattern);
    const NumberSection positive = ParseSection(sections.value(0));
    const double magnitude = std::fabs(value);
    // The zero test uses the positive section's decimals even when a negative or zero section has
    // different ones.
    if (IsZeroAfterRounding(magnitude, positive.maxDecimals)) {
        // A value that shows as zero is zero: no "-0.00".
        if (sections.size() >= 3 && !sections[2].isEmpty()) {
            return FormatSection(ParseSection(sections[2]), 0.0, locale);
        }
        return FormatSection(positive, 0.0, locale);
    }
    if (value < 0) {
        if (sections.size() >= 2 && !sections[1].isEmpty()) {
            return FormatSection(ParseSection(sections[1]), magnitude, locale);
        }
        // With no negative section, the locale's minus sign goes before the whole positive
        // section, its prefix included.
        return locale.negativeSign() + FormatSection(positive, magnitude, locale);
    }
    return FormatSection(positive, magnitude, locale);
}

QString FormatDateTime(const QString& pattern, const QDateTime& dateTime, const QLocale& locale) {
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == '\'' || c == '"') {
            // An unclosed quote copies the rest of the pattern as text.
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        // Letters are matched regardless of case, so "HH" and "hh" form one run, and "Mm" is a
        // single two-letter month field.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == lower)
            ++run;
        switch (lower.unicode()) {
            case 'd':
                if (run == 1)
                    out += QString::number(date.day());
                else if (run == 2)
                    out += QString::asprintf("%02d", date.day());
                else if (run == 3)
                    out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
                else
                    out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
                lastWasHour = false;
                break;
            case 'm':
                // After an hour field only m and mm mean minutes: "hh:mmm" still shows a short
                // month name. The ':' between them goes to default, which keeps the flag.
                if (lastWasHour && run <= 2) {
                    out +=
                        run == 1 ? QString::number(time.minute()) : QString::asprintf("%02d", time.minute());
                } else if (run == 1)
                    out += QString::number(date.month());
                else if (run == 2)
                    out += QString::asprintf("%02d", date.month());
                else if (run == 3)
                    out += locale.monthName(date.month(), QLocale::ShortFormat);
                else
                    out += locale.monthName(date.month(), QLocale::LongFormat);
                lastWasHour = false;
                break;
            case 'n':
                out += run == 1 ? QString::number(time.minute()) : QString::asprintf("%02d", time.minute());
                lastWasHour = false;
                break;
            case 'y':
                // y and yy give the year modulo 100 in two digits (2005 gives "05"); three or more
                // letters give four digits.
                out += run <= 2 ? QString::asprintf("%02d", date.year() % 100)
                                : QString::asprintf("%04d", date.year());
                lastWasHour = false;
                break;
            case 'h':
                out += run == 1 ? QString::number(time.hour()) : QString::asprintf("%02d", time.hour());
                lastWasHour = true;
                break;
            case 's':
                out += run == 1 ? QString::number(time.second()) : QString::asprintf("%02d", time.second());
                lastWasHour = false;
                break;
            case 'z':
                // z and zz show the milliseconds unpadded; zzz and longer pad them to three
                // digits.
                out += run < 3 ? QString::number(time.msec()) : QString::asprintf("%03d", time.msec());
                lastWasHour = false;
                break;
            default:
                // Literal text keeps what came before: "hh:mm" still means minutes.
                out += pattern.mid(i, run);
                break;
        }
        i += run;
    }
    return out;
}

QString FormatAlertNumber(double value, const QLocale& locale) {
    double y = value * 100.0;
    // Traced: 2.345 gives y near 234.5, the sum just above 235, truncated to 235, so the value is
    // 2.35. For -0.5, y is -50, the sum is -50.50001, truncated to -50.
    y = y > 0 ? std::trunc(y + 0.50001) : std::trunc(y - 0.50001);
    double x = y / 100.0;
    if (x == 0)
        x = 0.0;  // no "-0"
    // Two fixed decimals first, then trailing zeros and a bare point are removed: 2.50 gives
    // "2.5", 3.00 gives "3".
    QString text = QString::number(x, 'f', 2);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    // QString::number always writes '.', so it is swapped for the locale's separator here.
    return text.replace('.', locale.decimalPoint());
}
