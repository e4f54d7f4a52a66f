/*
 * Splits text into lines that fit a box of a given width in millimetres. Lines break at each
 * newline, then at word boundaries, or anywhere when one word alone is too wide. With a GUI
 * application, lines are measured with QTextLayout on a font sized in hundredths of a millimetre.
 * Without one, each character is counted as half an em wide.
 */
#include "core/reports/report_text_wrap.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "core/reports/report_fonts.h"

QStringList WrapReportText(const QString& text, double pointSize, bool bold, bool italic, double widthMm) {
    QStringList lines;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // No font database without the GUI application: an average glyph of half an em per character.
        const double emMm = pointSize * 25.4 / 72.0;
        // Example: 8 pt is about 2.82 mm per em, so a character counts as about 1.41 mm. A 50 mm
        // box then holds 35 characters per line.
        const int perLine = std::max(1, int(widthMm / (emMm * 0.5)));
        for (const QString& paragraph : text.split('\n')) {
            // The at == 0 test gives an empty paragraph one empty line, so blank lines are kept.
            for (int at = 0; at < paragraph.size() || at == 0; at += perLine)
                lines << paragraph.mid(at, perLine);
        }
        return lines;
    }
    // Hundredths of a millimetre as the font's pixels: the measure does not depend on a screen.
    constexpr double kUnitsPerMm = 100.0;
    QFont font = ReportFont(pointSize, bold, italic);
    // Example: 8 pt is 8 × 25.4 / 72 ≈ 2.822 mm, which becomes a pixel size of 282.
    font.setPixelSize(std::max(1, int(std::lround(pointSize * 25.4 / 72.0 * kUnitsPerMm))));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split('\n')) {
        const qsizetype before = lines.size();
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthMm * kUnitsPerMm);
            // Spaces at the break are trimmed from each line.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // Adds an empty line when the layout made none for this paragraph, so blank lines are
        // kept.
        if (lines.size() == before)
            lines << QString();
    }
    return lines;
}
