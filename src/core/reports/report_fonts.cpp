#include "core/reports/report_fonts.h"

#include <QStringList>

QFont ReportFont(double pointSize, bool bold, bool italic) {
    QFont font;
    font.setFamilies({QString::fromLatin1(kReportFontFamily), "Arial", "Arimo", "Helvetica", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    // Glyph advances as designed, not snapped to the device's pixels: columns line up on paper and screen.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
